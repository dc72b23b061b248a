#include "gene_update.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

#include "../chained_data.hpp"
#include "../nrerror_expect.hpp"
#include "random.hpp"
#include "seeded_state.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::Vec;

using quorix::test_data::SeededState;

// Data with every gene a noisy copy of the one before it.
Matrix<double> linked_data(int ns, int nn) { return quorix::test_data::chained_data(ns, nn, 11, 0.8); }

TEST(Nearest, HalvesAwayFromZeroAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    int n;
  } cases[] = {{0.0, 0},       {0.49999999, 0}, {0.5, 1},       {1.5, 2},           {-0.5, -1},
               {-0.49, 0},     {-2.5, -3},      {0.9999, 1},    {1e-300, 0},        {3e9, INT_MAX},
               {-3e9, INT_MIN}, {inf, INT_MAX},  {-inf, INT_MIN}, {nan, INT_MIN},     {2147483646.4, 2147483646}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(quorix::nearest(c.x), c.n);
  }
}

TEST(InclusionProbability, ComparesTheTwoNormalDensitiesAtTheCoefficient) {
  SeededState s(3, 5, 0.1, 1);
  const auto normal = [](double b, double var) {
    return std::exp(-b * b / (2.0 * var)) / std::sqrt(2.0 * std::numbers::pi * var);
  };
  for (const double b : {0.0, 0.1, -0.3, 0.7, 2.0}) {
    SCOPED_TRACE(b);
    const double expected = normal(b, 10.0) / (normal(b, 10.0) + normal(b, 0.1));
    EXPECT_NEAR(quorix::inclusion_probability(s.g, b), expected, 1e-12);
  }
  EXPECT_DOUBLE_EQ(quorix::inclusion_probability(s.g, 0.0), s.g.sq_21 / (1.0 + s.g.sq_21));
  // Far out in the tail the spike's density underflows and the link is certain.
  EXPECT_EQ(quorix::inclusion_probability(s.g, 100.0), 1.0);

  SeededState equal(3, 5, 10.0, 1);
  for (const double b : {0.0, -1.0, 5.0}) EXPECT_EQ(quorix::inclusion_probability(equal.g, b), 0.5);
}

TEST(DrawGeneParameters, ReplacesTheWholeColumnAndZeroesItsDiagonal) {
  const Matrix<double> data = linked_data(20, 4);
  SeededState s(4, 20, 0.1, 42);
  s.g.c_beta_mat.fill(7.0);  // a start state may hold anything, the diagonal too
  quorix::GeneWork w(s.g);
  quorix::draw_gene_parameters(s.g, w, data, 3);
  EXPECT_GT(w.tau_vec(3), 0.0);
  EXPECT_EQ(s.g.n_beta(3), 0.0);
  EXPECT_EQ(s.g.n_beta(1), w.beta_new(1));
  EXPECT_EQ(s.g.n_beta(2), w.beta_new(2));
  EXPECT_EQ(s.g.n_beta(4), w.beta_new(3));
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(s.g.c_beta_mat(i, 3), s.g.n_beta(i));
    EXPECT_EQ(s.g.c_beta_mat(i, 1), 7.0);  // other columns untouched
  }
  // The residuals were formed with the coefficients of the start state.
  EXPECT_EQ(w.beta_cur(1), 7.0);
}

TEST(DrawGeneParameters, SameSeedSameDraw) {
  const Matrix<double> data = linked_data(15, 5);
  SeededState a(5, 15, 0.01, 5);
  SeededState b(5, 15, 0.01, 5);
  quorix::GeneWork wa(a.g), wb(b.g);
  for (const int j : {2, 5, 1}) {
    quorix::draw_gene_parameters(a.g, wa, data, j);
    quorix::draw_gene_parameters(b.g, wb, data, j);
  }
  EXPECT_EQ(a.g.c_beta_mat, b.g.c_beta_mat);
  EXPECT_EQ(wa.tau_vec, wb.tau_vec);
}

TEST(DrawGeneParameters, RecoversAStrongRegressionCoefficient) {
  // Gene 2 = 2 * gene 1 + small noise; with T(1, 2) = 1 the drawn coefficient
  // of gene 1 is close to 2 and that of the unrelated gene 3 close to 0.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  Matrix<double> data(60, 3);
  for (int s = 1; s <= 60; ++s) {
    data(s, 1) = noise(rng);
    data(s, 3) = noise(rng);
    data(s, 2) = 2.0 * data(s, 1) + 0.1 * noise(rng);
  }
  SeededState s(3, 60, 0.01, 8);
  s.g.c_mat(1, 2) = 1;
  quorix::GeneWork w(s.g);
  for (int visit = 0; visit < 5; ++visit) quorix::draw_gene_parameters(s.g, w, data, 2);
  EXPECT_NEAR(s.g.c_beta_mat(1, 2), 2.0, 0.05);
  EXPECT_NEAR(s.g.c_beta_mat(3, 2), 0.0, 0.05);
  EXPECT_GT(w.tau_vec(2), 30.0);  // the noise precision is about 100
}

TEST(DecideStructureColumn, AnEntryThatFailsTheTestIsZeroAndTakesNoDraw) {
  // T(1, 2) = 1: visiting gene 1, T(2, 1) would close a cycle; T(3, 1) is drawn.
  SeededState a(3, 5, 0.1, 77);
  SeededState b(3, 5, 0.1, 77);
  for (QuorixState* g : {&a.g, &b.g}) {
    g->c_mat(1, 2) = 1;
    g->c_mat(2, 1) = 1;  // decided anew whatever it held
    g->n_beta(2) = 3.0;
    g->n_beta(3) = 0.3;
  }
  quorix::decide_structure_column(a.g, 1);
  EXPECT_EQ(a.g.c_mat(2, 1), 0);
  EXPECT_EQ(a.g.c_mat(1, 1), 0);
  // The twin stream takes exactly the one draw for T(3, 1).
  const int twin = quorix::binornd(b.g, 1, quorix::inclusion_probability(b.g, 0.3));
  EXPECT_EQ(a.g.c_mat(3, 1), twin);
  EXPECT_EQ(quorix::gamrnd(a.g, 2.0, 1.0), quorix::gamrnd(b.g, 2.0, 1.0));
}

TEST(DecideStructureColumn, AStrongCoefficientMakesALinkAndTheColumnStaysAcyclic) {
  SeededState s(4, 5, 0.01, 9);
  s.g.c_mat(2, 3) = 1;  // 2 -> 3
  s.g.c_mat(3, 4) = 1;  // 3 -> 4
  for (int i = 1; i <= 4; ++i) s.g.n_beta(i) = 5.0;
  quorix::decide_structure_column(s.g, 2);
  EXPECT_EQ(s.g.c_mat(1, 2), 1);  // passes and p = 1
  EXPECT_EQ(s.g.c_mat(3, 2), 0);  // 2 -> 3 -> 2
  EXPECT_EQ(s.g.c_mat(4, 2), 0);  // 2 -> 3 -> 4 -> 2
  EXPECT_EQ(s.g.c_mat(2, 2), 0);
}

TEST(DecideStructureColumn, ADiagonalOneIsKeptAndTakesPartInTheTest) {
  SeededState a(3, 5, 0.1, 4);
  SeededState b(3, 5, 0.1, 4);
  a.g.c_mat(1, 1) = 1;
  for (int i = 1; i <= 3; ++i) a.g.n_beta(i) = 5.0;
  quorix::decide_structure_column(a.g, 1);
  quorix::decide_structure_column(a.g, 2);
  EXPECT_EQ(a.g.c_mat(1, 1), 1);
  // With T(1, 1) = 1 the row or column of gene 1 in I - T is empty while
  // gene 1 has no other link, so no entry passes and nothing is drawn.
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i)
      if (i != j) {
        EXPECT_EQ(a.g.c_mat(i, j), 0);
      }
  EXPECT_EQ(quorix::gamrnd(a.g, 2.0, 1.0), quorix::gamrnd(b.g, 2.0, 1.0));
}

TEST(CountColumn, AddsTheColumnDiagonalIncluded) {
  SeededState s(3, 5, 0.1, 1);
  s.g.c_mat(1, 2) = 1;
  s.g.c_mat(2, 2) = 1;
  s.g.n_beta(1) = 0.5;
  s.g.n_beta(3) = -0.25;
  quorix::count_column(s.g, 2);
  quorix::count_column(s.g, 2);
  EXPECT_EQ(s.g.store_mat(1, 2), 2);
  EXPECT_EQ(s.g.store_mat(2, 2), 2);
  EXPECT_EQ(s.g.store_mat(3, 2), 0);
  EXPECT_EQ(s.g.store_para_mat(1, 2), 1.0);
  EXPECT_EQ(s.g.store_para_mat(3, 2), -0.5);
  EXPECT_EQ(s.g.store_mat(1, 1), 0);
}

TEST(CheckSamplerArguments, NonPositiveSizesCountAsZero) {
  QuorixState g;
  g.ns = -2;
  g.nn = 3;
  // Passes: the data matrix of -2 rows is empty, as the size says.
  quorix::check_sampler_arguments(g, Matrix<double>(-2, 3), Matrix<double>(3, 3), Matrix<double>(3, 3));
  SUCCEED();
}

// A precision matrix that is not positive definite stops the visit with
// "invspd : dpotrf", after a line that names the gene, the precision drawn and
// the cause: an exact fit when the sizes allow one, the data otherwise.
void expect_factorisation_stop(QuorixState& g, const Matrix<double>& data, int gene, double tau,
                               const std::string& line) {
  quorix::GeneWork w(g, data);
  quorix::testing::use_threadsafe_death_tests();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        quorix::coefficient_distribution(g, w, data, gene, tau);
      },
      quorix::testing::exited, line + ".*nrerror: invspd : dpotrf");
}

TEST(CoefficientDistribution, AFactorisationThatFailsOnTheDataBlamesTheData) {
  // Gene 3 is twice gene 1, at a scale beside which the identity part of the
  // precision matrix is lost; with a prior variance of 1/4 and tau 2, its
  // matrix for gene 2 is X'X itself, singular in exact arithmetic, where the
  // factor's second pivot comes out 0.
  SeededState s(3, 20, 0.25, 1);
  Matrix<double> data = linked_data(20, 3);
  for (int k = 1; k <= 20; ++k) {
    data(k, 1) = k == 1 ? std::ldexp(1.0, 40) : 0.0;
    data(k, 3) = 2.0 * data(k, 1);
  }
  expect_factorisation_stop(
      s.g, data, 2, 2.0,
      "gene update: the factorisation failed for gene 2 at the noise precision drawn, 2\\.0000E\\+00: its "
      "precision matrix is not positive definite \\(for example, nearly collinear genes or values of very different "
      "scale\\)\n");
}

TEST(CoefficientDistribution, AFactorisationThatFailsOnAnExactFitBlamesTheSizes) {
  // 12 genes on 5 samples, at the precision an exact fit draws.
  SeededState s(12, 5, 0.1, 1);
  expect_factorisation_stop(s.g, linked_data(5, 12), 2, 1e27,
                            "gene update: the factorisation failed for gene 2 at the noise precision drawn, "
                            "1\\.0000E\\+27: the other genes fit its samples exactly or nearly so");
}

}  // namespace
