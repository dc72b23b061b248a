// The visit of one gene, shared by both samplers: draw the noise precision and
// the coefficient column (steps 1-11), decide the structure column (step 13)
// and add the column to the run's sums (step 14). The parallel sampler puts its
// neighbour priors between the draw and the structure decision.
#pragma once

#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix {

// Work arrays of one sampler call, allocated once and reused for every visit.
struct GeneWork {
  explicit GeneWork(const QuorixState& g);
  Vec<int> perm_vec;       // nn
  Vec<double> beta_cur;    // nn_1
  Vec<double> tau_vec;     // nn
  Vec<double> y_vec;       // ns
  Matrix<double> x_mat;    // ns x nn_1
  Matrix<double> xtx_mat;  // nn_1 x nn_1
  Vec<double> resid;       // ns
  Matrix<double> d_mat;    // nn_1 x nn_1
  Matrix<double> v_mat;    // nn_1 x nn_1
  Vec<double> mean_vec;    // nn_1
  Vec<double> beta_new;    // nn_1
};

// The shape checks at the start of a sampler call, in their order.
void check_sampler_arguments(const QuorixState& g, const Matrix<double>& data_mat, const Matrix<double>& percent_mat,
                             const Matrix<double>& beta_mat);

// Steps 1-11 for gene j: tau into w.tau_vec(j), the new column into
// w.beta_new, n_beta and column j of c_beta_mat.
void draw_gene_parameters(QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j);

// Step 13: column j of c_mat, entry by entry, under the structure test.
void decide_structure_column(QuorixState& g, int j);

// Step 14 (sums only): adds column j of T and of n_beta to store_mat and store_para_mat.
void count_column(QuorixState& g, int j);

// Halves away from zero, truncated toward zero to a 4-byte integer.
int nearest(double x);

}  // namespace quorix
