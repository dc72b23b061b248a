#include "densities.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "nrerror_expect.hpp"
#include "quorix_global.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::Vec;


// Regressions of order 2: three genes.
QuorixState three_genes() {
  QuorixState g;
  g.nn = 3;
  g.nn_1 = 2;
  return g;
}

Vec<double> vec(double a, double b) {
  Vec<double> v(2);
  v(1) = a;
  v(2) = b;
  return v;
}

Matrix<double> mat(double s11, double s21, double s12, double s22) {
  Matrix<double> m(2, 2);
  m(1, 1) = s11;
  m(2, 1) = s21;
  m(1, 2) = s12;
  m(2, 2) = s22;
  return m;
}

constexpr double two_constants = 2.982606918030203;

struct NormCase {
  const char* name;
  Vec<double> x;
  Vec<double> mu;
  Matrix<double> s;
  double expected;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const NormCase& c, std::ostream* os) { *os << c.name; }

class ProbNorm1Test : public testing::TestWithParam<NormCase> {};

TEST_P(ProbNorm1Test, LogDensityWithItsOwnConstant) {
  const NormCase& c = GetParam();
  QuorixState g = three_genes();
  const Matrix<double> s = c.s;
  EXPECT_NEAR(quorix::prob_norm1(g, c.x, c.mu, s), c.expected, 1e-14);
  EXPECT_EQ(s, c.s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProbNorm1Test,
    testing::Values(NormCase{"AtTheMeanWithTheIdentity", vec(0.5, -1), vec(0.5, -1), mat(1, 0, 0, 1), -two_constants},
                    NormCase{"Diagonal", vec(2, 3), vec(0, 0), mat(4, 0, 0, 9), -5.774366387258258},
                    // The log term reads the diagonal (ln 2 + ln 2), not ln det S = ln 3.
                    NormCase{"NotDiagonal", vec(1, 0), vec(0, 0), mat(2, 1, 1, 2),
                             -1.0 / 3.0 - two_constants - std::log(2.0)}),
    [](const testing::TestParamInfo<NormCase>& info) { return info.param.name; });

TEST(ProbNorm1DeathTest, ASingularCovarianceStopsInTheInverse) {
  QuorixState g = three_genes();
  EXPECT_STOPS_WITH(quorix::prob_norm1(g, vec(0, 0), vec(0, 0), mat(1, 1, 1, 1)), "dinv : dgetrf");
}

TEST(ProbNorm, DensityThroughTheCholeskyFactor) {
  QuorixState g = three_genes();
  EXPECT_NEAR(quorix::prob_norm(g, vec(1, 2), vec(1, 2), mat(1, 0, 0, 1)),
              1.0 / (2.5066282746310002 * 2.5066282746310002), 1e-16);
  // q = 2/3 and det S = 3: the solve with the transposed factor must give S^-1 d.
  EXPECT_NEAR(quorix::prob_norm(g, vec(1, 0), vec(0, 0), mat(2, 1, 1, 2)),
              std::exp(-1.0 / 3.0) / (2.0 * std::numbers::pi * std::sqrt(3.0)), 1e-15);
}

TEST(ProbNormDeathTest, NotPositiveDefiniteStops) {
  QuorixState g = three_genes();
  EXPECT_STOPS_WITH(quorix::prob_norm(g, vec(0, 0), vec(0, 0), mat(1, 2, 2, 1)), "prob_norm : dpotrf");
}

struct GammaCase {
  double x;
  double expected;
  double relative_tolerance;
};

// The point as a name: 0.5 gives At0_5, -1.5 gives Minus1_5.
std::string point_name(double x) {
  std::ostringstream digits;
  digits << std::fabs(x);
  std::string name = (x < 0 ? "Minus" : "At") + digits.str();
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

void PrintTo(const GammaCase& c, std::ostream* os) { *os << point_name(c.x); }

class DgammaTest : public testing::TestWithParam<GammaCase> {};

TEST_P(DgammaTest, GammaFunction) {
  const GammaCase& c = GetParam();
  if (c.relative_tolerance == 0.0) {
    EXPECT_DOUBLE_EQ(quorix::dgamma(c.x), c.expected) << c.x;
  } else {
    EXPECT_NEAR(quorix::dgamma(c.x), c.expected, c.relative_tolerance * std::fabs(c.expected)) << c.x;
  }
}

// The worked values to within a few units in the last place; other points to
// the accuracy of the 13-term polynomial.
INSTANTIATE_TEST_SUITE_P(Points, DgammaTest,
                         testing::Values(GammaCase{1.0, 1.0, 0}, GammaCase{2.0, 1.0, 0}, GammaCase{5.0, 24.0, 0},
                                         GammaCase{0.5, 1.772453850905516, 0},
                                         GammaCase{-0.5, -3.544907701811032, 0},
                                         // 1.5 is reduced by way of m = -1.
                                         GammaCase{1.5, 0.886226925452758, 0},
                                         GammaCase{2.5, 0.75 * std::sqrt(std::numbers::pi), 1e-14},
                                         GammaCase{-1.5, 4.0 / 3.0 * std::sqrt(std::numbers::pi), 1e-14},
                                         GammaCase{10.3, 716430.6890623765, 1e-13}),
                         [](const testing::TestParamInfo<GammaCase>& info) { return point_name(info.param.x); });

TEST(Dgamma, PolesGiveAnInfinity) {
  EXPECT_TRUE(std::isinf(quorix::dgamma(0.0)));
  EXPECT_TRUE(std::isinf(quorix::dgamma(-2.0)));
}

TEST(ProbGamma, ShapeAndScale) {
  EXPECT_DOUBLE_EQ(quorix::prob_gamma(2, 2, 2), 0.18393972058572117);
  // Shape 1 is the exponential with mean b (b is a scale, not a rate).
  for (double x : {0.1, 1.0, 3.5})
    for (double b : {0.5, 2.0}) EXPECT_DOUBLE_EQ(quorix::prob_gamma(x, 1, b), std::exp(-x / b) / b);
}

}  // namespace
