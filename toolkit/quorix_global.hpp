// The run-wide state of one process, shared by the set-up, the samplers and the
// toolkit routines. One instance per process, owned by the main program.
#pragma once

#include <cstdint>
#include <optional>

#include "matrix.hpp"
#include "random_stream.hpp"

namespace quorix {

struct QuorixState {
  // Sizes.
  int ns = 0;    // samples
  int nn = 0;    // genes
  int nn_1 = 0;  // nn - 1
  int ng = 0;    // steps per sampler call

  // Counters and burn-in.
  int ng_2 = 0;
  int num_ignore = 0;
  int gcount = 0;
  int num_sampling = 0;

  // Run controls (mpiQuorix).
  int verb = 0;
  int mj = 0;
  int m_measure = 0;
  int m_param = 0;
  int m_hist = 0;

  // Replica data (mpiQuorix).
  int max_no = 0;
  int my_no = 0;
  Vec<double> degres1;
  Vec<double> degres2;
  Vec<double> degres3;

  // Prior constants of this process's replica.
  double sq_1 = 0.0;
  double sq_2 = 0.0;
  double sq_12 = 0.0;
  double sq_21 = 0.0;

  // Histogram settings (mpiQuorix, VERBOSE = 2).
  double llimit = 0.0;
  double ulimit = 0.0;
  double hstep = 0.0;
  int hmax = 0;

  // Chain state and accumulators.
  Matrix<int> c_mat;
  Matrix<double> c_beta_mat;
  Vec<double> n_beta;
  Matrix<int> store_mat;
  Matrix<double> store_para_mat;
  Array3<int> h_store_mat;
  Array3<int> h_store_para_mat;

  // Identities.
  Matrix<int> id_mat;
  Matrix<int> id_mat_1;

  // Work arrays of the linear-algebra routines.
  Matrix<double> work_mat;
  Vec<double> work;
  Vec<int> ipiv;

  // Order of invsym and count of gaussian; neither program sets it.
  int nadj = 0;

  // The random stream of the current sampler call, and the status of the last draw.
  std::optional<RandomStream> stream;
  int status = 0;
};

// Between two set-ups there must be one release: allocating an array that is
// allocated, or releasing one that is not, stops the process (runtime_stop).

// The prior constants of a replica with degree1 u and degree2 v.
void set_prior_constants(QuorixState& g, double u, double v);
// The n x n integer identity (no elements for n <= 0).
Matrix<int> integer_identity(int n);

// flag 1: work of 64*n; any other flag: work_mat n x n. Then ipiv of n.
// An n of 0 or less gives allocated arrays without elements.
void quorix_init(QuorixState& g, int n, int flag);
// Releases what quorix_init allocated with the same flag.
void quorix_final(QuorixState& g, int flag);
// What final releases, at the sizes nn and nn_1 already set: the chain state
// and the sums at zero, the identities of order nn and nn_1, then
// quorix_init(nn, 0).
void allocate_run_arrays(QuorixState& g);
// Releases store_mat, store_para_mat, c_mat, c_beta_mat, n_beta, id_mat and
// id_mat_1, then quorix_final(0). The degree lists, the histogram accumulators,
// the scalars and the stream are left as they are.
void final(QuorixState& g);

}  // namespace quorix
