// The master's replica exchange: the order in which adjacent pairs are tested,
// the uniform numbers of the Metropolis test, and the two tests.
#pragma once

#include <cstdint>
#include <vector>

#include "master_rows.hpp"
#include "textio/text_output.hpp"

namespace quorix::parallel {

// State of exchange_uniform (L'Ecuyer's combined generator); the same start
// in every run and never reseeded, so every run draws the same sequence.
struct ExchangeUniformState {
  std::int32_t s1 = 2147483562;
  std::int32_t s2 = 2147483398;
};

// The next uniform number, strictly between 0 and 1.
double exchange_uniform(ExchangeUniformState& s);

// Pair order: entry l is the lower replica k of the l-th tested pair (k, k+1).
// Shuffled: 1..max_no-1 sorted by SFMT19937 keys drawn after seeding with `seed`.
std::vector<int> shuffled_pair_order(int max_no, std::int32_t seed);
// Descending: (max_no-1, max_no) down to (1, 2).
std::vector<int> descending_pair_order(int max_no);
// REPLICA_EXCHANGE_ORDER = 0: shuffled with the wall clock's whole seconds as
// seed; any other value: descending.
std::vector<int> pair_order(int max_no, int order_flag);

// What the Metropolis test of the pair (k, k+1) saw and decided.
struct MetropolisOutcome {
  double a = 0.0;  // log posterior of state k under replica k
  double b = 0.0;  // state k+1 under replica k+1
  double c = 0.0;  // state k under replica k+1
  double d = 0.0;  // state k+1 under replica k
  double r = 0.0;  // exchange ratio
  double m = 0.0;  // ratio capped by R
  double u = 0.0;  // the uniform number drawn
  bool exchanged = false;
};
// MEASURE = 1: exchange when min(R, r) >= u; swaps the states and the two
// own-replica log posteriors.
MetropolisOutcome metropolis_test(MasterRows& rows, int k, double cap_r, ExchangeUniformState& uniform);

// What the greedy test of the pair (k, k+1) saw and decided.
struct GreedyOutcome {
  double a = 0.0;  // last measure of row k
  double b = 0.0;  // last measure of row k+1
  bool exchanged = false;
};
// Any other MEASURE: exchange when row k+1's last measure is strictly the
// greater; swaps the states and those two measures.
GreedyOutcome greedy_test(MasterRows& rows, int k);

// The exchange part of a cycle block: "Replica exchange:", then every pair in
// `order` tested (when replica_exchange = 1) and its lines written to `log`.
void run_exchange_tests(textio::OutStream& log, MasterRows& rows, const std::vector<int>& order, int replica_exchange,
                        int measure, double cap_r, ExchangeUniformState& uniform);

}  // namespace quorix::parallel
