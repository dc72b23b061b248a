// The files of gene records that both programs read: the expression data and
// the start state, one free-format record per column. Every value of a record
// must be written out: an empty field, r* without a value or a slash before
// the last value would leave an element at 0 unnoticed. Each failure is a
// run-time stop naming the file (process/process_end.hpp), before anything is
// sampled or written.
#pragma once

#include <string>

#include "matrix.hpp"

namespace quorix {

// Record i into column i of `data_mat`: the samples of gene i.
//   missing value for gene I (WHAT) while reading FILE
void read_expression_data(const std::string& file, Matrix<double>& data_mat);

// Record j into column j of `b`: the coefficients of gene j's regression.
//   missing value in column J (WHAT) while reading FILE
void read_start_coefficients(const std::string& file, Matrix<double>& b);

// Record j into column j of `t`: the links into gene j. Every entry must be
// one the sampler can take over (is_start_link_value), quoted as written:
//   missing value in column J (WHAT) while reading FILE
//   diagonal entry (I, I) = 'TEXT' of a start structure must truncate to 0 while reading FILE
//   entry (I, J) = 'TEXT' of a start structure must truncate to 0 or 1 while reading FILE
void read_start_structure(const std::string& file, Matrix<double>& t);

// Whether a start T entry truncates toward zero to 0 or 1, and to 0 on the
// diagonal. Any other value gives impossible link counts or an integer beyond
// its range, and a link of a gene to itself fails every structure test, so
// the chain could never add a link. A NaN is refused.
bool is_start_link_value(double x, bool on_diagonal);

}  // namespace quorix
