// Runs a built program in a scratch directory and captures what it did.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../text_files.hpp"

namespace quorix::e2e {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

using quorix::test_files::lines_of;
using quorix::test_files::read_file;
using quorix::test_files::write_file;

// A fresh empty directory under the build tree, named after the test.
inline fs::path scratch_dir(const std::string& name) {
  fs::path dir = fs::path(QUORIX_BUILD_DIR) / "e2e-scratch" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

inline std::string serial_program() { return std::string(QUORIX_BUILD_DIR) + "/serialQuorix"; }
inline std::string mpi_program() { return std::string(QUORIX_BUILD_DIR) + "/mpiQuorix"; }

// mpirun line for n processes, allowed to run as root and to oversubscribe.
inline std::string mpirun(int n) {
  return std::string(MPIEXEC_PATH) + " --allow-run-as-root --oversubscribe -np " + std::to_string(n) + " ";
}

// Runs `command` (a shell command line) in `dir` with `stdin_text` on standard
// input; bounded by `seconds`, after which it is killed.
inline RunResult run_in(const fs::path& dir, const std::string& command, const std::string& stdin_text,
                        int seconds = 120) {
  write_file(dir / ".stdin", stdin_text);
  std::string line = "cd '" + dir.string() + "' && timeout -s KILL " + std::to_string(seconds) + " " + command +
                     " < .stdin > .stdout 2> .stderr";
  int raw = std::system(line.c_str());
  RunResult r;
  if (WIFEXITED(raw)) {
    r.status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    r.status = 128 + WTERMSIG(raw);
  }
  r.out = read_file(dir / ".stdout");
  r.err = read_file(dir / ".stderr");
  fs::remove(dir / ".stdin");
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  return r;
}

}  // namespace quorix::e2e
