/*
 * Tests each output name by opening it for writing without truncating it, creating the missing
 * ones, and removes the files it created on destruction unless keep() was called.
 */
#include "output_check.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "process/process_end.hpp"

namespace quorix::parallel {

namespace {

enum class Opened { existing, created, refused };

// Opens `name` for writing without cutting it, creating it when missing.
Opened open_unchanged(const std::string& name) {
  int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  Opened opened = Opened::existing;
  // Only a missing file is created; any other failure, such as a folder at the name, is a refusal.
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
    opened = Opened::created;
  }
  if (fd < 0) return Opened::refused;
  ::close(fd);
  return opened;
}

}  // namespace

OutputCheck::OutputCheck(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const Opened opened = open_unchanged(name);
    if (opened == Opened::refused) {
      refusal_ = "cannot open " + name + ": " + process::system_reason();
      // Files created before the refusal stay in created_, so the destructor removes them.
      return;
    }
    if (opened == Opened::created) created_.push_back(name);
  }
}

OutputCheck::~OutputCheck() {
  for (const std::string& name : created_) ::unlink(name.c_str());
}

}  // namespace quorix::parallel
