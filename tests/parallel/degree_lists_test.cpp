// The degree lists of the run description and the note of the values they
// leave unread on their last lines.
#include "degree_lists.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorix::parallel {
namespace {

// Sets max_no on the description before reading, because each list takes max_no values. The stream
// is named "standard input", so every expected note begins with that name.
UnreadNote read_lists(const std::string& text, int max_no, RunDescription& d) {
  textio::InStream in = textio::InStream::from_text(text, "standard input");
  d.max_no = max_no;
  return read_degree_lists(in, d);
}

TEST(DegreeLists, ValuesLeftUnreadAreNamedListByList) {
  struct Case {
    const char* what;
    std::string text;
    int max_no;
    // std::nullopt when the three lists leave nothing unread.
    UnreadNote note;
  };
  // With max_no 2, "3*10" yields three copies and the list takes two, so one is unread. "5*6" left
  // untouched counts as five. "12,5" splits into 12 and 5, so four tokens give eight values and
  // four are unread. Lists with leftovers are named in order, joined by commas.
  const std::vector<Case> cases = {
      {"exact fit", "10 10\n0.01 0.02\n1 1\n", 2, std::nullopt},
      {"lists over several lines", "10\n10\n0.01,\n0.02\n1 1 /\n", 2, std::nullopt},
      {"a slash after the list", "10 10 / 7\n0.01 0.02\n1 1\n", 2,
       "standard input: values left unread: 1 on the last line of DEGS1 (max_no = 2)"},
      {"decimal commas", "12,5 12,5 12,5 12,5\n0.01 0.02 0.03 0.04\n1 1 1 1\n", 4,
       "standard input: values left unread: 4 on the last line of DEGS1 (max_no = 4)"},
      {"two lists too long", "10 10\n0.01 0.02 0.03\n1 1 1 1 1\n", 2,
       "standard input: values left unread: 1 on the last line of DEGS2, 3 on the last line of DEGS3 (max_no = 2)"},
      {"copies of a repeat the list took", "3*10\n0.01 0.02\n1 1\n", 2,
       "standard input: values left unread: 1 on the last line of DEGS1 (max_no = 2)"},
      {"a repeat left whole", "10 10 5*6\n0.01 0.02\n1 1\n", 2,
       "standard input: values left unread: 5 on the last line of DEGS1 (max_no = 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh description for each case, so no list carries over from the case before.
    RunDescription d;
    EXPECT_EQ(read_lists(c.text, c.max_no, d), c.note);
  }
}

// The note changes nothing of what the lists read: 12,5 is 12 and 5.
TEST(DegreeLists, TheListsReadAsBefore) {
  RunDescription d;
  (void)read_lists("12,5 12,5 12,5 12,5\n0.01 2*0.02 0.04\n1 1 1 1\n", 4, d);
  // Copies the Vec into a std::vector so that whole lists compare in one EXPECT_EQ.
  auto values = [](const Vec<double>& v) { return std::vector<double>(v.begin(), v.end()); };
  EXPECT_EQ(values(d.degs1), (std::vector<double>{12.0, 5.0, 12.0, 5.0}));
  // "2*0.02" expands in place into two entries, so the list still has max_no = 4 values.
  EXPECT_EQ(values(d.degs2), (std::vector<double>{0.01, 0.02, 0.02, 0.04}));
  EXPECT_EQ(values(d.degs3), (std::vector<double>(4, 1.0)));
}

}  // namespace
}  // namespace quorix::parallel
