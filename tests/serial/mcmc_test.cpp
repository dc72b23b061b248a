/*
 * Runs the serial sampler end to end on small simulated data and checks what it hands back. The
 * checks cover replay by seed, a 0/1 acyclic link state with empty diagonals, and a burn-in that
 * counts only the steps after the first half while the sums are divided by all steps. They also
 * cover the start state, taken only with icont 1, the spacing of the kept scores, the score of one
 * step, and the stops on wrong shapes or an exactly fitted gene. run_chain calls init, mcmc and
 * final in that order and packs the outputs into a Chain for comparison.
 */
#include "mcmc.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "init.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::Vec;
namespace serial = quorix::serial;

// Expression data of a small chain 1 -> 2 -> 3 plus independent genes, so that
// the sampler has links to find and links to reject.
Matrix<double> chain_data(int ns, int nn, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  Matrix<double> x(ns, nn);
  for (int s = 1; s <= ns; ++s)
    for (int j = 1; j <= nn; ++j) x(s, j) = noise(rng) + (j == 2 || j == 3 ? 0.9 * x(s, j - 1) : 0.0);
  return x;
}

// Everything a call hands back, for comparisons.
struct Chain {
  Matrix<double> percent, beta, trans, cbeta;
  Vec<double> log_max;
  bool operator==(const Chain&) const = default;
};

struct ChainSetup {
  int ns = 30;
  int nn = 5;
  int gibbs = 20;
  double degree2 = 0.01;
  int n_log = 3;
  int icont = 0;
};

Chain run_chain(const ChainSetup& c, std::int32_t seed, const Matrix<double>* start_t = nullptr,
                const Matrix<double>* start_b = nullptr, QuorixState* keep = nullptr) {
  QuorixState local;
  // With keep, the caller gets the state after the run and calls final on it itself; otherwise the
  // local state is released here.
  QuorixState& g = keep ? *keep : local;
  // The data seed is fixed, so runs differ only through the sampler's seed.
  const Matrix<double> data = chain_data(c.ns, c.nn, 7);
  // trans and cbeta go in and come out: they carry the start state into mcmc, where it is used
  // when icont is 1, and bring the final state back.
  Chain r{Matrix<double>(c.nn, c.nn), Matrix<double>(c.nn, c.nn), start_t ? *start_t : Matrix<double>(c.nn, c.nn),
          start_b ? *start_b : Matrix<double>(c.nn, c.nn), Vec<double>(c.n_log)};
  serial::init(g, c.gibbs, c.nn, c.ns, 10.0, c.degree2);
  serial::mcmc(g, data, r.percent, r.beta, r.log_max, r.trans, r.cbeta, c.icont, seed);
  if (!keep) quorix::final(g);
  return r;
}

// True when the links of t (diagonal left out) form no directed cycle.
bool acyclic(const Matrix<double>& t) {
  const int n = t.rows();
  std::vector<int> indegree(n + 1, 0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      if (i != j && t(i, j) != 0.0) ++indegree[j];
  std::vector<bool> removed(n + 1, false);
  // Each round removes one gene that has no incoming link from the unremoved genes. If none is
  // left before all n are removed, the rest lie on a cycle; for 1 -> 2 -> 1 neither gene ever
  // reaches indegree 0, so the first round returns false.
  for (int round = 0; round < n; ++round) {
    int free_gene = 0;
    for (int j = 1; j <= n && free_gene == 0; ++j)
      if (!removed[j] && indegree[j] == 0) free_gene = j;
    if (free_gene == 0) return false;
    removed[free_gene] = true;
    for (int j = 1; j <= n; ++j)
      if (j != free_gene && t(free_gene, j) != 0.0) --indegree[j];
  }
  return true;
}

TEST(SerialMcmc, SameSeedReplaysTheChainAndAnotherSeedDoesNot) {
  const ChainSetup c;
  const Chain a = run_chain(c, 12345);
  const Chain b = run_chain(c, 12345);
  const Chain other = run_chain(c, 54321);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a.cbeta == other.cbeta);
}

TEST(SerialMcmc, StateAfterStepsKeepsTheInvariantsOfTheGeneUpdate) {
  for (const int gibbs : {1, 2, 7, 40}) {
    SCOPED_TRACE(gibbs);
    ChainSetup c;
    c.gibbs = gibbs;
    c.nn = 6;
    const Chain r = run_chain(c, 99);
    for (int j = 1; j <= c.nn; ++j) {
      EXPECT_EQ(r.cbeta(j, j), 0.0);
      EXPECT_EQ(r.beta(j, j), 0.0);
      EXPECT_EQ(r.trans(j, j), 0.0);
      for (int i = 1; i <= c.nn; ++i) {
        EXPECT_TRUE(r.trans(i, j) == 0.0 || r.trans(i, j) == 1.0);
        EXPECT_GE(r.percent(i, j), 0.0);
        EXPECT_LE(r.percent(i, j), 1.0);
      }
    }
    EXPECT_TRUE(acyclic(r.trans));
  }
}

TEST(SerialMcmc, OneStepIsCountedWholeAndDividedByOne) {
  ChainSetup c;
  c.gibbs = 1;
  QuorixState g;
  const Chain r = run_chain(c, 3, nullptr, nullptr, &g);
  // With one step, half of 1 rounds to 0, so step 1 is already past the burn-in.
  EXPECT_EQ(g.ng_2, 0);
  // The one counted step is the last, so the sums are the final state itself.
  EXPECT_EQ(r.percent, r.trans);
  EXPECT_EQ(r.beta, r.cbeta);
  quorix::final(g);
}

TEST(SerialMcmc, TwoStepsCountOnlyTheSecondButDivideByTwo) {
  ChainSetup c;
  c.gibbs = 2;
  const Chain r = run_chain(c, 4);
  for (int j = 1; j <= c.nn; ++j)
    for (int i = 1; i <= c.nn; ++i) {
      // With two steps, the burn-in is step 1, so the sums hold step 2 alone, divided by 2.
      EXPECT_EQ(r.percent(i, j), r.trans(i, j) / 2.0);
      EXPECT_EQ(r.beta(i, j), r.cbeta(i, j) / 2.0);
    }
}

TEST(SerialMcmc, OddStepCountCountsTheUpperHalfAndOneMore) {
  ChainSetup c;
  c.gibbs = 7;  // steps 4..7 counted, divided by 7
  QuorixState g;
  const Chain r = run_chain(c, 5, nullptr, nullptr, &g);
  bool some_link_counted = false;
  for (int j = 1; j <= c.nn; ++j)
    for (int i = 1; i <= c.nn; ++i) {
      // With seven steps the burn-in is 3, so at most steps 4 to 7, four counts, reach store_mat,
      // yet percent and beta divide by 7.
      EXPECT_LE(g.store_mat(i, j), 4);
      EXPECT_EQ(r.percent(i, j), static_cast<double>(g.store_mat(i, j)) / 7.0);
      EXPECT_EQ(r.beta(i, j), g.store_para_mat(i, j) / 7.0);
      some_link_counted = some_link_counted || g.store_mat(i, j) > 0;
    }
  EXPECT_TRUE(some_link_counted);
  quorix::final(g);
}

TEST(SerialMcmc, NoStepHandsBackTheTruncatedStartStateAndNotANumber) {
  ChainSetup c;
  c.nn = 3;
  c.gibbs = 0;
  c.n_log = 2;
  c.icont = 1;
  Matrix<double> t(3, 3);
  t(2, 1) = 0.9;
  t(3, 1) = -0.5;
  t(1, 2) = 1.7;
  t(2, 2) = 1.0;
  t(1, 3) = 1.0;
  Matrix<double> b(3, 3, 0.25);
  const Chain r = run_chain(c, 6, &t, &b);
  Matrix<double> truncated(3, 3);
  truncated(1, 2) = 1.0;
  truncated(2, 2) = 1.0;
  truncated(1, 3) = 1.0;
  // Start entries are cut toward zero: 1.7 becomes 1, while 0.9 and -0.5 become 0; the diagonal 1
  // is kept.
  EXPECT_EQ(r.trans, truncated);
  EXPECT_EQ(r.cbeta, b);
  // With no step, each sum is 0 divided by 0 steps, which gives NaN, and no score entry is
  // written.
  EXPECT_TRUE(std::isnan(r.percent(1, 1)));
  EXPECT_TRUE(std::isnan(r.beta(3, 2)));
  EXPECT_EQ(r.log_max(1), 0.0);
  EXPECT_EQ(r.log_max(2), 0.0);
}

TEST(SerialMcmc, StartStateIsTruncatedAndADiagonalLinkStaysForTheWholeChain) {
  ChainSetup c;
  c.nn = 4;
  c.gibbs = 6;  // steps 4..6 counted
  c.icont = 1;
  Matrix<double> t(4, 4);
  t(2, 1) = 0.9;
  t(3, 1) = -0.5;
  t(4, 1) = 1.7;
  t(2, 2) = 1.0;
  Matrix<double> b(4, 4, 0.5);
  QuorixState g;
  const Chain r = run_chain(c, 8, &t, &b, &g);
  EXPECT_EQ(r.trans(2, 2), 1.0);
  // With six steps and a burn-in of 3, the diagonal link at (2, 2) is present in each of steps 4
  // to 6, so it counts 3 and its share is 3/6.
  EXPECT_EQ(g.store_mat(2, 2), 3);
  EXPECT_EQ(r.percent(2, 2), 3.0 / 6.0);
  for (int j = 1; j <= 4; ++j) {
    EXPECT_EQ(r.cbeta(j, j), 0.0);
    EXPECT_EQ(r.beta(j, j), 0.0);
  }
  quorix::final(g);
}

TEST(SerialMcmc, OnlyIcontOneTakesTheStartState) {
  for (const int icont : {0, 2, -1}) {
    SCOPED_TRACE(icont);
    ChainSetup c;
    c.gibbs = 0;
    c.icont = icont;
    Matrix<double> t(c.nn, c.nn, 1.0);
    Matrix<double> b(c.nn, c.nn, 3.0);
    const Chain r = run_chain(c, 9, &t, &b);
    // Any icont other than 1, here 0, 2 and -1, discards the start matrices and returns zeros even
    // without steps.
    EXPECT_EQ(r.trans, Matrix<double>(c.nn, c.nn));
    EXPECT_EQ(r.cbeta, Matrix<double>(c.nn, c.nn));
  }
}

TEST(SerialMcmc, ScoresFillTheEntriesOfEvenlySpacedStepsEndingAtTheLast) {
  ChainSetup c;
  c.gibbs = 12;
  c.n_log = 3;  // spacing (12 - 6) / 3 = 2: steps 8, 10, 12
  const Chain r = run_chain(c, 10);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_TRUE(std::isfinite(r.log_max(i)));
    EXPECT_NE(r.log_max(i), 0.0);
  }
  // More entries than steps: those before step 1 stay 0.0.
  c.gibbs = 3;
  c.n_log = 5;
  const Chain few = run_chain(c, 10);
  // Three steps into five entries: steps 1 to 3 fill entries 3 to 5, as the step-entry table below
  // also expects.
  EXPECT_EQ(few.log_max(1), 0.0);
  EXPECT_EQ(few.log_max(2), 0.0);
  for (int i = 3; i <= 5; ++i) EXPECT_NE(few.log_max(i), 0.0);
}

TEST(SerialMcmc, LogEntryOfStep) {
  struct Case {
    int ng, n_log, t, entry;
  };
  // For 10000 steps and 50 entries the spacing is (10000 - 5000) / 50 = 100. Step 9900 is one
  // spacing back and gets 49, and step 5100 gets 1. Step 9950 lies off the grid and step 5000
  // inside the burn-in, so both get 0.
  const Case cases[] = {
      {10000, 50, 10000, 50}, {10000, 50, 5100, 1},  {10000, 50, 5000, 0}, {10000, 50, 9900, 49},
      {10000, 50, 9950, 0},   {1000, 5, 600, 1},     {1000, 5, 1000, 5},   {1000, 5, 500, 0},
      {150, 1, 150, 1},       {150, 1, 149, 0},      {3, 5, 1, 3},         {3, 5, 3, 5},
      {12, 3, 8, 1},          {12, 3, 9, 0},         {7, 0, 7, 0},         {7, 2, 0, 0},
      {7, 2, 8, 0},           {10001, 50, 10001, 50}, {10001, 50, 5101, 1}, {10001, 50, 5102, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ng << " " << c.n_log << " " << c.t);
    EXPECT_EQ(serial::log_entry_of_step(c.ng, c.n_log, c.t), c.entry);
  }
}

TEST(SerialMcmc, StepScoreSumsResidualsAndPrecisionTermsOverTheGenes) {
  QuorixState g;
  // One step, two genes and three samples; data rows are samples and columns are genes.
  serial::init(g, 1, 2, 3, 10.0, 0.01);
  Matrix<double> data(3, 2);
  data(1, 1) = 1.0, data(2, 1) = 2.0, data(3, 1) = 3.0;
  data(1, 2) = 0.5, data(2, 2) = -1.0, data(3, 2) = 2.0;
  g.c_beta_mat(2, 1) = 0.5;  // gene 1 on gene 2
  g.c_beta_mat(1, 2) = -1.0;  // gene 2 on gene 1
  quorix::GeneWork w(g);
  w.tau_vec(1) = 1.0;  // ln 1 = 0: only -r'r
  w.tau_vec(2) = 2.0;
  // Gene 1: residuals 1 - 0.25, 2 + 0.5, 3 - 1 -> 0.5625 + 6.25 + 4 = 10.8125.
  // Gene 2: residuals 0.5 + 1, -1 + 2, 2 + 3 -> 2.25 + 1 + 25 = 28.25, plus 4 ln 4.
  const double expected = -10.8125 - (28.25 + 4.0 * std::log(4.0));
  EXPECT_DOUBLE_EQ(serial::step_score(g, w, data), expected);
  quorix::final(g);
}

// The stop line goes to standard output; in a death test it is sent to the
// error stream so that the expected message can be matched.
// The BLAS may have started threads, so every death test runs in a fresh process.
void with_stdout_on_stderr() {
  // Flushing first sends any output buffered so far to the real standard output before its
  // descriptor is replaced by the error stream's.
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST(SerialMcmcDeathTest, ShapesAreCheckedInOrderAndTheFirstMismatchStops) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  QuorixState g;
  serial::init(g, 2, 3, 4, 10.0, 0.1);
  // Each call below fixes the argument that stopped the one before, so the messages show that
  // data_mat, percent_mat and beta_mat are checked in that order. bad_data has 5 samples where
  // init set 4, and bad is 3 by 2 where 3 by 3 is needed.
  Matrix<double> good_data(4, 3), bad_data(5, 3), good(3, 3), bad(3, 2), t(3, 3), b(3, 3);
  Vec<double> log_max(1);
  EXPECT_EXIT((with_stdout_on_stderr(), serial::mcmc(g, bad_data, bad, bad, log_max, t, b, 0, 1)),
              testing::ExitedWithCode(1), "nrerror: mcmc : data_mat\\.");
  EXPECT_EXIT((with_stdout_on_stderr(), serial::mcmc(g, good_data, bad, bad, log_max, t, b, 0, 1)),
              testing::ExitedWithCode(1), "nrerror: mcmc : percent_mat\\.");
  EXPECT_EXIT((with_stdout_on_stderr(), serial::mcmc(g, good_data, good, bad, log_max, t, b, 0, 1)),
              testing::ExitedWithCode(1), "nrerror: mcmc : beta_mat\\.");
  quorix::final(g);
}

TEST(SerialMcmcDeathTest, AGeneFittedExactlyStopsWithTheGeneUpdatesMessage) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  QuorixState g;
  serial::init(g, 4, 3, 10, 10.0, 0.1);
  Matrix<double> data = chain_data(10, 3, 1);
  for (int s = 1; s <= 10; ++s) data(s, 2) = 0.0;  // r'r = 0 at the first visit of gene 2
  Matrix<double> p(3, 3), b(3, 3), t(3, 3), cb(3, 3);
  Vec<double> log_max(1);
  EXPECT_EXIT((with_stdout_on_stderr(), serial::mcmc(g, data, p, b, log_max, t, cb, 0, 1)),
              testing::ExitedWithCode(1), "nrerror: gene update : precision is not a positive finite number");
  quorix::final(g);
}

}  // namespace
