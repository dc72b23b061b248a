// SFMT19937 on 64-bit words: the generator with which the master of a parallel
// run shuffles the order of the replica pairs.
#pragma once

#include <cstdint>

namespace quorix::mod_sfmt {

void init_gen_rand(std::int32_t seed);
// Stops the process when the generator was never initialised.
std::int32_t gen_rand32();
std::int64_t gen_rand64();
double genrand_res53();
void gen_rand_all();
void period_certification();
// Result high/low words, then high/low words of a, b, c, d.
void do_recursion(std::uint64_t& r_high, std::uint64_t& r_low, std::uint64_t a_high, std::uint64_t a_low,
                  std::uint64_t b_high, std::uint64_t b_low, std::uint64_t c_high, std::uint64_t c_low,
                  std::uint64_t d_high, std::uint64_t d_low);
void rshift128(std::uint64_t& out_high, std::uint64_t& out_low, std::uint64_t in_high, std::uint64_t in_low,
               int count);
void lshift128(std::uint64_t& out_high, std::uint64_t& out_low, std::uint64_t in_high, std::uint64_t in_low,
               int count);

}  // namespace quorix::mod_sfmt
