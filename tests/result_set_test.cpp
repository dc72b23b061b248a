#include "result_sets/result_set.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "result_sets/folder_lock.hpp"
#include "process/clean_up.hpp"
#include "process/process_end.hpp"
#include "process/stop_signals.hpp"
#include "textio_test_support.hpp"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using process::end_on_stop_signals;
using process::runtime_stop;
using process::StopSignalsHeld;
using textio::OutStream;
using textio::testing::read_file;
using textio::testing::ScratchDir;
using textio::testing::write_file;

// ---- replacement sets ----

// The two kinds of temporaries: unnamed files until the commit, where the file
// system makes them, and files named from the start, where it does not.
enum class Kind { unnamed, named };

std::string kind_name(Kind kind) { return kind == Kind::unnamed ? "Unnamed" : "Named"; }
void PrintTo(Kind kind, std::ostream* os) { *os << kind_name(kind); }

// Makes the sets of this process use `kind`; false where the folder can hold
// no unnamed file.
bool use(Kind kind, const fs::path& dir) {
  result_set_testing::set_hooks({.no_unnamed_files = kind == Kind::named});
  if (kind == Kind::named) return true;
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) ::close(fd);
  return fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL);
}

// Five targets, the first four holding the files of an earlier run.
class Replacements : public ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (std::size_t k = 0; k < 5; ++k) {
      targets.push_back(path("file" + std::to_string(k) + ".txt"));
      if (k < 4) write_file(targets[k], old_text(k));
    }
  }
  void TearDown() override {
    result_set_testing::set_hooks({});
    ScratchDir::TearDown();
  }
  static std::string old_text(std::size_t k) { return "old " + std::to_string(k) + "\n"; }
  static std::string new_text(std::size_t k) { return " new " + std::to_string(k) + "\n"; }

  ReplacementSet create() {
    std::string why;
    std::optional<ReplacementSet> set = ReplacementSet::try_create(targets, why);
    EXPECT_TRUE(set) << why;
    return std::move(*set);
  }
  static void write_new(ReplacementSet& set) {
    for (std::size_t k = 0; k < set.size(); ++k) set.file(k).write_free({std::string_view("new " + std::to_string(k))});
  }
  // The earlier run's files, whole, and nothing else.
  void expect_old_files_only() const {
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(read_file(targets[k]), old_text(k)) << k;
    EXPECT_FALSE(fs::exists(targets[4]));
    EXPECT_EQ(files_in_dir(), 4u);
  }
  // The temporaries of this process's sets, as paths that can be looked at:
  // the hidden files in the folder, and the unnamed files the process holds
  // open there, through /proc (whose entry reads "FOLDER/#INODE (deleted)").
  std::vector<fs::path> temporaries() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().starts_with(".") && entry.path().filename() != lock_file_name)
        found.push_back(entry.path());
    const std::string unnamed = fs::canonical(dir_).string() + "/#";
    std::set<ino_t> seen;  // the stream writes through a descriptor of its own
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const std::string to = fs::read_symlink(entry.path(), error).string();
      struct stat st {};
      if (!error && to.starts_with(unnamed) && ::stat(entry.path().c_str(), &st) == 0 && seen.insert(st.st_ino).second)
        found.push_back(entry.path());
    }
    return found;
  }

  std::vector<std::string> targets;
};

// The tests that hold for both kinds of temporaries.
class ReplacementKinds : public Replacements, public ::testing::WithParamInterface<Kind> {
 protected:
  void SetUp() override {
    Replacements::SetUp();
    if (!use(GetParam(), dir_)) GTEST_SKIP() << "this file system makes no unnamed files";
  }
};

TEST_P(ReplacementKinds, CommitPutsEveryNewFileInPlaceOnlyAtTheEnd) {
  ::chmod(targets[0].c_str(), 0640);
  ReplacementSet set = create();
  EXPECT_EQ(temporaries().size(), 5u) << "one temporary per target, from the start";
  EXPECT_EQ(files_in_dir(), GetParam() == Kind::named ? 9u : 4u) << "an unnamed file has no name before the commit";
  write_new(set);
  std::fflush(nullptr);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(read_file(targets[k]), old_text(k)) << k;
  EXPECT_FALSE(fs::exists(targets[4]));
  set.commit();
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(read_file(targets[k]), new_text(k)) << k;
  EXPECT_EQ(files_in_dir(), 5u);
  struct stat st {};
  ASSERT_EQ(::stat(targets[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its permissions";
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat(targets[4].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "a new file gets those of the umask";
}

TEST_P(ReplacementKinds, ASetNotCommittedIsAbandonedWhole) {
  {
    ReplacementSet set = create();
    write_new(set);
    set.file(2).write_free({"more than the buffer holds", std::string(10000, 'x')});
  }
  expect_old_files_only();
  EXPECT_EQ(temporaries().size(), 0u);
  {
    ReplacementSet moved_from = create();
    ReplacementSet set = std::move(moved_from);
    set = create();  // the set it held is abandoned
    EXPECT_EQ(temporaries().size(), 5u);
  }
  expect_old_files_only();
  EXPECT_EQ(temporaries().size(), 0u);
}

TEST_P(ReplacementKinds, AStopBeforeCommitLeavesEveryOldFileAndNoTemporary) {
  EXPECT_EXIT(
      {
        ReplacementSet set = create();
        write_new(set);
        runtime_stop("end of file while reading", "data.txt");
      },
      ::testing::ExitedWithCode(1), "^end of file while reading data.txt\n$");
  expect_old_files_only();
}

// Each target k in turn is the first the file-size limit refuses: the
// targets before it were written whole, and still none of them is replaced.
// The child works in the scratch folder under short names, so that its error
// line (which the death test captures in a file under the same limit) stays
// short however long the folder's path.
TEST_P(ReplacementKinds, AWriteErrorAtAnyFileReplacesNone) {
  const auto size = [](std::size_t k) { return 500 * (k + 1); };  // all below the stdio buffer: written at commit
  const auto write_within = [&](rlim_t limit_bytes) {
    if (::chdir(dir_.c_str()) != 0) std::_Exit(3);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{limit_bytes, limit_bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::vector<std::string> names;
    for (const std::string& target : targets) names.push_back(fs::path(target).filename().string());
    std::string why;
    std::optional<ReplacementSet> set = ReplacementSet::try_create(names, why);
    if (!set) std::_Exit(4);
    for (std::size_t k = 0; k < 5; ++k) set->file(k).edit("(A)", {std::string(size(k) - 1, 'n')});
    set->commit();
    std::_Exit(0);
  };
  for (std::size_t failing = 0; failing < 5; ++failing) {
    EXPECT_EXIT(write_within(size(failing) - 250), ::testing::ExitedWithCode(1),
                "^write error on file" + std::to_string(failing) + ".txt: File too large\n$")
        << "file " << failing;
    expect_old_files_only();
  }
}

struct CreationFailure {
  const char* name;
  std::function<std::string(const fs::path& dir)> bad_target;  // prepares the directory, gives the target
  const char* reason;
};

void PrintTo(const CreationFailure& c, std::ostream* os) { *os << c.name; }

class ReplacementCreation : public ScratchDir, public ::testing::WithParamInterface<CreationFailure> {};

// The third target cannot be created: nothing is left of the first two, and
// the line names the third with the system's reason.
TEST_P(ReplacementCreation, FailsWholeNamingTheTarget) {
  const CreationFailure& c = GetParam();
  write_file(path("first.txt"), "old\n");
  const std::string bad = c.bad_target(dir_);
  const std::size_t before = files_in_dir();
  for (const Kind kind : {Kind::unnamed, Kind::named}) {
    SCOPED_TRACE(kind_name(kind));
    if (!use(kind, dir_)) continue;  // unnamed files: none on this file system
    std::string why;
    const std::optional<ReplacementSet> set =
        ReplacementSet::try_create({path("first.txt"), path("second.txt"), bad + "  ", path("fourth.txt")}, why);
    EXPECT_FALSE(set);
    EXPECT_EQ(why, "cannot create " + bad + ": " + c.reason);
    EXPECT_EQ(files_in_dir(), before);
    EXPECT_EQ(read_file(path("first.txt")), "old\n");
  }
  result_set_testing::set_hooks({});
}

INSTANTIATE_TEST_SUITE_P(
    EveryReason, ReplacementCreation,
    ::testing::Values(
        CreationFailure{"MissingDirectory", [](const fs::path& dir) { return (dir / "no-such-dir/x.txt").string(); },
                        "No such file or directory"},
        CreationFailure{"DirectoryThatIsAFile",
                        [](const fs::path& dir) {
                          write_file(dir / "plain", "");
                          return (dir / "plain/x.txt").string();
                        },
                        "Not a directory"},
        CreationFailure{"TargetThatIsADirectory",
                        [](const fs::path& dir) {
                          fs::create_directory(dir / "x.txt");
                          return (dir / "x.txt").string();
                        },
                        "Is a directory"},
        // A name of 250 characters fits, its hidden temporary does not.
        CreationFailure{"NameTooLongForItsTemporary",
                        [](const fs::path& dir) { return (dir / std::string(250, 'n')).string(); },
                        "File name too long"}),
    [](const ::testing::TestParamInfo<CreationFailure>& info) { return std::string(info.param.name); });

// ---- stop signals ----

// The name a stop line gives a signal.
std::string signal_name(int signal) {
  if (signal >= SIGRTMIN) return "SIGRTMIN+" + std::to_string(signal - SIGRTMIN);
  if (signal == SIGIO) return "SIGIO";  // the system also calls it SIGPOLL
  return std::string("SIG") + sigabbrev_np(signal);
}

std::string as_pattern(std::string text) {
  for (std::size_t at = text.find('+'); at != std::string::npos; at = text.find('+', at + 2)) text.insert(at, "\\");
  return text;
}

// A thread of the test's own that holds no signal, as the threads a library
// starts before main do; it lives until the process ends.
pthread_t start_spare_thread() {
  std::thread spare([] {
    for (;;) ::pause();
  });
  const pthread_t handle = spare.native_handle();
  spare.detach();
  return handle;
}

class StopSignals : public Replacements, public ::testing::WithParamInterface<std::tuple<int, Kind>> {};

TEST_P(StopSignals, EndTheRunWithOneLineAndNoTemporary) {
  const auto [signal, kind] = GetParam();
  if (!use(kind, dir_)) GTEST_SKIP() << "this file system makes no unnamed files";
  EXPECT_EXIT(
      {
        start_spare_thread();
        end_on_stop_signals("prog");
        ReplacementSet set = create();
        write_new(set);
        ::kill(::getpid(), signal);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(signal), "^prog: stopped by " + as_pattern(signal_name(signal)) + "\n$");
  expect_old_files_only();
}

INSTANTIATE_TEST_SUITE_P(EveryStopSignal, StopSignals,
                         ::testing::Combine(::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU,
                                                              SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                                                              SIGPWR, SIGSTKFLT, SIGRTMIN + 2),
                                            ::testing::Values(Kind::unnamed, Kind::named)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Kind>>& info) {
                           std::string name = signal_name(std::get<0>(info.param));
                           name.erase(std::remove(name.begin(), name.end(), '+'), name.end());
                           return name + kind_name(std::get<1>(info.param));
                         });

// Handlers installed before (a profiler's SIGPROF, a library's SIGUSR2, in
// either form) stay in place: their signals do not end the run.
volatile std::sig_atomic_t profiler_ticks = 0;
volatile std::sig_atomic_t library_calls = 0;

TEST(StopSignalsHandledBefore, KeepTheirHandlers) {
  EXPECT_EXIT(
      {
        ::signal(SIGPROF, [](int) { profiler_ticks = profiler_ticks + 1; });
        struct sigaction library {};
        library.sa_sigaction = [](int, siginfo_t*, void*) { library_calls = library_calls + 1; };
        library.sa_flags = SA_SIGINFO;
        ::sigaction(SIGUSR2, &library, nullptr);
        end_on_stop_signals("prog");
        std::raise(SIGPROF);
        std::raise(SIGUSR2);
        std::raise(SIGPROF);
        std::fprintf(stderr, "%d %d\n", static_cast<int>(profiler_ticks), static_cast<int>(library_calls));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^2 1\n$");
}

TEST(StopSignalsIgnored, StayIgnored) {
  EXPECT_EXIT(
      {
        ::signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        ::signal(SIGPIPE, SIG_IGN);
        end_on_stop_signals("prog");
        std::raise(SIGHUP);
        std::raise(SIGPIPE);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST_F(Replacements, AHeldStopSignalActsWhenReleased) {
  EXPECT_EXIT(
      {
        end_on_stop_signals("prog");
        ReplacementSet set = create();
        write_new(set);
        {
          StopSignalsHeld held;
          std::raise(SIGTERM);
          set.commit();
        }
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^prog: stopped by SIGTERM\n$");
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(read_file(targets[k]), new_text(k)) << k;
  EXPECT_EQ(files_in_dir(), 5u);
}

// ---- the moments a commit must survive, met every time through its seams ----

// A stop signal that a thread other than the main one takes while the main
// thread renames (as the system may hand a process-directed signal to any
// thread that does not hold it): the renames finish first, then the signal
// ends the process. The seam sends it to the spare thread after the first
// rename and waits until it is the main thread's to take.
TEST_F(Replacements, AStopSignalTakenByAnotherThreadWaitsForTheRenames) {
  EXPECT_EXIT(
      {
        static const pthread_t spare = start_spare_thread();
        end_on_stop_signals("prog");
        ReplacementSet set = create();
        write_new(set);
        result_set_testing::set_hooks({.after_rename = [](std::size_t k) {
          if (k != 0) return;
          ::pthread_kill(spare, SIGTERM);
          const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          for (;;) {
            sigset_t pending;
            ::sigpending(&pending);
            if (sigismember(&pending, SIGTERM)) return;
            if (std::chrono::steady_clock::now() > give_up) std::_Exit(3);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }});
        set.commit();
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "^prog: stopped by SIGTERM\n$");
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(read_file(targets[k]), new_text(k)) << k;
  EXPECT_EQ(files_in_dir(), 5u);
}

// A second stop signal while the first one's clean-up runs waits for it: the
// seam is a clean-up action, run before the set's, that sends another stop
// signal (the one being handled is held by the system anyway) to the process
// and to the spare thread.
TEST_P(ReplacementKinds, ASecondStopSignalCannotCutTheCleanUpShort) {
  EXPECT_EXIT(
      {
        static const pthread_t spare = start_spare_thread();
        end_on_stop_signals("prog");
        process::register_clean_up({[]() noexcept {
                                      ::kill(::getpid(), SIGINT);
                                      ::pthread_kill(spare, SIGINT);
                                      ::usleep(20000);  // time for the spare thread to pass it on
                                    },
                                    nullptr});
        ReplacementSet set = create();
        write_new(set);
        ::kill(::getpid(), SIGTERM);
        for (;;) ::pause();
      },
      ::testing::KilledBySignal(SIGTERM), "^prog: stopped by SIGTERM\n$");
  expect_old_files_only();
}

// Two processes commit sets to the same targets; the first is held after its
// first rename until the second has found the targets' folder taken. The set
// on disk is the second's, whole, and no temporary is left.
TEST_F(Replacements, TwoProcessesCommittingToTheSameTargetsTakeTurns) {
  int first_renamed[2], go_on[2], second_waits[2];
  ASSERT_EQ(::pipe(first_renamed), 0);
  ASSERT_EQ(::pipe(go_on), 0);
  static int signal_fd, wait_fd;

  const auto commit_in_child = [&](const char* text, result_set_testing::Hooks hooks) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    result_set_testing::set_hooks(hooks);
    std::string why;
    std::optional<ReplacementSet> set = ReplacementSet::try_create(targets, why);
    if (!set) std::_Exit(4);
    for (std::size_t k = 0; k < set->size(); ++k) set->file(k).edit("(A)", {std::string_view(text)});
    set->commit();
    std::_Exit(0);
  };

  signal_fd = first_renamed[1];
  wait_fd = go_on[0];
  const pid_t first = commit_in_child("first", {.after_rename = [](std::size_t k) {
                                                  if (k != 0) return;
                                                  char c = 'r';
                                                  if (::write(signal_fd, &c, 1) != 1) std::_Exit(5);
                                                  if (::read(wait_fd, &c, 1) != 1) std::_Exit(6);
                                                }});
  ASSERT_GT(first, 0);
  ::close(first_renamed[1]);
  char c = 0;
  ASSERT_EQ(::read(first_renamed[0], &c, 1), 1) << "the first process did not rename";

  // Made after the first process started, which so holds no end of it.
  ASSERT_EQ(::pipe(second_waits), 0);
  signal_fd = second_waits[1];
  const pid_t second = commit_in_child("second", {.lock_contended = [] {
                                                    char w = 'w';
                                                    if (::write(signal_fd, &w, 1) != 1) std::_Exit(5);
                                                  }});
  ASSERT_GT(second, 0);
  ::close(second_waits[1]);
  // Either the second waits for the folder, or it has committed already.
  [[maybe_unused]] const ssize_t waited = ::read(second_waits[0], &c, 1);
  ASSERT_EQ(::write(go_on[1], "g", 1), 1);

  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_EQ(::waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(read_file(targets[k]), "second\n") << k;
  EXPECT_EQ(files_in_dir(), 5u);
  for (const int fd : {first_renamed[0], go_on[0], go_on[1], second_waits[0]}) ::close(fd);
}

// A folder made at a target's name after the set was created: the commit is
// refused before anything is replaced.
TEST_P(ReplacementKinds, AFolderAtATargetNameIsFoundBeforeTheFirstRename) {
  EXPECT_EXIT(
      {
        ReplacementSet set = create();
        write_new(set);
        fs::remove(targets[2]);
        fs::create_directory(targets[2]);
        set.commit();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "^cannot replace .*file2.txt: Is a directory\n$");
  for (std::size_t k : {0, 1, 3}) EXPECT_EQ(read_file(targets[k]), old_text(k)) << k;
  EXPECT_EQ(files_in_dir(), 4u) << "three old files and the folder, no temporary";
}

// A rename the system refuses part-way (here: a folder made at the third
// target's name after the first rename): the line names the files already
// replaced.
TEST_P(ReplacementKinds, ARenameRefusedPartWayNamesTheFilesAlreadyReplaced) {
  static std::string third;
  third = targets[2];
  EXPECT_EXIT(
      {
        ReplacementSet set = create();
        write_new(set);
        result_set_testing::set_hooks({.after_rename = [](std::size_t k) {
          if (k != 0) return;
          fs::remove(third);
          fs::create_directory(third);
        }});
        set.commit();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1),
      "^cannot replace .*file2.txt: Is a directory; .*file0.txt and .*file1.txt are already replaced\n$");
  EXPECT_EQ(files_in_dir(), 4u) << "no temporary left";
}

// A process killed outright (SIGKILL) before its commit: its unnamed files go
// with it. Named temporaries, where the file system makes no unnamed files,
// stay; so this is what tells the two kinds apart.
TEST_P(ReplacementKinds, AProcessKilledBeforeItsCommitLeavesNoUnnamedFile) {
  EXPECT_EXIT(
      {
        ReplacementSet set = create();
        write_new(set);
        std::fflush(nullptr);
        std::raise(SIGKILL);
      },
      ::testing::KilledBySignal(SIGKILL), "^$");
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(read_file(targets[k]), old_text(k)) << k;
  EXPECT_EQ(files_in_dir(), GetParam() == Kind::named ? 9u : 4u);
}

// Killed outright while another process holds the folder's lock (here this
// one): the temporaries are named only once the commit has its locks.
TEST_F(Replacements, AProcessKilledWhileItWaitsForTheLockLeavesNothing) {
  if (!use(Kind::unnamed, dir_)) GTEST_SKIP() << "this file system makes no unnamed files";
  {
    FolderLocks held(targets, LockKind::exclusive);
    EXPECT_EXIT(
        {
          result_set_testing::set_hooks({.lock_contended = [] { std::raise(SIGKILL); }});
          ReplacementSet set = create();
          write_new(set);
          set.commit();
          std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "^$");
    EXPECT_EQ(files_in_dir(), 5u) << "the old files and the lock file of the holder";
  }
  expect_old_files_only();
}

// A link refused at the commit (here: the third target's folder was removed
// while the set was written, which only an unnamed file allows) is found
// before any rename: nothing is replaced and the names already made go too.
TEST_F(Replacements, ALinkRefusedReplacesNothing) {
  if (!use(Kind::unnamed, dir_)) GTEST_SKIP() << "this file system makes no unnamed files";
  fs::create_directory(path("sub"));
  targets = {targets[0], targets[1], path("sub/new.txt"), targets[3]};
  EXPECT_EXIT(
      {
        ReplacementSet set = create();
        write_new(set);
        fs::remove(path("sub"));
        set.commit();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "^cannot replace .*sub/new.txt: No such file or directory\n$");
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(read_file(path("file" + std::to_string(k) + ".txt")), old_text(k)) << k;
  EXPECT_EQ(files_in_dir(), 4u) << "no temporary left";
}

// A reservation never outlives the write: what is reserved beyond what was
// written is given back before the file is synced.
TEST_P(ReplacementKinds, ReservedRoomBeyondTheWrittenBytesIsGivenBack) {
  constexpr std::uintmax_t reserved = 10 << 20;
  std::string why;
  std::optional<ReplacementSet> set = ReplacementSet::try_create(targets, why, {reserved, reserved, 0, 0, reserved});
  ASSERT_TRUE(set) << why;
  std::uintmax_t most_reserved = 0;
  for (const fs::path& temporary : temporaries()) {
    struct stat st {};
    if (::stat(temporary.c_str(), &st) == 0)
      most_reserved = std::max(most_reserved, static_cast<std::uintmax_t>(st.st_blocks) * 512);
  }
  if (most_reserved < reserved) GTEST_SKIP() << "this file system does not reserve room";
  write_new(*set);
  set->file(4).edit("(A,$)", {"pending"});  // a line still open when the set is committed
  set->commit();
  for (const std::size_t k : {0, 1, 4}) {
    struct stat st {};
    ASSERT_EQ(::stat(targets[k].c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uintmax_t>(st.st_blocks) * 512, std::uintmax_t{1} << 20) << targets[k];
  }
  EXPECT_EQ(read_file(targets[0]), new_text(0));
  EXPECT_EQ(read_file(targets[4]), new_text(4) + "pending\n");
}

// A stop signal just after the commit made the folder's lock file, before its
// lock is asked for: the lock file goes with the temporaries.
TEST_F(Replacements, AStopSignalAsTheLockFileIsMadeLeavesNoLockFile) {
  EXPECT_EXIT(
      {
        end_on_stop_signals("prog");
        folder_lock_testing::set_opened_hook([] { std::raise(SIGTERM); });
        ReplacementSet set = create();
        write_new(set);
        set.commit();
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^prog: stopped by SIGTERM\n$");
  expect_old_files_only();
}

// In a folder with the sticky bit the system is asked, before any work, whether
// each target may be replaced, through a folder made for the asking beside it.
// A stop signal then (taken by another thread, as a library's may) acts only
// once that folder is gone.
TEST_F(Replacements, AStopSignalWhileASharedFolderIsAskedLeavesNothingOfTheAsking) {
  fs::permissions(dir_, fs::perms(01777));
  EXPECT_EXIT(
      {
        static const pthread_t spare = start_spare_thread();
        end_on_stop_signals("prog");
        result_set_testing::set_hooks({.probing = [] { ::pthread_kill(spare, SIGTERM); }});
        std::string why;
        const std::optional<ReplacementSet> set = ReplacementSet::try_create(targets, why);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "^prog: stopped by SIGTERM\n$");
  expect_old_files_only();
}

// The asking moves nothing, not even a folder put at a target's name just
// before it (the set then fails at the commit, which says so).
TEST_F(Replacements, AskingASharedFolderMovesNothing) {
  fs::permissions(dir_, fs::perms(01777));
  static std::string swapped;
  swapped = targets[4];
  static int asked = 0;
  asked = 0;
  result_set_testing::set_hooks({.probing = [] {
    if (++asked == 5) fs::create_directory(swapped);  // as the last target is asked
  }});
  std::string why;
  std::optional<ReplacementSet> set = ReplacementSet::try_create(targets, why);
  result_set_testing::set_hooks({});
  EXPECT_TRUE(set) << why;
  set.reset();
  EXPECT_TRUE(fs::is_directory(targets[4]));
  fs::remove(targets[4]);
  expect_old_files_only();
}

// A lock file left by a process that ended while it held the lock (SIGKILL)
// is taken as it stands and removed with the lock.
TEST_F(Replacements, ALockFileLeftBehindIsTakenAndRemoved) {
  write_file(path(lock_file_name), "");
  ReplacementSet set = create();
  write_new(set);
  set.commit();
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(read_file(targets[k]), new_text(k)) << k;
  EXPECT_EQ(files_in_dir(), 5u) << "the lock file is left";
}

// Room is reserved for what will be written, without changing a file's size;
// the files written are the same bytes as without a reservation.
TEST_P(ReplacementKinds, ReservedRoomLeavesTheWrittenBytesAsTheyAre) {
  std::string why;
  std::optional<ReplacementSet> set = ReplacementSet::try_create(targets, why, {100000, 0, 10, 100000, 5});
  ASSERT_TRUE(set) << why;
  const std::vector<fs::path> made = temporaries();
  EXPECT_EQ(made.size(), 5u);
  for (const fs::path& temporary : made) EXPECT_EQ(fs::file_size(temporary), 0u) << temporary;
  write_new(*set);
  set->commit();
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(read_file(targets[k]), new_text(k)) << k;
  EXPECT_EQ(files_in_dir(), 5u);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ReplacementKinds, ::testing::Values(Kind::unnamed, Kind::named),
                         [](const ::testing::TestParamInfo<Kind>& info) { return kind_name(info.param); });

}  // namespace
}  // namespace quorix
