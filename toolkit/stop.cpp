#include "stop.hpp"

#include <string>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "process/process_end.hpp"
#include "textio/text_output.hpp"

namespace quorix {

void nrerror(std::string_view message) {
  textio::OutStream::standard_output().write_free({std::string_view("nrerror: "), message});
  // The reason goes to the error stream too: a user who watches only that one
  // would otherwise see a stop without a cause.
  process::write_error_line("nrerror: " + std::string(message));
  process::write_error_line("program terminated by nrerror");
  process::end_process(1);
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
