// Number fields of free-format and edit-list output.
#pragma once

#include <cstdint>
#include <string>

namespace quorix::textio {

// Field formatters, exposed for tests and for callers that build lines by hand.
// Digits come from the exact binary value; an exact tie rounds away from zero.
// Reals in free format: 15 significant digits in fixed notation, 16 in
// exponent notation. Fw.d of NaN or an infinity is NaN, Inf or -Inf
// right-justified, or asterisks when the field is too narrow; a negative value
// that rounds to zero, and a negative zero, keep their minus sign (-0.00).
std::string format_free_integer(std::int32_t x);  // 12 columns
std::string format_free_real(double x);           // 24 columns
std::string format_iw(std::int32_t x, int w);
std::string format_fwd(double x, int w, int d);
// The shortest text that reads back as x ("0.1", "-2.5", "nan", "inf"), for
// messages that quote a refused value.
std::string format_shortest(double x);
// A count and its noun for messages: "1 step", "20 steps", "2 processes"
// (`thing` in the singular; "es" after a final s).
std::string counted(std::int64_t n, const std::string& thing);

}  // namespace quorix::textio
