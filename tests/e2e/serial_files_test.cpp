// serialQuorix end to end: the five result files of a data set, their names
// and layouts, and a chain continued from the files of an earlier run.
#include <gtest/gtest.h>

#include <regex>

#include "serial_support.hpp"
#include "textio/text_output.hpp"

namespace {

using namespace quorix::e2e;
using quorix::textio::format_free_real;

// Every line of a free-format real file: 24-column fields, three to a line
// (the last line of a record may hold fewer), each exactly as written by the
// free-format rules for the value it shows.
void expect_free_real_lines(const std::string& text, const std::vector<int>& fields_per_line) {
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), fields_per_line.size()) << text;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(lines[k]);
    ASSERT_EQ(lines[k].size(), 24u * static_cast<std::size_t>(fields_per_line[k]));
    for (std::size_t at = 0; at < lines[k].size(); at += 24) {
      const std::string field = lines[k].substr(at, 24);
      EXPECT_EQ(format_free_real(std::stod(field)), field);
    }
  }
}

// Fields a line when n*n values run on three to a line in one record.
std::vector<int> whole_matrix_lines(int n) {
  std::vector<int> lines(static_cast<std::size_t>(n * n / 3), 3);
  if (n * n % 3) lines.push_back(n * n % 3);
  return lines;
}

// Fields a line when every column of n values is a record of its own.
std::vector<int> column_record_lines(int n) {
  std::vector<int> lines;
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n / 3; ++k) lines.push_back(3);
    if (n % 3) lines.push_back(n % 3);
  }
  return lines;
}

struct Results {
  std::vector<double> perc, beta, cmat, cbet;
  std::string logm;
};

Results read_results(const fs::path& dir, const std::string& suffix, int n) {
  Results r{numbers_of(read_file(dir / ("perc" + suffix))), numbers_of(read_file(dir / ("beta" + suffix))),
            numbers_of(read_file(dir / ("cmat" + suffix))), numbers_of(read_file(dir / ("cbet" + suffix))),
            read_file(dir / ("logm" + suffix))};
  const std::size_t values = static_cast<std::size_t>(n * n);
  EXPECT_EQ(r.perc.size(), values);
  EXPECT_EQ(r.beta.size(), values);
  EXPECT_EQ(r.cmat.size(), values);
  EXPECT_EQ(r.cbet.size(), values);
  return r;
}

void expect_layouts(const fs::path& dir, const std::string& suffix, int n) {
  SCOPED_TRACE(suffix);
  expect_free_real_lines(read_file(dir / ("perc" + suffix)), whole_matrix_lines(n));
  expect_free_real_lines(read_file(dir / ("beta" + suffix)), whole_matrix_lines(n));
  expect_free_real_lines(read_file(dir / ("cmat" + suffix)), column_record_lines(n));
  expect_free_real_lines(read_file(dir / ("cbet" + suffix)), column_record_lines(n));
}

// Link counts over `counted` steps divided by `gibbs`; T of 0 and 1 off the
// diagonal; zero diagonals where the chain writes them.
void expect_consistent(const Results& r, int n, int gibbs) {
  const int counted = gibbs - gibbs / 2;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double times = at(r.perc, n, i, j) * gibbs;
      EXPECT_NEAR(times, std::round(times), 1e-9);
      EXPECT_GE(times, 0.0);
      EXPECT_LE(times, counted + 1e-9);
      if (i == j) {
        EXPECT_EQ(at(r.beta, n, i, j), 0.0);
        EXPECT_EQ(at(r.cbet, n, i, j), 0.0);
      } else {
        const double t = at(r.cmat, n, i, j);
        EXPECT_TRUE(t == 0.0 || t == 1.0);
      }
    }
}

TEST(SerialFiles, FiveFilesWithTheirLayouts) {
  const fs::path dir = scratch_dir("serial_files_layout");
  write_data(dir / "array_s1.txt", 12, 4);
  write_file(dir / "run.txt", group_text({"12", "4", "150", "array_s1.txt", "0.1", "0"}));
  write_file(dir / "percs1.txt", std::string(5000, 'x') + "\n");  // replaced, not appended to
  const RunResult r = run_in(dir, serial_program(), "1\nrun.txt\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_layouts(dir, "s1.txt", 4);
  const Results res = read_results(dir, "s1.txt", 4);
  expect_consistent(res, 4, 150);
  // 150 steps keep one score: the last step's, i in 12 columns and the score in 24.
  const std::vector<std::string> logm = lines_of(res.logm);
  ASSERT_EQ(logm.size(), 1u);
  ASSERT_EQ(logm[0].size(), 36u);
  EXPECT_EQ(logm[0].substr(0, 12), "           1");
  EXPECT_EQ(format_free_real(std::stod(logm[0].substr(12))), logm[0].substr(12));
  EXPECT_LT(std::stod(logm[0].substr(12)), 0.0);
  // T is written as 0.0 and 1.0 exactly as free format writes them.
  for (const std::string& line : lines_of(read_file(dir / "cmats1.txt")))
    EXPECT_TRUE(std::regex_match(line, std::regex("(  0\\.000000000000000E\\+000|   1\\.00000000000000     )+")))
        << line;
  // Nothing else was left in the directory: no temporary files.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 7);
}

TEST(SerialFiles, TwoDataSetsOfDifferentSizesInOneRun) {
  const fs::path dir = scratch_dir("serial_files_two");
  write_data(dir / "array_a.txt", 10, 3, 2);
  write_data(dir / "array_b.txt", 8, 5, 3);
  write_file(dir / "a.txt", group_text({"10", "3", "9", "array_a.txt", "0.2", "0"}));
  write_file(dir / "b.txt", group_text({"8", "5", "6", "array_b.txt", "", ""}));
  const RunResult r = run_in(dir, serial_program(), "2\na.txt\nb.txt\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  expect_layouts(dir, "a.txt", 3);
  expect_layouts(dir, "b.txt", 5);
  expect_consistent(read_results(dir, "a.txt", 3), 3, 9);
  expect_consistent(read_results(dir, "b.txt", 5), 5, 6);
}

TEST(SerialFiles, NumberOfScoreLinesFollowsTheStepCount) {
  const struct {
    int gibbs;
    std::size_t lines;
  } cases[] = {{101, 0}, {1000, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gibbs);
    const fs::path dir = scratch_dir("serial_files_logm");
    write_data(dir / "array_l1.txt", 6, 2);
    write_file(dir / "run.txt", group_text({"6", "2", std::to_string(c.gibbs), "array_l1.txt", "0.1", "0"}));
    ASSERT_EQ(run_in(dir, serial_program(), "1\nrun.txt\n").status, 0);
    const std::vector<std::string> logm = lines_of(read_file(dir / "logml1.txt"));
    ASSERT_EQ(logm.size(), c.lines);
    for (std::size_t i = 0; i < logm.size(); ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%12zu", i + 1);
      EXPECT_EQ(logm[i].substr(0, 12), number);
      EXPECT_EQ(logm[i].size(), 36u);
    }
  }
}

TEST(SerialFiles, ShortDataFileNamesGiveBareResultNames) {
  for (const std::string name : {"dat", "array_"}) {
    SCOPED_TRACE(name);
    const fs::path dir = scratch_dir("serial_files_short");
    write_data(dir / name, 6, 3);
    write_file(dir / "run.txt", group_text({"6", "3", "4", name, "0.1", "0"}));
    ASSERT_EQ(run_in(dir, serial_program(), "1\nrun.txt\n").status, 0);
    for (const char* file : {"perc", "beta", "logm", "cmat", "cbet"}) EXPECT_TRUE(fs::exists(dir / file)) << file;
  }
}

TEST(SerialFiles, IcontOneContinuesFromTheFilesOfThePreviousRun) {
  const fs::path dir = scratch_dir("serial_files_continue");
  write_data(dir / "array_c1.txt", 15, 4);
  write_file(dir / "first.txt", group_text({"15", "4", "20", "array_c1.txt", "0.05", "0"}));
  ASSERT_EQ(run_in(dir, serial_program(), "1\nfirst.txt\n").status, 0);

  write_file(dir / "next.txt", group_text({"15", "4", "10", "array_c1.txt", "0.05", "1"}));
  const RunResult r = run_in(dir, serial_program(), "1\nnext.txt\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(reading_lines("reading cmat :", "cmatc1.txt") + reading_lines("reading cbet :", "cbetc1.txt")),
            std::string::npos)
      << r.out;
  expect_layouts(dir, "c1.txt", 4);
  expect_consistent(read_results(dir, "c1.txt", 4), 4, 10);
}

TEST(SerialFiles, AStartStateIsTruncated) {
  const fs::path dir = scratch_dir("serial_files_start_state");
  write_data(dir / "array_d1.txt", 15, 4);
  // One line per column, in any layout a free-format read takes; T(2,1) = 0.9,
  // T(3,1) = -0.5 and T(4,1) = 1.7 truncate to 0, 0 and 1, and so does the
  // diagonal T(2,2) = 0.9 to 0.
  write_file(dir / "cmatd1.txt",
             "0 0.9 -0.5 1.7\n"
             "0, 0.9, 0, 0\n"
             "0 0 0 0 extra values are skipped\n"
             "4*0\n");
  write_file(dir / "cbetd1.txt", "4*0.5\n4*0.5\n4*0.5\n4*0.5\n");
  write_file(dir / "run.txt", group_text({"15", "4", "10", "array_d1.txt", "0.05", "1"}));
  const RunResult r = run_in(dir, serial_program(), "1\nrun.txt\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const Results res = read_results(dir, "d1.txt", 4);
  expect_layouts(dir, "d1.txt", 4);
  expect_consistent(res, 4, 10);
  EXPECT_EQ(at(res.cmat, 4, 2, 2), 0.0);
  EXPECT_EQ(at(res.perc, 4, 2, 2), 0.0);
}

}  // namespace
