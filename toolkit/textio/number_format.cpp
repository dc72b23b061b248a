// Number fields of free-format and edit-list output. Decimal digits are taken
// from the exact binary value and rounded half away from zero, so the digits
// never depend on the C library's rounding of ties.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textio/number_format.hpp"

namespace quorix::textio {

namespace {

// Extra digits asked of the fast conversion beyond the digit that decides the
// rounding; a conversion whose extra digits are all zero may have been rounded
// up into the deciding digit, and is redone exactly.
constexpr int guard_digits = 24;
// Enough digits after the point for the exact expansion of any double
// (at most 767 significant digits; 1074 after the point for the smallest).
constexpr int exact_scientific_digits = 800;
constexpr int exact_fixed_digits = 1100;

std::string to_chars_string(double a, std::chars_format format, int precision) {
  std::string buf(static_cast<std::size_t>(precision) + 400, '\0');
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), a, format, precision);
  if (ec != std::errc()) std::abort();  // the buffer is always large enough
  buf.resize(static_cast<std::size_t>(end - buf.data()));
  return buf;
}

bool all_zero(const std::string& s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i)
    if (s[i] != '0') return false;
  return true;
}

// Adds one unit in the last place of a string of decimal digits; returns true
// when the carry runs out of the front (all nines).
bool increment_digits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return false;
    }
  }
  return true;
}

// |x| (finite, nonzero) as `count` significant digits d1 d2 ... and the
// exponent e of d1.d2... x 10^e.
struct Significant {
  std::string digits;
  int exponent = 0;
};

Significant split_scientific(const std::string& text) {
  // text is "d.ddd...e+XX" (or "de+XX" with no point when precision is 0).
  Significant out;
  std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i)
    if (text[i] != '.') out.digits += text[i];
  out.exponent = std::atoi(text.c_str() + e + 1);
  return out;
}

Significant round_significant(double a, int count) {
  Significant s = split_scientific(to_chars_string(a, std::chars_format::scientific, count + guard_digits));
  if (all_zero(s.digits, static_cast<std::size_t>(count) + 1))
    s = split_scientific(to_chars_string(a, std::chars_format::scientific, exact_scientific_digits));
  const bool up = s.digits[static_cast<std::size_t>(count)] >= '5';
  s.digits.resize(static_cast<std::size_t>(count));
  if (up && increment_digits(s.digits)) {
    s.digits = "1" + std::string(static_cast<std::size_t>(count) - 1, '0');
    ++s.exponent;
  }
  return s;
}

// |x| (finite) rounded to `decimals` digits after the point: the digits before
// the point (at least "0") and the digits after it.
struct Fixed {
  std::string whole;
  std::string fraction;
};

Fixed split_fixed(const std::string& text) {
  std::size_t point = text.find('.');
  if (point == std::string::npos) return {text, ""};
  return {text.substr(0, point), text.substr(point + 1)};
}

Fixed round_fixed(double a, int decimals) {
  Fixed f = split_fixed(to_chars_string(a, std::chars_format::fixed, decimals + guard_digits));
  if (all_zero(f.fraction, static_cast<std::size_t>(decimals) + 1))
    f = split_fixed(to_chars_string(a, std::chars_format::fixed, exact_fixed_digits));
  const bool up = f.fraction[static_cast<std::size_t>(decimals)] >= '5';
  f.fraction.resize(static_cast<std::size_t>(decimals));
  if (up) {
    std::string all = f.whole + f.fraction;
    if (increment_digits(all)) all.insert(all.begin(), '1');
    f.whole = all.substr(0, all.size() - f.fraction.size());
    f.fraction = all.substr(f.whole.size());
  }
  return f;
}

std::string right_justify(const std::string& s, int width) {
  if (static_cast<int>(s.size()) >= width) return s;
  return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

std::string exponent_notation(bool negative, const Significant& s) {
  // One digit, the point, fifteen more, then E, sign and three exponent digits.
  std::string out = negative ? "-" : "";
  out += s.digits[0];
  out += '.';
  out.append(s.digits, 1, std::string::npos);
  out += s.exponent < 0 ? "E-" : "E+";
  std::string e = std::to_string(std::abs(s.exponent));
  out += std::string(e.size() < 3 ? 3 - e.size() : 0, '0') + e;
  return out;
}

}  // namespace

std::string format_iw(std::int32_t x, int w) {
  std::string s = std::to_string(x);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*');
  return right_justify(s, w);
}

std::string format_free_integer(std::int32_t x) { return format_iw(x, 12); }

std::string format_free_real(double x) {
  constexpr int width = 24;
  if (std::isnan(x)) return right_justify("NaN", width);
  if (std::isinf(x)) return right_justify(x < 0 ? "-Infinity" : "Infinity", width);
  const bool negative = std::signbit(x) && x != 0.0;
  const double a = std::fabs(x);
  if (a == 0.0) return right_justify(exponent_notation(false, {std::string(16, '0'), 0}), width);

  // 0.1 <= N < 10^15, N being |x| rounded to 15 significant digits.
  const Significant n = round_significant(a, 15);
  if (n.exponent >= -1 && n.exponent <= 14) {
    std::string body;
    if (n.exponent == -1) {
      body = "0." + n.digits;
    } else {
      const auto before = static_cast<std::size_t>(n.exponent) + 1;
      body = n.digits.substr(0, before) + "." + n.digits.substr(before);
    }
    if (negative) body.insert(body.begin(), '-');
    return right_justify(body, 19) + "     ";
  }
  return right_justify(exponent_notation(negative, round_significant(a, 16)), width);
}

std::string format_fwd(double x, int w, int d) {
  const auto width = static_cast<std::size_t>(w > 0 ? w : 0);
  auto fit = [&](const std::string& s) {
    return s.size() <= width ? right_justify(s, w) : std::string(width, '*');
  };
  if (std::isnan(x)) return fit("NaN");
  if (std::isinf(x)) return fit(x < 0 ? "-Inf" : "Inf");

  const Fixed f = round_fixed(std::fabs(x), d < 0 ? 0 : d);
  // The sign survives rounding to zero, and a negative zero carries it too,
  // as Fortran processors write them.
  const std::string sign = std::signbit(x) ? "-" : "";
  const std::string tail = "." + f.fraction;
  if (f.whole == "0") {
    // The zero before the point only when the field has room for it.
    if (sign.size() + 1 + tail.size() <= width) return right_justify(sign + "0" + tail, w);
    return fit(sign + tail);
  }
  return fit(sign + f.whole + tail);
}

std::string format_shortest(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::string counted(std::int64_t n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : thing.ends_with("s") ? "es" : "s");
}

}  // namespace quorix::textio
