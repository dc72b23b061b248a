// mpiQuorix fed every kind of bad input: standard input (the run description),
// the expression data file and the start-state files named by the options,
// missing, empty, cut short, holding a non-number, a NaN or an infinity, a
// huge or negative size, a line of a million characters, binary bytes, a name
// with a blank or a directory, a value left out, a start structure the chains
// cannot start from, no cycle to run, no worker, an endless standard input,
// outputs that cannot be written. Each job ends with a clear line and a
// non-zero status, never hangs, and changes nothing it found: the log, the
// results and the trace files of an earlier job stay as they were, since no
// process replaces a file before every process has passed every test and read
// and knows it can write every one of its outputs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "bad_input_support.hpp"
#include "mpi_inputs.hpp"

namespace quorix::e2e::bad_input {
namespace {

using mpi::run_mpi;

constexpr int genes = 5;
constexpr int processes = 3;

const std::string keys =
    "SAMPLE=20, GENE=5, SAMPLING=10, ARRAY_DATA='data.txt', REPLICA_EXCHANGE=1, EXCHANGE=2, R=1.0, BURN_IN=5";
const std::string start_options = "-cmat T.txt -cbet B.txt";

std::string description(const std::string& more_keys = "", const std::string& after = "") {
  return mpi::run_description(processes - 1, keys + (more_keys.empty() ? "" : ", " + more_keys), after);
}

std::string start_state(const std::string& value) { return bad_input::start_state(genes, value); }
// The good start structure with entry (i, j) written as `entry`.
std::string t_with(int i, int j, const std::string& entry) { return bad_input::start_state(genes, "0.0", i, j, entry); }

// The good inputs, with the log, the results and the trace files of an earlier job.
fs::path good_inputs(const std::string& name) {
  const fs::path dir = scratch_dir("bad_input_mpi_" + name);
  mpi::write_expression_data(dir / "data.txt", genes, 20);
  write_file(dir / "T.txt", start_state("0.0"));
  write_file(dir / "B.txt", start_state("0.1"));
  write_file(dir / "mpiQuorix.log", "the log of an earlier job\n");
  write_file(dir / "mpiQuorix.out", "the results of an earlier job\n");
  for (const char* trace : {"measure", "param", "hist"})
    for (int rank = 1; rank < processes; ++rank)
      write_file(dir / ("mpiQuorix." + std::string(trace) + std::to_string(rank)), "an earlier job's trace\n");
  return dir;
}

// With the workers' trace files on (and so the histogram line).
std::string traced(const std::string& more_keys) { return description("VERBOSE=2, " + more_keys, "-2 2 0.1\n"); }

// One record of twenty values.
std::string data_record() {
  std::string record;
  for (int s = 0; s < 20; ++s) record += " 0." + std::to_string(s + 1);
  return record + "\n";
}

// Five records of twenty values, the second one holding `bad`.
std::string data_with(const std::string& bad) {
  const std::string record = data_record();
  return record + " " + bad + record + record + record + record;
}

enum class Where {
  stdout_only,  // the whole standard output, as process 0 (or every process) writes it
  stderr_line,  // one line of the error stream (each process that stops writes one)
};

struct Case {
  const char* name;
  std::string input;
  std::string args;
  std::vector<Spoil> spoils;
  Where where;
  std::string message;  // "{...}" stands for any text
  std::size_t padded_to = 0;  // bytes of standard input, `input` followed by blanks
  std::string refusal = {};   // with a message on standard output: a line process 0 alone writes on the error stream
  int job_size = processes;
  std::vector<std::string> read_only = {};  // files made read-only for the job
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
  const std::string good = description();
  const auto out = Where::stdout_only;
  const auto err = Where::stderr_line;
  const std::string malformed = " input data is inappropriate.\n input data is inappropriate.\n"
                                " input data is inappropriate.\n";
  const std::string seven = "bad value '" + million_digits_shown() + "' while reading ";
  const std::string refused = "standard input: group &INPUT_DATA refused: ";
  return {
      // Standard input.
      {"StdinEmpty", "", start_options, {}, err, "end of file while reading standard input"},
      {"MaxNoNotANumber", "two\n", start_options, {}, err, "bad value 'two' while reading standard input"},
      {"MaxNoHuge", "2000000000\n", start_options, {}, out, "procs=  3 error (***)\n", 0,
       "standard input: max_no = 2000000000 asks for 2000000000 workers, which need 2000000001 processes "
       "(a master and one per worker); the job has 3 processes"},
      {"MaxNoNegative", "-1\n", start_options, {}, out, "procs=  3 error ( -1)\n", 0,
       "standard input: max_no = -1 asks for no worker: it should be at least 1, and 2 for the job's 3 processes"},
      {"MaxNoBeyondTheJob", mpi::run_description(3, keys + ", BURN_IN=5"), start_options, {}, out,
       "procs=  3 error (  3)\n", 0,
       "standard input: max_no = 3 asks for 3 workers, which need 4 processes (a master and one per worker); the "
       "job has 3 processes"},
      {"MaxNoZero", mpi::run_description(0, keys + ", BURN_IN=5"), start_options, {}, out,
       "max_no=0 asks for no worker: it should be at least 1!\n", 0, "", 1},
      {"MaxNoZeroOnSeveralProcesses", mpi::run_description(0, keys + ", BURN_IN=5"), start_options, {}, out,
       "procs=  3 error (  0)\n", 0,
       "standard input: max_no = 0 asks for no worker: it should be at least 1, and 2 for the job's 3 processes"},
      // Reals to Fortran, but not finite ones; a text that is no number stops the read.
      {"DegreeNaN", "2\n10 10\n0.01 NaN\n1 1\n&INPUT_DATA " + keys + " /\n", start_options, {}, out,
       "DEGS2(2)=nan should be positive and finite!\n"},
      {"DegreeInfinity", "2\nInfinity 10\n0.01 0.02\n1 1\n&INPUT_DATA " + keys + " /\n", start_options, {}, out,
       "DEGS1(1)=inf should be positive and finite!\n"},
      {"DegreeBeyondTheLargestReal", "2\n10 10\n1e400 0.02\n1 1\n&INPUT_DATA " + keys + " /\n", start_options, {},
       out, "DEGS2(1)=inf should be positive and finite!\n"},
      {"DegreeNotANumber", "2\n10 10\n0.01 Infty\n1 1\n&INPUT_DATA " + keys + " /\n", start_options, {}, err,
       "bad value 'Infty' while reading standard input"},
      // A million digits are a value beyond the largest real: an infinity.
      {"DegreeMillionCharacterLine", "2\n10 " + million_digits() + "\n0.01 0.02\n1 1\n&INPUT_DATA " + keys + " /\n",
       start_options, {}, out, "DEGS1(2)=inf should be positive and finite!\n"},
      {"StdinBinary", binary_bytes() + "\n", start_options, {}, err, "bad value '{...}' while reading standard input"},
      {"GroupCutMidRecord", mpi::degree_lines(2) + "&INPUT_DATA SAMPLE=20, GENE=5, SAMP", start_options, {}, out,
       malformed, 0, refused + "unknown key SAMP"},
      {"GroupBinary", description("GENE=" + binary_bytes()), start_options, {}, out, malformed, 0,
       refused + "GENE = ??{...}: not an integer"},
      {"GroupNaN", description("R=NaN"), start_options, {}, out, malformed, 0,
       refused + "R = NaN: not a finite number"},
      {"GroupInfinity", description("R=-Inf"), start_options, {}, out, malformed, 0,
       refused + "R = -Inf: not a finite number"},
      {"GroupUnknownKey", description("SAMPLES=20"), start_options, {}, out, malformed, 0,
       refused + "unknown key SAMPLES"},
      {"GroupBeyondFourBytes", description("SAMPLING=2147483648"), start_options, {}, out, malformed, 0,
       refused + "SAMPLING = 2147483648: out of the range of a 4-byte integer"},
      {"GroupDecimalComma", description("R=1,5"), start_options, {}, out, malformed, 0,
       refused + "'5' where a key was expected"},
      // A run description without the group is refused as such, not for its
      // first missing key: a group kept in a comment is no group.
      {"InputEndsBeforeTheGroup", mpi::degree_lines(2), start_options, {}, out, malformed, 0,
       "standard input holds no group &INPUT_DATA"},
      {"GroupOnlyInAComment", mpi::degree_lines(2) + "! &INPUT_DATA " + keys + " /\n", start_options, {}, out,
       malformed, 0, "standard input holds no group &INPUT_DATA"},
      {"GroupOfAnotherName", mpi::degree_lines(2) + "&INPUTDATA " + keys + " /\n", start_options, {}, out, malformed,
       0, "standard input holds no group &INPUT_DATA"},
      {"GroupQuoteNeverClosed", mpi::degree_lines(2) + "&INPUT_DATA SAMPLE=20, ARRAY_DATA='data.txt\", GENE=5 /\n",
       start_options, {}, out, malformed, 0, refused + "ARRAY_DATA = 'data.txt\", GENE=5 /: the quote ' is never closed"},
      {"HistogramLineNaN", description("VERBOSE=2", "NaN 2 0.1\n"), start_options, {}, err,
       "bad value 'NaN' while reading standard input"},
      {"GeneHuge", description("GENE=2000000000"), start_options, {}, out,
       "GENE=2000000000 should be at most 46340!\n"},
      {"SampleHuge", description("GENE=46340, SAMPLE=2000000000"), start_options, {}, out,
       "GENE=46340, SAMPLE=2000000000, SAMPLING=10: a process needs {...} GiB of memory, more than the {...} GiB "
       "of the smallest machine!\n"},
      {"SampleNegative", description("SAMPLE=-5"), start_options, {}, out, "SAMPLE=-5 should be at least 1!\n"},
      // The expression data file, read before any file is opened.
      {"DataEmpty", good, start_options, {replace("data.txt", "")}, err,
       "end of file while reading gene 1 of data.txt (GENE = 5, SAMPLE = 20)"},
      {"DataCutMidRecord", good, start_options, {replace("data.txt", data_with("1.0").substr(0, 300))}, err,
       "end of file while reading gene 4 of data.txt (GENE = 5, SAMPLE = 20)"},
      {"DataGeneNotExpressed", good, start_options,
       {replace("data.txt", data_record() + data_record() + " 20*0.0\n" + data_record() + data_record())}, err,
       "gene 3 of data.txt is 0 in every sample: a gene expressed in no sample cannot be sampled"},
      {"DataNotANumber", good, start_options, {replace("data.txt", data_with("1.0.0"))}, err,
       "bad value '1.0.0' while reading data.txt"},
      {"DataNaN", good, start_options, {replace("data.txt", data_with("nan"))}, err,
       "bad value 'nan' while reading data.txt"},
      {"DataInfinity", good, start_options, {replace("data.txt", data_with("+Inf"))}, err,
       "bad value '+Inf' while reading data.txt"},
      {"DataMillionCharacterLine", good, start_options, {replace("data.txt", data_with(million_digits()))}, err,
       seven + "data.txt"},
      {"DataBinary", good, start_options, {replace("data.txt", data_with(binary_bytes()))}, err,
       "bad value '{...}' while reading data.txt"},
      {"DataDirectory", good, start_options, {directory("data.txt")}, err, "cannot open data.txt: Is a directory"},
      {"DataNameWithBlank", description("ARRAY_DATA='my data.txt'"), start_options, {}, err,
       "cannot open my data.txt: No such file or directory"},
      // The master's log cannot be opened, once every read has passed.
      {"LogIsADirectory", good, start_options, {directory("mpiQuorix.log")}, err,
       "cannot open mpiQuorix.log: Is a directory"},
      // The start state, read before the master opens its files.
      {"CmatEmpty", good, start_options, {replace("T.txt", "")}, err,
       "end of file while reading column 1 of T.txt (GENE = 5)"},
      {"CmatCutMidRecord", good, start_options, {replace("T.txt", start_state("1.0").substr(0, 50))}, err,
       "end of file while reading column 3 of T.txt (GENE = 5)"},
      {"CmatDirectory", good, start_options, {directory("T.txt")}, err, "cannot open T.txt: Is a directory"},
      {"CmatNameWithBlank", good, "-cmat 'T x.txt' -cbet B.txt", {}, err,
       "cannot open T x.txt: No such file or directory"},
      // One argument may hold at most 128 KiB; the name is cut at 256 characters.
      {"CmatLongName", good, "-cmat " + std::string(100000, 'x') + " -cbet B.txt", {}, err,
       "cannot open " + std::string(256, 'x') + ": File name too long"},
      {"CbetNaN", good, start_options, {replace("B.txt", start_state("NaN"))}, err,
       "bad value 'NaN' while reading B.txt"},
      {"CbetBinary", good, start_options, {replace("B.txt", start_state(binary_bytes()))}, err,
       "bad value '{...}' while reading B.txt"},
      {"CbetMillionCharacterLine", good, start_options, {replace("B.txt", start_state(million_digits()))}, err,
       seven + "B.txt"},
      // A start structure that could only freeze the chains or give
      // impossible link counts, a run without a cycle, values that are not
      // there, and a standard input no run description needs.
      {"CmatDiagonalOne", good, start_options, {replace("T.txt", t_with(3, 3, "1.0"))}, err,
       "diagonal entry (3, 3) = '1.0' of a start structure must truncate to 0 while reading T.txt"},
      {"CmatEntryTwo", good, start_options, {replace("T.txt", t_with(1, 2, "2"))}, err,
       "entry (1, 2) = '2' of a start structure must truncate to 0 or 1 while reading T.txt"},
      {"CmatEntryMinusOne", good, start_options, {replace("T.txt", t_with(5, 4, "-1"))}, err,
       "entry (5, 4) = '-1' of a start structure must truncate to 0 or 1 while reading T.txt"},
      {"CmatEntryTwoBillion", good, start_options, {replace("T.txt", t_with(2, 1, "2e9"))}, err,
       "entry (2, 1) = '2e9' of a start structure must truncate to 0 or 1 while reading T.txt"},
      {"CmatEntryBeyondFourBytes", good, start_options, {replace("T.txt", t_with(4, 5, "3e9"))}, err,
       "entry (4, 5) = '3e9' of a start structure must truncate to 0 or 1 while reading T.txt"},
      {"CmatEntryNaN", good, start_options, {replace("T.txt", t_with(2, 3, "NaN"))}, err,
       "bad value 'NaN' while reading T.txt"},
      {"CmatSlashMidRecord", good, start_options, {replace("T.txt", t_with(3, 2, "/"))}, err,
       "missing value in column 2 (a slash before the last value) while reading T.txt"},
      {"CbetEmptyField", good, start_options, {replace("B.txt", "5*0.1\n5*0.1\n5*0.1\n0.1,0.1,,0.1,0.1\n5*0.1\n")},
       err, "missing value in column 4 (an empty field) while reading B.txt"},
      {"CbetRepeatWithoutValue", good, start_options, {replace("B.txt", "5*0.1\n5*\n5*0.1\n5*0.1\n5*0.1\n")}, err,
       "missing value in column 2 (5* without a value) while reading B.txt"},
      {"DataEmptyField", good, start_options, {replace("data.txt", data_with(","))}, err,
       "missing value for gene 2 (an empty field) while reading data.txt"},
      {"DataRepeatWithoutValue", good, start_options, {replace("data.txt", data_with("3*"))}, err,
       "missing value for gene 2 (3* without a value) while reading data.txt"},
      {"DataSlashMidRecord", good, start_options, {replace("data.txt", data_with("0.5 /"))}, err,
       "missing value for gene 2 (a slash before the last value) while reading data.txt"},
      {"ExchangeZero", description("EXCHANGE=0"), start_options, {}, out, "EXCHANGE=0 should be at least 1!\n"},
      {"ExchangeNegative", description("EXCHANGE=-1"), start_options, {}, out, "EXCHANGE=-1 should be at least 1!\n"},
      // With trace files on, refusals at every stage of the start leave the
      // earlier job's trace files as they were, as well as its log and results.
      {"TracedBurnInBeyondTheRun", traced("BURN_IN=20"), start_options, {}, out, "burn_in parameter error!\n", 0,
       "standard input: BURN_IN = 20 should be from 0 to 19: the run has 20 steps (SAMPLING = 10, EXCHANGE = 2)"},
      {"TracedLoneCmat", traced("BURN_IN=5"), "-cmat T.txt", {}, out, "option error!\n", 0,
       "mpiQuorix: -cmat names a start structure (T.txt) but no -cbet names its coefficients: the two options go "
       "together, -cmat FILE -cbet FILE"},
      {"TracedLoneCbet", traced("BURN_IN=5"), "-cbet B.txt", {}, out, "option error!\n", 0,
       "mpiQuorix: -cbet names start coefficients (B.txt) but no -cmat names their structure: the two options go "
       "together, -cmat FILE -cbet FILE"},
      {"TracedNoBurnInNoCountIn", traced("BURN_IN=-1"), start_options, {}, out,
       "burn_in or count_in should be specified!\n", 0,
       "standard input: neither BURN_IN nor COUNT_IN is given: give one of them, BURN_IN from 0 to 19 or COUNT_IN "
       "from 1 to 19; the run has 20 steps (SAMPLING = 10, EXCHANGE = 2)"},
      {"TracedCountInBeyondTheRun", traced("BURN_IN=-1, COUNT_IN=20"), start_options, {}, out,
       "count_in parameter error!\n", 0,
       "standard input: COUNT_IN = 20 should be from 1 to 19: the run has 20 steps (SAMPLING = 10, EXCHANGE = 2)"},
      // A run that counts no step would write a mean of no step for every link.
      {"TracedCountInZero", traced("BURN_IN=-1, COUNT_IN=0"), start_options, {}, out,
       "count_in parameter error!\n", 0,
       "standard input: COUNT_IN = 0 should be from 1 to 19: the run has 20 steps (SAMPLING = 10, EXCHANGE = 2)"},
      {"TracedMeasureInterval", traced("BURN_IN=5, VERBOSE_MEASURE=3"), start_options, {}, out,
       "verbose_measure (mod(sampling) != 0) error!\n", 0,
       "standard input: VERBOSE_MEASURE = 3 does not divide the 20 steps of the run (SAMPLING = 10, EXCHANGE = 2)"},
      {"TracedParameterInterval", traced("BURN_IN=5, VERBOSE_PARAMETER=7"), start_options, {}, out,
       "verbose_parameter (mod(sampling) != 0) error!\n", 0,
       "standard input: VERBOSE_PARAMETER = 7 does not divide the 20 steps of the run (SAMPLING = 10, EXCHANGE = 2)"},
      {"TracedHistogramInterval", traced("BURN_IN=5, VERBOSE_HISTOGRAM=3"), start_options, {}, out,
       "verbose_histogram (mod(sampling) != 0) error!\n", 0,
       "standard input: VERBOSE_HISTOGRAM = 3 does not divide the 20 steps of the run (SAMPLING = 10, EXCHANGE = 2)"},
      {"HistogramLimits", description("VERBOSE=2", "1 -1 0.1\n"), start_options, {}, out,
       "Histogram (Lower limit > Upper limit) error!\n", 0,
       "standard input: histogram line llimit = 1, ulimit = -1, hstep = 0.1: llimit is above ulimit"},
      {"HistogramTooSmall", description("VERBOSE=2", "0 1 0.25\n"), start_options, {}, out,
       "Histogram size too small (4) error!\n", 0,
       "standard input: histogram line llimit = 0, ulimit = 1, hstep = 0.25 makes 4 bins of the coefficients; at "
       "least 5 are needed"},
      {"HistogramTooLarge", description("VERBOSE=2", "0 100.1 0.1\n"), start_options, {}, out,
       "Histogram size too larg (    1001) error!\n", 0,
       "standard input: histogram line llimit = 0, ulimit = 100.1, hstep = 0.1 makes 1001 bins of the "
       "coefficients; at most 1000 are allowed"},
      {"TracedCmatMissing", traced("BURN_IN=5"), start_options, {remove("T.txt")}, err,
       "cannot open T.txt: No such file or directory"},
      {"TracedCmatRefused", traced("BURN_IN=5"), start_options, {replace("T.txt", t_with(3, 3, "1.0"))}, err,
       "diagonal entry (3, 3) = '1.0' of a start structure must truncate to 0 while reading T.txt"},
      {"TracedDataMissing", traced("BURN_IN=5"), start_options, {remove("data.txt")}, err,
       "cannot open data.txt: No such file or directory"},
      {"TracedDataCutMidRecord", traced("BURN_IN=5"), start_options,
       {replace("data.txt", data_with("1.0").substr(0, 300))}, err,
       "end of file while reading gene 4 of data.txt (GENE = 5, SAMPLE = 20)"},
      // Outputs that cannot be written, found once every read has passed:
      // no process has replaced any file then.
      {"TraceFileIsADirectory", traced("BURN_IN=5"), start_options, {directory("mpiQuorix.param2")}, err,
       "cannot open mpiQuorix.param2: Is a directory"},
      {"ResultsFileIsADirectory", traced("BURN_IN=5"), start_options, {directory("mpiQuorix.out")}, err,
       "cannot open mpiQuorix.out: Is a directory"},
      {"TraceFileReadOnly", traced("BURN_IN=5"), start_options, {}, err,
       "cannot open mpiQuorix.param2: Permission denied", 0, "", processes, {"mpiQuorix.param2"}},
      {"ResultsFileReadOnly", traced("BURN_IN=5"), start_options, {}, err,
       "cannot open mpiQuorix.out: Permission denied", 0, "", processes, {"mpiQuorix.out"}},
      {"LogReadOnly", traced("BURN_IN=5"), start_options, {}, err, "cannot open mpiQuorix.log: Permission denied", 0,
       "", processes, {"mpiQuorix.log"}},
      // A whole run description, then blanks up to one byte beyond the bound.
      {"StdinBeyond64MiB", good, start_options, {}, err, "standard input is longer than 64 MiB",
       (std::size_t{64} << 20) + 1},
  };
}

class MpiBadInput : public ::testing::TestWithParam<Case> {};

// Root writes read-only files: for those cases the job runs without the
// capabilities that let it, as an ordinary user's would.
const std::string as_an_ordinary_user = "setpriv --bounding-set -dac_override,-dac_read_search -- ";

// Whether a read-only file in `dir` refuses a write of a job run as the
// cases run it.
bool read_only_refuses_writes(const fs::path& dir) {
  const fs::path probe = dir / ".read-only-probe";
  write_file(probe, "");
  fs::permissions(probe, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string prefix = ::geteuid() == 0 ? as_an_ordinary_user : "";
  const std::string line = "cd '" + dir.string() + "' && " + prefix + "sh -c ': > .read-only-probe' 2>/dev/null";
  const bool refused = std::system(line.c_str()) != 0;
  fs::remove(probe);
  return refused;
}

TEST_P(MpiBadInput, ClearLineNonZeroStatusNothingLost) {
  const Case& c = GetParam();
  const fs::path dir = good_inputs(c.name);
  if (!c.read_only.empty() && !read_only_refuses_writes(dir))
    GTEST_SKIP() << "a read-only file can be written here (root, without setpriv or the right to drop "
                    "capabilities)";
  apply(dir, c.spoils);
  for (const std::string& name : c.read_only)
    fs::permissions(dir / name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  const Snapshot before = snapshot(dir);

  std::string input = c.input;
  if (input.size() < c.padded_to) input.resize(c.padded_to, ' ');
  const std::string prefix = !c.read_only.empty() && ::geteuid() == 0 ? as_an_ordinary_user : "";
  const RunResult r = run_in(dir,
                             prefix + mpi::mpi_environment() + mpirun(c.job_size) + mpi_program() +
                                 (c.args.empty() ? "" : " " + c.args),
                             input, mpi::run_limit_seconds);
  for (const std::string& name : c.read_only)
    fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::add);

  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, mpi::killed_status) << "the job was killed at its time limit";
  if (c.where == Where::stdout_only) {
    EXPECT_TRUE(matches(c.message, r.out)) << r.out;
    RecordProperty("message", r.out);
    if (!c.refusal.empty()) {
      const std::vector<std::string> lines = lines_of(r.err);
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return matches(c.refusal, l); }),
                1)
          << r.err;
      RecordProperty("refusal", c.refusal);
    }
  } else {
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> lines = lines_of(r.err);
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return matches(c.message, l); });
    EXPECT_NE(it, lines.end()) << r.err;
    if (it != lines.end()) RecordProperty("message", *it);
  }

  EXPECT_EQ(differences(before, snapshot(dir)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryInput, MpiBadInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Arguments that are not the options are named by process 0 in one line on
// the error stream; the job goes on as it would without the line: the same
// status, the same console, the same files (by name) as a job whose ignored
// arguments are left out.
struct IgnoredCase {
  const char* name;
  std::string args;
  std::string taken;  // the same command line without the ignored arguments
  std::string line;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.name; }

class MpiIgnoredArguments : public ::testing::TestWithParam<IgnoredCase> {};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot(dir)) names.push_back(name);
  return names;
}

TEST_P(MpiIgnoredArguments, NamedOnceAndTheJobGoesOnAsBefore) {
  const IgnoredCase& c = GetParam();
  const fs::path dir = good_inputs(std::string("ignored_") + c.name);
  const fs::path plain = good_inputs(std::string("ignored_plain_") + c.name);
  const RunResult r = run_mpi(dir, processes, description(), c.args);
  const RunResult without = run_mpi(plain, processes, description(), c.taken);

  EXPECT_EQ(r.status, without.status) << r.err;
  EXPECT_NE(r.status, mpi::killed_status);
  EXPECT_EQ(r.out, without.out);
  const std::string suffix = " (the options are -cmat FILE and -cbet FILE)";
  EXPECT_EQ(mpi::count_of(r.err, "mpiQuorix: arguments ignored:"), 1) << r.err;
  EXPECT_NE(r.err.find("mpiQuorix: arguments ignored: " + c.line + suffix + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(without.err.find("arguments ignored"), std::string::npos);
  EXPECT_EQ(names_in(dir), names_in(plain));
}

INSTANTIATE_TEST_SUITE_P(
    MistypedOptions, MpiIgnoredArguments,
    ::testing::Values(IgnoredCase{"DoubleDashes", "--cmat T.txt --cbet B.txt", "", "--cmat T.txt --cbet B.txt"},
                      IgnoredCase{"CapitalLetters", "-CMAT T.txt", "", "-CMAT T.txt"},
                      IgnoredCase{"EqualsSign", "-cmat=T.txt", "", "-cmat=T.txt"},
                      IgnoredCase{"CmatLastAlone", "-cmat", "", "-cmat"},
                      IgnoredCase{"OneOfTwoMistyped", "-cmat T.txt --cbet B.txt", "-cmat T.txt", "--cbet B.txt"},
                      IgnoredCase{"AroundGoodOptions", "x -cmat T.txt -cbet B.txt 'y z'", "-cmat T.txt -cbet B.txt",
                                  "x 'y z'"}),
    [](const ::testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.name); });

// The good inputs run to the end, so each refusal above is the spoiled input's.
TEST(MpiBadInputFixture, GoodInputsRun) {
  const fs::path dir = good_inputs("good");
  const RunResult r = run_mpi(dir, processes, description(), start_options);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(read_file(dir / "mpiQuorix.out").find("# Sampling :   2"), std::string::npos);
}

// ---- Values left unread ----
// A data or start-state file that holds values the read does not take (decimal
// commas, sizes that do not fit the files) runs as it did before they were
// named: exit status 0 and the same files written, with one line on the error
// stream for each such file, from process 0 alone.

struct UnreadCase {
  const char* name;
  std::string input;
  std::string args;
  std::vector<Spoil> spoils;
  std::vector<std::string> notes;  // "{...}" stands for any text
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

// The good data file as a spreadsheet with decimal commas writes it. Made in
// memory: every test process of this program builds the table when it starts.
std::string good_data_with_decimal_commas() {
  std::string text = mpi::expression_data_text(genes, 20);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::vector<UnreadCase> unread_cases() {
  const std::string four_genes = "T.txt: values left unread: 1 on the last line of column 1 and 3 on the last lines of "
                                 "3 more columns, and 1 non-blank line after column 4 (GENE = 4)";
  return {
      {"DecimalCommas",
       description(),
       "",
       {replace("data.txt", good_data_with_decimal_commas())},
       {"data.txt: values left unread: {...} on the last line of gene 1 and {...} on the last lines of 4 more genes "
        "(GENE = 5, SAMPLE = 20)"}},
      {"SampleTooSmall",
       description("SAMPLE=18"),
       "",
       {},
       {"data.txt: values left unread: 2 on the last line of gene 1 and 8 on the last lines of 4 more genes "
        "(GENE = 5, SAMPLE = 18)"}},
      // The start state and the data of five genes, read as four.
      {"GeneTooSmall",
       mpi::run_description(processes - 1,
                            "SAMPLE=20, GENE=4, SAMPLING=10, ARRAY_DATA='data.txt', REPLICA_EXCHANGE=1, EXCHANGE=2, "
                            "R=1.0, BURN_IN=5"),
       start_options,
       {},
       {four_genes, "B" + four_genes.substr(1),
        "data.txt: values left unread: 1 non-blank line after gene 4 (GENE = 4, SAMPLE = 20)"}},
      // Degree lists whose last line holds more than max_no values: degree1
      // written with decimal commas (12 and 5 for 12,5), and surplus on the others.
      {"DegreeDecimalCommas",
       "2\n12,5 12,5\n0.01 0.02\n1.0 1.0\n&INPUT_DATA " + keys + " /\n",
       "",
       {},
       {"standard input: values left unread: 2 on the last line of DEGS1 (max_no = 2)"}},
      {"DegreeListsTooLong",
       "2\n10 10\n0.01 0.02 0.03\n1.0 1.0 3*1.0\n&INPUT_DATA " + keys + " /\n",
       "",
       {},
       {"standard input: values left unread: 1 on the last line of DEGS2, 3 on the last line of DEGS3 (max_no = 2)"}},
      // An earlier run description kept in a comment is passed over, and
      // text after the slash that ends the group is named.
      {"GroupKeptInAComment",
       mpi::degree_lines(2) + "! was: &INPUT_DATA SAMPLE=3, GENE=9 /\n&INPUT_DATA " + keys + " /\n",
       "",
       {},
       {}},
      {"TextAfterTheClosingSlash",
       mpi::degree_lines(2) + "&INPUT_DATA " + keys + " / 100\n",
       "",
       {},
       {"standard input: text after the slash that ends group &INPUT_DATA is not read: '100'"}},
      {"StartStateWithSurplus",
       description(),
       start_options,
       {replace("T.txt", start_state("0.0") + "\n 1 2 3\n"), replace("B.txt", start_state("0.1") + "0.1\n")},
       {"T.txt: values left unread: 1 non-blank line after column 5 (GENE = 5)",
        "B.txt: values left unread: 1 non-blank line after column 5 (GENE = 5)"}},
  };
}

class MpiValuesLeftUnread : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(MpiValuesLeftUnread, NamedOnceRunAsBefore) {
  const UnreadCase& c = GetParam();
  const fs::path dir = good_inputs(std::string("unread_") + c.name);
  apply(dir, c.spoils);
  const Snapshot before = snapshot(dir);

  const RunResult r = run_mpi(dir, processes, c.input, c.args);

  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = lines_of(r.err);
  EXPECT_EQ(lines.size(), c.notes.size()) << r.err;
  for (const std::string& note : c.notes) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return matches(note, l); }), 1)
        << note << "\n" << r.err;
    RecordProperty("note", note);
  }
  EXPECT_EQ(differences(before, snapshot(dir)), (std::vector<std::string>{"changed mpiQuorix.log", "changed mpiQuorix.out"}));
}

INSTANTIATE_TEST_SUITE_P(EveryFit, MpiValuesLeftUnread, ::testing::ValuesIn(unread_cases()),
                         [](const ::testing::TestParamInfo<UnreadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::e2e::bad_input
