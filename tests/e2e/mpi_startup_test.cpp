// mpiQuorix under mpirun with 1, 2, 3 and 5 processes: every start-up check
// reported once by process 0 (a lone process has no worker and is refused), the malformed group once per process, the
// options, and files that cannot be read; each job ends non-zero and never hangs.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "mpi_inputs.hpp"

namespace quorix::e2e::mpi {
namespace {

// Shared &INPUT_DATA keys that most cases extend with ", KEY=value". They hold neither BURN_IN nor
// COUNT_IN, so a case that must get past that check adds BURN_IN=5, and NoBurnInNoCountIn relies
// on both being absent. ARRAY_DATA names the data.txt that the parameterised test writes.
const std::string keys = "SAMPLE=20, GENE=5, SAMPLING=10, ARRAY_DATA='data.txt', REPLICA_EXCHANGE=1, EXCHANGE=2, R=1.0";

// One refused start. processes is the mpirun process count, input is fed on standard input, args
// follow the program name, and message must be the whole of standard output.
struct CheckCase {
  const char* name;
  int processes;
  std::string input;
  std::string args;
  std::string message;  // the one line on standard output
};

// Except in the process-count cases, the first argument of run_description is processes minus one.
// In those cases the mismatch is the refused condition: 3 processes against degree_lines(4) gives
// "procs=  3 error (  4)". Histogram sizes follow from the limits line: (1-0)/0.25 gives 4 and
// 100.1/0.1 gives 1001. An interval is refused when it mod SAMPLING=10 is not 0, so 3 mod 10 = 3
// fails.
std::vector<CheckCase> check_cases() {
  return {
      {"ProcessCount", 3, degree_lines(4) + "&INPUT_DATA " + keys + " /\n", "", "procs=  3 error (  4)"},
      {"ProcessCountSingle", 1, run_description(2, keys), "", "procs=  1 error (  2)"},
      {"HistogramLimits", 2, run_description(1, keys + ", BURN_IN=5, VERBOSE=2", "1.0 -1.0 0.1\n"), "",
       "Histogram (Lower limit > Upper limit) error!"},
      {"HistogramTooSmall", 3, run_description(2, keys + ", BURN_IN=5, VERBOSE=2", "0 1 0.25\n"), "",
       "Histogram size too small (4) error!"},
      {"HistogramTooLarge", 5, run_description(4, keys + ", BURN_IN=5, VERBOSE=2", "0 100.1 0.1\n"), "",
       "Histogram size too larg (    1001) error!"},
      {"NoWorker", 1, run_description(0, keys), "", "max_no=0 asks for no worker: it should be at least 1!"},
      {"NoBurnInNoCountIn", 2, run_description(1, keys), "", "burn_in or count_in should be specified!"},
      {"CountIn", 2, run_description(1, keys + ", COUNT_IN=20"), "", "count_in parameter error!"},
      {"BurnIn", 3, run_description(2, keys + ", BURN_IN=-2"), "", "burn_in parameter error!"},
      {"MeasureInterval", 5, run_description(4, keys + ", BURN_IN=5, VERBOSE_MEASURE=3"), "",
       "verbose_measure (mod(sampling) != 0) error!"},
      {"ParameterInterval", 2, run_description(1, keys + ", BURN_IN=5, VERBOSE_PARAMETER=7"), "",
       "verbose_parameter (mod(sampling) != 0) error!"},
      {"HistogramInterval", 2, run_description(1, keys + ", BURN_IN=5, VERBOSE=2, VERBOSE_HISTOGRAM=3", "-2 2 0.1\n"),
       "", "verbose_histogram (mod(sampling) != 0) error!"},
      {"LoneCmat", 3, run_description(2, keys + ", BURN_IN=5"), "-cmat T.txt", "option error!"},
      {"LoneCbet", 5, run_description(4, keys + ", BURN_IN=5"), "x -cbet B.txt y", "option error!"},
      // Refusals of values left open by the run description's own checks.
      {"MissingSample", 2, run_description(1, "GENE=5, SAMPLING=10, ARRAY_DATA='d', REPLICA_EXCHANGE=1, R=1"), "",
       "SAMPLE should be specified!"},
      {"MissingR", 3, run_description(2, "SAMPLE=20, GENE=5, SAMPLING=10, ARRAY_DATA='d', REPLICA_EXCHANGE=1"), "",
       "R should be specified!"},
      {"MissingArrayData", 2, run_description(1, "SAMPLE=20, GENE=5, SAMPLING=10, REPLICA_EXCHANGE=1, R=1"), "",
       "ARRAY_DATA should be specified!"},
      {"OneGene", 5, run_description(4, keys + ", GENE=1, BURN_IN=5"), "", "GENE=1 should be at least 2!"},
      {"NoSample", 2, run_description(1, keys + ", SAMPLE=0, BURN_IN=5"), "", "SAMPLE=0 should be at least 1!"},
      {"BadDegree", 3, "2\n10 10\n0.01 -0.5\n1 1\n&INPUT_DATA " + keys + ", BURN_IN=5 /\n", "",
       "DEGS2(2)=-0.5 should be positive and finite!"},
      {"ZeroMeasureInterval", 2, run_description(1, keys + ", BURN_IN=5, VERBOSE_MEASURE=0"), "",
       "VERBOSE_MEASURE should not be zero!"},
      {"ZeroParameterInterval", 3, run_description(2, keys + ", BURN_IN=5, VERBOSE_PARAMETER=0"), "",
       "VERBOSE_PARAMETER should not be zero!"},
      {"ZeroHistogramInterval", 5,
       run_description(4, keys + ", BURN_IN=5, VERBOSE=2, VERBOSE_HISTOGRAM=0", "-2 2 0.1\n"), "",
       "VERBOSE_HISTOGRAM should not be zero!"},
  };
}

// Lets gtest print a failing parameter by its case name rather than by its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class StartupCheck : public ::testing::TestWithParam<CheckCase> {};

// Expecting exactly one line on standard output proves that only one process reported the check,
// even with 5 processes.
TEST_P(StartupCheck, ProcessZeroReportsOnceAndTheJobEndsNonZero) {
  const CheckCase& c = GetParam();
  // scratch_dir empties the directory first, so files from an earlier run cannot satisfy or spoil
  // the existence checks below.
  const fs::path dir = scratch_dir(std::string("mpi-check-") + c.name);
  // The data file is readable, so each refusal comes from the case itself and not from a missing
  // ARRAY_DATA file.
  write_expression_data(dir / "data.txt");
  const RunResult r = run_mpi(dir, c.processes, c.input, c.args);
  EXPECT_NE(r.status, 0);
  // A job that hangs is cut short by the timeout, and that status is rejected here.
  EXPECT_NE(r.status, killed_status);
  EXPECT_EQ(r.out, c.message + "\n");
  EXPECT_FALSE(fs::exists(dir / "mpiQuorix.log"));
  // LoneCmat names T.txt, which must not be created by a refused start.
  EXPECT_FALSE(fs::exists(dir / "T.txt"));
}

// The case name becomes the test name, so every name in check_cases must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(FailureTable, StartupCheck, ::testing::ValuesIn(check_cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(MpiStartup, MalformedGroupIsReportedByEveryProcess) {
  for (int processes : {2, 3, 5}) {
    const fs::path dir = scratch_dir("mpi-malformed-" + std::to_string(processes));
    // COLOUR=3 is added to an otherwise accepted description. No data.txt is written, which shows
    // that the report comes before any file is read.
    const RunResult r = run_mpi(dir, processes, run_description(processes - 1, keys + ", BURN_IN=5, COLOUR=3"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, killed_status);
    std::string expected;
    // Every process prints the same line, so 3 processes give three identical lines and their
    // order cannot matter.
    for (int p = 0; p < processes; ++p) expected += " input data is inappropriate.\n";
    EXPECT_EQ(r.out, expected);
  }
}

// degree3 is only printed, so any value a run description can give runs,
// NaN and infinities included.
TEST(MpiStartup, AnyDegree3RunsAndIsPrinted) {
  const fs::path dir = scratch_dir("mpi-degree3");
  write_expression_data(dir / "data.txt");
  // Five processes means four degree columns, one per worker CPU1..CPU4. The third row carries 0,
  // -1, NaN and -Inf, values that would be refused as degree2.
  const RunResult r = run_mpi(dir, 5,
                              "4\n10 10 10 10\n0.01 0.02 0.05 0.1\n0 -1 NaN -Inf\n&INPUT_DATA " + keys +
                                  ", BURN_IN=5 /\n");
  // ASSERT stops here so the file reads below never run against a failed job. The job's standard
  // error is shown with the failure.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string replicas = "CPU1\n degree1 : 10.0000\n degree2 :  0.0100\n degree3 :  0.0000\n\n"
                               "CPU2\n degree1 : 10.0000\n degree2 :  0.0200\n degree3 : -1.0000\n\n"
                               "CPU3\n degree1 : 10.0000\n degree2 :  0.0500\n degree3 :     NaN\n\n"
                               "CPU4\n degree1 : 10.0000\n degree2 :  0.1000\n degree3 :    -Inf\n\n";
  // The per-worker block must appear in both the log and the out file.
  for (const char* file : {"mpiQuorix.log", "mpiQuorix.out"})
    EXPECT_NE(read_file(dir / file).find(replicas), std::string::npos) << file;
  const std::string out = read_file(dir / "mpiQuorix.out");
  // The out file also holds one "##" summary line per worker, with the same fixed-width fields
  // joined by commas.
  EXPECT_NE(out.find("## CPU1,10.0000, 0.0100, 0.0000\n"), std::string::npos);
  EXPECT_NE(out.find("## CPU2,10.0000, 0.0200,-1.0000\n"), std::string::npos);
  EXPECT_NE(out.find("## CPU3,10.0000, 0.0500,    NaN\n"), std::string::npos);
  EXPECT_NE(out.find("## CPU4,10.0000, 0.1000,   -Inf\n"), std::string::npos);
}

// The trace files are opened only once every test and read has passed.
TEST(MpiStartup, ARefusedStartCreatesNoTraceFile) {
  const fs::path dir = scratch_dir("mpi-check-trace");
  // The histogram line "-2 2 0.5" passes its own checks, so the only refusal left is the missing
  // BURN_IN/COUNT_IN. Ranks 0 to 2 cover all three processes.
  const RunResult r = run_mpi(dir, 3, run_description(2, keys + ", VERBOSE=2", "-2 2 0.5\n"));
  EXPECT_EQ(r.out, "burn_in or count_in should be specified!\n");
  EXPECT_NE(r.status, 0);
  for (const char* trace : {"measure", "param", "hist"})
    for (const char* rank : {"0", "1", "2"})
      EXPECT_FALSE(fs::exists(dir / (std::string("mpiQuorix.") + trace + rank))) << trace << rank;
}

// A start state of five genes: one record per column.
void write_start_state(const fs::path& dir) {
  std::string t, b;
  for (int j = 1; j <= 5; ++j) {
    for (int i = 1; i <= 5; ++i) {
      t += (i == 1 && j == 2) ? " 1.0" : " 0.0";
      b += (i == j) ? " 0.0" : " 0.1";
    }
    t += "\n";
    b += "\n";
  }
  write_file(dir / "T.txt", t);
  write_file(dir / "B.txt", b);
}

struct OptionCase {
  const char* name;
  std::string args;
  // Any value other than 0 selects the failure branch of the test.
  int status;               // 0, or 1 for a failure
  std::string stderr_part;  // what the failure names
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

// Two processes give one worker, matching run_description(1, ...).
TEST_P(Options, StartStateOptions) {
  const OptionCase& c = GetParam();
  const fs::path dir = scratch_dir(std::string("mpi-options-") + c.name);
  write_expression_data(dir / "data.txt");
  write_start_state(dir);
  const RunResult r = run_mpi(dir, 2, run_description(1, keys + ", BURN_IN=5"), c.args);
  if (c.status == 0) {
    EXPECT_EQ(r.status, 0) << r.err;
    // The exact standard output of a normal end.
    EXPECT_EQ(r.out, " \nMPI processers nomrmaly terminated!\n \n");
  } else {
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, killed_status);
    EXPECT_NE(r.err.find(c.stderr_part), std::string::npos) << r.err;
    // A start-state file that is opened only to be read must not be created when it is missing. In
    // SecondOptionTakenAsName that includes a file named "-cbet".
    EXPECT_FALSE(fs::exists(dir / "missing.txt"));
    EXPECT_FALSE(fs::exists(dir / "-cbet"));
  }
}

// Only the last -cmat and the last -cbet count, and their order is free. A lone "-cmat" with no
// name runs, while "-cmat T.txt" without -cbet is refused (see LoneCmat). Following -cmat, the
// next argument is taken as its file name even when it is "-cbet".
INSTANTIATE_TEST_SUITE_P(
    FromEveryCommandLine, Options,
    ::testing::Values(OptionCase{"BothInOrder", "-cmat T.txt -cbet B.txt", 0, ""},
                      OptionCase{"BothSwapped", "-cbet B.txt -cmat T.txt", 0, ""},
                      OptionCase{"OthersIgnored", "x -cmat T.txt y -cbet B.txt z", 0, ""},
                      OptionCase{"CmatLastAlone", "-cmat", 0, ""},
                      OptionCase{"LaterReplacesEarlier", "-cmat T.txt -cmat missing.txt -cbet B.txt", 1, "missing.txt"},
                      OptionCase{"SecondOptionTakenAsName", "-cmat -cbet B.txt", 1, "-cbet"},
                      OptionCase{"MissingCbet", "-cbet missing.txt -cmat T.txt", 1, "missing.txt"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

TEST(MpiStartup, MissingDataFileIsNamedAndNotCreated) {
  const fs::path dir = scratch_dir("mpi-missing-data");
  // All other keys are valid, so the unreadable data file is the only fault.
  const RunResult r = run_mpi(dir, 3, run_description(2, keys + ", BURN_IN=5, ARRAY_DATA='nodata.txt'"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, killed_status);
  EXPECT_NE(r.err.find("nodata.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "nodata.txt"));
  // The master opens its files only once every process has read the data.
  EXPECT_FALSE(fs::exists(dir / "mpiQuorix.log"));
  EXPECT_FALSE(fs::exists(dir / "mpiQuorix.out"));
}

TEST(MpiStartup, TruncatedStandardInputEndsTheJob) {
  const fs::path dir = scratch_dir("mpi-truncated");
  // Standard input ends right after the line of first degrees, before the rest of the description.
  // The job must still end by itself with an error that names standard input.
  const RunResult r = run_mpi(dir, 3, "2\n10 10\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, killed_status);
  EXPECT_NE(r.err.find("standard input"), std::string::npos);
}

}  // namespace
}  // namespace quorix::e2e::mpi
