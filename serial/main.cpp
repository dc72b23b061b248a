// serialQuorix: one Gibbs chain per data set, for up to ten data sets listed
// on standard input, each described by its own parameter file.
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "data_files.hpp"
#include "exact_fit.hpp"
#include "init.hpp"
#include "input_files.hpp"
#include "mcmc.hpp"
#include "quorix_global.hpp"
#include "run_keys.hpp"
#include "start_state.hpp"
#include "stop.hpp"
#include "process/process_end.hpp"
#include "process/stop_signals.hpp"
#include "textio/textio.hpp"

namespace {

using namespace quorix;
using namespace quorix::serial;
using textio::InStream;
using textio::OutStream;

constexpr int max_data_sets = 10;

// A line that skips a data set: one blank and the text, on one line however
// long the text (a free-format write would break it at 80 columns).
void report(OutStream& out, const std::string& line) { out.edit("(1X,A)", {std::string_view(line)}); }

// Reads the data set's parameter group and echoes it. False when the data set
// is to be skipped: its parameter file cannot be opened or holds no group, its
// group is malformed, or its sizes are refused (each reported with one line,
// and a line on the error stream that says why where the console's is terse).
bool read_run_description(const std::string& parameter_file, const textio::ParamGroup& group, const RunKeys& keys) {
  auto& out = OutStream::standard_output();
  std::string why;
  std::optional<InStream> in = InStream::try_open(parameter_file, why);
  if (!in) {
    report(out, "cannot open " + parameter_file);
    process::write_error_line(why);
    return false;
  }
  // A group whose file ends before its closing slash counts as read; a file
  // without the group would otherwise run the keys of the data set before.
  std::string refused;
  std::string after_group;
  const textio::GroupStatus status = textio::read_group(*in, group, &refused, &after_group);
  if (status == textio::GroupStatus::malformed || status == textio::GroupStatus::not_found) {
    out.write_free({"input data is inappropriate."});
    process::write_error_line(refused);
    return false;
  }
  if (!after_group.empty()) process::write_error_line(after_group);
  textio::echo_group(out, group);
  in.reset();
  if (const auto line = refusal(keys)) {
    report(out, *line);
    return false;
  }
  return true;
}

const SizeNames size_names{"GENE_NUMBER", "SAMPLE_SIZE"};

// Everything after a run description was accepted: state, chain, result
// files. False when the data set is skipped because its result files cannot
// be created (reported with one line); that is found out before the chain.
bool run_data_set(QuorixState& g, const RunKeys& keys) {
  const int n = keys.gene_number;
  Matrix<double> data_mat(keys.sample_size, n);
  DataSetResults r{Matrix<double>(n, n), Matrix<double>(n, n), Vec<double>(), Matrix<double>(n, n),
                   Matrix<double>(n, n)};
  const std::string suffix = file_suffix(keys.array_data);
  if (const auto line = exact_fit_warning("GENE_NUMBER", n, "SAMPLE_SIZE", keys.sample_size))
    process::write_error_line(textio::trim(keys.array_data) + ": " + *line);

  if (keys.icont == 1) read_start_state(suffix, r.trans_mat, r.cbeta_mat, size_names);
  init(g, keys.gibbs_number, n, keys.sample_size, degree1, keys.degree2);
  r.log_max = Vec<double>(n_log_entries(keys.gibbs_number), 0.0);
  const std::string array_data = textio::trim(keys.array_data);
  write_unread_note(read_expression_data(array_data, data_mat, size_names));
  refuse_unexpressed_genes(array_data, data_mat);

  // A chain may run for hours, and a stop signal cannot write out buffered
  // lines: the console shows what ran before the chain starts, and does so
  // before the result files appear, which a watcher may take as the start.
  OutStream::standard_output().flush();
  std::string why;
  std::optional<ReplacementSet> result_files = create_result_files(suffix, n, r.log_max.size(), why);
  if (!result_files) {
    final(g);
    report(OutStream::standard_output(), why);
    return false;
  }

  mcmc(g, data_mat, r.percent_mat, r.beta_mat, r.log_max, r.trans_mat, r.cbeta_mat, keys.icont);

  write_result_files(*result_files, r);
  final(g);
  return true;
}

// A data set's data file and its result files, named and as places on the
// disk ("sub/./x" and "sub/x" are one file).
struct ResultOwner {
  std::string array_data;
  std::vector<std::string> names;
  std::vector<std::string> places;
};

ResultOwner result_owner(const RunKeys& keys) {
  ResultOwner owner{textio::trim(keys.array_data), result_file_names(file_suffix(keys.array_data)), {}};
  for (const std::string& name : owner.names)
    owner.places.push_back(std::filesystem::path(name).lexically_normal().string());
  return owner;
}

// The line that skips a data set whose results would replace those of an
// earlier data set of the run that wrote them from another data file, or
// nothing. The same data file again continues its own chain: no conflict.
std::optional<std::string> result_conflict(const std::vector<ResultOwner>& earlier, const ResultOwner& current) {
  for (const ResultOwner& e : earlier) {
    if (e.array_data == current.array_data || e.places != current.places) continue;
    const std::vector<std::string>& n = current.names;
    return current.array_data + ": its results would replace those of " + e.array_data + " (both write " + n[0] +
           ", " + n[1] + ", " + n[2] + ", " + n[3] + " and " + n[4] + ")";
  }
  return std::nullopt;
}

// The marker of a running job; someone else creates it, and its absence is no error.
void remove_running_marker() {
  std::error_code ignored;
  std::filesystem::remove(".running", ignored);
}

// Reads the data-set list and runs every data set; returns the exit status.
int run_data_sets() {
  auto& in = InStream::standard_input();
  auto& out = OutStream::standard_output();
  QuorixState g;
  RunKeys keys;
  const textio::ParamGroup group = input_data_group(keys);

  std::int32_t n_data = 0;
  in.read({&n_data});
  out.write_free({n_data});
  out.write_free({"degree2=", keys.degree2});
  if (n_data > max_data_sets) {
    out.write_free({"number of data should not exceed ten."});
    return 1;
  }
  if (n_data < 0) {  // 0 is a run with nothing to do; below it, a mistake
    out.write_free({"number of data should not be negative (" + std::to_string(n_data) + " asked for)."});
    return 1;
  }

  bool every_data_set_ran = true;
  std::vector<ResultOwner> written;  // the data sets that wrote their results
  for (int e = 1; e <= n_data; ++e) {
    std::string data_list(name_length, ' ');
    in.read({&data_list});
    const std::string parameter_file = textio::trim(data_list);
    out.write_free({"open : ", std::string_view(parameter_file)});
    out.write_free({});
    if (!read_run_description(parameter_file, group, keys)) {
      every_data_set_ran = false;
      continue;
    }
    ResultOwner owner = result_owner(keys);
    if (const auto line = result_conflict(written, owner)) {
      report(out, *line);
      every_data_set_ran = false;
      continue;
    }
    if (!run_data_set(g, keys)) {
      every_data_set_ran = false;
      continue;
    }
    written.push_back(std::move(owner));
  }

  remove_running_marker();
  return every_data_set_ran ? 0 : 1;
}

}  // namespace

int main() {
  process::end_on_stop_signals("serialQuorix");
  set_floating_point_mode();
  try {
    process::end_process(run_data_sets());
  } catch (const std::bad_alloc&) {
    // Sizes beyond the machine are refused before this; what the system
    // still cannot give ends the run like any other resource failure.
    process::runtime_stop("cannot allocate memory");
  } catch (const std::length_error&) {
    process::runtime_stop("cannot allocate memory");
  }
}
