#include "data_files.hpp"

#include <algorithm>

#include "run_keys.hpp"
#include "textio/text_output.hpp"

namespace quorix::serial {

namespace {

// The whole matrix in one free-format write: three values a line, columns
// running on without new lines.
void write_whole(textio::OutStream& out, const Matrix<double>& x) { out.free().reals(x.span()).end(); }

// One free-format write per column: every column starts a new line.
void write_by_columns(textio::OutStream& out, const Matrix<double>& x) {
  for (int j = 1; j <= x.cols(); ++j) out.free().reals(x.column(j)).end();
}

// Line i: i and the score held in entry i.
void write_scores(textio::OutStream& out, const Vec<double>& log_max) {
  for (int i = 1; i <= log_max.size(); ++i) out.write_free({i, log_max(i)});
}

}  // namespace

std::vector<std::string> result_file_names(const std::string& suffix) {
  std::vector<std::string> names;
  for (const char* prefix : {"perc", "beta", "logm", "cmat", "cbet"})
    names.push_back(textio::trim(padded_file_name(prefix, suffix)));
  return names;
}

std::vector<std::uintmax_t> result_file_sizes(int genes, int scores) {
  const auto n = static_cast<std::size_t>(std::max(genes, 0));
  const std::uintmax_t whole = textio::free_record_length(0, n * n);
  const std::uintmax_t by_columns = n * textio::free_record_length(0, n);
  const std::uintmax_t score_lines = static_cast<std::uintmax_t>(std::max(scores, 0)) * textio::free_record_length(1, 1);
  return {whole, whole, score_lines, by_columns, by_columns};
}

std::optional<ReplacementSet> create_result_files(const std::string& suffix, int genes, int scores,
                                                  std::string& why) {
  return ReplacementSet::try_create(result_file_names(suffix), why, result_file_sizes(genes, scores));
}

void write_result_files(ReplacementSet& files, const DataSetResults& r) {
  write_whole(files.file(0), r.percent_mat);
  write_whole(files.file(1), r.beta_mat);
  write_scores(files.file(2), r.log_max);
  write_by_columns(files.file(3), r.trans_mat);
  write_by_columns(files.file(4), r.cbeta_mat);
  files.commit();
}

}  // namespace quorix::serial
