/*
 * Checks that serial::init derives the prior constants from the two degrees, sizes every matrix
 * and vector of a QuorixState from the gene count, zeroes the chain state and fills the
 * identities. It also checks that final releases the state, so a later init starts anew. Each test
 * pairs init with final on the same state.
 */
#include "init.hpp"

#include <gtest/gtest.h>

namespace {

using quorix::Matrix;
using quorix::QuorixState;

// With the first degree 10, the expected values equal sqrt(10), sqrt(degree2), 1/10 - 1/degree2
// and sqrt(degree2 / 10); for degree2 0.1, sq_12 is 0.1 - 10 = -9.9.
TEST(SerialInit, PriorConstantsFromTheTwoDegrees) {
  const struct {
    double degree2, sq_1, sq_2, sq_12, sq_21;
  } cases[] = {
      {0.1, 3.1622776601683795, 0.31622776601683794, -9.9, 0.1},
      {1.0, 3.1622776601683795, 1.0, -0.9, 0.31622776601683794},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.degree2);
    QuorixState g;
    quorix::serial::init(g, 10, 3, 5, 10.0, c.degree2);
    EXPECT_DOUBLE_EQ(g.sq_1, c.sq_1);
    EXPECT_DOUBLE_EQ(g.sq_2, c.sq_2);
    EXPECT_DOUBLE_EQ(g.sq_12, c.sq_12);
    EXPECT_DOUBLE_EQ(g.sq_21, c.sq_21);
    quorix::final(g);
  }
}

TEST(SerialInit, SizesBurnInAndZeroedStateWithIdentities) {
  QuorixState g;
  quorix::serial::init(g, 10001, 4, 7, 10.0, 0.5);
  EXPECT_EQ(g.ng, 10001);
  // Half the step count, rounded down: 10001 / 2 gives 5000.
  EXPECT_EQ(g.ng_2, 5000);
  EXPECT_EQ(g.nn, 4);
  EXPECT_EQ(g.nn_1, 3);
  EXPECT_EQ(g.ns, 7);
  EXPECT_EQ(g.c_mat, Matrix<int>(4, 4));
  EXPECT_EQ(g.c_beta_mat, Matrix<double>(4, 4));
  EXPECT_EQ(g.store_mat, Matrix<int>(4, 4));
  EXPECT_EQ(g.store_para_mat, Matrix<double>(4, 4));
  EXPECT_EQ(g.n_beta.size(), 4);
  for (double b : g.n_beta) EXPECT_EQ(b, 0.0);
  for (int j = 1; j <= 4; ++j)
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(g.id_mat(i, j), i == j ? 1 : 0);
  EXPECT_EQ(g.id_mat_1.rows(), 3);
  EXPECT_EQ(g.id_mat_1(3, 3), 1);
  EXPECT_EQ(g.id_mat_1(1, 2), 0);
  EXPECT_EQ(g.work_mat.rows(), 4);
  EXPECT_EQ(g.ipiv.size(), 4);
  quorix::final(g);
}

TEST(SerialInit, OneGeneGivesAnEmptyRegressionIdentity) {
  QuorixState g;
  quorix::serial::init(g, 2, 1, 3, 10.0, 0.1);
  EXPECT_EQ(g.nn_1, 0);
  // With zero regressors the matrix is still allocated, only empty.
  EXPECT_TRUE(g.id_mat_1.allocated());
  EXPECT_EQ(g.id_mat_1.size(), 0u);
  quorix::final(g);
}

TEST(SerialInit, ASecondDataSetStartsFromACleanStateOfItsOwnSize) {
  QuorixState g;
  quorix::serial::init(g, 4, 5, 6, 10.0, 0.1);
  g.c_mat(1, 2) = 1;
  g.store_mat(2, 3) = 9;
  g.c_beta_mat(4, 5) = 1.5;
  quorix::final(g);
  EXPECT_FALSE(g.c_mat.allocated());
  // The entries set above must not reach this second, smaller state.
  quorix::serial::init(g, 8, 3, 2, 10.0, 1.0);
  EXPECT_EQ(g.ng_2, 4);
  EXPECT_EQ(g.c_mat, Matrix<int>(3, 3));
  EXPECT_EQ(g.store_mat, Matrix<int>(3, 3));
  EXPECT_EQ(g.c_beta_mat, Matrix<double>(3, 3));
  quorix::final(g);
}

}  // namespace
