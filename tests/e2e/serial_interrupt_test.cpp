// serialQuorix killed (SIGKILL) at random moments while it writes its
// results: each "cmat" and "cbet" file, the only copy of a continued chain's
// state, is always either the old file or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <random>
#include <thread>

#include "serial_support.hpp"

namespace quorix::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int genes = 40;
constexpr int samples = 20;

// Starts serialQuorix in `dir` with standard input from `input_file` and
// its output thrown away; returns its process id.
pid_t start_serial(const fs::path& dir, const fs::path& input_file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open(input_file.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);  // no idle thread pool per run
    const std::string program = serial_program();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Waits for the process; its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// A start state written by hand, one line per column, which the program
// rewrites in its own layout.
std::string hand_written(int seed, bool links) {
  std::mt19937 rng(static_cast<unsigned>(seed));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string text;
  for (int j = 1; j <= genes; ++j) {
    for (int i = 1; i <= genes; ++i) {
      char value[32];
      if (links) {
        std::snprintf(value, sizeof value, " %d", i < j && u(rng) < 0.05 ? 1 : 0);
      } else {
        std::snprintf(value, sizeof value, " %.3f", i == j ? 0.0 : u(rng) - 0.5);
      }
      text += value;
    }
    text += "\n";
  }
  return text;
}

bool is_temporary(const fs::path& p) { return p.filename().string().starts_with("."); }

TEST(SerialInterrupt, StateFilesAreAlwaysWholeOldOrWholeNew) {
  const fs::path dir = scratch_dir("serial_interrupt");
  write_data(dir / "array_s1.txt", samples, genes);
  // One step: every data set reads the state and writes it back in the
  // program's layout, so the run is mostly the writing of results. Whatever
  // values a step leaves, every value takes the same columns, so a whole new
  // file has the size of the one an uninterrupted run leaves. Ten data sets
  // rewrite them ten times.
  write_file(dir / "p.txt", group_text({std::to_string(samples), std::to_string(genes), "1", "array_s1.txt", "0.1",
                                        "1"}));
  std::string list = "10\n";
  for (int k = 0; k < 10; ++k) list += "p.txt\n";
  const fs::path input = dir.parent_path() / "serial_interrupt.stdin";
  write_file(input, list);

  const std::string old_cmat = hand_written(1, true);
  const std::string old_cbet = hand_written(2, false);
  const auto reset = [&] {
    for (const auto& entry : fs::directory_iterator(dir))
      if (is_temporary(entry.path())) fs::remove(entry.path());
    write_file(dir / "cmats1.txt", old_cmat);
    write_file(dir / "cbets1.txt", old_cbet);
  };

  // One uninterrupted run gives the new files and the length of a run.
  reset();
  const auto started = Clock::now();
  ASSERT_EQ(wait_for(start_serial(dir, input)), 0);
  const auto run_length = Clock::now() - started;
  const std::string new_cmat = read_file(dir / "cmats1.txt");
  const std::string new_cbet = read_file(dir / "cbets1.txt");
  ASSERT_NE(new_cmat, old_cmat);
  ASSERT_NE(new_cbet, old_cbet);

  std::mt19937 rng(20240607);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run_length).count());
  int kills = 0;
  int kills_mid_write = 0;  // a temporary left behind: the kill met a file being written
  // Kill until enough kills met a file being written, within a bounded time.
  const auto budget_end = Clock::now() + 10s;
  while ((kills < 20 || kills_mid_write < 5) && Clock::now() < budget_end) {
    reset();
    const pid_t pid = start_serial(dir, input);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    ::kill(pid, SIGKILL);
    const int status = wait_for(pid);
    if (status != 128 + SIGKILL) continue;  // it had finished before the kill
    ++kills;

    const std::string cmat = read_file(dir / "cmats1.txt");
    const std::string cbet = read_file(dir / "cbets1.txt");
    EXPECT_TRUE(cmat == old_cmat || cmat.size() == new_cmat.size())
        << "kill " << kills << ": cmat is " << cmat.size() << " bytes";
    EXPECT_TRUE(cbet == old_cbet || cbet.size() == new_cbet.size())
        << "kill " << kills << ": cbet is " << cbet.size() << " bytes";
    for (const auto& entry : fs::directory_iterator(dir))
      if (is_temporary(entry.path())) ++kills_mid_write;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(kills_mid_write, 1) << "no kill met a file being written, in " << kills << " kills";
  RecordProperty("kills", kills);
  RecordProperty("kills_mid_write", kills_mid_write);
  reset();
}

}  // namespace
}  // namespace quorix::e2e
