// The master's exchange decisions on hand-made rows, its uniform numbers and
// the order of the pairs.
#include "exchange.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "scratch_dir.hpp"

namespace quorix::parallel {
namespace {

// A fresh state always starts the same sequence. Later tests rely on its first value 3.92e-7 and
// its second 0.0255.
TEST(ExchangeUniform, FirstValuesOfEveryRun) {
  ExchangeUniformState s;
  const double expected[] = {3.920868194323862e-07, 0.025480442757642607, 0.3525161612610669, 0.6669144815242515,
                             0.9630555318946559};
  for (double x : expected) EXPECT_DOUBLE_EQ(exchange_uniform(s), x);
}

// ASSERT stops at the first value outside (0, 1), so 100000 draws report at most one failure.
TEST(ExchangeUniform, StaysInsideTheOpenInterval) {
  ExchangeUniformState s;
  for (int i = 0; i < 100000; ++i) {
    const double u = exchange_uniform(s);
    ASSERT_GT(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

TEST(PairOrder, ShuffleSortsThePairsBySfmtKeys) {
  // SFMT19937 from seed 1234 gives 3440181298, 1564997079, 1510669302,
  // 2930277156, 1452439940; as signed keys pairs 4, 1, 5, 3, 2 come first to last.
  EXPECT_EQ(shuffled_pair_order(6, 1234), (std::vector<int>{4, 1, 5, 3, 2}));
  // The same seed, the same order; no pair for one worker or none.
  EXPECT_EQ(shuffled_pair_order(6, 1234), shuffled_pair_order(6, 1234));
  EXPECT_TRUE(shuffled_pair_order(1, 1234).empty());
  EXPECT_TRUE(shuffled_pair_order(0, 1234).empty());
}

// Pair k is replicas k and k+1, so four workers give pairs 3, 2, 1. pair_order gives this
// descending order for 1 and for -7, and shuffles for 0.
TEST(PairOrder, DescendingTestsTheTopPairFirst) {
  EXPECT_EQ(descending_pair_order(4), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(pair_order(4, 1), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(pair_order(4, -7), (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(descending_pair_order(1).empty());
  // The shuffle is a permutation of the pairs whatever the clock says.
  std::vector<int> order = pair_order(5, 0);
  // Sorting lets the shuffled order be compared as a set of the pairs 1 to 4.
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// Three replicas of two genes; row k's T and B are filled with k and 10k so
// that a swap is visible.
MasterRows three_rows() {
  MasterRows rows(3, 2, 2);
  for (int k = 1; k <= 3; ++k) {
    rows.trans(k).fill(k);
    rows.cbeta(k).fill(10.0 * k);
    rows.beta_sums(k).fill(100.0 * k);
    rows.percent(k).fill(1000.0 * k);
    // Different last and first log_max entries per row show whether a test moved the measures.
    rows.log_max(k, 1) = -1.0 * k;
    rows.log_max(k, 2) = -10.0 * k;
  }
  return rows;
}

// Posterior columns: 1 under the replica below, 2 under the row's own replica, 3 under the replica
// above.
void set_posteriors(MasterRows& rows, int k, double below, double own, double above) {
  rows.post_prob(k, 1) = below;
  rows.post_prob(k, 2) = own;
  rows.post_prob(k, 3) = above;
}

TEST(MetropolisTest, ExchangesWhenCappedRatioReachesTheUniform) {
  MasterRows rows = three_rows();
  set_posteriors(rows, 1, 0.0, -100.0, -101.0);
  set_posteriors(rows, 2, -99.5, -90.0, -95.0);
  ExchangeUniformState u;
  // r = exp((-99.5 + -101) - -100 - -90) = exp(-10.5); the first uniform is 3.9e-7.
  const MetropolisOutcome o = metropolis_test(rows, 1, 1.0, u);
  EXPECT_DOUBLE_EQ(o.r, std::exp(-10.5));
  EXPECT_DOUBLE_EQ(o.m, o.r);
  // The ratio exp(-10.5) is about 2.75e-5, at least 3.9e-7, so the pair exchanges.
  EXPECT_DOUBLE_EQ(o.u, 3.920868194323862e-07);
  EXPECT_TRUE(o.exchanged);
  // States move; the own-replica posteriors take the crossed values; the sums,
  // the measures and the neighbour columns stay with their rows.
  EXPECT_EQ(rows.trans(1)(1, 1), 2.0);
  EXPECT_EQ(rows.trans(2)(2, 2), 1.0);
  EXPECT_EQ(rows.cbeta(1)(1, 2), 20.0);
  EXPECT_EQ(rows.cbeta(2)(2, 1), 10.0);
  EXPECT_EQ(rows.beta_sums(1)(1, 1), 100.0);
  EXPECT_EQ(rows.percent(2)(1, 1), 2000.0);
  EXPECT_EQ(rows.post_prob(1, 2), -99.5);
  EXPECT_EQ(rows.post_prob(2, 2), -101.0);
  EXPECT_EQ(rows.post_prob(1, 3), -101.0);
  EXPECT_EQ(rows.post_prob(2, 1), -99.5);
  // Metropolis exchanges leave log_max with its row, unlike the greedy test.
  EXPECT_EQ(rows.log_max(1, 2), -10.0);
  EXPECT_EQ(rows.trans(3)(1, 1), 3.0);
}

// Row 2 is the lower replica. Its own posterior is a and its above posterior is c; row 3's below
// posterior is d and its own is b. The ratio is exp(c + d - a - b). For example, exp(3) is about
// 20, capped at 0.5, and the first uniform 3.9e-7 is at most 0.5, so the pair exchanges. A cap of
// 0.02 loses to the second uniform, 0.0255. With a = -inf the ratio is infinite, so m is the cap
// 0.3, and the third uniform 0.35 exceeds it. inf - inf gives NaN, which never exchanges.
TEST(MetropolisTest, DecisionsOnEdgeValues) {
  struct Case {
    const char* what;
    double cap_r;
    double a, b, c, d;
    int draws_before;  // uniforms drawn before this test
    bool exchanged;
    double m;  // NaN: expect a NaN
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"tiny ratio below the first uniform", 1.0, 0.0, 0.0, -20.0, 0.0, 0, false, std::exp(-20.0)},
      {"ratio above the cap", 0.5, 0.0, 0.0, 3.0, 0.0, 0, true, 0.5},
      {"cap below the second uniform", 0.02, 0.0, 0.0, 3.0, 0.0, 1, false, 0.02},
      {"infinite ratio gives the cap", 0.3, -inf, 0.0, 0.0, 0.0, 2, false, 0.3},
      {"NaN ratio never exchanges", 1.0, inf, 0.0, inf, 0.0, 0, false, nan},
      {"NaN cap gives the ratio", nan, 0.0, 0.0, 0.0, 0.0, 0, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MasterRows rows = three_rows();
    set_posteriors(rows, 2, 0.0, c.a, c.c);
    set_posteriors(rows, 3, c.d, c.b, 0.0);
    ExchangeUniformState u;
    // Advances the stream, so this test draws the uniform numbered draws_before + 1.
    for (int i = 0; i < c.draws_before; ++i) exchange_uniform(u);
    const MetropolisOutcome o = metropolis_test(rows, 2, c.cap_r, u);
    EXPECT_EQ(o.exchanged, c.exchanged);
    if (std::isnan(c.m)) {
      EXPECT_TRUE(std::isnan(o.m));
    } else {
      EXPECT_DOUBLE_EQ(o.m, c.m);
    }
    // Row 2's T is filled with 2. An exchange brings row 3's 3 into it.
    EXPECT_EQ(rows.trans(2)(1, 1), c.exchanged ? 3.0 : 2.0);
  }
}

// Compares the last log_max entries of rows k and k+1. A NaN on either side refuses, because the
// comparison is false.
TEST(GreedyTest, ExchangesOnlyWhenTheUpperMeasureIsStrictlyGreater) {
  struct Case {
    double a, b;
    bool exchanged;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : std::vector<Case>{
           {-5.0, -4.0, true}, {-4.0, -5.0, false}, {-4.0, -4.0, false}, {nan, -4.0, false}, {-4.0, nan, false}}) {
    MasterRows rows = three_rows();
    rows.log_max(1, 2) = c.a;
    rows.log_max(2, 2) = c.b;
    const GreedyOutcome o = greedy_test(rows, 1);
    EXPECT_EQ(o.exchanged, c.exchanged) << c.a << " " << c.b;
    EXPECT_EQ(rows.trans(1)(1, 1), c.exchanged ? 2.0 : 1.0);
    if (c.exchanged) {
      // Only the last measures trade places.
      EXPECT_EQ(rows.log_max(1, 2), c.b);
      EXPECT_EQ(rows.log_max(2, 2), c.a);
      EXPECT_EQ(rows.log_max(1, 1), -1.0);
      EXPECT_EQ(rows.log_max(2, 1), -2.0);
    }
  }
}

// After (2,3) exchanges, row 2 holds row 3's state and its -10. That then beats row 1's -30, so
// row 3's state ends in row 1. The fourth argument turns replica exchange on; a fifth of 0 selects
// the greedy test.
TEST(ExchangeTests, AStateCanClimbSeveralReplicasInOneCycle) {
  // Descending order: (2,3) then (1,2). Row 3's state wins both greedy tests.
  MasterRows rows = three_rows();
  rows.log_max(1, 2) = -30.0;
  rows.log_max(2, 2) = -20.0;
  rows.log_max(3, 2) = -10.0;
  const std::string log = scratch::written([&](textio::OutStream& out) {
    ExchangeUniformState u;
    run_exchange_tests(out, rows, descending_pair_order(3), 1, 0, 1.0, u);
  });
  EXPECT_EQ(rows.trans(1)(1, 1), 3.0);
  EXPECT_EQ(rows.trans(2)(1, 1), 1.0);
  EXPECT_EQ(rows.trans(3)(1, 1), 2.0);
  EXPECT_EQ(log,
            "Replica exchange:\n"
            "# CPU 2 vs CPU 3\n"
            " Loglike : CPU 2      -20.0000, CPU 3      -10.0000\n"
            " Exchanged!\n"
            "# CPU 1 vs CPU 2\n"
            " Loglike : CPU 1      -30.0000, CPU 2      -10.0000\n"
            " Exchanged!\n");
}

// The ratio is exp(-1235 - 1300 + 1234.5678 + 1250.25) = exp(-50.18). It prints as 0, below the
// first uniform 3.9e-7. The log's "r" is the cap, and r(k,k+1) is the ratio. The second call has
// replica exchange off: it writes only the heading and draws nothing.
TEST(ExchangeTests, MetropolisLinesAndNoTestsWithoutReplicaExchange) {
  MasterRows rows = three_rows();
  set_posteriors(rows, 1, 0.0, -1234.5678, -1235.0);
  set_posteriors(rows, 2, -1300.0, -1250.25, -1251.0);
  ExchangeUniformState u;
  const std::string log = scratch::written([&](textio::OutStream& out) {
    run_exchange_tests(out, rows, {1}, 1, 1, 1.0, u);
    run_exchange_tests(out, rows, {2, 1}, 0, 1, 1.0, u);
  });
  EXPECT_EQ(log,
            "Replica exchange:\n"
            "# CPU 1 vs CPU 2\n"
            " Without parameter swapping : CPU 1:      -1234.5678, CPU 2:      -1250.2500\n"
            " With parameter swapping    : CPU 1:      -1235.0000, CPU 2:      -1300.0000\n"
            " r:      1.00000000, r(k,k+1):      0.00000000, min(r,r(k,k+1)):      0.00000000\n"
            " random number from uniform [0,1]:      0.00000039\n"
            " Not exchanged\n"
            "Replica exchange:\n");
  // Exactly one number was drawn: the next is the run's second.
  EXPECT_DOUBLE_EQ(exchange_uniform(u), 0.025480442757642607);
  EXPECT_EQ(rows.trans(1)(1, 1), 1.0);
}

// The ratio is exp(-10 - 12 + 10 + 12) = 1 and is capped to 0.8. The first uniform 3.9e-7 is at
// most 0.8, so the pair exchanges and the line shows u <= m.
TEST(ExchangeTests, ExchangedLineShowsTheUniformAndTheCappedRatio) {
  MasterRows rows = three_rows();
  set_posteriors(rows, 1, 0.0, -10.0, -10.0);
  set_posteriors(rows, 2, -12.0, -12.0, 0.0);
  ExchangeUniformState u;
  const std::string log =
      scratch::written([&](textio::OutStream& out) { run_exchange_tests(out, rows, {1}, 1, 1, 0.8, u); });
  EXPECT_NE(log.find(" r:      0.80000000, r(k,k+1):      1.00000000, min(r,r(k,k+1)):      0.80000000\n"),
            std::string::npos);
  EXPECT_NE(log.find(" Exchanged!       0.00000039<=      0.80000000\n"), std::string::npos);
}

}  // namespace
}  // namespace quorix::parallel
