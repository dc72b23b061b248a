#include "input_files.hpp"

#include <vector>

#include "process/process_end.hpp"
#include "textio/text_input.hpp"
#include "textio/value_syntax.hpp"

namespace quorix {

namespace {

using textio::ReadError;
using textio::ReadOptions;
using textio::ReadStatus;

// Reads the next record of `in` into `values`; a failure stops the run, a
// missing value named with `record` ("for gene 2", "in column 3").
void read_record(textio::InStream& in, std::span<double> values, const std::string& record,
                 std::vector<std::string>* written = nullptr) {
  const ReadStatus status = in.try_read(std::vector<textio::Target>{values}, ReadOptions{true, written});
  if (status.error == ReadError::missing_value)
    textio::runtime_stop("missing value " + record + " (" + status.detail + ") while reading", in.name());
  if (!status) textio::runtime_stop(textio::stop_phrase(status), in.name());
}

std::string in_column(int j) { return "in column " + std::to_string(j); }

std::string entry(int i, int j) { return "(" + std::to_string(i) + ", " + std::to_string(j) + ")"; }

}  // namespace

void read_expression_data(const std::string& file, Matrix<double>& data_mat) {
  textio::InStream in = textio::InStream::open(file);
  for (int i = 1; i <= data_mat.cols(); ++i) read_record(in, data_mat.column(i), "for gene " + std::to_string(i));
}

void read_start_coefficients(const std::string& file, Matrix<double>& b) {
  textio::InStream in = textio::InStream::open(file);
  for (int j = 1; j <= b.cols(); ++j) read_record(in, b.column(j), in_column(j));
}

void read_start_structure(const std::string& file, Matrix<double>& t) {
  textio::InStream in = textio::InStream::open(file);
  std::vector<std::string> written;
  for (int j = 1; j <= t.cols(); ++j) {
    read_record(in, t.column(j), in_column(j), &written);
    for (int i = 1; i <= t.rows(); ++i) {
      if (is_start_link_value(t(i, j), i == j)) continue;
      const std::string value = entry(i, j) + " = '" + textio::shown(written[static_cast<std::size_t>(i - 1)]) + "'";
      textio::runtime_stop(i == j ? "diagonal entry " + value + " of a start structure must truncate to 0 while reading"
                                  : "entry " + value + " of a start structure must truncate to 0 or 1 while reading",
                           in.name());
    }
  }
}

bool is_start_link_value(double x, bool on_diagonal) {
  // Truncation toward zero gives 0 on (-1, 1) and 1 on [1, 2); a NaN is in neither.
  if (x > -1.0 && x < 1.0) return true;
  return !on_diagonal && x >= 1.0 && x < 2.0;
}

}  // namespace quorix
