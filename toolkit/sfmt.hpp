// SFMT19937 on 64-bit words: the generator with which the master of a parallel
// run shuffles the order of the replica pairs.
#pragma once

#include <cstdint>
#include <span>

namespace quorix::mod_sfmt {

// Restarts the generator from the 32-bit pattern of seed.
void init_gen_rand(std::int32_t seed);
// The next 32-bit output as a signed word with the same bits. Stops the process
// (message on the error stream, status 1) when the generator was never initialised.
std::int32_t gen_rand32();
// The next 64-bit word (two 32-bit positions, low half first); no initialisation check.
std::int64_t gen_rand64();
// The next 64-bit word shifted right by one, times 2^-63: a real on [0, 1].
double genrand_res53();
// Regenerates the whole state in place.
void gen_rand_all();
// Certifies the 32-bit view of a fresh state: flips one parity bit when the
// state would not have the full period.
void period_certification();
// The 32-bit view that init_gen_rand fills and period_certification works on
// (not read after initialisation); open so that a state can be examined or built.
std::span<std::uint32_t, 624> psfmt32_view();
// One 128-bit element of the recursion: result high/low words, then high/low
// words of a, b, c, d.
void do_recursion(std::uint64_t& r_high, std::uint64_t& r_low, std::uint64_t a_high, std::uint64_t a_low,
                  std::uint64_t b_high, std::uint64_t b_low, std::uint64_t c_high, std::uint64_t c_low,
                  std::uint64_t d_high, std::uint64_t d_low);
// Exact 128-bit shifts of (high, low) by 8 * count bits; 16 or more gives 0,
// 0 or less returns the input.
void rshift128(std::uint64_t& out_high, std::uint64_t& out_low, std::uint64_t in_high, std::uint64_t in_low,
               int count);
void lshift128(std::uint64_t& out_high, std::uint64_t& out_low, std::uint64_t in_high, std::uint64_t in_low,
               int count);

}  // namespace quorix::mod_sfmt
