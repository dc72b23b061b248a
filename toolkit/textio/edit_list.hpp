// Edit lists: "(A,I3,F7.2,TR1,$)" and the like, parsed and applied to a line.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "textio/line_writer.hpp"
#include "textio/text_output.hpp"

namespace quorix::textio {

struct EditDescriptor {
  enum class Kind { text, integer, real, skip, non_advancing } kind;
  int width = 0;     // Iw, Fw.d
  int decimals = 0;  // Fw.d
  int count = 0;     // TRn, nX

  bool takes_item() const { return kind == Kind::text || kind == Kind::integer || kind == Kind::real; }
};

// The descriptors of an edit list, repeat counts expanded; a malformed list is
// a run-time stop (edit lists are written by the programs, not read).
std::vector<EditDescriptor> parse_edit_list(std::string_view format);

// Applies an edit list to the items. The write starts at the writer's current
// position; each time the list runs out with items left, the line is ended and
// the list starts again. Returns true when the write leaves the line pending
// (the non-advancing marker was reached before processing stopped); otherwise
// the line has been ended.
bool apply_edit_list(LineWriter& line, std::string_view format, std::span<const Item> items);

}  // namespace quorix::textio
