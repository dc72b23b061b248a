/*
 * Decides, for each adjacent pair in a given order, whether the two replicas trade states. It
 * rewrites the master's rows in place, so a later pair in the same order sees the values already
 * moved.
 */
#include "exchange.hpp"

#include <cmath>
#include <ctime>
#include <utility>

#include "run_log.hpp"
#include "sfmt.hpp"

namespace quorix::parallel {

double exchange_uniform(ExchangeUniformState& s) {
  // Every intermediate fits in 32 bits; the wider type only documents it.
  std::int64_t s1 = s.s1;
  std::int64_t s2 = s.s2;
  s1 = 40014 * (s1 % 53668) - 12211 * (s1 / 53668);
  if (s1 < 0) s1 += 2147483563;
  s2 = 40692 * (s2 % 52774) - 3791 * (s2 / 52774);
  if (s2 < 0) s2 += 2147483399;
  std::int64_t z = s1 - s2;
  // Lifting a zero or negative difference by 2147483562 keeps z at least 1, so the returned number
  // is never 0.
  if (z <= 0) z += 2147483562;
  s.s1 = static_cast<std::int32_t>(s1);
  s.s2 = static_cast<std::int32_t>(s2);
  return static_cast<double>(z) * 4.65661305739176e-10;
}

std::vector<int> shuffled_pair_order(int max_no, std::int32_t seed) {
  // One replica or none gives no pairs and an empty order.
  const int n = max_no > 1 ? max_no - 1 : 0;
  mod_sfmt::init_gen_rand(seed);
  std::vector<int> order(static_cast<std::size_t>(n));
  std::vector<std::int32_t> key(static_cast<std::size_t>(n));
  for (std::size_t j = 0; j < order.size(); ++j) {
    order[j] = static_cast<int>(j) + 1;
    key[j] = mod_sfmt::gen_rand32();
  }
  // A bubble sort on the keys as signed integers: equal keys keep their order.
  for (int p = 1; p <= n - 1; ++p) {
    for (int i = 0; i < n - p; ++i) {
      const auto a = static_cast<std::size_t>(i);
      // Keys 5, -3, 2 for pairs 1, 2, 3 sort to -3, 2, 5, giving the order 2, 3, 1.
      if (key[a] > key[a + 1]) {
        std::swap(key[a], key[a + 1]);
        std::swap(order[a], order[a + 1]);
      }
    }
  }
  return order;
}

std::vector<int> descending_pair_order(int max_no) {
  std::vector<int> order;
  // max_no = 4 gives 3, 2, 1.
  for (int j = 1; j <= max_no - 1; ++j) order.push_back(max_no - j);
  return order;
}

std::vector<int> pair_order(int max_no, int order_flag) {
  if (order_flag != 0) return descending_pair_order(max_no);
  // The clock's seconds are cut to 32 bits and read as a signed seed.
  const auto seconds = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::time(nullptr)));
  return shuffled_pair_order(max_no, static_cast<std::int32_t>(seconds));
}

MetropolisOutcome metropolis_test(MasterRows& rows, int k, double cap_r, ExchangeUniformState& uniform) {
  MetropolisOutcome o;
  o.a = rows.post_prob(k, 2);
  o.b = rows.post_prob(k + 1, 2);
  o.c = rows.post_prob(k, 3);
  o.d = rows.post_prob(k + 1, 1);
  // After a swap, replica k would hold state k+1 (d) and replica k+1 would hold state k (c), so r
  // compares the swapped pairing with the current one.
  o.r = std::exp(((o.d + o.c) - o.a) - o.b);
  // Comparisons with a NaN are false: a NaN r is kept, a NaN R gives r.
  o.m = cap_r < o.r ? cap_r : o.r;
  o.u = exchange_uniform(uniform);
  // u is above 0, so a ratio that underflows to 0 never exchanges, and a NaN m fails the test.
  o.exchanged = o.m >= o.u;
  if (o.exchanged) {
    rows.swap_states(k);
    rows.post_prob(k, 2) = o.d;
    rows.post_prob(k + 1, 2) = o.c;
  }
  return o;
}

GreedyOutcome greedy_test(MasterRows& rows, int k) {
  const int last = rows.n_record();
  GreedyOutcome o;
  o.a = rows.log_max(k, last);
  o.b = rows.log_max(k + 1, last);
  // Equal measures leave the pair as it is.
  o.exchanged = o.b > o.a;
  if (o.exchanged) {
    rows.swap_states(k);
    std::swap(rows.log_max(k, last), rows.log_max(k + 1, last));
  }
  return o;
}

void run_exchange_tests(textio::OutStream& log, MasterRows& rows, const std::vector<int>& order, int replica_exchange,
                        int measure, double cap_r, ExchangeUniformState& uniform) {
  write_exchange_opening(log);
  // The opening line is written even when exchange is switched off.
  if (replica_exchange != 1) return;
  for (int k : order) {
    if (measure == 1) {
      write_metropolis_lines(log, k, cap_r, metropolis_test(rows, k, cap_r, uniform));
    } else {
      write_greedy_lines(log, k, greedy_test(rows, k));
    }
  }
}

}  // namespace quorix::parallel
