#include "data_files.hpp"

#include "run_keys.hpp"
#include "textio/text_output.hpp"

namespace quorix::serial {

namespace {

std::string result_name(std::string_view prefix, const std::string& suffix) {
  return textio::trim(padded_file_name(prefix, suffix));
}

// The whole matrix in one free-format write: three values a line, columns
// running on without new lines.
void write_whole(const std::string& name, const Matrix<double>& x) {
  auto out = textio::OutStream::open_replacing(name);
  out.free().reals(x.span()).end();
  out.close();
}

// One free-format write per column: every column starts a new line.
void write_by_columns(const std::string& name, const Matrix<double>& x) {
  auto out = textio::OutStream::open_replacing(name);
  for (int j = 1; j <= x.cols(); ++j) out.free().reals(x.column(j)).end();
  out.close();
}

// Line i: i and the score held in entry i.
void write_scores(const std::string& name, const Vec<double>& log_max) {
  auto out = textio::OutStream::open_replacing(name);
  for (int i = 1; i <= log_max.size(); ++i) out.write_free({i, log_max(i)});
  out.close();
}

}  // namespace

void write_result_files(const std::string& suffix, const DataSetResults& r) {
  write_whole(result_name("perc", suffix), r.percent_mat);
  write_whole(result_name("beta", suffix), r.beta_mat);
  write_scores(result_name("logm", suffix), r.log_max);
  write_by_columns(result_name("cmat", suffix), r.trans_mat);
  write_by_columns(result_name("cbet", suffix), r.cbeta_mat);
}

}  // namespace quorix::serial
