// The files of a data set: the expression data and the start state read in,
// the five result files written out.
#pragma once

#include <string>

#include "matrix.hpp"
#include "textio/text_input.hpp"

namespace quorix::serial {

// Record i of the file (its values spread over as many lines as they need)
// into column i, for every column. A file that is missing or holds too few
// values stops the run with a line naming it; nothing is created.
void read_columns(const std::string& file_name, Matrix<double>& x);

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
