#include "result_sets/folder_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "textio_test_support.hpp"

namespace quorix {
namespace {

namespace fs = std::filesystem;
using textio::testing::ScratchDir;

class FolderLock : public ScratchDir {
 protected:
  void TearDown() override {
    folder_lock_testing::set_contended_hook(nullptr);
    folder_lock_testing::set_opened_hook(nullptr);
    ScratchDir::TearDown();
  }

  // The descriptors of this process open on `file`.
  static std::size_t descriptors_open_on(const fs::path& file) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code unreadable;  // the iterator's own descriptor is gone by now
      if (fs::read_symlink(entry.path(), unreadable) == file) ++count;
    }
    return count;
  }
};

// The folder's lock held by another open file description (as another run
// holds it) and an exception out of the wait's start: the lock file the
// constructor opened is closed and off the list a stop walks, so a later lock
// of the folder takes and lets go of it as ever.
TEST_F(FolderLock, AnExceptionWhileLockingLeavesNoLockFileOpen) {
  const fs::path lock_file = dir_ / lock_file_name;
  const int other = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  ASSERT_GE(other, 0);
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &range), 0);
  folder_lock_testing::set_contended_hook([] { throw std::runtime_error("no wait"); });

  EXPECT_THROW(FolderLocks({path("file.txt")}, LockKind::exclusive), std::runtime_error);
  EXPECT_EQ(descriptors_open_on(lock_file), 1u) << "the lock file is left open";

  ::close(other);
  folder_lock_testing::set_contended_hook(nullptr);
  { const FolderLocks again({path("file.txt")}, LockKind::exclusive); }
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file))) << "the lock file is left";
}

// The lock file moved away while held and a link to it put at its name: the
// name is looked at without following the link, so the link is not the lock
// file and stays when the lock is let go.
TEST_F(FolderLock, ALinkAtTheNameIsNotRemovedWithTheLock) {
  const fs::path lock_file = dir_ / lock_file_name;
  {
    const FolderLocks locks({path("file.txt")}, LockKind::exclusive);
    fs::rename(lock_file, dir_ / "moved");
    fs::create_symlink("moved", lock_file);
  }
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(lock_file)));
  EXPECT_TRUE(fs::exists(dir_ / "moved"));
}

// The paths a test's hooks act on: a hook is a plain function.
std::string hooked_lock_file;

// A lock file removed each time it is opened, as if by ever new last holders:
// the lock is asked for anew a bounded number of times, then done without.
// The child ends by an alarm if it never stops asking.
TEST_F(FolderLock, ALockFileRemovedAtEveryTurnIsGivenUpOn) {
  hooked_lock_file = path(lock_file_name);
  EXPECT_EXIT(
      {
        ::alarm(60);
        folder_lock_testing::set_opened_hook([] { ::unlink(hooked_lock_file.c_str()); });
        const FolderLocks locks({path("file.txt")}, LockKind::exclusive);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "^cannot lock folder [^\n]*: [^\n]*/\\.quorix\\.lock was removed or replaced at each of [0-9]+ tries to lock "
      "it; going on without its lock\n$");
}

// The working folder removed before its lock is asked for (a run's folder
// removed during its chain): there is nothing to lock and nothing is said;
// what is done there next fails with its own line.
TEST_F(FolderLock, ARemovedFolderIsNotLocked) {
  EXPECT_EXIT(
      {
        ::alarm(60);
        if (::chdir(dir_.c_str()) != 0 || ::rmdir(dir_.c_str()) != 0) std::_Exit(2);
        const FolderLocks exclusive({"file.txt"}, LockKind::exclusive);
        const FolderLocks shared({"file.txt"}, LockKind::shared);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace quorix
