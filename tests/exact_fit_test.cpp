// When the sizes let every gene be fitted exactly, and the line of a failed
// factorisation.
#include "exact_fit.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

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

// The failed factorisation names the gene and the precision, and blames an
// exact fit only when the sizes allow one or the precision shows one.
TEST(ExactFit, TheFailedFactorisationBlamesTheSizesOnlyWhenTheyAreTheCause) {
  const std::string exact_fit =
      ": the other genes fit its samples exactly or nearly so, as every gene can be fitted when there are not "
      "clearly fewer genes than samples";
  const std::string not_definite =
      ": its precision matrix is not positive definite (for example, nearly collinear genes or values of very "
      "different scale)";
  const struct {
    int gene;
    double tau;
    int genes, samples;
    std::string line;
  } cases[] = {
      {7, 3.25e27, 12, 5, "7 at the noise precision drawn, 3.2500E+27" + exact_fit},
      // Genes - 1 = samples: the sizes allow an exact fit whatever was drawn.
      {3, 1.2e-29, 11, 10, "3 at the noise precision drawn, 1.2000E-29" + exact_fit},
      // Sizes that allow none, and a precision that shows one.
      {2, 1e25, 40, 57, "2 at the noise precision drawn, 1.0000E+25" + exact_fit},
      // Neither: the misread data of 40 genes on 57 samples.
      {12, 1.2e-29, 40, 57, "12 at the noise precision drawn, 1.2000E-29" + not_definite},
      {1, 9.99e24, 40, 57, "1 at the noise precision drawn, 9.9900E+24" + not_definite},
      {5, 2.5, 10, 10, "5 at the noise precision drawn, 2.5000E+00" + not_definite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(factorisation_failure_line(c.gene, c.tau, c.genes, c.samples),
              "gene update: the factorisation failed for gene " + c.line);
  }
}

}  // namespace
}  // namespace quorix
