#include "textio/text_input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textio/line_cursor.hpp"
#include "process/process_end.hpp"
#include "textio/text_output.hpp"
#include "textio/value_syntax.hpp"

namespace quorix::textio {

struct InStream::Source {
  std::string name;
  std::FILE* file = nullptr;  // read lazily, line by line
  bool owned = false;
  std::string text;  // or a text held in memory
  std::size_t offset = 0;
  long lines_read = 0;

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source() {
    if (owned && file != nullptr) std::fclose(file);
  }

  std::optional<std::string> next_line() {
    std::string line;
    if (file != nullptr) {
      int c = 0;
      bool any = false;
      while ((c = std::getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += static_cast<char>(c);
      }
      if (c == EOF) {
        if (std::ferror(file)) process::runtime_stop("read error on " + name + ": " + process::system_reason());
        if (!any) return std::nullopt;
      }
    } else {
      if (offset >= text.size()) return std::nullopt;
      std::size_t end = text.find('\n', offset);
      if (end == std::string::npos) end = text.size();
      line = text.substr(offset, end - offset);
      offset = end + 1;
    }
    ++lines_read;
    // A line ending of a file from another system is not part of the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
};

InStream::InStream(std::unique_ptr<Source> source) : source_(std::move(source)) {}
InStream::InStream(InStream&&) noexcept = default;
InStream& InStream::operator=(InStream&&) noexcept = default;
InStream::~InStream() = default;

InStream& InStream::standard_input() {
  static InStream in([] {
    auto s = std::make_unique<Source>();
    s->file = stdin;
    s->name = "standard input";
    return s;
  }());
  return in;
}

InStream InStream::from_text(std::string text, std::string name) {
  auto s = std::make_unique<Source>();
  s->text = std::move(text);
  s->name = std::move(name);
  return InStream(std::move(s));
}

InStream InStream::on_file(std::FILE* file, const std::string& path) {
  auto s = std::make_unique<Source>();
  s->file = file;
  s->owned = true;
  s->name = path;
  return InStream(std::move(s));
}

std::optional<InStream> InStream::try_open(const std::string& name, std::string& why) {
  const std::string path = trim(name);
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    why = "cannot open " + path + ": " + process::system_reason();
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(::fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(file);
    why = "cannot open " + path + ": " + std::strerror(EISDIR);
    return std::nullopt;
  }
  return on_file(file, path);
}

namespace {

// Why what a look (stat) found is not to be read as a regular file; nothing when it is one.
std::optional<std::string> not_regular(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
}

// The stop of a file that cannot be opened; a descriptor left open goes with the process.
[[noreturn]] void cannot_open(const std::string& path, const std::string& reason) {
  process::runtime_stop("cannot open " + path + ": " + reason);
}

}  // namespace

InStream InStream::open_regular(const std::string& name) {
  const std::string path = trim(name);
  // Looked at before it is opened, so that nothing but a regular file is;
  // opened without waiting and looked at again, since the name may lead
  // elsewhere by then.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) cannot_open(path, process::system_reason());
  if (const auto why = not_regular(st)) cannot_open(path, *why);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 || ::fstat(fd, &st) != 0) cannot_open(path, process::system_reason());
  if (const auto why = not_regular(st)) cannot_open(path, *why);
  // The flag was for the open alone: a file system that honoured it in reads
  // could answer them "try again".
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) cannot_open(path, process::system_reason());
  std::FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) cannot_open(path, process::system_reason());
  return on_file(file, path);
}

InStream InStream::open(const std::string& name) {
  std::string why;
  std::optional<InStream> in = try_open(name, why);
  if (!in) process::runtime_stop(why);
  return std::move(*in);
}

const std::string& InStream::name() const {
  static const std::string none;
  return source_ ? source_->name : none;
}

std::optional<InStream::FileId> InStream::file_id() const {
  struct stat st {};
  if (!source_ || source_->file == nullptr || ::fstat(::fileno(source_->file), &st) != 0) return std::nullopt;
  return FileId{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
}

long InStream::lines_read() const { return source_ ? source_->lines_read : 0; }

std::optional<std::string> InStream::next_line() { return source_->next_line(); }

void InStream::read(std::initializer_list<Target> targets) {
  read(std::span<const Target>(targets.begin(), targets.size()));
}

void InStream::read(std::span<const Target> targets) {
  const ReadStatus status = try_read(targets);
  if (!status) process::runtime_stop(stop_phrase(status), name());
}

std::string stop_phrase(const ReadStatus& status) {
  switch (status.error) {
    case ReadError::none:
      break;
    case ReadError::end_of_file:
      return "end of file while reading";
    case ReadError::bad_value:
      return "bad value '" + status.detail + "' while reading";
    case ReadError::syntax:
      return "syntax error at '" + status.detail + "' while reading";
    case ReadError::missing_value:
      return "missing value (" + status.detail + ") while reading";
  }
  return {};
}

namespace {

using Slot = std::variant<std::int32_t*, double*, std::string*>;

std::vector<Slot> slots_of(std::span<const Target> targets) {
  std::vector<Slot> slots;
  for (const Target& t : targets) {
    std::visit(
        [&slots](auto target) {
          using T = decltype(target);
          if constexpr (std::is_same_v<T, std::span<std::int32_t>> || std::is_same_v<T, std::span<double>>) {
            for (auto& x : target) slots.emplace_back(&x);
          } else {
            slots.emplace_back(target);
          }
        },
        t);
  }
  return slots;
}

bool is_separator(char c) { return is_value_separator(c) || c == LineCursor::line_end; }

// Stores one value; false when it cannot be read as the slot's kind.
bool assign(const Slot& slot, const std::string& value, bool quoted, RealForms reals) {
  if (auto* const* text = std::get_if<std::string*>(&slot)) {
    store_text(**text, value);
    return true;
  }
  if (quoted) return false;
  if (auto* const* integer = std::get_if<std::int32_t*>(&slot)) {
    const auto v = parse_integer(value);
    if (!v) return false;
    **integer = *v;
    return true;
  }
  const auto v = parse_real(value, reals);
  if (!v) return false;
  *std::get<double*>(slot) = *v;
  return true;
}

ReadStatus failure(ReadError error, std::string_view detail = {}) { return {error, shown(detail)}; }
// A fault in the text of the line the read is on.
ReadStatus failure_on_line(ReadError error, std::string_view detail, long line) {
  return {error, shown(detail), line};
}

}  // namespace

ReadStatus InStream::try_read(std::span<const Target> targets, const ReadOptions& options) {
  const std::vector<Slot> slots = slots_of(targets);
  if (options.written != nullptr) options.written->assign(slots.size(), std::string());
  LineCursor cur(*this);
  // Every read starts on a new line, and one with nothing to read uses one.
  if (!cur.next_line()) return failure(ReadError::end_of_file);

  std::size_t next = 0;
  bool after_value = false;  // a value was read and its comma not yet seen
  long copies_left = 0;      // of the last r*v, beyond the last target
  while (next < slots.size()) {
    cur.skip_blanks();
    if (cur.at_line_end()) {
      if (!cur.next_line()) return failure(ReadError::end_of_file);
      continue;
    }
    const char c = cur.peek();
    if (c == ',') {
      cur.advance();
      if (!after_value) {  // two commas: a null value
        if (options.every_value) return failure(ReadError::missing_value, "an empty field");
        ++next;
      }
      after_value = false;
      continue;
    }
    if (c == '/') {
      if (options.every_value) return failure(ReadError::missing_value, "a slash before the last value");
      break;
    }

    const std::string_view at = cur.rest();
    const std::optional<long> repeat = read_repeat(cur);
    if (!repeat) return failure_on_line(ReadError::syntax, at.substr(0, at.find_first_of(" \t,/")), lines_read());
    std::string value;
    bool quoted = false;
    // "r*" followed by a separator: r null values.
    const std::size_t count_length = at.size() - cur.rest().size();
    const bool null = count_length > 0 && is_separator(cur.peek());
    if (null && options.every_value)
      return failure(ReadError::missing_value, std::string(at.substr(0, count_length)) + " without a value");
    if (!null) {
      if (cur.peek() == '\'' || cur.peek() == '"') {
        quoted = true;
        if (!read_quoted(cur, value)) return failure(ReadError::end_of_file);
        if (!is_separator(cur.peek())) return failure_on_line(ReadError::syntax, cur.rest(), lines_read());
      } else {
        while (!is_separator(cur.peek())) {
          value += cur.peek();
          cur.advance();
        }
      }
    }
    long r = 0;
    for (; r < *repeat && next < slots.size(); ++r, ++next) {
      if (null) continue;
      if (!assign(slots[next], value, quoted, options.reals))
        return failure_on_line(ReadError::bad_value, value, lines_read());
      if (options.written != nullptr) (*options.written)[next] = value;
    }
    copies_left = *repeat - r;
    after_value = true;
  }
  if (options.rest_of_line != nullptr) options.rest_of_line->assign(cur.rest());
  if (options.copies_left != nullptr) *options.copies_left = copies_left;
  return {};
}

}  // namespace quorix::textio
