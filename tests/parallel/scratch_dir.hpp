// A fresh working directory for a test that writes files, left again at its
// end, and what a writer puts into a file.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "../text_files.hpp"
#include "textio/text_output.hpp"

namespace quorix::parallel::scratch {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name)
      : previous_(std::filesystem::current_path()),
        dir_(std::filesystem::temp_directory_path() / ("quorix-parallel-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

using quorix::test_files::lines_of;
using quorix::test_files::read_file;
using quorix::test_files::write_file;

// What `write` puts into a new file, written in a scratch directory of its own.
template <typename Write>
std::string written(Write write) {
  ScratchDir dir("written");
  {
    textio::OutStream out = textio::OutStream::open("out");
    write(out);
  }
  return read_file("out");
}

}  // namespace quorix::parallel::scratch
