#include "process/process_end.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "process/clean_up.hpp"

namespace quorix::process {

std::string system_reason() { return std::strerror(errno); }

namespace {

ProcessEnd& process_end_hook() {
  static ProcessEnd hook;
  return hook;
}

// Set once a run-time stop has written its line: the process ends with one.
bool stop_reported = false;

// The reason of the first failed write-out of standard output, kept for the
// end of the process.
std::string& first_output_failure() {
  static std::string why;
  return why;
}

// Writes out standard output; the reason when that failed now or before. A
// console that cannot be written loses lines, which a zero status would hide.
std::string standard_output_failure() {
  write_out_standard_output();
  if (!first_output_failure().empty()) return first_output_failure();
  // An earlier write (not a write-out) failed and its reason is gone with errno.
  if (std::ferror(stdout) != 0) return std::strerror(EIO);
  return {};
}

}  // namespace

void write_out_standard_output() {
  if (std::fflush(stdout) != 0 && first_output_failure().empty()) first_output_failure() = system_reason();
}

void write_error_line(std::string_view line) {
  write_out_standard_output();  // a failure shows at the end of the process
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void set_process_end(ProcessEnd end) { process_end_hook() = std::move(end); }

void end_process(int status) {
  // A hook that itself ends up here again (a failing abort) must not loop.
  static bool ending = false;
  if (ending) std::_Exit(status);
  ending = true;

  if (const std::string why = standard_output_failure(); !why.empty() && !stop_reported) {
    write_error_line("write error on standard output: " + why);
    if (status == 0) status = 1;
  }
  std::fflush(nullptr);
  run_clean_ups_at_end();
  if (const ProcessEnd& hook = process_end_hook()) hook(status);
  std::exit(status);
}

void runtime_stop(std::string_view kind, std::string_view file, std::string_view detail) {
  std::string line(kind);
  if (!file.empty()) {
    line += ' ';
    line += file;
  }
  write_error_line(line);
  if (!detail.empty()) write_error_line(detail);
  stop_reported = true;
  end_process(1);
}

}  // namespace quorix::process
