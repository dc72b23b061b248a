// Text output: free-format records (12-column integers, 24-column reals,
// 80-column lines), edit lists such as "(A,I3,F7.2,TR1,$)", pending lines left
// open by a non-advancing edit list, and internal writes into text buffers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace quorix::textio {

// One value of a write: a 4-byte integer, an 8-byte real or a text.
using Item = std::variant<std::int32_t, double, std::string_view>;

class OutStream;

// One free-format record; begun by OutStream::free(), written out by end()
// (or by the destructor when end() was not called).
class FreeRecord {
 public:
  explicit FreeRecord(OutStream& out);
  ~FreeRecord();
  FreeRecord(const FreeRecord&) = delete;
  FreeRecord& operator=(const FreeRecord&) = delete;

  FreeRecord& integer(std::int32_t x);
  FreeRecord& real(double x);
  FreeRecord& text(std::string_view s);
  FreeRecord& item(const Item& x);
  // Arrays, element by element in storage order.
  FreeRecord& integers(std::span<const std::int32_t> xs);
  FreeRecord& reals(std::span<const double> xs);
  void end();

 private:
  OutStream* out_;
  bool ended_ = false;
};

class OutStream {
 public:
  // Standard output; never closed.
  static OutStream& standard_output();

  // Opens a file for output, replacing its contents. A file that cannot be
  // opened is a run-time stop naming it.
  static OutStream open(const std::string& name);
  // Like open, but writes into a temporary file in the same directory that
  // close() renames over `name`: a reader sees the old file or the new one, whole.
  static OutStream open_replacing(const std::string& name);

  OutStream(OutStream&& other) noexcept;
  OutStream& operator=(OutStream&& other) noexcept;
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;
  ~OutStream();  // closes

  // Writes out the pending line (if any) and releases the file.
  void close();

  FreeRecord free() { return FreeRecord(*this); }
  // A whole free-format record of the given items.
  void write_free(std::initializer_list<Item> items);
  // One edit-list write, for example edit("(A,I3,A)", {"procs=", 4, ")"}).
  void edit(std::string_view format, std::initializer_list<Item> items);
  void edit(std::string_view format, std::span<const Item> items);

  const std::string& name() const { return name_; }

 private:
  friend class FreeRecord;
  OutStream(std::FILE* file, std::string name, std::string final_name, bool owned);

  // Line state.
  std::FILE* file_ = nullptr;
  std::string name_;        // the name the user gave
  std::string final_name_;  // rename target of open_replacing, else empty
  bool owned_ = false;
  std::string line_;
  bool line_start_ = true;
  enum class Last { none, number, text } last_ = Last::none;
  bool pending_ = false;
  bool in_free_record_ = false;

  void put_line();
  void free_begin();
  void free_integer(std::int32_t x);
  void free_real(double x);
  void free_text(std::string_view s);
  void free_end();
};

// Internal write: the edit-list output placed at the start of a buffer of
// `length` characters and padded with blanks. Output longer than the buffer is
// a run-time stop.
std::string write_internal(std::string_view format, std::initializer_list<Item> items, std::size_t length);

// Leading blanks moved to the end, length kept.
std::string adjustl(std::string_view s);
// Trailing blanks removed.
std::string trim(std::string_view s);

// Field formatters, exposed for tests and for callers that build lines by hand.
std::string format_free_integer(std::int32_t x);  // 12 columns
std::string format_free_real(double x);           // 24 columns
std::string format_iw(std::int32_t x, int w);
std::string format_fwd(double x, int w, int d);

}  // namespace quorix::textio
