// serialQuorix end to end: the permissions of the result files it writes,
// and another user's files that it may not replace. A regular file of the
// run's own user that a result replaces lends it its permission bits (never
// set-user-ID ones); whatever else stands at a result's name (another user's
// file, a link to a set-user-ID program, a FIFO) lends nothing, and the
// result has the mode the run's umask leaves and belongs to the run's user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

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

// Whether the system lets a run replace what stands at its result files'
// names in a folder with the sticky bit (/tmp, a shared scratch folder): it
// lets no user rename over another user's file there, unless the folder is
// the user's or the user's privilege counts for the file, which in a user
// namespace it does only for a file whose owner and group the namespace
// maps. The run finds a refusal before its chain, which in the refused cases
// would run for days: it ends long before, with a line naming the file, the
// files stay as they were, and the later data set still runs. What it may
// replace it replaces, at the end of a short chain. A folder it cannot write
// at all refuses it for that reason, sticky or not.
namespace {

struct Ids {
  uid_t uid;
  gid_t gid;
};
constexpr Ids root_ids{0, 0};
constexpr Ids nobody_ids{65534, 65534};  // as the tests' "nobody", mapped or not
constexpr Ids daemon_ids{1, 1};          // a third user, beside the runner and the folder's owner
constexpr Ids root_daemon{0, 1};         // a host folder shared through a group
// A rootless container's map of 65536 ids from 100000 on: its root is 100000
// outside, its user 5 is 100005 and its nobody 165534; ids outside the range
// (a host group such as daemon's) show inside as the overflow id, 65534.
const std::string container_map = "0 100000 65536\n";
constexpr Ids container_user{100005, 100005};
constexpr Ids container_nobody{165534, 165534};

enum class Runner { root, nobody, namespace_root };

struct StickyCase {
  const char* name;
  Ids folder_owner;
  mode_t folder_mode;
  Ids files_owner;        // of the five old result files
  // "cbets1.txt" is a link of the files' owner to a file of the runner's, and
  // the other four are the runner's own.
  bool link_at_cbet;
  Runner runner;
  std::string uid_map{};  // the namespace's maps, for Runner::namespace_root
  std::string gid_map{};
  const char* refused = nullptr;  // the line that skips the data set before its chain; null: it commits
};

void PrintTo(const StickyCase& c, std::ostream* os) { *os << c.name; }

const char* const sticky_refusal =
    " cannot replace percs1.txt: Operation not permitted (another user's file, in a folder with the sticky bit)\n";

// The id outside that a namespace's map gives its root.
unsigned outside_of_root(const std::string& map) {
  unsigned inside = 1, outside = 0;
  std::istringstream lines(map);
  while (lines >> inside >> outside && inside != 0) lines.ignore(1 << 20, '\n');
  return outside;
}

class SerialStickyFolder : public ::testing::TestWithParam<StickyCase> {};

TEST_P(SerialStickyFolder, TheRunIsRefusedBeforeItsChainExactlyWhereTheSystemWouldRefuseItsCommit) {
  const StickyCase& c = GetParam();
  const auto nobody = user_nobody();
  if (::geteuid() != 0 || !nobody || nobody->first != nobody_ids.uid)
    GTEST_SKIP() << "root gives the files and folder to their owners and runs the program as nobody (65534)";
  if (c.runner == Runner::namespace_root && !user_namespaces_allowed())
    GTEST_SKIP() << "this machine makes no user namespace for root";
  const OpenFolder copies;
  ASSERT_FALSE(copies.path.empty());
  fs::copy_file(serial_program(), copies.path / "serialQuorix");
  const fs::path dir = scratch_dir(std::string("serial_sticky_folder_") + c.name);
  const fs::path side = dir.parent_path() / (dir.filename().string() + ".stdout");
  const fs::path side_errors = dir.parent_path() / (dir.filename().string() + ".stderr");
  write_data(dir / "array_s1.txt", 20, 10);
  write_data(dir / "array_s2.txt", 20, 10, 2);
  // A refused run's chain would run for days.
  write_file(dir / "first.txt",
             group_text({"20", "10", c.refused != nullptr ? "2000000000" : "20", "array_s1.txt", "0.1", "0"}));
  write_file(dir / "later.txt", group_text({"20", "10", "20", "array_s2.txt", "0.1", "0"}));
  write_file(dir / "list.txt", "2\nfirst.txt\nlater.txt\n");
  const Ids runner_ids = c.runner == Runner::nobody          ? nobody_ids
                         : c.runner == Runner::namespace_root ? Ids{outside_of_root(c.uid_map), outside_of_root(c.gid_map)}
                                                              : root_ids;
  const std::vector<std::string> results = {"percs1.txt", "betas1.txt", "logms1.txt", "cmats1.txt", "cbets1.txt"};
  const auto old_owner = [&](const std::string& name) {
    return c.link_at_cbet && name != "cbets1.txt" ? runner_ids : c.files_owner;
  };
  for (const std::string& name : results) {
    if (c.link_at_cbet && name == "cbets1.txt") {
      write_file(dir / "runners.txt", "the runner's file\n");
      ASSERT_EQ(::chown((dir / "runners.txt").c_str(), runner_ids.uid, runner_ids.gid), 0);
      fs::create_symlink("runners.txt", dir / name);
      ASSERT_EQ(::lchown((dir / name).c_str(), c.files_owner.uid, c.files_owner.gid), 0);
      continue;
    }
    write_file(dir / name, "old " + name + "\n");
    ASSERT_EQ(::chmod((dir / name).c_str(), 0644), 0);
    ASSERT_EQ(::chown((dir / name).c_str(), old_owner(name).uid, old_owner(name).gid), 0);
  }
  ASSERT_EQ(::chown(dir.c_str(), c.folder_owner.uid, c.folder_owner.gid), 0);
  ASSERT_EQ(::chmod(dir.c_str(), c.folder_mode), 0);

  SerialChild setup{
      .error_file = side_errors, .output_file = side, .program = (copies.path / "serialQuorix").string()};
  if (c.runner == Runner::nobody) setup.user = nobody;
  // Root inside: the root the namespace maps, not the creating process's
  // user, which it may leave unmapped.
  if (c.runner == Runner::namespace_root) setup.user = std::make_pair(uid_t{0}, gid_t{0});
  setup.uid_map = c.uid_map;
  setup.gid_map = c.gid_map;
  const pid_t run = start_serial(dir, dir / "list.txt", setup);
  ASSERT_GT(run, 0);
  const std::optional<int> status = wait_within(run, 60);
  if (!status) {
    ::kill(run, SIGKILL);
    wait_for(run);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir.c_str(), 0, 0), 0);

  const std::string console = read_file(side);
  // What the run said, for every failure of the row: a failure under load
  // must be explained by its own output.
  const std::string said = "exit status " + (status ? std::to_string(*status) : std::string("none: killed after 60 s")) +
                           "\n--- standard output:\n" + console + "--- error stream:\n" + read_file(side_errors);
  const bool folder_writable = (c.folder_mode & 0002) != 0;
  if (c.refused != nullptr) {
    EXPECT_EQ(status, 1) << "the run went into its chain\n" << said;
    EXPECT_NE(console.find(std::string("\n") + c.refused), std::string::npos) << said;
  } else {
    EXPECT_EQ(status, 0) << said;
  }
  for (const std::string& name : results) {
    struct stat st {};
    ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name << "\n" << said;
    if (c.refused != nullptr) {
      EXPECT_EQ(st.st_uid, old_owner(name).uid) << name << " is not the old one\n" << said;
      if (!S_ISLNK(st.st_mode)) {
        EXPECT_EQ(read_file(dir / name), "old " + name + "\n") << said;
      }
    } else {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << name << "\n" << said;
      EXPECT_EQ(st.st_uid, runner_ids.uid) << name << " was not replaced by the run\n" << said;
    }
  }
  if (c.link_at_cbet) {
    EXPECT_EQ(read_file(dir / "runners.txt"), "the runner's file\n");
  }
  for (const char* name : {"percs2.txt", "cbets2.txt"}) {
    struct stat st {};
    EXPECT_EQ(::lstat((dir / name).c_str(), &st) == 0, folder_writable) << name << ": the later data set\n" << said;
  }
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path() << " is left\n" << said;
}

INSTANTIATE_TEST_SUITE_P(
    WhoOwnsWhat, SerialStickyFolder,
    ::testing::Values(
        // Refused before the chain.
        StickyCase{"AnotherUsersFiles", root_ids, 01777, root_ids, false, Runner::nobody, "", "", sticky_refusal},
        StickyCase{"AnotherUsersLinkAtAResultsName", root_ids, 01777, root_ids, true, Runner::nobody, "", "",
                   " cannot replace cbets1.txt: Operation not permitted (another user's file, in a folder with the "
                   "sticky bit)\n"},
        // Root of a namespace that maps root alone (unshare --map-root-user):
        // the owner of the files and the folder is not its own.
        StickyCase{"NamespaceRootOverFilesOfAnOwnerItDoesNotMap", nobody_ids, 01777, nobody_ids, false,
                   Runner::namespace_root, "0 0 1\n", "0 0 1\n", sticky_refusal},
        // A namespace that maps the overflow id to another id outside, as a
        // container of 65536 ids does: an unmapped owner shows as an id it maps.
        StickyCase{"NamespaceRootOverFilesShownAsTheOverflowId", nobody_ids, 01777, nobody_ids, false,
                   Runner::namespace_root, "0 0 1\n65534 100000 1\n", "0 0 1\n65534 100000 1\n", sticky_refusal},
        // A container's root over files in a host folder shared with the
        // setgid and sticky bits (root:daemon, 3777) whose owner or group it
        // does not map, the other one being a user of its own.
        StickyCase{"ContainerRootOverFilesOfAnUnmappedGroup", root_daemon, 03777, {container_user.uid, daemon_ids.gid},
                   false, Runner::namespace_root, container_map, container_map, sticky_refusal},
        StickyCase{"ContainerRootOverFilesOfAnUnmappedOwner", root_daemon, 03777, {daemon_ids.uid, container_user.gid},
                   false, Runner::namespace_root, container_map, container_map, sticky_refusal},
        StickyCase{"AFolderTheUserCannotWrite", root_ids, 01755, root_ids, false, Runner::nobody, "", "",
                   " cannot create percs1.txt: Permission denied\n"},
        // Not refused: the run commits.
        StickyCase{"TheUsersOwnFilesInAnotherUsersFolder", root_ids, 01777, nobody_ids, false, Runner::nobody},
        StickyCase{"AnotherUsersFilesInTheUsersOwnFolder", nobody_ids, 01777, root_ids, false, Runner::nobody},
        StickyCase{"RootOverAnotherUsersFiles", nobody_ids, 01777, nobody_ids, false, Runner::root},
        StickyCase{"RootOverAnotherUsersLinkInAThirdUsersFolder", nobody_ids, 01777, daemon_ids, true, Runner::root},
        StickyCase{"NamespaceRootOverFilesOfAnOwnerItMaps", nobody_ids, 01777, nobody_ids, false,
                   Runner::namespace_root, "0 0 1\n65534 65534 1\n", "0 0 1\n65534 65534 1\n"},
        StickyCase{"ContainerRootOverItsOwnUsersFiles", root_daemon, 03777, container_user, false,
                   Runner::namespace_root, container_map, container_map},
        // Its nobody shows as the overflow id, as an unmapped owner would.
        StickyCase{"ContainerRootOverItsOwnNobodysFiles", root_daemon, 03777, container_nobody, false,
                   Runner::namespace_root, container_map, container_map}),
    [](const ::testing::TestParamInfo<StickyCase>& info) { return std::string(info.param.name); });

}  // namespace
