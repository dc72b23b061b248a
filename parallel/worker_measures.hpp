// What a worker's sampler computes beside the gene update: the log priors of
// each drawn coefficient column under its own and its neighbours' degrees, the
// histograms of T and B, the log likelihood of a step and the measure that the
// master reads.
#pragma once

#include <array>

#include "gene_update.hpp"
#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix::parallel {

// Log priors of the current step under the degrees of replica my_no - 1,
// my_no and my_no + 1 (elements 0, 1, 2).
using PriorSums = std::array<double, 3>;

// Scratch of the measures, allocated once per sampler call.
struct MeasureWork {
  explicit MeasureWork(const QuorixState& g);
  Vec<double> prior_d_vec;  // nn_1, the diagonal of a coefficient column's covariance
  Vec<double> zero_vec;     // nn_1 zeros, its mean
};

// Adds the log density of beta_new (gene j's new coefficients on the other
// genes) under every existing neighbour's degrees; column j of T, before it is
// redecided, chooses degree1 or degree2 for each coefficient.
void add_neighbour_priors(const QuorixState& g, MeasureWork& w, const Vec<double>& beta_new, int j, PriorSums& sums);

// Adds column j of T and of the drawn coefficients to the histograms.
void accumulate_histograms(QuorixState& g, int j);

// The log likelihood of the state after a step, with each gene's precision
// drawn in that step (w.tau_vec). The regressions are rebuilt in w as the
// serial step score rebuilds them.
double step_log_likelihood(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat);

// The measure of a recording step: fills post_prob (zero where a neighbour
// does not exist) and returns the value stored in LOG_MAX.
double record_measure(const QuorixState& g, double log_likelihood, const PriorSums& sums, Vec<double>& post_prob);

// The element of LOG_MAX that the k-th recording step of a call fills: a
// record beyond the last element overwrites the last, so it always holds the
// call's latest measure.
int log_max_index(int record, int n_record);

}  // namespace quorix::parallel
