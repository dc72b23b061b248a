/*
 * Tests the text output layer by comparing exact bytes. It covers single fields (24-column free
 * reals, 12-column free integers, Iw, Fw.d, shortest round-trip text, counted nouns), then whole
 * records written through an OutStream: free-format lists and Fortran-style edit lists, including
 * the pending line left by a `$`. It also covers internal writes into fixed-length buffers with
 * adjustl and trim, and how files behave when opened, truncated, stopped or failing. The Writes
 * and OutputFiles fixtures work inside a fresh ScratchDir, and the death tests check both exit
 * code and standard error text.
 */
#include "textio/text_output.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/process_end.hpp"
#include "textio_test_support.hpp"

namespace quorix::textio {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Expected fields are built from these helpers. For example, blanks(11) + "5" is the 12-column
// free integer field for 5.
std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string repeated(char c, std::size_t n) { return std::string(n, c); }

// ---- number fields ----

struct RealCase {
  double x;
  const char* expected;
};

// The cases show a 24-column field. A value whose 15-significant-digit rounding lies in [0.1,
// 10^15) is written fixed, with 15 significant digits and 5 trailing blanks. Anything else, zero
// included, uses exponent notation with 16 digits and a three-digit exponent. For example, 0.09 is
// below 0.1, so it becomes "9.000000000000000E-002". NaN and the infinities are right-justified
// words.
TEST(FreeRealField, FixedAndExponentNotation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<RealCase> cases = {
      {1.0, "   1.00000000000000     "},
      {0.45, "  0.450000000000000     "},
      {-123.456, "  -123.456000000000     "},
      {999999999999999.0, "   999999999999999.     "},
      {0.05, "  5.000000000000000E-002"},
      {-0.05, " -5.000000000000000E-002"},
      {0.0, "  0.000000000000000E+000"},
      {-0.0, "  0.000000000000000E+000"},
      {1.0e15, "  1.000000000000000E+015"},
      {0.1, "  0.100000000000000     "},
      {0.09, "  9.000000000000000E-002"},
      {10.0, "   10.0000000000000     "},
      {-2.5, "  -2.50000000000000     "},
      {0.3, "  0.300000000000000     "},
      {2.0 / 3.0, "  0.666666666666667     "},
      {-1.0e-300, " -1.000000000000000E-300"},
      {1.0e100, "  1.000000000000000E+100"},
      {DBL_MAX, "  1.797693134862316E+308"},
      {4.9406564584124654e-324, "  4.940656458412465E-324"},
      // The largest real below 0.1 rounds to 0.1 in 15 digits: fixed notation.
      {std::nextafter(0.1, 0.0), "  0.100000000000000     "},
      // Rounds to 10^15 in 15 digits, so exponent notation with 16 digits.
      {999999999999999.5, "  9.999999999999995E+014"},
      // Exact decimal ties round away from zero.
      {123456789012344.5, "   123456789012345.     "},
      {-123456789012344.5, "  -123456789012345.     "},
      {1000000000000000.5, "  1.000000000000001E+015"},
      {nan, "                     NaN"},
      {inf, "                Infinity"},
      {-inf, "               -Infinity"},
  };
  // The value is streamed so that a failure names the case that broke.
  for (const RealCase& c : cases) EXPECT_EQ(format_free_real(c.x), c.expected) << "value " << c.x;
}

// Every integer takes 12 columns. The most negative 32-bit value needs 11 of them, sign included,
// so it keeps one leading blank.
TEST(FreeIntegerField, TwelveColumns) {
  EXPECT_EQ(format_free_integer(5), blanks(11) + "5");
  EXPECT_EQ(format_free_integer(0), blanks(11) + "0");
  EXPECT_EQ(format_free_integer(-2147483647 - 1), " -2147483648");
  EXPECT_EQ(format_free_integer(2147483647), "  2147483647");
}

struct IwCase {
  std::int32_t x;
  int w;
  const char* expected;
};

// The digits and sign are right-justified in w columns. If they do not fit, the field is all
// asterisks. For example, -5 needs two columns, so I1 gives "*", and 1000 in I3 gives "***".
TEST(IwField, RightJustifiedOrAsterisks) {
  const std::vector<IwCase> cases = {
      {10, 1, "*"}, {5, 3, "  5"}, {-5, 2, "-5"}, {-5, 1, "*"}, {123, 3, "123"},
      {0, 1, "0"},  {1000, 3, "***"}, {200, 8, "     200"}, {-2147483647 - 1, 11, "-2147483648"},
  };
  for (const IwCase& c : cases) EXPECT_EQ(format_iw(c.x, c.w), c.expected) << c.x << " in I" << c.w;
}

// The expected texts use the lower-case C library spellings for NaN and infinity, "nan" and
// "-inf".
TEST(ShortestText, ReadsBackAsTheSameValue) {
  const struct {
    double x;
    const char* expected;
  } cases[] = {{0.1, "0.1"},
               {-2.5, "-2.5"},
               {0.0, "0"},
               {1e300, "1e+300"},
               {std::numeric_limits<double>::quiet_NaN(), "nan"},
               {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(format_shortest(c.x), c.expected);
}

// Only n == 1 takes the singular, so 0 takes the plural. The cases show "es" added after a noun
// ending in "s", and the plural applied to the last word of a phrase.
TEST(CountedNoun, SingularForOneOnly) {
  const struct {
    std::int64_t n;
    const char* thing;
    const char* expected;
  } cases[] = {{1, "step", "1 step"},
               {0, "step", "0 steps"},
               {20, "step", "20 steps"},
               {1, "process", "1 process"},
               {3, "process", "3 processes"},
               {2000000001, "process", "2000000001 processes"},
               {11, "more gene", "11 more genes"},
               {2, "non-blank line", "2 non-blank lines"}};
  for (const auto& c : cases) EXPECT_EQ(counted(c.n, c.thing), c.expected);
}

struct FwdCase {
  double x;
  int w;
  int d;
  const char* expected;
};

// Rounding follows the stored binary value. 1.005 is held just below the tie, so it gives 1.00,
// while the exact tie 0.125 rounds away from zero to 0.13. When w leaves no room for the leading
// zero it is dropped ("-.50"), and if even that does not fit the field is asterisks. For example,
// 9.996 rounds to "10.00" and fills F5.2 exactly, but 99.996 would need the six characters
// "100.00", so it gives "*****".
TEST(FwdField, RoundingZeroBeforePointAndOverflow) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<FwdCase> cases = {
      {12.5, 4, 2, "****"},
      {0.5, 5, 2, " 0.50"},
      {-0.5, 4, 2, "-.50"},
      {-0.5, 5, 2, "-0.50"},
      {0.5, 3, 2, ".50"},
      {0.5, 2, 2, "**"},
      {1.005, 7, 2, "   1.00"},  // 1.00499999999999989...
      {0.125, 5, 2, " 0.13"},    // an exact tie, away from zero
      {-0.125, 5, 2, "-0.13"},
      {2.675, 5, 2, " 2.67"},  // 2.67499999999999982...
      {9.996, 5, 2, "10.00"},
      {99.996, 5, 2, "*****"},
      {-0.001, 5, 2, "-0.00"},
      {0.0, 5, 2, " 0.00"},
      {123.456, 8, 3, " 123.456"},
      {-1234.56789, 16, 4, "      -1234.5679"},
      {-123.45678, 12, 4, "   -123.4568"},
      {0.5, 7, 4, " 0.5000"},
      {1.0e20, 12, 2, "************"},
      {nan, 5, 2, "  NaN"},
      {nan, 2, 1, "**"},
      {inf, 5, 2, "  Inf"},
      {-inf, 4, 1, "-Inf"},
      {-inf, 3, 1, "***"},
  };
  for (const FwdCase& c : cases)
    EXPECT_EQ(format_fwd(c.x, c.w, c.d), c.expected) << c.x << " in F" << c.w << "." << c.d;
}

// A negative value keeps its minus sign when it rounds to zero, in every field
// the log, results and trace files use; so does a negative zero.
TEST(FwdField, NegativeValuesRoundingToZeroKeepTheirSign) {
  // A positive 0.001 gives " 0.00" with no sign. A true zero in F4.2 still shows its leading zero,
  // "0.00", because four columns suffice without a sign.
  const std::vector<FwdCase> cases = {
      {-0.004, 7, 2, "  -0.00"},
      {-0.001, 5, 2, "-0.00"},
      {-0.001, 4, 2, "-.00"},  // no room for the zero
      {-0.001, 3, 2, "***"},   // no room for the sign either
      {-0.004, 6, 2, " -0.00"},
      {-0.00004, 7, 4, "-0.0000"},
      {-0.00004, 9, 5, " -0.00004"},
      {-0.000004, 9, 5, " -0.00000"},
      {-0.00004, 12, 4, "     -0.0000"},
      {-0.00004, 16, 4, "         -0.0000"},
      {-0.000000004, 16, 8, "     -0.00000000"},
      {-1.0e-300, 16, 4, "         -0.0000"},
      {-0.005, 5, 2, "-0.01"},  // just past the half: not zero at all
      {-0.0, 7, 2, "  -0.00"},
      {-0.0, 4, 2, "-.00"},
      {-0.0, 3, 2, "***"},
      {0.0, 4, 2, "0.00"},
      {0.001, 5, 2, " 0.00"},
  };
  for (const FwdCase& c : cases)
    EXPECT_EQ(format_fwd(c.x, c.w, c.d), c.expected) << c.x << " in F" << c.w << "." << c.d;
}

// ---- whole writes ----

class Writes : public ScratchDir {
 protected:
  // The inner block destroys the stream before the file is read. That closes it and ends any
  // pending line with a newline, as CloseEndsAPendingLine shows. Each call reopens the same
  // out.txt, and opening truncates it.
  std::string output_of(const std::function<void(OutStream&)>& write) {
    const std::string file = path("out.txt");
    {
      OutStream out = OutStream::open(file);
      write(out);
    }
    return read_file(file);
  }
};

// A case pairs a label for failure messages with a callback and the complete file text expected
// from it.
struct WriteCase {
  const char* what;
  std::function<void(OutStream&)> write;
  std::string expected;
};

// A free line holds at most 80 columns. Three reals (72) fit but a fourth does not, and six
// integers fit but a seventh does not. A text item gets one leading blank when it starts a record
// or follows a number, while adjacent texts join with no blank between them. A text that does not
// fit on the current line goes onto new lines of a blank plus at most 79 characters. For example,
// 256 characters after a 15-column text become 79, 79, 79 and 19. An empty record writes " \n".
TEST_F(Writes, FreeFormatRecords) {
  const std::string text256 = repeated('t', 256);
  const std::string text14 = repeated('s', 14);
  const std::string text100 = repeated('u', 100);
  const std::vector<WriteCase> cases = {
      {"integer then text", [](OutStream& o) { o.write_free({5, "ab"}); }, blanks(11) + "5 ab\n"},
      {"text then integer", [](OutStream& o) { o.write_free({"ab", 5}); }, " ab" + blanks(11) + "5\n"},
      {"two texts", [](OutStream& o) { o.write_free({"ab", "cd"}); }, " abcd\n"},
      {"no items", [](OutStream& o) { o.write_free({}); }, " \n"},
      {"one empty text", [](OutStream& o) { o.write_free({""}); }, " \n"},
      {"two empty texts", [](OutStream& o) { o.write_free({"", ""}); }, " \n"},
      {"text and real", [](OutStream& o) { o.write_free({"degree2=", 10.0}); },
       " degree2=   10.0000000000000     \n"},
      {"integer and real", [](OutStream& o) { o.write_free({1, -2.5}); },
       blanks(11) + "1  -2.50000000000000     \n"},
      {"four reals", [](OutStream& o) { o.write_free({1.0, 2.0, 3.0, 4.0}); },
       "   1.00000000000000        2.00000000000000        3.00000000000000     \n"
       "   4.00000000000000     \n"},
      {"seven integers", [](OutStream& o) { o.write_free({1, 2, 3, 4, 5, 6, 7}); },
       blanks(11) + "1" + blanks(11) + "2" + blanks(11) + "3" + blanks(11) + "4" + blanks(11) + "5" + blanks(11) +
           "6\n" + blanks(11) + "7\n"},
      {"three reals then an integer", [](OutStream& o) { o.write_free({0.5, 0.5, 0.5, 9}); },
       "  0.500000000000000       0.500000000000000       0.500000000000000     \n" + blanks(11) + "9\n"},
      {"text that fits after six integers", [](OutStream& o) { o.write_free({1, 1, 1, 1, 1, 1, "abcdefg"}); },
       (blanks(11) + "1") + (blanks(11) + "1") + (blanks(11) + "1") + (blanks(11) + "1") + (blanks(11) + "1") +
           (blanks(11) + "1") + " abcdefg\n"},
      {"text that does not fit after six integers",
       [](OutStream& o) { o.write_free({1, 1, 1, 1, 1, 1, "abcdefgh"}); },
       (blanks(11) + "1") + (blanks(11) + "1") + (blanks(11) + "1") + (blanks(11) + "1") + (blanks(11) + "1") +
           (blanks(11) + "1") + "\n abcdefgh\n"},
      {"256 characters after a 15-column text",
       [&](OutStream& o) { o.write_free({text14, text256}); },
       " " + text14 + "\n " + repeated('t', 79) + "\n " + repeated('t', 79) + "\n " + repeated('t', 79) + "\n " +
           repeated('t', 19) + "\n"},
      {"a 79-character text fills one line", [](OutStream& o) { o.write_free({std::string(79, 'v')}); },
       " " + repeated('v', 79) + "\n"},
      {"a long text alone", [&](OutStream& o) { o.write_free({text100}); },
       " " + repeated('u', 79) + "\n " + repeated('u', 21) + "\n"},
      {"nrerror record", [](OutStream& o) { o.write_free({"nrerror: ", "mcmc : beta_mat."}); },
       " nrerror: mcmc : beta_mat.\n"},
      {"record built item by item",
       [](OutStream& o) {
         const std::vector<double> xs = {0.25, -1.0};
         const std::vector<std::int32_t> is = {3};
         // free() starts a FreeRecord that is filled item by item. end() writes it, and the next
         // case shows that the destructor does the same.
         o.free().text("x").reals(xs).integers(is).end();
       },
       " x  0.250000000000000       -1.00000000000000     " + blanks(11) + "3\n"},
      {"record ended by its destructor", [](OutStream& o) { o.free().integer(-7); }, blanks(10) + "-7\n"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(output_of(c.write), c.expected) << c.what;
}

// Edit lists use A, Iw, Fw.d, nX, TRn, repeat counts and `$`. A TR with nothing after it writes
// nothing. Output stops at the first data descriptor left without an item. Extra items start the
// list again on a new line. A `$` that is reached leaves the line pending for the next write
// instead of ending it.
TEST_F(Writes, EditLists) {
  const std::vector<WriteCase> cases = {
      {"A I3 A", [](OutStream& o) { o.edit("(A,I3,A)", {"procs=", 4, ")"}); }, "procs=  4)\n"},
      {"A F7.4", [](OutStream& o) { o.edit("(A,F7.4)", {" degree1 : ", 0.5}); }, " degree1 :  0.5000\n"},
      {"I8 TR1 F12.4", [](OutStream& o) { o.edit("(I8,TR1,F12.4)", {200, -123.45678}); },
       "     200    -123.4568\n"},
      {"I8 TR1 3F16.4", [](OutStream& o) { o.edit("(I8,TR1,F16.4,F16.4,F16.4)", {1, 1.0, -2.0, 3.5}); },
       "       1           1.0000         -2.0000          3.5000\n"},
      {"repeat count", [](OutStream& o) { o.edit("(5A)", {"a", "b", "c", "d", "e"}); }, "abcde\n"},
      {"nX", [](OutStream& o) { o.edit("(3X,A)", {"x"}); }, "   x\n"},
      {"TR between texts", [](OutStream& o) { o.edit("(A,TR2,A)", {"a", "b"}); }, "a  b\n"},
      {"TR at the end is not written", [](OutStream& o) { o.edit("(A,TR3)", {"a"}); }, "a\n"},
      {"I1 overflow", [](OutStream& o) { o.edit("(A,I1)", {"CPU", 10}); }, "CPU*\n"},
      {"F4.2 overflow", [](OutStream& o) { o.edit("(F4.2)", {12.5}); }, "****\n"},
      {"fewer items than descriptors", [](OutStream& o) { o.edit("(A,I3,A)", {"x"}); }, "x\n"},
      {"more items than descriptors: the list again on a new line",
       [](OutStream& o) { o.edit("(2A)", {"a", "b", "c"}); }, "ab\nc\n"},
      {"reversion with numbers", [](OutStream& o) { o.edit("(I3)", {1, 2, 3}); }, "  1\n  2\n  3\n"},
      {"empty text on a fresh line", [](OutStream& o) { o.edit("(A)", {""}); }, "\n"},
      {"a write with no items ends the line", [](OutStream& o) { o.edit("(A)", std::span<const Item>()); }, "\n"},
      {"non-advancing writes then an empty (A)",
       [](OutStream& o) {
         // The two I2 fields build " 1 2" on one pending line. The empty (A) adds no characters
         // but ends the line.
         o.edit("(I2,$)", {1});
         o.edit("(I2,$)", {2});
         o.edit("(A)", {""});
       },
       " 1 2\n"},
      {"row of a structure matrix",
       [](OutStream& o) {
         // Each TR1,I2 adds three columns, for example " " plus " 0". Three of them give a
         // nine-column row that the final (A) closes.
         for (int x : {0, 1, 0}) o.edit("(TR1,I2,$)", {x});
         o.edit("(A)", {""});
       },
       "  0  1  0\n"},
      {"columns passed over at the end of a pending line become blanks when continued",
       [](OutStream& o) {
         // The TR2 passed over at the end of the pending line is not written at once. It turns
         // into two blanks only when "b" continues that line.
         o.edit("(A,TR2,$)", {"a"});
         o.edit("(A)", {"b"});
       },
       "a  b\n"},
      {"non-advancing marker not reached",
       [](OutStream& o) {
         // I2 finds no item, so the list stops before reaching `$`. The line is therefore ended,
         // and "b" starts a new one.
         o.edit("(A,I2,$)", {"a"});
         o.edit("(A)", {"b"});
       },
       "a\nb\n"},
      {"histogram pairs",
       [](OutStream& o) {
         // Each TR1,I8 is nine columns. The (A,$) with "," joins the pair without breaking the
         // pending line.
         o.edit("(TR1,I8,$)", {3});
         o.edit("(TR1,I8,$)", {4});
         o.edit("(A,$)", {","});
         o.edit("(TR1,I8,$)", {5});
         o.edit("(A)", {""});
       },
       "        3        4,        5\n"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(output_of(c.write), c.expected) << c.what;
}

// A pending line closed by a free-format write of one empty text.
TEST_F(Writes, PendingLineClosedByEmptyFreeText) {
  // Each field is TR1 plus F5.2, six columns. Thirteen fields fill 78 columns and the empty free
  // text's blank joins that line. Fourteen fields make 84, so the blank goes onto a new line.
  auto fields = [](int n) {
    return [n](OutStream& o) {
      for (int i = 0; i < n; ++i) o.edit("(TR1,F5.2,$)", {0.5});
      o.write_free({""});
    };
  };
  // The same limit is checked with one text: a pending line of 78 columns takes the blank, while
  // 79 or 80 columns push it onto a new line.
  auto texts = [](std::size_t n) {
    return [n](OutStream& o) {
      o.edit("(A,$)", {std::string(n, 'x')});
      o.write_free({""});
    };
  };
  std::string row13;
  for (int i = 0; i < 13; ++i) row13 += "  0.50";
  const std::string row14 = row13 + "  0.50";
  const std::vector<WriteCase> cases = {
      {"13 fields (78 columns)", fields(13), row13 + " \n"},
      {"14 fields (84 columns)", fields(14), row14 + "\n \n"},
      {"78 columns", texts(78), repeated('x', 78) + " \n"},
      {"79 columns", texts(79), repeated('x', 79) + "\n \n"},
      {"80 columns", texts(80), repeated('x', 80) + "\n \n"},
      {"empty pending line", texts(0), " \n"},
      {"numbers continue a pending line",
       [](OutStream& o) {
         // A number continues the pending line directly, with no extra leading blank: "abc"
         // followed by the 12-column integer.
         o.edit("(A,$)", {"abc"});
         o.write_free({5});
       },
       "abc" + blanks(11) + "5\n"},
      {"a number that does not fit the pending line",
       [](OutStream& o) {
         // 60 pending columns plus a 24-column real would make 84, over the 80-column line, so the
         // real starts a new line.
         o.edit("(A,$)", {std::string(60, 'x')});
         o.write_free({1.0});
       },
       repeated('x', 60) + "\n   1.00000000000000     \n"},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(output_of(c.write), c.expected) << c.what;
}

TEST_F(Writes, CloseEndsAPendingLine) {
  // Destroying a stream that still has a pending line adds the newline that ends it.
  EXPECT_EQ(output_of([](OutStream& o) { o.edit("(A,$)", {"open"}); }), "open\n");
}

// The pending line moves with the stream. Destroying the moved-from `a` writes nothing more, so
// only one newline appears.
TEST_F(Writes, MovedStreamKeepsItsLine) {
  const std::string file = path("moved.txt");
  {
    OutStream a = OutStream::open(file);
    a.edit("(A,$)", {"one "});
    OutStream b = std::move(a);
    b.edit("(A)", {"two"});
  }
  EXPECT_EQ(read_file(file), "one two\n");
}

// ---- internal writes ----

TEST(InternalWrite, BuffersAdjustmentAndTrimming) {
  // An internal write fills a buffer of exactly the given length, padded with blanks on the right.
  // adjustl moves leading blanks to the end and keeps the length, and trim removes trailing blanks
  // only.
  const std::string b = write_internal("(I6)", {50}, 16);
  EXPECT_EQ(b, "    50" + blanks(10));
  EXPECT_EQ(adjustl(b), "50" + blanks(14));
  EXPECT_EQ(trim(adjustl(b)), "50");
  EXPECT_EQ(write_internal("(I1)", {5}, 2), "5 ");
  EXPECT_EQ(write_internal("(I2)", {12}, 2), "12");
  EXPECT_EQ(write_internal("(I4)", {3}, 16), "   3" + blanks(12));

  // The cycle heading and the histogram heading of the run files.
  const std::string cycle = trim(adjustl(write_internal("(I4)", {3}, 16)));
  // This mirrors how run-file headings drop the padding of a right-justified number before
  // splicing it into text.
  const std::string step = trim(adjustl(write_internal("(I6)", {300}, 16)));
  EXPECT_EQ("# Exchange : " + cycle + "(Step:" + step + ")", "# Exchange : 3(Step:300)");
  const std::string burn = trim(adjustl(write_internal("(I8)", {100}, 16)));
  // `count` is left-adjusted but not trimmed, so "200" keeps its 13 padding blanks in the heading.
  const std::string count = adjustl(write_internal("(I8)", {200}, 16));
  EXPECT_EQ("## Step: " + burn + "-" + count, "## Step: 100-200" + blanks(13));
}

TEST(InternalWrite, AdjustlAndTrimEdges) {
  EXPECT_EQ(adjustl(""), "");
  EXPECT_EQ(adjustl("   "), "   ");
  EXPECT_EQ(adjustl("  a b "), "a b   ");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim(" a b  "), " a b");
}

// I8 needs 8 characters but the buffer holds 2, so the write stops the process with code 1 and the
// message shown.
TEST(InternalWriteDeathTest, OverflowStops) {
  EXPECT_EXIT(write_internal("(I8)", {1}, 2), ::testing::ExitedWithCode(1),
              "^internal write of 8 characters into a buffer of 2\n$");
  // A second item for (I2) would start the list again on a second line, which an internal write
  // refuses.
  EXPECT_EXIT(write_internal("(I2)", {1, 2}, 16), ::testing::ExitedWithCode(1), "internal write of more than one line");
}

TEST(EditListDeathTest, MalformedListsStop) {
  // Each list is malformed in a different way: no parentheses, an unknown descriptor, a missing
  // width, a missing decimal count, an unclosed list, a zero repeat count, text after the list,
  // and an empty list.
  for (const char* list : {"A", "(Q)", "(I)", "(F5)", "(A,", "(0A)", "(A) x", "()"}) {
    EXPECT_EXIT(write_internal(list, {"a"}, 16), ::testing::ExitedWithCode(1), "^bad edit list") << list;
  }
  EXPECT_EXIT(write_internal("(I3)", {"text"}, 16), ::testing::ExitedWithCode(1),
              "not of its descriptor's kind");
  // The item has no data descriptor to take it, because TR2 only moves the column.
  EXPECT_EXIT(write_internal("(TR2)", {1}, 16), ::testing::ExitedWithCode(1), "no data descriptor");
}

// ---- files ----

class OutputFiles : public ScratchDir {};

// Opening truncates an existing file and ignores trailing blanks in the name. Opening and closing
// with no writes leaves the file empty.
TEST_F(OutputFiles, RewritingALongerFileLeavesOnlyTheNewLines) {
  const std::string file = path("result.txt");
  write_file(file, "an old line\nanother old line\nand a third\n");
  {
    OutStream out = OutStream::open(file + "   ");  // trailing blanks are not part of a name
    out.edit("(A)", {"new"});
  }
  EXPECT_EQ(read_file(file), "new\n");
  { OutStream out = OutStream::open(file); }
  EXPECT_EQ(read_file(file), "");
}

// end_process writes out the buffered output of open streams. Unlike the stream destructor, it
// leaves a pending line without a newline, so "partial" ends the file.
TEST_F(OutputFiles, AStopWritesOutPendingOutputOfOpenFiles) {
  const std::string file = path("log.txt");
  EXPECT_EXIT(
      {
        OutStream out = OutStream::open(file);
        out.write_free({"done"});
        out.edit("(A,$)", {"partial"});
        process::end_process(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(read_file(file), " done\npartial");
}

// The length of a free-format record, known before it is written, is what
// writing it gives: numbers of each width, lines filled and broken.
TEST_F(OutputFiles, FreeRecordLengthIsWhatTheRecordWrites) {
  // Each case gives counts of integers and reals. Between them they cover empty records, partial
  // and full lines, and mixes that break lines.
  const struct {
    std::size_t integers, reals;
  } cases[] = {{0, 0}, {0, 1}, {0, 3}, {0, 4}, {0, 7}, {1, 0}, {1, 1}, {1, 5}, {6, 0}, {7, 0}, {7, 2}, {3, 10}, {5, 1}};
  // The reals span exponent and fixed forms and zero. Every free real is 24 columns, so the
  // predicted length must not depend on which value is chosen.
  const double reals[] = {-1.5e300, 0.1, 0.0, -123456789012345.0, 2.5e-300};
  const std::string file = path("record.txt");
  for (const auto& c : cases) {
    {
      OutStream out = OutStream::open(file);
      FreeRecord record = out.free();
      // Integers near the 32-bit minimum carry a sign and ten digits, the widest free integer
      // text.
      for (std::size_t k = 0; k < c.integers; ++k) record.integer(-2147483647 + static_cast<std::int32_t>(k));
      for (std::size_t k = 0; k < c.reals; ++k) record.real(reals[k % 5]);
      record.end();
    }
    // The predicted length, including every line break and leading blank, must equal the bytes
    // actually written.
    EXPECT_EQ(free_record_length(c.integers, c.reals), read_file(file).size())
        << c.integers << " integers, " << c.reals << " reals";
  }
}

// With both streams in one file, as a batch system writes them, a line of the
// error stream and a run-time stop's lines come after the console lines that
// led to them, even while those wait in standard output's buffer.
TEST_F(OutputFiles, ErrorLinesFollowTheConsoleLinesBeforeThem) {
  const std::string log = path("log.txt");
  const auto both_streams_to_log = [&log] {
    // Exit code 3 marks a failed setup and cannot be mistaken for the stop's code 1.
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) std::_Exit(3);
    // Full buffering with a 64 KiB buffer keeps the console lines waiting in the buffer. The
    // expected order then shows they are written out before each error line.
    if (std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16) != 0) std::_Exit(3);  // as a file, whatever gtest set
    // Standard error now shares standard output's file descriptor, so both streams land in the log
    // in the order actually written.
    if (::dup2(::fileno(stdout), STDERR_FILENO) < 0) std::_Exit(3);
  };
  EXPECT_EXIT(
      {
        both_streams_to_log();
        OutStream::standard_output().write_free({"open : p.txt"});
        process::write_error_line("a note");
        OutStream::standard_output().write_free({"echo"});
        process::runtime_stop("cannot open array_missing.txt: No such file or directory", {}, "and where");
      },
      ::testing::ExitedWithCode(1), "");
  // Each error line and each stop line follows the console line written before it, even though
  // those console lines were still buffered.
  EXPECT_EQ(read_file(log),
            " open : p.txt\na note\n echo\ncannot open array_missing.txt: No such file or directory\nand where\n");
}

// Standard output that could not be written out before an error line keeps
// its first reason for the end of the process.
TEST_F(OutputFiles, AFailedWriteOutBeforeAnErrorLineKeepsItsReason) {
  // Writing to /dev/full makes the write-out of standard output fail with ENOSPC. The note still
  // reaches standard error first. end_process then reports the saved failure and exits with 1 even
  // though it was asked for 0.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(3);
        OutStream::standard_output().write_free({"lost"});
        process::write_error_line("a note");
        process::end_process(0);
      },
      ::testing::ExitedWithCode(1), "^a note\nwrite error on standard output: No space left on device\n$");
}

// A failed open prints "cannot open", the path and the system error text, then exits with code 1.
TEST_F(OutputFiles, OpeningInAMissingDirectoryStops) {
  const std::string file = path("no-such-dir/out.txt");
  EXPECT_EXIT(OutStream::open(file), ::testing::ExitedWithCode(1),
              "^cannot open .*no-such-dir/out.txt: No such file or directory\n$");
}

}  // namespace
}  // namespace quorix::textio
