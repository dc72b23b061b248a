/*
 * Tests the determinant, inverse, solve and product routines of the linear-algebra layer against
 * small hand-worked results. Most tests take a QuorixState from det_state, which supplies the work
 * arrays, then either set links in c_mat or pass small matrices filled by matrix(). det is checked
 * with selector 0 (det T) and selector 1 (det(I - T)). The death tests check that a singular,
 * non-positive-definite, empty or mis-shaped input stops with a named message. Parameterised
 * suites name each case by its name field, through PrintTo and the name generator.
 */
#include "linalg.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "det_state.hpp"
#include "nrerror_expect.hpp"
#include "quorix_global.hpp"
#include "stop.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::Vec;
using quorix::test_data::det_state;

// Values are copied in storage order, column after column, so matrix(2, 2, {4, 2, 7, 6}) has row 1
// = 4 7 and row 2 = 2 6.
Matrix<double> matrix(int rows, int cols, const std::vector<double>& by_columns) {
  Matrix<double> m(rows, cols);
  std::copy(by_columns.begin(), by_columns.end(), m.data());
  return m;
}

// Shape and entries, for readable failures.
std::pair<std::pair<int, int>, std::vector<double>> entries(const Matrix<double>& m) {
  // The shape is compared along with the entries, so equal entries in different shapes still fail.
  return {{m.rows(), m.cols()}, {m.span().begin(), m.span().end()}};
}

// links are the (i, j) entries of c_mat set to 1 on a state of nn genes; det_t and det_i_minus_t
// are the exact answers for selectors 0 and 1.
struct DetCase {
  const char* name;
  int nn;
  std::vector<std::pair<int, int>> links;
  double det_t;
  double det_i_minus_t;
};

// Test names and failure messages show the case's name, not its bytes.
void PrintTo(const DetCase& c, std::ostream* os) { *os << c.name; }

class DetTest : public testing::TestWithParam<DetCase> {};

TEST_P(DetTest, DeterminantsOfTAndOfIMinusT) {
  const DetCase& c = GetParam();
  QuorixState g = det_state(c.nn);
  for (auto [i, j] : c.links) g.c_mat(i, j) = 1;
  // Exact equality holds because every case has integer determinants.
  EXPECT_EQ(quorix::det(g, 0), c.det_t);
  EXPECT_EQ(quorix::det(g, 1), c.det_i_minus_t);
}

// A worked case: TwoCycle has T = [[0,1],[1,0]], so det T = -1, and I - T = [[1,-1],[-1,1]] has
// determinant 0. Beside an isolated gene, the empty row and column of gene 3 make det T 0 as well.
INSTANTIATE_TEST_SUITE_P(
    Structures, DetTest,
    testing::Values(DetCase{"Empty", 3, {}, 0.0, 1.0},
                    // I - T singular: DGETRF reports a zero pivot and det gives 0 without a stop.
                    DetCase{"TwoCycle", 2, {{1, 2}, {2, 1}}, -1.0, 0.0},
                    DetCase{"ThreeCycle", 3, {{1, 2}, {2, 3}, {3, 1}}, 1.0, 0.0},
                    DetCase{"Identity", 3, {{1, 1}, {2, 2}, {3, 3}}, 1.0, 0.0},
                    DetCase{"Chain", 3, {{1, 2}, {2, 3}}, 0.0, 1.0},
                    DetCase{"TwoCycleBesideAnIsolatedGene", 3, {{1, 2}, {2, 1}}, 0.0, 0.0}),
    [](const testing::TestParamInfo<DetCase>& info) { return info.param.name; });

TEST(Det, AnEmptyRowAnswersZeroWithoutFactorising) {
  // Every column holds a link, row 3 is empty: work_mat is left holding T itself.
  QuorixState g = det_state(3);
  g.c_mat(1, 1) = g.c_mat(1, 2) = g.c_mat(2, 3) = 1;
  EXPECT_EQ(quorix::det(g, 0), 0.0);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(g.work_mat(i, j), static_cast<double>(g.c_mat(i, j)));
}

// The 4-cycle is an odd permutation, so det T = -1, and I - T of any cycle is singular. The
// pointers taken before both calls must be unchanged after them, so det has to work in the state's
// existing work_mat and ipiv.
TEST(Det, AllocatesNothingAndKeepsItsWorkArrays) {
  QuorixState g = det_state(4);
  g.c_mat(1, 2) = g.c_mat(2, 3) = g.c_mat(3, 4) = g.c_mat(4, 1) = 1;
  const double* work = g.work_mat.data();
  const int* pivots = g.ipiv.data();
  EXPECT_EQ(quorix::det(g, 0), -1.0);
  EXPECT_EQ(quorix::det(g, 1), 0.0);
  EXPECT_EQ(g.work_mat.data(), work);
  EXPECT_EQ(g.ipiv.data(), pivots);
}

// The bare state has nn and c_mat but no work arrays, and det stops with its order message rather
// than using them.
TEST(DetDeathTest, RefusesABadSelectorAndMissingWorkArrays) {
  QuorixState g = det_state(2);
  EXPECT_STOPS_WITH(quorix::det(g, 2), "det : input 0 or 1");
  EXPECT_STOPS_WITH(quorix::det(g, -1), "det : input 0 or 1");
  QuorixState bare;
  bare.nn = 2;
  bare.c_mat = Matrix<int>(2, 2, 0);
  EXPECT_STOPS_WITH(quorix::det(bare, 0), "det : order");
}

TEST(Ddet, DeterminantOfOrderNnMinusOne) {
  QuorixState g = det_state(4);
  // Needs a row interchange: the sign must follow the pivots.
  const Matrix<double> a = matrix(3, 3, {0, 2, 1, 1, 1, 0, 3, 0, 2});
  // det = 0*(1*2-0*0) - 1*(2*2-0*1) + 3*(2*0-1*1) = -4 - 3
  EXPECT_DOUBLE_EQ(quorix::ddet(g, a), -7.0);
}

TEST(DdetDeathTest, ASingularMatrixStops) {
  QuorixState g = det_state(3);
  EXPECT_STOPS_WITH(quorix::ddet(g, matrix(2, 2, {1, 2, 2, 4})), "ddet : dgetrf");
}

// Only the diagonal 4 and 9 enters; 100 and -7 sit off it. A zero pivot gives log 0 = -inf and a
// negative one NaN, without a stop.
TEST(Lddet1, SumsTheLogsOfTheDiagonalOnly) {
  QuorixState g = det_state(3);
  EXPECT_DOUBLE_EQ(quorix::lddet1(g, matrix(2, 2, {4, 100, -7, 9})), std::log(4.0) + std::log(9.0));
  EXPECT_EQ(quorix::lddet1(g, matrix(2, 2, {0, 1, 1, 9})), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(quorix::lddet1(g, matrix(2, 2, {-1, 0, 0, 1}))));
}

// The inverse of [[4,7],[2,6]] (det 10) is 1/10 [[6,-7],[-2,4]], which is {0.6, -0.2, -0.7, 0.4}
// by columns. The last check shows that a is left unchanged.
TEST(Dinv, InverseOfAGeneralMatrix) {
  QuorixState g = det_state(3);
  const Matrix<double> a = matrix(2, 2, {4, 2, 7, 6});
  const Matrix<double> inv = quorix::dinv(g, a);
  const std::vector<double> expected = {0.6, -0.2, -0.7, 0.4};
  for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(inv.data()[c], expected[c], 1e-15);
  EXPECT_EQ(a, matrix(2, 2, {4, 2, 7, 6}));
}

TEST(DinvDeathTest, ASingularMatrixStops) {
  QuorixState g = det_state(3);
  EXPECT_STOPS_WITH(quorix::dinv(g, matrix(2, 2, {1, 2, 2, 4})), "dinv : dgetrf");
}

TEST(Invspd, SolvesWithEveryColumnOfB) {
  QuorixState g = det_state(4);
  // Only the upper triangle is read: garbage below the diagonal must not matter.
  const Matrix<double> a = matrix(3, 3, {4, 99, 99, 1.2, 1, 99, 0, -0.3, 2});
  // sym mirrors the upper triangle of a, so sym * x must give back every column of b.
  const Matrix<double> sym = matrix(3, 3, {4, 1.2, 0, 1.2, 1, -0.3, 0, -0.3, 2});
  const Matrix<double> b = matrix(3, 3, {1, 0, 2, -1, 3, 0.5, 0, 0, 1});
  Matrix<double> x;
  quorix::invspd(g, a, b, x);
  ASSERT_EQ(x.rows(), 3);
  ASSERT_EQ(x.cols(), 3);
  const Matrix<double> back = quorix::matmul_l(sym, x, 3, 3, 3);
  for (std::size_t c = 0; c < 9; ++c) EXPECT_NEAR(back.data()[c], b.data()[c], 1e-13);
}

// [[1,2],[2,1]] has eigenvalues 3 and -1, so the Cholesky factorisation fails.
TEST(InvspdDeathTest, NotPositiveDefiniteStops) {
  QuorixState g = det_state(3);
  Matrix<double> x;
  EXPECT_STOPS_WITH(quorix::invspd(g, matrix(2, 2, {1, 2, 2, 1}), matrix(2, 2, {1, 0, 0, 1}), x),
                    "invspd : dpotrf");
}

// The solution is checked row by row as a x = b. The zero entry at (1, 1) and the negative one at
// (2, 2) make a symmetric but not definite.
TEST(Invsym, SolvesWithAnIndefiniteMatrix) {
  QuorixState g;
  g.nadj = 3;
  quorix::quorix_init(g, 3, 1);
  const Matrix<double> a = matrix(3, 3, {0, 1, 2, 1, -3, 0.5, 2, 0.5, 1});
  Vec<double> b(3);
  b(1) = 1;
  b(2) = -2;
  b(3) = 0.25;
  Vec<double> x;
  quorix::invsym(g, a, b, x);
  ASSERT_EQ(x.size(), 3);
  for (int i = 1; i <= 3; ++i) {
    double row = 0;
    for (int j = 1; j <= 3; ++j) row += a(i, j) * x(j);
    EXPECT_NEAR(row, b(i), 1e-13);
  }
}

// First entry: row 1 of a is 1 4 7 10 and column 1 of b is 1 0 -1 2, so the sum is 1 - 7 + 20 =
// 14. Both routines must match exactly.
TEST(Matmul, LoopsAndDgemmGiveTheSameProduct) {
  const Matrix<double> a = matrix(3, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const Matrix<double> b = matrix(4, 2, {1, 0, -1, 2, 0.5, 0.25, 0, -1});
  const Matrix<double> expected = matrix(3, 2, {14, 16, 18, -8.5, -8.75, -9});
  EXPECT_EQ(entries(quorix::matmul_l(a, b, 3, 4, 2)), entries(expected));
  EXPECT_EQ(entries(quorix::matmul_b(a, b, 3, 4, 2)), entries(expected));
}

// matmul_l answers an empty inner dimension with zeros, while matmul_b refuses it (case
// MatmulBInner).
TEST(Matmul, NoInnerTermsGiveZeros) {
  EXPECT_EQ(entries(quorix::matmul_l(Matrix<double>(2, 0), Matrix<double>(0, 3), 2, 0, 3)),
            entries(Matrix<double>(2, 3, 0.0)));
}

struct OrderCase {
  const char* name;
  void (*call)();
  const char* message;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Each helper makes one call that must stop inside the death-test child; most pass an empty matrix
// to a state that is otherwise valid.
void invspd_at_order_0() {
  QuorixState g = det_state(1);
  Matrix<double> x;
  quorix::invspd(g, Matrix<double>(0, 0), Matrix<double>(0, 0), x);
}
void ddet_at_order_0() {
  QuorixState g = det_state(1);
  quorix::ddet(g, Matrix<double>(0, 0));
}
void dinv_at_order_0() {
  QuorixState g = det_state(1);
  quorix::dinv(g, Matrix<double>(0, 0));
}
void det_at_order_0() {
  QuorixState g = det_state(0);
  quorix::det(g, 0);
}
void invsym_at_order_0() {
  QuorixState g;
  quorix::quorix_init(g, 1, 1);
  Vec<double> x;
  quorix::invsym(g, Matrix<double>(0, 0), Vec<double>(0), x);
}
void matmul_b_without_rows() { quorix::matmul_b(Matrix<double>(0, 2), Matrix<double>(2, 2), 0, 2, 2); }
void matmul_b_without_inner_terms() { quorix::matmul_b(Matrix<double>(2, 0), Matrix<double>(0, 2), 2, 0, 2); }
// a b of 2 x 2 against an a of 3 x 3 is refused with the same order message as an empty input.
void invspd_with_a_wrong_shape() {
  QuorixState g = det_state(3);
  Matrix<double> x;
  quorix::invspd(g, Matrix<double>(3, 3), Matrix<double>(2, 2), x);
}

class OrderDeathTest : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderDeathTest, RefusedBeforeLapack) {
  quorix::testing::use_threadsafe_death_tests();
  // dup2 points standard output at the error stream, so a message printed to standard output is
  // matched by EXPECT_EXIT.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        GetParam().call();
      },
      quorix::testing::exited, std::string("nrerror: ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    BelowOne, OrderDeathTest,
    testing::Values(OrderCase{"Invspd", invspd_at_order_0, "invspd : order"},
                    OrderCase{"Ddet", ddet_at_order_0, "ddet : order"},
                    OrderCase{"Dinv", dinv_at_order_0, "dinv : order"},
                    OrderCase{"Det", det_at_order_0, "det : order"},
                    OrderCase{"Invsym", invsym_at_order_0, "invsym : order"},
                    OrderCase{"MatmulBRows", matmul_b_without_rows, "matmul_b : order"},
                    OrderCase{"MatmulBInner", matmul_b_without_inner_terms, "matmul_b : order"},
                    OrderCase{"InvspdShape", invspd_with_a_wrong_shape, "invspd : order"}),
    [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

}  // namespace
