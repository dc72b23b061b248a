// Text output: free-format records (12-column integers, 24-column reals,
// 80-column lines), edit lists such as "(A,I3,F7.2,TR1,$)", pending lines left
// open by a non-advancing edit list, and internal writes into text buffers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "process/process_end.hpp"  // write_error_line, for the lines beside the console
#include "textio/number_format.hpp"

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

// An output stream with its line state. Lines go straight through C stdio, so
// fflush(nullptr) writes out everything, a pending line included.
class OutStream {
 public:
  // Standard output; never closed.
  static OutStream& standard_output();

  // Opens a file for output, replacing its contents. A file that cannot be
  // opened is a run-time stop naming it. To replace files whole, see
  // ReplacementSet (result_set.hpp).
  static OutStream open(const std::string& name);

  OutStream(OutStream&& other) noexcept;
  OutStream& operator=(OutStream&& other) noexcept;
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;
  ~OutStream();  // closes

  // Writes out the pending line (if any) and releases the file.
  void close();
  // Writes out what is buffered (a pending line stays open); a failure is the
  // write error it is.
  void flush();
  // Releases the file without writing what is still buffered or reporting
  // errors: for a file about to be thrown away.
  void discard() noexcept;

  FreeRecord free() { return FreeRecord(*this); }
  // A whole free-format record of the given items.
  void write_free(std::initializer_list<Item> items);
  // One edit-list write, for example edit("(A,I3,A)", {"procs=", 4, ")"}).
  // Descriptors: A, Iw, Fw.d, TRn, nX, $, with repeat counts (5A). When the
  // list runs out with items left, the line is ended and the list starts again.
  // A malformed list, or an item not of its descriptor's kind, is a run-time stop.
  void edit(std::string_view format, std::initializer_list<Item> items);
  void edit(std::string_view format, std::span<const Item> items);

  const std::string& name() const;

  // A stream on a file the caller created, shown under `name` in messages;
  // close() also syncs it to the disk.
  static OutStream on_new_file(std::FILE* file, std::string name);

  struct Impl;  // the line state and the file, defined where the stream is implemented

 private:
  friend class FreeRecord;
  explicit OutStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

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

// The bytes of one free-format record of `integers` integers followed by
// `reals` reals, written on a fresh line: what a file of such records will
// hold, known before it is written.
std::uintmax_t free_record_length(std::size_t integers, std::size_t reals);

}  // namespace quorix::textio
