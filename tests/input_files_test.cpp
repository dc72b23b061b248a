#include "input_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "textio_test_support.hpp"

namespace quorix {
namespace {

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
      read_start_structure(file, t);
      EXPECT_EQ(t(1, 1), 0.5);  // taken over as 0, like -0.7 and 1.5 as 0 and 1
      EXPECT_EQ(t(2, 1), 1.0);
      EXPECT_EQ(t(2, 3), 1.5);
    } else {
      EXPECT_EXIT(read_start_structure(file, t), ::testing::ExitedWithCode(1),
                  "^" + literal(c.line) + " while reading .*/T\\.txt\n$");
    }
  }
}

}  // namespace
}  // namespace quorix
