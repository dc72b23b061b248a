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

// Gene j's regression as it stands in c_beta_mat (steps 1, 2 and 5): fills
// w.beta_cur, w.y_vec, w.x_mat and w.resid and returns r'r. Both step scores
// rebuild every gene's regression this way after the last visit of a step.
double residual_sum_of_squares(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j);

// Steps 1-11 for gene j: tau into w.tau_vec(j), the new column into
// w.beta_new, n_beta and column j of c_beta_mat. A precision or coefficient
// that is not a finite number (a gene fitted exactly, r'r = 0) stops through
// nrerror rather than carrying NaN into the sums.
void draw_gene_parameters(QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j);

// Step 13: column j of c_mat, entry by entry, under the structure test.
// Every entry that passes the test takes one Bernoulli draw with
// inclusion_probability of its coefficient in n_beta.
void decide_structure_column(QuorixState& g, int j);

// N(b; 0, degree1) / (N(b; 0, degree1) + N(b; 0, degree2)) from the prior constants.
double inclusion_probability(const QuorixState& g, double b);

// Step 14 (sums only): adds column j of T and of n_beta to store_mat and store_para_mat.
void count_column(QuorixState& g, int j);

// Halves away from zero, truncated toward zero to a 4-byte integer. Values
// beyond the 4-byte range saturate, and NaN gives the most negative integer,
// as the hardware conversion does; so a NaN determinant fails the structure test.
int nearest(double x);

}  // namespace quorix
