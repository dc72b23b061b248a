#include "data_files.hpp"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quorix::serial {
namespace {

namespace fs = std::filesystem;

// A value of every width a free-format field takes: fixed and exponent
// notation, both signs, zero.
double value_at(int k) {
  const double values[] = {0.0, -1.5, 0.1, 1.0e300, -2.5e-300, 123456789012345.0, -0.0, 7.0};
  return values[k % 8];
}

Matrix<double> matrix_of(int n, int seed) {
  Matrix<double> m(n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) m(i, j) = value_at(seed + i * 3 + j);
  return m;
}

// The room reserved for the result files is what they then hold, byte for
// byte: a reservation too small would let a full disk through, one too large
// would hold room the files never use.
TEST(ResultFiles, TheReservedSizesAreTheWrittenSizes) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("data-files-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  for (const int n : {1, 2, 3, 4, 7, 20}) {
    for (const int scores : {0, 1, 5}) {
      SCOPED_TRACE("genes " + std::to_string(n) + ", scores " + std::to_string(scores));
      DataSetResults r{matrix_of(n, 1), matrix_of(n, 2), Vec<double>(scores, 0.0), matrix_of(n, 3), matrix_of(n, 4)};
      for (int i = 1; i <= scores; ++i) r.log_max(i) = value_at(i);
      std::string why;
      std::optional<ReplacementSet> files = create_result_files("s1.txt", n, scores, why);
      ASSERT_TRUE(files) << why;
      write_result_files(*files, r);
      const std::vector<std::uintmax_t> reserved = result_file_sizes(n, scores);
      const std::vector<std::string> names = result_file_names("s1.txt");
      for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(fs::file_size(names[k]), reserved[k]) << names[k];
    }
  }
  fs::current_path(before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorix::serial
