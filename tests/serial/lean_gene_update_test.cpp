// The coefficient draw from the Cholesky factor of the precision, against the
// direct formulas of the gene update: X'X by an explicit product, the
// precision by two matrix products, the covariance by a Cholesky solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>

#include "../chained_data.hpp"
#include "gene_update.hpp"
#include "gram.hpp"
#include "linalg.hpp"
#include "random.hpp"
#include "seeded_state.hpp"

namespace {

using quorix::Matrix;
using quorix::other_gene;
using quorix::QuorixState;
using quorix::Vec;

using quorix::test_data::SeededState;

Matrix<double> random_data(int ns, int nn, unsigned seed) { return quorix::test_data::chained_data(ns, nn, seed, 0.7); }

// The prior scales, X'X, the precision, the covariance and the mean of the
// gene update by their direct formulas, for gene j with precision tau.
struct Direct {
  Matrix<double> xtx, d, prec, v;
  Vec<double> mean;
};

Direct direct_formulas(const QuorixState& g, const Matrix<double>& data, int j, double tau) {
  const int n = g.nn_1;
  const int ns = g.ns;
  Matrix<double> x(ns, n), xt(n, ns);
  Vec<double> y(ns);
  for (int s = 1; s <= ns; ++s) y(s) = data(s, j);
  for (int k = 1; k <= n; ++k)
    for (int s = 1; s <= ns; ++s) x(s, k) = xt(k, s) = data(s, other_gene(k, j));
  Direct r;
  r.d = Matrix<double>(n, n, 0.0);
  for (int k = 1; k <= n; ++k) r.d(k, k) = g.c_mat(other_gene(k, j), j) == 1 ? g.sq_1 : g.sq_2;
  r.xtx = quorix::matmul_b(xt, x, n, ns, n);
  const Matrix<double> p = quorix::matmul_b(r.d, quorix::matmul_b(r.xtx, r.d, n, n, n), n, n, n);
  r.prec = Matrix<double>(n, n);
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) r.prec(a, b) = ((a == b ? 1.0 : 0.0) + r.xtx(a, b)) * 0.5 + p(a, b) * tau;
  Matrix<double> solved(n, n);
  quorix::invspd(g, r.prec, r.d, solved);
  const Matrix<double> v = quorix::matmul_b(r.d, solved, n, n, n);
  r.v = Matrix<double>(n, n);
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) r.v(a, b) = (v(b, a) + v(a, b)) * 0.5;
  r.mean = Vec<double>(n);
  for (int a = 1; a <= n; ++a) {
    double sum = 0.0;
    for (int b = 1; b <= n; ++b) {
      double u = 0.0;
      for (int s = 1; s <= ns; ++s) u += y(s) * x(s, b);
      sum += r.v(a, b) * u;
    }
    r.mean(a) = sum * tau;
  }
  return r;
}

// What the factored form stands for: U'U, and D (U'U)^-1 D through U^-1.
Matrix<double> product_of_factor(const Matrix<double>& u) {
  const int n = u.rows();
  Matrix<double> a(n, n, 0.0);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= n; ++r)
      for (int k = 1; k <= std::min(r, c); ++k) a(r, c) += u(k, r) * u(k, c);
  return a;
}

Matrix<double> covariance_of_factor(const Matrix<double>& u, const Vec<double>& d) {
  const int n = u.rows();
  Matrix<double> inv(n, n, 0.0);  // U^-1, upper triangular, by back substitution
  for (int c = 1; c <= n; ++c)
    for (int r = c; r >= 1; --r) {
      double sum = r == c ? 1.0 : 0.0;
      for (int k = r + 1; k <= c; ++k) sum -= u(r, k) * inv(k, c);
      inv(r, c) = sum / u(r, r);
    }
  Matrix<double> v(n, n, 0.0);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= n; ++r) {
      double sum = 0.0;
      for (int k = std::max(r, c); k <= n; ++k) sum += inv(r, k) * inv(c, k);
      v(r, c) = d(r) * sum * d(c);
    }
  return v;
}

// The largest difference relative to the largest entry of the direct result.
double relative_difference(std::span<const double> lean, std::span<const double> direct) {
  double diff = 0.0;
  double size = 0.0;
  for (std::size_t i = 0; i < direct.size(); ++i) {
    diff = std::max(diff, std::fabs(lean[i] - direct[i]));
    size = std::max(size, std::fabs(direct[i]));
  }
  return diff / size;
}

Matrix<double> gram_of_gene(const Matrix<double>& gram, int j) {
  const int n = gram.rows() - 1;
  Matrix<double> m(n, n);
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) m(a, b) = gram(other_gene(a, j), other_gene(b, j));
  return m;
}

TEST(LeanGeneUpdate, AgreesWithTheDirectFormulas) {
  const struct { int nn, ns; } sizes[] = {{2, 5}, {5, 20}, {12, 8}, {30, 50}};
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> taus(0.05, 20.0);
  std::uniform_int_distribution<int> entries(0, 2);  // 2 is neither link nor no link: degree2
  unsigned data_seed = 1;
  for (const auto& size : sizes) {
    for (int trial = 0; trial < 4; ++trial) {
      SCOPED_TRACE(testing::Message() << size.nn << " genes, " << size.ns << " samples, trial " << trial);
      const Matrix<double> data = random_data(size.ns, size.nn, data_seed++);
      SeededState s(size.nn, size.ns, trial % 2 == 0 ? 0.01 : 0.5, 1);
      for (int j = 1; j <= size.nn; ++j)
        for (int i = 1; i <= size.nn; ++i) s.g.c_mat(i, j) = i == j ? 0 : entries(rng);
      const int j = 1 + trial % size.nn;
      const double tau = taus(rng);
      quorix::GeneWork w(s.g, data);
      quorix::coefficient_distribution(s.g, w, data, j, tau);
      const Direct direct = direct_formulas(s.g, data, j, tau);

      EXPECT_LT(relative_difference(gram_of_gene(quorix::gram_matrix(data), j).span(), direct.xtx.span()), 1e-10);
      for (int k = 1; k <= s.g.nn_1; ++k) EXPECT_EQ(w.d_vec(k), direct.d(k, k));
      EXPECT_LT(relative_difference(product_of_factor(w.prec_factor).span(), direct.prec.span()), 1e-10);
      EXPECT_LT(relative_difference(covariance_of_factor(w.prec_factor, w.d_vec).span(), direct.v.span()), 1e-10);
      EXPECT_LT(relative_difference(w.mean_vec.span(), direct.mean.span()), 1e-10);
    }
  }
}

TEST(LeanGeneUpdate, DrawsHaveTheMeanAndCovarianceOfTheDirectFormulas) {
  const int nn = 5;
  const int n = nn - 1;
  const Matrix<double> data = random_data(20, nn, 5);
  SeededState s(nn, 20, 0.05, 31);
  s.g.c_mat(2, 3) = 1;  // two links into gene 3: unequal prior scales
  s.g.c_mat(5, 3) = 1;
  const int j = 3;
  const double tau = 0.8;
  quorix::GeneWork w(s.g, data);
  quorix::coefficient_distribution(s.g, w, data, j, tau);
  const Direct direct = direct_formulas(s.g, data, j, tau);

  const int draws = 40000;
  Vec<double> sum(n, 0.0);
  Matrix<double> cross(n, n, 0.0);
  for (int t = 0; t < draws; ++t) {
    quorix::draw_coefficients(s.g, w);
    for (int a = 1; a <= n; ++a) {
      const double da = w.beta_new(a) - direct.mean(a);
      sum(a) += da;
      for (int b = 1; b <= n; ++b) cross(a, b) += da * (w.beta_new(b) - direct.mean(b));
    }
  }
  // Deviations from the known mean: the sample covariance needs no mean of its own.
  for (int a = 1; a <= n; ++a) {
    const double se = std::sqrt(direct.v(a, a) / draws);
    EXPECT_NEAR(sum(a) / draws, 0.0, 5.0 * se) << "mean of coefficient " << a;
    for (int b = 1; b <= n; ++b) {
      const double v_ab = direct.v(a, b);
      const double se_ab = std::sqrt((direct.v(a, a) * direct.v(b, b) + v_ab * v_ab) / draws);
      EXPECT_NEAR(cross(a, b) / draws, v_ab, 6.0 * se_ab) << "covariance " << a << ", " << b;
    }
  }
  // The prior scales differ enough for a wrong D to show.
  // (Genes 2 and 5 are the second and fourth regressors of gene 3.)
  EXPECT_GT(direct.v(2, 2), 10.0 * direct.v(1, 1));
  EXPECT_GT(direct.v(4, 4), 10.0 * direct.v(3, 3));
}

TEST(LeanGeneUpdate, AVisitTakesOneGammaDrawAndOneNormalVectorFromTheStream) {
  const Matrix<double> data = random_data(15, 6, 8);
  SeededState a(6, 15, 0.01, 123);
  SeededState b(6, 15, 0.01, 123);
  quorix::GeneWork wa(a.g, data);
  quorix::GeneWork wb(b.g, data);
  const int j = 4;
  quorix::draw_gene_parameters(a.g, wa, data, j);

  const double rr = quorix::residual_sum_of_squares(b.g, wb, data, j);
  const double tau = quorix::gamrnd(b.g, 17.0 * 0.5, 2.0 / rr);
  Vec<double> z(5);
  ASSERT_EQ(quorix::rng::normals(*b.g.stream, 0.0, 1.0, z.span()), quorix::rng::ok);
  EXPECT_EQ(wa.tau_vec(j), tau);
  EXPECT_EQ(quorix::gamrnd(a.g, 3.0, 1.0), quorix::gamrnd(b.g, 3.0, 1.0));
}

TEST(LeanGeneUpdate, TheGramMatrixFollowsTheDataMatrixPassed) {
  // One set of work arrays used with two data sets gives what fresh ones give.
  const Matrix<double> first = random_data(12, 4, 1);
  const Matrix<double> second = random_data(12, 4, 2);
  SeededState s(4, 12, 0.1, 1);
  quorix::GeneWork reused(s.g);
  quorix::coefficient_distribution(s.g, reused, first, 2, 1.5);
  quorix::coefficient_distribution(s.g, reused, second, 2, 1.5);
  quorix::GeneWork fresh(s.g, second);
  quorix::coefficient_distribution(s.g, fresh, second, 2, 1.5);
  EXPECT_EQ(reused.mean_vec, fresh.mean_vec);
  EXPECT_EQ(reused.prec_factor, fresh.prec_factor);
}

}  // namespace
