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
};

struct ParamGroup {
  std::string name;  // e.g. "INPUT_DATA"
  std::vector<GroupKey> keys;
};

// 0: the group was read; negative (-1): the stream ended before the group was
// found or closed; positive (1): a malformed group. Values are stored as they
// are read, so keys assigned before the end or the fault keep their new values.
// The next read of the stream starts on the line after the one that ended the
// group. Any bytes give one of the three statuses. For a malformed group,
// `refusal` (when given) receives one line naming the stream and what the
// reader refused:
//   NAME: group &GROUP refused: unknown key KEY
//   NAME: group &GROUP refused: KEY = VALUE: not an integer       (or a real number)
//   NAME: group &GROUP refused: KEY = VALUE: out of the range of a 4-byte integer   (or an 8-byte real)
//   NAME: group &GROUP refused: KEY = 'TEXT': a quoted text is not an integer
// and likewise a repeat count, text after a quoted value, text where a key or
// its '=' was expected.
int read_group(InStream& in, const ParamGroup& group, std::string* refusal = nullptr);

// " &NAME", one line per key, " /". A key line is " NAME", blanks up to the
// next multiple of eight, "=", the value (an integer in 12 columns, a real in
// 24, a text as one blank and all its characters) and "," after every key but
// the last; it is laid out by the free-format text rules, so a long text value
// goes on to the following lines, each beginning with one blank.
void echo_group(OutStream& out, const ParamGroup& group);

}  // namespace quorix::textio
