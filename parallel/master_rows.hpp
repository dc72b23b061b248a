// The master's copy of every worker's state and statistics, one row per
// worker: row k holds what worker k sent after the last cycle, with the T and
// B rows rearranged by the cycle's exchanges.
#pragma once

#include <cstddef>
#include <vector>

#include "matrix.hpp"

namespace quorix::parallel {

class MasterRows {
 public:
  // All rows start at zero, so rows that no worker fills are defined.
  MasterRows(int max_no, int gene, int n_record);

  int max_no() const { return static_cast<int>(trans_.size()); }
  int n_record() const { return log_max_.cols(); }

  // Row k (1..max_no) of each gathered array. Each matrix row is a
  // GENE x GENE matrix laid out as a worker holds it, so it can be sent and
  // received as it stands.
  Matrix<double>& trans(int k) { return trans_.at(index(k)); }      // T state
  Matrix<double>& cbeta(int k) { return cbeta_.at(index(k)); }      // B state
  Matrix<double>& beta_sums(int k) { return beta_.at(index(k)); }   // sums of B
  Matrix<double>& percent(int k) { return percent_.at(index(k)); }  // counts of T = 1
  const Matrix<double>& trans(int k) const { return trans_.at(index(k)); }
  const Matrix<double>& cbeta(int k) const { return cbeta_.at(index(k)); }
  const Matrix<double>& beta_sums(int k) const { return beta_.at(index(k)); }
  const Matrix<double>& percent(int k) const { return percent_.at(index(k)); }
  // Worker k's LOG_MAX (max_no x N_RECORD) and POST_PROB (max_no x 3).
  double& log_max(int k, int l) { return log_max_(k, l); }
  double log_max(int k, int l) const { return log_max_(k, l); }
  double& post_prob(int k, int q) { return post_prob_(k, q); }
  double post_prob(int k, int q) const { return post_prob_(k, q); }

  // Exchanges the T and B states of rows k and k + 1; nothing else moves.
  void swap_states(int k);

 private:
  std::size_t index(int k) const { return static_cast<std::size_t>(k - 1); }
  std::vector<Matrix<double>> trans_, cbeta_, beta_, percent_;
  Matrix<double> log_max_;
  Matrix<double> post_prob_;
};

}  // namespace quorix::parallel
