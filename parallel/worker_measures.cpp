#include "worker_measures.hpp"

#include <cmath>

#include "diagonal_density.hpp"

namespace quorix::parallel {

MeasureWork::MeasureWork(const QuorixState& g) : prior_d_vec(g.nn_1, 0.0), zero_vec(g.nn_1, 0.0) {}

void add_neighbour_priors(const QuorixState& g, MeasureWork& w, const Vec<double>& beta_new, int j, PriorSums& sums) {
  for (int q = 1; q <= 3; ++q) {
    if (q == 1 && g.my_no == 1) continue;
    if (q == 3 && g.my_no == g.max_no) continue;
    const int r = g.my_no + q - 2;
    // The square root of the degree is taken as the variance: that is the
    // prior the replicas are compared under. The covariance is diagonal, so
    // only its diagonal is formed.
    for (int k = 1; k <= g.nn_1; ++k)
      w.prior_d_vec(k) = g.c_mat(other_gene(k, j), j) == 1 ? std::sqrt(g.degres1(r)) : std::sqrt(g.degres2(r));
    sums[static_cast<std::size_t>(q - 1)] += prob_norm1_diagonal(g, beta_new, w.zero_vec, w.prior_d_vec);
  }
}

void accumulate_histograms(QuorixState& g, int j) {
  for (int i = 1; i <= g.nn; ++i) {
    if (g.c_mat(i, j) == 0) {
      g.h_store_mat(i, j, 1) += 1;
    } else {
      g.h_store_mat(i, j, 2) += 1;
    }
    // Bin edges belong to the bin above; everything past the last edge goes
    // to the top bin, everything below the first to bin 1; a NaN to none.
    const double b = g.n_beta(i);
    if (b > g.ulimit - g.hstep) {
      if (g.hmax >= 1) g.h_store_para_mat(i, j, g.hmax) += 1;
      continue;
    }
    for (int q = 1; q <= g.hmax; ++q) {
      if (g.llimit + static_cast<double>(q) * g.hstep > b) {
        g.h_store_para_mat(i, j, q) += 1;
        break;
      }
    }
  }
}

double step_log_likelihood(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat) {
  const double h = static_cast<double>(g.ns / 2);
  double L = 0.0;
  for (int j = 1; j <= g.nn; ++j) {
    // Gene j's regression under B as the step left it.
    const double rr = residual_sum_of_squares(g, w, data_mat, j);
    const double tau = w.tau_vec(j);
    L = (L - rr * tau) + std::log(tau / 6.283185307179586) * h;
  }
  return L;
}

double record_measure(const QuorixState& g, double log_likelihood, const PriorSums& sums, Vec<double>& post_prob) {
  post_prob.fill(0.0);
  if (g.my_no != 1) post_prob(1) = log_likelihood + sums[0];
  post_prob(2) = log_likelihood + sums[1];
  if (g.my_no != g.max_no) post_prob(3) = log_likelihood + sums[2];
  return g.mj == 1 ? post_prob(2) : log_likelihood;
}

int log_max_index(int record, int n_record) { return record < n_record ? record : n_record; }

}  // namespace quorix::parallel
