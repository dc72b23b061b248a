// The check that every output of a process can be written, made before any
// of them is replaced: it changes no file, and undoes what it created unless
// the outputs are then written.
#include "output_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "scratch_dir.hpp"

namespace quorix::parallel {
namespace {

namespace fs = std::filesystem;

TEST(OutputCheck, ExistingFilesAreLeftAsTheyWere) {
  scratch::ScratchDir dir("output-check-existing");
  scratch::write_file("a", "the a of an earlier run\n");
  scratch::write_file("b", "the b of an earlier run\n");
  {
    OutputCheck check({"a", "b"});
    EXPECT_FALSE(check.refusal().has_value());
    check.keep();
  }
  EXPECT_EQ(scratch::read_file("a"), "the a of an earlier run\n");
  EXPECT_EQ(scratch::read_file("b"), "the b of an earlier run\n");
}

TEST(OutputCheck, MissingFilesAreCreatedAndRemovedUnlessKept) {
  scratch::ScratchDir dir("output-check-missing");
  {
    OutputCheck check({"a", "b"});
    EXPECT_FALSE(check.refusal().has_value());
    EXPECT_TRUE(fs::exists("a") && fs::exists("b"));
  }
  EXPECT_FALSE(fs::exists("a") || fs::exists("b"));
  {
    OutputCheck check({"a"});
    check.keep();
  }
  EXPECT_TRUE(fs::exists("a"));
}

// The first output that cannot be opened is named with the system's reason;
// the files checked before it are as they were, the ones after it untried.
TEST(OutputCheck, TheFirstOutputThatCannotBeOpenedIsNamed) {
  scratch::ScratchDir dir("output-check-refused");
  scratch::write_file("earlier", "an earlier run's\n");
  fs::create_directory("folder");
  {
    OutputCheck check({"earlier", "new", "folder", "after"});
    EXPECT_EQ(check.refusal(), "cannot open folder: Is a directory");
  }
  EXPECT_EQ(scratch::read_file("earlier"), "an earlier run's\n");
  EXPECT_FALSE(fs::exists("new"));
  EXPECT_FALSE(fs::exists("after"));
  EXPECT_TRUE(fs::is_directory("folder"));
  {
    OutputCheck check({"missing/file"});
    EXPECT_EQ(check.refusal(), "cannot open missing/file: No such file or directory");
  }
}

}  // namespace
}  // namespace quorix::parallel
