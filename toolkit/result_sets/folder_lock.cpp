#include "result_sets/folder_lock.hpp"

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
#include <system_error>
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
  explicit Folder(std::string folder) : name(std::move(folder)), lock_path(name + "/" + lock_file_name) {}
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();  // unlocks and leaves the list, however its owner ends

  const std::string name;
  const std::string lock_path;  // formed before the lock is taken: the signal handler reads it
  dev_t device = 0;
  ino_t inode = 0;
  int lock_fd = -1;       // the lock file, locked; -1 when unlocked
  bool may_remove = false;  // opened for writing, so it may take the lock to itself
  bool none_stood = false;  // done without: no lock file, and none could be made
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

// How often a lock is taken anew because its file was removed or replaced
// meanwhile: runs that take turns do so a few times; past this, something
// else keeps changing the name, and waiting on it would never end.
constexpr int most_attempts = 4096;

struct flock whole_file(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  return range;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name itself, not what a link there points to.
bool name_stat(const std::string& path, struct stat& st) noexcept {
  return ::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The file open is the one that bears the name: its last holder may have
// removed it meanwhile, and another process made a new one. Async-signal-safe.
bool still_named(const Folder& f) noexcept {
  struct stat opened {}, named {};
  return ::fstat(f.lock_fd, &opened) == 0 && name_stat(f.lock_path, named) && same_file(opened, named);
}

// Unlocks, and removes the lock file when no other process holds it:
// async-signal-safe. The lock is taken to itself first, so that no process
// holds a file that is no longer named.
void unlock(Folder& f) noexcept {
  if (f.lock_fd < 0) return;
  struct flock exclusive = whole_file(F_WRLCK);
  if (f.may_remove && ::fcntl(f.lock_fd, F_OFD_SETLK, &exclusive) == 0 && still_named(f))
    ::unlink(f.lock_path.c_str());
  ::close(f.lock_fd);
  f.lock_fd = -1;
}

void release_lock(Folder& f) noexcept {
  StopSignalsHeld held;
  unlock(f);
  held_locks.remove(f);
}

void unlock_held_in_signal_handler() noexcept {
  for (Folder* f = held_locks.first(); f != nullptr; f = f->next) unlock(*f);
}

void unlock_held_at_end() {
  while (held_locks.first() != nullptr) release_lock(*held_locks.first());
}

// One line on the error stream if the wait lasts more than a second; a
// thread of its own, since the main thread waits in the system. The line is
// a courtesy: where no thread can be started (a limit on processes), it is
// written at once and the wait goes on without the thread.
class WaitNotice {
 public:
  explicit WaitNotice(const std::string& folder) : line_("waiting for another run's lock on folder " + folder + "\n") {
    StopSignalsHeld held;  // the new thread never takes a stop signal
    try {
      thread_ = std::jthread([this](std::stop_token stop) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!wake_.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; }) && !stop.stop_requested())
          [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line_.data(), line_.size());
      });
    } catch (const std::system_error&) {
      process::write_error_line(std::string_view(line_).substr(0, line_.size() - 1));
    }
  }

 private:
  const std::string line_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // stopped and joined first of all
};

// What stands at the lock file's name.
enum class Found {
  lock_file,     // opened (or made): fd is set
  removed,       // nothing there: its last holder removed it between two looks
  folder_gone,   // the folder was removed (or replaced by a file)
  nobody_holds,  // no lock file, and none can be made here
  not_regular,   // a link, a FIFO, a folder...: never another program's file to lock
  failed,        // errno holds the reason
};

struct Opened {
  Found found = Found::failed;
  int fd = -1;
  bool writable = false;
};

// Opened without following a link, without waiting for a FIFO's other end,
// and never as a terminal: the name may hold anything.
constexpr int lock_file_flags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

// An existing lock file, looked at before it is opened so that nothing but a
// regular file is opened, and again once open, since the name may change
// between the two.
Opened open_existing(const std::string& path, int access) {
  struct stat st {};
  if (!name_stat(path, st)) return {errno == ENOENT ? Found::removed : Found::failed};
  if (!S_ISREG(st.st_mode)) return {Found::not_regular};
  const int fd = ::open(path.c_str(), access | lock_file_flags);
  if (fd < 0) {
    if (errno == ENOENT) return {Found::removed};
    const int error = errno;
    if (name_stat(path, st) && !S_ISREG(st.st_mode)) return {Found::not_regular};
    errno = error;
    return {Found::failed};
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return {S_ISREG(st.st_mode) ? Found::failed : Found::not_regular};
  }
  return {Found::lock_file, fd, access == O_RDWR};
}

bool refused_for_writing(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The folder's lock file, made if there is none, with the permissions the
// umask gives. An existing one is opened for reading and writing, so that its
// holder may remove it. A shared lock needs only read access: where the file
// cannot be written (another user's, or a folder this process cannot write),
// it is opened for reading, and where none can be made it is done without.
Opened open_lock_file(const std::string& path, LockKind kind) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | lock_file_flags, 0666);
  if (fd >= 0) return {Found::lock_file, fd, true};
  const bool exists = errno == EEXIST;
  if (errno == ENOENT || errno == ENOTDIR) return {Found::folder_gone};
  Opened opened = exists ? open_existing(path, O_RDWR) : Opened{};
  const int refused = errno;  // why it could not be made, or opened for writing
  if (kind == LockKind::exclusive || opened.found != Found::failed || !refused_for_writing(refused)) return opened;
  opened = open_existing(path, O_RDONLY);
  if (!exists && opened.found == Found::removed) return {Found::nobody_holds};
  if (!exists && opened.found == Found::failed) errno = refused;
  return opened;
}

// Opens the lock file and records it in one step, with the stop signals held:
// a stop at any moment after, while waiting for the lock or holding it,
// closes it and removes a file it may have made that no one else holds.
Found open_and_record(Folder& f, LockKind kind) {
  StopSignalsHeld held;
  const Opened opened = open_lock_file(f.lock_path, kind);
  if (opened.found == Found::lock_file) {
    f.lock_fd = opened.fd;
    f.may_remove = opened.writable;
    held_locks.add(f);
  }
  return opened.found;
}

// Closes a lock file whose lock was not had, leaving the file; errno is kept.
void forget(Folder& f) {
  const int error = errno;
  StopSignalsHeld held;
  held_locks.remove(f);
  ::close(f.lock_fd);
  f.lock_fd = -1;
  errno = error;
}

// Takes the folder's lock, or does without it where there is none to take;
// the reason, when the lock cannot be had.
std::optional<std::string> lock_folder(Folder& f, LockKind kind) {
  std::optional<WaitNotice> notice;
  for (int attempt = 0; attempt < most_attempts; ++attempt) {
    switch (open_and_record(f, kind)) {
      case Found::lock_file:
        break;
      case Found::removed:
        continue;
      case Found::folder_gone:  // what the caller does there fails, and says so
        return std::nullopt;
      case Found::nobody_holds:
        f.none_stood = true;
        return std::nullopt;
      case Found::not_regular:
        return f.lock_path + " is not a regular file";
      case Found::failed:
        return system_reason();
    }
    if (opened_hook != nullptr) opened_hook();
    struct flock range = whole_file(kind == LockKind::shared ? F_RDLCK : F_WRLCK);
    int result = ::fcntl(f.lock_fd, F_OFD_SETLK, &range);
    if (result != 0 && (errno == EAGAIN || errno == EACCES)) {
      if (!notice) {
        // The console that led to the wait is out before it, so that a log
        // of both streams shows it before the wait's line and keeps it
        // whatever ends the wait. A console that cannot be written is said
        // at the end of the process, with its reason.
        process::write_out_standard_output();
        if (contended_hook != nullptr) contended_hook();
        notice.emplace(f.name);
      }
      while ((result = ::fcntl(f.lock_fd, F_OFD_SETLKW, &range)) != 0 && errno == EINTR) {
      }
    }
    if (result != 0 && errno != ESTALE) {  // a network file system's answer for a file removed meanwhile
      const std::string reason = system_reason();
      forget(f);
      return reason;
    }
    if (result == 0 && still_named(f)) return std::nullopt;
    forget(f);
  }
  return f.lock_path + " was removed or replaced at each of " + std::to_string(most_attempts) + " tries to lock it";
}

}  // namespace

FolderLocks::Folder::~Folder() {
  release_lock(*this);
  if (directory_fd >= 0) ::close(directory_fd);
}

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
    auto f = std::make_unique<Folder>(directory_of(file));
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
    if (const auto reason = lock_folder(*f, kind))
      process::write_error_line("cannot lock folder " + f->name + ": " + *reason + "; going on without its lock");
    if (kind == LockKind::exclusive) f->directory_fd = ::open(f->name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
}

FolderLocks::~FolderLocks() = default;

bool FolderLocks::all_held() const {
  return std::all_of(folders_.begin(), folders_.end(),
                     [](const std::unique_ptr<Folder>& f) { return f->lock_fd >= 0; });
}

bool FolderLocks::lock_file_appeared() const {
  return std::any_of(folders_.begin(), folders_.end(), [](const std::unique_ptr<Folder>& f) {
    struct stat st {};
    return f->none_stood && name_stat(f->lock_path, st);
  });
}

void FolderLocks::release() noexcept {
  for (const std::unique_ptr<Folder>& f : folders_) release_lock(*f);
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
