/*
 * Checks the serial free routines against the toolkit's own versions and pins their exact output:
 * the gamma density without its scale factor, the gamma function itself, and the column printers
 * for reals and integers.
 */
#include "free_routines.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "densities.hpp"

namespace {

namespace fr = quorix::serial::free_routines;

TEST(SerialProbGamma, LeavesOutTheScaleFactorAndRoundsGammaToSinglePrecision) {
  // At x = 2, shape 2, scale 2 the kernel is 2·e^-1 / Gamma(2); the toolkit also divides by
  // scale^shape = 4.
  EXPECT_NEAR(fr::prob_gamma(2.0, 2.0, 2.0), 2.0 * std::exp(-1.0), 1e-15);
  EXPECT_NEAR(quorix::prob_gamma(2.0, 2.0, 2.0), 2.0 * std::exp(-1.0) / 4.0, 1e-15);
  // Gamma(0.5) = sqrt(pi), rounded to single precision.
  EXPECT_EQ(fr::prob_gamma(1.0, 0.5, 1.0), std::exp(-1.0) / 1.77245390415191650390625);
  // The two results differ near the ninth digit only through the single-precision rounding of
  // Gamma(0.5).
  EXPECT_NEAR(fr::prob_gamma(1.0, 0.5, 1.0), 0.2075537425, 1e-10);
  EXPECT_NEAR(quorix::prob_gamma(1.0, 0.5, 1.0), 0.2075537487, 1e-10);
}

TEST(SerialProbGamma, ShapeOneIsTheExponentialAndLargeShapesGiveZero) {
  for (const double x : {0.0, 0.5, 3.0})
    for (const double b : {1.0, 2.5}) {
      SCOPED_TRACE(testing::Message() << x << " " << b);
      // Shape 1 makes the power term and Gamma(1) both 1, leaving exp(-x/b).
      EXPECT_DOUBLE_EQ(fr::prob_gamma(x, 1.0, b), std::exp(-x / b));
    }
  // Gamma(40) is beyond the single-precision range: infinite, so the density is 0.
  EXPECT_EQ(fr::prob_gamma(30.0, 40.0, 1.0), 0.0);
}

TEST(SerialDgamma, IsTheToolkitsGammaFunction) {
  for (const double x : {1.0, 2.0, 5.0, 0.5, -0.5, 1.5, 7.25}) EXPECT_EQ(fr::dgamma(x), quorix::dgamma(x));
  EXPECT_EQ(fr::dgamma(5.0), 24.0);
}

TEST(SerialPrinters, OneLinePerColumnEndedByABlank) {
  testing::internal::CaptureStdout();
  const std::vector<double> reals = {1.0, -0.5, 12.25, 100.0};
  fr::print_mat_f(reals, 2, 2);
  const std::vector<int> ints = {0, 1, 0, 1, 1, 0};
  fr::print_mat(ints, 3, 2);
  fr::print_mat(ints, 0, 2);  // no rows: a blank line per column
  fr::print_mat(ints, 3, 0);  // no columns: nothing
  std::fflush(stdout);
  // 100.00 needs six characters, overflows the five-wide field and prints as asterisks.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " 1.00-0.50 \n"
            "12.25***** \n"
            " 0 1 0 \n"
            " 1 1 0 \n"
            " \n"
            " \n");
}

}  // namespace
