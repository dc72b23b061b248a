// The worker's sampler with fixed seeds: replay, burn-in across calls, the
// start state, the neighbour priors, the measures, the histograms and the
// records; and the set-up it starts from.
#include "mcmc_mpi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "init_mpi.hpp"
#include "scratch_dir.hpp"
#include "worker_measures.hpp"

namespace quorix::parallel {
namespace {

// Sizes shared by every chain and by expression_data.
constexpr int genes = 4;
constexpr int samples = 12;

// Expression data with two strong links (1 -> 2, 3 -> 4) and noise.
Matrix<double> expression_data() {
  // A fixed seed makes the data the same in every test, so only the chain seeds differ between
  // runs.
  std::mt19937 gen(20100709);
  std::normal_distribution<double> normal(0.0, 1.0);
  Matrix<double> x(samples, genes, 0.0);
  for (int s = 1; s <= samples; ++s) {
    x(s, 1) = normal(gen);
    x(s, 2) = 0.9 * x(s, 1) + 0.3 * normal(gen);
    x(s, 3) = normal(gen);
    x(s, 4) = -0.8 * x(s, 3) + 0.3 * normal(gen);
  }
  return x;
}

// Defaults: one replica of rank 1, five steps a call, no burn-in, records every step and no trace
// output (verbose 0).
struct ChainSetup {
  int rank = 1;
  int max_no = 1;
  std::vector<double> degs1{10.0};
  std::vector<double> degs2{0.1};
  int sampling = 5;
  int burn_in = 0;
  int verbose = 0;
  int measure = 1;
  int verbose_measure = 1;
  int verbose_parameter = 1;
  int verbose_histogram = 1;
  int n_record = 5;
  double llimit = -2.0, ulimit = 2.0, hstep = 0.25;
};

// Copies a 0-based std::vector into a 1-based Vec of the same length.
Vec<double> vec_of(const std::vector<double>& xs) {
  Vec<double> v(static_cast<int>(xs.size()), 0.0);
  for (int k = 1; k <= v.size(); ++k) v(k) = xs[static_cast<std::size_t>(k - 1)];
  return v;
}

struct Chain {
  QuorixState g;
  TraceFiles trace;
  SamplerArrays a;

  // args holds pointers to d1, d2 and d3, which end with the constructor, so init_mpi must run
  // here while they live. The arrays are then set to zero, sized genes by genes.
  explicit Chain(const ChainSetup& s) {
    const Vec<double> d1 = vec_of(s.degs1), d2 = vec_of(s.degs2), d3(s.max_no, 1.0);
    InitMpiArgs args;
    args.sampling = s.sampling;
    args.gene = genes;
    args.sample = samples;
    args.burn_in = s.burn_in;
    args.degs1 = &d1;
    args.degs2 = &d2;
    args.degs3 = &d3;
    args.max_no = s.max_no;
    args.rank = s.rank;
    args.verbose = s.verbose;
    args.measure = s.measure;
    args.verbose_measure = s.verbose_measure;
    args.verbose_parameter = s.verbose_parameter;
    args.verbose_histogram = s.verbose_histogram;
    args.ulimit = s.ulimit;
    args.llimit = s.llimit;
    args.hstep = s.hstep;
    init_mpi(g, args);
    a.data_mat = expression_data();
    a.percent_mat = Matrix<double>(genes, genes, 0.0);
    a.beta_mat = Matrix<double>(genes, genes, 0.0);
    a.trans_mat = Matrix<double>(genes, genes, 0.0);
    a.cbeta_mat = Matrix<double>(genes, genes, 0.0);
    // One log_max slot per record. post_prob holds the posteriors under the replica below, the own
    // replica and the replica above.
    a.log_max = Vec<double>(s.n_record, 0.0);
    a.post_prob = Vec<double>(3, 0.0);
  }

  // Runs one call of `sampling` steps. With state_given 1 the chain starts from trans_mat and
  // cbeta_mat; with 2 they are ignored.
  void call(std::int32_t seed, int state_given = 0) { mcmc_mpi(g, trace, a, state_given, seed); }
};

// Two calls of five steps each bring gcount and num_sampling to 10. other matches first only until
// the seeds differ at the second call.
TEST(McmcMpi, TheSameSeedReplaysTheChain) {
  ChainSetup s;
  Chain first(s), second(s), other(s);
  for (std::int32_t seed : {11, 12}) {
    first.call(seed);
    second.call(seed);
  }
  other.call(11);
  other.call(13);
  EXPECT_EQ(first.a.trans_mat, second.a.trans_mat);
  EXPECT_EQ(first.a.cbeta_mat, second.a.cbeta_mat);
  EXPECT_EQ(first.a.log_max, second.a.log_max);
  EXPECT_EQ(first.a.post_prob, second.a.post_prob);
  EXPECT_EQ(first.a.percent_mat, second.a.percent_mat);
  EXPECT_NE(first.a.cbeta_mat, other.a.cbeta_mat);
  EXPECT_EQ(first.g.gcount, 10);
  EXPECT_EQ(first.g.num_sampling, 10);
}

// After a step, the diagonals of T and B are zero, T holds only 0 or 1, and every B is finite.
TEST(McmcMpi, StateAfterAStepKeepsItsInvariants) {
  ChainSetup s;
  Chain c(s);
  c.call(5);
  for (int j = 1; j <= genes; ++j) {
    EXPECT_EQ(c.a.cbeta_mat(j, j), 0.0);
    EXPECT_EQ(c.a.trans_mat(j, j), 0.0);
    for (int i = 1; i <= genes; ++i) {
      EXPECT_TRUE(c.a.trans_mat(i, j) == 0.0 || c.a.trans_mat(i, j) == 1.0);
      EXPECT_TRUE(std::isfinite(c.a.cbeta_mat(i, j)));
    }
  }
}

TEST(McmcMpi, BurnInSpansTheCalls) {
  // num_ignore 5 with 3 steps a call: the first counted step is the last
  // step of the second call.
  ChainSetup s;
  s.sampling = 3;
  s.burn_in = 5;
  Chain c(s);
  // Steps 1 to 3 are all inside the burn-in of 5, so nothing is summed yet.
  c.call(1);
  EXPECT_EQ(c.a.percent_mat, Matrix<double>(genes, genes, 0.0));
  EXPECT_EQ(c.a.beta_mat, Matrix<double>(genes, genes, 0.0));
  c.call(2);
  // One counted step, the last: its columns are the state the call ends in.
  EXPECT_EQ(c.a.percent_mat, c.a.trans_mat);
  EXPECT_EQ(c.a.beta_mat, c.a.cbeta_mat);
  const Matrix<double> counts_before = c.a.percent_mat;
  c.call(3);
  // Three more counted steps; the sums run on from the earlier calls.
  for (int j = 1; j <= genes; ++j) {
    for (int i = 1; i <= genes; ++i) {
      EXPECT_GE(c.a.percent_mat(i, j), counts_before(i, j));
      EXPECT_LE(c.a.percent_mat(i, j), counts_before(i, j) + 3.0);
    }
  }
  // Three calls of three steps each.
  EXPECT_EQ(c.g.gcount, 9);
}

TEST(McmcMpi, StartStateIsTakenOnlyWhenGiven) {
  ChainSetup s;
  // With no step the call hands back the start state as it was read. Entries 0.99 and -0.5 become
  // 0, while 1.0 and 1.7 become 1. B's 0.75 stays.
  s.sampling = 0;  // no step: the hand-back shows the state taken
  Chain c(s);
  c.a.trans_mat(2, 1) = 0.99;
  c.a.trans_mat(3, 1) = 1.0;
  c.a.trans_mat(4, 1) = 1.7;
  c.a.trans_mat(1, 2) = -0.5;
  c.a.cbeta_mat(3, 1) = 0.75;
  Chain ignored(s);
  ignored.a.trans_mat = c.a.trans_mat;
  ignored.a.cbeta_mat = c.a.cbeta_mat;
  c.call(1, 1);
  EXPECT_EQ(c.a.trans_mat(2, 1), 0.0);
  EXPECT_EQ(c.a.trans_mat(3, 1), 1.0);
  EXPECT_EQ(c.a.trans_mat(4, 1), 1.0);
  EXPECT_EQ(c.a.trans_mat(1, 2), 0.0);
  EXPECT_EQ(c.a.cbeta_mat(3, 1), 0.75);
  EXPECT_EQ(c.g.gcount, 0);
  // Start state not taken: the chain starts from zeros.
  ignored.call(1, 2);
  EXPECT_EQ(ignored.a.trans_mat, Matrix<double>(genes, genes, 0.0));
  EXPECT_EQ(ignored.a.cbeta_mat, Matrix<double>(genes, genes, 0.0));
}

// A diagonal 1 in the given start state stays and is counted at each of the three steps, so
// percent(2,2) is 3.
TEST(McmcMpi, DiagonalOfTheStartStateIsKeptAndCounted) {
  ChainSetup s;
  s.sampling = 3;
  Chain c(s);
  c.a.trans_mat(2, 2) = 1.0;
  c.call(4, 1);
  EXPECT_EQ(c.a.trans_mat(2, 2), 1.0);
  EXPECT_EQ(c.a.percent_mat(2, 2), 3.0);
  EXPECT_EQ(c.a.percent_mat(1, 1), 0.0);
}

// Only the lowest replica has no posterior below, and only the highest has none above. A single
// replica has neither.
TEST(McmcMpi, NeighbourPriorsOfTheFirstAndLastReplica) {
  ChainSetup s;
  s.max_no = 3;
  s.degs1 = {10.0, 5.0, 1.0};
  s.degs2 = {0.01, 0.1, 0.5};
  for (int rank : {1, 2, 3}) {
    s.rank = rank;
    Chain c(s);
    c.call(7);
    EXPECT_EQ(c.a.post_prob(1) == 0.0, rank == 1) << rank;
    EXPECT_EQ(c.a.post_prob(3) == 0.0, rank == 3) << rank;
    EXPECT_NE(c.a.post_prob(2), 0.0);
  }
  ChainSetup single;
  Chain alone(single);
  alone.call(7);
  EXPECT_EQ(alone.a.post_prob(1), 0.0);
  EXPECT_EQ(alone.a.post_prob(3), 0.0);
}

TEST(McmcMpi, NeighbourPriorsUseTheNeighboursDegrees) {
  // The middle replica's chain depends on its own degrees only; mirroring
  // the neighbours' degrees mirrors the two neighbour posteriors.
  ChainSetup s;
  s.max_no = 3;
  s.rank = 2;
  s.degs1 = {10.0, 5.0, 1.0};
  s.degs2 = {0.01, 0.1, 0.5};
  Chain forward(s);
  s.degs1 = {1.0, 5.0, 10.0};
  s.degs2 = {0.5, 0.1, 0.01};
  Chain mirrored(s);
  forward.call(3);
  mirrored.call(3);
  // The middle replica's own degrees, 5 and 0.1, are the same in both chains, so its chain and own
  // posterior match.
  EXPECT_EQ(forward.a.cbeta_mat, mirrored.a.cbeta_mat);
  EXPECT_EQ(forward.a.post_prob(2), mirrored.a.post_prob(2));
  EXPECT_EQ(forward.a.post_prob(1), mirrored.a.post_prob(3));
  EXPECT_EQ(forward.a.post_prob(3), mirrored.a.post_prob(1));
  EXPECT_NE(forward.a.post_prob(1), forward.a.post_prob(3));
  // All replicas alike: the three posteriors agree.
  s.degs1 = {5.0, 5.0, 5.0};
  s.degs2 = {0.1, 0.1, 0.1};
  Chain alike(s);
  alike.call(3);
  EXPECT_EQ(alike.a.post_prob(1), alike.a.post_prob(2));
  EXPECT_EQ(alike.a.post_prob(3), alike.a.post_prob(2));
}

// Column 0 is below, 1 is the replica itself (my_no 1) and 2 is above. A coefficient with T = 1
// takes degres1 of that replica; one with T = 0 takes degres2. For example, replica 1 gives
// term(1, 4) + term(-0.5, 0.25).
TEST(WorkerMeasures, NeighbourPriorTermPerCoefficient) {
  // Gene 2 of three; coefficient of gene 1 has T = 1 (degree1), of gene 3 T = 0.
  QuorixState g;
  g.nn = 3;
  g.nn_1 = 2;
  g.ns = 1;
  g.my_no = 1;
  g.max_no = 2;
  g.degres1 = vec_of({4.0, 9.0});
  g.degres2 = vec_of({0.25, 0.0625});
  g.c_mat = Matrix<int>(3, 3, 0);
  g.c_mat(1, 2) = 1;
  MeasureWork w(g);
  const Vec<double> beta = vec_of({1.0, -0.5});
  PriorSums sums{0.0, 0.0, 0.0};
  add_neighbour_priors(g, w, beta, 2, sums);
  auto term = [](double b, double deg) {
    return -b * b / (2.0 * std::sqrt(deg)) - 0.25 * std::log(deg) - 1.4913034590151015;
  };
  EXPECT_EQ(sums[0], 0.0);  // no replica below the first
  EXPECT_NEAR(sums[1], term(1.0, 4.0) + term(-0.5, 0.25), 1e-12);
  EXPECT_NEAR(sums[2], term(1.0, 9.0) + term(-0.5, 0.0625), 1e-12);
}

TEST(WorkerMeasures, StepLogLikelihood) {
  // Two genes, three samples: L = sum over genes of -r'r tau + ln(tau / 2pi) * (ns div 2).
  QuorixState g;
  g.nn = 2;
  g.nn_1 = 1;
  g.ns = 3;
  g.c_beta_mat = Matrix<double>(2, 2, 0.0);
  g.c_beta_mat(1, 2) = 0.5;   // gene 2 on gene 1
  g.c_beta_mat(2, 1) = -1.0;  // gene 1 on gene 2
  // The residual of a gene uses only the other genes' coefficients. Gene 1's is x1 + x2, giving
  // r'r = 1 + 9 + 16 = 26. Gene 2's is x2 - 0.5 x1, giving 0.25 + 0 + 0.25 = 0.5.
  g.c_beta_mat(1, 1) = 99.0;  // a gene's own entry plays no part
  Matrix<double> x(3, 2, 0.0);
  const double g1[] = {1.0, 2.0, 3.0}, g2[] = {0.0, 1.0, 1.0};
  for (int s = 1; s <= 3; ++s) {
    x(s, 1) = g1[s - 1];
    x(s, 2) = g2[s - 1];
  }
  GeneWork w(g);
  w.tau_vec = vec_of({2.0, 0.5});
  double rr1 = 0.0, rr2 = 0.0;
  for (int s = 0; s < 3; ++s) {
    rr1 += std::pow(g1[s] + g2[s], 2);
    rr2 += std::pow(g2[s] - 0.5 * g1[s], 2);
  }
  const double expected =
      (-rr1 * 2.0 + std::log(2.0 / 6.283185307179586)) - rr2 * 0.5 + std::log(0.5 / 6.283185307179586);
  // With ns = 3, ns div 2 is 1, so each gene adds its log term once.
  EXPECT_NEAR(step_log_likelihood(g, w, x), expected, 1e-12);
}

TEST(McmcMpi, LaterRecordsOverwriteTheLastElementOfLogMax) {
  // 15 steps a call, a measure every 10: the second call records steps 20
  // and 30 into a LOG_MAX of one element, which ends with step 30's.
  ChainSetup s;
  s.sampling = 15;
  s.verbose_measure = 10;
  s.n_record = 1;
  Chain c(s);
  c.call(21);
  // The first call records only step 10, into the single slot.
  EXPECT_EQ(c.a.log_max(1), c.a.post_prob(2));
  c.call(22);
  EXPECT_EQ(c.a.log_max(1), c.a.post_prob(2));
  EXPECT_NE(c.a.log_max(1), 0.0);
}

TEST(McmcMpi, CallWithoutRecordingStepLeavesTheMeasuresAsTheyWere) {
  ChainSetup s;
  s.sampling = 10;
  s.verbose_measure = 20;
  s.n_record = 1;
  Chain c(s);
  // With steps 1 to 10 and a measure every 20, nothing is recorded, so log_max and post_prob keep
  // their zeros. Step 20 comes in the second call.
  c.call(31);
  EXPECT_EQ(c.a.log_max(1), 0.0);
  EXPECT_EQ(c.a.post_prob, Vec<double>(3, 0.0));
  c.call(32);
  EXPECT_NE(c.a.log_max(1), 0.0);
}

using scratch::lines_of;

TEST(McmcMpi, MeasureAndParameterRecordsPerCall) {
  scratch::ScratchDir dir("records");
  ChainSetup s;
  s.sampling = 4;
  s.verbose = 1;
  s.verbose_measure = 2;
  s.verbose_parameter = 4;
  s.n_record = 2;
  {
    Chain c(s);
    c.trace = open_trace_files(1, 1, 1, 0, 0, 0);
    c.call(41);
    c.call(42);
    // The last measure line carries the posterior handed to the master.
    close_trace_files(c.trace);
    const std::vector<std::string> m = lines_of(scratch::read_file("mpiQuorix.measure1"));
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[0], "    Step   Log posterior probability(log prior probability, log likelihood)");
    EXPECT_EQ(m[1].substr(0, 8), "       2");
    EXPECT_EQ(m[2].substr(0, 8), "       4");
    EXPECT_EQ(m[3], "");
    EXPECT_EQ(m[4].substr(0, 8), "       6");
    EXPECT_EQ(m[5].substr(0, 8), "       8");
    EXPECT_EQ(m[6], "");
    double step = 0, post = 0, prior = 0, loglik = 0;
    std::istringstream(m[5]) >> step >> post >> prior >> loglik;
    EXPECT_NEAR(post, c.a.post_prob(2), 1e-4);
    // Each value is printed to four decimals, so the sum can differ by up to twice that rounding.
    EXPECT_NEAR(post, prior + loglik, 2e-4);
    EXPECT_EQ(c.a.log_max(2), c.a.post_prob(2));
  }
  const std::vector<std::string> p = lines_of(scratch::read_file("mpiQuorix.param1"));
  // Two blocks of 3 + 1 + 2 * 4 + 1 lines (heads, T, B and the blank line),
  // each followed by the call's two empty lines.
  ASSERT_EQ(p.size(), 2u * (13 + 2));
  EXPECT_EQ(p[0], "##Step:       4");
  EXPECT_EQ(p[12], " ");
  EXPECT_EQ(p[13], "");
  EXPECT_EQ(p[14], "");
  EXPECT_EQ(p[15], "##Step:       8");
}

// With measure 0, log_max takes the log likelihood instead of the posterior. Each line holds only
// the step (8 wide) and the likelihood (12 wide).
TEST(McmcMpi, LikelihoodMeasureFillsLogMaxWithTheLikelihood) {
  scratch::ScratchDir dir("likelihood");
  ChainSetup s;
  s.sampling = 2;
  s.verbose = 1;
  s.measure = 0;
  s.n_record = 2;
  Chain c(s);
  c.trace = open_trace_files(1, 1, 0, 0, 0, 0);
  c.call(51);
  close_trace_files(c.trace);
  const std::vector<std::string> m = lines_of(scratch::read_file("mpiQuorix.measure1"));
  ASSERT_EQ(m.size(), 4u);
  double step = 0, loglik = 0;
  std::istringstream(m[2]) >> step >> loglik;
  EXPECT_EQ(m[2].size(), 8u + 1u + 12u);
  EXPECT_NEAR(c.a.log_max(2), loglik, 1e-4);
  EXPECT_NE(c.a.log_max(2), c.a.post_prob(2));
}

TEST(McmcMpi, HistogramsCountEveryCountedStep) {
  scratch::ScratchDir dir("histograms");
  ChainSetup s;
  s.sampling = 5;
  s.burn_in = 7;
  s.verbose = 2;
  s.verbose_histogram = 5;
  Chain c(s);
  // (2 - -2) / 0.25 gives 16 bins.
  ASSERT_EQ(c.g.hmax, 16);
  c.trace = open_trace_files(1, 2, 1, s.llimit, s.ulimit, s.hstep);
  for (std::int32_t seed : {61, 62, 63}) c.call(seed);
  close_trace_files(c.trace);
  // Three calls of five steps are 15; the 7 burn-in steps are not counted.
  const int counted = 15 - 7;
  for (int j = 1; j <= genes; ++j) {
    for (int i = 1; i <= genes; ++i) {
      EXPECT_EQ(c.g.h_store_mat(i, j, 1) + c.g.h_store_mat(i, j, 2), counted);
      // The second histogram slot counts steps with T = 1 and matches store_mat.
      EXPECT_EQ(c.g.h_store_mat(i, j, 2), c.g.store_mat(i, j));
      int in_bins = 0;
      for (int q = 1; q <= c.g.hmax; ++q) in_bins += c.g.h_store_para_mat(i, j, q);
      EXPECT_EQ(in_bins, counted);
    }
    // The diagonal coefficient 0.0 lies in the bin [0, 0.25).
    EXPECT_EQ(c.g.h_store_para_mat(j, j, 9), counted);
  }
  // Blocks only after the burn-in: steps 10 and 15, not 5.
  const std::string hist = scratch::read_file("mpiQuorix.hist1");
  EXPECT_EQ(hist.find("## Step: 7-5 "), std::string::npos);
  EXPECT_NE(hist.find("## Step: 7-10 "), std::string::npos);
  EXPECT_NE(hist.find("## Step: 7-15 "), std::string::npos);
}

// Values below the lower limit fall into bin 1 and values above fall into the last bin. NaN falls
// into no bin, but the step is still counted in h_store_mat.
TEST(WorkerMeasures, HistogramBinEdges) {
  // Limits 0 and 0.95 with width 0.1: ten bins, the last above 0.85.
  QuorixState g;
  g.nn = 1;
  g.llimit = 0.0;
  g.ulimit = 0.95;
  g.hstep = 0.1;
  g.hmax = 10;
  g.c_mat = Matrix<int>(1, 1, 0);
  g.n_beta = Vec<double>(1, 0.0);
  struct Case {
    double b;
    int bin;  // 0: no bin
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c :
       std::vector<Case>{{0.86, 10}, {100.0, 10}, {0.85, 9}, {0.8, 9}, {0.2, 3}, {-5.0, 1}, {0.0, 1}, {nan, 0}}) {
    g.h_store_mat = Array3<int>(1, 1, 2, 0);
    g.h_store_para_mat = Array3<int>(1, 1, 10, 0);
    g.n_beta(1) = c.b;
    accumulate_histograms(g, 1);
    for (int q = 1; q <= 10; ++q) EXPECT_EQ(g.h_store_para_mat(1, 1, q), q == c.bin ? 1 : 0) << c.b << " bin " << q;
    EXPECT_EQ(g.h_store_mat(1, 1, 1), 1);
  }
}

// The record number is clamped to the length of log_max.
TEST(WorkerMeasures, RecordIndexStaysInsideLogMax) {
  EXPECT_EQ(log_max_index(1, 3), 1);
  EXPECT_EQ(log_max_index(3, 3), 3);
  EXPECT_EQ(log_max_index(4, 3), 3);
  EXPECT_EQ(log_max_index(2, 1), 1);
}

// Rank 0 gets fixed constants. Rank 1 takes replica 1's degrees 4 and 0.01: sq_1 = 2, sq_2 = 0.1,
// sq_12 = 1/4 - 1/0.01 = -99.75 and sq_21 = 0.1 / 2 = 0.05.
TEST(InitMpi, ConstantsOfMasterAndWorker) {
  ChainSetup s;
  s.max_no = 2;
  s.degs1 = {4.0, 9.0};
  s.degs2 = {0.01, 1.0};
  s.rank = 0;
  Chain master(s);
  EXPECT_EQ(master.g.sq_1, 1.0);
  EXPECT_EQ(master.g.sq_2, 1.0);
  EXPECT_EQ(master.g.sq_12, 0.0);
  EXPECT_EQ(master.g.sq_21, 1.0);
  s.rank = 1;
  Chain worker(s);
  EXPECT_DOUBLE_EQ(worker.g.sq_1, 2.0);
  EXPECT_DOUBLE_EQ(worker.g.sq_2, 0.1);
  EXPECT_DOUBLE_EQ(worker.g.sq_12, -99.75);
  EXPECT_DOUBLE_EQ(worker.g.sq_21, 0.05);
  EXPECT_EQ(worker.g.degres2(2), 1.0);
  EXPECT_EQ(worker.g.id_mat_1(2, 2), 1);
  EXPECT_EQ(worker.g.id_mat(1, 2), 0);
}

TEST(InitMpi, HistogramBinsAndSizes) {
  ChainSetup s;
  s.verbose = 2;
  s.llimit = -2;
  s.ulimit = 2;
  s.hstep = 0.1;
  s.sampling = 7;
  Chain forty(s);
  // 4 / 0.1 gives 40 bins.
  EXPECT_EQ(forty.g.hmax, 40);
  EXPECT_EQ(forty.g.h_store_para_mat.extent3(), 40);
  EXPECT_EQ(forty.g.ng_2, 3);
  s.llimit = 0;
  s.ulimit = 0.95;
  Chain ten(s);
  EXPECT_EQ(ten.g.hmax, 10);  // 0.95 / 0.1 alone is just below 9.5
  // Below verbose 2 there are no histograms: no bins, no arrays, and ulimit is set to 0.
  s.verbose = 1;
  Chain none(s);
  EXPECT_EQ(none.g.hmax, 0);
  EXPECT_FALSE(none.g.h_store_mat.allocated());
  EXPECT_EQ(none.g.ulimit, 0.0);
}

}  // namespace
}  // namespace quorix::parallel
