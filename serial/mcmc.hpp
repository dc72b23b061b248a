// The serial chain sampler: one call runs every step of one data set.
#pragma once

#include <cstdint>
#include <optional>

#include "gene_update.hpp"
#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix::serial {

// Runs ng steps from the chain state in g (init leaves T = 0, B = 0) or, with
// icont exactly 1, from trans_mat and cbeta_mat (T truncated toward zero). Leaves the link counts and coefficient
// sums of the counted steps (t > ng_2) divided by ng in percent_mat and
// beta_mat, step scores in log_max and the final state in trans_mat and
// cbeta_mat. The stream is seeded from the clock unless a seed is given, so
// that a test can replay a chain; the structure test can be chosen so that
// its two forms can be compared.
void mcmc(QuorixState& g, const Matrix<double>& data_mat, Matrix<double>& percent_mat, Matrix<double>& beta_mat,
          Vec<double>& log_max, Matrix<double>& trans_mat, Matrix<double>& cbeta_mat, int icont,
          std::optional<std::int32_t> seed = std::nullopt, StructureTest structure_test = StructureTest::reachability);

// The score of a step, -sum over the genes in natural order of
// (r'r + tau^2 ln tau^2), with B as it stands and tau from w.tau_vec.
double step_score(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat);

// Which entry of log_max (1..n_log) receives the score of step t, or 0 for
// none: entry i holds step ng - (n_log - i) * s with
// s = max(1, (ng - ng / 2) / n_log), evenly spaced counted steps ending at the last.
int log_entry_of_step(int ng, int n_log, int t);

}  // namespace quorix::serial
