// Shared pieces of the fuzz targets: the bytes that choose what to read, an
// in-memory file that the readers open by name, and a process end that aborts,
// so that a reader stopping the process on bad input shows as a finding.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "process/process_end.hpp"

namespace quorix::fuzz {

// Ends the fuzz run with a message: an invariant of the readers was broken.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "fuzz finding: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool ok, std::string_view what) {
  if (!ok) fail(what);
}

// The readers report bad input through statuses; the only way left for them
// to end the process is a run-time stop, which must never happen here.
inline void abort_on_process_end() {
  process::set_process_end([](int status) {
    std::fprintf(stderr, "fuzz finding: the process was stopped with status %d\n", status);
    std::abort();
  });
}

// The leading bytes of an input, taken one at a time; zero once used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return used_ < size_ ? data_[used_++] : 0; }
  // What is left, as text.
  std::string rest() const { return std::string(reinterpret_cast<const char*>(data_) + used_, size_ - used_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// A file that lives in memory only, named by a path the streams can open.
class MemoryFile {
 public:
  explicit MemoryFile(const char* label) : fd_(::memfd_create(label, 0)) {
    if (fd_ < 0) fail("memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { ::close(fd_); }

  const std::string& path() const { return path_; }

  void write(const std::string& text) {
    if (::ftruncate(fd_, 0) != 0) fail("ftruncate failed");
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n <= 0) fail("pwrite failed");
      done += static_cast<std::size_t>(n);
    }
  }

  std::string read() const {
    std::string text;
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n < 0) fail("pread failed");
      if (n == 0) return text;
      text.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace quorix::fuzz
