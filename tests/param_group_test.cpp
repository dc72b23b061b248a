/*
 * Tests a reader of namelist-style parameter groups and the writer that echoes one back. A
 * ParamGroup binds a group name to keys, and each key points at a variable owned by the caller.
 * read_group searches an InStream for the group and stores each value through its key's pointer.
 * It returns a GroupStatus and can also fill a refusal message and a note about text left after
 * the closing slash. The tests build streams with InStream::from_text and then check the status,
 * the bound variables, the messages and where the stream's next read begins.
 */
#include "textio/param_group.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "textio_test_support.hpp"

namespace quorix::textio {
namespace {

using testing::ArbitraryText;
using testing::read_file;
using testing::ScratchDir;

// The keys of the serial program's group, bound to plain variables; every
// real key takes finite values only.
struct InputData {
  // Each field starts at a value that no case's input sets, so a test can tell a stored key from
  // one left alone. For ARRAY_DATA the start is 256 blanks: a text value lands in that length
  // padded with blanks, as the padded() comparison below shows.
  std::int32_t sample_size = -1;
  std::int32_t gene_number = -1;
  std::int32_t gibbs_number = -1;
  std::string array_data = std::string(256, ' ');
  double degree2 = -1.0;
  std::int32_t icont = -1;

  // Builds a fresh group whose keys point at this object's own fields, so it is called on the same
  // local object whose fields are checked afterwards. Keys are listed in upper case, yet
  // lower-case and mixed-case input still matches them.
  ParamGroup group() {
    return {"INPUT_DATA",
            {{"SAMPLE_SIZE", &sample_size},
             {"GENE_NUMBER", &gene_number},
             {"GIBBS_NUMBER", &gibbs_number},
             {"ARRAY_DATA", &array_data},
             {"DEGREE2", &degree2},
             {"ICONT", &icont}}};
  }
};

// Precondition: s is no longer than n. For example, padded("array_s1.txt") gives the 12 characters
// followed by 244 blanks.
std::string padded(const std::string& s, std::size_t n = 256) { return s + std::string(n - s.size(), ' '); }

// Every field is compared even when the read fails. This shows which keys were stored before the
// reader stopped.
struct GroupCase {
  const char* what;
  const char* input;
  GroupStatus status;
  std::int32_t sample_size;
  std::int32_t gene_number;
  double degree2;
  const char* array_data;  // trimmed
};

TEST(ParamGroupRead, Statuses) {
  using enum GroupStatus;
  // In the first block each case reads, and the end of the block shows these rules. "&END" or
  // "$END" closes the group like "/". A longer name such as INPUT_DATAX is another group. The last
  // value given for a key wins. A null value leaves the variable as it was. A repeat count of one
  // is accepted. A quoted text runs over a line end with nothing between its parts. In the
  // malformed cases, keys stored before the fault keep their values, so "unknown key" keeps
  // SAMPLE_SIZE=20 but never reaches GENE_NUMBER. not_closed also keeps what was read before the
  // stream ended.
  const std::vector<GroupCase> cases = {
      {"one line", "&INPUT_DATA SAMPLE_SIZE=20, GENE_NUMBER=10, ARRAY_DATA='array_s1.txt', DEGREE2=0.01 /", read, 20,
       10, 0.01, "array_s1.txt"},
      {"split over lines, lower case, comments",
       "! the run\n&input_data   ! starts here\n  sample_size = 20 ! samples\n\n gene_number=10,\n"
       " Degree2 = 1d-2\n array_data = array_s1.txt\n/\n",
       read, 20, 10, 0.01, "array_s1.txt"},
      {"closed by &END", "&INPUT_DATA SAMPLE_SIZE=5\n&END\n", read, 5, -1, -1.0, ""},
      {"dollar signs", "$INPUT_DATA SAMPLE_SIZE=5 $END", read, 5, -1, -1.0, ""},
      {"another group first", "&OTHER A=1, B='x' /\n&INPUT_DATA SAMPLE_SIZE=3 /", read, 3, -1, -1.0, ""},
      {"a longer name is another group", "&INPUT_DATAX SAMPLE_SIZE=3 /\n", not_found, -1, -1, -1.0, ""},
      {"key given twice: the last counts", "&INPUT_DATA SAMPLE_SIZE=3 SAMPLE_SIZE=4/", read, 4, -1, -1.0, ""},
      {"key and value on separate lines", "&INPUT_DATA SAMPLE_SIZE\n=\n8 /", read, 8, -1, -1.0, ""},
      {"repeat count of one", "&INPUT_DATA SAMPLE_SIZE=1*20 /", read, 20, -1, -1.0, ""},
      {"null values keep", "&INPUT_DATA SAMPLE_SIZE=, GENE_NUMBER=1*, DEGREE2=/", read, -1, -1, -1.0, ""},
      {"quoted text with blanks, commas and a slash", "&INPUT_DATA ARRAY_DATA='a b,c/d.txt' /", read, -1, -1, -1.0,
       "a b,c/d.txt"},
      {"doubled quote", "&INPUT_DATA ARRAY_DATA=\"say \"\"x\"\"\" /", read, -1, -1, -1.0, "say \"x\""},
      {"quoted text over a line end", "&INPUT_DATA ARRAY_DATA='ab\ncd' /", read, -1, -1, -1.0, "abcd"},
      {"unquoted text ends at a comment", "&INPUT_DATA ARRAY_DATA=data.txt!comment\n/", read, -1, -1, -1.0, "data.txt"},
      {"unquoted text ends at the group end", "&INPUT_DATA ARRAY_DATA=data.txt&END", read, -1, -1, -1.0, "data.txt"},
      {"empty group", "&INPUT_DATA /", read, -1, -1, -1.0, ""},

      {"unknown key", "&INPUT_DATA SAMPLE_SIZE=20, NOSUCH=1, GENE_NUMBER=10 /", malformed, 20, -1, -1.0, ""},
      {"key without equals sign", "&INPUT_DATA SAMPLE_SIZE 20 /", malformed, -1, -1, -1.0, ""},
      {"integer key given a word", "&INPUT_DATA SAMPLE_SIZE=abc /", malformed, -1, -1, -1.0, ""},
      {"integer key given a real", "&INPUT_DATA GENE_NUMBER=4, SAMPLE_SIZE=1.5 /", malformed, -1, 4, -1.0, ""},
      {"integer key given a text", "&INPUT_DATA SAMPLE_SIZE='5' /", malformed, -1, -1, -1.0, ""},
      {"real key given a word", "&INPUT_DATA DEGREE2=x /", malformed, -1, -1, -1.0, ""},
      {"two values for one key", "&INPUT_DATA SAMPLE_SIZE=1 2 /", malformed, 1, -1, -1.0, ""},
      {"repeat count above one", "&INPUT_DATA SAMPLE_SIZE=2*20 /", malformed, -1, -1, -1.0, ""},
      {"a subscript", "&INPUT_DATA SAMPLE_SIZE(1)=3 /", malformed, -1, -1, -1.0, ""},
      {"a number where a key belongs", "&INPUT_DATA 5 /", malformed, -1, -1, -1.0, ""},
      {"a second comma", "&INPUT_DATA SAMPLE_SIZE=1,, GENE_NUMBER=2 /", malformed, 1, -1, -1.0, ""},
      {"text glued to a quoted value", "&INPUT_DATA ARRAY_DATA='a'b /", malformed, -1, -1, -1.0, ""},

      {"a quoted text never closed", "&INPUT_DATA SAMPLE_SIZE=2, ARRAY_DATA='abc\", DEGREE2=0.5 /\n", malformed, 2, -1,
       -1.0, ""},

      {"no group at all", "SAMPLE_SIZE=20\n", not_found, -1, -1, -1.0, ""},
      {"empty input", "", not_found, -1, -1, -1.0, ""},
      {"the ampersand missing", "INPUT_DATA SAMPLE_SIZE=20 /\n", not_found, -1, -1, -1.0, ""},
      {"the group only in a comment", "! &INPUT_DATA SAMPLE_SIZE=20 /\n", not_found, -1, -1, -1.0, ""},
      {"closing slash missing", "&INPUT_DATA SAMPLE_SIZE=20,\n GENE_NUMBER=10\n", not_closed, 20, 10, -1.0, ""},
      {"ends after the equals sign", "&INPUT_DATA SAMPLE_SIZE=20, GENE_NUMBER=", not_closed, 20, -1, -1.0, ""},
  };
  for (const GroupCase& c : cases) {
    InputData d;
    InStream in = InStream::from_text(c.input, "params.txt");
    // Called without a refusal pointer, the reader reports only through its status.
    EXPECT_EQ(read_group(in, d.group()), c.status) << c.what;
    EXPECT_EQ(d.sample_size, c.sample_size) << c.what;
    EXPECT_EQ(d.gene_number, c.gene_number) << c.what;
    // An exact comparison works here because "0.01", "1d-2" and the literal all denote the same
    // decimal and so round to the same double.
    EXPECT_EQ(d.degree2, c.degree2) << c.what;
    EXPECT_EQ(d.array_data, padded(c.array_data)) << c.what;
  }
}

// A malformed group says, in one line naming the stream, what the reader refused.
TEST(ParamGroupRead, AMalformedGroupNamesWhatWasRefused) {
  const struct {
    const char* input;
    const char* refusal;  // after "params.txt: group &INPUT_DATA refused: "
  } cases[] = {
      {"&INPUT_DATA GIBS_NUMBER=10 /", "unknown key GIBS_NUMBER"},
      {"&INPUT_DATA gibbs_number=2147483648 /", "GIBBS_NUMBER = 2147483648: out of the range of a 4-byte integer"},
      {"&INPUT_DATA GIBBS_NUMBER=-2147483649 /", "GIBBS_NUMBER = -2147483649: out of the range of a 4-byte integer"},
      {"&INPUT_DATA DEGREE2=1e999 /", "DEGREE2 = 1e999: out of the range of an 8-byte real"},
      {"&INPUT_DATA SAMPLE_SIZE=1.5 /", "SAMPLE_SIZE = 1.5: not an integer"},
      {"&INPUT_DATA DEGREE2=NaN /", "DEGREE2 = NaN: not a finite number"},
      {"&INPUT_DATA DEGREE2=-Infinity /", "DEGREE2 = -Infinity: not a finite number"},
      {"&INPUT_DATA DEGREE2=Infx /", "DEGREE2 = Infx: not a real number"},
      {"&INPUT_DATA DEGREE2=0,01 /", "'01' where a key was expected"},
      {"&INPUT_DATA SAMPLE_SIZE='5' /", "SAMPLE_SIZE = '5': a quoted text is not an integer"},
      {"&INPUT_DATA SAMPLE_SIZE=2*20 /", "SAMPLE_SIZE = 2*...: a key holds one value, not a repeat count"},
      {"&INPUT_DATA SAMPLE_SIZE 20 /", "'20' after the key SAMPLE_SIZE where '=' was expected"},
      {"&INPUT_DATA SAMPLE_SIZE=1,, GENE_NUMBER=2 /", "',' where a key was expected"},
      {"&INPUT_DATA ARRAY_DATA='a'b /", "ARRAY_DATA = 'a'b...: text after a quoted value"},
      {"&INPUT_DATA SAMPLE_SIZE=\x01\xff /", "SAMPLE_SIZE = ??: not an integer"},
      {"&INPUT_DATA ARRAY_DATA = 'array_other.txt\", DEGREE2 = 0.05 /\n",
       "ARRAY_DATA = 'array_other.txt\", DEGREE2 = 0.05 /: the quote ' is never closed"},
      {"&INPUT_DATA ICONT=\"1\n/\n", "ICONT = \"1: the quote \" is never closed"},
  };
  for (const auto& c : cases) {
    InputData d;
    InStream in = InStream::from_text(c.input, "params.txt");
    std::string refusal;
    // The third argument receives the refusal, prefixed with the stream's name and the group.
    EXPECT_EQ(read_group(in, d.group(), &refusal), GroupStatus::malformed) << c.input;
    EXPECT_EQ(refusal, std::string("params.txt: group &INPUT_DATA refused: ") + c.refusal);
  }
  // A stream without the group says so.
  for (const char* input : {"", "&INPUTDATA SAMPLE_SIZE=20 /\n", "! &INPUT_DATA SAMPLE_SIZE=20 /\n"}) {
    InputData d;
    InStream in = InStream::from_text(input, "params.txt");
    std::string refusal;
    EXPECT_EQ(read_group(in, d.group(), &refusal), GroupStatus::not_found) << input;
    EXPECT_EQ(refusal, "params.txt holds no group &INPUT_DATA");
  }
  // A group that was read, or one that the stream ended inside, refuses nothing.
  for (const auto& [input, status] : {std::pair{"&INPUT_DATA SAMPLE_SIZE=20 /", GroupStatus::read},
                                      std::pair{"&INPUT_DATA SAMPLE_SIZE=20,", GroupStatus::not_closed}}) {
    InputData d;
    InStream in = InStream::from_text(input, "params.txt");
    std::string refusal;
    EXPECT_EQ(read_group(in, d.group(), &refusal), status);
    EXPECT_EQ(refusal, "");
  }
}

// A real key that takes Fortran's non-finite forms reads them as a namelist
// read does, a value beyond the largest real as an infinity, and the keys
// after it as usual; a text that is no number is still refused.
TEST(ParamGroupRead, AKeyThatTakesNonFiniteRealsReadsThemAsReals) {
  // The expected NaNs are checked with isnan, because a NaN never compares equal to another NaN.
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* value;
    double expected;  // a NaN: any NaN
  } cases[] = {
      {"Inf", inf},        {"-infinity", -inf}, {"NaN", std::nan("")}, {"+nan(x_1)", std::nan("")},
      {"1e400", inf},      {"-1d999", -inf},    {"0.25", 0.25},
  };
  for (const auto& c : cases) {
    double degree2 = 1.0;
    std::int32_t icont = 0;
    // Marking the key RealForms::with_non_finite lets it take Inf, NaN and out-of-range values.
    // The keys in the earlier tests lack this mark, and there the same text was refused. ICONT
    // shows that reading goes on normally after such a value.
    const ParamGroup group{"INPUT_DATA", {{"DEGREE2", &degree2, RealForms::with_non_finite}, {"ICONT", &icont}}};
    InStream in = InStream::from_text(std::string("&INPUT_DATA DEGREE2=") + c.value + ", ICONT=3 /\n", "params.txt");
    ASSERT_EQ(read_group(in, group), GroupStatus::read) << c.value;
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(degree2)) << c.value;
    } else {
      EXPECT_EQ(degree2, c.expected) << c.value;
    }
    EXPECT_EQ(icont, 3) << c.value;
  }
  // Even with non-finite forms allowed, a word that merely starts like "Inf" is no number.
  double degree2 = 1.0;
  const ParamGroup group{"INPUT_DATA", {{"DEGREE2", &degree2, RealForms::with_non_finite}}};
  InStream in = InStream::from_text("&INPUT_DATA DEGREE2=Infx /\n", "params.txt");
  std::string refusal;
  EXPECT_EQ(read_group(in, group, &refusal), GroupStatus::malformed);
  EXPECT_EQ(refusal, "params.txt: group &INPUT_DATA refused: DEGREE2 = Infx: not a real number");
}

// A group kept in a comment before the real one, and the other ways a line can
// go on around a group. The expected keys are those that gfortran's namelist
// read gives for the same text (checked with gfortran 12): while it searches
// for the group, an exclamation mark starts a comment as inside it.
TEST(ParamGroupRead, ReadsGroupsKeptInCommentsAsFortranDoes) {
  // In "1/100" the slash ends the whole group, so DEGREE2 takes 1 and ICONT stays unread. The rest
  // of that line is dropped, and the next read starts on the following line. A group written after
  // other text on its line is still found.
  const struct {
    const char* what;
    const char* input;
    std::int32_t gibbs_number;
    double degree2;
    std::int32_t icont;
    const char* next_line;  // what the next read of the stream takes
  } cases[] = {
      {"a commented-out group before the real one",
       "! first try was: &INPUT_DATA GIBBS_NUMBER = 20, DEGREE2 = 0.5 /\n"
       "&INPUT_DATA GIBBS_NUMBER = 2000, DEGREE2 = 0.01 /\nnext\n",
       2000, 0.01, -1, "next"},
      {"a comment after other text",
       "notes ! &INPUT_DATA GIBBS_NUMBER = 20, DEGREE2 = 0.5 /\n"
       "&INPUT_DATA GIBBS_NUMBER = 2000, DEGREE2 = 0.01 /\nnext\n",
       2000, 0.01, -1, "next"},
      {"indented comments, another group, a dollar sign and text after the slash",
       "! one\n  ! &INPUT_DATA GIBBS_NUMBER = 7 /\n&OTHER A=1 /\n$INPUT_DATA GIBBS_NUMBER = 5 / tail\nnext\n", 5, -1.0,
       -1, "next"},
      {"a slash inside a comment of the group", "&INPUT_DATA GIBBS_NUMBER = 5 ! c / \n DEGREE2=3 /\nnext\n", 5, 3.0,
       -1, "next"},
      {"a slash inside a number ends the group",
       "&INPUT_DATA GIBBS_NUMBER = 2000, DEGREE2 = 1/100, ICONT=3 /\nnext\n", 2000, 1.0, -1, "next"},
      {"text before the group on its line", "x &INPUT_DATA GIBBS_NUMBER = 5 /\nnext\n", 5, -1.0, -1, "next"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputData d;
    InStream in = InStream::from_text(c.input, "params.txt");
    EXPECT_EQ(read_group(in, d.group()), GroupStatus::read);
    EXPECT_EQ(d.gibbs_number, c.gibbs_number);
    EXPECT_EQ(d.degree2, c.degree2);
    EXPECT_EQ(d.icont, c.icont);
    // A stream with no lines left reads as "<end>", so a reader that went too far would fail this
    // comparison instead of crashing.
    EXPECT_EQ(in.next_line().value_or("<end>"), c.next_line);
  }
}

// Text after the slash that ended the group is named; a comment or blanks are not.
TEST(ParamGroupRead, TextAfterTheClosingSlashIsNamed) {
  // In the second case the note quotes only "tail"; the blanks around it and a trailing comment
  // are left out. "&END" is never followed by such a note, because only a slash can end a group
  // partway through a line.
  const struct {
    const char* input;
    const char* after_group;  // after "params.txt: text after the slash that ends group &INPUT_DATA is not read: "
  } cases[] = {
      {"&INPUT_DATA DEGREE2 = 1/100, ICONT=3 /\n", "'100, ICONT=3 /'"},
      {"&INPUT_DATA ICONT=3 / tail\n", "'tail'"},
      {"&INPUT_DATA ICONT=3 /, GENE_NUMBER=4\n", "', GENE_NUMBER=4'"},
      {"&INPUT_DATA ICONT=/ 5\n", "'5'"},
      {"&INPUT_DATA ICONT=3 /\n", ""},
      {"&INPUT_DATA ICONT=3 /   \t\n", ""},
      {"&INPUT_DATA ICONT=3 / ! a comment\nmore\n", ""},
      {"&INPUT_DATA ICONT=3\n/\n", ""},
      {"&INPUT_DATA ICONT=3 &END tail\n", ""},  // only a slash ends a line early by mistake
  };
  for (const auto& c : cases) {
    InputData d;
    InStream in = InStream::from_text(c.input, "params.txt");
    // The note starts out non-empty, so the cases expecting nothing prove that the reader clears
    // it.
    std::string after_group = "stale";
    EXPECT_EQ(read_group(in, d.group(), nullptr, &after_group), GroupStatus::read) << c.input;
    // An empty expectation in the table means that no note is given at all, not a note with empty
    // text.
    const std::string expected = *c.after_group == '\0' ? std::string()
                                                        : std::string("params.txt: text after the slash that ends "
                                                                      "group &INPUT_DATA is not read: ") +
                                                              c.after_group;
    EXPECT_EQ(after_group, expected) << c.input;
  }
}

// After the group is read, the rest of its line is skipped. The plain read that follows therefore
// takes "2 3".
TEST(ParamGroupRead, TheNextReadStartsAfterTheLineThatEndedTheGroup) {
  InputData d;
  InStream in = InStream::from_text("before\n&INPUT_DATA ICONT=1 / rest of the line\n2 3\n", "params.txt");
  ASSERT_EQ(read_group(in, d.group()), GroupStatus::read);
  EXPECT_EQ(d.icont, 1);
  std::int32_t a = 0;
  std::int32_t b = 0;
  in.read({&a, &b});
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
}

// The alphabet is made mostly of namelist tokens so that random text often forms keys, values,
// quotes and group ends. Even rounds add the group's opening, so the reader gets past its search
// for the group and into the body.
TEST(ParamGroupRead, ArbitraryBytesEndInAStatus) {
  ArbitraryText arbitrary(987654321, " \n,/*'\"=!&$?0123456789.+-eEdDinputdaINPUT_DATAsampleSAMPLE_SIZE", 60, 5);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = (round % 2 == 0 ? "&INPUT_DATA " : "") + arbitrary.next();
    InputData d;
    InStream in = InStream::from_text(text, "fuzz");
    std::string refusal;
    std::string after_group;
    const GroupStatus status = read_group(in, d.group(), &refusal, &after_group);
    // Whatever the bytes, the reader ends in one of its four statuses instead of failing in some
    // other way.
    EXPECT_TRUE(status == GroupStatus::read || status == GroupStatus::malformed || status == GroupStatus::not_closed ||
                status == GroupStatus::not_found);
    // A refusal is one printable line, given exactly when the group is
    // malformed or missing; so is a note of text after the group, given only
    // for a group that was read.
    EXPECT_EQ(status == GroupStatus::malformed || status == GroupStatus::not_found, !refusal.empty());
    EXPECT_TRUE(after_group.empty() || status == GroupStatus::read);
    // Printable here means ASCII 0x20 through 0x7E, so no line break or raw input byte leaks into
    // a message.
    for (char c : refusal + after_group) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << refusal << after_group;
  }
}

// The fixture supplies path(), which names a file inside a scratch directory.
class ParamGroupEcho : public ScratchDir {};

// Names are padded with blanks to a multiple of eight before " =": SAMPLE_SIZE (11 letters) takes
// 16 columns and DEGREE2 takes 8. Integers take 12 columns after "=". The 256-character text
// follows on lines that each hold one blank and 79 characters: three full lines and then 19
// characters, since 3 × 79 + 19 = 256. The first of those lines carries "array_s1.txt" and 67
// blanks. The real is written with 15 digits after the point and a three-digit exponent. Every key
// but the last ends with a comma.
TEST_F(ParamGroupEcho, WritesTheGroupAsTheSerialProgramShowsIt) {
  InputData d;
  d.sample_size = 20;
  d.gene_number = 10;
  d.gibbs_number = 1000;
  d.array_data = padded("array_s1.txt");
  d.degree2 = 0.01;
  d.icont = 0;
  const std::string file = path("echo.txt");
  {
    OutStream out = OutStream::open(file);
    echo_group(out, d.group());
  }
  const std::string line_of_blanks = " " + std::string(79, ' ') + "\n";
  EXPECT_EQ(read_file(file),
            " &INPUT_DATA\n"
            " SAMPLE_SIZE     =          20,\n"
            " GENE_NUMBER     =          10,\n"
            " GIBBS_NUMBER    =        1000,\n"
            " ARRAY_DATA      = \n"
            " array_s1.txt" + std::string(67, ' ') + "\n" +
            line_of_blanks + line_of_blanks +
            " " + std::string(19, ' ') + ",\n"
            " DEGREE2 =  1.000000000000000E-002,\n"
            " ICONT   =           0\n"
            " /\n");
}

// "abcdefgh", eight letters, still pads to 16, so a name always gets at least one blank before the
// next multiple of eight. The group name and key names come out in upper case.
TEST_F(ParamGroupEcho, NamesArePaddedToTheNextMultipleOfEight) {
  std::int32_t x = 1;
  const ParamGroup group{"g", {{"abcdefgh", &x}, {"A", &x}}};
  const std::string file = path("echo.txt");
  {
    OutStream out = OutStream::open(file);
    echo_group(out, group);
  }
  EXPECT_EQ(read_file(file),
            " &G\n"
            " ABCDEFGH        =           1,\n"
            " A       =           1\n"
            " /\n");
}

}  // namespace
}  // namespace quorix::textio
