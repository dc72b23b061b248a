// serialQuorix stopped part-way through the renames of a set, while ten data
// sets rewrite the state of one continued chain, with a spare thread in the
// program beside the main one. A preloaded seam sends the signal just before a chosen
// rename, so each case meets its moment every time. Killed outright
// (SIGKILL), each result file, and so the "cmat" and "cbet" files that are the
// only copy of the chain's state, is still the old file or a whole new one.
// Asked to stop (SIGTERM), the run finishes the set it is renaming, ends with
// one line and leaves no temporary and never a mixed set of result files.
// Stopped or killed during a chain, it leaves nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <fcntl.h>

#include <chrono>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "result_sets/folder_lock.hpp"
#include "serial_support.hpp"

namespace quorix::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int genes = 40;
// More samples than genes: data that could fit a gene exactly would add a
// line of its own to the error stream.
constexpr int samples = 50;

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

// The hidden temporaries of result files; the folder's lock file is not one.
bool is_temporary(const fs::path& p) {
  const std::string name = p.filename().string();
  return name.starts_with(".") && name != lock_file_name;
}

int temporaries_in(const fs::path& dir) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) n += is_temporary(entry.path()) ? 1 : 0;
  return n;
}

// The unnamed files that process `pid` holds open in `dir`: where the file
// system makes them, the result files have no name before the commit, and
// /proc shows each as "DIR/#INODE (deleted)" (twice while its stream is open).
int unnamed_files_in(pid_t pid, const fs::path& dir) {
  const std::string prefix = fs::canonical(dir).string() + "/#";
  std::set<ino_t> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string to = fs::read_symlink(entry.path(), error).string();
    struct stat st {};
    if (!error && to.starts_with(prefix) && ::stat(entry.path().c_str(), &st) == 0) files.insert(st.st_ino);
  }
  return static_cast<int>(files.size());
}

// Whether the file system of `dir` makes unnamed files.
bool makes_unnamed_files(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  return fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL);
}

// Every name in `dir`.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A whole matrix file: every value there, the last line ended.
bool is_whole(const std::string& text) {
  return numbers_of(text).size() == static_cast<std::size_t>(genes * genes) && text.ends_with('\n');
}

// Ten data sets continue one chain by a single step each, every one
// replacing the same five result files.
class SerialInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = scratch_dir(std::string("serial_interrupt_") + info->name());
    write_data(dir / "array_s1.txt", samples, genes);
    write_file(dir / "p.txt", group_text({std::to_string(samples), std::to_string(genes), "1", "array_s1.txt", "0.1",
                                          "1"}));
    std::string list = "10\n";
    for (int k = 0; k < 10; ++k) list += "p.txt\n";
    input = dir.parent_path() / (dir.filename().string() + ".stdin");
    write_file(input, list);
    errors = dir.parent_path() / (dir.filename().string() + ".stderr");
  }

  // The results of an earlier run. With one counted step the "perc" file
  // holds the numbers of the final T and the "beta" file those of the final
  // B, so the old set is made to agree in the same way.
  void reset() {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename().string().starts_with(".")) fs::remove(entry.path());
    write_file(dir / "cmats1.txt", old_cmat);
    write_file(dir / "cbets1.txt", old_cbet);
    write_file(dir / "percs1.txt", old_cmat);
    write_file(dir / "betas1.txt", old_cbet);
    write_file(dir / "logms1.txt", old_log);
  }

  fs::path dir, input, errors;
  const std::string old_cmat = hand_written(1, true);
  const std::string old_cbet = hand_written(2, false);
  const std::string old_log = "the log of an earlier run\n";
};

// The five result files of a set are renamed in the order perc, beta, logm,
// cmat, cbet; rename number n (from 1) is file (n - 1) % 5 of data set
// (n - 1) / 5 + 1.
constexpr const char* result_files[] = {"percs1.txt", "betas1.txt", "logms1.txt", "cmats1.txt", "cbets1.txt"};

// Renames of the result files, as the seam noted them.
int result_renames(const std::string& calls) {
  int n = 0;
  std::istringstream lines(calls);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("rename ") && line.ends_with(" = 0")) ++n;
  return n;
}

TEST_F(SerialInterrupt, AKillBetweenTheRenamesLeavesEveryFileWholeOldOrWholeNew) {
  const fs::path calls = dir.parent_path() / (dir.filename().string() + ".calls");
  // Before the first rename, within the first set, at the cmat and cbet of
  // the first set, between two sets, within a later set.
  for (const int before : {1, 2, 4, 5, 6, 9, 14}) {
    SCOPED_TRACE("killed before rename " + std::to_string(before));
    reset();
    fs::remove(calls);
    const pid_t pid = start_serial(dir, input, {.spare_thread = true, .environment = call_seam(calls, before, SIGKILL)});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 128 + SIGKILL);

    const int sets_done = (before - 1) / 5;
    const int renamed_in_set = (before - 1) % 5;
    EXPECT_EQ(result_renames(read_file(calls)), before - 1);
    // The files of the set not yet renamed stay as its temporaries, and the
    // lock file it held, which the next run takes.
    EXPECT_EQ(temporaries_in(dir), 5 - renamed_in_set);
    EXPECT_TRUE(fs::exists(dir / lock_file_name));
    for (int k = 0; k < 5; ++k) {
      const bool replaced = sets_done > 0 || k < renamed_in_set;
      const std::string text = read_file(dir / result_files[k]);
      if (k == 2) {  // the log of one counted step holds no line
        EXPECT_EQ(text, replaced ? "" : old_log) << result_files[k];
        continue;
      }
      const std::string& old_text = k == 0 || k == 3 ? old_cmat : old_cbet;
      if (replaced) {
        EXPECT_NE(text, old_text) << result_files[k];
        EXPECT_TRUE(is_whole(text)) << result_files[k] << " is " << text.size() << " bytes";
      } else {
        EXPECT_EQ(text, old_text) << result_files[k];
      }
    }
  }
  reset();
}

// A stop signal sent while a set is being renamed, which the spare thread
// takes since the renaming thread holds it: the set is
// finished whole, no later set begins, and the run ends by the signal. A set
// cut anywhere would pair a new "perc" with an old "cmat" or a new "beta" with
// an old "cbet", which the agreement of the numbers shows.
TEST_F(SerialInterrupt, AStopSignalDuringTheRenamesFinishesTheSetAndNoMore) {
  const fs::path calls = dir.parent_path() / (dir.filename().string() + ".calls");
  for (const int before : {1, 3, 5, 6, 10, 12}) {
    SCOPED_TRACE("stopped before rename " + std::to_string(before));
    reset();
    fs::remove(calls);
    const pid_t pid = start_serial(
        dir, input, {.error_file = errors, .spare_thread = true, .environment = call_seam(calls, before, SIGTERM)});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_for(pid), 128 + SIGTERM);

    EXPECT_EQ(read_file(errors), "serialQuorix: stopped by SIGTERM\n");
    EXPECT_EQ(result_renames(read_file(calls)), 5 * ((before - 1) / 5 + 1));
    EXPECT_EQ(temporaries_in(dir), 0);
    EXPECT_FALSE(fs::exists(dir / lock_file_name)) << "the lock is given up before the signal acts";
    const std::string cmat = read_file(dir / "cmats1.txt");
    EXPECT_NE(cmat, old_cmat);
    EXPECT_TRUE(is_whole(cmat)) << cmat.size() << " bytes";
    EXPECT_EQ(numbers_of(read_file(dir / "percs1.txt")), numbers_of(cmat));
    EXPECT_EQ(numbers_of(read_file(dir / "betas1.txt")), numbers_of(read_file(dir / "cbets1.txt")));
  }
  reset();
}

// A data set of a chain long enough never to end within a test.
class SerialInterruptedChain : public SerialInterrupt {
 protected:
  void SetUp() override {
    SerialInterrupt::SetUp();
    reset();
    write_file(dir / "long.txt", group_text({std::to_string(samples), std::to_string(genes), "1000000",
                                             "array_s1.txt", "0.1", "1"}));
    long_input = dir.parent_path() / (dir.filename().string() + ".long.stdin");
    write_file(long_input, "1\nlong.txt\n");
  }

  // Waits until the five result files of the process exist, named or not:
  // they are created just before the chain starts.
  static bool chain_started(pid_t pid, const fs::path& dir) {
    const auto give_up = Clock::now() + 10s;
    while (temporaries_in(dir) + unnamed_files_in(pid, dir) < 5 && Clock::now() < give_up)
      std::this_thread::sleep_for(1ms);
    return temporaries_in(dir) + unnamed_files_in(pid, dir) == 5;
  }

  fs::path long_input;
};

// A stop signal in the middle of a long chain: the console, written to a
// file, already shows the data set that was running, and its old results stay.
TEST_F(SerialInterruptedChain, AStopSignalDuringAChainKeepsTheConsoleLines) {
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".stdout");
  const pid_t pid = start_serial(dir, long_input, {.error_file = errors, .output_file = console, .spare_thread = true});
  ASSERT_GT(pid, 0);
  // The console is written out before the result files are created: the
  // five files show both.
  if (!chain_started(pid, dir)) {
    ::kill(pid, SIGKILL);
    wait_for(pid);
    FAIL() << "the chain did not start";
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_for(pid), 128 + SIGTERM);

  const std::string lines = read_file(console);
  EXPECT_TRUE(lines.starts_with("           1\n degree2=")) << lines;
  EXPECT_NE(lines.find(" open : long.txt\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" reading cbet :"), std::string::npos) << lines;
  EXPECT_EQ(read_file(errors), "serialQuorix: stopped by SIGTERM\n");
  EXPECT_EQ(temporaries_in(dir), 0);
  EXPECT_EQ(read_file(dir / "cmats1.txt"), old_cmat);
  EXPECT_EQ(read_file(dir / "cbets1.txt"), old_cbet);
  reset();
}

// Killed outright in the middle of a chain (the OOM killer, a scheduler's hard
// limit): its result files have no name yet, so nothing is left that was not
// there before, and the old results stay.
TEST_F(SerialInterruptedChain, AKillDuringAChainLeavesNothing) {
  if (!makes_unnamed_files(dir)) GTEST_SKIP() << "this file system makes no unnamed files: named temporaries stay";
  const std::set<std::string> before = names_in(dir);
  const pid_t pid = start_serial(dir, long_input, {.error_file = errors});
  ASSERT_GT(pid, 0);
  const bool started = chain_started(pid, dir);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(wait_for(pid), 128 + SIGKILL);
  ASSERT_TRUE(started) << "the chain did not start";
  EXPECT_EQ(names_in(dir), before);
  EXPECT_EQ(read_file(dir / "cmats1.txt"), old_cmat);
  EXPECT_EQ(read_file(dir / "percs1.txt"), old_cmat);
  EXPECT_EQ(read_file(errors), "");
  reset();
}

}  // namespace
}  // namespace quorix::e2e
