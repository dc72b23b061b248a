#include "folder_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <tuple>

#include "process/clean_up.hpp"
#include "process/process_end.hpp"
#include "process/stop_safe_list.hpp"
#include "process/stop_signals.hpp"

namespace quorix {

using process::runtime_stop;
using process::StopSignalsHeld;
using process::system_reason;

struct FolderLocks::Folder {
  std::string name;
  std::string lock_path;  // formed before the lock is taken: the signal handler reads it
  dev_t device = 0;
  ino_t inode = 0;
  int lock_fd = -1;       // the lock file, locked; -1 when unlocked
  bool may_remove = false;  // opened for writing, so it may take the lock to itself
  int directory_fd = -1;  // for the sync; -1 where the folder cannot be opened
  // The list of locks held, for the clean-up at any end of the process.
  Folder* previous = nullptr;
  Folder* next = nullptr;
  bool listed = false;
};

namespace {

using Folder = FolderLocks::Folder;

void (*contended_hook)() = nullptr;
void (*opened_hook)() = nullptr;

// The lock files open, their locks held or waited for, for a stop to give up.
process::StopSafeList<Folder> held_locks;

void list(Folder& f) { held_locks.add(f); }
void unlist(Folder& f) { held_locks.remove(f); }

struct flock whole_file(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock was taken on the file that still bears the name: its last holder
// may have removed it meanwhile, and another process made a new one.
bool still_named(int fd, const std::string& path) {
  struct stat opened {}, named {};
  return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && same_file(opened, named);
}

// Unlocks, and removes the lock file when no other process holds it:
// async-signal-safe. The lock is taken to itself first, so that no process
// holds a file that is no longer named.
void unlock(Folder& f) noexcept {
  if (f.lock_fd < 0) return;
  struct flock exclusive = whole_file(F_WRLCK);
  if (f.may_remove && ::fcntl(f.lock_fd, F_OFD_SETLK, &exclusive) == 0) {
    struct stat opened {}, named {};
    if (::fstat(f.lock_fd, &opened) == 0 && ::stat(f.lock_path.c_str(), &named) == 0 && same_file(opened, named))
      ::unlink(f.lock_path.c_str());
  }
  ::close(f.lock_fd);
  f.lock_fd = -1;
}

void unlock_held_in_signal_handler() noexcept {
  for (Folder* f = held_locks.first(); f != nullptr; f = f->next) unlock(*f);
}

void unlock_held_at_end() {
  while (held_locks.first() != nullptr) {
    Folder& f = *held_locks.first();
    StopSignalsHeld held;
    unlock(f);
    unlist(f);
  }
}

// One line on the error stream if the wait lasts more than a second; a
// thread of its own, since the main thread waits in the system.
class WaitNotice {
 public:
  explicit WaitNotice(const std::string& folder) : line_("waiting for another run's lock on folder " + folder + "\n") {
    StopSignalsHeld held;  // the new thread never takes a stop signal
    thread_ = std::jthread([this](std::stop_token stop) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!wake_.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; }) && !stop.stop_requested())
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line_.data(), line_.size());
    });
  }

 private:
  const std::string line_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // stopped and joined first of all
};

struct Opened {
  int fd = -1;
  bool writable = false;
  bool nobody_holds = false;  // no lock file, and none can be made here
};

// The folder's lock file, made open to every user who can write the folder.
// A shared lock needs only to read it: one made by another user will do.
Opened open_lock_file(const std::string& path, LockKind kind) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fchmod(fd, 0666);
    return {fd, true};
  }
  if (errno == EEXIST) return {::open(path.c_str(), O_RDWR | O_CLOEXEC), true};
  if (kind == LockKind::shared && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    const int refused = errno;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return {fd, false};
    if (errno == ENOENT) return {-1, false, true};
    errno = refused;
  }
  return {};
}

// Opens the lock file and records it in one step, with the stop signals held:
// a stop at any moment after, while waiting for the lock or holding it,
// closes it and removes a file it may have made that no one else holds.
Opened open_and_record(Folder& f, LockKind kind) {
  StopSignalsHeld held;
  const Opened opened = open_lock_file(f.lock_path, kind);
  if (opened.fd >= 0) {
    f.lock_fd = opened.fd;
    f.may_remove = opened.writable;
    list(f);
  }
  return opened;
}

// Closes a lock file whose lock was not had, leaving the file; errno is kept.
void forget(Folder& f) {
  const int error = errno;
  StopSignalsHeld held;
  unlist(f);
  ::close(f.lock_fd);
  f.lock_fd = -1;
  errno = error;
}

enum class Outcome { locked, none_needed, failed };

// Takes the folder's lock; on failure errno holds the reason.
Outcome lock_folder(Folder& f, LockKind kind) {
  std::optional<WaitNotice> notice;
  for (;;) {
    const Opened opened = open_and_record(f, kind);
    if (opened.nobody_holds) return Outcome::none_needed;
    if (opened.fd < 0) {
      if (errno == ENOENT) continue;  // removed by its last holder between the two opens
      return Outcome::failed;
    }
    if (opened_hook != nullptr) opened_hook();
    struct flock range = whole_file(kind == LockKind::shared ? F_RDLCK : F_WRLCK);
    int result = ::fcntl(f.lock_fd, F_OFD_SETLK, &range);
    if (result != 0 && (errno == EAGAIN || errno == EACCES)) {
      if (!notice) {
        if (contended_hook != nullptr) contended_hook();
        notice.emplace(f.name);
      }
      while ((result = ::fcntl(f.lock_fd, F_OFD_SETLKW, &range)) != 0 && errno == EINTR) {
      }
    }
    if (result != 0 && errno != ESTALE) {  // a network file system's answer for a file removed meanwhile
      forget(f);
      return Outcome::failed;
    }
    if (result == 0 && still_named(f.lock_fd, f.lock_path)) return Outcome::locked;
    forget(f);
  }
}

}  // namespace

std::string directory_of(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

void folder_lock_testing::set_contended_hook(void (*contended)()) { contended_hook = contended; }
void folder_lock_testing::set_opened_hook(void (*opened)()) { opened_hook = opened; }

FolderLocks::FolderLocks(const std::vector<std::string>& files, LockKind kind) {
  process::register_clean_up({unlock_held_in_signal_handler, unlock_held_at_end});
  for (const std::string& file : files) {
    auto f = std::make_unique<Folder>();
    f->name = directory_of(file);
    f->lock_path = f->name + "/" + lock_file_name;
    // A folder that cannot be looked up cannot be renamed into either: its
    // absence is reported by what the caller does there.
    struct stat st {};
    if (::stat(f->name.c_str(), &st) != 0) continue;
    f->device = st.st_dev;
    f->inode = st.st_ino;
    const bool known = std::any_of(folders_.begin(), folders_.end(), [&](const std::unique_ptr<Folder>& k) {
      return k->device == f->device && k->inode == f->inode;
    });
    if (!known) folders_.push_back(std::move(f));
  }
  std::sort(folders_.begin(), folders_.end(), [](const std::unique_ptr<Folder>& a, const std::unique_ptr<Folder>& b) {
    return std::tie(a->device, a->inode) < std::tie(b->device, b->inode);
  });
  for (const std::unique_ptr<Folder>& f : folders_) {
    if (lock_folder(*f, kind) == Outcome::failed)
      process::write_error_line("cannot lock folder " + f->name + ": " + system_reason() +
                                "; going on without its lock");
    if (kind == LockKind::exclusive) f->directory_fd = ::open(f->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
}

FolderLocks::~FolderLocks() {
  release();
  for (const std::unique_ptr<Folder>& f : folders_)
    if (f->directory_fd >= 0) ::close(f->directory_fd);
}

void FolderLocks::release() noexcept {
  for (const std::unique_ptr<Folder>& f : folders_) {
    StopSignalsHeld held;
    unlock(*f);
    unlist(*f);
  }
}

// A rename is on the disk only once its folder is. A folder that cannot be
// opened (mode 0333) cannot be synced by itself (a descriptor opened for the
// path alone refuses fsync): its whole file system is, through the lock file.
// A file system that cannot sync a folder (EINVAL) has nothing to sync.
void FolderLocks::sync() const {
  for (const std::unique_ptr<Folder>& f : folders_) {
    int result = 0;
    if (f->directory_fd >= 0) {
      result = ::fsync(f->directory_fd);
    } else if (f->lock_fd >= 0) {
      result = ::syncfs(f->lock_fd);
    }
    if (result != 0 && errno != EINVAL && errno != EROFS)
      runtime_stop("write error on " + f->name + ": " + system_reason());
  }
}

}  // namespace quorix
