/*
 * Recognises and converts single free-format values: integers within the 4-byte range, reals
 * rewritten to a normalised form for from_chars, non-finite forms, repeat counts r*, and quoted
 * texts that may run over line ends. Form checks answer only whether a text has a value's syntax,
 * so a caller can tell malformed input from a value out of range. Further helpers count the values
 * left on a line, store text into fixed-length fields, and make offending text printable for
 * diagnostics.
 */
#include "textio/value_syntax.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorix::textio {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The values a field stands for: r for a repeat r*v (or r*, r null values),
// else one.
long values_in(std::string_view field) {
  // A field with no star or one starting with a star is one value, as is any field with a
  // non-digit before its star or a count of zero. "3*7" and "3*" count 3; the count is capped at
  // 1000000000 so it cannot overflow.
  const std::size_t star = field.find('*');
  if (star == 0 || star == std::string_view::npos) return 1;
  long r = 0;
  for (const char c : field.substr(0, star)) {
    if (!is_digit(c)) return 1;
    r = std::min(r * 10 + (c - '0'), 1000000000L);
  }
  return r > 0 ? r : 1;
}

}  // namespace

long values_on(std::string_view rest) {
  long n = 0;
  std::size_t start = 0;
  // Running i up to size closes the last field; adjacent separators make empty fields, which count
  // nothing, so "1, 2*5 /x" counts 1 + 2 + 1 = 4.
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !is_value_separator(rest[i])) continue;
    if (i > start) n += values_in(rest.substr(start, i - start));
    start = i + 1;
  }
  return n;
}

std::optional<std::int32_t> parse_integer(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare sign is no integer.
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping once above 2^31 keeps the int64 from overflowing, while 2^31 itself is let through
    // so "-2147483648" is accepted.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

namespace {

std::string_view without_sign(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s;
}

// The magnitude of an unsigned decimal real: digits with or without a decimal
// point, an optional E or D exponent. Infinity beyond the largest real, zero
// below the smallest.
std::optional<double> decimal_magnitude(std::string_view s) {
  // digits [. digits] [exponent], at least one mantissa digit.
  std::string digits;
  std::size_t i = 0;
  long whole_digits = 0;
  while (i < s.size() && is_digit(s[i])) {
    digits += s[i++];
    ++whole_digits;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) digits += s[i++];
  }
  if (digits.empty()) return std::nullopt;
  long exponent = 0;
  if (i < s.size()) {
    const char e = s[i];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return std::nullopt;
    ++i;
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
    // An exponent letter with no digits after it, as in "1e" or "1e+", is refused.
    if (i == s.size()) return std::nullopt;
    for (; i < s.size(); ++i) {
      if (!is_digit(s[i])) return std::nullopt;
      // Digits past a million are still checked but no longer added, keeping the exponent and
      // scale bounded.
      if (exponent < 1000000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }

  // The value is 0.digits x 10^(whole_digits + exponent); hand the digits over
  // in that normalised form.
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0.0;
  // For "012.5D3": digits "0125", whole_digits 3, first 1, exponent 3, scale 5, so "0.125e5",
  // 12500; the rewrite also turns a D exponent into the e that from_chars reads.
  const long scale = whole_digits - static_cast<long>(first) + exponent;
  std::string normal = "0." + digits.substr(first) + "e" + std::to_string(scale);
  double value = 0.0;
  auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // Out of range with a positive scale is overflow to infinity; otherwise it is underflow, read as
  // zero.
  if (ec == std::errc::result_out_of_range) return scale > 0 ? HUGE_VAL : 0.0;
  if (ec != std::errc() || end != normal.data() + normal.size()) return std::nullopt;
  return value;
}

// The second text must already be lower case.
bool same_letters(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != lower[i]) return false;
  return true;
}

bool is_nan_tag(std::string_view tag) {
  return std::all_of(tag.begin(), tag.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
}

// Inf, Infinity, NaN or NaN(tag) without a sign, in any case.
std::optional<double> non_finite_magnitude(std::string_view s) {
  if (same_letters(s, "inf") || same_letters(s, "infinity")) return HUGE_VAL;
  if (s.size() < 3 || !same_letters(s.substr(0, 3), "nan")) return std::nullopt;
  const std::string_view tag = s.substr(3);
  // A bare "nan" or "nan(tag)" is a NaN, with "nan()" accepted since an empty tag passes; "nanx"
  // is refused.
  if (tag.empty() || (tag.size() >= 2 && tag.front() == '(' && tag.back() == ')' &&
                      is_nan_tag(tag.substr(1, tag.size() - 2))))
    return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

}  // namespace

std::optional<double> parse_real(std::string_view s, RealForms forms) {
  const bool negative = !s.empty() && s[0] == '-';
  s = without_sign(s);
  // Only one sign is removed, so "+-5" is refused by decimal_magnitude.
  std::optional<double> magnitude = decimal_magnitude(s);
  if (forms == RealForms::with_non_finite) {
    if (!magnitude) magnitude = non_finite_magnitude(s);
    // A NaN's sign means nothing, and no output shows it.
    if (magnitude && std::isnan(*magnitude)) return magnitude;
  } else if (magnitude && std::isinf(*magnitude)) {
    return std::nullopt;  // beyond the largest real
  }
  if (!magnitude) return std::nullopt;
  return negative ? -*magnitude : *magnitude;
}

bool has_non_finite_form(std::string_view s) { return non_finite_magnitude(without_sign(s)).has_value(); }

namespace {

// Skips the digits at the start of `s`; how many there were.
std::size_t skip_digits(std::string_view& s) {
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  s.remove_prefix(n);
  return n;
}

}  // namespace

bool has_integer_form(std::string_view s) {
  s = without_sign(s);
  // Any number of digits passes, whatever its size.
  return skip_digits(s) > 0 && s.empty();
}

// The same syntax as decimal_magnitude, without converting, so a real with a huge exponent still
// has real form.
bool has_real_form(std::string_view s) {
  s = without_sign(s);
  std::size_t mantissa = skip_digits(s);
  if (!s.empty() && s[0] == '.') {
    s.remove_prefix(1);
    mantissa += skip_digits(s);
  }
  if (mantissa == 0) return false;
  if (s.empty()) return true;
  if (s[0] != 'e' && s[0] != 'E' && s[0] != 'd' && s[0] != 'D') return false;
  s = without_sign(s.substr(1));
  return skip_digits(s) > 0 && s.empty();
}

void store_text(std::string& target, std::string_view value) {
  // The target's current size is the field length: with 5, "abcdefg" gives "abcde" and "ab" gives
  // "ab   ".
  const std::size_t length = target.size();
  target.assign(value.substr(0, length));
  target.resize(length, ' ');
}

bool read_quoted(LineCursor& cur, std::string& text) {
  const char delimiter = cur.peek();
  cur.advance();
  text.clear();
  for (;;) {
    // Line ends add nothing to the text, so a text running over lines is joined directly.
    if (cur.at_line_end()) {
      if (!cur.next_line()) return false;
      continue;
    }
    const char c = cur.peek();
    cur.advance();
    if (c != delimiter) {
      text += c;
    } else if (cur.peek() == delimiter && !cur.at_line_end()) {
      text += c;
      cur.advance();
    } else {
      return true;
    }
  }
}

std::optional<long> read_repeat(LineCursor& cur) {
  std::size_t k = 0;
  while (is_digit(cur.peek(k))) ++k;
  if (k == 0 || cur.peek(k) != '*') return 1L;
  long r = 0;
  for (std::size_t i = 0; i < k; ++i) {
    r = r * 10 + (cur.peek(i) - '0');
    // Checked after each digit, so r never exceeds ten times the limit; on any failure the cursor
    // is not moved.
    if (r > 1000000000L) return std::nullopt;
  }
  if (r == 0) return std::nullopt;
  cur.advance(k + 1);
  return r;
}

std::string shown(std::string_view s) {
  constexpr std::size_t max_shown = 60;
  std::string out;
  for (char c : s.substr(0, max_shown)) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes outside printable ASCII become '?', so control characters and multi-byte characters
    // never reach a message raw.
    out += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  if (s.size() > max_shown) out += "...";
  return out;
}

}  // namespace quorix::textio
