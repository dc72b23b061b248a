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

void write_error_line(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stderr); }

// Writes out standard output; the reason when that failed now or before. A
// console that cannot be written loses lines, which a zero status would hide.
std::string standard_output_failure() {
  if (std::fflush(stdout) != 0) return system_reason();
  // An earlier write failed and its reason is gone with errno.
  if (std::ferror(stdout) != 0) return std::strerror(EIO);
  return {};
}

}  // namespace

void set_process_end(ProcessEnd end) { process_end_hook() = std::move(end); }

void end_process(int status) {
  // A hook that itself ends up here again (a failing abort) must not loop.
  static bool ending = false;
  if (ending) std::_Exit(status);
  ending = true;

  if (const std::string why = standard_output_failure(); !why.empty() && !stop_reported) {
    write_error_line("write error on standard output: " + why + "\n");
    if (status == 0) status = 1;
  }
  std::fflush(nullptr);
  run_clean_ups_at_end();
  if (const ProcessEnd& hook = process_end_hook()) hook(status);
  std::exit(status);
}

void runtime_stop(std::string_view kind, std::string_view file) {
  std::string line(kind);
  if (!file.empty()) {
    line += ' ';
    line += file;
  }
  line += '\n';
  write_error_line(line);
  stop_reported = true;
  end_process(1);
}

}  // namespace quorix::process
