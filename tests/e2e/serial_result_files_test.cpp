// serialQuorix end to end: the permissions of the result files it writes. A
// regular file that a result replaces lends it its permission bits; whatever
// else stands at a result's name (a link to a set-user-ID program, a FIFO)
// lends nothing, and the result has the mode the run's umask leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "serial_support.hpp"

namespace {

using namespace quorix::e2e;

// The umask of the test, and so of the run it starts, while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

struct AtTheName {
  const char* name;
  const char* result;                            // the result file at whose name it stands
  std::function<void(const fs::path& at)> make;  // makes it in the scratch folder
  mode_t expected;                               // the result's mode bits (07777)
};

void PrintTo(const AtTheName& c, std::ostream* os) { *os << c.name; }

class SerialResultMode : public ::testing::TestWithParam<AtTheName> {};

TEST_P(SerialResultMode, IsTheReplacedRegularFilesOrTheUmasks) {
  const AtTheName& c = GetParam();
  const fs::path dir = scratch_dir(std::string("serial_result_mode_") + c.name);
  write_data(dir / "array_s1.txt", 12, 4);
  write_file(dir / "run.txt", group_text({"12", "4", "20", "array_s1.txt", "0.1", "0"}));
  // A program of the test's own, set-user-ID, that a link may point to.
  const fs::path program = dir / "program";
  write_file(program, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
  c.make(dir / c.result);

  const Umask mask(022);
  const RunResult r = run_in(dir, serial_program(), "1\nrun.txt\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(::lstat((dir / c.result).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the result replaces what stood at its name";
  EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
  EXPECT_EQ(numbers_of(read_file(dir / c.result)).size(), 16u);
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 04755u) << "a link's target stays as it was";
  EXPECT_EQ(read_file(program), "#!/bin/sh\n");
}

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfFile, SerialResultMode,
    ::testing::Values(
        AtTheName{"Nothing", "percs1.txt", [](const fs::path&) {}, 0644},
        AtTheName{"RegularFile", "percs1.txt",
                  [](const fs::path& at) {
                    write_file(at, "an earlier run's\n");
                    ::chmod(at.c_str(), 0640);
                  },
                  0640},
        AtTheName{"LinkToASetUserIdProgram", "percs1.txt",
                  [](const fs::path& at) { fs::create_symlink(at.parent_path() / "program", at); }, 0644},
        AtTheName{"DanglingLink", "betas1.txt",
                  [](const fs::path& at) { fs::create_symlink(at.parent_path() / "nowhere", at); }, 0644},
        AtTheName{"Fifo", "cmats1.txt",
                  [](const fs::path& at) {
                    ::mkfifo(at.c_str(), 0600);
                    ::chmod(at.c_str(), 0666);
                  },
                  0644}),
    [](const ::testing::TestParamInfo<AtTheName>& info) { return std::string(info.param.name); });

}  // namespace
