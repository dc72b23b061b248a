/*
 * Turns an edit list string into a flat vector of descriptors and drives a LineWriter with them.
 * ListParser walks the string once, stops the run on any malformed list, and expands repeat counts
 * so that apply_edit_list sees one descriptor per field. apply_edit_list parses the list again on
 * every call. It pairs data descriptors with items in order, hands skips to the writer and notes
 * the $ marker, while field() checks each item's variant against its descriptor and calls the
 * number formatters.
 */
#include "textio/edit_list.hpp"

#include <cctype>
#include <string>

#include "process/process_end.hpp"

namespace quorix::textio {

namespace {

// Marked noreturn so that callers such as field() may end right after calling it; the message
// quotes the whole list.
[[noreturn]] void bad_list(std::string_view format, std::string_view why) {
  process::runtime_stop("bad edit list '" + std::string(format) + "': " + std::string(why));
}

class ListParser {
 public:
  explicit ListParser(std::string_view format) : format_(format) {}

  std::vector<EditDescriptor> parse() {
    skip_blanks();
    expect('(');
    std::vector<EditDescriptor> list;
    skip_blanks();
    if (peek() == ')') bad_list(format_, "empty list");
    for (;;) {
      descriptor(list);
      skip_blanks();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect(')');
      break;
    }
    skip_blanks();
    if (pos_ != format_.size()) bad_list(format_, "text after the closing parenthesis");
    return list;
  }

 private:
  char peek() const { return pos_ < format_.size() ? format_[pos_] : '\0'; }
  char upper() const { return static_cast<char>(std::toupper(static_cast<unsigned char>(peek()))); }
  void skip_blanks() {
    while (peek() == ' ') ++pos_;
  }
  void expect(char c) {
    skip_blanks();
    if (peek() != c) bad_list(format_, std::string("expected '") + c + "'");
    ++pos_;
  }
  bool at_digit() const { return std::isdigit(static_cast<unsigned char>(peek())) != 0; }
  // A positive count of at most four digits, or -1 when there is none.
  int number() {
    if (!at_digit()) return -1;
    int n = 0;
    int digits = 0;
    while (at_digit()) {
      n = n * 10 + (peek() - '0');
      ++pos_;
      // The fifth digit stops the run, so the largest count or width is 9999 and "12345I3" is
      // refused.
      if (++digits > 4) bad_list(format_, "number too large");
    }
    return n;
  }
  int required_number() {
    int n = number();
    if (n < 0) bad_list(format_, "a number is missing");
    return n;
  }

  void descriptor(std::vector<EditDescriptor>& list) {
    using Kind = EditDescriptor::Kind;
    skip_blanks();
    const int repeat = number();
    if (repeat == 0) bad_list(format_, "zero count");
    EditDescriptor d{Kind::text};
    const char c = upper();
    // The letter is consumed even at the end of the string, where peek() yields '\0' and the
    // default case refuses it.
    ++pos_;
    switch (c) {
      case 'A':
        d.kind = Kind::text;
        break;
      case 'I':
        d.kind = Kind::integer;
        d.width = required_number();
        if (d.width == 0) bad_list(format_, "zero width");
        break;
      case 'F':
        d.kind = Kind::real;
        d.width = required_number();
        if (d.width == 0) bad_list(format_, "zero width");
        expect('.');
        d.decimals = required_number();
        break;
      case 'T':
        if (upper() != 'R') bad_list(format_, "unknown descriptor");
        ++pos_;
        // TR takes its count after the letters ("TR4") and nX before them ("3X"); a leading count
        // on TR is refused, and TR0 skips no columns.
        if (repeat > 0) bad_list(format_, "count before TR");
        d.kind = Kind::skip;
        d.count = required_number();
        list.push_back(d);
        return;
      case 'X':
        if (repeat < 0) bad_list(format_, "X without a count");
        d.kind = Kind::skip;
        d.count = repeat;
        list.push_back(d);
        return;
      case '$':
        if (repeat > 0) bad_list(format_, "count before $");
        d.kind = Kind::non_advancing;
        list.push_back(d);
        return;
      default:
        bad_list(format_, "unknown descriptor");
    }
    list.insert(list.end(), static_cast<std::size_t>(repeat > 0 ? repeat : 1), d);
  }

  std::string_view format_;
  std::size_t pos_ = 0;
};

// Text items go out whole with no width. A variant that does not match the descriptor, such as a
// double under I3, stops the run.
std::string field(std::string_view format, const EditDescriptor& d, const Item& item) {
  using Kind = EditDescriptor::Kind;
  if (d.kind == Kind::text) {
    if (const auto* s = std::get_if<std::string_view>(&item)) return std::string(*s);
  } else if (d.kind == Kind::integer) {
    if (const auto* i = std::get_if<std::int32_t>(&item)) return format_iw(*i, d.width);
  } else if (const auto* x = std::get_if<double>(&item)) {
    return format_fwd(*x, d.width, d.decimals);
  }
  bad_list(format, "an item is not of its descriptor's kind");
}

}  // namespace

std::vector<EditDescriptor> parse_edit_list(std::string_view format) { return ListParser(format).parse(); }

bool apply_edit_list(LineWriter& line, std::string_view format, std::span<const Item> items) {
  const std::vector<EditDescriptor> list = parse_edit_list(format);
  bool any_data = false;
  for (const EditDescriptor& d : list) any_data = any_data || d.takes_item();
  // With items but no data descriptor, the outer loop would never consume an item and would repeat
  // without end.
  if (!any_data && !items.empty()) bad_list(format, "items but no data descriptor");

  std::size_t next = 0;
  // For "(I3,$)" and items {1, 2}: the first pass writes 1 and, with an item left, ends the line;
  // the second writes 2, meets $ and returns true with the line pending.
  for (;;) {
    // Reset on each pass, so only a $ met in the pass where the items run out leaves the line
    // pending.
    bool non_advancing = false;
    for (const EditDescriptor& d : list) {
      if (d.takes_item()) {
        // The write stops at the first data descriptor left without an item, and nothing after it
        // is reached, not even a $; with no items at all, "(I3)" writes an empty line.
        if (next == items.size()) {
          if (!non_advancing) line.end_line();
          return non_advancing;
        }
        line.put(field(format, d, items[next++]));
      } else if (d.kind == EditDescriptor::Kind::skip) {
        line.skip(d.count);
      } else {
        non_advancing = true;
      }
    }
    if (next == items.size()) {
      if (!non_advancing) line.end_line();
      return non_advancing;
    }
    // More items than data descriptors: a new line, and the list again.
    line.end_line();
  }
}

}  // namespace quorix::textio
