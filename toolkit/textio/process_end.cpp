/*
 * Ends the process in one place: every C stream is flushed, the temporaries of uncommitted
 * replacement sets are removed, the hook from set_process_end runs with the status, then exit
 * follows; runtime_stop writes its reason first.
 */
#include "textio/process_end.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "textio/replacement_set.hpp"

namespace quorix::textio {

namespace {

ProcessEnd& process_end_hook() {
  static ProcessEnd hook;
  return hook;
}

}  // namespace

void set_process_end(ProcessEnd end) { process_end_hook() = std::move(end); }

void end_process(int status) {
  // A hook that itself ends up here again (a failing abort) must not loop.
  static bool ending = false;
  if (ending) std::_Exit(status);
  ending = true;

  std::fflush(nullptr);
  abandon_unfinished_replacements();
  if (const ProcessEnd& hook = process_end_hook()) hook(status);
  std::exit(status);
}

void runtime_stop(std::string_view kind, std::string_view file) {
  // Joins kind and file with one blank: "end of file while reading" and "in.dat" give "end of file
  // while reading in.dat", with exit status 1.
  std::string line(kind);
  if (!file.empty()) {
    line += ' ';
    line += file;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  end_process(1);
}

}  // namespace quorix::textio
