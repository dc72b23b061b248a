// Both programs, and everything else built here, load the OpenBLAS built
// without threads, whichever BLAS the system's alternatives name; so a
// program runs one BLAS thread whatever its environment says. A library
// starts its threads in its constructor, so a program blocked reading its
// standard input, in main, holds every thread it will have: the tests count
// them there, with the input held open, and read there which BLAS it mapped.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_program.hpp"

extern char** environ;

namespace quorix::e2e {
namespace {

// Reads the whole of a /proc file; empty when the process is gone, which
// any process of the machine may be at any moment.
std::string proc_text(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return n < 0 ? "" : text;
}

int thread_count(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) ++n;
  return n;
}

pid_t parent_of(pid_t pid) {
  // "pid (comm) state ppid ...": the command may hold blanks, so read after its ')'.
  const std::string stat = proc_text("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

bool descends_from(pid_t pid, pid_t ancestor) {
  for (pid_t p = pid; p > 1; p = parent_of(p))
    if (p == ancestor) return true;
  return false;
}

// True while the process waits in read(0, ...): system call 0, first argument 0.
bool reading_standard_input(pid_t pid) {
  return proc_text("/proc/" + std::to_string(pid) + "/syscall").starts_with("0 0x0 ");
}

// The BLAS and LAPACK libraries of a process's maps (any OpenBLAS, the
// reference BLAS or LAPACK), as the files they were mapped from.
std::set<fs::path> blas_libraries_mapped(const std::string& maps) {
  std::set<fs::path> found;
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const fs::path file = line.substr(slash);
    const std::string name = file.filename().string();
    if (name.starts_with("libopenblas") || name.starts_with("libblas") || name.starts_with("liblapack"))
      found.insert(file);
  }
  return found;
}

// The one BLAS a process may map: OpenBLAS from the folder of the build without threads.
void expect_single_threaded_openblas(const std::set<fs::path>& mapped, const std::string& who) {
  ASSERT_EQ(mapped.size(), 1u) << who << " maps " << mapped.size() << " BLAS libraries";
  const fs::path& library = *mapped.begin();
  EXPECT_EQ(library.parent_path().filename(), "openblas-serial") << who << " maps " << library;
  EXPECT_TRUE(library.filename().string().starts_with("libopenblas")) << who << " maps " << library;
}

// The environment of the tests without any thread setting of the BLAS
// library or of OpenMP, with `settings` (NAME=VALUE) added.
std::vector<std::string> environment_with(const std::vector<std::string>& settings) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("OPENBLAS_NUM_THREADS=") || entry.starts_with("GOTO_NUM_THREADS=") ||
        entry.starts_with("OMP_NUM_THREADS="))
      continue;
    env.push_back(entry);
  }
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

// A shell command started in `environment` with a pipe on its standard input
// that the test holds open, and its output thrown away; the command is ended
// when the pipe closes (end of input) or the test ends.
class HeldOpen {
 public:
  HeldOpen(const std::string& command, const std::vector<std::string>& environment) {
    // Everything the child needs is made before the fork.
    const std::string line = "exec " + command;
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execve("/bin/sh", const_cast<char**>(argv), envp.data());
      _exit(127);
    }
    close(fds[0]);
    input_ = fds[1];
  }
  ~HeldOpen() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;

  // The process under this one (the command itself included) that reads its
  // standard input, once it does; nothing after a minute or once the command
  // has ended.
  std::optional<pid_t> reader(const std::string& name) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid_ > 0 && std::chrono::steady_clock::now() < limit) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(id);
        if (proc_text("/proc/" + id + "/comm") != name + "\n" || !descends_from(pid, pid_)) continue;
        if (reading_standard_input(pid)) return pid;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// What a process of `name` started by `command` holds once it waits for its input.
struct Held {
  int threads = -1;
  std::set<fs::path> blas;
};

Held held_reader(const std::string& command, const std::vector<std::string>& environment, const std::string& name) {
  HeldOpen run(command, environment);
  const std::optional<pid_t> pid = run.reader(name);
  if (!pid) {
    ADD_FAILURE() << name << " never read its standard input: " << command;
    return {};
  }
  const std::set<fs::path> blas = blas_libraries_mapped(proc_text("/proc/" + std::to_string(*pid) + "/maps"));
  return {thread_count(*pid), blas};
}

// Variables of some 100 kB each, up to 64 KiB below what one execution may
// carry in its arguments and environment together: a quarter of the stack
// limit, which Linux holds to 6 MiB however large the stack may grow.
std::vector<std::string> environment_near_its_limit() {
  const long limit = std::min(sysconf(_SC_ARG_MAX), 6L << 20);
  std::size_t size = 0;
  for (const std::string& entry : environment_with({})) size += entry.size() + 1 + sizeof(char*);
  std::vector<std::string> padding;
  const std::size_t piece = 100000;
  while (limit > 0 && size + piece + 65536 < static_cast<std::size_t>(limit)) {
    padding.push_back("QUORIX_PADDING_" + std::to_string(padding.size()) + "=" + std::string(piece - 24, 'x'));
    size += padding.back().size() + 1 + sizeof(char*);
  }
  return padding;
}

struct EnvironmentCase {
  const char* what;
  std::vector<std::string> settings;
};

std::vector<EnvironmentCase> environment_cases() {
  return {{"OPENBLAS_NUM_THREADS unset", {}},
          {"OPENBLAS_NUM_THREADS set but empty", {"OPENBLAS_NUM_THREADS="}},
          {"OPENBLAS_NUM_THREADS=8", {"OPENBLAS_NUM_THREADS=8"}},
          {"OMP_NUM_THREADS=8 and GOTO_NUM_THREADS=8", {"OMP_NUM_THREADS=8", "GOTO_NUM_THREADS=8"}},
          {"an environment near its size limit", environment_near_its_limit()}};
}

TEST(BlasThreads, SerialQuorixRunsOneThreadInAnyEnvironment) {
  for (const EnvironmentCase& c : environment_cases()) {
    SCOPED_TRACE(c.what);
    const Held held = held_reader(serial_program(), environment_with(c.settings), "serialQuorix");
    EXPECT_EQ(held.threads, 1);
    expect_single_threaded_openblas(held.blas, "serialQuorix");
  }
}

// Open MPI has threads of its own; the BLAS adds none to them, whatever the
// variable says. The job is not bound to cores, so that an OpenBLAS with
// threads would have cores for them.
TEST(BlasThreads, MpiQuorixGetsNoBlasThreadFromTheVariable) {
  const std::string job = mpirun(2) + "--bind-to none " + mpi_program();
  const Held unset = held_reader(job, environment_with({}), "mpiQuorix");
  const Held eight = held_reader(job, environment_with({"OPENBLAS_NUM_THREADS=8"}), "mpiQuorix");
  expect_single_threaded_openblas(unset.blas, "mpiQuorix");
  expect_single_threaded_openblas(eight.blas, "mpiQuorix");
  EXPECT_EQ(eight.threads, unset.threads);
}

// The BLAS libraries that ldd lists for an executable (what the loader would take).
std::set<fs::path> blas_libraries_listed(const fs::path& dir, const fs::path& executable) {
  const RunResult r = run_in(dir, "env -u LD_LIBRARY_PATH ldd '" + executable.string() + "'", "");
  EXPECT_EQ(r.status, 0) << executable << ": " << r.err;
  std::set<fs::path> listed;
  for (const std::string& line : lines_of(r.out)) {
    const std::size_t arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;
    const std::string target = line.substr(arrow + 4, line.find(" (", arrow) - arrow - 4);
    const std::set<fs::path> blas = blas_libraries_mapped(target);
    listed.insert(blas.begin(), blas.end());
  }
  return listed;
}

bool is_elf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "\x7f" "ELF";
}

TEST(BlasThreads, LddListsTheSingleThreadedOpenBlasForBothPrograms) {
  const fs::path dir = scratch_dir("blas-threads-ldd");
  for (const std::string& program : {serial_program(), mpi_program()})
    expect_single_threaded_openblas(blas_libraries_listed(dir, program), program);
}

// Every test and benchmark built beside the programs that needs a BLAS at
// all (the linker drops it from those that call none) takes the same one.
TEST(BlasThreads, EveryExecutableOfTheBuildTakesTheSameLibrary) {
  const fs::path dir = scratch_dir("blas-threads-ldd-all");
  int with_blas = 0;
  for (const auto& entry : fs::directory_iterator(QUORIX_BUILD_DIR)) {
    if (!entry.is_regular_file() || access(entry.path().c_str(), X_OK) != 0 ||
        !is_elf(entry.path()))
      continue;
    const std::set<fs::path> listed = blas_libraries_listed(dir, entry.path());
    if (listed.empty()) continue;
    ++with_blas;
    expect_single_threaded_openblas(listed, entry.path().filename().string());
  }
  EXPECT_GE(with_blas, 3) << "the two programs and the tests of the numerics";
}

}  // namespace
}  // namespace quorix::e2e
