// Free-format input: values separated by blanks, commas or line ends, r*v
// repeats, null values, a slash ending the read, quoted and unquoted texts, E
// and D exponents; every read starts on a new line and skips the rest of the
// last line it used.
#pragma once

#include <cstdint>
#include <cstdio>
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

enum class ReadError { none, end_of_file, bad_value, syntax, missing_value };

struct ReadStatus {
  ReadError error = ReadError::none;
  std::string detail;  // the offending text, or what is missing, for the diagnostic
  long line = 0;       // the line that held it, counted from 1 (0: none, as at the end of the stream)
  explicit operator bool() const { return error == ReadError::none; }
};

// The phrase of the run-time stop for a failed read, to be followed by the
// stream's name:
//   end of file while reading
//   bad value 'TEXT' while reading
//   syntax error at 'TEXT' while reading
//   missing value (WHAT) while reading
std::string stop_phrase(const ReadStatus& status);

// The reals a read takes. Fortran reads Inf, Infinity and NaN as reals, and a
// value beyond the largest real as an infinity: a reader whose caller refuses
// what is not finite with a line of its own takes them (with_non_finite);
// every other reader refuses them as bad values (finite).
enum class RealForms { finite, with_non_finite };

// Options of a read; the defaults are the rules of free-format input.
struct ReadOptions {
  // Every target must get a value: a null value (an empty field between
  // commas, r* without a value) or a slash before the last target fails the
  // read (missing_value) instead of leaving targets as they were. For files
  // whose every value counts, such as a data matrix.
  bool every_value = false;
  // When given, receives one text per target element: its value as written
  // (v of r*v), or an empty text for an element the read left as it was.
  std::vector<std::string>* written = nullptr;
  // When given, receives what a successful read skipped of its last line (from
  // just after the last value taken), so that a caller can tell values it did
  // not take from an exact fit.
  std::string* rest_of_line = nullptr;
  // When given, receives how many copies of the read's last r*v no target took
  // (2 when 5*1.0 fills the last three targets).
  long* copies_left = nullptr;
  // Whether Inf, NaN and values beyond the largest real are taken.
  RealForms reals = RealForms::finite;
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
  // As open, for a file this program wrote itself, which is always a regular
  // one (a link to one is followed): nothing else at the name is opened, so a
  // FIFO's other end is never woken nor waited for, and a device is never
  // read without end. Anything else is a run-time stop:
  //   cannot open NAME: not a regular file
  // (a folder: "cannot open NAME: Is a directory", as open says).
  static InStream open_regular(const std::string& name);

  InStream(InStream&&) noexcept;
  InStream& operator=(InStream&&) noexcept;
  ~InStream();

  // One free-format read; any failure is a run-time stop naming the stream
  // (stop_phrase and the name).
  void read(std::initializer_list<Target> targets);
  void read(std::span<const Target> targets);
  // The same read, reporting the failure instead of stopping. Targets filled
  // before the failure keep their new values.
  ReadStatus try_read(std::span<const Target> targets, const ReadOptions& options = {});

  // Line access for the parameter-group reader: the next unread line, or
  // nothing at the end of the stream. A carriage return before the line feed
  // is not part of the line. A failing read of the file is a run-time stop.
  std::optional<std::string> next_line();

  const std::string& name() const;
  // The device and inode of the file read, so that a caller can tell whether
  // its name still leads to it; nothing for a stream that reads no file.
  struct FileId {
    unsigned long device = 0;
    unsigned long inode = 0;
    bool operator==(const FileId&) const = default;
  };
  std::optional<FileId> file_id() const;
  // How many lines have been taken from the stream: the number of the line
  // last read, counted from 1.
  long lines_read() const;

 private:
  struct Source;
  explicit InStream(std::unique_ptr<Source> source);
  // A stream that reads and closes `file`, named `path`.
  static InStream on_file(std::FILE* file, const std::string& path);
  std::unique_ptr<Source> source_;
};

}  // namespace quorix::textio
