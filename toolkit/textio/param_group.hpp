// The parameter group (&INPUT_DATA key=value ... /) and its echo. Each program
// declares its group once, as a table of keys bound to its own variables.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "textio/text_input.hpp"
#include "textio/text_output.hpp"

namespace quorix::textio {

struct GroupKey {
  std::string name;  // as echoed, in capitals
  std::variant<std::int32_t*, double*, std::string*> target;
  RealForms reals = RealForms::finite;  // of a real key (see RealForms)
};

struct ParamGroup {
  std::string name;  // e.g. "INPUT_DATA"
  std::vector<GroupKey> keys;
};

// How read_group ended. In both not_closed and not_found the stream ended
// first; a caller that takes a group left open at the end of its file as read
// can still refuse a file that holds no group at all.
enum class GroupStatus {
  read,        // up to the slash or the mark that ends the group
  not_closed,  // the stream ended inside the group
  not_found,   // the stream ended before the group began
  malformed,
};

// Values are stored as they are read, so keys assigned before the end or the
// fault keep their new values. The next read of the stream starts on the line
// after the one that ended the group. Any bytes give one of the statuses.
//
// While the group is searched for, an exclamation mark starts a comment to the
// end of its line, as inside the group: a group kept as a comment is no group.
// A quoted text that the stream ends inside makes the group malformed, as it
// would otherwise swallow every key after it.
//
// For a malformed group or one not found, `refusal` (when given) receives one
// line naming the stream and what the reader refused:
//   NAME holds no group &GROUP
//   NAME: group &GROUP refused: unknown key KEY
//   NAME: group &GROUP refused: KEY = VALUE: not an integer       (or a real number)
//   NAME: group &GROUP refused: KEY = VALUE: not a finite number  (Inf or NaN, to a key of finite reals)
//   NAME: group &GROUP refused: KEY = VALUE: out of the range of a 4-byte integer   (or an 8-byte real)
//   NAME: group &GROUP refused: KEY = 'TEXT': a quoted text is not an integer
//   NAME: group &GROUP refused: KEY = 'TEXT...: the quote ' is never closed
// and likewise a repeat count, text after a quoted value, text where a key or
// its '=' was expected.
//
// A slash ends the group however the line goes on, so "DEGREE2 = 1/100" sets
// 1 and drops the keys after it. When the slash that ended the group is
// followed on its line by text other than a comment, `after_group` (when
// given) receives one line naming it:
//   NAME: text after the slash that ends group &GROUP is not read: 'TEXT'
// and is left empty otherwise.
GroupStatus read_group(InStream& in, const ParamGroup& group, std::string* refusal = nullptr,
                       std::string* after_group = nullptr);

// " &NAME", one line per key, " /". A key line is " NAME", blanks up to the
// next multiple of eight, "=", the value (an integer in 12 columns, a real in
// 24, a text as one blank and all its characters) and "," after every key but
// the last; it is laid out by the free-format text rules, so a long text value
// goes on to the following lines, each beginning with one blank.
void echo_group(OutStream& out, const ParamGroup& group);

}  // namespace quorix::textio
