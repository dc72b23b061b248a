// serialQuorix under a file-size limit that lets the first result files of a
// data set through and refuses the next: the run ends with the write error
// of that file, and every result of the earlier run is still there, whole,
// with no temporary beside it.
//
// The limit holds for each file on its own, and a "beta" file is always as
// long as the "perc" file before it, a "cbet" file as the "cmat" file; so the
// files that can be the first too long are "perc", "logm" and "cmat". The
// library tests of the replacement set fail each of five files in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>

#include "bad_input_support.hpp"
#include "serial_support.hpp"

namespace quorix::e2e {
namespace {

constexpr std::array<const char*, 5> result_files = {"percs1.txt", "betas1.txt", "logms1.txt", "cmats1.txt",
                                                     "cbets1.txt"};

struct LimitCase {
  const char* name;
  int genes;
  int gibbs_number;
  std::size_t failing;  // the result file the limit refuses, in the order they are written
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class SerialWriteFailure : public ::testing::TestWithParam<LimitCase> {
 protected:
  // A data set and the five results of an earlier run.
  fs::path prepare(const std::string& name) const {
    const LimitCase& c = GetParam();
    const fs::path dir = scratch_dir("serial_write_failure_" + name);
    write_data(dir / "array_s1.txt", 10, c.genes);
    write_file(dir / "p.txt", group_text({"10", std::to_string(c.genes), std::to_string(c.gibbs_number),
                                          "array_s1.txt", "0.1", "0"}));
    for (const char* file : result_files) write_file(dir / file, std::string("earlier ") + file + "\n");
    write_file(input_of(dir), "1\np.txt\n");
    return dir;
  }
  static fs::path input_of(const fs::path& dir) { return dir.parent_path() / (dir.filename().string() + ".stdin"); }
};

TEST_P(SerialWriteFailure, EveryEarlierResultKeptAndOneLine) {
  const LimitCase& c = GetParam();

  // The sizes of the new files, from a run without a limit.
  const fs::path sizes_dir = prepare(std::string(c.name) + "_sizes");
  ASSERT_EQ(wait_for(start_serial(sizes_dir, input_of(sizes_dir))), 0);
  std::array<std::uintmax_t, 5> size{};
  for (std::size_t k = 0; k < 5; ++k) size[k] = fs::file_size(sizes_dir / result_files[k]);
  // Room for the files before the failing one (and for the one error line).
  std::uintmax_t limit = 100;
  for (std::size_t k = 0; k < c.failing; ++k) limit = std::max(limit, size[k]);
  ASSERT_LT(limit, size[c.failing]) << "the limit must refuse " << result_files[c.failing] << " first";

  const fs::path dir = prepare(c.name);
  const bad_input::Snapshot before = bad_input::snapshot(dir);
  const fs::path errors = dir.parent_path() / (dir.filename().string() + ".stderr");
  const int status = wait_for(start_serial(dir, input_of(dir), {.error_file = errors, .file_size_limit = limit}));

  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(errors), std::string("write error on ") + result_files[c.failing] + ": File too large\n");
  EXPECT_EQ(bad_input::differences(before, bad_input::snapshot(dir)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(FirstFileTooLong, SerialWriteFailure,
                         ::testing::Values(LimitCase{"Perc", 4, 6, 0},
                                           // Few genes and many scores: the "logm" file is the longest.
                                           LimitCase{"Logm", 2, 1000, 2},
                                           // With 4 genes a "cmat" file is 2 bytes longer than a "perc" file.
                                           LimitCase{"Cmat", 4, 6, 3}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::e2e
