// serialQuorix end to end: what it writes on the console, which data sets it
// runs or skips, its exit status and the marker file.
#include <gtest/gtest.h>

#include "serial_support.hpp"

namespace {

using namespace quorix::e2e;

// The second start line, printed right after the echoed count and before any parameter file is
// opened, shows degree2 as zero in the free-format layout of a real.
const std::string start_lines_no_degree = " degree2=  0.000000000000000E+000\n";


// The five result files are named by a prefix plus the data file's name after "array_". Here
// array_s1.txt gives percs1.txt, betas1.txt and so on.
TEST(SerialConsole, OneDataSetEchoesItsGroupCharacterForCharacter) {
  const fs::path dir = scratch_dir("serial_console_one");
  write_data(dir / "array_s1.txt", 10, 3);
  // Words before the group are passed over, so the group is found wherever it starts in the file.
  write_file(dir / "run1.txt", "some words before the group\n" +
                                   group_text({"10", "3", "20", "array_s1.txt", "0.01", "0"}));
  write_file(dir / ".running", "");
  const RunResult r = run_in(dir, serial_program(), "1\nrun1.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // 0.01 is echoed in exponent form ("  1.000000000000000E-002"), while 0.1 in a later test is
  // echoed as "  0.100000000000000     ". Each expected echo must use the layout that free format
  // gives its value.
  EXPECT_EQ(r.out, "           1\n" + start_lines_no_degree + open_lines("run1.txt") +
                       echo(10, 3, 20, "array_s1.txt", "  1.000000000000000E-002", 0));
  EXPECT_FALSE(fs::exists(dir / ".running"));
  for (const char* prefix : {"perc", "beta", "logm", "cmat", "cbet"})
    EXPECT_TRUE(fs::exists(dir / (std::string(prefix) + "s1.txt"))) << prefix;
}

// With a count of zero, no parameter file is read. The output ends after the start lines, and the
// run still removes the marker and exits 0.
TEST(SerialConsole, NoDataSetsWritesTheTwoStartLinesAndRemovesTheMarker) {
  const fs::path none = scratch_dir("serial_console_none");
  write_file(none / ".running", "");
  const RunResult r = run_in(none, serial_program(), "0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "           0\n" + start_lines_no_degree);
  EXPECT_FALSE(fs::exists(none / ".running"));
  // A missing marker is no error.
  const fs::path dir = scratch_dir("serial_console_no_marker");
  // This second scratch folder never gets a .running file, yet the run exits 0.
  EXPECT_EQ(run_in(dir, serial_program(), "0\n").status, 0);
}

// A negative count is no run with nothing to do but a mistake: refused as
// more than ten are.
TEST(SerialConsole, ANegativeCountOfDataSetsIsRefused) {
  // Both count refusals stop before the list of names is read. run1.txt was never written and is
  // not created, the marker stays, and the message goes to standard output with status 1.
  const fs::path dir = scratch_dir("serial_console_negative");
  write_file(dir / ".running", "");
  const RunResult r = run_in(dir, serial_program(), "-3\nrun1.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "          -3\n" + start_lines_no_degree + " number of data should not be negative (-3 asked for).\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fs::exists(dir / ".running"));
  EXPECT_FALSE(fs::exists(dir / "run1.txt"));
}

// Eleven is refused just like a negative count: same status and marker, with its own line.
TEST(SerialConsole, MoreThanTenDataSetsStopsBeforeReadingAny) {
  const fs::path dir = scratch_dir("serial_console_eleven");
  write_file(dir / ".running", "");
  const RunResult r = run_in(dir, serial_program(), "11\nrun1.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "          11\n" + start_lines_no_degree + " number of data should not exceed ten.\n");
  EXPECT_TRUE(fs::exists(dir / ".running"));
  EXPECT_FALSE(fs::exists(dir / "run1.txt"));
}

TEST(SerialConsole, MalformedOrMissingParameterFileSkipsOnlyItsDataSet) {
  const fs::path dir = scratch_dir("serial_console_skip");
  write_data(dir / "array_ok.txt", 8, 3);
  // This group holds a COLOUR key. The program reports the whole group as inappropriate input and
  // skips only this data set.
  write_file(dir / "bad.txt", "&INPUT_DATA SAMPLE_SIZE = 8, COLOUR = 3 /\n");
  write_file(dir / "good.txt", group_text({"8", "3", "10", "array_ok.txt", "0.1", "0"}));
  write_file(dir / ".running", "");
  // Any skipped data set makes the exit status 1, even though good.txt ran and wrote its results.
  const RunResult r = run_in(dir, serial_program(), "3\nbad.txt\nnothere.txt\ngood.txt\n");
  // Every data set that could run ran, but two were skipped.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "           3\n" + start_lines_no_degree + open_lines("bad.txt") +
                       " input data is inappropriate.\n" + open_lines("nothere.txt") +
                       " cannot open nothere.txt\n" + open_lines("good.txt") +
                       echo(8, 3, 10, "array_ok.txt", "  0.100000000000000     ", 0));
  // Trying to open a missing parameter file does not create it.
  EXPECT_FALSE(fs::exists(dir / "nothere.txt"));
  // Only good.txt's data set wrote results, named from array_ok.txt as percok.txt.
  EXPECT_TRUE(fs::exists(dir / "percok.txt"));
  EXPECT_FALSE(fs::exists(dir / ".running"));
}

TEST(SerialConsole, AKeyLeftOutKeepsTheValueOfThePreviousGroup) {
  const fs::path dir = scratch_dir("serial_console_second_group");
  write_data(dir / "array_s1.txt", 12, 4);
  write_file(dir / "first.txt", group_text({"12", "4", "6", "array_s1.txt", "0.5", "0"}));
  // Keys are accepted in lower case. This group changes only the step count to 8, while sample
  // size, genes, data file and degree2 carry over from first.txt.
  write_file(dir / "second.txt", "&input_data gibbs_number=8 /\n");
  // A file that ends before its group closes counts as read.
  write_file(dir / "third.txt", "&INPUT_DATA\n  GIBBS_NUMBER = 4\n");
  // The empty line after first.txt is skipped, so three names still fill three data sets.
  const RunResult r = run_in(dir, serial_program(), "3\nfirst.txt\n\nsecond.txt\nthird.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "           3\n" + start_lines_no_degree + open_lines("first.txt") +
                       echo(12, 4, 6, "array_s1.txt", "  0.500000000000000     ", 0) + open_lines("second.txt") +
                       echo(12, 4, 8, "array_s1.txt", "  0.500000000000000     ", 0) + open_lines("third.txt") +
                       echo(12, 4, 4, "array_s1.txt", "  0.500000000000000     ", 0));
}

TEST(SerialConsole, SizesTheNumericsCannotTakeAreRefusedBeforeAnythingIsCreated) {
  const struct {
    Group group;
    std::string echo_lines, refusal;
  } cases[] = {
      {{"10", "1", "10", "array_r1.txt", "0.1", "1"},
       echo(10, 1, 10, "array_r1.txt", "  0.100000000000000     ", 1),
       " GENE_NUMBER = 1: at least 2 genes are needed.\n"},
      {{"0", "3", "10", "array_r1.txt", "0.1", "1"},
       echo(0, 3, 10, "array_r1.txt", "  0.100000000000000     ", 1),
       " SAMPLE_SIZE = 0: at least 1 sample is needed.\n"},
      {{"10", "3", "10", "array_r1.txt", "-2.5", "1"},
       echo(10, 3, 10, "array_r1.txt", "  -2.50000000000000     ", 1),
       " DEGREE2 = -2.5: degree2 must be positive and finite.\n"},
      {{"10", "3", "10", "array_r1.txt", "0", "1"},
       echo(10, 3, 10, "array_r1.txt", "  0.000000000000000E+000", 1),
       " DEGREE2 = 0: degree2 must be positive and finite.\n"},
      // What a Fortran read takes as a real that is not finite.
      {{"10", "3", "10", "array_r1.txt", "Inf", "1"},
       echo(10, 3, 10, "array_r1.txt", "                Infinity", 1),
       " DEGREE2 = inf: degree2 must be positive and finite.\n"},
      {{"10", "3", "10", "array_r1.txt", "-infinity", "1"},
       echo(10, 3, 10, "array_r1.txt", "               -Infinity", 1),
       " DEGREE2 = -inf: degree2 must be positive and finite.\n"},
      {{"10", "3", "10", "array_r1.txt", "NaN", "1"},
       echo(10, 3, 10, "array_r1.txt", "                     NaN", 1),
       " DEGREE2 = nan: degree2 must be positive and finite.\n"},
      {{"10", "3", "10", "array_r1.txt", "1e400", "1"},
       echo(10, 3, 10, "array_r1.txt", "                Infinity", 1),
       " DEGREE2 = inf: degree2 must be positive and finite.\n"},
  };
  // Each refused case runs in a fresh scratch folder with a single data set whose echo is printed
  // before its refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    const fs::path dir = scratch_dir("serial_console_refused");
    write_file(dir / "run.txt", group_text(c.group));
    write_file(dir / ".running", "");
    const RunResult r = run_in(dir, serial_program(), "1\nrun.txt\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "           1\n" + start_lines_no_degree + open_lines("run.txt") + c.echo_lines + c.refusal);
    // Neither the start state (ICONT = 1) nor the data file was looked for.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(dir / ".running"));
  }
}

TEST(SerialConsole, AMissingOrShortInputFileStopsWithItsNameAndCreatesNothing) {
  const struct {
    const char* name;
    std::string icont;
    const char* data;  // nullptr: no data file
    const char* missing;
  } cases[] = {
      {"no data file", "0", nullptr, "array_m1.txt"},
      {"short data file", "0", "1 2 3\n4 5 6\n", "array_m1.txt"},
      {"no start state", "1", nullptr, "cmatm1.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = scratch_dir("serial_console_missing");
    write_data(dir / "array_ok.txt", 6, 2);
    write_file(dir / "ok.txt", group_text({"6", "2", "4", "array_ok.txt", "0.1", "0"}));
    // The second data set names array_m1.txt. With icont 1 it looks for its start state cmatm1.txt
    // before the data file, so "no start state" names cmatm1.txt.
    write_file(dir / "run.txt", group_text({"6", "2", "4", "array_m1.txt", "0.1", c.icont}));
    if (c.data) write_file(dir / "array_m1.txt", c.data);
    write_file(dir / ".running", "");
    // ok.txt runs first, so its results show that an earlier finished data set is kept when a
    // later one stops the run.
    const RunResult r = run_in(dir, serial_program(), "2\nok.txt\nrun.txt\n");
    EXPECT_NE(r.status, 0);
    // 128 + 9 is the status of a SIGKILL, which the harness sends at its time limit. The run must
    // instead end by itself on the missing file.
    EXPECT_NE(r.status, 128 + 9) << "killed by the time limit";
    EXPECT_NE(r.err.find(c.missing), std::string::npos) << r.err;
    // Standard error must hold exactly one line: its only newline is its last character.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // The first data set's results stay, the second made nothing, the marker stays.
    EXPECT_TRUE(fs::exists(dir / "percok.txt"));
    // The data file is never created when absent, and is left in place when short.
    EXPECT_EQ(fs::exists(dir / "array_m1.txt"), c.data != nullptr);
    EXPECT_FALSE(fs::exists(dir / "cmatm1.txt"));
    EXPECT_FALSE(fs::exists(dir / "percm1.txt"));
    // Unlike a refused size, a missing or short input file leaves the marker in place.
    EXPECT_TRUE(fs::exists(dir / ".running"));
  }
}

}  // namespace
