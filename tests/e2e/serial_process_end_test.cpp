// How serialQuorix ends when its surroundings fail: a console that cannot be
// written, a console whose reader has gone (SIGPIPE), a disk too full for a
// data set's results.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "bad_input_support.hpp"
#include "serial_support.hpp"

namespace quorix::e2e {
namespace {

constexpr const char* result_files[] = {"percs1.txt", "betas1.txt", "logms1.txt", "cmats1.txt", "cbets1.txt"};

// One data set of `genes` genes with the results of an earlier run.
fs::path prepare(const std::string& name, int genes = 4) {
  const fs::path dir = scratch_dir("serial_process_end_" + name);
  write_data(dir / "array_s1.txt", 10, genes);
  write_file(dir / "p.txt", group_text({"10", std::to_string(genes), "20", "array_s1.txt", "0.1", "0"}));
  for (const char* file : result_files) write_file(dir / file, std::string("earlier ") + file + "\n");
  return dir;
}

fs::path beside(const fs::path& dir, const std::string& extension) {
  return dir.parent_path() / (dir.filename().string() + extension);
}

struct ConsoleCase {
  const char* name;
  const char* input;
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class SerialFullConsole : public ::testing::TestWithParam<ConsoleCase> {};

// Standard output on a full device: one line, a failing status, and no
// result replaced by a run whose console was lost.
TEST_P(SerialFullConsole, EndsWithOneLineAndAFailingStatus) {
  const fs::path dir = prepare(GetParam().name);
  const fs::path input = beside(dir, ".stdin");
  write_file(input, GetParam().input);
  const bad_input::Snapshot before = bad_input::snapshot(dir);
  const fs::path errors = beside(dir, ".stderr");
  const int status = wait_for(start_serial(dir, input, {.error_file = errors, .output_file = "/dev/full"}));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(errors), "write error on standard output: No space left on device\n");
  EXPECT_EQ(bad_input::differences(before, bad_input::snapshot(dir)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Runs, SerialFullConsole,
                         ::testing::Values(ConsoleCase{"NoDataSet", "0\n"}, ConsoleCase{"OneDataSet", "1\np.txt\n"}),
                         [](const ::testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

// A console piped into a reader that has gone (as `serialQuorix | head` once
// head has its lines): the run ends by SIGPIPE with its line, its results
// untouched and no temporary left, whatever other thread the program runs.
TEST(SerialConsoleReaderGone, EndsBySigpipeWithOneLine) {
  const fs::path dir = prepare("reader_gone");
  const fs::path input = beside(dir, ".stdin");
  write_file(input, "1\np.txt\n");
  const bad_input::Snapshot before = bad_input::snapshot(dir);
  int console[2];
  ASSERT_EQ(::pipe(console), 0);
  ::close(console[0]);
  const fs::path errors = beside(dir, ".stderr");
  const pid_t pid = start_serial(dir, input, {.error_file = errors, .spare_thread = true, .output_fd = console[1]});
  ::close(console[1]);
  EXPECT_EQ(wait_for(pid), 128 + SIGPIPE);
  EXPECT_EQ(read_file(errors), "serialQuorix: stopped by SIGPIPE\n");
  EXPECT_EQ(bad_input::differences(before, bad_input::snapshot(dir)), std::vector<std::string>{});
}

// A disk with room for a small data set's results but not for a large one's:
// the large data set is skipped before its chain, and the small one after it
// still runs. The disk is a small memory file system in a mount namespace of
// the run's own; where that is not permitted the test is skipped.
TEST(SerialFullDisk, ADataSetWhoseResultsHaveNoRoomIsSkippedBeforeItsChain) {
  const fs::path stage = scratch_dir("serial_process_end_full_disk");
  write_data(stage / "array_s1.txt", 10, 60);  // 60 genes: 87600 bytes in "percs1.txt" alone
  write_data(stage / "array_s2.txt", 10, 4);
  write_file(stage / "p1.txt", group_text({"10", "60", "2", "array_s1.txt", "0.1", "0"}));
  write_file(stage / "p2.txt", group_text({"10", "4", "20", "array_s2.txt", "0.1", "0"}));
  write_file(stage / "stdin", "2\np1.txt\np2.txt\n");
  const fs::path disk = beside(stage, ".disk");
  const fs::path after = beside(stage, ".after");
  fs::remove_all(disk);
  fs::remove_all(after);
  fs::create_directories(disk);
  fs::create_directories(after);
  // 64 KiB: the inputs take about 24, the small data set's five files 20.
  const std::string script =
      "mount -t tmpfs -o size=64k tmpfs \"$0\" 2>/dev/null || exit 77; cp \"$1\"/* \"$0\"/ && cd \"$0\" && "
      "\"$3\" < stdin > \"$2\"/stdout 2> \"$2\"/stderr; echo $? > \"$2\"/status; "
      "ls -A > \"$2\"/listing";
  const std::string command = "unshare -m sh -c '" + script + "' '" + disk.string() + "' '" + stage.string() + "' '" +
                              after.string() + "' '" + serial_program() + "' 2>/dev/null";
  const int raw = std::system(command.c_str());
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) GTEST_SKIP() << "no private mount namespace here";

  EXPECT_EQ(read_file(after / "status"), "1\n");
  // Sixty genes on ten samples keep the data small; set-up says what that means.
  EXPECT_EQ(read_file(after / "stderr"),
            "array_s1.txt: GENE_NUMBER - 1 = 59 is not below SAMPLE_SIZE = 10: every gene can be fitted exactly by "
            "the others, and the run may stop in the factorisation (invspd : dpotrf); use clearly fewer genes than "
            "samples\n");
  const std::string console = read_file(after / "stdout");
  EXPECT_NE(console.find("\n cannot create percs1.txt: No space left on device\n"), std::string::npos) << console;
  EXPECT_EQ(read_file(after / "listing"),
            "array_s1.txt\narray_s2.txt\nbetas2.txt\ncbets2.txt\ncmats2.txt\nlogms2.txt\np1.txt\np2.txt\npercs2.txt\n"
            "stdin\n");
}

// A rename is on the disk only once its folder is: after the last rename of
// a set, the folder is synced. Seen in the calls the run makes, as a
// preloaded seam notes them.
TEST(SerialResultFolder, IsSyncedAfterTheRenames) {
  const fs::path dir = prepare("folder_synced");
  write_file(dir / "stdin", "1\np.txt\n");
  const fs::path calls = beside(dir, ".calls");
  fs::remove(calls);
  ASSERT_EQ(wait_for(start_serial(dir, dir / "stdin", {.environment = call_seam(calls)})), 0);

  std::istringstream lines(read_file(calls));
  bool renamed = false, synced_after = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("rename ") && line.ends_with(" cbets1.txt = 0")) renamed = true;
    if (renamed && line == "fsync " + fs::canonical(dir).string() + " = 0") synced_after = true;
  }
  EXPECT_TRUE(renamed) << read_file(calls);
  EXPECT_TRUE(synced_after) << read_file(calls);
}

}  // namespace
}  // namespace quorix::e2e
