/*
 * Keeps each gathered array behind 1-based row accessors. The three other arrays start as copies
 * of the zeroed T rows.
 */
#include "master_rows.hpp"

#include <utility>

namespace quorix::parallel {

MasterRows::MasterRows(int max_no, int gene, int n_record)
    : trans_(static_cast<std::size_t>(extent(max_no)), Matrix<double>(gene, gene, 0.0)),
      cbeta_(trans_),
      beta_(trans_),
      percent_(trans_),
      log_max_(max_no, n_record, 0.0),
      post_prob_(max_no, 3, 0.0) {}

void MasterRows::swap_states(int k) {
  std::swap(trans(k), trans(k + 1));
  std::swap(cbeta(k), cbeta(k + 1));
}

}  // namespace quorix::parallel
