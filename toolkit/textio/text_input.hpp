// Free-format input: values separated by blanks, commas or line ends, r*v
// repeats, null values, a slash ending the read, quoted and unquoted texts, E
// and D exponents; every read starts on a new line and skips the rest of the
// last line it used.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorix::textio {

// Where a read stores a value. A text target is a std::string whose size is its
// fixed length: a longer value is cut, a shorter one padded with blanks.
using Target = std::variant<std::int32_t*, double*, std::string*, std::span<std::int32_t>, std::span<double>>;

enum class ReadError { none, end_of_file, bad_value, syntax };

struct ReadStatus {
  ReadError error = ReadError::none;
  std::string detail;  // the offending text, for the diagnostic
  explicit operator bool() const { return error == ReadError::none; }
};

class InStream {
 public:
  // Standard input, read line by line as it is needed.
  static InStream& standard_input();
  // A stream over a text held in memory (the broadcast standard input of a
  // parallel run, tests); `name` names it in diagnostics.
  static InStream from_text(std::string text, std::string name);
  // Opens an existing file for reading; a missing or unreadable file is a
  // run-time stop naming it. Nothing is ever created.
  static InStream open(const std::string& name);
  // As open, but reports the failure ("cannot open NAME: reason") instead of stopping.
  static std::optional<InStream> try_open(const std::string& name, std::string& why);

  InStream(InStream&&) noexcept;
  InStream& operator=(InStream&&) noexcept;
  ~InStream();

  // One free-format read; any failure is a run-time stop naming the stream:
  //   end of file while reading NAME
  //   bad value 'TEXT' while reading NAME
  //   syntax error at 'TEXT' while reading NAME
  void read(std::initializer_list<Target> targets);
  void read(std::span<const Target> targets);
  // The same read, reporting the failure instead of stopping. Targets filled
  // before the failure keep their new values.
  ReadStatus try_read(std::span<const Target> targets);

  // Line access for the parameter-group reader: the next unread line, or
  // nothing at the end of the stream. A carriage return before the line feed
  // is not part of the line. A failing read of the file is a run-time stop.
  std::optional<std::string> next_line();

  const std::string& name() const;

 private:
  struct Source;
  explicit InStream(std::unique_ptr<Source> source);
  std::unique_ptr<Source> source_;
};

}  // namespace quorix::textio
