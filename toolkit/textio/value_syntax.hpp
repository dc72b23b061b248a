// The forms of single values in free-format input and in the parameter group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textio/line_cursor.hpp"
#include "textio/text_input.hpp"

namespace quorix::textio {

// An optional sign and decimal digits, within the 4-byte range.
std::optional<std::int32_t> parse_integer(std::string_view s);
// An optional sign, digits with or without a decimal point, an optional
// exponent introduced by E or D; one too small for an 8-byte real becomes
// zero. With RealForms::finite a value beyond its range is refused; with
// RealForms::with_non_finite it is an infinity of its sign, and Inf, Infinity,
// NaN and NaN(tag) (a tag of letters, digits and underscores) are read too, in
// any case and with an optional sign, a NaN without its sign.
std::optional<double> parse_real(std::string_view s, RealForms forms = RealForms::finite);
// Whether a text is Inf, Infinity, NaN or NaN(tag) as above.
bool has_non_finite_form(std::string_view s);

// What separates free-format values on a line: blanks, tabs, commas and the
// slash that ends a read.
inline bool is_value_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

// The values on the rest of a line that a read left: its fields between
// value separators, a repeat r*v (or r*) counting as its r copies.
long values_on(std::string_view rest);

// Whether a text has the form of an integer or of a real, whatever its size:
// a value of that form that the parsers above refuse is out of range.
bool has_integer_form(std::string_view s);
bool has_real_form(std::string_view s);

// Stores a text into a fixed-length text: cut on the right, or padded with blanks.
void store_text(std::string& target, std::string_view value);

// Reads a text between apostrophes or quotation marks, the cursor on the
// opening one; a doubled delimiter stands for one, and the text may run on
// over line ends. Leaves the cursor after the closing delimiter. False when
// the stream ends first.
bool read_quoted(LineCursor& cur, std::string& text);

// A repeat count "r*" at the cursor: its value (1 when there is none), the
// cursor moved past the star. Nothing when the count is zero or too large.
std::optional<long> read_repeat(LineCursor& cur);

// A short, printable form of offending text, for diagnostics.
std::string shown(std::string_view s);

}  // namespace quorix::textio
