#include "quorix_global.hpp"

#include <gtest/gtest.h>

namespace {

using quorix::QuorixState;

// Every array that a set-up allocates and final releases.
void expect_run_arrays_released(const QuorixState& g) {
  EXPECT_FALSE(g.c_mat.allocated());
  EXPECT_FALSE(g.c_beta_mat.allocated());
  EXPECT_FALSE(g.n_beta.allocated());
  EXPECT_FALSE(g.store_mat.allocated());
  EXPECT_FALSE(g.store_para_mat.allocated());
  EXPECT_FALSE(g.id_mat.allocated());
  EXPECT_FALSE(g.id_mat_1.allocated());
  EXPECT_FALSE(g.work_mat.allocated());
  EXPECT_FALSE(g.ipiv.allocated());
}

// What a set-up leaves behind: every array it owns allocated, scalars set,
// the work arrays through quorix_init. It first checks that it finds every
// array it allocates released, as a set-up after final must.
void set_up_like_a_run(QuorixState& g, int nn, int max_no, int hmax) {
  expect_run_arrays_released(g);
  g.ns = 7;
  g.nn = nn;
  g.nn_1 = nn - 1;
  g.ng = 40;
  g.ng_2 = 20;
  g.max_no = max_no;
  g.my_no = 1;
  g.sq_1 = 2.0;
  g.hmax = hmax;
  quorix::allocate_run_arrays(g);
}

struct InitCase {
  int n;
  int flag;
  int work_mat_order;  // -1: not allocated
  int work_size;       // -1: not allocated
  int ipiv_size;
};

TEST(QuorixInit, AllocatesByFlagWithEmptyArraysForNonPositiveOrders) {
  const InitCase cases[] = {
      {3, 0, 3, -1, 3},   {0, 0, 0, -1, 0},   {-4, 0, 0, -1, 0}, {5, 2, 5, -1, 5},
      {3, 1, -1, 192, 3}, {0, 1, -1, 0, 0}, {-1, 1, -1, 0, 0},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", flag " << c.flag);
    QuorixState g;
    quorix::quorix_init(g, c.n, c.flag);
    EXPECT_EQ(g.work_mat.allocated(), c.work_mat_order >= 0);
    if (c.work_mat_order >= 0) {
      EXPECT_EQ(g.work_mat.rows(), c.work_mat_order);
      EXPECT_EQ(g.work_mat.cols(), c.work_mat_order);
    }
    EXPECT_EQ(g.work.allocated(), c.work_size >= 0);
    if (c.work_size >= 0) {
      EXPECT_EQ(g.work.size(), c.work_size);
    }
    EXPECT_TRUE(g.ipiv.allocated());
    EXPECT_EQ(g.ipiv.size(), c.ipiv_size);

    quorix::quorix_final(g, c.flag);
    EXPECT_FALSE(g.work_mat.allocated());
    EXPECT_FALSE(g.work.allocated());
    EXPECT_FALSE(g.ipiv.allocated());
  }
}

TEST(Final, ReleasesTheRunArraysAndKeepsDegreesHistogramsScalarsAndStream) {
  QuorixState g;
  g.degres1 = quorix::Vec<double>(3, 1.0);
  g.degres2 = quorix::Vec<double>(3, 2.0);
  g.degres3 = quorix::Vec<double>(3, 3.0);
  g.h_store_mat = quorix::Array3<int>(4, 4, 2);
  g.h_store_para_mat = quorix::Array3<int>(4, 4, 6);
  g.stream.emplace(99u);
  set_up_like_a_run(g, 4, 3, 6);

  quorix::final(g);

  expect_run_arrays_released(g);

  EXPECT_EQ(g.degres1, quorix::Vec<double>(3, 1.0));
  EXPECT_EQ(g.degres2, quorix::Vec<double>(3, 2.0));
  EXPECT_EQ(g.degres3, quorix::Vec<double>(3, 3.0));
  EXPECT_TRUE(g.h_store_mat.allocated());
  EXPECT_EQ(g.h_store_mat.size(), 32u);
  EXPECT_TRUE(g.h_store_para_mat.allocated());
  EXPECT_EQ(g.h_store_para_mat.size(), 96u);
  EXPECT_TRUE(g.stream.has_value());

  EXPECT_EQ(g.ns, 7);
  EXPECT_EQ(g.nn, 4);
  EXPECT_EQ(g.nn_1, 3);
  EXPECT_EQ(g.ng, 40);
  EXPECT_EQ(g.ng_2, 20);
  EXPECT_EQ(g.max_no, 3);
  EXPECT_EQ(g.my_no, 1);
  EXPECT_EQ(g.sq_1, 2.0);
  EXPECT_EQ(g.hmax, 6);
}

TEST(Final, NextSetUpFindsEverythingReleased) {
  // Two data sets of different sizes, one after the other, as the serial program runs them.
  QuorixState g;
  set_up_like_a_run(g, 5, 0, 0);
  quorix::final(g);
  set_up_like_a_run(g, 3, 0, 0);
  EXPECT_EQ(g.work_mat.rows(), 3);
  EXPECT_EQ(g.ipiv.size(), 3);
  EXPECT_EQ(g.id_mat_1.rows(), 2);
  quorix::final(g);
}

TEST(Final, OneGeneLeavesEmptyButAllocatedRegressionArrays) {
  QuorixState g;
  set_up_like_a_run(g, 1, 0, 0);
  EXPECT_TRUE(g.id_mat_1.allocated());
  EXPECT_TRUE(g.id_mat_1.empty());
  quorix::final(g);
  EXPECT_FALSE(g.id_mat_1.allocated());
}

// Breaking the order of allocation and release is a fault of the caller and ends the process.
TEST(QuorixStateDeathTest, AllocatingTwiceStops) {
  QuorixState g;
  quorix::quorix_init(g, 3, 0);
  EXPECT_EXIT(quorix::quorix_init(g, 3, 0), testing::ExitedWithCode(1), "already allocated");
  QuorixState h;
  quorix::quorix_init(h, 3, 1);
  EXPECT_EXIT(quorix::quorix_init(h, 3, 1), testing::ExitedWithCode(1), "already allocated");
}

TEST(QuorixStateDeathTest, ReleasingWhatIsNotAllocatedStops) {
  QuorixState g;
  EXPECT_EXIT(quorix::quorix_final(g, 0), testing::ExitedWithCode(1), "not allocated");
  set_up_like_a_run(g, 2, 0, 0);
  quorix::final(g);
  EXPECT_EXIT(quorix::final(g), testing::ExitedWithCode(1), "not allocated");
  // The flag must match the one given to quorix_init.
  QuorixState h;
  quorix::quorix_init(h, 2, 0);
  EXPECT_EXIT(quorix::quorix_final(h, 1), testing::ExitedWithCode(1), "not allocated");
}

}  // namespace
