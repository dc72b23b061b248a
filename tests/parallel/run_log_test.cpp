// The master's texts: log and result headers, cycle blocks, closing lines and
// the result section, character for character.
#include "run_log.hpp"

#include <gtest/gtest.h>

#include <string>

#include "scratch_dir.hpp"

namespace quorix::parallel {
namespace {

// Checks the master's log and result writers against exact expected text. Each test builds a
// description with two_replicas and counts with counts_of, then runs one writer through
// scratch::written. That helper writes into a file in a fresh scratch directory and reads it back,
// and the test compares the whole text or searches it for one line. Numbers too wide for their
// fixed-width field come out as asterisks, and matrices print one column per line. rule77 frames
// the run header's banners, and rule79 frames the cycle and result banners.
const std::string rule77(77, '#');
const std::string rule79(79, '#');

// A number field: the number left-aligned in 16 columns.
std::string field(const std::string& number) { return number + std::string(16 - number.size(), ' '); }

// Two replicas that differ only in degree2, so the header's CPU blocks and the replica lines show
// which entry belongs to which replica. ARRAY_DATA is padded with blanks to text_key_length, and
// the expected header shows the name without them.
RunDescription two_replicas() {
  RunDescription d;
  d.max_no = 2;
  d.degs1 = Vec<double>(2, 10.0);
  d.degs2 = Vec<double>(2, 0.01);
  // Indexing is one-based: (2) is the second and last entry, the one printed under CPU2 as 0.1000.
  d.degs2(2) = 0.1;
  d.degs3 = Vec<double>(2, 1.0);
  d.sample = 20;
  d.gene = 2;
  d.sampling = 100;
  d.array_data = "data.txt";
  d.array_data.resize(text_key_length, ' ');
  d.replica_exchange = 1;
  d.exchange = 3;
  d.r = 1.0;
  d.burn_in = 50;
  d.verbose = 1;
  d.verbose_measure = 10;
  d.verbose_parameter = 100;
  return d;
}

// Only burn-in and counted steps vary between tests. write_results divides the summed rows by
// n_counted, so 250 turns a sum of 200 into a mean of 0.80.
DerivedCounts counts_of(int burn_in, int n_counted) {
  DerivedCounts c;
  c.total_sampling = 300;
  c.burn_in = burn_in;
  c.n_counted = n_counted;
  c.n_record = 10;
  return c;
}

using scratch::written;

// Count in prints -1 although counts_of gives 250 counted steps, so that line does not come from
// n_counted. The boolean flag changes only the first letter of the Array data line.
TEST(RunLog, HeaderOfLogAndResultFile) {
  const RunDescription d = two_replicas();
  // Integers sit left-aligned in 16 columns and R gets two decimals. Each degree gets seven
  // columns with four decimals, so 10.0 fills its field while 0.01 keeps a leading blank.
  const std::string body = field("2") + "\n" + "Sample(#)       : " + field("20") + "\n" +
                           "Gene(#)         : " + field("2") + "\n" + "Sampling        : " + field("100") + "\n" +
                           "Measure         : 1(log posterior probability(lpp))\n" +
                           "Burn in         : " + field("50") + "\n" + "Count in        : " + field("-1") + "\n" +
                           "Replica exchange: 1\n"
                           "Order           : shuffle\n" +
                           " exchange       : " + field("3") + "\n" + " r              : 1.00\n" +
                           "Verbose         : 1\n" + " measure        : " + field("10") + "\n" +
                           " parameter      : " + field("100") + "\n" + " histogram      : " + field("1") + "\n" +
                           "\n"
                           "CPU1\n"
                           " degree1 : 10.0000\n"
                           " degree2 :  0.0100\n"
                           " degree3 :  1.0000\n"
                           "\n"
                           "CPU2\n"
                           " degree1 : 10.0000\n"
                           " degree2 :  0.1000\n"
                           " degree3 :  1.0000\n"
                           "\n";
  const std::string top =
      rule77 + "\nmpiQuorix version 20100709\n\n" + rule77 + "\n# Setting and parameters\n" + rule77 + "\n";
  EXPECT_EQ(written([&](textio::OutStream& o) { write_run_header(o, d, counts_of(50, 250), false); }),
            top + "Array data=data.txt\nCPU(#)          : " + body);
  EXPECT_EQ(written([&](textio::OutStream& o) { write_run_header(o, d, counts_of(50, 250), true); }),
            top + "array data=data.txt\nCPU(#)          : " + body);
}

// MEASURE has one column, so 12 prints as *, and because it is not 1 it selects the log likelihood
// label. R has four columns, so -0.5 loses its leading zero and 10.0 becomes ****. EXCHANGE has
// six columns, so 1000000 becomes six asterisks padded to 16. 100.0 needs eight columns for a
// seven-column degree field.
TEST(RunLog, HeaderFieldsThatDoNotFit) {
  RunDescription d = two_replicas();
  d.measure = 12;
  d.r = -0.5;
  d.replica_exchange_order = 3;
  d.exchange = 1000000;
  d.degs1(2) = 100.0;
  const std::string text = written([&](textio::OutStream& o) { write_run_header(o, d, counts_of(50, 250), false); });
  EXPECT_NE(text.find("\nMeasure         : *(log likelihood(ll))\n"), std::string::npos);
  EXPECT_NE(text.find("\n r              : -.50\n"), std::string::npos);
  // A REPLICA_EXCHANGE_ORDER of 3 prints as descending order, where two_replicas' setting prints
  // shuffle.
  EXPECT_NE(text.find("\nOrder           : descending order\n"), std::string::npos);
  EXPECT_NE(text.find("\n exchange       : ******          \n"), std::string::npos);
  EXPECT_NE(text.find("\nCPU2\n degree1 : *******\n"), std::string::npos);
  d.r = 10.0;
  EXPECT_NE(written([&](textio::OutStream& o) {
              write_run_header(o, d, counts_of(50, 250), false);
            }).find("\n r              : ****\n"),
            std::string::npos);
}

// Replica names are not padded, so CPU9 and CPU10 differ in length. In the replica line a degree
// of 1.0000 takes seven columns and so keeps a leading blank after the comma.
TEST(RunLog, TenReplicasGetTwoDigitNames) {
  RunDescription d = two_replicas();
  d.max_no = 10;
  d.degs1 = Vec<double>(10, 1.0);
  d.degs2 = Vec<double>(10, 0.5);
  d.degs3 = Vec<double>(10, 2.0);
  const std::string text = written([&](textio::OutStream& o) {
    write_run_header(o, d, counts_of(50, 250), false);
    write_replica_line(o, d, 9);
    write_replica_line(o, d, 10);
  });
  EXPECT_NE(text.find("\nCPU9\n"), std::string::npos);
  EXPECT_NE(text.find("\nCPU10\n degree1 :  1.0000\n"), std::string::npos);
  EXPECT_NE(text.find("\n## CPU9, 1.0000, 0.5000, 2.0000\n## CPU10, 1.0000, 0.5000, 2.0000\n"), std::string::npos);
}

// The step is cycle times SAMPLING, 3 × 100 = 300. Cycle 10000 overflows its four columns and step
// 1000000 its six, so both print as asterisks.
TEST(RunLog, CycleHeads) {
  EXPECT_EQ(written([](textio::OutStream& o) { write_cycle_head(o, 3, 100); }),
            rule79 + "\n# Exchange : 3(Step:300)\n" + rule79 + "\n\n");
  EXPECT_EQ(written([](textio::OutStream& o) { write_cycle_head(o, 10000, 100); }),
            rule79 + "\n# Exchange : ****(Step:******)\n" + rule79 + "\n\n");
}

TEST(RunLog, ParameterDumpShowsEachColumnOnALine) {
  const RunDescription d = two_replicas();
  MasterRows rows(2, 2, 1);
  rows.trans(1)(2, 1) = 1.0;  // link 2 -> 1: second value of the first line
  rows.cbeta(1)(2, 1) = -0.5;
  rows.cbeta(2)(1, 2) = 123.456;
  EXPECT_EQ(written([&](textio::OutStream& o) { write_parameter_dump(o, d, rows); }),
            "Parameters:\n"
            "## CPU1,10.0000, 0.0100, 1.0000\n"
            "# Transition(T)\n"
            "  0.00  1.00 \n"
            "  0.00  0.00 \n"
            "# Beta(B)\n"
            "    0.00   -0.50 \n"
            "    0.00    0.00 \n"
            "## CPU2,10.0000, 0.1000, 1.0000\n"
            "# Transition(T)\n"
            "  0.00  0.00 \n"
            "  0.00  0.00 \n"
            "# Beta(B)\n"
            "    0.00    0.00 \n"
            "  123.46    0.00 \n");
}

// A line of 13 six-column values is 78 columns and keeps its trailing blank. A line of 14 values
// is 84 columns and ends without it, and the blank follows on a line of its own.
TEST(RunLog, LongMatrixLinesEndWithoutTheBlankAndAddABlankLine) {
  auto ones = [](int n) {
    std::string line;
    for (int i = 0; i < n; ++i) line += "  1.00";
    return line;
  };
  // Fourteen rows and one column, so the single column fills one line.
  const Matrix<double> wide(14, 1, 1.0);  // 84 columns
  EXPECT_EQ(written([&](textio::OutStream& o) { write_matrix_block(o, wide, "F5.2"); }), ones(14) + "\n \n");
  const Matrix<double> narrow(13, 1, 1.0);  // 78 columns
  EXPECT_EQ(written([&](textio::OutStream& o) { write_matrix_block(o, narrow, "F5.2"); }), ones(13) + " \n");
}

TEST(RunLog, ClosingLinesGoToTheLogAndTheConsole) {
  scratch::ScratchDir dir("closing");
  {
    textio::OutStream log = textio::OutStream::open("log");
    textio::OutStream console = textio::OutStream::open("console");
    write_closing(log, console);
  }
  // The same three lines, blank lines included, must reach both streams.
  const std::string closing = " \nMPI processers nomrmaly terminated!\n \n";
  EXPECT_EQ(scratch::read_file("log"), closing);
  EXPECT_EQ(scratch::read_file("console"), closing);
}

// Means are the summed rows over n_counted, 250. A sum of 200 gives 0.80 and 50 gives 0.20, each
// at its transposed place, and -250 gives -1.00. Beta means take a blank and six columns, so
// 1000.00 prints as a blank and six asterisks. The final line shows the entry with second index 2,
// rounded to four decimals in 16 columns. The banner's number is EXCHANGE, 3.
TEST(ResultFile, MeansOverTheCountedStepsAndFinalMeasures) {
  RunDescription d = two_replicas();
  MasterRows rows(2, 2, 2);
  rows.percent(1)(2, 1) = 200.0;
  rows.percent(1)(1, 2) = 50.0;
  rows.beta_sums(1)(2, 1) = -250.0;
  rows.beta_sums(2)(1, 2) = 1000.0 * 250.0;  // a mean of 1000 does not fit F6.2
  rows.post_prob(1, 2) = -1234.56789;
  rows.post_prob(2, 2) = -5.0;
  rows.log_max(1, 2) = -77.0;
  rows.log_max(2, 2) = -88.0;
  const std::string expected = rule79 + "\n# Sampling :   3\n" + rule79 + "\n\n" +
                               "## CPU1,10.0000, 0.0100, 1.0000\n"
                               "# Mean of transition(T)\n"
                               "  0.00  0.80 \n"
                               "  0.20  0.00 \n"
                               "# Mean of beta(B)\n"
                               "   0.00  -1.00 \n"
                               "   0.00   0.00 \n"
                               "# Log posterior probability\n"
                               " final :       -1234.5679\n"
                               "\n"
                               "## CPU2,10.0000, 0.1000, 1.0000\n"
                               "# Mean of transition(T)\n"
                               "  0.00  0.00 \n"
                               "  0.00  0.00 \n"
                               "# Mean of beta(B)\n"
                               "   0.00   0.00 \n"
                               " ******   0.00 \n"
                               "# Log posterior probability\n"
                               " final :          -5.0000\n"
                               "\n";
  EXPECT_EQ(written([&](textio::OutStream& o) { write_results(o, d, counts_of(50, 250), rows); }), expected);

  // With MEASURE 0 the block is labelled Log likhood and shows log_max instead of post_prob, in a
  // 12-column field.
  d.measure = 0;
  const std::string likelihood = written([&](textio::OutStream& o) { write_results(o, d, counts_of(50, 250), rows); });
  EXPECT_NE(likelihood.find("# Log likhood\n final :     -77.0000\n"), std::string::npos);
  EXPECT_NE(likelihood.find("# Log likhood\n final :     -88.0000\n"), std::string::npos);
}

// Rows never filled hold zeros, and 0 over 250 prints as 0.00. With no counted step the division
// is 0 over 0, which prints as NaN right-aligned in six columns.
TEST(ResultFile, RowsNoWorkerFilledAreZerosOverTheCount) {
  const RunDescription d = two_replicas();
  const MasterRows rows(2, 2, 1);
  const std::string zeros = written([&](textio::OutStream& o) { write_results(o, d, counts_of(50, 250), rows); });
  EXPECT_NE(zeros.find("# Mean of transition(T)\n  0.00  0.00 \n  0.00  0.00 \n"), std::string::npos);
  EXPECT_NE(zeros.find(" final :           0.0000\n"), std::string::npos);
  // Nothing counted: 0 / 0 is not a number.
  const std::string none = written([&](textio::OutStream& o) { write_results(o, d, counts_of(300, 0), rows); });
  EXPECT_NE(none.find("# Mean of transition(T)\n   NaN   NaN \n"), std::string::npos);
}

}  // namespace
}  // namespace quorix::parallel
