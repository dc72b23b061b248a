// The memory a set of arrays needs, and the test of sizes against a machine.
#include "memory_need.hpp"

#include <gtest/gtest.h>

namespace quorix {
namespace {

TEST(MemoryNeed, SumsArraysAsTheyAreAllocated) {
  MemoryNeed need;
  need.add({3, 4}, 8).add({5}, 4, 2).add({-2, 7}, 8).add({6, 6}, 8, -1);
  // Extents and copies below zero count as zero, as the allocations take them.
  EXPECT_EQ(need.bytes(), 3 * 4 * 8 + 2 * 5 * 4);
}

TEST(MemoryNeed, SizesBeyondEveryMachineDoNotOverflow) {
  MemoryNeed need;
  need.add({2000000000, 2000000000}, 8, 4);
  EXPECT_DOUBLE_EQ(need.bytes(), 4.0 * 2e9 * 2e9 * 8.0);
  EXPECT_TRUE(exceeds(need, physical_memory_bytes()));
}

TEST(MemoryNeed, ExceedsOnlyAKnownAmount) {
  MemoryNeed need;
  need.add({1024, 1024}, 8);  // 8 MiB
  EXPECT_TRUE(exceeds(need, 8.0 * 1024 * 1024 - 1));
  EXPECT_FALSE(exceeds(need, 8.0 * 1024 * 1024));
  EXPECT_FALSE(exceeds(need, 0.0)) << "a machine that cannot tell refuses nothing";
  EXPECT_GT(physical_memory_bytes(), 0.0);
}

TEST(MemoryNeed, GibibytesForMessages) {
  EXPECT_EQ(gibibytes(1073741824.0 * 2.5), "2.5 GiB");
  EXPECT_EQ(gibibytes(0.0), "0.0 GiB");
  EXPECT_EQ(gibibytes(1073741824.0 * 999999.0), "999999.0 GiB");
  EXPECT_EQ(gibibytes(1073741824.0 * 3.7e10), "3.7e+10 GiB");
}

}  // namespace
}  // namespace quorix
