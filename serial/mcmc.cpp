#include "mcmc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "random.hpp"

namespace quorix::serial {

double step_score(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat) {
  double score = 0.0;
  for (int gene = 1; gene <= g.nn; ++gene) {
    const double rr = residual_sum_of_squares(g, w, data_mat, gene);
    const double tau = w.tau_vec(gene);
    const double s = tau * tau;
    score = (score - rr) - s * std::log(s);
  }
  return score;
}

int log_entry_of_step(int ng, int n_log, int t) {
  if (n_log < 1 || t < 1 || t > ng) return 0;
  const int spacing = std::max(1, (ng - ng / 2) / n_log);
  const int back = ng - t;
  if (back % spacing != 0) return 0;
  const int i = n_log - back / spacing;
  return i >= 1 ? i : 0;
}

void mcmc(QuorixState& g, const Matrix<double>& data_mat, Matrix<double>& percent_mat, Matrix<double>& beta_mat,
          Vec<double>& log_max, Matrix<double>& trans_mat, Matrix<double>& cbeta_mat, int icont,
          std::optional<std::int32_t> seed, StructureTest structure_test) {
  check_sampler_arguments(g, data_mat, percent_mat, beta_mat);
  GeneWork w(g, data_mat);

  if (icont == 1) {
    for (int j = 1; j <= g.nn; ++j)
      for (int i = 1; i <= g.nn; ++i) {
        // Truncation toward zero; a value beyond the 4-byte range is no link.
        const double t = std::trunc(trans_mat(i, j));
        g.c_mat(i, j) = std::fabs(t) < 2147483647.0 ? static_cast<int>(t) : 0;
        g.c_beta_mat(i, j) = cbeta_mat(i, j);
      }
  }
  prepare_structure_test(g, w);

  randseed(g, seed ? *seed : clock_seed());

  // Entries whose step would fall before the first step keep 0.0.
  log_max.fill(0.0);
  const int ng = g.ng;
  // A wider counter, so that the largest GIBBS_NUMBER does not overflow it on the way out.
  for (std::int64_t step = 1; step <= ng; ++step) {
    const int t = static_cast<int>(step);
    randperm(g, w.perm_vec);
    for (int c = 1; c <= g.nn; ++c) {
      const int j = w.perm_vec(c);
      draw_gene_parameters(g, w, data_mat, j);
      decide_structure_column(g, w, j, structure_test);
      if (t > g.ng_2) count_column(g, j);
    }
    const double score = step_score(g, w, data_mat);
    if (const int entry = log_entry_of_step(ng, log_max.size(), t); entry > 0) log_max(entry) = score;
  }

  // The divisor is all ng steps although only the second half is counted.
  const double divisor = static_cast<double>(ng);
  for (int j = 1; j <= g.nn; ++j)
    for (int i = 1; i <= g.nn; ++i) {
      percent_mat(i, j) = static_cast<double>(g.store_mat(i, j)) / divisor;
      beta_mat(i, j) = g.store_para_mat(i, j) / divisor;
    }
  for (int j = 1; j <= g.nn; ++j)
    for (int i = 1; i <= g.nn; ++i) {
      trans_mat(i, j) = static_cast<double>(g.c_mat(i, j));
      cbeta_mat(i, j) = g.c_beta_mat(i, j);
    }
}

}  // namespace quorix::serial
