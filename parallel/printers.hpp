// Matrix printers for inspecting a state by hand: each column of a rows x cols
// matrix (stored column by column) on one line, values run together in their
// fields. Nothing in the program calls them.
#pragma once

#include <span>

#include "matrix.hpp"
#include "textio/text_output.hpp"
#include "trace_files.hpp"

namespace quorix::parallel {

// Integer matrix, (I2) per value, on `out`.
void print_mat(textio::OutStream& out, std::span<const int> m, int rows, int cols);
// Real matrix, (F9.5) per value, on `out`.
void print_mat_f(textio::OutStream& out, std::span<const double> m, int rows, int cols);
// Real vector, (F7.4) per value, one line on `out`.
void print_mat_f1(textio::OutStream& out, std::span<const double> v, int n);

// The same on standard output.
void print_mat(const Matrix<int>& m, int rows, int cols);
void print_mat_f(const Matrix<double>& m, int rows, int cols);
void print_mat_f1(const Vec<double>& v, int n);

// On the worker's measure file; nothing where that file is not open (the
// master, or VERBOSE <= 0).
void print_mat_f29(TraceFiles& files, const Matrix<double>& m, int rows, int cols);
void print_mat_i29(TraceFiles& files, const Matrix<int>& m, int rows, int cols);

}  // namespace quorix::parallel
