// serialQuorix end to end: the permissions of the result files it writes,
// and another user's files that it may not replace. A regular file of the
// run's own user that a result replaces lends it its permission bits (never
// set-user-ID ones); whatever else stands at a result's name (another user's
// file, a link to a set-user-ID program, a FIFO) lends nothing, and the
// result has the mode the run's umask leaves and belongs to the run's user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "serial_support.hpp"

namespace {

using namespace quorix::e2e;

struct AtTheName {
  const char* name;
  const char* result;                            // the result file at whose name it stands
  std::function<void(const fs::path& at)> make;  // makes it in the scratch folder
  mode_t expected;                               // the result's mode bits (07777)
  bool another_users = false;                    // made by root for the user nobody
};

void PrintTo(const AtTheName& c, std::ostream* os) { *os << c.name; }

class SerialResultMode : public ::testing::TestWithParam<AtTheName> {};

TEST_P(SerialResultMode, IsTheReplacedRegularFilesOrTheUmasks) {
  const AtTheName& c = GetParam();
  if (c.another_users && (::geteuid() != 0 || !user_nobody()))
    GTEST_SKIP() << "only root can give a file to another user (nobody)";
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
  EXPECT_EQ(st.st_uid, ::geteuid()) << "the result belongs to the run's user";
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
        AtTheName{"OwnSetUserIdFile", "cbets1.txt",
                  [](const fs::path& at) {
                    write_file(at, "an earlier run's\n");
                    ::chmod(at.c_str(), 04750);
                  },
                  0750},
        AtTheName{"AnotherUsersFile", "percs1.txt",
                  [](const fs::path& at) {
                    write_file(at, "another user's\n");
                    ::chown(at.c_str(), user_nobody()->first, user_nobody()->second);
                    ::chmod(at.c_str(), 0666);
                  },
                  0644, true},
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

// In a folder with the sticky bit (/tmp, a shared scratch folder) the system
// lets no user rename over another user's file. A run over such result files
// is refused before its chain, which here would run for days: it ends long
// before, with a line naming the file, and the files stay as they were. The
// later data sets still run. Root may replace any file, so root's test runs
// the program as "nobody", over files of its own.
TEST(SerialStickyFolder, AnotherUsersResultFilesAreRefusedBeforeTheChain) {
  const auto nobody = user_nobody();
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "root runs this as nobody, over files of its own";
  const OpenFolder copies;
  ASSERT_FALSE(copies.path.empty());
  fs::copy_file(serial_program(), copies.path / "serialQuorix");
  const fs::path dir = scratch_dir("serial_sticky_folder");
  write_data(dir / "array_s1.txt", 20, 10);
  write_data(dir / "array_s2.txt", 20, 10, 2);
  write_file(dir / "days.txt", group_text({"20", "10", "2000000000", "array_s1.txt", "0.1", "0"}));
  write_file(dir / "short.txt", group_text({"20", "10", "20", "array_s2.txt", "0.1", "0"}));
  write_file(dir / "list.txt", "2\ndays.txt\nshort.txt\n");
  const std::vector<std::string> others = {"percs1.txt", "betas1.txt", "logms1.txt", "cmats1.txt", "cbets1.txt"};
  for (const std::string& name : others) write_file(dir / name, "root's " + name + "\n");
  for (const auto& entry : fs::directory_iterator(dir)) ::chmod(entry.path().c_str(), 0644);
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);

  const fs::path output = dir.parent_path() / "serial_sticky_folder.stdout";
  const pid_t run = start_serial(
      dir, dir / "list.txt",
      {.output_file = output, .program = (copies.path / "serialQuorix").string(), .user = nobody});
  ASSERT_GT(run, 0);
  const std::optional<int> status = wait_within(run, 60);
  if (!status) {
    ::kill(run, SIGKILL);
    wait_for(run);
  }
  ::chmod(dir.c_str(), 0755);
  EXPECT_EQ(status, 1) << "the run went into its chain";
  const std::string console = read_file(output);
  EXPECT_NE(console.find("\n cannot replace percs1.txt: Operation not permitted (another user's file, in a folder "
                         "with the sticky bit)\n"),
            std::string::npos)
      << console;
  for (const std::string& name : others) {
    EXPECT_EQ(read_file(dir / name), "root's " + name + "\n");
    struct stat st {};
    EXPECT_EQ(::lstat((dir / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << name;
  }
  for (const char* name : {"percs2.txt", "cbets2.txt"}) {
    struct stat st {};
    EXPECT_EQ(::lstat((dir / name).c_str(), &st), 0) << name << ": the later data set did not run";
    EXPECT_EQ(st.st_uid, nobody->first) << name;
  }
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}
