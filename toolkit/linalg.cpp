/*
 * Wraps LAPACK and BLAS for the sampler's solves, determinants, inverses and products, taking each
 * order from the QuorixState fields nn_1, nadj or nn rather than from the arguments. Each routine
 * checks shapes first and stops through nrerror with its own msg entry on a failing info. The
 * factorising routines work on a copy or on scratch, so the caller's matrix is never overwritten.
 * det and invsym use the state's ipiv, work and work_mat buffers and overwrite them, which is why
 * they take a non-const state.
 */
#include "linalg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "lapack.hpp"
#include "stop.hpp"

namespace quorix {

namespace {

template <typename T>
bool is_square(const Matrix<T>& a, int n) {
  return a.rows() == n && a.cols() == n;
}

// Product of the diagonal of an LU factor, negated once per row interchange.
double lu_determinant(const double* lu, const int* pivots, int n) {
  double d = 1.0;
  for (int i = 1; i <= n; ++i) {
    // Diagonal element i of a column-major n x n array sits at offset (i - 1)(n + 1); e.g. n = 3,
    // i = 2 gives offset 4.
    d = d * lu[static_cast<std::size_t>(i - 1) * (static_cast<std::size_t>(n) + 1)];
    // LAPACK pivots are 1-based; pivots[i - 1] != i means row i was interchanged with another.
    if (pivots[i - 1] != i) d = -d;
  }
  return d;
}

}  // namespace

void invspd(const QuorixState& g, const Matrix<double>& A, const Matrix<double>& B, Matrix<double>& X) {
  const int n = g.nn_1;
  if (n < 1 || !is_square(A, n) || !is_square(B, n)) nrerror(msg::invspd_order);
  Matrix<double> f = A;
  int info = 0;
  // Factors the copy as U'U in place; info > 0 means A is not positive definite.
  dpotrf_("U", &n, f.data(), &n, &info, 1);
  if (info != 0) nrerror(msg::invspd_dpotrf);
  X = B;
  // nrhs = n: every column of B is solved in one call.
  dpotrs_("U", &n, &n, f.data(), &n, X.data(), &n, &info, 1);
  if (info != 0) nrerror(msg::invspd_dpotrs);
}

void invsym(QuorixState& g, const Matrix<double>& A, const Vec<double>& b, Vec<double>& x) {
  const int n = g.nadj;
  if (n < 1 || !is_square(A, n) || b.size() != n || g.ipiv.size() < n || g.work.size() < 1)
    nrerror(msg::invsym_order);
  Matrix<double> f = A;
  int info = 0;
  const int query = -1;
  // lwork = -1 is the workspace query: the optimum comes back in work(1) and nothing is factored.
  dsytrf_("U", &n, f.data(), &n, g.ipiv.data(), g.work.data(), &query, &info, 1);
  if (info != 0) nrerror(msg::invsym_dsytrf);
  // A larger optimum than the workspace holds falls back to what there is.
  int lwork = static_cast<int>(g.work(1));
  // Also clamped to at least 1, so a zero query result still gives a valid lwork; e.g. an optimum
  // of 640 with 128 slots gives 128.
  lwork = std::min(std::max(lwork, 1), g.work.size());
  dsytrf_("U", &n, f.data(), &n, g.ipiv.data(), g.work.data(), &lwork, &info, 1);
  if (info != 0) nrerror(msg::invsym_dsytrf);
  x = b;
  const int one = 1;
  dsytrs_("U", &n, &one, f.data(), &n, g.ipiv.data(), x.data(), &n, &info, 1);
  if (info != 0) nrerror(msg::invsym_dsytrs);
}

double det(QuorixState& g, int k) {
  if (k != 0 && k != 1) nrerror(msg::det_selector);
  const int n = g.nn;
  // Clamping before the product keeps a negative nn from wrapping into a huge count before the n <
  // 1 check.
  const auto cells = static_cast<std::size_t>(std::max(n, 0)) * static_cast<std::size_t>(std::max(n, 0));
  if (n < 1 || !is_square(g.c_mat, n) || g.work_mat.size() < cells || g.ipiv.size() < n ||
      (k == 1 && !is_square(g.id_mat, n)))
    nrerror(msg::det_order);

  const int* t = g.c_mat.data();
  double* w = g.work_mat.data();
  if (k == 0) {
    // One pass copies T and finds an empty column; ipiv, overwritten by the
    // factorisation anyway, marks the rows that hold a non-zero entry.
    int* row_used = g.ipiv.data();
    std::fill(row_used, row_used + n, 0);
    bool empty_column = false;
    for (std::size_t j = 0; j < static_cast<std::size_t>(n); ++j) {
      bool column_used = false;
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        // Column-major: row i of column j is at i + j n.
        const int v = t[i + j * n];
        w[i + j * n] = static_cast<double>(v);
        if (v != 0) {
          column_used = true;
          row_used[i] = 1;
        }
      }
      if (!column_used) empty_column = true;
    }
    // A zero column or a zero row makes T singular, so its determinant is exactly 0 without
    // factoring.
    if (empty_column) return 0.0;
    for (int i = 0; i < n; ++i)
      if (row_used[i] == 0) return 0.0;
  } else {
    // Example: id 0 and t 1 give -1.
    const int* id = g.id_mat.data();
    // The difference wraps as a 4-byte integer would, instead of overflowing.
    for (std::size_t c = 0; c < cells; ++c)
      w[c] = static_cast<double>(
          static_cast<std::int32_t>(static_cast<std::uint32_t>(id[c]) - static_cast<std::uint32_t>(t[c])));
  }

  int info = 0;
  dgetrf_(&n, &n, w, &n, g.ipiv.data(), &info);
  if (info < 0) nrerror(msg::det_dgetrf);
  // info = i > 0 means U(i, i) is exactly zero, so the diagonal product would be 0.
  if (info > 0) return 0.0;  // an exactly singular factor
  return lu_determinant(w, g.ipiv.data(), n);
}

double ddet(const QuorixState& g, const Matrix<double>& A) {
  const int n = g.nn - 1;
  if (n < 1 || !is_square(A, n)) nrerror(msg::ddet_order);
  Matrix<double> f = A;
  Vec<int> p(n);
  int info = 0;
  dgetrf_(&n, &n, f.data(), &n, p.data(), &info);
  // Unlike det, a singular A stops the run here instead of giving 0.
  if (info != 0) nrerror(msg::ddet_dgetrf);
  return lu_determinant(f.data(), p.data(), n);
}

double lddet1(const QuorixState& g, const Matrix<double>& L) {
  const int n = g.nn - 1;
  // An order below 1 is accepted here and gives the empty sum 0.
  if (n > 0 && !is_square(L, n)) nrerror(msg::lddet1_order);
  double s = 0.0;
  // For triangular L this is ln det L; a non-positive diagonal entry gives -inf or NaN from
  // std::log.
  for (int i = 1; i <= n; ++i) s = s + std::log(L(i, i));
  return s;
}

Matrix<double> dinv(const QuorixState& g, const Matrix<double>& A) {
  const int n = g.nn - 1;
  if (n < 1 || !is_square(A, n)) nrerror(msg::dinv_order);
  Matrix<double> f = A;
  Vec<int> p(n);
  Vec<double> w(n);
  int info = 0;
  dgetrf_(&n, &n, f.data(), &n, p.data(), &info);
  if (info != 0) nrerror(msg::dinv_dgetrf);
  // The workspace is n elements, the least dgetri accepts.
  dgetri_(&n, f.data(), &n, p.data(), w.data(), &n, &info);
  if (info != 0) nrerror(msg::dinv_dgetri);
  return f;
}

Matrix<double> matmul_l(const Matrix<double>& A, const Matrix<double>& B, int m, int k, int n) {
  // Negative sizes become 0, so an empty product gives an empty or all-zero result instead of a
  // stop.
  m = std::max(m, 0);
  k = std::max(k, 0);
  n = std::max(n, 0);
  if (A.rows() != m || A.cols() != k || B.rows() != k || B.cols() != n) nrerror(msg::matmul_l_order);
  Matrix<double> c(m, n, 0.0);
  // The j, l, i order walks A and c down their columns, contiguous in column-major storage.
  for (int j = 1; j <= n; ++j)
    for (int l = 1; l <= k; ++l)
      for (int i = 1; i <= m; ++i) c(i, j) = c(i, j) + A(i, l) * B(l, j);
  return c;
}

Matrix<double> matmul_b(const Matrix<double>& A, const Matrix<double>& B, int m, int k, int n) {
  // m and k are at least 1 because they are passed as leading dimensions; n = 0 returns an m x 0
  // matrix without calling BLAS.
  if (m < 1 || k < 1 || n < 0 || A.rows() != m || A.cols() != k || B.rows() != k || B.cols() != n)
    nrerror(msg::matmul_b_order);
  Matrix<double> c(m, n);
  if (n == 0) return c;
  const double one = 1.0;
  const double zero = 0.0;
  // With beta = 0 the starting values of c are not read.
  dgemm_("N", "N", &m, &n, &k, &one, A.data(), &m, B.data(), &k, &zero, c.data(), &m, 1, 1);
  return c;
}

}  // namespace quorix
