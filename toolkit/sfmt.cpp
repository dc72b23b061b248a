// SFMT19937 written on plain 64-bit words: a 128-bit element is a (low, high)
// pair of words, and each 32-bit lane operation of the vector form becomes a
// whole-word shift with a mask that keeps bits from crossing a lane.
#include "sfmt.hpp"

#include <cstdio>

#include "process/process_end.hpp"

namespace quorix::mod_sfmt {

namespace {

constexpr int kN = 156;   // 128-bit elements
constexpr int kN32 = 624;  // 32-bit words
constexpr int kN64 = 312;  // 64-bit words
constexpr int kPos1 = 122;
constexpr int kSl1 = 18;   // bits, per 32-bit lane
constexpr int kSl2 = 1;    // bytes, whole 128 bits
constexpr int kSr1 = 11;   // bits, per 32-bit lane
constexpr int kSr2 = 1;    // bytes, whole 128 bits

constexpr std::uint32_t kMsk1 = 0xdfffffefU;
constexpr std::uint32_t kMsk2 = 0xddfecb7fU;
constexpr std::uint32_t kMsk3 = 0xbffaffffU;
constexpr std::uint32_t kMsk4 = 0xbffffff6U;

// After the right shift by SR1 only the low 21 bits of each lane hold bits of that lane.
constexpr std::uint64_t kLaneLow21 = (std::uint64_t{1} << (32 - kSr1)) - 1;
constexpr std::uint64_t kM0 = (kMsk1 & kLaneLow21) | ((kMsk2 & kLaneLow21) << 32);
constexpr std::uint64_t kM1 = (kMsk3 & kLaneLow21) | ((kMsk4 & kLaneLow21) << 32);
// Before the left shift by SL1 only the low 14 bits of each lane stay inside it.
constexpr std::uint64_t kL = 0x00003fff00003fffULL;

constexpr std::uint32_t kParity[4] = {0x00000001U, 0x00000000U, 0x00000000U, 0x13c9e684U};

// One generator per process.
std::uint32_t psfmt32[kN32];
std::uint64_t psfmt64[kN64];
int idx = 0;
bool initialized = false;

int parity_of(std::uint32_t x) { return __builtin_parity(x); }

// A new block of outputs once the position has passed the last word.
void regenerate_when_used_up() {
  if (idx >= kN32) {
    gen_rand_all();
    idx = 0;
  }
}

}  // namespace

std::span<std::uint32_t, 624> psfmt32_view() { return std::span<std::uint32_t, 624>(psfmt32); }

void init_gen_rand(std::int32_t seed) {
  psfmt32[0] = static_cast<std::uint32_t>(seed);
  for (int i = 1; i < kN32; ++i) {
    const std::uint32_t x = psfmt32[i - 1];
    psfmt32[i] = 1812433253U * (x ^ (x >> 30)) + static_cast<std::uint32_t>(i);
  }
  idx = kN32;
  period_certification();
  for (int k = 0; k < kN64; ++k) {
    psfmt64[k] = std::uint64_t{psfmt32[2 * k]} | (std::uint64_t{psfmt32[2 * k + 1]} << 32);
  }
  initialized = true;
}

void period_certification() {
  int inner = 0;
  for (int i = 0; i < 4; ++i) inner ^= parity_of(psfmt32[i] & kParity[i]);
  if (inner == 1) return;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 32; ++j) {
      const std::uint32_t bit = std::uint32_t{1} << j;
      if ((kParity[i] & bit) != 0) {
        psfmt32[i] ^= bit;
        return;
      }
    }
  }
}

void do_recursion(std::uint64_t& r_high, std::uint64_t& r_low, std::uint64_t a_high, std::uint64_t a_low,
                  std::uint64_t b_high, std::uint64_t b_low, std::uint64_t c_high, std::uint64_t c_low,
                  std::uint64_t d_high, std::uint64_t d_low) {
  std::uint64_t x_high, x_low, y_high, y_low;
  lshift128(x_high, x_low, a_high, a_low, kSl2);
  rshift128(y_high, y_low, c_high, c_low, kSr2);
  r_low = a_low ^ x_low ^ ((b_low >> kSr1) & kM0) ^ y_low ^ ((d_low & kL) << kSl1);
  r_high = a_high ^ x_high ^ ((b_high >> kSr1) & kM1) ^ y_high ^ ((d_high & kL) << kSl1);
}

void gen_rand_all() {
  // Element e is the word pair (2e, 2e + 1): low word first.
  std::uint64_t r1_low = psfmt64[2 * (kN - 2)], r1_high = psfmt64[2 * (kN - 2) + 1];
  std::uint64_t r2_low = psfmt64[2 * (kN - 1)], r2_high = psfmt64[2 * (kN - 1) + 1];
  for (int e = 0; e < kN; ++e) {
    const int b = (e + kPos1) % kN;
    std::uint64_t& low = psfmt64[2 * e];
    std::uint64_t& high = psfmt64[2 * e + 1];
    do_recursion(high, low, high, low, psfmt64[2 * b + 1], psfmt64[2 * b], r1_high, r1_low, r2_high, r2_low);
    r1_low = r2_low;
    r1_high = r2_high;
    r2_low = low;
    r2_high = high;
  }
}

void rshift128(std::uint64_t& out_high, std::uint64_t& out_low, std::uint64_t in_high, std::uint64_t in_low,
               int count) {
  if (count <= 0) {
    out_high = in_high;
    out_low = in_low;
  } else if (count >= 16) {
    out_high = out_low = 0;
  } else if (count >= 8) {
    out_high = 0;
    out_low = in_high >> (8 * (count - 8));
  } else {
    const int s = 8 * count;
    out_high = in_high >> s;
    out_low = (in_low >> s) | (in_high << (64 - s));
  }
}

void lshift128(std::uint64_t& out_high, std::uint64_t& out_low, std::uint64_t in_high, std::uint64_t in_low,
               int count) {
  if (count <= 0) {
    out_high = in_high;
    out_low = in_low;
  } else if (count >= 16) {
    out_high = out_low = 0;
  } else if (count >= 8) {
    out_low = 0;
    out_high = in_low << (8 * (count - 8));
  } else {
    const int s = 8 * count;
    out_low = in_low << s;
    out_high = (in_high << s) | (in_low >> (64 - s));
  }
}

std::int32_t gen_rand32() {
  if (!initialized) {
    std::fputs("gen_rand32 : generator not initialised\n", stderr);
    process::end_process(1);
  }
  regenerate_when_used_up();
  const std::uint64_t word = psfmt64[idx / 2];
  const auto r = static_cast<std::uint32_t>(idx % 2 == 0 ? word : word >> 32);
  ++idx;
  return static_cast<std::int32_t>(r);
}

std::int64_t gen_rand64() {
  // An odd idx returns the word whose low half was already handed out, as the 32-bit and
  // 64-bit outputs share one position counter.
  regenerate_when_used_up();
  const std::uint64_t r = psfmt64[idx / 2];
  idx += 2;
  return static_cast<std::int64_t>(r);
}

double genrand_res53() {
  const auto word = static_cast<std::uint64_t>(gen_rand64());
  return static_cast<double>(word >> 1) * 0x1p-63;
}

}  // namespace quorix::mod_sfmt
