// A worker's trace files: names, headers and the layout of each record.
#include "trace_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "printers.hpp"
#include "scratch_dir.hpp"

namespace quorix::parallel {
namespace {

// A line of 77 '#' characters. In the histogram header it sits above and below each section title.
const std::string rule77(77, '#');

// The suffix is the rank in decimal with no padding. The file names checked below, such as
// measure3, measure12 and measure123, depend on this.
TEST(TraceFiles, SuffixIsTheRankInDecimalHoweverLong) {
  EXPECT_EQ(trace_suffix(3), "3");
  EXPECT_EQ(trace_suffix(12), "12");
  EXPECT_EQ(trace_suffix(123), "123");
}

// The second argument selects which files open: 0 opens none, 1 opens the measure and param files,
// 2 opens all three, and 3 opens the measure file but no histogram. The last three arguments give
// the Beta range and step shown in the histogram header. The third argument chooses the measure
// header: with 1 it lists the posterior, prior and likelihood, with 0 the likelihood alone.
TEST(TraceFiles, FilesAndHeadersPerVerbose) {
  scratch::ScratchDir dir("trace-open");
  {
    TraceFiles none = open_trace_files(1, 0, 1, 0, 0, 0);
    EXPECT_FALSE(none.measure || none.param || none.hist);
    TraceFiles two = open_trace_files(3, 2, 1, -2.0, 2.0, 0.1);
    TraceFiles one = open_trace_files(12, 1, 0, 0, 0, 0);
    EXPECT_FALSE(one.hist.has_value());
    TraceFiles wide = open_trace_files(123, 3, 1, 0, 0, 0);
    close_trace_files(two);
  }
  // With the second argument 0, no file for rank 1 is created.
  EXPECT_FALSE(std::filesystem::exists("mpiQuorix.measure1"));
  EXPECT_EQ(scratch::read_file("mpiQuorix.measure3"),
            "    Step   Log posterior probability(log prior probability, log likelihood)\n");
  // Opening the param file writes no header, so the file exists but is empty.
  EXPECT_EQ(scratch::read_file("mpiQuorix.param3"), "");
  // The Beta range is printed with two decimals in five columns, so 2.0 appears as " 2.00".
  EXPECT_EQ(scratch::read_file("mpiQuorix.hist3"),
            rule77 + "\n# Histogram setting\n" + rule77 + "\n\nHistogram Transition(T) : 0 or 1\n" +
                "Histogram Beta(B)       : from -2.00 to  2.00,  step size is 0.10\n\n" + rule77 + "\n# Histogram\n" +
                rule77 + "\n\n");
  EXPECT_EQ(scratch::read_file("mpiQuorix.measure12"), "    Step   Log likelihood\n");
  EXPECT_TRUE(std::filesystem::exists("mpiQuorix.param12"));
  EXPECT_FALSE(std::filesystem::exists("mpiQuorix.hist12"));
  EXPECT_TRUE(std::filesystem::exists("mpiQuorix.measure123"));
  EXPECT_FALSE(std::filesystem::exists("mpiQuorix.hist123"));
}

// A two-gene state: T with the link 1 -> 2, B with two coefficients.
QuorixState small_state() {
  QuorixState g;
  g.nn = 2;
  g.gcount = 200;
  g.num_ignore = 100;
  g.c_mat = Matrix<int>(2, 2, 0);
  g.c_mat(1, 2) = 1;
  g.c_beta_mat = Matrix<double>(2, 2, 0.0);
  g.c_beta_mat(1, 2) = 1.234;
  g.c_beta_mat(2, 1) = -0.5;
  g.hmax = 3;
  g.h_store_mat = Array3<int>(2, 2, 2, 0);
  g.h_store_para_mat = Array3<int>(2, 2, 3, 0);
  g.h_store_mat(1, 2, 2) = 7;  // link 1 -> 2 present 7 times
  g.h_store_mat(2, 1, 1) = 5;  // link 2 -> 1 absent 5 times
  g.h_store_para_mat(1, 2, 3) = 4;
  g.h_store_para_mat(2, 2, 2) = 123456789;  // does not fit I8
  return g;
}

using scratch::written;

// A field too narrow for its value is filled with asterisks: 123456789 needs nine columns, but the
// step field has eight. With a first argument of 0, only the step and the likelihood are written.
TEST(TraceFiles, MeasureLines) {
  EXPECT_EQ(written([](textio::OutStream& o) { write_measure_line(o, 1, 5, -155.82414, -21.2381, -134.586); }),
            "       5        -155.8241        -21.2381       -134.5860\n");
  EXPECT_EQ(written([](textio::OutStream& o) { write_measure_line(o, 0, 123456789, 0, 0, -2000000.0); }),
            "******** ************\n");
}

TEST(TraceFiles, ParameterBlockShowsRows) {
  const QuorixState g = small_state();
  // Row i of each printed matrix holds entries (i, 1), (i, 2), so the link 1 -> 2 shows as the 1
  // in the first row. Beta values are rounded to two decimals in eight columns, so 1.234 appears
  // as 1.23.
  EXPECT_EQ(written([&](textio::OutStream& o) { write_parameter_block(o, g); }),
            "##Step:     200\n"
            "Parameters:\n"
            "# Transition(T)\n"
            "  0  1\n"
            "  0  0\n"
            "# Beta(B)\n"
            "    0.00    1.23 \n"
            "   -0.50    0.00 \n"
            " \n");
}

TEST(TraceFiles, HistogramBlockShowsColumns) {
  const QuorixState g = small_state();
  // Every count takes one blank and eight columns.
  const std::string zero = "        0";
  // Each line is one second index, and each comma-separated group within it is one first index.
  // Within a group, the counts follow the third index. So h_store_mat(2, 1, 1) = 5 opens the
  // second group of the first line. 123456789 overflows the eight columns and shows as asterisks.
  EXPECT_EQ(written([&](textio::OutStream& o) { write_histogram_block(o, g); }),
            "## Step: 100-200" + std::string(13, ' ') + "\n" +
                "# Histogram Transition(T):\n"
                "        0        0,        5        0\n"
                "        0        7,        0        0\n"
                "# Histogram Beta(B):\n" +
                zero + zero + zero + "," + zero + zero + zero + "\n" + zero + zero + "        4," + zero + " ********" +
                zero + "\n\n");
}

// Each output line is one column of the matrix, read down its rows in two-column fields, and ends
// with a blank. Column 1 holds m(1,1), m(2,1), m(3,1), which gives " 0 1 0". The value 100 needs
// three columns and so prints as "**".
TEST(Printers, ColumnsOnLinesWithTheClosingBlank) {
  Matrix<int> m(3, 2, 0);
  m(2, 1) = 1;
  m(1, 2) = 1;
  m(2, 2) = 1;
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat(o, m.span(), 3, 2); }), " 0 1 0 \n 1 1 0 \n");
  Matrix<int> big(1, 1, 100);
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat(o, big.span(), 1, 1); }), "** \n");
  // No rows: a line holding one blank per column; no columns: nothing.
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat(o, m.span(), 0, 2); }), " \n \n");
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat(o, m.span(), 3, 0); }), "");
}

// Eight values fill 8 × 9 = 72 columns, so the closing blank fits on the same line. Nine values
// fill 81 columns, which is past 78, so the blank moves to a line of its own.
TEST(Printers, RealMatrixLinesPastSeventyEightColumns) {
  Matrix<double> nine(9, 1, 0.5);
  Matrix<double> eight(8, 1, 0.5);
  std::string values;
  for (int i = 0; i < 8; ++i) values += "  0.50000";
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat_f(o, eight.span(), 8, 1); }), values + " \n");
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat_f(o, nine.span(), 9, 1); }), values + "  0.50000\n \n");
}

// Each value takes seven columns with four decimals, so -0.25 fills its field with no leading
// blank. Index 1 is the first entry.
TEST(Printers, VectorOnOneLine) {
  Vec<double> v(3, 0.0);
  v(1) = 1.5;
  v(2) = -0.25;
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat_f1(o, v.span(), 3); }), " 1.5000-0.2500 0.0000 \n");
  EXPECT_EQ(written([&](textio::OutStream& o) { print_mat_f1(o, v.span(), 0); }), " \n");
}

// A TraceFiles with no measure file open makes the printers do nothing. Once the file is open,
// each printer appends after the header: the 2×1 integer matrix becomes the one line " 1 1 ", and
// the real value 2.0 becomes "  2.00000 ".
TEST(Printers, MeasureFilePrintersNeedTheFile) {
  scratch::ScratchDir dir("printers29");
  TraceFiles none;
  Matrix<int> t(2, 1, 1);
  print_mat_i29(none, t, 2, 1);  // no file: nothing happens
  {
    TraceFiles files = open_trace_files(2, 1, 1, 0, 0, 0);
    print_mat_i29(files, t, 2, 1);
    print_mat_f29(files, Matrix<double>(1, 1, 2.0), 1, 1);
  }
  EXPECT_EQ(scratch::read_file("mpiQuorix.measure2"),
            "    Step   Log posterior probability(log prior probability, log likelihood)\n 1 1 \n  2.00000 \n");
}

}  // namespace
}  // namespace quorix::parallel
