#include "input_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "textio_test_support.hpp"

namespace quorix {
namespace {

const SizeNames serial_sizes{"GENE_NUMBER", "SAMPLE_SIZE"};
const SizeNames mpi_sizes{"GENE", "SAMPLE"};

TEST(StartStructure, EntriesThatTruncateToALinkOrNone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    bool off_diagonal, on_diagonal;
  } cases[] = {
      {0.0, true, true},     {-0.0, true, true},     {0.99, true, true},  {-0.5, true, true},
      {-0.999, true, true},  {1.0, true, false},     {1.7, true, false},  {1.999, true, false},
      {2.0, false, false},   {-1.0, false, false},   {2e9, false, false}, {3e9, false, false},
      {-3e9, false, false},  {nan, false, false},    {inf, false, false}, {-inf, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(is_start_link_value(c.x, false), c.off_diagonal);
    EXPECT_EQ(is_start_link_value(c.x, true), c.on_diagonal);
  }
}

// `text` as a regular expression that matches it alone.
std::string literal(const std::string& text) {
  std::string re;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) re += '\\';
    re += c;
  }
  return re;
}

class StartStateFileDeathTest : public textio::testing::ScratchDir {};

// The first refused entry in storage order is named, quoted as written, even
// when a repeat count wrote it.
TEST_F(StartStateFileDeathTest, ARefusedEntryIsQuotedAsWritten) {
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"0.5 1 0\n0 0 0\n1 1.5 -0.7\n", nullptr},
      {"0 0 0\n0 0 0\n0 2*2.5\n", "entry (2, 3) = '2.5' of a start structure must truncate to 0 or 1"},
      {"0 0 0\n1 1.5d0 0\n0 0 0\n", "diagonal entry (2, 2) = '1.5d0' of a start structure must truncate to 0"},
      {"0 0 0\n0 1e0 0\n0 0 0\n", "diagonal entry (2, 2) = '1e0' of a start structure must truncate to 0"},
      {"0 -1 0\n0 0 0\n0 0 0\n", "entry (2, 1) = '-1' of a start structure must truncate to 0 or 1"},
      {"0 0 0\n,0 0\n0 0 0\n", "missing value in column 2 (an empty field)"},
  };
  const std::string file = path("T.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    textio::testing::write_file(file, c.text);
    Matrix<double> t(3, 3, -9.0);
    if (c.line == nullptr) {
      EXPECT_EQ(read_start_structure(file, t, serial_sizes), std::nullopt);
      EXPECT_EQ(t(1, 1), 0.5);  // taken over as 0, like -0.7 and 1.5 as 0 and 1
      EXPECT_EQ(t(2, 1), 1.0);
      EXPECT_EQ(t(2, 3), 1.5);
    } else {
      EXPECT_EXIT((void)read_start_structure(file, t, serial_sizes), ::testing::ExitedWithCode(1),
                  "^" + literal(c.line) + " while reading .*/T\\.txt\n$");
    }
  }
}

class RecordFileTest : public textio::testing::ScratchDir {};

// What a read did not take is named, whether it sits on the last line of a
// record or on lines after the last one; a record over several lines, blank
// lines and a closing comma or slash leave nothing.
TEST_F(RecordFileTest, ValuesLeftUnreadAreNamed) {
  const struct {
    const char* what;
    const char* text;
    int samples, genes;
    const char* note;  // after "FILE: values left unread: ", or nullptr for none
  } cases[] = {
      {"exact", "1 2 3\n4 5 6\n", 3, 2, nullptr},
      {"over lines", "1 2\n\n 3\n4,5,6\n\n  \t\n", 3, 2, nullptr},
      {"closing comma and slash", "1 2 3,\n4 5 6 /\n", 3, 2, nullptr},
      {"decimal commas", "2,3382 -0,6629\n1,5 0,25\n", 2, 2,
       "2 on the last line of gene 1 and 2 on the last lines of 1 more gene (GENE_NUMBER = 2, SAMPLE_SIZE = 2)"},
      {"samples too few", "1 2 3 4\n5 6 7 8\n9 1 2 3\n", 3, 3,
       "1 on the last line of gene 1 and 2 on the last lines of 2 more genes (GENE_NUMBER = 3, SAMPLE_SIZE = 3)"},
      {"genes too few", "1 2\n3 4\n5 6\n\n7 8\n", 2, 2,
       "2 non-blank lines after gene 2 (GENE_NUMBER = 2, SAMPLE_SIZE = 2)"},
      {"both", "1 2 3 4\n5 6\n7 8\n", 3, 1,
       "1 on the last line of gene 1, and 2 non-blank lines after gene 1 (GENE_NUMBER = 1, SAMPLE_SIZE = 3)"},
      {"later record only", "1 2\n3 4 5*6\n", 2, 2,
       "5 on the last line of gene 2 (GENE_NUMBER = 2, SAMPLE_SIZE = 2)"},
      {"repeats and null repeats left whole", "1 2 3*4,2*\n3 4 x 0*1 y*2\n", 2, 2,
       "5 on the last line of gene 1 and 3 on the last lines of 1 more gene (GENE_NUMBER = 2, SAMPLE_SIZE = 2)"},
      {"copies of a repeat", "1 2\n3 4*6 7\n", 2, 2,
       "4 on the last line of gene 2 (GENE_NUMBER = 2, SAMPLE_SIZE = 2)"},
      {"a repeat that fits", "2*1\n2*2\n", 2, 2, nullptr},
  };
  const std::string file = path("array_x.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    textio::testing::write_file(file, c.text);
    Matrix<double> data(c.samples, c.genes, -9.0);
    const UnreadNote note = read_expression_data(file, data, serial_sizes);
    if (c.note == nullptr) {
      EXPECT_EQ(note, std::nullopt);
    } else {
      EXPECT_EQ(note, file + ": values left unread: " + c.note);
    }
  }

  // A start-state file counts columns, with the gene count that shaped them.
  textio::testing::write_file(file, "0 0\n0 0 0\n0 0\n");
  Matrix<double> t(2, 2);
  EXPECT_EQ(read_start_coefficients(file, t, mpi_sizes),
            file + ": values left unread: 1 on the last line of column 2, and 1 non-blank line after column 2 (GENE = 2)");
}

// A file that ends early names the record it was reading and the sizes that asked for it.
TEST_F(RecordFileTest, EndOfFileNamesTheRecordAndTheSizes) {
  const std::string file = path("array_x.txt");
  textio::testing::write_file(file, "1 2 3\n4 5\n");
  Matrix<double> data(3, 2);
  EXPECT_EXIT((void)read_expression_data(file, data, serial_sizes), ::testing::ExitedWithCode(1),
              "^end of file while reading gene 2 of " + literal(file) + " \\(GENE_NUMBER = 2, SAMPLE_SIZE = 3\\)\n$");
  textio::testing::write_file(file, "");
  EXPECT_EXIT((void)read_expression_data(file, data, mpi_sizes), ::testing::ExitedWithCode(1),
              "^end of file while reading gene 1 of " + literal(file) + " \\(GENE = 2, SAMPLE = 3\\)\n$");
  textio::testing::write_file(file, "0 1 0\n1 0 0\n");
  Matrix<double> t(3, 3);
  EXPECT_EXIT((void)read_start_structure(file, t, serial_sizes), ::testing::ExitedWithCode(1),
              "^end of file while reading column 3 of " + literal(file) + " \\(GENE_NUMBER = 3\\)\n$");
}

// A value that is no number is placed: the record that held it and its line.
TEST_F(RecordFileTest, ABadValueNamesItsRecordAndLine) {
  const std::string file = path("array_x.txt");
  textio::testing::write_file(file, "1 2 3\n\n4\n5 abc\n");
  Matrix<double> data(3, 2);
  EXPECT_EXIT((void)read_expression_data(file, data, serial_sizes), ::testing::ExitedWithCode(1),
              "^bad value 'abc' while reading " + literal(file) + "\n" + literal(file) +
                  ": 'abc' is on line 4, in the record of gene 2 \\(GENE_NUMBER = 2, SAMPLE_SIZE = 3\\)\n$");
  textio::testing::write_file(file, "0 0 0\n0 0 0\n0 0*1 0\n");
  Matrix<double> t(3, 3);
  EXPECT_EXIT((void)read_start_structure(file, t, mpi_sizes), ::testing::ExitedWithCode(1),
              "^syntax error at '0\\*1' while reading " + literal(file) + "\n" + literal(file) +
                  ": '0\\*1' is on line 3, in the record of column 3 \\(GENE = 3\\)\n$");
}

// A gene that is 0 in every sample is refused, named; a gene with one value
// other than 0 (-0.0 is 0) passes.
TEST_F(RecordFileTest, AGeneExpressedInNoSampleIsRefused) {
  Matrix<double> data(3, 3, 0.5);
  refuse_unexpressed_genes("array_x.txt", data);
  data(1, 2) = 0.0;
  data(2, 2) = 0.0;
  refuse_unexpressed_genes("array_x.txt", data);
  data(3, 2) = -0.0;
  EXPECT_EXIT(refuse_unexpressed_genes("array_x.txt", data), ::testing::ExitedWithCode(1),
              "^gene 2 of array_x\\.txt is 0 in every sample: a gene expressed in no sample cannot be sampled\n$");
}

}  // namespace
}  // namespace quorix
