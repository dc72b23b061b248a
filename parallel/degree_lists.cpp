#include "degree_lists.hpp"

#include <vector>

#include "process/process_end.hpp"
#include "textio/value_syntax.hpp"

namespace quorix::parallel {

namespace {

// Reads one list; the count of values it left on its last line.
long read_list(textio::InStream& in, Vec<double>& list) {
  std::string rest;
  long copies_left = 0;
  const std::vector<textio::Target> targets{list.span()};
  // The start-up checks name a degree that is not finite, so the read takes it.
  const textio::ReadStatus status = in.try_read(
      targets, {.rest_of_line = &rest, .copies_left = &copies_left, .reals = textio::RealForms::with_non_finite});
  if (!status) process::runtime_stop(textio::stop_phrase(status), in.name());
  return copies_left + textio::values_on(rest);
}

}  // namespace

UnreadNote read_degree_lists(textio::InStream& in, RunDescription& d) {
  std::string left;
  for (auto [name, list] : {std::pair{"DEGS1", &d.degs1}, std::pair{"DEGS2", &d.degs2}, std::pair{"DEGS3", &d.degs3}}) {
    *list = Vec<double>(d.max_no, 0.0);
    if (const long n = read_list(in, *list); n > 0)
      left += (left.empty() ? "" : ", ") + std::to_string(n) + " on the last line of " + name;
  }
  if (left.empty()) return std::nullopt;
  return in.name() + ": values left unread: " + left + " (max_no = " + std::to_string(d.max_no) + ")";
}

}  // namespace quorix::parallel
