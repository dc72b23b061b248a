/*
 * Checks the helpers that turn the serial run's input keys into file names, a count of kept scores
 * and a refusal line. These are the suffix taken from the data file name and the 256-character,
 * blank-padded output names. They also include the validation that names the first failing key
 * with its value before it compares the data set's memory need with the memory available.
 */
#include "run_keys.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

namespace serial = quorix::serial;

TEST(RunKeys, FileSuffixDropsTheFirstSixCharactersWhateverTheyAre) {
  // The suffix starts at the seventh character even when a directory precedes the name, trailing
  // blanks are dropped, and names of six characters or fewer leave nothing.
  const struct {
    std::string array_data, suffix;
  } cases[] = {
      {"array_s1.txt", "s1.txt"},
      {"data/array_s1.txt", "rray_s1.txt"},
      {"array_example.txt" + std::string(239, ' '), "example.txt"},
      {"abcdef", ""},
      {"abcdef   ", ""},
      {"abc", ""},
      {"", ""},
      {"abcdefg", "g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.array_data);
    EXPECT_EQ(serial::file_suffix(c.array_data), c.suffix);
  }
}

TEST(RunKeys, FileNamesArePaddedAndCutAt256Characters) {
  const std::string name = serial::padded_file_name("cmat", "s1.txt");
  EXPECT_EQ(name.size(), 256u);
  EXPECT_EQ(name.substr(0, 11), "cmats1.txt ");
  // A suffix that would run past 256 characters is cut: 4 + 252 = 256.
  EXPECT_EQ(serial::padded_file_name("perc", std::string(300, 'x')), "perc" + std::string(252, 'x'));
}

TEST(RunKeys, NumberOfScoresKept) {
  const struct {
    int gibbs, n_log;
  } cases[] = {{10000, 50}, {1000, 5}, {101, 0}, {150, 1}, {149, 1}, {0, 0}, {1, 0}, {-7, 0}, {2, 0}, {10001, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gibbs);
    EXPECT_EQ(serial::n_log_entries(c.gibbs), c.n_log);
  }
}

TEST(RunKeys, SizesTheNumericsCannotTakeAreRefusedWithKeyAndValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int genes, samples, steps;
    double degree2;
    const char* line;  // nullptr: accepted
  } cases[] = {
      {2, 1, 1, 0.01, nullptr},
      {1, 10, 10, 0.01, "GENE_NUMBER = 1: at least 2 genes are needed."},
      {-3, 10, 10, 0.01, "GENE_NUMBER = -3: at least 2 genes are needed."},
      {5, 0, 10, 0.01, "SAMPLE_SIZE = 0: at least 1 sample is needed."},
      {5, 10, 0, 0.01, "GIBBS_NUMBER = 0: at least 1 step is needed."},
      {5, 10, -5, 0.01, "GIBBS_NUMBER = -5: at least 1 step is needed."},
      {5, 10, 10, 0.0, "DEGREE2 = 0: degree2 must be positive and finite."},
      {5, 10, 10, -0.5, "DEGREE2 = -0.5: degree2 must be positive and finite."},
      {5, 10, 10, nan, "DEGREE2 = nan: degree2 must be positive and finite."},
      {5, 10, 10, inf, "DEGREE2 = inf: degree2 must be positive and finite."},
      {0, 0, 0, 0.0, "GENE_NUMBER = 0: at least 2 genes are needed."},
  };
  // Keys are checked in order, so the all-zero case names GENE_NUMBER even though every key is out
  // of range; a nan or inf degree2 is printed as nan or inf.
  for (const auto& c : cases) {
    serial::RunKeys keys;
    keys.gene_number = c.genes;
    keys.sample_size = c.samples;
    keys.gibbs_number = c.steps;
    keys.degree2 = c.degree2;
    const auto line = serial::refusal(keys);
    if (c.line) {
      ASSERT_TRUE(line.has_value());
      EXPECT_EQ(*line, c.line);
    } else {
      EXPECT_FALSE(line.has_value());
    }
  }
}

TEST(RunKeys, DataSetsWhoseArraysExceedTheMemoryAreRefused) {
  serial::RunKeys keys;
  keys.gene_number = 100;
  keys.sample_size = 50;
  keys.gibbs_number = 1000;
  keys.degree2 = 0.01;
  // The second argument of refusal is the memory available in bytes; without it, as in the
  // 2e9-gene case below, the limit is the machine's own.
  const double need = serial::data_set_memory(keys).bytes();
  // The main program's five arrays and the chain state, at the least.
  EXPECT_GE(need, (50.0 * 100 + 4.0 * 100 * 100) * 8 + 3.0 * 100 * 100 * 8 + 3.0 * 100 * 100 * 4);
  EXPECT_FALSE(serial::refusal(keys, need).has_value());
  // Both amounts print in GiB with one decimal, so these small sizes show as 0.0.
  EXPECT_EQ(serial::refusal(keys, need / 2).value_or(""),
            "GENE_NUMBER = 100, SAMPLE_SIZE = 50: the data set needs 0.0 GiB of memory, more than the 0.0 GiB of "
            "this machine.");
  keys.gene_number = 2000000000;
  EXPECT_TRUE(serial::refusal(keys).has_value()) << "no machine holds 2e9 x 2e9 matrices";
  // Sizes the numerics cannot take are named first.
  keys.sample_size = 0;
  EXPECT_EQ(serial::refusal(keys, 1.0).value_or(""), "SAMPLE_SIZE = 0: at least 1 sample is needed.");
}

TEST(RunKeys, KeysStartAtZeroAndBlanks) {
  serial::RunKeys keys;
  EXPECT_EQ(keys.sample_size, 0);
  EXPECT_EQ(keys.gibbs_number, 0);
  EXPECT_EQ(keys.degree2, 0.0);
  // The data file name starts as 256 blanks, the same width the file-name helpers pad to.
  EXPECT_EQ(keys.array_data, std::string(256, ' '));
  const auto group = serial::input_data_group(keys);
  ASSERT_EQ(group.keys.size(), 6u);
  EXPECT_EQ(group.keys[0].name, "SAMPLE_SIZE");
  EXPECT_EQ(group.keys[5].name, "ICONT");
}

}  // namespace
