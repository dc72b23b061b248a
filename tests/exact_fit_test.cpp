// When the sizes let every gene be fitted exactly, and the line of a failed
// factorisation.
#include "exact_fit.hpp"

#include <gtest/gtest.h>

#include <climits>

namespace quorix {
namespace {

TEST(ExactFit, SaidExactlyWhenGenesLessOneReachTheSamples) {
  EXPECT_FALSE(exact_fit_warning("GENE", 10, "SAMPLE", 10));
  EXPECT_FALSE(exact_fit_warning("GENE", 2, "SAMPLE", 57));
  EXPECT_EQ(exact_fit_warning("GENE_NUMBER", 11, "SAMPLE_SIZE", 10).value_or(""),
            "GENE_NUMBER - 1 = 10 is not below SAMPLE_SIZE = 10: every gene can be fitted exactly by the others, and "
            "the run may stop in the factorisation (invspd : dpotrf); use clearly fewer genes than samples");
  // The sizes are tested before, but the rule holds at the ends of the range.
  EXPECT_FALSE(exact_fit_warning("GENE", INT_MIN, "SAMPLE", INT_MIN));
  EXPECT_TRUE(exact_fit_warning("GENE", INT_MAX, "SAMPLE", INT_MAX - 1).has_value());
}

TEST(ExactFit, TheFailedFactorisationNamesTheGeneAndThePrecision) {
  EXPECT_EQ(factorisation_failure_line(7, 3.25e27),
            "gene update: the factorisation failed for gene 7 at the noise precision drawn, 3.2500E+27: the other "
            "genes fit its samples exactly or nearly so, as every gene can be fitted when there are not clearly fewer "
            "genes than samples");
}

}  // namespace
}  // namespace quorix
