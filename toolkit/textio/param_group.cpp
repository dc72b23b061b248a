#include "textio/param_group.hpp"

#include <cctype>
#include <optional>

#include "textio/line_cursor.hpp"
#include "textio/value_syntax.hpp"

namespace quorix::textio {

namespace {

constexpr int group_read = 0;
constexpr int stream_ended = -1;
constexpr int malformed = 1;

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_group_mark(char c) { return c == '&' || c == '$'; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Ends an unquoted value inside a group.
bool ends_value(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == LineCursor::line_end || c == '&' || c == '$' ||
         c == '!' || c == '?';
}

// Skips blanks, line ends and comments. False at the end of the stream.
bool skip_space(LineCursor& cur) {
  for (;;) {
    cur.skip_blanks();
    if (cur.peek() == '!') cur.skip_to_line_end();
    if (!cur.at_line_end()) return true;
    if (!cur.next_line()) return false;
  }
}

// Moves to just after "&NAME" or "$NAME"; false when the stream ends first.
bool find_group(LineCursor& cur, std::string_view name) {
  for (;;) {
    while (!cur.at_line_end()) {
      const bool mark = is_group_mark(cur.peek());
      cur.advance();
      if (!mark) continue;
      const std::string_view rest = cur.rest();
      if (rest.size() >= name.size() && same_name(rest.substr(0, name.size()), name) &&
          (rest.size() == name.size() || !is_name_char(rest[name.size()]))) {
        cur.advance(name.size());
        return true;
      }
    }
    if (!cur.next_line()) return false;
  }
}

// The separator after a value: blanks, at most one comma.
int after_value(LineCursor& cur) {
  cur.skip_blanks();
  if (cur.peek() == ',') cur.advance();
  return group_read;
}

using Binding = std::variant<std::int32_t*, double*, std::string*>;

// Reads the value after "key =" and stores it. Returns 0, or the status that
// ends the read.
int read_value(LineCursor& cur, const Binding& target) {
  if (!skip_space(cur)) return stream_ended;
  const char c = cur.peek();
  if (c == ',') {  // a null value: the key keeps its value
    cur.advance();
    return group_read;
  }
  if (c == '/' || is_group_mark(c)) return group_read;  // null value, then the end

  const std::string_view before = cur.rest();
  const std::optional<long> repeat = read_repeat(cur);
  if (!repeat || *repeat > 1) return malformed;  // a key holds one value
  const bool had_count = cur.rest().size() != before.size();
  if (had_count && ends_value(cur.peek())) return after_value(cur);  // "1*": a null value

  std::string value;
  bool quoted = false;
  if (cur.peek() == '\'' || cur.peek() == '"') {
    quoted = true;
    if (!read_quoted(cur, value)) return stream_ended;
    if (!ends_value(cur.peek())) return malformed;
  } else {
    while (!ends_value(cur.peek())) {
      value += cur.peek();
      cur.advance();
    }
  }

  if (auto* const* text = std::get_if<std::string*>(&target)) {
    store_text(**text, value);
  } else if (quoted) {
    return malformed;
  } else if (auto* const* integer = std::get_if<std::int32_t*>(&target)) {
    const auto v = parse_integer(value);
    if (!v) return malformed;
    **integer = *v;
  } else {
    const auto v = parse_real(value);
    if (!v) return malformed;
    *std::get<double*>(target) = *v;
  }

  return after_value(cur);
}

const GroupKey* find_key(const ParamGroup& group, std::string_view name) {
  for (const GroupKey& key : group.keys)
    if (same_name(key.name, name)) return &key;
  return nullptr;
}

}  // namespace

int read_group(InStream& in, const ParamGroup& group) {
  LineCursor cur(in);
  if (!cur.next_line() || !find_group(cur, group.name)) return stream_ended;
  for (;;) {
    if (!skip_space(cur)) return stream_ended;
    const char c = cur.peek();
    if (c == '/' || is_group_mark(c)) return group_read;
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) return malformed;

    std::string name;
    while (is_name_char(cur.peek())) {
      name += cur.peek();
      cur.advance();
    }
    const GroupKey* key = find_key(group, name);
    if (key == nullptr) return malformed;
    if (!skip_space(cur)) return stream_ended;
    if (cur.peek() != '=') return malformed;
    cur.advance();
    if (const int status = read_value(cur, key->target); status != group_read) return status;
  }
}

void echo_group(OutStream& out, const ParamGroup& group) {
  out.free().text("&" + [&] {
    std::string n;
    for (char c : group.name) n += upper(c);
    return n;
  }());
  for (std::size_t i = 0; i < group.keys.size(); ++i) {
    const GroupKey& key = group.keys[i];
    std::string head;
    for (char c : key.name) head += upper(c);
    head.append(8 - head.size() % 8, ' ');
    head += '=';
    FreeRecord line = out.free();
    line.text(head);
    std::visit(
        [&line](auto* value) {
          using T = std::remove_pointer_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::int32_t>) {
            line.text(format_free_integer(*value));
          } else if constexpr (std::is_same_v<T, double>) {
            line.text(format_free_real(*value));
          } else {
            line.text(" ").text(*value);
          }
        },
        key.target);
    if (i + 1 < group.keys.size()) line.text(",");
    line.end();
  }
  out.free().text("/");
}

}  // namespace quorix::textio
