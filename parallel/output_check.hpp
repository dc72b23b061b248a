// Before a process replaces any of its outputs (the master's log and results,
// a worker's trace files), it makes sure each of them can be written, without
// changing one: an existing file is opened for writing without being cut, a
// missing one is created empty. Only when every process of the job can write
// all of its outputs does any of them get replaced, so an output that cannot
// be opened (a read-only file, a folder at its name) leaves every file of an
// earlier run as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorix::parallel {

class OutputCheck {
 public:
  // Tries the names in order and stops at the first that cannot be opened.
  explicit OutputCheck(const std::vector<std::string>& names);
  OutputCheck(const OutputCheck&) = delete;
  OutputCheck& operator=(const OutputCheck&) = delete;
  // Removes the files the check created, unless kept.
  ~OutputCheck();

  // The line naming the output that cannot be opened and the system's reason,
  //   cannot open NAME: <system reason>
  // or nothing when every output can be written.
  const std::optional<std::string>& refusal() const { return refusal_; }

  // The outputs are about to be written: the files the check created stay.
  void keep() { created_.clear(); }

 private:
  std::vector<std::string> created_;
  std::optional<std::string> refusal_;
};

}  // namespace quorix::parallel
