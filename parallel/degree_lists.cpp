#include "degree_lists.hpp"

#include <charconv>
#include <vector>

#include "process/process_end.hpp"
#include "textio/value_syntax.hpp"

namespace quorix::parallel {

namespace {

// The copies a field stands for: r for r*v or r*, 1 for anything else.
long copies_of(std::string_view field) {
  const std::size_t star = field.find('*');
  if (star == std::string_view::npos || star == 0) return 1;
  long r = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + star, r);
  return error == std::errc{} && end == field.data() + star && r > 0 ? r : 1;
}

// Reads one list; the count of values it left on its last line.
long read_list(textio::InStream& in, Vec<double>& list) {
  std::string rest;
  long copies_left = 0;
  const std::vector<textio::Target> targets{list.span()};
  const textio::ReadStatus status = in.try_read(targets, textio::ReadOptions{false, nullptr, &rest, &copies_left});
  if (!status) textio::runtime_stop(textio::stop_phrase(status), in.name());
  return copies_left + values_on(rest);
}

}  // namespace

long values_on(std::string_view rest) {
  long n = 0;
  std::size_t at = 0;
  while (at < rest.size()) {
    if (textio::is_value_separator(rest[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < rest.size() && !textio::is_value_separator(rest[end])) ++end;
    n += copies_of(rest.substr(at, end - at));
    at = end;
  }
  return n;
}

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
