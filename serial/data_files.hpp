// The five result files of a data set; the expression data and the start
// state are read through input_files.hpp.
#pragma once

#include <string>

#include "matrix.hpp"

namespace quorix::serial {

// What the sampler leaves for the result files of one data set.
struct DataSetResults {
  Matrix<double> percent_mat;
  Matrix<double> beta_mat;
  Vec<double> log_max;
  Matrix<double> trans_mat;
  Matrix<double> cbeta_mat;
};

// "perc", "beta", "logm", "cmat" and "cbet" followed by `suffix`, in this
// order. Each file is written beside its target and renamed over it, so an
// interrupted run never leaves a truncated state file behind.
void write_result_files(const std::string& suffix, const DataSetResults& r);

}  // namespace quorix::serial
