// serialQuorix stopped at random moments while ten data sets rewrite the
// state of one continued chain, with the BLAS library's threads running (the
// library tests of the result sets meet each bad moment through seams). Killed outright (SIGKILL), each "cmat" and
// "cbet" file, the only copy of the chain's state, is still the old file or a
// whole new one. Asked to stop (SIGTERM), the run ends with one line, leaves
// no temporary and never a mixed set of result files.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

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

bool is_temporary(const fs::path& p) { return p.filename().string().starts_with("."); }

int temporaries_in(const fs::path& dir) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(dir)) n += is_temporary(entry.path()) ? 1 : 0;
  return n;
}

// A whole matrix file: every value there, the last line ended.
bool is_whole(const std::string& text) {
  return numbers_of(text).size() == static_cast<std::size_t>(genes * genes) && text.ends_with('\n');
}

// Ten data sets continue one chain by a single step each, so the run is
// mostly the writing of results, and its length is measured.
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
      if (is_temporary(entry.path())) fs::remove(entry.path());
    write_file(dir / "cmats1.txt", old_cmat);
    write_file(dir / "cbets1.txt", old_cbet);
    write_file(dir / "percs1.txt", old_cmat);
    write_file(dir / "betas1.txt", old_cbet);
    write_file(dir / "logms1.txt", "");
  }

  Clock::duration uninterrupted_run() {
    reset();
    const auto started = Clock::now();
    EXPECT_EQ(wait_for(start_serial(dir, input)), 0);
    return Clock::now() - started;
  }

  fs::path dir, input, errors;
  const std::string old_cmat = hand_written(1, true);
  const std::string old_cbet = hand_written(2, false);
};

TEST_F(SerialInterrupt, StateFilesAreAlwaysWholeOldOrWholeNew) {
  const auto run_length = uninterrupted_run();
  ASSERT_NE(read_file(dir / "cmats1.txt"), old_cmat);
  ASSERT_NE(read_file(dir / "cbets1.txt"), old_cbet);

  std::mt19937 rng(20240607);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run_length).count());
  int kills = 0;
  int kills_mid_write = 0;  // temporaries left behind: the kill met a data set between creating and renaming its files
  // Kill until enough kills met files being written, within a bounded time.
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
    EXPECT_TRUE(cmat == old_cmat || is_whole(cmat)) << "kill " << kills << ": cmat is " << cmat.size() << " bytes";
    EXPECT_TRUE(cbet == old_cbet || is_whole(cbet)) << "kill " << kills << ": cbet is " << cbet.size() << " bytes";
    if (temporaries_in(dir) > 0) ++kills_mid_write;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(kills_mid_write, 1) << "no kill met a file being written, in " << kills << " kills";
  RecordProperty("kills", kills);
  RecordProperty("kills_mid_write", kills_mid_write);
  reset();
}

// The five result files are renamed in the order perc, beta, logm, cmat,
// cbet. A set cut anywhere in that order would pair a new "perc" with an old
// "cmat" or a new "beta" with an old "cbet", which the agreement of the
// numbers shows; so does a "cmat" from one data set beside a "cbet" from
// another.
TEST_F(SerialInterrupt, AStopSignalLeavesOneWholeSetAndNoTemporary) {
  const auto run_length = uninterrupted_run();
  ASSERT_EQ(numbers_of(read_file(dir / "percs1.txt")), numbers_of(read_file(dir / "cmats1.txt")));
  ASSERT_EQ(numbers_of(read_file(dir / "betas1.txt")), numbers_of(read_file(dir / "cbets1.txt")));

  std::mt19937 rng(20240608);
  std::uniform_int_distribution<long long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(run_length).count());
  int stops = 0;
  int stops_after_a_new_set = 0;
  const auto budget_end = Clock::now() + 8s;
  while ((stops < 20 || stops_after_a_new_set < 5) && Clock::now() < budget_end) {
    reset();
    const pid_t pid = start_serial(dir, input, {.error_file = errors, .blas_threads = "4"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    ::kill(pid, SIGTERM);
    const int status = wait_for(pid);
    if (status == 0) continue;  // it had finished before the signal
    ++stops;

    EXPECT_EQ(status, 128 + SIGTERM) << "stop " << stops;
    EXPECT_EQ(temporaries_in(dir), 0) << "stop " << stops;
    const std::string cmat = read_file(dir / "cmats1.txt");
    const std::string message = read_file(errors);
    if (message.empty()) {
      // Stopped before the program could take the signal: nothing was written.
      EXPECT_EQ(cmat, old_cmat) << "stop " << stops;
    } else {
      EXPECT_EQ(message, "serialQuorix: stopped by SIGTERM\n") << "stop " << stops;
    }
    EXPECT_TRUE(is_whole(cmat)) << "stop " << stops;
    EXPECT_EQ(numbers_of(read_file(dir / "percs1.txt")), numbers_of(cmat)) << "stop " << stops;
    EXPECT_EQ(numbers_of(read_file(dir / "betas1.txt")), numbers_of(read_file(dir / "cbets1.txt"))) << "stop " << stops;
    if (cmat != old_cmat) ++stops_after_a_new_set;
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GE(stops_after_a_new_set, 1) << "no stop came after a data set had written its results, in " << stops;
  RecordProperty("stops", stops);
  RecordProperty("stops_after_a_new_set", stops_after_a_new_set);
  reset();
}

// A stop signal in the middle of a long chain: the console, written to a
// file, already shows the data set that was running, and its old results stay.
TEST_F(SerialInterrupt, AStopSignalDuringAChainKeepsTheConsoleLines) {
  reset();
  write_file(dir / "long.txt", group_text({std::to_string(samples), std::to_string(genes), "1000000", "array_s1.txt",
                                           "0.1", "1"}));
  const fs::path long_input = dir.parent_path() / (dir.filename().string() + ".long.stdin");
  write_file(long_input, "1\nlong.txt\n");
  const fs::path console = dir.parent_path() / (dir.filename().string() + ".stdout");
  const pid_t pid = start_serial(dir, long_input, {.error_file = errors, .output_file = console, .blas_threads = "4"});
  ASSERT_GT(pid, 0);
  // The console is written out before the result files are created, and
  // those just before the chain starts: five temporaries show both.
  const auto give_up = Clock::now() + 10s;
  while (temporaries_in(dir) < 5 && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(temporaries_in(dir), 5) << "the chain did not start";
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

}  // namespace
}  // namespace quorix::e2e
