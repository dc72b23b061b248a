/*
 * Writes text records to a C stdio file through OutStream, whose Impl is a LineWriter that owns or
 * borrows the FILE and tracks the current line. Free-format records go through FreeRecord:
 * free_begin, then per-item placement into 80-column lines, then free_end to end the line.
 * Edit-list writes go through apply_edit_list, which reports whether it left the line open; that
 * pending line is continued by the next free record or ended by close. Internal writes run the
 * same edit lists into a one-line buffer, and free_record_length predicts a free record's byte
 * count from its item counts. A write, flush or close failure is a run-time stop naming the
 * stream.
 */
#include "textio/text_output.hpp"

#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textio/edit_list.hpp"
#include "textio/line_writer.hpp"
#include "process/process_end.hpp"

namespace quorix::textio {

namespace {

// Numbers are placed so that a line grows past 80 columns only when a single field is wider than
// what is left on a fresh line.
constexpr long free_line_width = 80;
constexpr long integer_width = 12;
constexpr long real_width = 24;

using process::system_reason;

// A file name's trailing blanks are not part of it.
std::string file_name(const std::string& name) { return trim(name); }

}  // namespace

struct OutStream::Impl final : LineWriter {
  // The kind of the last free-format item on the current line, which decides the blank placed
  // before a following text; none after a line end or an edit-list write.
  enum class Last { none, number, text };

  std::FILE* file = nullptr;
  std::string name;
  bool owned = false;
  bool sync_on_close = false;  // fsync before closing: the file must reach the disk
  // Set when an edit list left its line open; close ends that line, and free_begin clears it so
  // the next free record continues on it.
  bool pending = false;
  Last last = Last::none;

  // Every line end in this file passes through here, so last never outlives its line.
  void new_line() {
    end_line();
    last = Last::none;
  }

 protected:
  void emit(std::string_view s) override {
    // An empty view is skipped; otherwise a short fwrite stops the run at once, so later writes
    // never see a half-written item.
    if (s.empty()) return;  // an empty view may carry a null pointer, which fwrite must not get
    if (std::fwrite(s.data(), 1, s.size(), file) != s.size()) write_failed();
  }
  void emit_line_end() override {
    if (std::fputc('\n', file) == EOF) write_failed();
  }

 private:
  [[noreturn]] void write_failed() { process::runtime_stop("write error on " + name + ": " + system_reason()); }
};

OutStream::OutStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OutStream::OutStream(OutStream&& other) noexcept = default;
// The current stream is closed first, so its pending line is ended and an owned file is released
// before the other's state replaces it; a self-move does nothing.
OutStream& OutStream::operator=(OutStream&& other) noexcept {
  if (this != &other) {
    close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}
OutStream::~OutStream() { close(); }

// Not owned, so close only ends the pending line and flushes, leaving stdout open and the stream
// reusable.
OutStream& OutStream::standard_output() {
  static OutStream out([] {
    auto impl = std::make_unique<Impl>();
    impl->file = stdout;
    impl->name = "standard output";
    return impl;
  }());
  return out;
}

// The trimmed name is both the path opened and the name shown in messages; mode "w" empties an
// existing file.
OutStream OutStream::open(const std::string& name) {
  auto impl = std::make_unique<Impl>();
  impl->name = file_name(name);
  impl->file = std::fopen(impl->name.c_str(), "w");
  if (impl->file == nullptr) process::runtime_stop("cannot open " + impl->name + ": " + system_reason());
  impl->owned = true;
  return OutStream(std::move(impl));
}

// Owned, so close also fcloses the file, after an fsync.
OutStream OutStream::on_new_file(std::FILE* file, std::string name) {
  auto impl = std::make_unique<Impl>();
  impl->file = file;
  impl->name = std::move(name);
  impl->owned = true;
  impl->sync_on_close = true;
  return OutStream(std::move(impl));
}

const std::string& OutStream::name() const {
  static const std::string none;
  // A moved-from stream has no Impl and reports an empty name.
  return impl_ ? impl_->name : none;
}

void OutStream::close() {
  if (!impl_ || impl_->file == nullptr) return;
  Impl& s = *impl_;
  // Clearing pending before ending the line keeps a second close from adding another line end.
  if (s.pending) {
    s.pending = false;
    s.new_line();
  }
  if (!s.owned) {
    std::fflush(s.file);
    return;
  }
  std::FILE* file = s.file;
  // The file is detached before anything can fail, so a stop below leaves no handle for a later
  // close or discard to release again.
  s.file = nullptr;
  std::string why;
  // ferror reports a failure recorded on the stream even when the final fflush succeeds; only the
  // first reason found is kept, and fclose still runs after a failure so the descriptor is
  // released.
  if (std::fflush(file) != 0 || std::ferror(file) != 0 || (s.sync_on_close && ::fsync(::fileno(file)) != 0))
    why = system_reason();
  if (std::fclose(file) != 0 && why.empty()) why = system_reason();
  if (!why.empty()) process::runtime_stop("write error on " + s.name + ": " + why);
}

void OutStream::flush() {
  if (!impl_ || impl_->file == nullptr) return;
  if (std::fflush(impl_->file) != 0) process::runtime_stop("write error on " + impl_->name + ": " + system_reason());
}

void OutStream::discard() noexcept {
  if (!impl_ || impl_->file == nullptr) return;
  if (impl_->owned) {
    ::__fpurge(impl_->file);
    std::fclose(impl_->file);
  }
  impl_->file = nullptr;
}

// ---- free format ----

void OutStream::free_begin() {
  // A pending edit-list line is continued; otherwise the line is fresh.
  impl_->pending = false;
  // A fresh record after a line end starts with position 0; after a pending edit-list line it
  // starts mid-line with last none.
  impl_->last = Impl::Last::none;
}

namespace {

// A number that does not fit in the columns left starts a new line, except at column 0, where it
// is written whatever its width. For example an integer at position 72 has 8 columns left, fewer
// than 12, so it goes on the next line.
void place_number(OutStream::Impl& s, const std::string& field, long width) {
  const long left = std::max(0L, free_line_width - s.position());
  if (s.position() > 0 && left < width) s.new_line();
  s.put(field);
  s.last = OutStream::Impl::Last::number;
}

}  // namespace

// Replays the placement of place_number, counting 12 columns per integer and 24 per real plus one
// byte per line end. For 0 integers and 5 reals: 3 reals a line, so one full line of 72 + 1 and a
// rest of 2 reals (48), 121, plus the final line end, 122.
std::uintmax_t free_record_length(std::size_t integers, std::size_t reals) {
  std::uintmax_t length = 0;
  long position = 0;
  for (std::size_t k = 0; k < integers; ++k) {
    if (position > 0 && free_line_width - position < integer_width) {
      ++length;  // the line end
      position = 0;
    }
    position += integer_width;
    length += integer_width;
  }
  // Reals first fill what is left of the last integer line, while 24 columns still fit.
  for (; reals > 0 && position > 0 && free_line_width - position >= real_width; --reals) {
    position += real_width;
    length += real_width;
  }
  if (reals > 0) {
    if (position > 0) ++length;  // the line end before the reals that do not fit
    // Full lines, each ended but the last, which the record ends.
    constexpr std::size_t reals_a_line = free_line_width / real_width;
    const std::size_t full_lines = reals / reals_a_line;
    const std::size_t rest = reals % reals_a_line;
    length += full_lines * (reals_a_line * real_width + 1) + rest * real_width;
    // With no partial last line, the last full line's end was counted above yet is the record's
    // own end, added on return; 3 reals give 73 - 1 + 1 = 73.
    if (rest == 0) --length;
    // Any nonzero position marks the record as non-empty, so no blank is added below.
    position = 1;
  }
  // An empty record is written by free_end as one blank and a line end, 2 bytes.
  if (position == 0) ++length;  // an empty record is one blank
  return length + 1;
}

void OutStream::free_integer(std::int32_t x) { place_number(*impl_, format_free_integer(x), integer_width); }
void OutStream::free_real(double x) { place_number(*impl_, format_free_real(x), real_width); }

// Text joins a preceding text directly, is set one blank after a number, and after a continued
// edit-list line needs two free columns; text that does not fit goes to a fresh line, split at
// column 80.
void OutStream::free_text(std::string_view text) {
  using Last = Impl::Last;
  Impl& s = *impl_;
  const long length = static_cast<long>(text.size());
  if (s.position() > 0) {
    const long left = std::max(0L, free_line_width - s.position());
    bool fits = false;
    if (s.last == Last::text) {
      fits = length <= left;
      if (fits) s.put(text);
    } else {
      // After a number one blank needs one column; as the first item of a
      // line continued from an edit-list write, the blank needs two.
      const long needed_for_blank = s.last == Last::number ? 1 : 2;
      // The blank plus the whole text must fit in what is left; a text is never split on a line
      // that already holds something.
      fits = left >= needed_for_blank && 1 + length <= left;
      if (fits) {
        s.put(" ");
        s.put(text);
      }
    }
    if (fits) {
      s.last = Last::text;
      return;
    }
    s.new_line();
  }
  // A fresh line: one blank, then the text, continued on further lines that
  // again begin with one blank.
  s.put(" ");
  // Each piece takes the room left after the leading blank: a 100-character text becomes " " plus
  // 79 characters, then " " plus 21 on the next line.
  for (;;) {
    const long room = free_line_width - s.position();
    const auto take = static_cast<std::size_t>(std::min(room, static_cast<long>(text.size())));
    s.put(text.substr(0, take));
    text.remove_prefix(take);
    if (text.empty()) break;
    s.new_line();
    s.put(" ");
  }
  s.last = Last::text;
}

void OutStream::free_end() {
  Impl& s = *impl_;
  // A record with nothing on its line gets one blank, so no record is written as an empty line.
  if (s.position() == 0) s.put(" ");
  s.new_line();
}

// The stream must outlive the record, which keeps only a pointer to it.
FreeRecord::FreeRecord(OutStream& out) : out_(&out) { out_->free_begin(); }
FreeRecord::~FreeRecord() {
  // end is idempotent through ended_, so an explicit end followed by destruction ends the line
  // once.
  if (!ended_) end();
}
FreeRecord& FreeRecord::integer(std::int32_t x) {
  out_->free_integer(x);
  return *this;
}
FreeRecord& FreeRecord::real(double x) {
  out_->free_real(x);
  return *this;
}
FreeRecord& FreeRecord::text(std::string_view s) {
  out_->free_text(s);
  return *this;
}
FreeRecord& FreeRecord::item(const Item& x) {
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int32_t>) {
          out_->free_integer(v);
        } else if constexpr (std::is_same_v<T, double>) {
          out_->free_real(v);
        } else {
          // The string_view alternative; the three branches cover every Item kind.
          out_->free_text(v);
        }
      },
      x);
  return *this;
}
FreeRecord& FreeRecord::integers(std::span<const std::int32_t> xs) {
  for (std::int32_t x : xs) out_->free_integer(x);
  return *this;
}
FreeRecord& FreeRecord::reals(std::span<const double> xs) {
  for (double x : xs) out_->free_real(x);
  return *this;
}
void FreeRecord::end() {
  if (ended_) return;
  ended_ = true;
  out_->free_end();
}

void OutStream::write_free(std::initializer_list<Item> items) {
  FreeRecord record(*this);
  for (const Item& x : items) record.item(x);
  record.end();
}

// ---- edit lists ----

void OutStream::edit(std::string_view format, std::initializer_list<Item> items) {
  edit(format, std::span<const Item>(items.begin(), items.size()));
}

void OutStream::edit(std::string_view format, std::span<const Item> items) {
  Impl& s = *impl_;
  // The edit list reports whether it left its line open; resetting last makes a following free
  // text need two columns.
  s.pending = apply_edit_list(s, format, items);
  s.last = Impl::Last::none;
}

// ---- internal writes and text helpers ----

namespace {

// Collects one line of an edit-list write; any output after its line end is a run-time stop, and
// the line end itself adds nothing to the text.
class BufferLine final : public LineWriter {
 public:
  explicit BufferLine(std::string_view format) : format_(format) {}
  std::string text;

 protected:
  void emit(std::string_view s) override {
    if (ended_) process::runtime_stop("internal write of more than one line by '" + std::string(format_) + "'");
    text.append(s);
  }
  void emit_line_end() override { ended_ = true; }

 private:
  std::string_view format_;
  bool ended_ = false;
};

}  // namespace

std::string write_internal(std::string_view format, std::initializer_list<Item> items, std::size_t length) {
  BufferLine line(format);
  apply_edit_list(line, format, std::span<const Item>(items.begin(), items.size()));
  // Output is padded to the buffer length with blanks, for example 4 characters into a length of 6
  // gain 2 blanks; longer output stops the run.
  if (line.text.size() > length)
    process::runtime_stop("internal write of " + std::to_string(line.text.size()) + " characters into a buffer of " +
                          std::to_string(length));
  line.text.resize(length, ' ');
  return line.text;
}

std::string adjustl(std::string_view s) {
  // For an all-blank or empty text find_first_not_of gives npos, so lead becomes the whole length
  // and the text is returned unchanged: "  ab" becomes "ab  ".
  const std::size_t lead = std::min(s.find_first_not_of(' '), s.size());
  std::string out(s.substr(lead));
  out.append(lead, ' ');
  return out;
}

std::string trim(std::string_view s) {
  const std::size_t last = s.find_last_not_of(' ');
  // An empty or all-blank text gives an empty string.
  return std::string(last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1));
}

}  // namespace quorix::textio
