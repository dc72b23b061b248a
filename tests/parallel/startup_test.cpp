// The tests of the run description, in their order, on whole standard inputs,
// and the pure rules they rest on.
#include "startup.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "run_log.hpp"
#include "scratch_dir.hpp"
#include "startup_checks.hpp"

namespace quorix::parallel {
namespace {

// Two workers; TOTAL_SAMPLING is 20 unless a case changes SAMPLING or EXCHANGE.
const std::string degree_lines = "2\n10.0 10.0\n0.01 0.1\n1.0 1.0\n";
// With degree_lines these keys pass every test except the burn-in one, because no BURN_IN or
// COUNT_IN is given, so each case adds the key it needs. SAMPLING 10 times EXCHANGE 2 makes the 20
// steps that the expected messages quote.
const std::string base_keys =
    "SAMPLE=4, GENE=3, SAMPLING=10, ARRAY_DATA='data.txt', REPLICA_EXCHANGE=1, EXCHANGE=2, R=1.0";

// Builds a whole standard input: the degree lines, then the &INPUT_DATA group closed by a slash,
// then whatever follows it, such as the histogram line read when VERBOSE is 2.
std::string description(const std::string& keys, const std::string& after = "") {
  return degree_lines + "&INPUT_DATA " + keys + " /\n" + after;
}

// Runs start_up as process 0 of a job of three processes, one master plus the two workers that
// degree_lines asks for. The Run it fills is thrown away and only the outcome is kept.
StartupOutcome start(const std::string& text, int processes = 3, std::vector<std::string> args = {}) {
  textio::InStream in = textio::InStream::from_text(text, "standard input");
  parallel::Run run;
  return start_up(in, processes, 0, args, run);
}

// One refused start: a label for the trace, the input and arguments, and the expected status and
// terse line.
struct FailureCase {
  const char* what;
  std::string input;
  std::vector<std::string> args;
  StartupStatus status;
  std::string message;
};

// Every case stops before any file is touched; a run that passes every test of
// the run description is stopped by a lone "-cmat" so that it shows it passed.
const std::vector<std::string> lone_cmat = {"-cmat", "T.txt"};

// The cases follow the order of the tests, and some inputs would also fail a later test, so the
// expected message shows which test runs first. The histogram case with BURN_IN=-2 stops at the
// histogram, and COUNT_IN=999 passes because BURN_IN is given. GENE 46340 is the largest value
// whose square, 2147395600, stays below 2^31. Cases that pass every test run with lone_cmat, so
// their option error proves they got that far.
std::vector<FailureCase> failure_cases() {
  const auto failed = StartupStatus::check_failed;
  // Four workers need five processes, so a job of three is refused from the first line, before any
  // group is read.
  return {
      {"process count", "4\n1 1 1 1\n1 1 1 1\n1 1 1 1\n", {}, failed, "procs=  3 error (  4)"},
      {"malformed group", description(base_keys + ", BURN_IN=5, UNKNOWN=3"), {}, StartupStatus::malformed_group,
       "standard input: group &INPUT_DATA refused: unknown key UNKNOWN"},
      {"missing SAMPLE",
       description("GENE=3, SAMPLING=10, ARRAY_DATA='d', REPLICA_EXCHANGE=1, R=1, BURN_IN=1"),
       {},
       failed,
       "SAMPLE should be specified!"},
      {"missing GENE",
       description("SAMPLE=4, SAMPLING=10, ARRAY_DATA='d', REPLICA_EXCHANGE=1, R=1, BURN_IN=1"),
       {},
       failed,
       "GENE should be specified!"},
      {"missing SAMPLING",
       description("SAMPLE=4, GENE=3, ARRAY_DATA='d', REPLICA_EXCHANGE=1, R=1, BURN_IN=1"),
       {},
       failed,
       "SAMPLING should be specified!"},
      {"missing ARRAY_DATA",
       description("SAMPLE=4, GENE=3, SAMPLING=10, REPLICA_EXCHANGE=1, R=1, BURN_IN=1"),
       {},
       failed,
       "ARRAY_DATA should be specified!"},
      {"missing REPLICA_EXCHANGE",
       description("SAMPLE=4, GENE=3, SAMPLING=10, ARRAY_DATA='d', R=1, BURN_IN=1"),
       {},
       failed,
       "REPLICA_EXCHANGE should be specified!"},
      {"missing R",
       description("SAMPLE=4, GENE=3, SAMPLING=10, ARRAY_DATA='d', REPLICA_EXCHANGE=1, BURN_IN=1"),
       {},
       failed,
       "R should be specified!"},
      {"input ends before the group", degree_lines, {}, StartupStatus::malformed_group,
       "standard input holds no group &INPUT_DATA"},
      {"one gene", description(base_keys + ", BURN_IN=5, GENE=1"), {}, failed, "GENE=1 should be at least 2!"},
      {"no sample", description(base_keys + ", BURN_IN=5, SAMPLE=0"), {}, failed, "SAMPLE=0 should be at least 1!"},
      {"genes beyond a message count", description(base_keys + ", BURN_IN=5, GENE=46341"), {}, failed,
       "GENE=46341 should be at most 46340!"},
      {"genes at the largest message count, beyond any memory",
       description(base_keys + ", BURN_IN=5, GENE=46340, SAMPLE=2000000000"), {}, failed,
       "GENE=46340, SAMPLE=2000000000, SAMPLING=10: a process needs 690791.8 GiB of memory, more than the " +
           gibibytes(physical_memory_bytes()) + " of the smallest machine!"},
      {"negative degree2",
       "2\n10 10\n0.01 -0.5\n1 1\n&INPUT_DATA " + base_keys + " /\n",
       {},
       failed,
       "DEGS2(2)=-0.5 should be positive and finite!"},
      {"zero degree1",
       "2\n0 10\n0.01 0.1\n1 1\n&INPUT_DATA " + base_keys + " /\n",
       {},
       failed,
       "DEGS1(1)=0 should be positive and finite!"},
      // Reals to Fortran, but not finite ones: read, then refused by the check.
      {"infinite degree2", "2\n10 10\n0.01 Inf\n1 1\n&INPUT_DATA " + base_keys + " /\n", {}, failed,
       "DEGS2(2)=inf should be positive and finite!"},
      {"NaN degree1", "2\n10 nan(1)\n0.01 0.1\n1 1\n&INPUT_DATA " + base_keys + " /\n", {}, failed,
       "DEGS1(2)=nan should be positive and finite!"},
      {"degree2 beyond the largest real", "2\n10 10\n-1d400 0.1\n1 1\n&INPUT_DATA " + base_keys + " /\n", {},
       failed, "DEGS2(1)=-inf should be positive and finite!"},
      {"no cycle", description(base_keys + ", EXCHANGE=0, BURN_IN=5"), {}, failed, "EXCHANGE=0 should be at least 1!"},
      {"negative cycles", description(base_keys + ", EXCHANGE=-1, BURN_IN=5"), {}, failed,
       "EXCHANGE=-1 should be at least 1!"},
      {"histogram limits",
       description(base_keys + ", BURN_IN=5, VERBOSE=2", "1 0 0.1\n"),
       {},
       failed,
       "Histogram (Lower limit > Upper limit) error!"},
      {"histogram too small",
       description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 1 0.25\n"),
       {},
       failed,
       "Histogram size too small (4) error!"},
      {"histogram negative width",
       description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 1 -0.1\n"),
       {},
       failed,
       "Histogram size too small (*) error!"},
      {"histogram too large",
       description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 100.1 0.1\n"),
       {},
       failed,
       "Histogram size too larg (    1001) error!"},
      {"histogram before burn-in",
       description(base_keys + ", BURN_IN=-2, VERBOSE=2", "0 0 0.1\n"),
       {},
       failed,
       "Histogram size too small (0) error!"},
      {"neither burn-in nor count-in", description(base_keys), {}, failed, "burn_in or count_in should be specified!"},
      {"burn-in -1 written",
       description(base_keys + ", BURN_IN=-1"),
       {},
       failed,
       "burn_in or count_in should be specified!"},
      {"count-in = total", description(base_keys + ", COUNT_IN=20"), {}, failed, "count_in parameter error!"},
      {"count-in negative", description(base_keys + ", COUNT_IN=-2"), {}, failed, "count_in parameter error!"},
      {"count-in 0 counts no step", description(base_keys + ", COUNT_IN=0"), {}, failed, "count_in parameter error!"},
      {"burn-in = total", description(base_keys + ", BURN_IN=20"), {}, failed, "burn_in parameter error!"},
      {"burn-in -2", description(base_keys + ", BURN_IN=-2"), {}, failed, "burn_in parameter error!"},
      {"measure interval",
       description(base_keys + ", BURN_IN=5, VERBOSE_MEASURE=3"),
       {},
       failed,
       "verbose_measure (mod(sampling) != 0) error!"},
      {"parameter interval",
       description(base_keys + ", BURN_IN=5, VERBOSE_PARAMETER=3"),
       {},
       failed,
       "verbose_parameter (mod(sampling) != 0) error!"},
      {"histogram interval",
       description(base_keys + ", BURN_IN=5, VERBOSE=2, VERBOSE_HISTOGRAM=3", "-2 2 0.1\n"),
       {},
       failed,
       "verbose_histogram (mod(sampling) != 0) error!"},
      {"zero measure interval",
       description(base_keys + ", BURN_IN=5, VERBOSE_MEASURE=0"),
       {},
       failed,
       "VERBOSE_MEASURE should not be zero!"},
      {"zero parameter interval",
       description(base_keys + ", BURN_IN=5, VERBOSE_PARAMETER=0"),
       {},
       failed,
       "VERBOSE_PARAMETER should not be zero!"},
      {"zero histogram interval",
       description(base_keys + ", BURN_IN=5, VERBOSE=2, VERBOSE_HISTOGRAM=0", "-2 2 0.1\n"),
       {},
       failed,
       "VERBOSE_HISTOGRAM should not be zero!"},
      // Cases that pass every test of the run description.
      {"both given: burn-in decides", description(base_keys + ", BURN_IN=5, COUNT_IN=999"), lone_cmat, failed,
       "option error!"},
      {"count-in 1", description(base_keys + ", COUNT_IN=1"), lone_cmat, failed, "option error!"},
      {"burn-in 0 counts every step", description(base_keys + ", BURN_IN=0"), lone_cmat, failed, "option error!"},
      {"both given: burn-in decides over count-in 0", description(base_keys + ", BURN_IN=5, COUNT_IN=0"), lone_cmat,
       failed, "option error!"},
      {"interval divides the run, not the cycle",
       description(base_keys + ", EXCHANGE=3, BURN_IN=5, VERBOSE_MEASURE=15"), lone_cmat, failed, "option error!"},
      {"negative interval dividing the run", description(base_keys + ", BURN_IN=5, VERBOSE_MEASURE=-5"), lone_cmat,
       failed, "option error!"},
      {"histogram interval untested without VERBOSE 2",
       description(base_keys + ", BURN_IN=5, VERBOSE=3, VERBOSE_HISTOGRAM=0"), lone_cmat, failed, "option error!"},
      {"histogram accepted at 5 bins", description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 1 0.2\n"), lone_cmat,
       failed, "option error!"},
      {"histogram accepted at 1000 bins", description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 100 0.1\n"), lone_cmat,
       failed, "option error!"},
      {"lone -cbet", description(base_keys + ", BURN_IN=5"), {"x", "-cbet", "B.txt"}, failed, "option error!"},
      // degree3 is only printed: any value passes.
      {"degree3 0 and -1", "2\n10 10\n0.01 0.1\n0 -1\n&INPUT_DATA " + base_keys + ", BURN_IN=5 /\n", lone_cmat,
       failed, "option error!"},
  };
}

// SCOPED_TRACE labels each case, so a failure names it, and both status and terse line must match.
TEST(StartUp, EachTestStopsWithItsMessageInOrder) {
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.what);
    // Every case runs with three processes and rank 0, with that case's own arguments.
    const StartupOutcome outcome = start(c.input, 3, c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.message, c.message);
  }
}

// Where the program's own terse line does not say what it refuses, process 0 adds one
// line on the error stream with the values that failed.
TEST(StartUp, TerseLinesAreFollowedByTheValuesThatFailed) {
  // reason is the extra line on the error stream. It stays empty where the terse line already
  // names the failing values.
  struct Case {
    const char* what;
    std::string input;
    int processes;
    std::vector<std::string> args;
    std::string line;
    std::string reason;
  };
  // The tail shared by every message about the 20-step run of base_keys.
  const std::string steps = "the run has 20 steps (SAMPLING = 10, EXCHANGE = 2)";
  const std::string histogram = "standard input: histogram line llimit = ";
  // Worked cases: max_no 4 needs 4 + 1 = 5 processes against 3. In a run of one step BURN_IN can
  // only be 0, and COUNT_IN has no value from 1 to 0. With SAMPLING 0 the run has no step at all.
  // max_no 0 on one process passes the count test, so the workers test answers with a line that
  // names its value and adds no reason.
  const std::vector<Case> cases = {
      {"too few processes", "4\n", 3, {}, "procs=  3 error (  4)",
       "standard input: max_no = 4 asks for 4 workers, which need 5 processes (a master and one per worker); the "
       "job has 3 processes"},
      {"too many processes", "1\n", 3, {}, "procs=  3 error (  1)",
       "standard input: max_no = 1 asks for 1 worker, which needs 2 processes (a master and one per worker); the "
       "job has 3 processes"},
      {"negative max_no", "-1\n", 3, {}, "procs=  3 error ( -1)",
       "standard input: max_no = -1 asks for no worker: it should be at least 1, and 2 for the job's 3 processes"},
      {"max_no 0 on several processes", "0\n", 2, {}, "procs=  2 error (  0)",
       "standard input: max_no = 0 asks for no worker: it should be at least 1, and 1 for the job's 2 processes"},
      {"negative max_no on one process", "-1\n", 1, {}, "procs=  1 error ( -1)",
       "standard input: max_no = -1 asks for no worker: it should be at least 1, and a job needs at least 2 "
       "processes (a master and a worker); this one has 1"},
      {"max_no 0 on one process", "0\n", 1, {}, "max_no=0 asks for no worker: it should be at least 1!", ""},
      {"histogram limits", description(base_keys + ", BURN_IN=5, VERBOSE=2", "1 0 0.1\n"), 3, {},
       "Histogram (Lower limit > Upper limit) error!",
       histogram + "1, ulimit = 0, hstep = 0.1: llimit is above ulimit"},
      {"histogram too small", description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 1 0.25\n"), 3, {},
       "Histogram size too small (4) error!",
       histogram + "0, ulimit = 1, hstep = 0.25 makes 4 bins of the coefficients; at least 5 are needed"},
      {"histogram negative width", description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 1 -0.1\n"), 3, {},
       "Histogram size too small (*) error!", histogram + "0, ulimit = 1, hstep = -0.1: hstep should be positive"},
      {"histogram too large", description(base_keys + ", BURN_IN=5, VERBOSE=2", "0 100.1 0.1\n"), 3, {},
       "Histogram size too larg (    1001) error!",
       histogram + "0, ulimit = 100.1, hstep = 0.1 makes 1001 bins of the coefficients; at most 1000 are allowed"},
      {"neither burn-in nor count-in", description(base_keys), 3, {}, "burn_in or count_in should be specified!",
       "standard input: neither BURN_IN nor COUNT_IN is given: give one of them, BURN_IN from 0 to 19 or COUNT_IN "
       "from 1 to 19; " + steps},
      {"neither given in a run of one step", description(base_keys + ", SAMPLING=1, EXCHANGE=1"), 3, {},
       "burn_in or count_in should be specified!",
       "standard input: neither BURN_IN nor COUNT_IN is given: give BURN_IN = 0, as no COUNT_IN fits; the run has 1 "
       "step (SAMPLING = 1, EXCHANGE = 1)"},
      {"neither given in a run without steps", description(base_keys + ", SAMPLING=0"), 3, {},
       "burn_in or count_in should be specified!",
       "standard input: neither BURN_IN nor COUNT_IN is given: give one of them; the run has no step (SAMPLING = 0, "
       "EXCHANGE = 2)"},
      {"count-in = total", description(base_keys + ", COUNT_IN=20"), 3, {}, "count_in parameter error!",
       "standard input: COUNT_IN = 20 should be from 1 to 19: " + steps},
      {"count-in 0", description(base_keys + ", COUNT_IN=0"), 3, {}, "count_in parameter error!",
       "standard input: COUNT_IN = 0 should be from 1 to 19: " + steps},
      {"count-in of a run of one step", description(base_keys + ", SAMPLING=1, EXCHANGE=1, COUNT_IN=1"), 3, {},
       "count_in parameter error!",
       "standard input: COUNT_IN = 1 cannot be met: the run has 1 step (SAMPLING = 1, EXCHANGE = 1)"},
      {"burn-in -2", description(base_keys + ", BURN_IN=-2"), 3, {}, "burn_in parameter error!",
       "standard input: BURN_IN = -2 should be from 0 to 19: " + steps},
      {"burn-in of a run without steps", description(base_keys + ", SAMPLING=0, BURN_IN=5"), 3, {},
       "burn_in parameter error!",
       "standard input: BURN_IN = 5 cannot be met: the run has no step (SAMPLING = 0, EXCHANGE = 2)"},
      {"measure interval", description(base_keys + ", BURN_IN=5, VERBOSE_MEASURE=3"), 3, {},
       "verbose_measure (mod(sampling) != 0) error!",
       "standard input: VERBOSE_MEASURE = 3 does not divide the 20 steps of the run (SAMPLING = 10, EXCHANGE = 2)"},
      {"parameter interval", description(base_keys + ", BURN_IN=5, VERBOSE_PARAMETER=-3"), 3, {},
       "verbose_parameter (mod(sampling) != 0) error!",
       "standard input: VERBOSE_PARAMETER = -3 does not divide the 20 steps of the run (SAMPLING = 10, EXCHANGE = 2)"},
      {"histogram interval", description(base_keys + ", BURN_IN=5, VERBOSE=2, VERBOSE_HISTOGRAM=3", "-2 2 0.1\n"),
       3, {}, "verbose_histogram (mod(sampling) != 0) error!",
       "standard input: VERBOSE_HISTOGRAM = 3 does not divide the 20 steps of the run (SAMPLING = 10, EXCHANGE = 2)"},
      {"lone -cmat", description(base_keys + ", BURN_IN=5"), 3, lone_cmat, "option error!",
       "mpiQuorix: -cmat names a start structure (T.txt) but no -cbet names its coefficients: the two options go "
       "together, -cmat FILE -cbet FILE"},
      {"lone -cbet", description(base_keys + ", BURN_IN=5"), 3, {"-cbet", "B x.txt"}, "option error!",
       "mpiQuorix: -cbet names start coefficients ('B x.txt') but no -cmat names their structure: the two options "
       "go together, -cmat FILE -cbet FILE"},
      {"-cbet taken as the name after -cmat", description(base_keys + ", BURN_IN=5"), 3, {"-cmat", "-cbet"},
       "option error!",
       "mpiQuorix: -cmat names a start structure (-cbet) but no -cbet names its coefficients: the two options go "
       "together, -cmat FILE -cbet FILE"},
      // The project's own lines name their values.
      {"no sample", description(base_keys + ", BURN_IN=5, SAMPLE=0"), 3, {}, "SAMPLE=0 should be at least 1!", ""},
  };
  // Every case here is a failed check, so only the lines differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const StartupOutcome outcome = start(c.input, c.processes, c.args);
    EXPECT_EQ(outcome.status, StartupStatus::check_failed);
    EXPECT_EQ(outcome.message, c.line);
    EXPECT_EQ(outcome.reason, c.reason);
  }
}

// degree3 is only printed: any value passes, NaN and infinities included, and
// prints as F7.4 writes it.
TEST(StartUp, AnyDegree3PassesAndPrintsAsItIs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // start_up runs up to the lone -cmat refusal, so run holds a description that passed every
  // earlier test. The degree values are then replaced by hand.
  textio::InStream in = textio::InStream::from_text(description(base_keys + ", BURN_IN=5"), "standard input");
  parallel::Run run;
  EXPECT_EQ(start_up(in, 3, 0, lone_cmat, run).message, "option error!");
  RunDescription& d = run.desc;
  // Four replicas, with degree3 set to 0, -1, NaN and minus infinity in entries 1 to 4.
  d.max_no = 4;
  d.degs1 = Vec<double>(4, 10.0);
  d.degs2 = Vec<double>(4, 0.1);
  d.degs3 = Vec<double>(4, 0.0);
  d.degs3(2) = -1.0;
  d.degs3(3) = nan;
  d.degs3(4) = -inf;
  // check_keys_and_values refuses no degree3 value, unlike the other two degrees.
  EXPECT_FALSE(check_keys_and_values(d).has_value());
  const std::vector<std::string> header =
      scratch::lines_of(scratch::written([&](textio::OutStream& out) { write_run_header(out, d, run.counts, false); }));
  std::vector<std::string> degree3_lines;
  for (const std::string& line : header)
    if (line.starts_with(" degree3 : ")) degree3_lines.push_back(line);
  // Each value takes seven columns, and NaN and -Inf are right-aligned as a number would be.
  EXPECT_EQ(degree3_lines, (std::vector<std::string>{" degree3 :  0.0000", " degree3 : -1.0000",
                                                     " degree3 :     NaN", " degree3 :    -Inf"}));
  // Replica 3's line prints its NaN degree3 in the same seven columns.
  EXPECT_EQ(scratch::written([&](textio::OutStream& out) { write_replica_line(out, d, 3); }),
            "## CPU3,10.0000, 0.1000,    NaN\n");
}

// The need has a floor of four workers times 4 × 100 × 100 × 8 bytes, which is 1,280,000 bytes.
// The check passes at exactly the need and at 0.0. It refuses 1 MiB (1073741824 / 1024 bytes),
// which prints as 0.0 GiB at one decimal, as does the need itself.
TEST(StartUp, TheMemoryOfTheJobBoundsTheSizes) {
  RunDescription d;
  d.gene = 100;
  d.sample = 50;
  d.sampling = 10;
  d.max_no = 4;
  const double need = process_memory(d, 10).bytes();
  // Beyond the arrays of one process, the master's row of every worker.
  EXPECT_GE(need, 4.0 * 4 * 100 * 100 * 8);
  EXPECT_FALSE(check_memory(d, 10, need).has_value());
  EXPECT_FALSE(check_memory(d, 10, 0.0).has_value()) << "an unknown amount refuses nothing";
  EXPECT_EQ(check_memory(d, 10, 1073741824.0 / 1024).value_or(Refusal{}).line,
            "GENE=100, SAMPLE=50, SAMPLING=10: a process needs 0.0 GiB of memory, more than the 0.0 GiB of the "
            "smallest machine!");
  // The histograms count with VERBOSE = 2: 1000 bins of every entry.
  d.verbose = 2;
  // Limits of 0 to 100 in steps of 0.1 make 1000 bins, and 1000 × 100 × 100 × 4 bytes adds at
  // least 40,000,000 bytes to the need.
  d.llimit = 0.0;
  d.ulimit = 100.0;
  d.hstep = 0.1;
  EXPECT_GE(process_memory(d, 10).bytes(), need + 1000.0 * 100 * 100 * 4);
}

// JobLinks carries the hooks that start_up calls to meet the other processes and to agree on the
// outputs. The meeting hook here records what has been read and opened at that moment. The
// agreement hook checks that it comes after exactly one meeting and before any output stream is
// held.
TEST(StartUp, ProcessesMeetOnceEveryReadHasPassedAndBeforeAnyFileIsOpened) {
  scratch::ScratchDir dir("startup-meet");
  // Three records of four values: three genes and four samples, as base_keys says.
  scratch::write_file("data.txt", "1 2 3 4\n5 6 7 8\n9 10 11 12\n");
  textio::InStream in = textio::InStream::from_text(description(base_keys + ", BURN_IN=5"), "standard input");
  parallel::Run run;
  int meetings = 0;
  bool data_read = false;
  bool any_file_opened = false;
  int agreements = 0;
  // The first field is 0.0, then comes the meeting hook, then the agreement hook, which is given
  // this process's own answer.
  const JobLinks job{0.0,
                     [&] {
                       ++meetings;
                       // Sample 4 of gene 3 is the last value of the last record, 12, so this
                       // holds only once the whole file has been read.
                       data_read = run.arrays.data_mat.rows() == 4 && run.arrays.data_mat(4, 3) == 12.0;
                       any_file_opened = run.log.has_value() || run.results.has_value() ||
                                         std::filesystem::exists("mpiQuorix.log") ||
                                         std::filesystem::exists("mpiQuorix.out");
                     },
                     [&](bool mine) {
                       ++agreements;
                       EXPECT_EQ(meetings, 1) << "the outputs are checked once every read has passed";
                       EXPECT_FALSE(run.log.has_value() || run.results.has_value());
                       // Returning this process's own answer makes the job agree whenever this
                       // process can write.
                       return mine;
                     }};
  const std::vector<std::string> args;
  EXPECT_EQ(start_up(in, 3, 0, args, job, run).status, StartupStatus::ready);
  EXPECT_EQ(meetings, 1);
  EXPECT_EQ(agreements, 1);
  EXPECT_TRUE(data_read) << "the processes meet once the data are read";
  EXPECT_FALSE(any_file_opened) << "no file may be opened before the processes meet";
  // The log written after the agreement carries the header, with the capital-A data line.
  EXPECT_NE(scratch::read_file("mpiQuorix.log").find("Array data=data.txt\n"), std::string::npos);
}

// A worker whose start is refused, at a test or at a read, leaves the trace
// files of an earlier run as they were: they are opened only after every read.
TEST(StartUp, ARefusedStartLeavesTheTraceFilesOfAnEarlierRun) {
  // Runs as process 1, a worker, whose trace files carry its rank. Each refused start must leave
  // them as the earlier run wrote them.
  scratch::ScratchDir dir("startup-earlier-traces");
  const std::vector<std::string> trace_files = {"mpiQuorix.measure1", "mpiQuorix.param1", "mpiQuorix.hist1"};
  for (const std::string& name : trace_files) scratch::write_file(name, "the " + name + " of an earlier run\n");
  scratch::write_file("data.txt", "1 2 3 4\n5 6 7 8\n9 10 11 12\n");
  const std::string traced = base_keys + ", VERBOSE=2";
  const std::string histogram = "-2 2 0.1\n";
  auto start_worker = [&](const std::string& keys, std::vector<std::string> args) {
    textio::InStream in = textio::InStream::from_text(description(keys, histogram), "standard input");
    parallel::Run run;
    return start_up(in, 3, 1, args, run);
  };
  auto unchanged = [&] {
    for (const std::string& name : trace_files)
      EXPECT_EQ(scratch::read_file(name), "the " + name + " of an earlier run\n") << name;
  };

  // BURN_IN 20 equals the run's 20 steps and is refused by a test before any read.
  EXPECT_EQ(start_worker(traced + ", BURN_IN=20", {}).message, "burn_in parameter error!");
  unchanged();
  EXPECT_EQ(start_worker(traced + ", BURN_IN=5, VERBOSE_PARAMETER=3", {}).message,
            "verbose_parameter (mod(sampling) != 0) error!");
  unchanged();
  // A lone -cmat is refused among the option tests, still before any file is touched.
  EXPECT_EQ(start_worker(traced + ", BURN_IN=5", lone_cmat).message, "option error!");
  unchanged();
  // Reads that fail end the process. OpenBLAS has threads running: the death
  // tests run the test binary again rather than fork it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  scratch::write_file("T.txt", "0 0 0\n0 1 0\n0 0 0\n");
  scratch::write_file("B.txt", "0 0 0\n0 0 0\n0 0 0\n");
  // Both options are given, so the start state is read. This T.txt, with a 1 in its middle entry,
  // ends the process with a message about the start structure.
  EXPECT_EXIT(start_worker(traced + ", BURN_IN=5", {"-cmat", "T.txt", "-cbet", "B.txt"}),
              ::testing::ExitedWithCode(1), "start structure");
  unchanged();
  // A missing start-state file or data file ends the process with a message naming that file.
  EXPECT_EXIT(start_worker(traced + ", BURN_IN=5", {"-cmat", "none.txt", "-cbet", "B.txt"}),
              ::testing::ExitedWithCode(1), "none.txt");
  unchanged();
  EXPECT_EXIT(start_worker(traced + ", BURN_IN=5, ARRAY_DATA='none.txt'", {}), ::testing::ExitedWithCode(1),
              "none.txt");
  unchanged();

  // An accepted start writes them.
  const StartupOutcome accepted = start_worker(traced + ", BURN_IN=5", {});
  // ASSERT stops the test here, because the trace file is read only after an accepted start.
  ASSERT_EQ(accepted.status, StartupStatus::ready);
  EXPECT_EQ(scratch::read_file("mpiQuorix.measure1"),
            "    Step   Log posterior probability(log prior probability, log likelihood)\n");
}

// When any process of the job cannot write one of its outputs, no process
// changes a file: an earlier run's outputs stay as they were, and the ones
// this process had to create for the check are gone again.
TEST(StartUp, NoOutputIsReplacedUnlessEveryProcessCanWriteAll) {
  // Runs once as master and once as worker. Each can write its own outputs, which the true passed
  // to the agreement hook shows, but the hook answers false as if another process could not.
  // start_up must then end with outputs_refused and hold no stream.
  scratch::ScratchDir dir("startup-outputs-refused");
  scratch::write_file("data.txt", "1 2 3 4\n5 6 7 8\n9 10 11 12\n");
  scratch::write_file("mpiQuorix.measure1", "an earlier run's measures\n");
  scratch::write_file("mpiQuorix.log", "an earlier run's log\n");
  const std::string keys = base_keys + ", BURN_IN=5, VERBOSE=2";
  for (int rank : {0, 1}) {
    SCOPED_TRACE(rank);
    textio::InStream in = textio::InStream::from_text(description(keys, "-2 2 0.1\n"), "standard input");
    parallel::Run run;
    bool asked_with = false;
    const JobLinks job{0.0, {}, [&](bool mine) {
                         asked_with = mine;
                         return false;  // another process cannot write
                       }};
    const std::vector<std::string> args;
    EXPECT_EQ(start_up(in, 3, rank, args, job, run).status, StartupStatus::outputs_refused);
    EXPECT_TRUE(asked_with) << "this process can write its own outputs";
    // After the refusal no log, result or trace stream is held.
    EXPECT_FALSE(run.log || run.results || run.trace.measure || run.trace.param || run.trace.hist);
  }
  // The earlier log and measure trace keep their text, and the outputs that did not exist before
  // are removed again.
  EXPECT_EQ(scratch::read_file("mpiQuorix.measure1"), "an earlier run's measures\n");
  EXPECT_EQ(scratch::read_file("mpiQuorix.log"), "an earlier run's log\n");
  for (const char* name : {"mpiQuorix.out", "mpiQuorix.param1", "mpiQuorix.hist1"})
    EXPECT_FALSE(std::filesystem::exists(name)) << name;

  // A process that cannot write tells the others so; its own outputs too
  // stay as they were.
  std::filesystem::create_directory("mpiQuorix.hist1");
  // A directory named like the histogram trace leaves process 1 unable to write it, so it passes
  // false to the hook, which echoes that answer.
  textio::InStream in = textio::InStream::from_text(description(keys, "-2 2 0.1\n"), "standard input");
  parallel::Run run;
  bool asked_with = true;
  const JobLinks job{0.0, {}, [&](bool mine) {
                       asked_with = mine;
                       return mine;
                     }};
  const std::vector<std::string> args;
  EXPECT_EQ(start_up(in, 3, 1, args, job, run).status, StartupStatus::outputs_refused);
  // This process's own answer was false.
  EXPECT_FALSE(asked_with);
  EXPECT_EQ(scratch::read_file("mpiQuorix.measure1"), "an earlier run's measures\n");
  EXPECT_FALSE(std::filesystem::exists("mpiQuorix.param1"));
}

// One process with no worker passes the count test, which matches processes against max_no + 1,
// and the zero is left to check_workers. Counts print in three columns, so 1000 processes show as
// ***.
TEST(StartUp, SingleProcessWithoutWorkersPassesTheCount) {
  EXPECT_FALSE(check_process_count(1, 0).has_value());
  EXPECT_EQ(check_workers(0).value().line, "max_no=0 asks for no worker: it should be at least 1!");
  EXPECT_FALSE(check_workers(1).has_value());
  EXPECT_EQ(check_process_count(2, 4).value().line, "procs=  2 error (  4)");
  EXPECT_EQ(check_process_count(1000, 1).value().line, "procs=*** error (  1)");
}

TEST(StartUp, ReadsStartStateAndDataAndOpensTheMasterFiles) {
  scratch::ScratchDir dir("startup");
  // Records spread over lines or with surplus values read the same.
  scratch::write_file("data.txt", "1 2\n3 4\n5 6 7 8 99\n9 10 11 12\n");
  scratch::write_file("T.txt", "0 1 0.99\n1.7, 0, 0\n-0.5 0 0\n");
  scratch::write_file("B.txt", "0 0.5 0.25\n1 0 0\n2 3 0\n");
  const std::string text = description(base_keys + ", BURN_IN=5, VERBOSE_MEASURE=2");
  textio::InStream in = textio::InStream::from_text(text, "standard input");
  parallel::Run run;
  // The options come in either order, and the leading unknown argument is ignored.
  const std::vector<std::string> args = {"ignored", "-cbet", "B.txt", "-cmat", "T.txt"};
  const StartupOutcome outcome = start_up(in, 3, 0, args, run);
  ASSERT_EQ(outcome.status, StartupStatus::ready);
  EXPECT_EQ(run.state_given, 1);
  // 20 steps with 5 burnt in leaves 15 counted. SAMPLING 10 over VERBOSE_MEASURE 2 gives 5
  // records, which is the length of log_max.
  EXPECT_EQ(run.counts.total_sampling, 20);
  EXPECT_EQ(run.counts.burn_in, 5);
  EXPECT_EQ(run.counts.n_counted, 15);
  EXPECT_EQ(run.counts.n_record, 5);
  EXPECT_EQ(run.arrays.log_max.size(), 5);
  EXPECT_EQ(run.arrays.post_prob, Vec<double>(3, 0.0));
  // Record j of a matrix file is column j.
  EXPECT_DOUBLE_EQ(run.arrays.trans_mat(3, 1), 0.99);
  // The first record, 0 1 0.99, is column 1, so its third value is entry (3, 1). Commas separate
  // values as blanks do, so record 2 puts 1.7 at (1, 2).
  EXPECT_DOUBLE_EQ(run.arrays.trans_mat(1, 2), 1.7);
  EXPECT_DOUBLE_EQ(run.arrays.trans_mat(1, 3), -0.5);
  EXPECT_DOUBLE_EQ(run.arrays.cbeta_mat(2, 3), 3.0);
  // Record i of the data file is gene i, sample s in row s.
  ASSERT_EQ(run.arrays.data_mat.rows(), 4);
  // Data entry (s, i) is sample s of gene i: value 3 of record 1, value 1 of record 3, value 4 of
  // record 2.
  EXPECT_DOUBLE_EQ(run.arrays.data_mat(3, 1), 3.0);
  EXPECT_DOUBLE_EQ(run.arrays.data_mat(1, 3), 9.0);
  EXPECT_DOUBLE_EQ(run.arrays.data_mat(4, 2), 8.0);
  // nn follows GENE, and num_ignore follows the burn-in of 5.
  EXPECT_EQ(run.g.nn, 3);
  EXPECT_EQ(run.g.num_ignore, 5);
  // Process 0 holds the log and the result file but no measure trace.
  ASSERT_TRUE(run.log && run.results);
  EXPECT_FALSE(run.trace.measure.has_value());
}

// The product wraps as a 32-bit integer, and a product that ends at zero or below falls back to
// one cycle of SAMPLING steps. So 10 × -2 gives 10, while -10 × -3 is a positive 30. 65536 × 32768
// is 2^31, which wraps to the most negative value and so gives 65536.
TEST(StartUpRules, TotalSamplingWrapsAsA32BitProduct) {
  EXPECT_EQ(total_sampling(10, 3), 30);
  EXPECT_EQ(total_sampling(10, 0), 10);
  EXPECT_EQ(total_sampling(10, -2), 10);
  EXPECT_EQ(total_sampling(-10, -3), 30);
  EXPECT_EQ(total_sampling(65536, 65537), 65536);    // 2^32 + 2^16 wraps to 2^16
  EXPECT_EQ(total_sampling(65536, 32768), 65536);    // 2^31 wraps negative: one cycle
  EXPECT_EQ(total_sampling(100000, 30000), 100000);  // 3e9 wraps negative: one cycle
}

// The bin count is the span over the step: 4 / 0.1 makes 40, 100.1 / 0.1 makes 1001, and equal
// limits make none.
TEST(StartUpRules, HistogramBinCounts) {
  struct Case {
    double llimit, ulimit, hstep;
    int bins;
  };
  for (const Case& c : std::vector<Case>{{-2, 2, 0.1, 40},
                                         {0, 1, 0.2, 5},
                                         {0, 1, 0.25, 4},
                                         {0, 100, 0.1, 1000},
                                         {0, 100.1, 0.1, 1001},
                                         {0, 0, 0.1, 0}}) {
    EXPECT_EQ(histogram_test_bin_count(c.llimit, c.ulimit, c.hstep), c.bins) << c.llimit << " " << c.ulimit;
  }
}

// The worked cases give SAMPLING over the interval by integer division, never below 1. 10 / 5 is
// 2, while 10 / 15, 10 / -5 and -10 / 1 all give 1.
TEST(StartUpRules, RecordsPerCall) {
  EXPECT_EQ(n_record(10, 15), 1);
  EXPECT_EQ(n_record(10, 5), 2);
  EXPECT_EQ(n_record(10, -5), 1);
  EXPECT_EQ(n_record(-10, 1), 1);
  EXPECT_EQ(n_record(15, 10), 1);
}

// Only an exact -cmat or -cbet followed by a nonblank value is taken, after trailing blanks are
// trimmed. A later option replaces an earlier one, and the next argument is taken as the value
// even when it is -cbet. Anything else goes to ignored, including a bare option or one with an
// empty value.
TEST(StartUpRules, Options) {
  struct Case {
    std::vector<std::string> args;
    std::string cmat, cbet;
    std::vector<std::string> ignored;
  };
  const std::vector<Case> cases = {
      {{"-cmat", "a", "-cbet", "b"}, "a", "b", {}},
      {{"-cbet", "b", "-cmat", "a"}, "a", "b", {}},
      {{"x", "-cmat", "a", "y", "-cbet", "b", "z"}, "a", "b", {"x", "y", "z"}},
      {{"-cmat", "a"}, "a", "", {}},
      {{"-cmat"}, "", "", {"-cmat"}},
      {{"-cmat", ""}, "", "", {"-cmat", ""}},
      {{"-cmat", "a", "-cmat", "c", "-cbet", "b"}, "c", "b", {}},
      {{"-cmat", "-cbet", "b"}, "-cbet", "b", {}},
      {{"-cmat ", "a  "}, "a", "", {}},
      {{"-CMAT", "a"}, "", "", {"-CMAT", "a"}},
      {{"--cmat", "T", "--cbet", "B"}, "", "", {"--cmat", "T", "--cbet", "B"}},
      {{"-cmat=T"}, "", "", {"-cmat=T"}},
      {{"-cmat", "T", "--cbet", "B"}, "T", "", {"--cbet", "B"}},
      {{}, "", "", {}},
  };
  for (const Case& c : cases) {
    const StartStateNames names = parse_start_state_options(c.args);
    EXPECT_EQ(names.cmat, c.cmat);
    EXPECT_EQ(names.cbet, c.cbet);
    EXPECT_EQ(names.ignored, c.ignored);
    // check_start_state_names refuses exactly when one name is empty and the other is not.
    EXPECT_EQ(check_start_state_names(names).has_value(), c.cmat.empty() != c.cbet.empty());
  }
}

// No ignored argument gives no line. Blanks, empty text and quotes get single quotes, an inner
// quote closes, escapes and reopens them, and a newline prints as ?, so a shell would read the
// arguments back.
TEST(StartUpRules, IgnoredArgumentsAreNamedAsAShellWouldTakeThemBack) {
  EXPECT_FALSE(ignored_arguments_line(parse_start_state_options(std::vector<std::string>{"-cmat", "a"})));
  const std::vector<std::string> args = {"--cmat", "T x", "", "it's", "two\nlines", "-cmat"};
  EXPECT_EQ(ignored_arguments_line(parse_start_state_options(args)).value_or(""),
            "mpiQuorix: arguments ignored: --cmat 'T x' '' 'it'\\''s' two?lines -cmat "
            "(the options are -cmat FILE and -cbet FILE)");
}

}  // namespace
}  // namespace quorix::parallel
