// Runs of serialQuorix that meet another run's lock on their folder. The
// call seam stops (SIGSTOP) a first run amid its renames, where it holds the
// folder's lock, every time; a second run must then wait for it, which its
// line on the error stream shows, and what the second run does next is
// decided by the test, not by timing. Continued chains read their start state
// under the lock: what they meet there (a commit, a FIFO) and what their log
// keeps when a stop ends a wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "serial_support.hpp"

namespace quorix::e2e {
namespace {

constexpr int genes = 10;
constexpr int samples = 20;  // more samples than genes: no exact-fit line
constexpr const char* waiting_line = "waiting for another run's lock on folder .\n";
constexpr const char* result_files[] = {"percs1.txt", "betas1.txt", "logms1.txt", "cmats1.txt", "cbets1.txt"};
constexpr const char* not_regular_line =
    "cannot lock folder .: ./.quorix.lock is not a regular file; going on without its lock\n";

std::set<std::string> hidden_files(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".")) names.insert(entry.path().filename().string());
  return names;
}

// One data set of one counted step: its "perc" file holds the numbers of its
// final T ("cmat") and its "beta" file those of its final B ("cbet"), so a set
// whose files come from two runs shows in the numbers.
void expect_one_runs_whole_set(const fs::path& dir) {
  const std::string cmat = read_file(dir / "cmats1.txt");
  EXPECT_EQ(numbers_of(cmat).size(), static_cast<std::size_t>(genes * genes)) << cmat;
  EXPECT_EQ(numbers_of(read_file(dir / "percs1.txt")), numbers_of(cmat));
  EXPECT_EQ(numbers_of(read_file(dir / "betas1.txt")), numbers_of(read_file(dir / "cbets1.txt")));
}

// An open-file-description lock on a whole file, as a run takes its
// folder's: held by the test, it is another run's lock to the program.
bool lock_whole_file(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// The lock of a folder held by the test, as a run holds it: the lock file
// made (open to every user) and locked. Let go as its last holder does,
// removing the file.
class HeldFolderLock {
 public:
  explicit HeldFolderLock(const fs::path& dir) : path_(dir / ".quorix.lock") {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    held_ = fd_ >= 0 && ::fchmod(fd_, 0666) == 0 && lock_whole_file(fd_);
  }
  ~HeldFolderLock() { let_go(); }
  HeldFolderLock(const HeldFolderLock&) = delete;
  HeldFolderLock& operator=(const HeldFolderLock&) = delete;
  bool held() const { return held_; }
  void let_go() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
  bool held_ = false;
};

// The status of a run that must end by itself; one still running after a
// minute (a wait or a loop that never ends) is killed and reported.
std::optional<int> ended_within_a_minute(pid_t pid) {
  const std::optional<int> status = wait_within(pid, 60);
  if (!status) {
    ::kill(pid, SIGKILL);
    wait_for(pid);
  }
  return status;
}

// A process that opens the FIFO `fifo` for reading or writing (`access`),
// which waits until some process opens its other end, and then ends.
pid_t start_fifo_opener(const fs::path& fifo, int access) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::open(fifo.c_str(), access);
    ::_exit(0);
  }
  return pid;
}

// Whether the process is still waiting in its open of a FIFO for the other
// end; waits up to a minute for it to come there, and says false as soon as
// it has ended.
bool waits_in_its_open(pid_t opener) {
  const fs::path wchan = "/proc/" + std::to_string(opener) + "/wchan";
  const fs::path syscall = "/proc/" + std::to_string(opener) + "/syscall";
  for (int k = 0; k < 12000; ++k) {
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(opener), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
      return false;
    // Where the kernel names no waiting place, the call it waits in: openat.
    if (read_file(wchan) == "wait_for_partner" || read_file(syscall).starts_with("257 ")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A FIFO's other end that the run must not have woken: it still waits in its
// open, and is ended by the test.
void expect_still_waiting_and_end(pid_t& opener) {
  if (opener <= 0) return;
  EXPECT_TRUE(waits_in_its_open(opener)) << "the run opened the FIFO and woke its other end";
  ::kill(opener, SIGKILL);
  wait_for(opener);
  opener = -1;
}

class SerialLock : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = scratch_dir(std::string("serial_lock_") + info->name());
    write_data(dir / "array_s1.txt", samples, genes);
    for (const char* icont : {"0", "1"})
      write_file(dir / ("icont" + std::string(icont) + ".txt"),
                 group_text({std::to_string(samples), std::to_string(genes), "1", "array_s1.txt", "0.1", icont}));
    side = dir.parent_path() / dir.filename().concat(".side");
    fs::remove_all(side);
    fs::create_directories(side);
    for (const char* icont : {"0", "1"})
      write_file(side / ("icont" + std::string(icont)), std::string("1\nicont") + icont + ".txt\n");
  }
  void TearDown() override { fs::remove_all(side); }

  // The first run, stopped by the seam just before its rename number `before`.
  pid_t start_stopped_first(int before, const SerialChild& setup = {}) {
    SerialChild first = setup;
    first.environment = call_seam(side / "first.calls", before, SIGSTOP);
    const pid_t pid = start_serial(dir, side / "icont0", first);
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(wait_until_stopped(pid)) << "the first run did not reach its renames";
    return pid;
  }

  // Lets the first run go on and finish; it ends well.
  static void finish(pid_t first) {
    ::kill(first, SIGCONT);
    EXPECT_EQ(wait_for(first), 0);
  }

  fs::path dir, side;
};

// A stop signal while the run waits for the folder's lock: nothing of its own
// is renamed, so it ends at once, as during its chain: its line, its
// temporaries gone, ended by the signal. The first run's set is untouched by
// it and lands whole.
TEST_F(SerialLock, AStopSignalEndsTheWaitForTheLock) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    for (const char* name : result_files) write_file(dir / name, "the old file\n");
    const pid_t first = start_stopped_first(1);
    const std::set<std::string> hidden_before = hidden_files(dir);  // its temporaries and the lock

    const fs::path errors = side / ("second.stderr." + std::to_string(signal));
    const pid_t second = start_serial(dir, side / "icont0", {.error_file = errors, .spare_thread = true});
    ASSERT_GT(second, 0);
    EXPECT_TRUE(wait_for_text(errors, waiting_line, second)) << read_file(errors);
    ::kill(second, signal);
    const std::optional<int> status = wait_within(second, 60);
    if (!status) ::kill(second, SIGKILL);
    EXPECT_EQ(status, 128 + signal) << "the wait did not end";
    if (!status) wait_for(second);
    EXPECT_EQ(read_file(errors),
              std::string(waiting_line) + "serialQuorix: stopped by SIG" + sigabbrev_np(signal) + "\n");
    EXPECT_EQ(hidden_files(dir), hidden_before) << "the second run's temporaries are left";
    for (const char* name : result_files) EXPECT_EQ(read_file(dir / name), "the old file\n") << name;

    finish(first);
    expect_one_runs_whole_set(dir);
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{}) << "temporaries or the lock file are left";
  }
}

// A program that runs serialQuorix with its error stream where its standard
// output goes, as `serialQuorix > log 2>&1` does.
fs::path both_streams_to_one(const fs::path& folder) {
  const fs::path script = folder / "both_streams";
  write_file(script, "#!/bin/sh\nexec '" + serial_program() + "' 2>&1\n");
  fs::permissions(script, fs::perms(0755));
  return script;
}

// The console lines of a continued chain (ICONT = 1) before it reads its start state.
std::string console_before_the_start_state() {
  return "           1\n degree2=  0.000000000000000E+000\n" + open_lines("icont1.txt") +
         echo(samples, genes, 1, "array_s1.txt", "  0.100000000000000     ", 1);
}

// A continued chain waits where it cannot know for how long: for another
// run's lock (the test's), or in the open of its start state (the call seam
// holds it there). Its log of both streams in one file shows the console
// lines that led to the wait first, and a SIGTERM during the wait, which
// cannot write out what is still buffered, leaves them there, with its line
// after them.
TEST_F(SerialLock, AStopDuringAWaitLeavesTheConsoleLinesBeforeIt) {
  ASSERT_EQ(wait_for(start_serial(dir, side / "icont0")), 0);  // the start state
  const std::string cmat_lines = reading_lines("reading cmat :", "cmats1.txt");
  const std::string cbet_lines = reading_lines("reading cbet :", "cbets1.txt");
  const struct {
    const char* wait;
    const char* held_at;  // the file at whose opening the seam holds the run; none: the lock is held
    std::string shown;    // what the log shows of the wait, after the lines before the start state
  } cases[] = {
      {"another run's lock", nullptr, waiting_line},
      {"the open of cmat", "cmats1.txt", cmat_lines},
      {"the open of cbet", "cbets1.txt", cmat_lines + cbet_lines},
  };
  const fs::path program = both_streams_to_one(side);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wait);
    std::optional<HeldFolderLock> other;
    SerialChild setup{.output_file = side / "log", .program = program.string()};
    if (c.held_at == nullptr) {
      other.emplace(dir);
      ASSERT_TRUE(other->held());
    } else {
      setup.environment = call_seam_preload();
      setup.environment.push_back("QUORIX_SEAM_OPEN_SIGNAL=" + std::string(c.held_at) + " " + std::to_string(SIGSTOP));
    }
    const pid_t run = start_serial(dir, side / "icont1", setup);
    ASSERT_GT(run, 0);
    if (c.held_at == nullptr) {
      EXPECT_TRUE(wait_for_text(side / "log", waiting_line, run)) << read_file(side / "log");
    } else {
      EXPECT_TRUE(wait_until_stopped(run)) << "the run did not reach " << c.held_at;
    }
    ::kill(run, SIGTERM);
    ::kill(run, SIGCONT);
    EXPECT_EQ(ended_within_a_minute(run), 128 + SIGTERM);
    EXPECT_EQ(read_file(side / "log"),
              console_before_the_start_state() + c.shown + "serialQuorix: stopped by SIGTERM\n");
    other.reset();
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{}) << "the run left its lock file";
  }
}

// A continued chain reads "cmat" and "cbet" while another run is stopped
// between renaming its "cmat" and its "cbet": it waits, and starts from the
// other run's whole set. The old "cbet" is cut short, so that a start from
// the new "cmat" and the old "cbet" would end the run with a read error.
TEST_F(SerialLock, AContinuedChainReadsOneRunsWholeSet) {
  for (const char* name : result_files) write_file(dir / name, "the old file\n");
  write_file(dir / "cbets1.txt", "0.5 0.5\n");
  const pid_t first = start_stopped_first(5);
  EXPECT_EQ(numbers_of(read_file(dir / "cmats1.txt")).size(), static_cast<std::size_t>(genes * genes));

  const fs::path errors = side / "second.stderr";
  const pid_t second = start_serial(dir, side / "icont1", {.error_file = errors});
  ASSERT_GT(second, 0);
  EXPECT_TRUE(wait_for_text(errors, waiting_line, second)) << read_file(errors);
  finish(first);
  EXPECT_EQ(wait_for(second), 0);
  EXPECT_EQ(read_file(errors), waiting_line);
  expect_one_runs_whole_set(dir);
  EXPECT_EQ(hidden_files(dir), std::set<std::string>{});
}

// A continued chain of another user ("nobody") in a folder whose lock file,
// made by a commit under way, that user may read but not write: in a folder
// read-only to the user and in a shared folder with the sticky bit, the run
// waits for the commit and starts from its whole pair. The commit is held
// between its new "cmat" and its "cbet", and the old "cbet" is cut short, so
// a read that did not wait would stop at the end of that file. The folder
// then refuses the run its result files, which it says before its chain.
TEST_F(SerialLock, AnotherUsersContinuedChainWaitsForTheCommit) {
  if (::geteuid() != 0) GTEST_SKIP() << "the lock file of another user is made by root's run";
  const auto nobody = user_nobody();
  if (!nobody) GTEST_SKIP() << "there is no user nobody";
  const OpenFolder copies;
  ASSERT_FALSE(copies.path.empty());
  fs::copy_file(serial_program(), copies.path / "serialQuorix");
  const Umask mask(022);  // the lock file is the commit's user's alone to write
  const struct {
    const char* folder;
    mode_t mode;
    const char* refused;  // the line that skips the data set once its pair is read
  } cases[] = {
      {"read-only to the user", 0755, " cannot create percs1.txt: Permission denied\n"},
      {"shared, with the sticky bit", 01777,
       " cannot replace percs1.txt: Operation not permitted (another user's file, in a folder with the sticky "
       "bit)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    for (const char* name : result_files) write_file(dir / name, "the old file\n");
    write_file(dir / "cbets1.txt", "0.5 0.5\n");
    for (const auto& entry : fs::directory_iterator(dir)) ::chmod(entry.path().c_str(), 0644);
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    const pid_t first = start_stopped_first(5);

    const fs::path errors = side / ("second.stderr." + std::to_string(c.mode));
    const fs::path output = side / ("second.stdout." + std::to_string(c.mode));
    const pid_t second = start_serial(dir, side / "icont1",
                                      {.error_file = errors,
                                       .output_file = output,
                                       .program = (copies.path / "serialQuorix").string(),
                                       .user = nobody});
    ASSERT_GT(second, 0);
    EXPECT_TRUE(wait_for_text(errors, waiting_line, second)) << read_file(errors);
    finish(first);
    EXPECT_EQ(ended_within_a_minute(second), 1);
    EXPECT_EQ(read_file(errors), waiting_line);
    const std::string console = read_file(output);
    EXPECT_NE(console.find(reading_lines("reading cbet :", "cbets1.txt") + c.refused), std::string::npos)
        << console;
    expect_one_runs_whole_set(dir);
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{});
  }
  ::chmod(dir.c_str(), 0755);
}

// The device and inode of the file at `path`, as the call seam notes them.
std::string file_id(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The file (device and inode) that the last open of `name` got, from the
// call seam's notes; "none" when it was never opened.
std::string last_opened(const std::string& calls, const std::string& name) {
  std::string id = "none";
  for (const std::string& line : lines_of(calls))
    if (line.starts_with("open " + name + " ")) id = line.substr(line.rfind(' ') + 1);
  return id;
}

// Copies of the program and the call seam that "nobody" runs, in a folder
// every user can reach, wherever this checkout is.
struct NobodysCopies {
  NobodysCopies() {
    if (folder.path.empty()) return;
    fs::copy_file(serial_program(), folder.path / "serialQuorix");
    fs::copy_file(QUORIX_CALL_SEAM, folder.path / "call_seam.so");
  }
  fs::path calls() const { return folder.path / "calls"; }

  // A continued chain of nobody's (a folder of root's is one that user
  // cannot write), the seam noting its calls in calls() anew; its streams go
  // to reader.stdout and reader.stderr in `side`.
  SerialChild reader(std::pair<uid_t, gid_t> nobody, const fs::path& side) const {
    write_file(calls(), "");
    fs::permissions(calls(), fs::perms(0666));
    SerialChild setup{.error_file = side / "reader.stderr",
                      .output_file = side / "reader.stdout",
                      .program = (folder.path / "serialQuorix").string(),
                      .user = nobody};
    setup.environment = call_seam(calls());
    setup.environment[0] = "LD_PRELOAD=" + (folder.path / "call_seam.so").string();
    return setup;
  }

  OpenFolder folder;
};

constexpr const char* replaced_line =
    "cmats1.txt and cbets1.txt were replaced while they were read; reading them again\n";

// A continued chain of another user ("nobody") in a folder that user cannot
// write, where no lock file stands: its read of "cmat" and "cbet" takes no
// lock, and a commit of root's run meets it there. The call seam holds the
// reader at the moment that would split the pair, every time:
//   - between its two files, while the commit runs whole: the reader's
//     "cmat" is then no longer the file of that name;
//   - before its first file, while the commit is held between its new
//     "cmat" and its "cbet": the names still lead to the files read, but
//     the commit's lock file stands;
//   - the same, and then at its check, before it looks for a lock file,
//     while the commit ends: no lock file stands then and "cmat" still leads
//     to the file read; only "cbet" tells. Were the names looked at first,
//     they would have passed while the commit was under way, and the lock
//     file gone by the time it was looked for.
// Either way the reader reads the pair again, waiting for the commit where
// it is still under way, and starts from the commit's whole pair (the last
// files it opened); the folder then refuses it its result files.
TEST_F(SerialLock, AContinuedChainReadWithoutTheLockStartsFromOneCommitsPair) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's run commits in a folder of root's that nobody cannot write";
  const auto nobody = user_nobody();
  if (!nobody) GTEST_SKIP() << "there is no user nobody";
  const NobodysCopies copies;
  ASSERT_FALSE(copies.folder.path.empty());
  const Umask mask(022);  // the commit's lock file is root's alone to write
  const struct {
    const char* moment;
    const char* held_at;     // the reader's file at whose opening the seam holds it
    int commit_held_before;  // the rename before which the commit is held; 0: it runs whole
    bool held_at_check;      // held again at its check, where the held commit ends
    std::string errors;
  } cases[] = {
      {"a commit between the reader's two files", "cbets1.txt", 0, false, replaced_line},
      {"a commit under way while the reader reads both", "cmats1.txt", 5, false,
       std::string(replaced_line) + waiting_line},
      {"a commit that ends between the reader's read and its check", "cmats1.txt", 5, true, replaced_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const pid_t earlier = start_serial(dir, side / "icont0");  // the pair the reader finds
    ASSERT_GT(earlier, 0);
    ASSERT_EQ(wait_for(earlier), 0);
    for (const auto& entry : fs::directory_iterator(dir)) ::chmod(entry.path().c_str(), 0644);
    const std::string old_cmat = file_id(dir / "cmats1.txt");

    SerialChild reader = copies.reader(*nobody, side);
    reader.environment.push_back("QUORIX_SEAM_OPEN_SIGNAL=" + std::string(c.held_at) + " " + std::to_string(SIGSTOP));
    // Its first look at the lock file's name is its lock's, the second its check's.
    if (c.held_at_check)
      reader.environment.push_back("QUORIX_SEAM_LOOK_SIGNAL=.quorix.lock 2 " + std::to_string(SIGSTOP));
    const pid_t second = start_serial(dir, side / "icont1", reader);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(wait_until_stopped(second)) << "the reader did not reach " << c.held_at;

    pid_t first = -1;
    if (c.commit_held_before == 0) {
      ASSERT_GT(first = start_serial(dir, side / "icont0"), 0);
      EXPECT_EQ(wait_for(first), 0);
    } else {
      first = start_stopped_first(c.commit_held_before);
    }
    EXPECT_NE(file_id(dir / "cmats1.txt"), old_cmat) << "the commit did not replace cmat";
    ::kill(second, SIGCONT);
    if (c.held_at_check) {
      EXPECT_TRUE(wait_until_stopped(second)) << "the reader did not reach its check";
      finish(first);
      ::kill(second, SIGCONT);
    } else if (c.commit_held_before != 0) {
      EXPECT_TRUE(wait_for_text(side / "reader.stderr", waiting_line, second)) << read_file(side / "reader.stderr");
      finish(first);
    }
    EXPECT_EQ(ended_within_a_minute(second), 1);

    const std::string opened = read_file(copies.calls());
    EXPECT_EQ(last_opened(opened, "cmats1.txt"), file_id(dir / "cmats1.txt")) << opened;
    EXPECT_EQ(last_opened(opened, "cbets1.txt"), file_id(dir / "cbets1.txt")) << opened;
    EXPECT_EQ(read_file(side / "reader.stderr"), c.errors);
    const std::string console = read_file(side / "reader.stdout");
    const std::string tail = reading_lines("reading cmat :", "cmats1.txt") +
                             reading_lines("reading cbet :", "cbets1.txt") +
                             " cannot create percs1.txt: Permission denied\n";
    EXPECT_TRUE(console.ends_with(tail) && console.find("reading cmat") == console.rfind("reading cmat")) << console;
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{});
  }
}

// The same reader, whose "cmat" is replaced (by the test, as a commit would)
// between its open of it and its check at every read: the seam holds it at
// each open of "cbet". After 100 reads that all failed it stops, its start
// state and the other result files as they were.
TEST_F(SerialLock, AStartStateReplacedDuringEveryReadStopsTheRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "root replaces the files in a folder of root's that nobody cannot write";
  const auto nobody = user_nobody();
  if (!nobody) GTEST_SKIP() << "there is no user nobody";
  const NobodysCopies copies;
  ASSERT_FALSE(copies.folder.path.empty());
  const Umask mask(022);  // the files the test puts in place stay readable to nobody
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  ASSERT_EQ(wait_for(start_serial(dir, side / "icont0")), 0);
  for (const auto& entry : fs::directory_iterator(dir)) ::chmod(entry.path().c_str(), 0644);
  std::vector<std::string> before;
  for (const char* name : result_files) before.push_back(read_file(dir / name));

  SerialChild reader = copies.reader(*nobody, side);
  reader.environment.push_back("QUORIX_SEAM_OPEN_SIGNAL=cbets1.txt " + std::to_string(SIGSTOP) + " every");
  const pid_t run = start_serial(dir, side / "icont1", reader);
  ASSERT_GT(run, 0);
  for (int read = 1; read <= 100; ++read) {
    if (!wait_until_stopped(run)) {
      ADD_FAILURE() << "the reader ended before its read " << read;
      break;
    }
    write_file(dir / "cmats1.next", before[3]);  // the same "cmat", a new file
    fs::rename(dir / "cmats1.next", dir / "cmats1.txt");
    ::kill(run, SIGCONT);
  }
  EXPECT_EQ(ended_within_a_minute(run), 1);

  std::string errors;
  for (int read = 1; read < 100; ++read) errors += replaced_line;
  EXPECT_EQ(read_file(side / "reader.stderr"),
            errors + "cmats1.txt and cbets1.txt were replaced during each of 100 reads\n");
  const std::string console = read_file(side / "reader.stdout");
  EXPECT_TRUE(console.ends_with(reading_lines("reading cmat :", "cmats1.txt") +
                                reading_lines("reading cbet :", "cbets1.txt")) &&
              console.find("reading cmat") == console.rfind("reading cmat"))
      << console;
  for (std::size_t k = 0; k < before.size(); ++k)
    EXPECT_EQ(read_file(dir / result_files[k]), before[k]) << result_files[k];
  EXPECT_EQ(hidden_files(dir), std::set<std::string>{});
}

// A folder that can be written but not read (mode 0333), run in by an
// ordinary user: the lock holds there too (the second run waits for the
// first, stopped amid its renames), and the renames are put on the disk
// through the file system, since the folder cannot be opened to be synced.
// Root ignores a folder's permissions, so root runs the programs as "nobody",
// from copies it can reach whatever the folder of this checkout.
TEST_F(SerialLock, AWriteOnlyFolderStillLeavesOneRunsWholeSet) {
  std::optional<std::pair<uid_t, gid_t>> user;
  if (::geteuid() == 0) {
    user = user_nobody();
    if (!user) GTEST_SKIP() << "root ignores the folder's permissions, and there is no user nobody";
  }
  const OpenFolder copies;
  ASSERT_FALSE(copies.path.empty());
  fs::copy_file(serial_program(), copies.path / "serialQuorix");
  fs::copy_file(QUORIX_CALL_SEAM, copies.path / "call_seam.so");
  const fs::path calls = copies.path / "calls";
  write_file(calls, "");
  fs::permissions(calls, fs::perms(0666));
  // Every file the runs read or replace stays readable and writable to them.
  for (const char* name : result_files) write_file(dir / name, "the old file\n");
  const auto read_write = fs::perms(0666);
  for (const auto& entry : fs::directory_iterator(dir)) fs::permissions(entry.path(), read_write);
  fs::permissions(dir, fs::perms(0333));

  SerialChild setup{.program = (copies.path / "serialQuorix").string(), .user = user};
  setup.environment = call_seam(calls, 3, SIGSTOP);
  setup.environment[0] = "LD_PRELOAD=" + (copies.path / "call_seam.so").string();
  const pid_t first = start_serial(dir, side / "icont0", setup);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(wait_until_stopped(first)) << "the first run did not reach its renames";

  const fs::path errors = side / "second.stderr";
  setup.environment = call_seam(calls);
  setup.environment[0] = "LD_PRELOAD=" + (copies.path / "call_seam.so").string();
  setup.error_file = errors;
  const pid_t second = start_serial(dir, side / "icont0", setup);
  ASSERT_GT(second, 0);
  EXPECT_TRUE(wait_for_text(errors, waiting_line, second)) << read_file(errors);
  finish(first);
  EXPECT_EQ(wait_for(second), 0);
  fs::permissions(dir, fs::perms(0755));

  EXPECT_EQ(read_file(errors), waiting_line);
  expect_one_runs_whole_set(dir);
  EXPECT_EQ(hidden_files(dir), std::set<std::string>{});
  // Ten renames, each set's followed by a sync of the folder's file system.
  const std::vector<std::string> lines = lines_of(read_file(calls));
  std::size_t renames = 0;
  std::size_t synced_sets = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (lines[k].starts_with("rename ")) ++renames;
    if (lines[k].starts_with("syncfs ") && lines[k].ends_with(" = 0") && renames % 5 == 0 && renames > 0) ++synced_sets;
  }
  EXPECT_EQ(renames, 10u) << read_file(calls);
  EXPECT_EQ(synced_sets, 2u) << read_file(calls);
}

// A run whose folder is removed while it waits for another run's lock (the
// test's, let go once the folder is gone) ends as it did before folders were
// locked: the lock of a folder that is gone is not retried, and the rename
// there fails with its line.
TEST_F(SerialLock, AFolderRemovedMeanwhileEndsTheRunWithItsLine) {
  HeldFolderLock other(dir);
  ASSERT_TRUE(other.held());
  const fs::path errors = side / "run.stderr";
  const pid_t run = start_serial(dir, side / "icont0", {.error_file = errors});
  ASSERT_GT(run, 0);
  EXPECT_TRUE(wait_for_text(errors, waiting_line, run)) << read_file(errors);
  fs::remove_all(dir);
  other.let_go();
  EXPECT_EQ(ended_within_a_minute(run), 1) << "the run did not end by itself";
  EXPECT_EQ(read_file(errors), std::string(waiting_line) + "cannot replace percs1.txt: No such file or directory\n");
}

// A run whose folder is removed during its chain (here: once the chain has
// ended, the seam holding it at its first write-out, before it locks the
// folder) ends as it did before folders were locked, not trying the lock
// file of a folder that is gone again and again.
TEST_F(SerialLock, AFolderRemovedDuringTheChainEndsTheRunWithItsLine) {
  const fs::path errors = side / "run.stderr";
  SerialChild run_setup{.error_file = errors};
  run_setup.environment = call_seam_preload();
  run_setup.environment.push_back("QUORIX_SEAM_FSYNC_SIGNAL=1 " + std::to_string(SIGSTOP));
  const pid_t run = start_serial(dir, side / "icont0", run_setup);
  ASSERT_GT(run, 0);
  ASSERT_TRUE(wait_until_stopped(run)) << "the run did not reach its write-out";
  fs::remove_all(dir);
  ::kill(run, SIGCONT);
  EXPECT_EQ(ended_within_a_minute(run), 1) << "the run did not end by itself";
  EXPECT_EQ(read_file(errors), "cannot replace percs1.txt: No such file or directory\n");
}

// A run that must wait for the lock where the system starts no more threads
// for its user (a limit of one process): the line that says it waits comes
// at once, without a thread of its own, and the run keeps its chain. The
// limit binds no root process, so root runs the program as "nobody"; the
// program itself sets the limit (prlimit), after it became that user.
TEST_F(SerialLock, AWaitWhereNoThreadCanStartKeepsTheRunsSet) {
  if (std::system("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "no prlimit";
  std::optional<std::pair<uid_t, gid_t>> user;
  if (::geteuid() == 0) {
    user = user_nobody();
    if (!user) GTEST_SKIP() << "root is not bound by a limit of processes, and there is no user nobody";
  }
  const OpenFolder copies;
  ASSERT_FALSE(copies.path.empty());
  const fs::path program = copies.path / "serialQuorix";
  fs::copy_file(serial_program(), program);
  write_file(copies.path / "limited", "#!/bin/sh\nexec prlimit --nproc=1 '" + program.string() + "'\n");
  fs::permissions(copies.path / "limited", fs::perms(0755));
  fs::permissions(dir, fs::perms(0777));
  HeldFolderLock other(dir);
  ASSERT_TRUE(other.held());

  // A sanitized program's leak check at its end needs a thread of its own.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string no_leak_check =
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0";

  const fs::path errors = side / "run.stderr";
  const pid_t run = start_serial(dir, side / "icont0",
                                 {.error_file = errors,
                                  .environment = {no_leak_check},
                                  .program = (copies.path / "limited").string(),
                                  .user = user});
  ASSERT_GT(run, 0);
  EXPECT_TRUE(wait_for_text(errors, waiting_line, run)) << read_file(errors);
  other.let_go();
  EXPECT_EQ(ended_within_a_minute(run), 0);
  fs::permissions(dir, fs::perms(0755));
  EXPECT_EQ(read_file(errors), waiting_line);
  expect_one_runs_whole_set(dir);
  EXPECT_EQ(hidden_files(dir), std::set<std::string>{}) << "temporaries or the lock file are left";
}

// What stands at the lock file's name when it is not a regular file is
// neither followed nor waited on: the run says so, goes on without the lock,
// writes its set and leaves the thing as it was. A continued chain
// (ICONT = 1) reads its start state the same way, with the line once more.
TEST_F(SerialLock, WhatIsNoRegularFileAtTheLockFilesNameIsLeftAlone) {
  // A file another program holds locked, as a database would be.
  const fs::path database = side / "database";
  write_file(database, "records\n");
  const int database_fd = ::open(database.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_TRUE(database_fd >= 0 && lock_whole_file(database_fd));
  const fs::path at = dir / ".quorix.lock";
  pid_t fifo_reader = -1;
  const struct {
    const char* what;
    const char* icont;
    std::function<void()> plant;
  } cases[] = {
      {"a dangling symbolic link", "0", [&] { fs::create_symlink(side / "nowhere", at); }},
      {"a dangling symbolic link, continued chain", "1", [&] { fs::create_symlink(side / "nowhere", at); }},
      {"a symbolic link to a file held locked", "0", [&] { fs::create_symlink(database, at); }},
      {"a FIFO", "0", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
      {"a FIFO with a reader waiting", "0",
       [&] {
         ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
         fifo_reader = start_fifo_opener(at, O_RDONLY);
         ASSERT_TRUE(waits_in_its_open(fifo_reader)) << "the reader did not come to wait";
       }},
      {"a folder", "0", [&] { fs::create_directory(at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : result_files)
      if (c.icont == std::string("0")) fs::remove(dir / name);
    c.plant();
    const fs::file_status planted = fs::symlink_status(at);
    const fs::path link_target = fs::is_symlink(planted) ? fs::read_symlink(at) : fs::path();
    const fs::path errors = side / "run.stderr";
    const pid_t run = start_serial(dir, side / ("icont" + std::string(c.icont)), {.error_file = errors});
    ASSERT_GT(run, 0);
    EXPECT_EQ(ended_within_a_minute(run), 0) << "the run did not end by itself";
    EXPECT_EQ(read_file(errors), c.icont == std::string("0") ? std::string(not_regular_line)
                                                              : std::string(not_regular_line) + not_regular_line);
    expect_one_runs_whole_set(dir);
    EXPECT_EQ(fs::symlink_status(at).type(), planted.type());
    if (fs::is_symlink(planted)) {
      EXPECT_EQ(fs::read_symlink(at), link_target);
    }
    if (fs::is_directory(planted)) {
      EXPECT_TRUE(fs::is_empty(at));
    }
    EXPECT_FALSE(fs::exists(side / "nowhere"));
    expect_still_waiting_and_end(fifo_reader);
    fs::remove(at);
  }
  EXPECT_EQ(read_file(database), "records\n");
  ::close(database_fd);
}

// A start state is a file this program writes, always a regular one: a
// continued chain refuses anything else at "cmat" or "cbet" by its name,
// before its chain, without opening it: it neither waits for a FIFO's writer
// nor wakes one that waits, nor reads a device without end. Every file stays
// as it was, the thing at the name too. A folder is refused as before, by the
// system's reason.
TEST_F(SerialLock, AStartStateThatIsNoRegularFileIsRefusedByName) {
  ASSERT_EQ(wait_for(start_serial(dir, side / "icont0")), 0);
  pid_t fifo_writer = -1;
  const struct {
    const char* what;
    const char* name;
    std::function<void(const fs::path&)> plant;
    const char* reason;
  } cases[] = {
      {"a FIFO at cmat", "cmats1.txt", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
       "not a regular file"},
      {"a FIFO at cbet, a writer waiting", "cbets1.txt",
       [&](const fs::path& at) {
         ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
         fifo_writer = start_fifo_opener(at, O_WRONLY);
         ASSERT_TRUE(waits_in_its_open(fifo_writer)) << "the writer did not come to wait";
       },
       "not a regular file"},
      {"a link to /dev/zero at cbet", "cbets1.txt", [](const fs::path& at) { fs::create_symlink("/dev/zero", at); },
       "not a regular file"},
      {"a folder at cmat", "cmats1.txt", [](const fs::path& at) { fs::create_directory(at); }, "Is a directory"},
  };
  const std::string console_tail = reading_lines("reading cmat :", "cmats1.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path at = dir / c.name;
    const std::string state = read_file(at);
    fs::remove(at);
    c.plant(at);
    const fs::file_status planted = fs::symlink_status(at);
    const auto other_files = [&] {
      std::vector<std::string> texts;
      for (const char* name : result_files)
        if (name != std::string(c.name)) texts.push_back(read_file(dir / name));
      return texts;
    };
    const std::vector<std::string> before = other_files();

    const pid_t run =
        start_serial(dir, side / "icont1", {.error_file = side / "run.stderr", .output_file = side / "run.stdout"});
    ASSERT_GT(run, 0);
    EXPECT_EQ(ended_within_a_minute(run), 1);
    EXPECT_EQ(read_file(side / "run.stderr"), "cannot open " + std::string(c.name) + ": " + c.reason + "\n");
    const std::string console = read_file(side / "run.stdout");
    EXPECT_TRUE(console.ends_with(c.name == std::string("cmats1.txt")
                                      ? console_tail
                                      : console_tail + reading_lines("reading cbet :", "cbets1.txt")))
        << console;
    EXPECT_EQ(fs::symlink_status(at).type(), planted.type());
    EXPECT_EQ(other_files(), before);
    EXPECT_EQ(hidden_files(dir), std::set<std::string>{});
    expect_still_waiting_and_end(fifo_writer);
    fs::remove_all(at);
    write_file(at, state);
  }
}

// A FIFO at "cmat" holds no other run behind the continued chain's lock: the
// chain is refused, and a run of another data set that commits in the same
// folder is not held. That run starts once the chain has ended, or waits in
// its open of the FIFO, where it would hold its folder's lock for ever.
TEST_F(SerialLock, AStartStateThatNeverComesHoldsNoOtherRunsCommit) {
  ASSERT_EQ(wait_for(start_serial(dir, side / "icont0")), 0);
  fs::remove(dir / "cmats1.txt");
  ASSERT_EQ(::mkfifo((dir / "cmats1.txt").c_str(), 0644), 0);
  write_data(dir / "array_s2.txt", samples, genes, 2);
  write_file(dir / "other.txt",
             group_text({std::to_string(samples), std::to_string(genes), "1", "array_s2.txt", "0.1", "0"}));
  write_file(side / "other", "1\nother.txt\n");

  const pid_t chain = start_serial(dir, side / "icont1", {.error_file = side / "chain.stderr"});
  ASSERT_GT(chain, 0);
  waits_in_its_open(chain);
  const pid_t other = start_serial(dir, side / "other", {.error_file = side / "other.stderr"});
  ASSERT_GT(other, 0);
  EXPECT_EQ(ended_within_a_minute(other), 0) << "the other run's commit was held";
  EXPECT_EQ(ended_within_a_minute(chain), 1);
  EXPECT_EQ(read_file(side / "chain.stderr"), "cannot open cmats1.txt: not a regular file\n");
  EXPECT_EQ(read_file(side / "other.stderr"), "");
  EXPECT_EQ(numbers_of(read_file(dir / "cmats2.txt")).size(), static_cast<std::size_t>(genes * genes));
  EXPECT_TRUE(fs::is_fifo(dir / "cmats1.txt"));
  EXPECT_EQ(hidden_files(dir), std::set<std::string>{});
}

// The lock file is made with the permissions the umask gives, as the result
// files are: under umask 077 it is the user's alone. The first run is held
// amid its renames, where it holds the lock.
TEST_F(SerialLock, TheLockFileHasThePermissionsOfTheUmask) {
  pid_t first = -1;
  {
    const Umask mask(077);
    first = start_stopped_first(1);
  }
  struct stat st {};
  EXPECT_EQ(::lstat((dir / ".quorix.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  finish(first);
  EXPECT_FALSE(fs::exists(dir / ".quorix.lock"));
}

}  // namespace
}  // namespace quorix::e2e
