#include "printers.hpp"

#include <cstddef>
#include <string_view>

namespace quorix::parallel {

namespace {

using textio::OutStream;

// Ends a line left open by non-advancing writes with a free-format empty text.
void close_free(OutStream& out) { out.write_free({std::string_view{}}); }

// Column k of a rows x cols matrix on one line each. Columns that the storage
// does not hold in full are not printed.
template <typename T>
void print_columns(OutStream& out, std::span<const T> m, int rows, int cols, std::string_view format) {
  const std::size_t r = rows > 0 ? static_cast<std::size_t>(rows) : 0;
  for (int k = 1; k <= cols; ++k) {
    const std::size_t first = r * static_cast<std::size_t>(k - 1);
    if (first + r > m.size()) return;
    for (std::size_t i = 0; i < r; ++i) out.edit(format, {m[first + i]});
    close_free(out);
  }
}

}  // namespace

void print_mat(OutStream& out, std::span<const int> m, int rows, int cols) {
  print_columns(out, m, rows, cols, "(I2,$)");
}

void print_mat_f(OutStream& out, std::span<const double> m, int rows, int cols) {
  print_columns(out, m, rows, cols, "(F9.5,$)");
}

void print_mat_f1(OutStream& out, std::span<const double> v, int n) {
  for (int i = 0; i < n && static_cast<std::size_t>(i) < v.size(); ++i)
    out.edit("(F7.4,$)", {v[static_cast<std::size_t>(i)]});
  close_free(out);
}

void print_mat(const Matrix<int>& m, int rows, int cols) {
  print_mat(OutStream::standard_output(), m.span(), rows, cols);
}

void print_mat_f(const Matrix<double>& m, int rows, int cols) {
  print_mat_f(OutStream::standard_output(), m.span(), rows, cols);
}

void print_mat_f1(const Vec<double>& v, int n) { print_mat_f1(OutStream::standard_output(), v.span(), n); }

void print_mat_f29(TraceFiles& files, const Matrix<double>& m, int rows, int cols) {
  if (files.measure) print_mat_f(*files.measure, m.span(), rows, cols);
}

void print_mat_i29(TraceFiles& files, const Matrix<int>& m, int rows, int cols) {
  if (files.measure) print_mat(*files.measure, m.span(), rows, cols);
}

}  // namespace quorix::parallel
