// The parameter group (&INPUT_DATA key=value ... /) and its echo. Each program
// declares its group once, as a table of keys bound to its own variables.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "text_input.hpp"
#include "text_output.hpp"

namespace quorix::textio {

struct GroupKey {
  std::string name;  // as echoed, in capitals
  std::variant<std::int32_t*, double*, std::string*> target;
};

struct ParamGroup {
  std::string name;  // e.g. "INPUT_DATA"
  std::vector<GroupKey> keys;
};

// 0: the group was read; negative: the stream ended before the group was found
// or closed; positive: a malformed group. Values are stored as they are read.
int read_group(InStream& in, const ParamGroup& group);

// " &NAME", one line per key, " /".
void echo_group(OutStream& out, const ParamGroup& group);

}  // namespace quorix::textio
