// A position in the lines of an input stream, for the readers that scan
// character by character (free-format values, the parameter group).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "textio/text_input.hpp"

namespace quorix::textio {

class LineCursor {
 public:
  // Marks the end of the current line; lines never contain it.
  static constexpr char line_end = '\n';

  explicit LineCursor(InStream& in) : in_(in) {}

  // Moves to the start of the next unread line; false at the end of the stream.
  bool next_line() {
    std::optional<std::string> line = in_.next_line();
    if (!line) return false;
    line_ = std::move(*line);
    pos_ = 0;
    return true;
  }

  bool at_line_end() const { return pos_ >= line_.size(); }
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < line_.size() ? line_[pos_ + ahead] : line_end;
  }
  void advance(std::size_t n = 1) { pos_ = pos_ + n < line_.size() ? pos_ + n : line_.size(); }
  void skip_blanks() {
    while (peek() == ' ' || peek() == '\t') ++pos_;
  }
  void skip_to_line_end() { pos_ = line_.size(); }
  std::string_view rest() const { return std::string_view(line_).substr(pos_); }

 private:
  InStream& in_;
  std::string line_;
  std::size_t pos_ = 0;
};

}  // namespace quorix::textio
