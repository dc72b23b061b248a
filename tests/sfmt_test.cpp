#include "sfmt.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using namespace quorix::mod_sfmt;

// An independent formulation of the generator on four 32-bit lanes per 128-bit
// element (lane 0 lowest), the shape in which the algorithm is usually stated.
// It checks the word-packed module over several regenerations.
class LaneGenerator {
 public:
  explicit LaneGenerator(std::uint32_t seed) {
    w_[0] = seed;
    for (std::uint32_t i = 1; i < 624; ++i) w_[i] = 1812433253U * (w_[i - 1] ^ (w_[i - 1] >> 30)) + i;
    const std::uint32_t parity[4] = {0x00000001U, 0x00000000U, 0x00000000U, 0x13c9e684U};
    std::uint32_t inner = 0;
    for (int i = 0; i < 4; ++i) inner ^= static_cast<std::uint32_t>(__builtin_parity(w_[i] & parity[i]));
    if (inner == 0) w_[0] ^= 1U;
  }

  std::uint32_t next() {
    if (pos_ >= 624) {
      regenerate();
      pos_ = 0;
    }
    return w_[pos_++];
  }

 private:
  void regenerate() {
    const std::uint32_t msk[4] = {0xdfffffefU, 0xddfecb7fU, 0xbffaffffU, 0xbffffff6U};
    int r1 = 154, r2 = 155;
    for (int e = 0; e < 156; ++e) {
      const std::uint32_t* a = &w_[4 * e];
      const std::uint32_t* b = &w_[4 * ((e + 122) % 156)];
      const std::uint32_t* c = &w_[4 * r1];
      const std::uint32_t* d = &w_[4 * r2];
      std::uint32_t r[4];
      for (int i = 0; i < 4; ++i) {
        const std::uint32_t a_left = (a[i] << 8) | (i > 0 ? a[i - 1] >> 24 : 0U);   // a << 1 byte
        const std::uint32_t c_right = (c[i] >> 8) | (i < 3 ? c[i + 1] << 24 : 0U);  // c >> 1 byte
        r[i] = a[i] ^ a_left ^ ((b[i] >> 11) & msk[i]) ^ c_right ^ (d[i] << 18);
      }
      for (int i = 0; i < 4; ++i) w_[4 * e + i] = r[i];
      r1 = r2;
      r2 = e;
    }
  }

  std::array<std::uint32_t, 624> w_{};
  int pos_ = 624;
};

std::vector<std::uint32_t> draw32(std::int32_t seed, int count) {
  init_gen_rand(seed);
  std::vector<std::uint32_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint32_t>(gen_rand32()));
  return out;
}

TEST(Sfmt, Seed1234GivesTheReferenceOutput) {
  init_gen_rand(1234);
  const std::uint32_t expected[5] = {3440181298U, 1564997079U, 1510669302U, 2930277156U, 1452439940U};
  std::int32_t first = 0;
  for (int i = 0; i < 5; ++i) {
    const std::int32_t r = gen_rand32();
    if (i == 0) first = r;
    EXPECT_EQ(static_cast<std::uint32_t>(r), expected[i]) << "output " << i;
  }
  // The top bit set makes a negative 4-byte integer with the same pattern.
  EXPECT_EQ(first, -854785998);
}

TEST(Sfmt, MatchesLaneFormulationOverSeveralRegenerations) {
  // 2000 outputs span four generations, including the 625th call that regenerates again.
  for (const std::int32_t seed : {1234, 0, 1, 2, 5489, -1, std::numeric_limits<std::int32_t>::min(),
                                  std::numeric_limits<std::int32_t>::max()}) {
    LaneGenerator lanes(static_cast<std::uint32_t>(seed));
    const std::vector<std::uint32_t> got = draw32(seed, 2000);
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(got[i], lanes.next()) << "seed " << seed << ", output " << i;
    }
  }
}

TEST(Sfmt, SameSeedRestartsTheSameSequence) {
  const std::vector<std::uint32_t> first = draw32(-12345, 1500);
  gen_rand32();  // leave the generator mid-stream, at an odd position
  EXPECT_EQ(draw32(-12345, 1500), first);
  EXPECT_NE(draw32(-12344, 1500), first);
}

TEST(Sfmt, The625thOutputComesFromTheRecursionOnTheFirstGeneration) {
  const std::vector<std::uint32_t> out = draw32(1234, 626);
  // Outputs 0..623 are the first generation; element e is positions 4e..4e+3.
  auto word = [&](int e, int half) {
    return std::uint64_t{out[4 * e + 2 * half]} | (std::uint64_t{out[4 * e + 2 * half + 1]} << 32);
  };
  std::uint64_t high = 0, low = 0;
  do_recursion(high, low, word(0, 1), word(0, 0), word(122, 1), word(122, 0), word(154, 1), word(154, 0),
               word(155, 1), word(155, 0));
  EXPECT_EQ(out[624], static_cast<std::uint32_t>(low));
  EXPECT_EQ(out[625], static_cast<std::uint32_t>(low >> 32));
}

struct CertificationCase {
  std::array<std::uint32_t, 4> words;  // first four words of a constructed state
  std::uint32_t first_after;           // first word after certification
};

TEST(Sfmt, CertificationFlipsTheLowestBitOfTheFirstWordOnlyWhenNeeded) {
  // Parity bits: bit 0 of word 1 and the bits 0x13c9e684 of word 4 (bit 2 among them).
  const CertificationCase cases[] = {
      {{0, 0, 0, 0}, 1},                      // even: flipped
      {{1, 0, 0, 0}, 1},                      // odd: kept
      {{0, 0, 0, 4}, 0},                      // odd through word 4: kept
      {{1, 0, 0, 4}, 0},                      // even: flipped back to 0
      {{0, 0xffffffffU, 0xffffffffU, 0}, 1},  // words 2 and 3 do not count: flipped
      {{0xfffffffeU, 0, 0, 0x13c9e684U}, 0xffffffffU},  // 0x13c9e684 has 14 set bits: even, flipped
  };
  for (const CertificationCase& c : cases) {
    auto state = psfmt32_view();
    for (int i = 0; i < 4; ++i) state[i] = c.words[i];
    state[4] = 0xabcdef01U;
    period_certification();
    EXPECT_EQ(state[0], c.first_after) << "first word " << c.words[0] << ", fourth word " << c.words[3];
    EXPECT_EQ(state[1], c.words[1]);
    EXPECT_EQ(state[2], c.words[2]);
    EXPECT_EQ(state[3], c.words[3]);
    EXPECT_EQ(state[4], 0xabcdef01U);
  }
}

TEST(Sfmt, InitialisationCertifiesTheStateBuiltFromTheUnchangedSeed) {
  // 1234 and -1 fail the certification, 0 and 5 pass it.
  const struct {
    std::int32_t seed;
    std::uint32_t first;
  } cases[] = {{1234, 1235U}, {-1, 0xfffffffeU}, {0, 0U}, {5, 5U}};
  for (const auto& c : cases) {
    init_gen_rand(c.seed);
    const auto state = psfmt32_view();
    EXPECT_EQ(state[0], c.first) << "seed " << c.seed;
    // The following words descend from the seed itself, not from the flipped word.
    const auto s = static_cast<std::uint32_t>(c.seed);
    EXPECT_EQ(state[1], 1812433253U * (s ^ (s >> 30)) + 1U) << "seed " << c.seed;
  }
}

struct ShiftCase {
  int count;
  std::uint64_t right_high, right_low, left_high, left_low;
};

TEST(Sfmt, ShiftsOf128Bits) {
  const std::uint64_t high = 0x0123456789abcdefULL, low = 0xfedcba9876543210ULL;
  const ShiftCase cases[] = {
      {0, high, low, high, low},
      {1, 0x000123456789abcdULL, 0xeffedcba98765432ULL, 0x23456789abcdeffeULL, 0xdcba987654321000ULL},
      {7, 0x0000000000000001ULL, 0x23456789abcdeffeULL, 0xeffedcba98765432ULL, 0x1000000000000000ULL},
      {8, 0, high, low, 0},
      {9, 0, 0x000123456789abcdULL, 0xdcba987654321000ULL, 0},
      {15, 0, 0x0000000000000001ULL, 0x1000000000000000ULL, 0},
      {16, 0, 0, 0, 0},
      {17, 0, 0, 0, 0},
      {1000, 0, 0, 0, 0},
  };
  for (const ShiftCase& c : cases) {
    std::uint64_t h = 1, l = 1;
    rshift128(h, l, high, low, c.count);
    EXPECT_EQ(h, c.right_high) << "right, count " << c.count;
    EXPECT_EQ(l, c.right_low) << "right, count " << c.count;
    lshift128(h, l, high, low, c.count);
    EXPECT_EQ(h, c.left_high) << "left, count " << c.count;
    EXPECT_EQ(l, c.left_low) << "left, count " << c.count;
  }
}

TEST(Sfmt, Rand64JoinsTwo32BitPositionsLowFirst) {
  const std::vector<std::uint32_t> seq = draw32(777, 1250);
  auto joined = [&](int p) { return std::uint64_t{seq[p]} | (std::uint64_t{seq[p + 1]} << 32); };

  init_gen_rand(777);
  for (int k = 0; k < 312; ++k) ASSERT_EQ(static_cast<std::uint64_t>(gen_rand64()), joined(2 * k)) << k;
  // The 313th call regenerates.
  EXPECT_EQ(static_cast<std::uint64_t>(gen_rand64()), joined(624));

  // At an odd position the word holding it is returned, and two positions are consumed.
  init_gen_rand(777);
  gen_rand32();
  EXPECT_EQ(static_cast<std::uint64_t>(gen_rand64()), joined(0));
  EXPECT_EQ(static_cast<std::uint32_t>(gen_rand32()), seq[3]);
}

TEST(Sfmt, Res53IsTheShiftedWordOnTheUnitInterval) {
  init_gen_rand(4321);
  std::vector<std::uint64_t> words;
  for (int i = 0; i < 4000; ++i) words.push_back(static_cast<std::uint64_t>(gen_rand64()));

  init_gen_rand(4321);
  double sum = 0.0;
  bool saw_top_bit = false;
  for (const std::uint64_t w : words) {
    const double r = genrand_res53();
    saw_top_bit = saw_top_bit || (w >> 63) != 0;
    // A logical shift: words with the top bit set give reals of one half or more.
    ASSERT_EQ(r, static_cast<double>(w >> 1) * 1.0842021724855044e-19);
    ASSERT_GE(r, 0.0);
    ASSERT_LE(r, 1.0);
    sum += r;
  }
  EXPECT_TRUE(saw_top_bit);
  EXPECT_NEAR(sum / 4000.0, 0.5, 0.03);
}

// The generator lives in static storage, so the uninitialised cases run in a
// freshly started copy of this program.
class SfmtUninitialised : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SfmtUninitialised, Rand32StopsWithAMessageAndAFailureStatus) {
  EXPECT_EXIT(gen_rand32(), ::testing::ExitedWithCode(1), "gen_rand32 : generator not initialised");
}

TEST_F(SfmtUninitialised, Rand64AndRes53GiveZeroForEver) {
  EXPECT_EXIT(
      {
        bool all_zero = true;
        for (int i = 0; i < 700; ++i) all_zero = all_zero && gen_rand64() == 0 && genrand_res53() == 0.0;
        std::exit(all_zero ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
