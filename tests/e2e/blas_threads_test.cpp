// Both programs run one BLAS thread a process unless OPENBLAS_NUM_THREADS says
// otherwise. OpenBLAS starts its threads in its library constructor, so a
// program blocked reading its standard input, in main, holds every thread it
// will have: the tests count them there, with the input held open.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run_program.hpp"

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

// A shell command started with a pipe on its standard input that the test
// holds open, and its output thrown away; the command is ended when the pipe
// closes (end of input) or the test ends.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& command) {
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
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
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

  pid_t pid() const { return pid_; }

  // The process under this one (the command itself included) that reads its
  // standard input, once it does; nothing after a minute.
  std::optional<pid_t> reader(const std::string& name) const {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string id = entry.path().filename().string();
        if (id.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(id);
        if (proc_text("/proc/" + id + "/comm") != name + "\n" || !descends_from(pid, pid_)) continue;
        if (reading_standard_input(pid)) return pid;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
};

// The environment without any thread setting of the BLAS library or of OpenMP.
const std::string unset = "env -u OPENBLAS_NUM_THREADS -u GOTO_NUM_THREADS -u OMP_NUM_THREADS ";

int threads_of_reader(const std::string& command, const std::string& name) {
  HeldOpen run(command);
  const std::optional<pid_t> pid = run.reader(name);
  if (!pid) {
    ADD_FAILURE() << name << " never read its standard input: " << command;
    return -1;
  }
  return thread_count(*pid);
}

// OpenBLAS starts no more threads than the cores the process may run on.
bool enough_cores() {
  cpu_set_t cores;
  return sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) >= 4;
}

TEST(BlasThreads, SerialQuorixRunsOneThreadUnlessTheUserAsksForMore) {
  EXPECT_EQ(threads_of_reader(unset + serial_program(), "serialQuorix"), 1);
  if (!enough_cores()) GTEST_SKIP() << "fewer than 4 cores: OpenBLAS would not start 4 threads";
  EXPECT_EQ(threads_of_reader(unset + "OPENBLAS_NUM_THREADS=4 " + serial_program(), "serialQuorix"), 4);
}

// Open MPI has threads of its own; the BLAS adds none to them by default.
// The job is not bound to cores: OpenBLAS starts no more threads than the
// cores a process may run on, and Open MPI binds a small job to one core each.
TEST(BlasThreads, MpiQuorixRunsOneThreadUnlessTheUserAsksForMore) {
  if (!enough_cores()) GTEST_SKIP() << "fewer than 4 cores: OpenBLAS would not start 4 threads";
  const std::string job = mpirun(2) + "--bind-to none " + mpi_program();
  const int by_default = threads_of_reader(unset + job, "mpiQuorix");
  const int four = threads_of_reader(unset + "OPENBLAS_NUM_THREADS=4 " + job, "mpiQuorix");
  EXPECT_EQ(four - by_default, 3) << by_default << " threads by default, " << four << " with 4 BLAS threads";
}

}  // namespace
}  // namespace quorix::e2e
