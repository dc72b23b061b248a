#include "stop.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "text_output.hpp"

namespace quorix {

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
  textio::abandon_unfinished_replacements();
  if (const ProcessEnd& hook = process_end_hook()) hook(status);
  std::exit(status);
}

void nrerror(std::string_view message) {
  textio::OutStream::standard_output().write_free({std::string_view("nrerror: "), message});
  std::fflush(stdout);  // the record comes before the stop text when both streams go to one place
  std::fputs("program terminated by nrerror\n", stderr);
  end_process(1);
}

void runtime_stop(std::string_view kind, std::string_view file) {
  std::string line(kind);
  if (!file.empty()) {
    line += ' ';
    line += file;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  end_process(1);
}

void set_floating_point_mode() {
#if defined(__SSE__) || defined(__x86_64__)
  // MXCSR bit 15 flushes denormal results to zero, bit 6 treats denormal operands as zero.
  constexpr unsigned flush_to_zero = 0x8000;
  constexpr unsigned denormals_are_zero = 0x0040;
  _mm_setcsr(_mm_getcsr() | flush_to_zero | denormals_are_zero);
#endif
}

}  // namespace quorix
