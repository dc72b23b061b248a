// The five result files of a data set; the expression data and the start
// state are read through input_files.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "matrix.hpp"
#include "result_sets/result_set.hpp"

namespace quorix::serial {

// What the sampler leaves for the result files of one data set.
struct DataSetResults {
  Matrix<double> percent_mat;
  Matrix<double> beta_mat;
  Vec<double> log_max;
  Matrix<double> trans_mat;
  Matrix<double> cbeta_mat;
};

// The names of a data set's five result files: "perc", "beta", "logm",
// "cmat" and "cbet" followed by `suffix`, in this order.
std::vector<std::string> result_file_names(const std::string& suffix);

// The bytes of the five result files of `genes` genes and `scores` scores,
// in the order of result_file_names: known from the layouts alone.
std::vector<std::uintmax_t> result_file_sizes(int genes, int scores);

// Creates the temporaries of the five result files, with room on the disk
// for them, before the chain runs, so that a data set whose results cannot be
// written (a full disk included) is found out at once. Nothing when one
// cannot be created; `why` then names it and the reason.
std::optional<ReplacementSet> create_result_files(const std::string& suffix, int genes, int scores,
                                                  std::string& why);

// Writes the five files and puts them in place as one set: a later run
// finds all five of this data set or all five of before, never a mix.
void write_result_files(ReplacementSet& files, const DataSetResults& r);

}  // namespace quorix::serial
