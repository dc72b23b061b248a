// The line state shared by free-format and edit-list output: the columns
// written on the current line and the columns passed over by TRn / nX that
// become blanks only when something is written after them.
#pragma once

#include <string_view>

namespace quorix::textio {

class LineWriter {
 public:
  virtual ~LineWriter() = default;

  // Writes characters at the current position, first turning any columns
  // passed over into blanks.
  void put(std::string_view s) {
    if (skipped_ > 0) {
      emit_blanks(skipped_);
      column_ += skipped_;
      skipped_ = 0;
    }
    emit(s);
    column_ += static_cast<long>(s.size());
  }
  void skip(long n) { skipped_ += n; }
  // Ends the current line; columns passed over at its end are dropped.
  void end_line() {
    emit_line_end();
    column_ = 0;
    skipped_ = 0;
  }
  // Columns used on the current line, passed-over ones included.
  long position() const { return column_ + skipped_; }

 protected:
  virtual void emit(std::string_view s) = 0;
  virtual void emit_line_end() = 0;

 private:
  void emit_blanks(long n) {
    static constexpr std::string_view blanks = "                                ";
    while (n > 0) {
      const long k = n < static_cast<long>(blanks.size()) ? n : static_cast<long>(blanks.size());
      emit(blanks.substr(0, static_cast<std::size_t>(k)));
      n -= k;
    }
  }

  long column_ = 0;
  long skipped_ = 0;
};

}  // namespace quorix::textio
