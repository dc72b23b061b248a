/*
 * Reads one named parameter group, a block of the form "&NAME key = value, ... /", from an input
 * stream into the variables its keys are bound to, and echoes a group back in free format.
 * read_group drives read_assignments, which loads the first line, finds the group with find_group,
 * then loops over key, '=' and value until a slash or another group mark. read_value parses each
 * value by the type of the bound variable. A failure returns a GroupStatus, and a why string that
 * read_group prefixes with the stream and group names.
 */
#include "textio/param_group.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "textio/line_cursor.hpp"
#include "textio/value_syntax.hpp"

namespace quorix::textio {

namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_group_mark(char c) { return c == '&' || c == '$'; }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Case-insensitive, for both group and key names, so a line "&run" finds a group named RUN.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Ends an unquoted value inside a group.
bool ends_value(char c) {
  // A group mark ends a value too, so "n=5&end" stores 5 before the group ends.
  return c == ' ' || c == '\t' || c == ',' || c == '/' || c == LineCursor::line_end || c == '&' || c == '$' ||
         c == '!' || c == '?';
}

// Skips blanks, line ends and comments. False at the end of the stream.
bool skip_space(LineCursor& cur) {
  // Crosses line ends, so the '=' and the value may sit on later lines than their key.
  for (;;) {
    cur.skip_blanks();
    if (cur.peek() == '!') cur.skip_to_line_end();
    if (!cur.at_line_end()) return true;
    if (!cur.next_line()) return false;
  }
}

// Moves to just after "&NAME" or "$NAME"; false when the stream ends first.
// A comment may hold a group, an old setting kept for reference: as a Fortran
// namelist read does, the search passes over it.
bool find_group(LineCursor& cur, std::string_view name) {
  for (;;) {
    while (!cur.at_line_end()) {
      if (cur.peek() == '!') {
        cur.skip_to_line_end();
        break;
      }
      const bool mark = is_group_mark(cur.peek());
      cur.advance();
      if (!mark) continue;
      const std::string_view rest = cur.rest();
      // A mark may stand anywhere on a line outside a comment, but the name must not run on, so
      // "&RUNTIME" does not match a group named RUN.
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
GroupStatus after_value(LineCursor& cur) {
  // A second comma is left in place, and read_assignments then refuses it as "',' where a key was
  // expected".
  cur.skip_blanks();
  if (cur.peek() == ',') cur.advance();
  return GroupStatus::read;
}

using Binding = std::variant<std::int32_t*, double*, std::string*>;

const char* kind_of(const Binding& target) {
  if (std::holds_alternative<std::int32_t*>(target)) return "an integer";
  if (std::holds_alternative<double*>(target)) return "a real number";
  return "a text";
}

// Why a value is not one of the key's kind: its form, or its size.
std::string refused_value(const std::string& key, const Binding& target, const std::string& value, bool quoted) {
  // Checked in order: a quoted text, a non-finite form for a real, then a value of the right form
  // that failed to parse (reported as out of range, e.g. 3000000000 for an integer), and last
  // anything else.
  const std::string head = key + " = " + (quoted ? "'" + shown(value) + "'" : shown(value));
  if (quoted) return head + ": a quoted text is not " + kind_of(target);
  const bool integer = std::holds_alternative<std::int32_t*>(target);
  if (!integer && has_non_finite_form(value)) return head + ": not a finite number";
  if (integer ? has_integer_form(value) : has_real_form(value))
    return head + ": out of the range of " + std::string(integer ? "a 4-byte integer" : "an 8-byte real");
  return head + ": not " + std::string(kind_of(target));
}

// Reads the value after "key =" and stores it. Returns GroupStatus::read, or
// the status that ends the read; `why` says what made the group malformed.
GroupStatus read_value(LineCursor& cur, const GroupKey& key, std::string& why) {
  const Binding& target = key.target;
  if (!skip_space(cur)) return GroupStatus::not_closed;
  const char c = cur.peek();
  if (c == ',') {  // a null value: the key keeps its value
    cur.advance();
    return GroupStatus::read;
  }
  if (c == '/' || is_group_mark(c)) return GroupStatus::read;  // null value, then the end

  const std::string_view before = cur.rest();
  const std::optional<long> repeat = read_repeat(cur);
  if (!repeat || *repeat > 1) {  // a key holds one value
    const std::string_view count = before.substr(0, before.find('*') + 1);
    why = key.name + " = " + shown(count) + "...: a key holds one value, not a repeat count";
    return GroupStatus::malformed;
  }
  // read_repeat consumed text exactly when the rest got shorter; a count followed directly by a
  // value end is a null value.
  const bool had_count = cur.rest().size() != before.size();
  if (had_count && ends_value(cur.peek())) return after_value(cur);  // "1*": a null value

  std::string value;
  bool quoted = false;
  if (cur.peek() == '\'' || cur.peek() == '"') {
    quoted = true;
    // Copied before read_quoted moves the cursor, so the refusal can quote the line from the
    // opening quote.
    const std::string opened(cur.rest());  // the line from the opening quote
    if (!read_quoted(cur, value)) {
      why = key.name + " = " + shown(opened) + ": the quote " + opened[0] + " is never closed";
      return GroupStatus::malformed;
    }
    // A closing quote must be followed by a value end, so "'ab'c" is refused.
    if (!ends_value(cur.peek())) {
      why = key.name + " = '" + shown(value) + "'" + shown(cur.rest().substr(0, 1)) + "...: text after a quoted value";
      return GroupStatus::malformed;
    }
  } else {
    while (!ends_value(cur.peek())) {
      value += cur.peek();
      cur.advance();
    }
  }

  // A text key takes a value quoted or not; a numeric key refuses any quoted value before parsing
  // it.
  if (auto* const* text = std::get_if<std::string*>(&target)) {
    store_text(**text, value);
  } else if (quoted) {
    why = refused_value(key.name, target, value, quoted);
    return GroupStatus::malformed;
  } else if (auto* const* integer = std::get_if<std::int32_t*>(&target)) {
    const auto v = parse_integer(value);
    if (!v) {
      why = refused_value(key.name, target, value, quoted);
      return GroupStatus::malformed;
    }
    **integer = *v;
  } else {
    const auto v = parse_real(value, key.reals);
    if (!v) {
      why = refused_value(key.name, target, value, quoted);
      return GroupStatus::malformed;
    }
    *std::get<double*>(target) = *v;
  }

  return after_value(cur);
}

const GroupKey* find_key(const ParamGroup& group, std::string_view name) {
  for (const GroupKey& key : group.keys)
    if (same_name(key.name, name)) return &key;
  return nullptr;
}

// The first characters at the cursor, for a refusal that names where it stopped.
std::string text_at(const LineCursor& cur) {
  const std::string_view rest = cur.rest();
  // At least one character, up to the first blank, tab or comma, or the rest of the line when none
  // follows.
  return shown(rest.substr(0, std::max<std::size_t>(1, rest.find_first_of(" \t,"))));
}

// What follows the closing slash on its line, but for blanks and a comment.
std::string after_slash(LineCursor& cur) {
  cur.advance();
  cur.skip_blanks();
  // Empty when only blanks or a comment follow the slash; read_group then reports nothing left
  // unread.
  return cur.peek() == '!' ? std::string() : std::string(cur.rest());
}

GroupStatus read_assignments(InStream& in, const ParamGroup& group, std::string& why, std::string& after_group) {
  LineCursor cur(in);
  // An empty stream and a stream without the group both give not_found.
  if (!cur.next_line() || !find_group(cur, group.name)) return GroupStatus::not_found;
  for (;;) {
    if (!skip_space(cur)) return GroupStatus::not_closed;
    const char c = cur.peek();
    if (c == '/') {
      after_group = after_slash(cur);
      return GroupStatus::read;
    }
    // Another group mark also ends the group, and the mark is not consumed.
    if (is_group_mark(c)) return GroupStatus::read;
    // Keys must begin with a letter; a stray comma, digit or quote here makes the group malformed.
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
      why = "'" + text_at(cur) + "' where a key was expected";
      return GroupStatus::malformed;
    }

    std::string name;
    while (is_name_char(cur.peek())) {
      name += cur.peek();
      cur.advance();
    }
    const GroupKey* key = find_key(group, name);
    if (key == nullptr) {
      why = "unknown key " + shown(name);
      return GroupStatus::malformed;
    }
    if (!skip_space(cur)) return GroupStatus::not_closed;
    if (cur.peek() != '=') {
      why = "'" + text_at(cur) + "' after the key " + key->name + " where '=' was expected";
      return GroupStatus::malformed;
    }
    cur.advance();
    // Any other status ends the read at once; values stored before the failure keep their new
    // contents.
    if (const GroupStatus status = read_value(cur, *key, why); status != GroupStatus::read) return status;
  }
}

}  // namespace

GroupStatus read_group(InStream& in, const ParamGroup& group, std::string* refusal, std::string* after_group) {
  std::string why;
  std::string rest;
  const GroupStatus status = read_assignments(in, group, why, rest);
  if (refusal != nullptr) {
    // not_closed leaves *refusal as it was; only malformed and not_found write a message.
    if (status == GroupStatus::malformed) *refusal = in.name() + ": group &" + group.name + " refused: " + why;
    if (status == GroupStatus::not_found) *refusal = in.name() + " holds no group &" + group.name;
  }
  if (after_group != nullptr) {
    after_group->clear();
    if (!rest.empty())
      *after_group =
          in.name() + ": text after the slash that ends group &" + group.name + " is not read: '" + shown(rest) + "'";
  }
  return status;
}

void echo_group(OutStream& out, const ParamGroup& group) {
  // The opening and closing records are temporaries, written out by the FreeRecord destructor at
  // the end of the statement.
  out.free().text("&" + [&] {
    std::string n;
    for (char c : group.name) n += upper(c);
    return n;
  }());
  for (std::size_t i = 0; i < group.keys.size(); ++i) {
    const GroupKey& key = group.keys[i];
    std::string head;
    for (char c : key.name) head += upper(c);
    // Pads the upper-cased key to the next multiple of eight columns: "dt" becomes "DT" plus six
    // blanks, and an eight-letter key gets eight blanks.
    head.append(8 - head.size() % 8, ' ');
    head += '=';
    FreeRecord line = out.free();
    line.text(head);
    // Integers take the 12-column free field, reals the 24-column one, and texts follow a single
    // blank.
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
    // Every key but the last gets a comma, so the list ends at the slash record.
    if (i + 1 < group.keys.size()) line.text(",");
    line.end();
  }
  out.free().text("/");
}

}  // namespace quorix::textio
