// serialQuorix fed every kind of bad input: standard input, the parameter
// file, the expression data file and the start-state files missing, empty,
// cut short, holding a non-number, a NaN or an infinity, a huge or negative
// size, a line of a million characters, binary bytes, a name with a blank or
// a directory, a value left out, a start structure the chain cannot start
// from, no step to run, a parameter file without the group or with a quote
// never closed, a negative count. Each run ends with one clear line (and a
// line that places a bad value of a record file, or gives the reason behind a
// terse console line) and a non-zero status, and leaves the directory exactly
// as it found it: above all the "cmat" and "cbet" files that a continued
// chain starts from.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>

#include "bad_input_support.hpp"
#include "serial_support.hpp"

namespace quorix::e2e::bad_input {
namespace {

constexpr int genes = 4;
constexpr int samples = 10;

// A data set that continues its chain: ICONT = 1 reads cmats1.txt and cbets1.txt.
std::string group(const std::string& keys = "") {
  return "&INPUT_DATA SAMPLE_SIZE=10, GENE_NUMBER=4, GIBBS_NUMBER=6, ARRAY_DATA='array_s1.txt', DEGREE2=0.1, ICONT=1" +
         (keys.empty() ? "" : ", " + keys) + " /\n";
}

std::string start_state(const std::string& value) { return bad_input::start_state(genes, value); }
// The good start structure with entry (i, j) written as `entry`.
std::string cmat_with(int i, int j, const std::string& entry) {
  return bad_input::start_state(genes, "1.0", i, j, entry);
}

// The good inputs and the results of an earlier run, which every case spoils
// in one place.
fs::path good_inputs(const std::string& name) {
  const fs::path dir = scratch_dir("bad_input_serial_" + name);
  write_data(dir / "array_s1.txt", samples, genes);
  write_file(dir / "p.txt", group());
  write_file(dir / "cmats1.txt", start_state("1.0"));
  write_file(dir / "cbets1.txt", start_state("0.25"));
  for (const char* prefix : {"perc", "beta", "logm"})
    write_file(dir / (std::string(prefix) + "s1.txt"), "the result of an earlier run\n");
  return dir;
}

const std::string run_p = "1\np.txt\n";

enum class Stream { out, err };

struct Case {
  const char* name;
  std::string input;  // standard input
  std::vector<Spoil> spoils;
  Stream stream;        // where the message goes: the last line of standard output, or the whole error stream
  std::string message;  // "{...}" stands for any text
  std::string refusal = {};  // with a message on standard output: the one line of the error stream, if any
  std::string where = {};    // with a message on the error stream: the line after it that places the fault, if any
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The data file's four records, the second one holding `bad`.
std::string data_with(const std::string& bad) {
  const std::string record = "0.5 1.5 -0.5 2.0 0.1 0.2 0.3 0.4 0.5 0.6\n";
  return record + "0.5 1.5 " + bad + " 2.0 0.1 0.2 0.3 0.4 0.5 0.6\n" + record + record;
}

// Three records and the beginning of the fourth.
std::string data_cut_after(const std::string& piece) {
  const std::string record = "0.5 1.5 -0.5 2.0 0.1 0.2 0.3 0.4 0.5 0.6\n";
  return record + record + record + piece;
}

std::vector<Case> cases() {
  const std::string any_gib = "{...} GiB";
  const std::string refused = "p.txt: group &INPUT_DATA refused: ";
  const std::string no_group = "p.txt holds no group &INPUT_DATA";
  const std::string sizes = " (GENE_NUMBER = 4, SAMPLE_SIZE = 10)";
  // Where a bad value of a record file stands.
  const auto at = [](const std::string& file, const std::string& value, int line, const std::string& record) {
    return file + ": '" + value + "' is on line " + std::to_string(line) + ", in the record of " + record;
  };
  return {
      // Standard input.
      {"StdinEmpty", "", {}, Stream::err, "end of file while reading standard input"},
      {"StdinEndsBeforeTheName", "1\n", {}, Stream::err, "end of file while reading standard input"},
      {"StdinCountNotANumber", "one\np.txt\n", {}, Stream::err, "bad value 'one' while reading standard input"},
      {"StdinCountNaN", "NaN\np.txt\n", {}, Stream::err, "bad value 'NaN' while reading standard input"},
      {"StdinCountInfinity", "Infinity\np.txt\n", {}, Stream::err,
       "bad value 'Infinity' while reading standard input"},
      {"StdinCountHuge", "2000000000\np.txt\n", {}, Stream::out, " number of data should not exceed ten."},
      {"StdinCountNegative", "-1\np.txt\n", {}, Stream::out, " number of data should not be negative (-1 asked for)."},
      {"StdinCountBeyondFourBytes", "4294967297\np.txt\n", {}, Stream::err,
       "bad value '4294967297' while reading standard input"},
      {"StdinMillionCharacterName", "1\n" + std::string(1000000, 'x') + "\n", {}, Stream::out,
       " cannot open " + std::string(256, 'x'), "cannot open " + std::string(256, 'x') + ": File name too long"},
      {"StdinBinary", binary_bytes() + "\n", {}, Stream::err, "bad value '{...}' while reading standard input"},
      {"StdinNameWithBlank", "1\np .txt\n", {}, Stream::out, " cannot open p",
       "cannot open p: No such file or directory"},
      {"StdinDirectory", "1\nsubdir\n", {directory("subdir")}, Stream::out, " cannot open subdir",
       "cannot open subdir: Is a directory"},
      // The parameter file.
      // A file without the group is no run of the keys as they stand.
      {"ParamEmpty", run_p, {replace("p.txt", "")}, Stream::out, " input data is inappropriate.", no_group},
      {"ParamGroupOfAnotherName", run_p, {replace("p.txt", "&INPUTDATA" + group().substr(11))}, Stream::out,
       " input data is inappropriate.", no_group},
      {"ParamAmpersandMissing", run_p, {replace("p.txt", group().substr(1))}, Stream::out,
       " input data is inappropriate.", no_group},
      {"ParamGroupOnlyInAComment", run_p, {replace("p.txt", "! " + group())}, Stream::out,
       " input data is inappropriate.", no_group},
      {"ParamIsADataFile", "1\narray_s1.txt\n", {}, Stream::out, " input data is inappropriate.",
       "array_s1.txt holds no group &INPUT_DATA"},
      {"ParamQuoteNeverClosed", run_p,
       {replace("p.txt", "&INPUT_DATA GIBBS_NUMBER=6, ARRAY_DATA = 'array_s1.txt\", DEGREE2 = 0.05 /\n")},
       Stream::out, " input data is inappropriate.",
       refused + "ARRAY_DATA = 'array_s1.txt\", DEGREE2 = 0.05 /: the quote ' is never closed"},
      {"ParamCutMidRecord", run_p, {replace("p.txt", "&INPUT_DATA SAMPLE_SIZE=10, GENE_NUMBER=4, GIBBS_NUM")},
       Stream::out, " input data is inappropriate.", refused + "unknown key GIBBS_NUM"},
      {"ParamNotANumber", run_p, {replace("p.txt", group("GENE_NUMBER=four"))}, Stream::out,
       " input data is inappropriate.", refused + "GENE_NUMBER = four: not an integer"},
      // Reals to Fortran, but not finite ones.
      {"ParamNaN", run_p, {replace("p.txt", group("DEGREE2=NaN"))}, Stream::out,
       " DEGREE2 = nan: degree2 must be positive and finite."},
      {"ParamInfinity", run_p, {replace("p.txt", group("DEGREE2=Infinity"))}, Stream::out,
       " DEGREE2 = inf: degree2 must be positive and finite."},
      {"ParamBeyondTheLargestReal", run_p, {replace("p.txt", group("DEGREE2=-1e400"))}, Stream::out,
       " DEGREE2 = -inf: degree2 must be positive and finite."},
      {"ParamNotARealNumber", run_p, {replace("p.txt", group("DEGREE2=Infty"))}, Stream::out,
       " input data is inappropriate.", refused + "DEGREE2 = Infty: not a real number"},
      {"ParamBeyondFourBytes", run_p, {replace("p.txt", group("GENE_NUMBER=99999999999"))}, Stream::out,
       " input data is inappropriate.", refused + "GENE_NUMBER = 99999999999: out of the range of a 4-byte integer"},
      {"ParamGibbsNumberBeyondFourBytes", run_p, {replace("p.txt", group("GIBBS_NUMBER = 2147483648"))}, Stream::out,
       " input data is inappropriate.", refused + "GIBBS_NUMBER = 2147483648: out of the range of a 4-byte integer"},
      {"ParamUnknownKey", run_p, {replace("p.txt", group("GIBS_NUMBER=6"))}, Stream::out,
       " input data is inappropriate.", refused + "unknown key GIBS_NUMBER"},
      {"ParamDecimalComma", run_p, {replace("p.txt", group("DEGREE2=0,1"))}, Stream::out,
       " input data is inappropriate.", refused + "'1' where a key was expected"},
      {"ParamQuotedNumber", run_p, {replace("p.txt", group("ICONT='1'"))}, Stream::out,
       " input data is inappropriate.", refused + "ICONT = '1': a quoted text is not an integer"},
      {"ParamHugeGeneNumber", run_p, {replace("p.txt", group("GENE_NUMBER=2000000000"))}, Stream::out,
       " GENE_NUMBER = 2000000000, SAMPLE_SIZE = 10: the data set needs " + any_gib +
           " of memory, more than the " + any_gib + " of this machine."},
      {"ParamHugeSampleSize", run_p, {replace("p.txt", group("GENE_NUMBER=1000, SAMPLE_SIZE=2000000000"))},
       Stream::out,
       " GENE_NUMBER = 1000, SAMPLE_SIZE = 2000000000: the data set needs " + any_gib +
           " of memory, more than the " + any_gib + " of this machine."},
      {"ParamNegativeSampleSize", run_p, {replace("p.txt", group("SAMPLE_SIZE=-1"))}, Stream::out,
       " SAMPLE_SIZE = -1: at least 1 sample is needed."},
      {"ParamMillionCharacterLine", run_p, {replace("p.txt", "&INPUT_DATA\n" + million_digits() + "\n/\n")},
       Stream::out, " input data is inappropriate.", refused + "'" + million_digits_shown() + "' where a key was expected"},
      {"ParamBinary", run_p, {replace("p.txt", group("GENE_NUMBER=" + binary_bytes()))}, Stream::out,
       " input data is inappropriate.", refused + "GENE_NUMBER = ??{...}: not an integer"},
      // The data file's name is cut at 256 characters, and so is the start state's.
      {"ParamMillionCharacterName", run_p,
       {replace("p.txt", group("ARRAY_DATA='" + std::string(1000000, 'y') + "'"))}, Stream::err,
       "cannot open cmat" + std::string(250, 'y') + ": No such file or directory"},
      // The expression data file.
      {"DataMissing", run_p, {remove("array_s1.txt")}, Stream::err,
       "cannot open array_s1.txt: No such file or directory"},
      {"DataEmpty", run_p, {replace("array_s1.txt", "")}, Stream::err,
       "end of file while reading gene 1 of array_s1.txt (GENE_NUMBER = 4, SAMPLE_SIZE = 10)"},
      {"DataCutMidRecord", run_p, {replace("array_s1.txt", data_cut_after("0.5 1.5 -0.5\n"))}, Stream::err,
       "end of file while reading gene 4 of array_s1.txt (GENE_NUMBER = 4, SAMPLE_SIZE = 10)"},
      {"DataGeneNumberTooLarge", run_p, {replace("p.txt", group("GENE_NUMBER=5, ICONT=0"))}, Stream::err,
       "end of file while reading gene 5 of array_s1.txt (GENE_NUMBER = 5, SAMPLE_SIZE = 10)"},
      {"DataGeneNotExpressed", run_p, {replace("array_s1.txt", data_cut_after("0.0 -0.0 0 0e0 0d0 +0 0 0 0 0\n"))},
       Stream::err, "gene 4 of array_s1.txt is 0 in every sample: a gene expressed in no sample cannot be sampled"},
      {"DataCutMidNumber", run_p, {replace("array_s1.txt", data_cut_after("0.5 1.5 -0.5 2.5e"))}, Stream::err,
       "bad value '2.5e' while reading array_s1.txt", {}, at("array_s1.txt", "2.5e", 4, "gene 4") + sizes},
      {"DataNotANumber", run_p, {replace("array_s1.txt", data_with("abc"))}, Stream::err,
       "bad value 'abc' while reading array_s1.txt", {}, at("array_s1.txt", "abc", 2, "gene 2") + sizes},
      {"DataNaN", run_p, {replace("array_s1.txt", data_with("NaN"))}, Stream::err,
       "bad value 'NaN' while reading array_s1.txt", {}, at("array_s1.txt", "NaN", 2, "gene 2") + sizes},
      {"DataInfinity", run_p, {replace("array_s1.txt", data_with("-Infinity"))}, Stream::err,
       "bad value '-Infinity' while reading array_s1.txt", {}, at("array_s1.txt", "-Infinity", 2, "gene 2") + sizes},
      {"DataBeyondTheLargestReal", run_p, {replace("array_s1.txt", data_with("1e999"))}, Stream::err,
       "bad value '1e999' while reading array_s1.txt", {}, at("array_s1.txt", "1e999", 2, "gene 2") + sizes},
      {"DataMillionCharacterLine", run_p, {replace("array_s1.txt", data_with(million_digits()))}, Stream::err,
       "bad value '" + million_digits_shown() + "' while reading array_s1.txt", {}, at("array_s1.txt", million_digits_shown(), 2, "gene 2") + sizes},
      {"DataBinary", run_p, {replace("array_s1.txt", data_with(binary_bytes()))}, Stream::err,
       "bad value '{...}' while reading array_s1.txt", {}, at("array_s1.txt", "{...}", 2, "gene 2") + sizes},
      {"DataDirectory", run_p, {directory("array_s1.txt")}, Stream::err, "cannot open array_s1.txt: Is a directory"},
      {"DataNameWithBlank", run_p, {replace("p.txt", group("ARRAY_DATA='my data.txt', ICONT=0"))}, Stream::err,
       "cannot open my data.txt: No such file or directory"},
      // The start state.
      {"CmatEmpty", run_p, {replace("cmats1.txt", "")}, Stream::err,
       "end of file while reading column 1 of cmats1.txt (GENE_NUMBER = 4)"},
      {"CmatCutMidRecord", run_p, {replace("cmats1.txt", " 0.0 1.0 1.0 1.0\n 1.0 0.0\n")}, Stream::err,
       "end of file while reading column 2 of cmats1.txt (GENE_NUMBER = 4)"},
      {"CmatInfinity", run_p, {replace("cmats1.txt", start_state("Infinity"))}, Stream::err,
       "bad value 'Infinity' while reading cmats1.txt", {}, at("cmats1.txt", "Infinity", 1, "column 1") + " (GENE_NUMBER = 4)"},
      {"CmatMillionCharacterLine", run_p, {replace("cmats1.txt", start_state(million_digits()))}, Stream::err,
       "bad value '" + million_digits_shown() + "' while reading cmats1.txt", {}, at("cmats1.txt", million_digits_shown(), 1, "column 1") + " (GENE_NUMBER = 4)"},
      {"CmatDirectory", run_p, {directory("cmats1.txt")}, Stream::err, "cannot open cmats1.txt: Is a directory"},
      {"CbetMissing", run_p, {remove("cbets1.txt")}, Stream::err, "cannot open cbets1.txt: No such file or directory"},
      {"CbetNotANumber", run_p, {replace("cbets1.txt", start_state("0.1x"))}, Stream::err,
       "bad value '0.1x' while reading cbets1.txt", {}, at("cbets1.txt", "0.1x", 1, "column 1") + " (GENE_NUMBER = 4)"},
      {"CbetNaN", run_p, {replace("cbets1.txt", start_state("NaN"))}, Stream::err,
       "bad value 'NaN' while reading cbets1.txt", {}, at("cbets1.txt", "NaN", 1, "column 1") + " (GENE_NUMBER = 4)"},
      {"CbetBinary", run_p, {replace("cbets1.txt", start_state(binary_bytes()))}, Stream::err,
       "bad value '{...}' while reading cbets1.txt", {}, at("cbets1.txt", "{...}", 1, "column 1") + " (GENE_NUMBER = 4)"},
      // A start structure that could only freeze the chain or give impossible
      // link counts, a run without a step, and values that are not there.
      {"CmatDiagonalOne", run_p, {replace("cmats1.txt", cmat_with(2, 2, "1"))}, Stream::err,
       "diagonal entry (2, 2) = '1' of a start structure must truncate to 0 while reading cmats1.txt"},
      {"CmatEntryTwo", run_p, {replace("cmats1.txt", cmat_with(1, 3, "2"))}, Stream::err,
       "entry (1, 3) = '2' of a start structure must truncate to 0 or 1 while reading cmats1.txt"},
      {"CmatEntryMinusOne", run_p, {replace("cmats1.txt", cmat_with(4, 1, "-1"))}, Stream::err,
       "entry (4, 1) = '-1' of a start structure must truncate to 0 or 1 while reading cmats1.txt"},
      {"CmatEntryTwoBillion", run_p, {replace("cmats1.txt", cmat_with(2, 3, "2e9"))}, Stream::err,
       "entry (2, 3) = '2e9' of a start structure must truncate to 0 or 1 while reading cmats1.txt"},
      {"CmatEntryBeyondFourBytes", run_p, {replace("cmats1.txt", cmat_with(3, 4, "3e9"))}, Stream::err,
       "entry (3, 4) = '3e9' of a start structure must truncate to 0 or 1 while reading cmats1.txt"},
      {"CmatEntryNaN", run_p, {replace("cmats1.txt", cmat_with(1, 2, "NaN"))}, Stream::err,
       "bad value 'NaN' while reading cmats1.txt", {}, at("cmats1.txt", "NaN", 2, "column 2") + " (GENE_NUMBER = 4)"},
      {"CmatSlashMidRecord", run_p, {replace("cmats1.txt", cmat_with(2, 3, "/"))}, Stream::err,
       "missing value in column 3 (a slash before the last value) while reading cmats1.txt"},
      {"CbetEmptyField", run_p, {replace("cbets1.txt", "4*0.25\n0.25,,0.25,0.25\n4*0.25\n4*0.25\n")}, Stream::err,
       "missing value in column 2 (an empty field) while reading cbets1.txt"},
      {"CbetRepeatWithoutValue", run_p, {replace("cbets1.txt", "4*0.25\n4*0.25\n4*\n4*0.25\n")}, Stream::err,
       "missing value in column 3 (4* without a value) while reading cbets1.txt"},
      {"DataEmptyField", run_p,
       {replace("array_s1.txt", data_cut_after("0.5,1.5,,2.0,0.1,0.2,0.3,0.4,0.5,0.6,0.7\n"))}, Stream::err,
       "missing value for gene 4 (an empty field) while reading array_s1.txt"},
      {"DataRepeatWithoutValue", run_p, {replace("array_s1.txt", data_with("2*"))}, Stream::err,
       "missing value for gene 2 (2* without a value) while reading array_s1.txt"},
      {"DataSlashMidRecord", run_p, {replace("array_s1.txt", data_with("/"))}, Stream::err,
       "missing value for gene 2 (a slash before the last value) while reading array_s1.txt"},
      {"GibbsNumberZero", run_p, {replace("p.txt", group("GIBBS_NUMBER=0"))}, Stream::out,
       " GIBBS_NUMBER = 0: at least 1 step is needed."},
      {"GibbsNumberNegative", run_p, {replace("p.txt", group("GIBBS_NUMBER=-5"))}, Stream::out,
       " GIBBS_NUMBER = -5: at least 1 step is needed."},
  };
}

class SerialBadInput : public ::testing::TestWithParam<Case> {};

TEST_P(SerialBadInput, OneLineNonZeroStatusNothingChanged) {
  const Case& c = GetParam();
  const fs::path dir = good_inputs(c.name);
  apply(dir, c.spoils);
  const Snapshot before = snapshot(dir);

  const RunResult r = run_in(dir, serial_program(), c.input, 30);

  EXPECT_EQ(r.status, 1) << "128 + signal for a crash, 137 for the time limit";
  const std::string& text = c.stream == Stream::out ? r.out : r.err;
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_FALSE(lines.empty());
  const std::string& message = c.stream == Stream::out ? lines.back() : lines.front();
  EXPECT_TRUE(matches(c.message, message)) << message;
  RecordProperty("message", message);
  if (c.stream == Stream::err) {
    EXPECT_EQ(lines.size(), c.where.empty() ? 1u : 2u) << r.err;
    if (!c.where.empty() && lines.size() == 2) {
      EXPECT_TRUE(matches(c.where, lines[1])) << lines[1];
      RecordProperty("where", lines[1]);
    }
    EXPECT_EQ(text.back(), '\n');
  } else if (c.refusal.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    const std::vector<std::string> err_lines = lines_of(r.err);
    ASSERT_EQ(err_lines.size(), 1u) << r.err;
    EXPECT_TRUE(matches(c.refusal, err_lines[0])) << err_lines[0];
    RecordProperty("refusal", err_lines[0]);
  }
  EXPECT_EQ(differences(before, snapshot(dir)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryInput, SerialBadInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The good inputs run, and the run replaces the start state: so every refusal
// above kept the state files because it refused, not because nothing would
// have touched them.
TEST(SerialBadInputFixture, GoodInputsRunAndReplaceTheStartState) {
  const fs::path dir = good_inputs("good");
  const Snapshot before = snapshot(dir);
  const RunResult r = run_in(dir, serial_program(), run_p, 30);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> changed = differences(before, snapshot(dir));
  for (const std::string file : {"cmats1.txt", "cbets1.txt", "percs1.txt", "betas1.txt", "logms1.txt"})
    EXPECT_NE(std::find(changed.begin(), changed.end(), "changed " + file), changed.end()) << file;
}

// ---- Data sets whose results could not be kept ----
// A data set whose results would replace those of an earlier data set of the
// run, or could not be written where they belong, is skipped before its
// chain with one line on standard output. The other data sets still run, and
// the folder changes by exactly what they write.

struct SkippedCase {
  const char* name;
  std::string input;  // standard input
  std::vector<Spoil> spoils;
  std::string line;                  // the skip line, once on standard output
  std::vector<std::string> changes;  // what the data sets that ran wrote
  bool read_only_folder = false;
};

void PrintTo(const SkippedCase& c, std::ostream* os) { *os << c.name; }

// What the good data set of p.txt writes over the results of the earlier run.
std::vector<std::string> good_results_written() {
  return {"changed betas1.txt", "changed cbets1.txt", "changed cmats1.txt", "changed logms1.txt",
          "changed percs1.txt"};
}

std::vector<SkippedCase> skipped_cases() {
  const std::string data = data_with("0.5");
  const std::string bad_then_good = "2\nbad.txt\np.txt\n";
  const std::string long_name(250, 'y');
  return {
      {"ResultsOfAnEarlierDataSet",
       "2\np.txt\nq.txt\n",
       {replace("other_s1.txt", data), replace("q.txt", group("ARRAY_DATA='other_s1.txt'"))},
       " other_s1.txt: its results would replace those of array_s1.txt (both write percs1.txt, betas1.txt, "
       "logms1.txt, cmats1.txt and cbets1.txt)",
       good_results_written()},
      // The same result files, named otherwise.
      {"ResultsOfAnEarlierDataSetSpelledOtherwise",
       "2\np.txt\nq.txt\n",
       {directory("array_sub"), replace("array_sub/x.txt", data), directory("other_sub"),
        replace("other_sub/x.txt", data), directory("percsub"), directory("betasub"), directory("logmsub"),
        directory("cmatsub"), directory("cbetsub"), replace("p.txt", group("ARRAY_DATA='array_sub/x.txt', ICONT=0")),
        replace("q.txt", group("ARRAY_DATA='other_sub/./x.txt', ICONT=0"))},
       " other_sub/./x.txt: its results would replace those of array_sub/x.txt (both write percsub/./x.txt, "
       "betasub/./x.txt, logmsub/./x.txt, cmatsub/./x.txt and cbetsub/./x.txt)",
       {"created betasub/x.txt", "created cbetsub/x.txt", "created cmatsub/x.txt", "created logmsub/x.txt",
        "created percsub/x.txt"}},
      {"ResultFolderMissing",
       bad_then_good,
       {directory("array_sub"), replace("array_sub/x.txt", data),
        replace("bad.txt", group("ARRAY_DATA='array_sub/x.txt', ICONT=0"))},
       " cannot create percsub/x.txt: No such file or directory",
       good_results_written()},
      {"ResultFolderIsAFile",
       bad_then_good,
       {directory("array_sub"), replace("array_sub/x.txt", data), replace("percsub", "a plain file\n"),
        replace("bad.txt", group("ARRAY_DATA='array_sub/x.txt', ICONT=0"))},
       " cannot create percsub/x.txt: Not a directory",
       good_results_written()},
      {"ResultIsAFolder",
       bad_then_good,
       {replace("array_x.txt", data), directory("percx.txt"), replace("bad.txt", group("ARRAY_DATA='array_x.txt', ICONT=0"))},
       " cannot create percx.txt: Is a directory",
       good_results_written()},
      // A result name of 254 characters fits; its hidden temporary does not.
      {"ResultNameTooLongForItsTemporary",
       bad_then_good,
       {directory("input"), replace("input/" + long_name, data),
        replace("bad.txt", group("ARRAY_DATA='input/" + long_name + "', ICONT=0"))},
       " cannot create perc" + long_name + ": File name too long",
       good_results_written()},
      // Root may write anywhere: run as root, the test runs this case as "nobody".
      {"WorkingFolderReadOnly", run_p, {}, " cannot create percs1.txt: Permission denied", {}, true},
  };
}

class SerialSkippedDataSet : public ::testing::TestWithParam<SkippedCase> {};

// A folder under /tmp that every user can enter, removed with everything in it.
class OpenScratchFolder {
 public:
  OpenScratchFolder() {
    std::string name = "/tmp/quorix-read-only-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = name;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~OpenScratchFolder() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
      if (entry.is_directory(ignored)) fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  OpenScratchFolder(const OpenScratchFolder&) = delete;
  OpenScratchFolder& operator=(const OpenScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_P(SerialSkippedDataSet, OneLineOthersRunFolderChangedByThemOnly) {
  const SkippedCase& c = GetParam();
  const bool as_nobody = c.read_only_folder && ::geteuid() == 0;
  if (as_nobody && std::system("command -v setpriv >/dev/null && id nobody >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "root ignores the folder's permissions, and there is no setpriv or no user nobody";
  const fs::path dir = good_inputs(c.name);
  apply(dir, c.spoils);
  fs::path folder = dir;
  std::string command = serial_program();
  std::optional<OpenScratchFolder> open_folder;
  if (c.read_only_folder) {
    // A copy in a folder of its own: run_in's files stay writable beside it.
    // The user nobody may not reach the checkout (a clone in a private
    // folder), so it runs a copy of the program beside a copy of the inputs,
    // in a folder under /tmp that every user can enter.
    fs::path program = serial_program();
    if (as_nobody) {
      open_folder.emplace();
      program = open_folder->path() / "serialQuorix";
      fs::copy_file(serial_program(), program);
      folder = open_folder->path() / "read-only";
    } else {
      folder = dir / "read-only";
    }
    fs::create_directory(folder);
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path() != folder) fs::copy(entry.path(), folder / entry.path().filename());
    command = "sh -c 'cd \"" + folder.string() + "\" && exec \"" + program.string() + "\"'";
    if (as_nobody) command = "setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups " + command;
  }
  const Snapshot before = snapshot(folder);
  const auto write_permission = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (c.read_only_folder) fs::permissions(folder, write_permission, fs::perm_options::remove);

  const RunResult r = run_in(dir, command, c.input, 30);
  if (c.read_only_folder) fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);

  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = lines_of(r.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << r.out;
  RecordProperty("message", c.line);
  std::vector<std::string> changes = differences(before, snapshot(folder));
  std::sort(changes.begin(), changes.end());
  EXPECT_EQ(changes, c.changes);
}

INSTANTIATE_TEST_SUITE_P(EveryReason, SerialSkippedDataSet, ::testing::ValuesIn(skipped_cases()),
                         [](const ::testing::TestParamInfo<SkippedCase>& info) { return std::string(info.param.name); });

// The same data file twice in one run continues its own chain: no conflict.
TEST(SerialSkippedDataSetFixture, TheSameDataFileAgainIsNoConflict) {
  const fs::path dir = good_inputs("same_data_file_twice");
  const RunResult r = run_in(dir, serial_program(), "2\np.txt\np.txt\n", 30);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// ---- A later data set refused ----
// A data set after one that ran is refused or skipped: the earlier data set's
// result files are written once, by its own chain, and left as they were; a
// file without the group never runs the keys that the data set before it left.

struct LaterCase {
  const char* name;
  std::vector<Spoil> spoils;  // q.txt is the second data set's parameter file
  std::string out_line;       // once on standard output ("" when the run stops)
  std::vector<std::string> err;  // the error stream, line by line
  std::string data_list = "q.txt";
  int echoes = 1;  // groups echoed: the second data set's too when it was read
};

void PrintTo(const LaterCase& c, std::ostream* os) { *os << c.name; }

std::vector<LaterCase> later_cases() {
  const std::string skipped = " input data is inappropriate.";
  return {
      {"NoGroupEmptyFile", {replace("q.txt", "")}, skipped, {"q.txt holds no group &INPUT_DATA"}},
      {"NoGroupOtherName", {replace("q.txt", "&INPUTDATA GIBBS_NUMBER=8 /\n")}, skipped,
       {"q.txt holds no group &INPUT_DATA"}},
      {"NoGroupAmpersandMissing", {replace("q.txt", "INPUT_DATA GIBBS_NUMBER=8 /\n")}, skipped,
       {"q.txt holds no group &INPUT_DATA"}},
      {"NoGroupDataFileListed", {}, skipped, {"array_s1.txt holds no group &INPUT_DATA"}, "array_s1.txt"},
      {"QuoteNeverClosed",
       {replace("q.txt", "&INPUT_DATA ARRAY_DATA = 'array_other.txt\", DEGREE2 = 0.05 /\n")},
       skipped,
       {"q.txt: group &INPUT_DATA refused: ARRAY_DATA = 'array_other.txt\", DEGREE2 = 0.05 /: the quote ' is never "
        "closed"}},
      {"CannotOpen", {}, " cannot open q.txt", {"cannot open q.txt: No such file or directory"}},
      {"BadValueInItsDataFile",
       {replace("q.txt", group("ARRAY_DATA='array_q.txt', ICONT=0")), replace("array_q.txt", data_with("abc"))},
       "",
       {"bad value 'abc' while reading array_q.txt",
        "array_q.txt: 'abc' is on line 2, in the record of gene 2 (GENE_NUMBER = 4, SAMPLE_SIZE = 10)"},
       "q.txt",
       2},
  };
}

class SerialLaterDataSetRefused : public ::testing::TestWithParam<LaterCase> {};

TEST_P(SerialLaterDataSetRefused, EarlierResultsWrittenOnceAndKept) {
  const LaterCase& c = GetParam();
  const fs::path dir = good_inputs(std::string("later_") + c.name);
  apply(dir, c.spoils);
  const Snapshot before = snapshot(dir);
  const fs::path calls = dir.parent_path() / (std::string("later_") + c.name + ".calls");
  fs::remove(calls);
  std::string seam;
  for (const std::string& setting : call_seam(calls)) seam += "'" + setting + "' ";

  const RunResult r = run_in(dir, "env " + seam + serial_program(), "2\np.txt\n" + c.data_list + "\n", 30);

  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(lines_of(r.err), c.err);
  const std::vector<std::string> out = lines_of(r.out);
  EXPECT_EQ(std::count(out.begin(), out.end(), " &INPUT_DATA"), c.echoes) << r.out;
  if (!c.out_line.empty()) {
    EXPECT_EQ(out.back(), c.out_line);
  }
  // The first data set's five files, put in place once each.
  std::vector<std::string> renamed;
  for (const std::string& line : lines_of(read_file(calls)))
    if (line.rfind("rename ", 0) == 0) {  // "rename FROM TO = RESULT"
      const std::string from_to = line.substr(0, line.rfind(" = "));
      renamed.push_back(from_to.substr(from_to.rfind(' ') + 1));
    }
  std::sort(renamed.begin(), renamed.end());
  EXPECT_EQ(renamed, (std::vector<std::string>{"betas1.txt", "cbets1.txt", "cmats1.txt", "logms1.txt", "percs1.txt"}));
  EXPECT_EQ(differences(before, snapshot(dir)), good_results_written());
}

INSTANTIATE_TEST_SUITE_P(EveryRefusal, SerialLaterDataSetRefused, ::testing::ValuesIn(later_cases()),
                         [](const ::testing::TestParamInfo<LaterCase>& info) { return std::string(info.param.name); });

// With both streams in one log, as batch systems keep them, a stop's line
// comes after the console lines that led to it: the echo of the group that
// named the missing file.
TEST(SerialBadInputFixture, TheStopLineFollowsTheConsoleLinesInOneLog) {
  const fs::path dir = good_inputs("one_log");
  write_file(dir / "p.txt", group("ARRAY_DATA='array_missing.txt', ICONT=0"));
  const RunResult r = run_in(dir, "sh -c 'exec " + serial_program() + " 2>&1'", run_p, 30);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines.front(), "           1");
  EXPECT_EQ(lines[lines.size() - 2], " /");
  EXPECT_EQ(lines.back(), "cannot open array_missing.txt: No such file or directory");
}

// ---- Values left unread ----
// A data or start-state file that holds values the read does not take (decimal
// commas, sizes that do not fit the file), or a parameter file with text after
// the slash that ends its group, runs as it did before they were named: the
// same exit status and the same files written, with one line on the error
// stream for each such file. A group kept in a comment is no such text.

struct UnreadCase {
  const char* name;
  std::vector<Spoil> spoils;
  std::vector<std::string> notes;  // the error stream, line by line
};

void PrintTo(const UnreadCase& c, std::ostream* os) { *os << c.name; }

// The good data file as a spreadsheet with decimal commas writes it. Made in
// memory: every test process of this program builds the table when it starts.
std::string good_data_with_decimal_commas() {
  std::string text = data_text(samples, genes);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::vector<UnreadCase> unread_cases() {
  return {
      {"DecimalCommas",
       {replace("array_s1.txt", good_data_with_decimal_commas())},
       {"array_s1.txt: values left unread: 10 on the last line of gene 1 and 30 on the last lines of 3 more genes "
        "(GENE_NUMBER = 4, SAMPLE_SIZE = 10)"}},
      {"SampleSizeTooSmall",
       {replace("p.txt", group("SAMPLE_SIZE=8"))},
       {"array_s1.txt: values left unread: 2 on the last line of gene 1 and 6 on the last lines of 3 more genes "
        "(GENE_NUMBER = 4, SAMPLE_SIZE = 8)"}},
      {"GeneNumberTooSmall",
       {replace("p.txt", group("GENE_NUMBER=3, ICONT=0"))},
       {"array_s1.txt: values left unread: 1 non-blank line after gene 3 (GENE_NUMBER = 3, SAMPLE_SIZE = 10)"}},
      // Not values of a data file, but of the group: its slash ends it.
      {"TextAfterTheClosingSlash",
       {replace("p.txt", group("DEGREE2=0.1/10"))},
       {"p.txt: text after the slash that ends group &INPUT_DATA is not read: '10 /'"}},
      // A group kept as a comment is no group: the run is the real one's.
      {"GroupKeptInAComment", {replace("p.txt", "! first try: " + group("GIBBS_NUMBER=0") + group())}, {}},
      {"StartStateWithSurplus",
       {replace("cmats1.txt", start_state("1.0") + "\n 1.0 1.0 1.0 1.0\n\n"),
        replace("cbets1.txt", " 0.0 0.25 0.25 0.25 0.25\n" + start_state("0.25").substr(20))},
       {"cmats1.txt: values left unread: 1 non-blank line after column 4 (GENE_NUMBER = 4)",
        "cbets1.txt: values left unread: 1 on the last line of column 1 (GENE_NUMBER = 4)"}},
  };
}

class SerialValuesLeftUnread : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(SerialValuesLeftUnread, NamedOnceRunAsBefore) {
  const UnreadCase& c = GetParam();
  const fs::path dir = good_inputs(std::string("unread_") + c.name);
  apply(dir, c.spoils);
  const Snapshot before = snapshot(dir);

  const RunResult r = run_in(dir, serial_program(), run_p, 30);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.err), c.notes);
  for (const std::string& note : c.notes) RecordProperty("note", note);
  EXPECT_EQ(differences(before, snapshot(dir)), good_results_written());
}

INSTANTIATE_TEST_SUITE_P(EveryFit, SerialValuesLeftUnread, ::testing::ValuesIn(unread_cases()),
                         [](const ::testing::TestParamInfo<UnreadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorix::e2e::bad_input
