/*
 * Checks the random routines that work on a QuorixState: seeding, uniform integers and randperm,
 * normal, Gamma, multivariate normal and binomial draws. Where the algorithm fixes every value, a
 * second stream with the same seed replays the expected draws exactly. Elsewhere the checks
 * compare sample moments with their known values. Refused parameters are checked at two levels:
 * the rng functions return bad_argument and leave their output untouched, and the quorix wrappers
 * stop the process with a line naming the routine.
 */
#include "random.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

#include "nrerror_expect.hpp"
#include "quorix_global.hpp"
#include "random_stream.hpp"
#include "stop.hpp"
#include "process/process_end.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::RandomStream;
using quorix::Vec;
namespace rng = quorix::rng;


// Sets nn and nn_1 = nn - 1 as a run's set-up does, then seeds the state's stream.
QuorixState seeded(std::int32_t seed, int nn = 3) {
  QuorixState g;
  g.nn = nn;
  g.nn_1 = nn - 1;
  quorix::randseed(g, seed);
  return g;
}

// Copies into a std::vector so that gtest can compare and print the result, and so that it can key
// a std::map.
std::vector<int> as_vector(const Vec<int>& p) { return {p.begin(), p.end()}; }

// Sample mean and variance (divisor N - 1).
struct Moments {
  double mean = 0.0;
  double variance = 0.0;
};
// Needs at least two values: with one, the divisor xs.size() - 1 is zero.
Moments moments_of(const std::vector<double>& xs) {
  double sum = 0.0;
  for (double x : xs) sum += x;
  const double mean = sum / static_cast<double>(xs.size());
  double squares = 0.0;
  for (double x : xs) squares += (x - mean) * (x - mean);
  // For {1, 3}: mean 2, squares 1 + 1 = 2, variance 2 / 1 = 2.
  return {mean, squares / static_cast<double>(xs.size() - 1)};
}

// ---- the stream ----

TEST(Randseed, SameSeedSameSequenceAndReseedingStartsOver) {
  QuorixState g = seeded(12345);
  QuorixState h = seeded(12345);
  std::vector<double> first;
  for (int i = 0; i < 50; ++i) first.push_back(g.stream->uniform_co());
  for (int i = 0; i < 50; ++i) EXPECT_EQ(h.stream->uniform_co(), first[static_cast<std::size_t>(i)]);
  EXPECT_EQ(g.status, 0);
  // Reseeding with the same seed restarts the sequence at its first value.
  quorix::randseed(g, 12345);
  EXPECT_EQ(g.stream->uniform_co(), first[0]);
  quorix::randseed(g, 12346);
  // A neighbouring seed already gives a different first value.
  EXPECT_NE(g.stream->uniform_co(), first[0]);
}

TEST(Randseed, ThousandsOfCallsReuseOneStream) {
  QuorixState g = seeded(1);
  const RandomStream* stream = &*g.stream;
  // Reseeding 5000 times must keep the same stream object, so a reference to it stays valid.
  for (std::int32_t seed = 0; seed < 5000; ++seed) quorix::randseed(g, seed);
  EXPECT_EQ(&*g.stream, stream);
  // Negative seeds are 32-bit words like any other.
  quorix::randseed(g, -7);
  // A negative seed is not refused: the status stays 0.
  EXPECT_EQ(g.status, 0);
}

// The seed is (seconds mod 214748) * 10000 + microseconds / 100, and it stays below 2^31 because
// 214748 * 10000 = 2147480000.
TEST(ClockSeed, TenThousandCountsASecondBelowTwoToThe31) {
  using namespace std::chrono;
  const system_clock::time_point t{seconds(1'234'567) + microseconds(891'234)};
  // 1234567 mod 214748 = 160827.
  EXPECT_EQ(quorix::clock_seed(t), 160827 * 10000 + 8912);
  const system_clock::time_point last{seconds(214'747) + microseconds(999'999)};
  // The largest seed: 214747 * 10000 + 9999.
  EXPECT_EQ(quorix::clock_seed(last), 2147479999);
  // At 214748 seconds the count wraps back to 0.
  EXPECT_EQ(quorix::clock_seed(system_clock::time_point{seconds(214'748)}), 0);
  // The no-argument form reads the current clock.
  EXPECT_GE(quorix::clock_seed(), 0);
}

// ---- uniform integers and randperm ----

TEST(UniformInt, CoversTheRangeEvenlyAndRefusesAnEmptyOne) {
  // uniform_int draws from lo up to but not including hi, so a range with hi <= lo holds no value
  // and is refused.
  RandomStream s(99);
  int out = -1;
  EXPECT_EQ(rng::uniform_int(s, 4, 4, out), rng::bad_argument);
  EXPECT_EQ(rng::uniform_int(s, 5, 4, out), rng::bad_argument);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(rng::uniform_int(s, 7, 8, out), rng::ok);
  // The range 7..8 holds only 7.
  EXPECT_EQ(out, 7);
  std::map<int, int> counts;
  // 70000 draws over the seven values 1..7 give about 10000 each; 500 is the allowed spread.
  const int draws = 70000;
  for (int i = 0; i < draws; ++i) {
    ASSERT_EQ(rng::uniform_int(s, 1, 8, out), rng::ok);
    ++counts[out];
  }
  // Seven distinct values, from 1 to 7: the upper bound 8 is never drawn.
  ASSERT_EQ(counts.size(), 7u);
  EXPECT_EQ(counts.begin()->first, 1);
  EXPECT_EQ(counts.rbegin()->first, 7);
  for (auto [value, count] : counts) EXPECT_NEAR(count, draws / 7, 500) << value;
}

// Hands out fixed draws and records the ranges asked for.
struct ScriptedDraws {
  // Each call records its range, even a refused one; once the values run out, draws return
  // bad_argument and leave out alone.
  std::vector<int> values;
  std::vector<std::pair<int, int>> ranges;
  std::size_t next = 0;
  // The lambda captures this, so the ScriptedDraws must stay where it is until randperm has
  // finished with the lambda.
  quorix::UniformIntDraw draw() {
    return [this](int lo, int hi, int& out) {
      ranges.emplace_back(lo, hi);
      if (next >= values.size()) return rng::bad_argument;
      out = values[next++];
      return rng::ok;
    };
  }
};

struct PermCase {
  const char* name;
  int nn;
  // The values the scripted draws hand out, in order; nn - 1 of them are used.
  std::vector<int> draws;
  std::vector<int> expected;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const PermCase& c, std::ostream* os) { *os << c.name; }

class RandpermTest : public testing::TestWithParam<PermCase> {};

TEST_P(RandpermTest, InjectedDraws) {
  const PermCase& c = GetParam();
  QuorixState g;
  g.nn = c.nn;
  ScriptedDraws script{c.draws, {}, 0};
  Vec<int> p;
  quorix::randperm(g, p, script.draw());
  EXPECT_EQ(as_vector(p), c.expected);
  // Every scripted value is used, and no draw is asked beyond them.
  EXPECT_EQ(script.next, c.draws.size());
  // Every draw ranges over the whole 1..nn.
  for (auto range : script.ranges) EXPECT_EQ(range, std::make_pair(1, c.nn + 1));
  EXPECT_EQ(g.status, 0);
}

// The expectations match swapping each position from nn down to 2 with the drawn one. For
// ThreeGenes {1, 3}: 1 2 3 becomes 3 2 1, then 3 1 2.
INSTANTIATE_TEST_SUITE_P(Cases, RandpermTest,
                         testing::Values(PermCase{"OneGeneDrawsNothing", 1, {}, {1}},
                                         PermCase{"TwoGenesKeep", 2, {2}, {1, 2}},
                                         PermCase{"TwoGenesSwap", 2, {1}, {2, 1}},
                                         PermCase{"ThreeGenes", 3, {1, 3}, {3, 1, 2}}),
                         [](const testing::TestParamInfo<PermCase>& info) { return info.param.name; });

// Both draws range over all of 1..3, so nine equally likely pairs fall on six permutations, and
// this cannot be even. Three permutations come out twice and three once: k3 = 2 and k2 = 3 give 1
// 3 2, then 1 2 3.
TEST(Randperm, TheNineDrawPairsOfThreeGenes) {
  std::map<std::vector<int>, int> outcomes;
  for (int k3 = 1; k3 <= 3; ++k3)
    for (int k2 = 1; k2 <= 3; ++k2) {
      QuorixState g;
      g.nn = 3;
      ScriptedDraws script{{k3, k2}, {}, 0};
      Vec<int> p(3);
      quorix::randperm(g, p, script.draw());
      ++outcomes[as_vector(p)];
    }
  const std::map<std::vector<int>, int> expected = {{{1, 2, 3}, 2}, {{1, 3, 2}, 2}, {{3, 1, 2}, 2},
                                                    {{2, 1, 3}, 1}, {{2, 3, 1}, 1}, {{3, 2, 1}, 1}};
  EXPECT_EQ(outcomes, expected);
}

// With the real stream the same 2:1 pattern appears: about 20000 of 90000 calls for each doubled
// permutation and 10000 for the others, within 600.
TEST(Randperm, TheStreamGivesTheSameUnevenShuffle) {
  QuorixState g = seeded(2024, 3);
  std::map<std::vector<int>, int> outcomes;
  Vec<int> p(3);
  const int calls = 90000;
  for (int i = 0; i < calls; ++i) {
    quorix::randperm(g, p);
    ++outcomes[as_vector(p)];
  }
  for (const auto& [perm, count] : outcomes) {
    const bool twice = perm == std::vector<int>{1, 2, 3} || perm == std::vector<int>{1, 3, 2} ||
                       perm == std::vector<int>{3, 1, 2};
    EXPECT_NEAR(count, (twice ? 2 : 1) * calls / 9, 600);
  }
  EXPECT_EQ(outcomes.size(), 6u);
}

// Each of 100 results, once sorted, must be exactly 1..17, with nothing repeated and nothing
// missing.
TEST(Randperm, LargerOrdersArePermutations) {
  QuorixState g = seeded(5, 17);
  Vec<int> p(17);
  for (int i = 0; i < 100; ++i) {
    quorix::randperm(g, p);
    std::vector<int> sorted = as_vector(p);
    std::sort(sorted.begin(), sorted.end());
    for (int k = 1; k <= 17; ++k) ASSERT_EQ(sorted[static_cast<std::size_t>(k - 1)], k);
  }
}

TEST(RandpermDeathTest, ARefusedDrawStops) {
  QuorixState g;
  g.nn = 3;
  // The first draw succeeds; the second finds no value left and is refused.
  ScriptedDraws script{{2}, {}, 0};  // the second draw is refused
  Vec<int> p(3);
  EXPECT_STOPS_WITH(quorix::randperm(g, p, script.draw()), "randperm : virnguniform");
  // 4 lies outside 1..3, so a value the draw function accepts is still checked against the range.
  ScriptedDraws out_of_range{{4, 1}, {}, 0};
  EXPECT_STOPS_WITH(quorix::randperm(g, p, out_of_range.draw()), "randperm : virnguniform");
}

// ---- normal values ----

TEST(Normals, BoxMullerSecondFormUsesBothValuesInOrder) {
  // Two streams with the same seed: the twin replays the uniforms that normals consumes.
  RandomStream s(77);
  RandomStream twin(77);
  std::vector<double> z(3);
  ASSERT_EQ(rng::normals(s, 0.0, 1.0, z), rng::ok);
  // For each pair, the first uniform (uniform_oc) sets the radius through the log, and the second
  // (uniform_co) sets the angle.
  const double u1 = twin.uniform_oc();
  const double u2 = twin.uniform_co();
  const double radius = std::sqrt(-2.0 * std::log(u1));
  // The sine value comes first, then the cosine value of the same pair.
  EXPECT_DOUBLE_EQ(z[0], radius * std::sin(2.0 * std::numbers::pi * u2));
  EXPECT_DOUBLE_EQ(z[1], radius * std::cos(2.0 * std::numbers::pi * u2));
  // An odd count takes a fresh pair for the last value and uses only its sine.
  const double v1 = twin.uniform_oc();
  const double v2 = twin.uniform_co();
  EXPECT_DOUBLE_EQ(z[2], std::sqrt(-2.0 * std::log(v1)) * std::sin(2.0 * std::numbers::pi * v2));
}

TEST(Gaussian, MeanAndStandardDeviation) {
  QuorixState g = seeded(31);
  // nadj sets how many values gaussian puts in r.
  g.nadj = 200000;
  Vec<double> r;
  quorix::gaussian(g, 1.0, 2.0, r);
  ASSERT_EQ(r.size(), g.nadj);
  const Moments m = moments_of({r.begin(), r.end()});
  // sigma is a standard deviation: the variance is 4, not 2 or 16.
  EXPECT_NEAR(m.mean, 1.0, 0.03);
  // The spread 0.12 leaves 2 and 16 far outside.
  EXPECT_NEAR(m.variance, 4.0, 0.12);
  EXPECT_EQ(g.status, 0);
}

// ---- Gamma ----

struct GammaCase {
  const char* name;
  double a;
  double b;
};

void PrintTo(const GammaCase& c, std::ostream* os) { *os << c.name; }

class GamrndTest : public testing::TestWithParam<GammaCase> {};

TEST_P(GamrndTest, MeanAndVarianceOfShapeAndScale) {
  const GammaCase& c = GetParam();
  QuorixState g = seeded(4711);
  std::vector<double> xs(200000);
  for (double& x : xs) {
    // Every draw must be strictly positive.
    x = quorix::gamrnd(g, c.a, c.b);
    ASSERT_GT(x, 0.0);
  }
  // ShapeThreeScaleHalf expects mean 1.5 and variance 0.75; read as a rate, the same numbers give
  // mean 6. ShapeBelowOne expects mean 0.8 and variance 1.6.
  const Moments m = moments_of(xs);
  // Mean a b and variance a b^2; a rate instead of a scale is far outside.
  EXPECT_NEAR(m.mean, c.a * c.b, 0.02 * c.a * c.b);
  EXPECT_NEAR(m.variance, c.a * c.b * c.b, 0.06 * c.a * c.b * c.b);
  EXPECT_EQ(g.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, GamrndTest,
                         testing::Values(GammaCase{"ShapeThreeScaleHalf", 3.0, 0.5},
                                         GammaCase{"ShapeOne", 1.0, 4.0},
                                         GammaCase{"ShapeBelowOne", 0.4, 2.0},
                                         GammaCase{"LargeShapeSmallScale", 51.0, 0.01}),
                         [](const testing::TestParamInfo<GammaCase>& info) { return info.param.name; });

TEST(Gamma, RefusedParametersGiveANonZeroStatus) {
  RandomStream s(3);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (auto [a, b] : std::vector<std::pair<double, double>>{
           {0.0, 1.0}, {-1.0, 1.0}, {1.0, 0.0}, {1.0, -2.0}, {nan, 1.0}, {1.0, nan}, {inf, 1.0}, {1.0, inf}}) {
    double x = -1.0;
    EXPECT_EQ(rng::gamma(s, a, b, x), rng::bad_argument) << a << " " << b;
    // A refused draw leaves x untouched.
    EXPECT_EQ(x, -1.0);
  }
}

TEST(GamrndDeathTest, RefusedParametersStop) {
  QuorixState g = seeded(3);
  EXPECT_STOPS_WITH(quorix::gamrnd(g, 0.0, 1.0), "gamrnd : vdrnggamma");
  EXPECT_STOPS_WITH(quorix::gamrnd(g, 2.0, -1.0), "gamrnd : vdrnggamma");
  EXPECT_STOPS_WITH(quorix::gamrnd(g, 2.0, std::numeric_limits<double>::infinity()), "gamrnd : vdrnggamma");
  // A state that was never seeded stops with the same line as a refused parameter.
  QuorixState unseeded;
  EXPECT_STOPS_WITH(quorix::gamrnd(unseeded, 2.0, 1.0), "gamrnd : vdrnggamma");
}

// ---- multivariate normal ----

TEST(Mvnrnd, IdentityCovarianceAddsTheStandardNormalsToTheMean) {
  QuorixState g = seeded(808, 4);
  Vec<double> mu(3);
  mu(1) = 1.0;
  mu(2) = -2.0;
  mu(3) = 0.5;
  Matrix<double> s(3, 3, 0.0);
  for (int i = 1; i <= 3; ++i) s(i, i) = 1.0;
  // Kept because mvnrnd overwrites s with the factor.
  const Matrix<double> identity = s;
  Vec<double> r;
  quorix::mvnrnd(g, mu, s, r);

  RandomStream twin(808);
  std::vector<double> z(3);
  // The result is the mean plus the stream's first three normals, in order, as one normals call on
  // a fresh stream gives them.
  ASSERT_EQ(rng::normals(twin, 0.0, 1.0, z), rng::ok);
  ASSERT_EQ(r.size(), 3);
  for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(r(i), mu(i) + z[static_cast<std::size_t>(i - 1)]);
  EXPECT_EQ(s, identity);  // its own Cholesky factor
  EXPECT_EQ(g.status, 0);
}

TEST(Mvnrnd, CovarianceOfThreeDimensionsAndTheFactorLeftInS) {
  QuorixState g = seeded(9001, 4);
  Vec<double> mu(3);
  mu(1) = 2.0;
  mu(2) = 0.0;
  mu(3) = -1.0;
  // Row by row: 4 1.2 0 / 1.2 1 -0.3 / 0 -0.3 2.
  const Matrix<double> cov = [] {
    Matrix<double> c(3, 3);
    const double v[9] = {4, 1.2, 0, 1.2, 1, -0.3, 0, -0.3, 2};
    std::copy(v, v + 9, c.data());
    return c;
  }();
  const int n = 100000;
  std::vector<std::vector<double>> draws(3, std::vector<double>(n));
  Matrix<double> s;
  Vec<double> r(3);
  for (int t = 0; t < n; ++t) {
    // s is reset on every draw because mvnrnd leaves the factor in it.
    s = cov;
    quorix::mvnrnd(g, mu, s, r);
    for (int i = 0; i < 3; ++i) draws[static_cast<std::size_t>(i)][static_cast<std::size_t>(t)] = r(i + 1);
  }
  // The upper factor U with U'U = S; the strict lower triangle keeps the caller's values.
  EXPECT_DOUBLE_EQ(s(1, 1), 2.0);
  EXPECT_DOUBLE_EQ(s(1, 2), 0.6);
  EXPECT_DOUBLE_EQ(s(2, 2), 0.8);
  EXPECT_DOUBLE_EQ(s(2, 3), -0.375);
  EXPECT_EQ(s(2, 1), 1.2);
  EXPECT_EQ(s(3, 2), -0.3);

  // The means are checked first. The covariances then use the known mean and divide by n.
  for (int i = 0; i < 3; ++i) {
    const auto& xi = draws[static_cast<std::size_t>(i)];
    EXPECT_NEAR(moments_of(xi).mean, mu(i + 1), 0.03);
    for (int j = 0; j < 3; ++j) {
      const auto& xj = draws[static_cast<std::size_t>(j)];
      double c = 0.0;
      for (int t = 0; t < n; ++t)
        c += (xi[static_cast<std::size_t>(t)] - mu(i + 1)) * (xj[static_cast<std::size_t>(t)] - mu(j + 1));
      // U z instead of U'z, or a missing square root, moves entries by 0.2 and more.
      EXPECT_NEAR(c / n, cov(i + 1, j + 1), 0.08) << i << "," << j;
    }
  }
}

TEST(MvnrndDeathTest, NotPositiveDefiniteStopsBeforeAnyDraw) {
  QuorixState g = seeded(1, 3);
  Vec<double> mu(2);
  Matrix<double> s(2, 2);
  s(1, 1) = 1.0;
  // [[1, 2], [2, 1]] has determinant -3, so the second pivot 1 - 2 * 2 is negative.
  s(1, 2) = s(2, 1) = 2.0;
  s(2, 2) = 1.0;
  Vec<double> r(2);
  EXPECT_STOPS_WITH(quorix::mvnrnd(g, mu, s, r), "mvnrnd : dpotrf");
  // Without a stream the factorisation still fails first.
  QuorixState unseeded;
  unseeded.nn = 3;
  unseeded.nn_1 = 2;
  EXPECT_STOPS_WITH(quorix::mvnrnd(unseeded, mu, s, r), "mvnrnd : dpotrf");
}

// ---- binomial ----

TEST(Binornd, OneTrialIsOneUniformComparedWithP) {
  QuorixState g = seeded(555);
  RandomStream twin(555);
  for (double p : {0.0, 0.1, 0.5, 0.93, 1.0})
    for (int i = 0; i < 200; ++i) EXPECT_EQ(quorix::binornd(g, 1, p), twin.uniform_co() < p ? 1 : 0);
  EXPECT_EQ(g.status, 0);
}

struct BinomialCase {
  const char* name;
  int ntrial;
  double p;
};

void PrintTo(const BinomialCase& c, std::ostream* os) { *os << c.name; }

class BinorndTest : public testing::TestWithParam<BinomialCase> {};

// Each case checks the range 0..ntrial on every draw, then the mean n p and the variance n p (1 -
// p).
TEST_P(BinorndTest, MeanAndVariance) {
  const BinomialCase& c = GetParam();
  QuorixState g = seeded(1234);
  std::vector<double> xs(100000);
  for (double& x : xs) {
    const int k = quorix::binornd(g, c.ntrial, c.p);
    ASSERT_GE(k, 0);
    ASSERT_LE(k, c.ntrial);
    x = k;
  }
  const Moments m = moments_of(xs);
  // ManyTrials: mean 20, variance 19.6. RareBernoulli: mean 0.04, so the added 0.005 gives a
  // spread of 0.0058.
  const double mean = c.ntrial * c.p;
  const double variance = mean * (1.0 - c.p);
  EXPECT_NEAR(m.mean, mean, 0.02 * mean + 0.005);
  EXPECT_NEAR(m.variance, variance, 0.05 * variance);
}

INSTANTIATE_TEST_SUITE_P(Trials, BinorndTest,
                         testing::Values(BinomialCase{"Bernoulli", 1, 0.3}, BinomialCase{"RareBernoulli", 1, 0.04},
                                         BinomialCase{"FewTrials", 20, 0.35}, BinomialCase{"ManyTrials", 1000, 0.02},
                                         BinomialCase{"ManyLikelyTrials", 5000, 0.8}),
                         [](const testing::TestParamInfo<BinomialCase>& info) { return info.param.name; });

TEST(Binomial, EdgesAndRefusals) {
  RandomStream s(8);
  int k = -1;
  // Zero trials give 0; p = 1 gives every trial and p = 0 none.
  EXPECT_EQ(rng::binomial(s, 0, 0.5, k), rng::ok);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(rng::binomial(s, 7, 1.0, k), rng::ok);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(rng::binomial(s, 7, 0.0, k), rng::ok);
  EXPECT_EQ(k, 0);
  // Reset so that any write by a refused call would show.
  k = -1;
  for (auto [n, p] : std::vector<std::pair<int, double>>{
           {1, -0.1}, {1, 1.1}, {1, std::numeric_limits<double>::quiet_NaN()}, {-1, 0.5}}) {
    EXPECT_EQ(rng::binomial(s, n, p, k), rng::bad_argument) << n << " " << p;
    EXPECT_EQ(k, -1);
  }
}

TEST(BinorndDeathTest, RefusedParametersStop) {
  QuorixState g = seeded(8);
  // Probability above one, NaN probability and negative trials each stop.
  EXPECT_STOPS_WITH(quorix::binornd(g, 1, 1.5), "binornd : virngbinomial");
  EXPECT_STOPS_WITH(quorix::binornd(g, 1, std::numeric_limits<double>::quiet_NaN()), "binornd : virngbinomial");
  EXPECT_STOPS_WITH(quorix::binornd(g, -1, 0.5), "binornd : virngbinomial");
}

// ---- refusals: the status and the stop together ----

struct RefusalCase {
  const char* name;
  void (*draw)(QuorixState&);
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalDeathTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalDeathTest, NonZeroStatusThenTheRoutinesStop) {
  // The end-of-process hook reports the status through the exit code.
  quorix::testing::use_threadsafe_death_tests();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        QuorixState g = seeded(17);
        quorix::process::set_process_end([&g](int) { std::_Exit(g.status != 0 ? 42 : 43); });
        GetParam().draw(g);
      },
      testing::ExitedWithCode(42), std::string("nrerror: ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Draws, RefusalDeathTest,
    testing::Values(RefusalCase{"GammaShape", [](QuorixState& g) { quorix::gamrnd(g, -0.5, 1.0); },
                                "gamrnd : vdrnggamma"},
                    RefusalCase{"GammaScale", [](QuorixState& g) { quorix::gamrnd(g, 2.0, 0.0); },
                                "gamrnd : vdrnggamma"},
                    RefusalCase{"BinomialProbability", [](QuorixState& g) { quorix::binornd(g, 1, -0.25); },
                                "binornd : virngbinomial"},
                    RefusalCase{"BinomialTrials", [](QuorixState& g) { quorix::binornd(g, -3, 0.5); },
                                "binornd : virngbinomial"},
                    RefusalCase{"GaussianDeviation",
                                [](QuorixState& g) {
                                  // Two values to draw, so the negative deviation is what is
                                  // refused.
                                  g.nadj = 2;
                                  Vec<double> r;
                                  quorix::gaussian(g, 0.0, -1.0, r);
                                },
                                "gaussian : vdrnggaussian"},
                    RefusalCase{"UniformRange",
                                [](QuorixState& g) {
                                  Vec<int> p;
                                  // Passes lo as both ends, so uniform_int refuses the empty range
                                  // on the first draw.
                                  quorix::randperm(g, p, [&g](int lo, int, int& out) {
                                    return quorix::rng::uniform_int(*g.stream, lo, lo, out);
                                  });
                                },
                                "randperm : virnguniform"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
