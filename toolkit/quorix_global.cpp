// Allocation and release of the run-wide arrays. An array is allocated once
// between two releases; breaking that order is a fault of the calling program,
// so it ends the process instead of quietly re-allocating or ignoring it.
#include "quorix_global.hpp"

#include <cmath>
#include <string_view>

#include "process/process_end.hpp"

namespace quorix {

namespace {

template <typename Array>
void require_unallocated(const Array& a, std::string_view name) {
  if (a.allocated()) process::runtime_stop("allocation of an array that is already allocated", name);
}

template <typename Array>
void release_allocated(Array& a, std::string_view name) {
  if (!a.allocated()) process::runtime_stop("release of an array that is not allocated", name);
  a.release();
}

}  // namespace

void quorix_init(QuorixState& g, int n, int flag) {
  // The contents are left for the routines that use them; extents of 0 or less give empty arrays.
  if (flag == 1) {
    require_unallocated(g.work, "work");
    g.work = Vec<double>(64 * static_cast<std::int64_t>(n));
  } else {
    require_unallocated(g.work_mat, "work_mat");
    g.work_mat = Matrix<double>(n, n);
  }
  require_unallocated(g.ipiv, "ipiv");
  g.ipiv = Vec<int>(n);
}

void quorix_final(QuorixState& g, int flag) {
  if (flag == 1) {
    release_allocated(g.work, "work");
  } else {
    release_allocated(g.work_mat, "work_mat");
  }
  release_allocated(g.ipiv, "ipiv");
}

void set_prior_constants(QuorixState& g, double u, double v) {
  g.sq_1 = std::sqrt(u);
  g.sq_2 = std::sqrt(v);
  g.sq_12 = 1.0 / u - 1.0 / v;
  g.sq_21 = std::sqrt(v / u);
}

Matrix<int> integer_identity(int n) {
  Matrix<int> id(n, n, 0);
  for (int i = 1; i <= id.rows(); ++i) id(i, i) = 1;
  return id;
}

void allocate_run_arrays(QuorixState& g) {
  g.store_mat = Matrix<int>(g.nn, g.nn, 0);
  g.store_para_mat = Matrix<double>(g.nn, g.nn, 0.0);
  g.c_mat = Matrix<int>(g.nn, g.nn, 0);
  g.c_beta_mat = Matrix<double>(g.nn, g.nn, 0.0);
  g.n_beta = Vec<double>(g.nn, 0.0);
  g.id_mat = integer_identity(g.nn);
  g.id_mat_1 = integer_identity(g.nn_1);
  quorix_init(g, g.nn, 0);
}

void final(QuorixState& g) {
  // The degree lists, the histogram accumulators, the scalars and the stream stay until the process ends.
  release_allocated(g.store_mat, "store_mat");
  release_allocated(g.store_para_mat, "store_para_mat");
  release_allocated(g.c_mat, "c_mat");
  release_allocated(g.c_beta_mat, "c_beta_mat");
  release_allocated(g.n_beta, "n_beta");
  release_allocated(g.id_mat, "id_mat");
  release_allocated(g.id_mat_1, "id_mat_1");
  quorix_final(g, 0);
}

}  // namespace quorix
