// The three degree lists of the run description (degree1, degree2 and degree3
// of every replica). A list takes max_no values and skips the rest of its last
// line, so a list written with decimal commas (12,5 read as 12 and 5) would
// run the wrong replicas without a word: the read hands back a note of what
// the lists left unread, in the form the data files use.
#pragma once

#include "input_files.hpp"
#include "run_description.hpp"
#include "textio/text_input.hpp"

namespace quorix::parallel {

// Reads DEGS1, DEGS2 and DEGS3 of `d.max_no` values each, Inf and NaN
// included (the start-up checks refuse a degree1 or degree2 that is not
// finite by name); a failed read is the run-time stop. The note, when a list
// left values on its last line:
//   standard input: values left unread: N on the last line of DEGS1[, M on
//   the last line of DEGS3] (max_no = K)
[[nodiscard]] UnreadNote read_degree_lists(textio::InStream& in, RunDescription& d);

}  // namespace quorix::parallel
