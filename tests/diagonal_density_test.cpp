/*
 * Tests that prob_norm1_diagonal, given a diagonal as a vector, returns exactly the double that
 * prob_norm1 returns for the same diagonal as a dense matrix. They also check a known value, NaN
 * for a negative variance, and the same stop messages as the dense form.
 */
#include "diagonal_density.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "densities.hpp"
#include "nrerror_expect.hpp"
#include "quorix_global.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::Vec;

// Sets only nn and nn_1, so vectors of nn - 1 entries match the state's order.
QuorixState orders(int nn) {
  QuorixState g;
  g.nn = nn;
  g.nn_1 = nn - 1;
  return g;
}

// Indices run from 1 to size, as Vec and Matrix are indexed here.
Matrix<double> diagonal(const Vec<double>& s) {
  Matrix<double> m(s.size(), s.size(), 0.0);
  for (int k = 1; k <= s.size(); ++k) m(k, k) = s(k);
  return m;
}

TEST(ProbNorm1Diagonal, SameBitsAsTheDenseForm) {
  std::mt19937 rng(17);
  std::normal_distribution<double> normal(0.0, 2.0);
  std::uniform_real_distribution<double> scale(0.01, 5.0);
  for (const int nn : {2, 3, 8, 41}) {
    const QuorixState g = orders(nn);
    for (int trial = 0; trial < 20; ++trial) {
      Vec<double> x(nn - 1), mu(nn - 1), s(nn - 1);
      for (int k = 1; k < nn; ++k) {
        x(k) = normal(rng);
        mu(k) = trial % 2 == 0 ? 0.0 : normal(rng);  // the priors pass a zero mean
        s(k) = scale(rng);
      }
      SCOPED_TRACE(testing::Message() << nn << " genes, trial " << trial);
      // EXPECT_EQ, not EXPECT_NEAR: both forms must give the same bits.
      EXPECT_EQ(quorix::prob_norm1_diagonal(g, x, mu, s), quorix::prob_norm1(g, x, mu, diagonal(s)));
    }
  }
}

TEST(ProbNorm1Diagonal, KnownValues) {
  const QuorixState g = orders(3);
  Vec<double> x(2), mu(2, 0.0), s(2);
  x(1) = 2.0;
  x(2) = 3.0;
  s(1) = 4.0;
  s(2) = 9.0;
  EXPECT_NEAR(quorix::prob_norm1_diagonal(g, x, mu, s), -5.774366387258258, 1e-14);
  s(2) = -1.0;  // a negative variance makes the log term NaN, as in the dense form
  EXPECT_TRUE(std::isnan(quorix::prob_norm1_diagonal(g, x, mu, s)));
}

TEST(ProbNorm1Diagonal, StopsAsTheDenseFormStops) {
  const QuorixState g = orders(3);
  Vec<double> x(2, 1.0), mu(2, 0.0), singular(2, 1.0), short_diagonal(1, 1.0);
  singular(2) = 0.0;
  // A zero on the diagonal stops with the dense inverse's dgetrf message.
  EXPECT_STOPS_WITH(quorix::prob_norm1_diagonal(g, x, mu, singular), "dinv : dgetrf");
  EXPECT_STOPS_WITH(quorix::prob_norm1_diagonal(g, x, mu, short_diagonal), "dinv : order");
  // x has 3 entries against nn - 1 = 2, so the order check stops the call even though the diagonal
  // is singular.
  EXPECT_STOPS_WITH(quorix::prob_norm1_diagonal(g, Vec<double>(3), mu, singular), "prob_norm1 : order");
}

}  // namespace
