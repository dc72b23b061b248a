#include "textio/text_input.hpp"
#include "textio/value_syntax.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "textio_test_support.hpp"

namespace quorix::textio {
namespace {

using testing::ArbitraryText;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

struct IntegerCase {
  const char* input;
  std::vector<std::int32_t> expected;  // targets start at -1, so null values show as -1
};

TEST(FreeRead, Integers) {
  const std::vector<IntegerCase> cases = {
      {"1 2 3", {1, 2, 3}},
      {"1,2,3", {1, 2, 3}},
      {"  1 ,  2 ,3  ", {1, 2, 3}},
      {"1\t2\t\t3", {1, 2, 3}},
      {"1\n\n   \n2\n3", {1, 2, 3}},
      {"+5 -6 007", {5, -6, 7}},
      {"3*7", {7, 7, 7}},
      {"2*4 9", {4, 4, 9}},
      {"1,,3", {1, -1, 3}},
      {"1, ,3", {1, -1, 3}},
      {",5,6", {-1, 5, 6}},
      {"2*,5", {-1, -1, 5}},
      {"2* 5", {-1, -1, 5}},
      {"1 /", {1, -1, -1}},
      {"1,2/ 3", {1, 2, -1}},
      {"/", {-1, -1, -1}},
      {"1, 2,\n3", {1, 2, 3}},  // a line end next to a comma is no null value
      {"1 2 3 4 5", {1, 2, 3}},
      {"5*1", {1, 1, 1}},
      {"-2147483648 2147483647 0", {-2147483647 - 1, 2147483647, 0}},
      {"7\r\n8\r\n9\r\n", {7, 8, 9}},
  };
  for (const IntegerCase& c : cases) {
    InStream in = InStream::from_text(c.input, "test");
    std::vector<std::int32_t> v(c.expected.size(), -1);
    const ReadStatus status = in.try_read(std::vector<Target>{std::span<std::int32_t>(v)});
    EXPECT_TRUE(status) << c.input << ": " << status.detail;
    EXPECT_EQ(v, c.expected) << c.input;
  }
}

struct RealCase {
  const char* input;
  double expected;
};

TEST(FreeRead, Reals) {
  const std::vector<RealCase> cases = {
      {"1", 1.0},          {"1.5", 1.5},       {"-2.5e-3", -2.5e-3}, {"1d0", 1.0},       {"1D2", 100.0},
      {"2.5E+1", 25.0},    {".5", 0.5},        {"5.", 5.0},          {"-0.0", -0.0},     {"+.25d-1", 0.025},
      {"1e-400", 0.0},     {"0.1", 0.1},       {"1.7976931348623157e308", 1.7976931348623157e308},
      {"000123.4500", 123.45}, {"0.000000000000000000000000000001e30", 1.0},
  };
  for (const RealCase& c : cases) {
    InStream in = InStream::from_text(c.input, "test");
    double x = -99.0;
    const ReadStatus status = in.try_read(std::vector<Target>{&x});
    EXPECT_TRUE(status) << c.input << ": " << status.detail;
    EXPECT_EQ(x, c.expected) << c.input;
  }
}

// Fortran's infinite and NaN forms, and a magnitude beyond the largest real,
// are reals to a read that asks for them and bad values to every other read.
TEST(FreeRead, NonFiniteRealsOnlyWhereAsked) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<RealCase> cases = {
      {"Inf", inf},           {"+inf", inf},       {"-INF", -inf},     {"Infinity", inf},  {"-infinity", -inf},
      {"NaN", nan},           {"-nan", nan},       {"NAN()", nan},     {"nan(0x7ff_1)", nan},
      {"1e400", inf},         {"-1.8d308", -inf},  {"1.5", 1.5},       {"-1e-400", -0.0},
  };
  const ReadOptions non_finite{.reals = RealForms::with_non_finite};
  for (const RealCase& c : cases) {
    double x = 0.0;
    InStream in = InStream::from_text(c.input, "test");
    const ReadStatus status = in.try_read(std::vector<Target>{&x}, non_finite);
    EXPECT_TRUE(status) << c.input << ": " << status.detail;
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(x) && !std::signbit(x)) << c.input;
    } else {
      EXPECT_EQ(x, c.expected) << c.input;
      EXPECT_EQ(std::signbit(x), std::signbit(c.expected)) << c.input;
    }
    if (std::isfinite(c.expected)) continue;
    InStream plain = InStream::from_text(c.input, "test");
    const ReadStatus refused = plain.try_read(std::vector<Target>{&x});
    EXPECT_EQ(refused.error, ReadError::bad_value) << c.input;
    EXPECT_EQ(refused.detail, c.input);
  }
  // Near misses stay bad values, and the forms fill repeats and arrays alike.
  for (const char* input : {"Infx", "In", "Infinit", "infinityy", "NaN(", "NaN(a", "NaN)", "NaN(a.b)", "NaN(a)x",
                            "NaNa", "--Inf", "+-nan", "'Inf'", "i", "-"}) {
    double x = 0.0;
    InStream in = InStream::from_text(input, "test");
    EXPECT_EQ(in.try_read(std::vector<Target>{&x}, non_finite).error, ReadError::bad_value) << input;
  }
  std::vector<double> v(3, 0.0);
  InStream in = InStream::from_text("2*-Inf 7", "test");
  EXPECT_TRUE(in.try_read(std::vector<Target>{std::span<double>(v)}, non_finite));
  EXPECT_EQ(v, (std::vector<double>{-inf, -inf, 7.0}));
}

struct TextCase {
  const char* input;
  std::size_t length;
  std::string expected;
};

TEST(FreeRead, Texts) {
  const std::vector<TextCase> cases = {
      {"array_s1.txt extra", 256, "array_s1.txt" + std::string(244, ' ')},
      {"array_s1.txt,extra", 12, "array_s1.txt"},
      {"name/rest", 8, "name    "},
      {"'it''s here'", 9, "it's here"},
      {"\"a, b/c\"", 7, "a, b/c "},
      {"\"say \"\"hi\"\"\"", 8, "say \"hi\""},
      {"abcdef", 3, "abc"},
      {"'ab", 0, ""},
      {"'multi\nline'", 9, "multiline"},
      {"''", 2, "  "},
      {"  'x' ", 1, "x"},
  };
  for (const TextCase& c : cases) {
    InStream in = InStream::from_text(c.input, "test");
    std::string s(c.length, '?');
    const ReadStatus status = in.try_read(std::vector<Target>{&s});
    if (c.length == 0) {
      EXPECT_EQ(status.error, ReadError::end_of_file) << c.input;  // the quote never closes
      continue;
    }
    EXPECT_TRUE(status) << c.input << ": " << status.detail;
    EXPECT_EQ(s, c.expected) << c.input;
  }
}

TEST(FreeRead, MixedTargetsAndTheRestOfTheLineSkipped) {
  InStream in = InStream::from_text(
      "10 0.5 'data file.txt' ignored\n"
      "1 2 3 4 5\n"
      "6\n"
      "\n"
      "7 8\n",
      "test");
  std::int32_t n = 0;
  double x = 0;
  std::string name(16, ' ');
  in.read({&n, &x, &name});
  EXPECT_EQ(n, 10);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(name, "data file.txt   ");

  std::vector<double> three(3);
  in.read({std::span<double>(three)});
  EXPECT_EQ(three, (std::vector<double>{1, 2, 3}));
  in.read({&n});
  EXPECT_EQ(n, 6);
  // A read with nothing to read passes over one line: here the empty one.
  in.read(std::span<const Target>());
  in.read({&n});
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(in.next_line());
}

struct ErrorCase {
  const char* input;
  const char* kind;  // "i" integer, "d" real, "s" text(4)
  ReadError error;
  const char* detail;
};

TEST(FreeRead, ValuesOnTheRestOfALine) {
  EXPECT_EQ(values_on(""), 0);
  EXPECT_EQ(values_on("   "), 0);
  EXPECT_EQ(values_on(" 3 4 5*6"), 7);
  EXPECT_EQ(values_on(",5,,6 /"), 2);
  EXPECT_EQ(values_on(" 4* 1"), 5);
  EXPECT_EQ(values_on(" *6 x*2 0*1"), 3);  // not repeats: one value each
}


TEST(FreeRead, Failures) {
  const std::vector<ErrorCase> cases = {
      {"", "i", ReadError::end_of_file, ""},
      {"\n\n", "i", ReadError::end_of_file, ""},
      {"1 2", "iii", ReadError::end_of_file, ""},
      {"abc", "i", ReadError::bad_value, "abc"},
      {"1.5", "i", ReadError::bad_value, "1.5"},
      {"2147483648", "i", ReadError::bad_value, "2147483648"},
      {"--1", "i", ReadError::bad_value, "--1"},
      {"'5'", "i", ReadError::bad_value, "5"},
      {"1e999", "d", ReadError::bad_value, "1e999"},
      {"NaN", "d", ReadError::bad_value, "NaN"},
      {"Infinity", "d", ReadError::bad_value, "Infinity"},
      {"1.2.3", "d", ReadError::bad_value, "1.2.3"},
      {".", "d", ReadError::bad_value, "."},
      {"1e", "d", ReadError::bad_value, "1e"},
      {"e5", "d", ReadError::bad_value, "e5"},
      {"1.0;", "d", ReadError::bad_value, "1.0;"},
      {"0*5", "i", ReadError::syntax, "0*5"},
      {"'a'b", "s", ReadError::syntax, "b"},
      {"'abc", "s", ReadError::end_of_file, ""},
      {"1 x 3", "idi", ReadError::bad_value, "x"},
  };
  for (const ErrorCase& c : cases) {
    std::vector<std::int32_t> ints(8);
    std::vector<double> reals(8);
    std::vector<std::string> texts(8, std::string(4, ' '));
    std::vector<Target> targets;
    for (std::size_t k = 0; c.kind[k] != '\0'; ++k) {
      if (c.kind[k] == 'i') targets.emplace_back(&ints[k]);
      if (c.kind[k] == 'd') targets.emplace_back(&reals[k]);
      if (c.kind[k] == 's') targets.emplace_back(&texts[k]);
    }
    InStream in = InStream::from_text(c.input, "test");
    const ReadStatus status = in.try_read(targets);
    EXPECT_EQ(status.error, c.error) << c.input;
    EXPECT_EQ(status.detail, c.detail) << c.input;
    EXPECT_FALSE(status) << c.input;
  }
}

// A value that cannot be taken is placed on its line, counted over the whole
// stream; the end of the stream is on no line.
TEST(FreeRead, AFailureNamesTheLineOfItsText) {
  InStream in = InStream::from_text("1\n\n2\n  3,\n\n x\n", "test");
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
  ASSERT_TRUE(in.try_read(std::vector<Target>{&a}));
  const ReadStatus bad = in.try_read(std::vector<Target>{&a, &b, &c});
  EXPECT_EQ(bad.error, ReadError::bad_value);
  EXPECT_EQ(bad.line, 6);
  EXPECT_EQ(in.lines_read(), 6);
  InStream syntax = InStream::from_text("1 2\n3 0*4\n", "test");
  EXPECT_EQ(syntax.try_read(std::vector<Target>{&a, &b, &c, &c}).line, 2);
  InStream short_stream = InStream::from_text("1\n", "test");
  EXPECT_EQ(short_stream.try_read(std::vector<Target>{&a, &b}).line, 0);
}

TEST(FreeRead, TargetsFilledBeforeAFailureKeepTheirValues) {
  InStream in = InStream::from_text("4 5 oops 7", "test");
  std::vector<std::int32_t> v = {0, 0, 0, 0};
  EXPECT_EQ(in.try_read(std::vector<Target>{std::span<std::int32_t>(v)}).error, ReadError::bad_value);
  EXPECT_EQ(v, (std::vector<std::int32_t>{4, 5, 0, 0}));
}

TEST(FreeReadDeathTest, FailuresStopNamingTheStream) {
  EXPECT_EXIT(
      {
        InStream in = InStream::from_text("abc", "data.txt");
        std::int32_t n = 0;
        in.read({&n});
      },
      ::testing::ExitedWithCode(1), "^bad value 'abc' while reading data.txt\n$");
  EXPECT_EXIT(
      {
        InStream in = InStream::from_text("1", "data.txt");
        std::int32_t n = 0;
        std::int32_t m = 0;
        in.read({&n, &m});
      },
      ::testing::ExitedWithCode(1), "^end of file while reading data.txt\n$");
  EXPECT_EXIT(
      {
        InStream in = InStream::from_text("0*1", "data.txt");
        std::int32_t n = 0;
        in.read({&n});
      },
      ::testing::ExitedWithCode(1), "^syntax error at '0\\*1' while reading data.txt\n$");
}

struct StrictCase {
  const char* input;
  ReadError error;
  const char* detail;                // of a failure
  std::vector<std::string> written;  // of a read that succeeds: each value as written
};

// A read that wants every value: what the ordinary rules would leave as it
// was fails instead; everything else reads as before.
TEST(FreeRead, EveryValueRefusesNullValuesAndEarlySlashes) {
  const auto none = ReadError::none;
  const auto missing = ReadError::missing_value;
  const std::vector<StrictCase> cases = {
      {"1 2.5 -3e2", none, "", {"1", "2.5", "-3e2"}},
      {"1,2,3", none, "", {"1", "2", "3"}},
      {"2*2e9 7", none, "", {"2e9", "2e9", "7"}},
      {"1, 2,\n3", none, "", {"1", "2", "3"}},    // a line end next to a comma is no null value
      {"1 2 3 / 4", none, "", {"1", "2", "3"}},  // a slash after the last value is never read
      {"1 2 3,,", none, "", {"1", "2", "3"}},
      {"1\n\n2\n3\n", none, "", {"1", "2", "3"}},
      {"1.0,,2.0", missing, "an empty field", {}},
      {"1, ,3", missing, "an empty field", {}},
      {",5,6", missing, "an empty field", {}},
      {"1 2*", missing, "2* without a value", {}},
      {"2*,5", missing, "2* without a value", {}},
      {"1 2/", missing, "a slash before the last value", {}},
      {"1,2/ 3", missing, "a slash before the last value", {}},
      {"/", missing, "a slash before the last value", {}},
      {"1\n/\n2 3", missing, "a slash before the last value", {}},
      {"1 2", ReadError::end_of_file, "", {}},
      {"1 x 3", ReadError::bad_value, "x", {}},
  };
  for (const StrictCase& c : cases) {
    SCOPED_TRACE(c.input);
    InStream in = InStream::from_text(c.input, "test");
    std::vector<double> v(3, -99.0);
    std::vector<std::string> written;
    const ReadStatus status = in.try_read(std::vector<Target>{std::span<double>(v)}, ReadOptions{true, &written});
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(status.detail, c.detail);
    if (c.error == none) {
      EXPECT_EQ(written, c.written);
    }
  }
  // The ordinary read of the same texts keeps the targets, and tells which
  // elements it left with an empty written text.
  InStream in = InStream::from_text("1.0,,2.0", "test");
  std::vector<double> v(3, -99.0);
  std::vector<std::string> written;
  EXPECT_TRUE(in.try_read(std::vector<Target>{std::span<double>(v)}, ReadOptions{false, &written}));
  EXPECT_EQ(v, (std::vector<double>{1.0, -99.0, 2.0}));
  EXPECT_EQ(written, (std::vector<std::string>{"1.0", "", "2.0"}));
}

// A read hands back what it skipped of its last line, from just after the
// last value taken on whichever line that value stood, and the copies of a
// repeat that no target took.
TEST(FreeRead, TheRestOfTheLastLineIsHandedBack) {
  const struct {
    const char* input;
    const char* rest;
    long copies_left;  // of a repeat that runs past the last target
  } cases[] = {
      {"1 2", "", 0},
      {"1 2 3 4", " 3 4", 0},
      {"1\n\n2,3382 -0,6629", ",3382 -0,6629", 0},
      {"3*7", "", 1},
      {"1 2*7 8", " 8", 1},
      {"1 1*7", "", 0},
      {"1 2 / 9", " / 9", 0},
  };
  for (const auto& c : cases) {
    InStream in = InStream::from_text(c.input, "test");
    std::vector<double> v(2);
    std::string rest = "unset";
    long copies_left = -1;
    EXPECT_TRUE(
        in.try_read(std::vector<Target>{std::span<double>(v)}, ReadOptions{false, nullptr, &rest, &copies_left}));
    EXPECT_EQ(rest, c.rest) << c.input;
    EXPECT_EQ(copies_left, c.copies_left) << c.input;
  }
}

class InputFiles : public ScratchDir {};

TEST_F(InputFiles, ReadsAFileLineByLine) {
  const std::string file = path("data.txt");
  write_file(file, "3 4\n1.5 2.5 3.5\n4.5\nlast line without an end");
  InStream in = InStream::open(file + "  ");
  EXPECT_EQ(in.name(), file);
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  in.read({&rows, &cols});
  std::vector<double> xs(4);
  in.read({std::span<double>(xs)});
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(cols, 4);
  EXPECT_EQ(xs, (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  EXPECT_EQ(in.next_line(), "last line without an end");
  EXPECT_EQ(in.next_line(), std::nullopt);
}

TEST_F(InputFiles, OpeningAMissingFileStopsAndCreatesNothing) {
  const std::string file = path("missing.txt");
  EXPECT_EXIT(InStream::open(file), ::testing::ExitedWithCode(1),
              "^cannot open .*missing.txt: No such file or directory\n$");
  std::string why;
  EXPECT_FALSE(InStream::try_open(file, why));
  EXPECT_EQ(why, "cannot open " + file + ": No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(InStream::try_open(dir_.string(), why));
  EXPECT_EQ(why, "cannot open " + dir_.string() + ": Is a directory");
}

// A file the program wrote itself is read through a link too; anything but
// a regular file at its name is refused by name and never read. The FIFO
// holds a line and is held open by the test, so that a read of it would
// neither wait in its open nor at its end, and show.
TEST_F(InputFiles, OnlyARegularFileIsOpenedAsOne) {
  const std::string file = path("state.txt");
  write_file(file, "7\n");
  std::filesystem::create_symlink(file, path("link"));
  InStream in = InStream::open_regular(path("link"));
  EXPECT_EQ(in.name(), path("link"));
  EXPECT_EQ(in.next_line(), "7");

  const std::string fifo = path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::write(held, "7\n", 2), 2);
  std::filesystem::create_symlink("/dev/null", path("device"));
  const struct {
    std::string name;
    std::string reason;
  } refused[] = {
      {fifo, "not a regular file"},
      {path("device"), "not a regular file"},
      {dir_.string(), "Is a directory"},
      {path("missing"), "No such file or directory"},
  };
  for (const auto& r : refused) {
    EXPECT_EXIT(
        {
          InStream refused_stream = InStream::open_regular(r.name);
          std::int32_t x = 0;
          refused_stream.read({&x});
        },
        ::testing::ExitedWithCode(1), "^cannot open " + r.name + ": " + r.reason + "\n$");
  }
  ::close(held);
}

TEST_F(InputFiles, AnEmptyFileMeetsTheEndAtOnce) {
  const std::string file = path("empty.txt");
  write_file(file, "");
  EXPECT_EXIT(
      {
        InStream in = InStream::open(file);
        double x = 0;
        in.read({&x});
      },
      ::testing::ExitedWithCode(1), "^end of file while reading .*empty.txt\n$");
}

// Standard input is read a line at a time: a read must not wait for more input
// than it needs. The child reads from a pipe whose writing end stays open, so a
// reader that looked ahead would block until the alarm ends it.
TEST(StandardInputDeathTest, ReadsOnlyTheLinesItNeeds) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(3);
        const char text[] = "2\n5 6\n";
        if (::write(fds[1], text, sizeof text - 1) != sizeof text - 1) std::_Exit(3);
        ::dup2(fds[0], 0);
        ::alarm(5);
        InStream& in = InStream::standard_input();
        std::int32_t n = 0;
        in.read({&n});
        std::vector<std::int32_t> v(2);
        in.read({std::span<std::int32_t>(v)});
        std::_Exit(n == 2 && v[0] == 5 && v[1] == 6 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

// Arbitrary bytes never crash a read nor make it loop.
TEST(FreeRead, ArbitraryBytesEndInAStatus) {
  ArbitraryText arbitrary(12345, " \t\n,/*'\"0123456789.+-eEdDxa!&$", 40, 4);
  for (int round = 0; round < 3000; ++round) {
    InStream in = InStream::from_text(arbitrary.next(), "fuzz");
    std::int32_t i = 0;
    double d = 0;
    std::string s(5, ' ');
    std::vector<double> v(3);
    const std::vector<Target> targets = {&i, &d, &s, std::span<double>(v)};
    while (in.try_read(targets)) {
    }
  }
}

}  // namespace
}  // namespace quorix::textio
