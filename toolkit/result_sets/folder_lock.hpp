// Locks that make the commits of result sets to one folder take turns, and
// let a reader take a set whole. A folder's lock is an open-file-description
// lock (fcntl) on a hidden file in it, LOCK_FILE_NAME: a file can be locked
// wherever the folder can be written, even when the folder cannot be read
// (mode 0333) and on network file systems, where a lock on the folder itself
// fails. The file exists only while some process holds the lock: the last
// holder removes it (one that could only read it leaves it to the next that
// can write it), and a process that finds it removed once it got the lock
// takes it anew. It is made with the permissions the umask gives, and only a
// regular file at that name is ever opened or locked.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace quorix {

inline constexpr const char* lock_file_name = ".quorix.lock";

enum class LockKind { shared, exclusive };

// The folder a file named `file` is in ("." for a bare name).
std::string directory_of(const std::string& file);

class FolderLocks {
 public:
  // Locks the folders of `files`, each once, in one order (by device and
  // inode, which every process sees alike) so that two processes sharing
  // folders never wait for each other in a circle. Waits with the stop
  // signals free, so that a stop ends the wait, and with standard output
  // written out first; a wait that lasts more than a second says so with one
  // line on the error stream:
  //   waiting for another run's lock on folder DIR
  // A folder whose lock cannot be had at all is said with one line, and the
  // work goes on without its lock:
  //   cannot lock folder DIR: <system reason>; going on without its lock
  //   cannot lock folder DIR: DIR/.quorix.lock is not a regular file; going on without its lock
  // (a link, a FIFO or a folder there is neither followed nor waited on). A
  // shared lock needs only to read the lock file, so it is had on another
  // user's lock file too; in a folder this process cannot write, where no
  // lock file stands, it is done without: no commit there is under way, but
  // one may begin, which the reader checks for (all_held). So
  // is the lock of a folder removed meanwhile: what the caller does there
  // fails and says so.
  FolderLocks(const std::vector<std::string>& files, LockKind kind);
  FolderLocks(const FolderLocks&) = delete;
  FolderLocks& operator=(const FolderLocks&) = delete;
  ~FolderLocks();  // unlocks

  // Puts the renames made in the folders on the disk: each folder is synced,
  // or, where it cannot be opened, its whole file system. Stops with
  //   write error on DIR: <system reason>
  void sync() const;
  // Whether the lock of every folder is held. Where one went without, a read
  // made under these locks was not held off from the commits there, and
  // checks afterwards that what it read is still one set.
  bool all_held() const;
  // Whether a lock file now stands in a folder where none stood when its
  // lock went without: a commit there may be under way.
  bool lock_file_appeared() const;
  // Unlocks now; the destructor then has nothing left to do.
  void release() noexcept;

  struct Folder;

 private:
  std::vector<std::unique_ptr<Folder>> folders_;
};

// Seams for tests: called when another process holds a folder's lock, just
// before this one waits for it; and when a lock file has just been opened (or
// made), before its lock is asked for.
namespace folder_lock_testing {
void set_contended_hook(void (*contended)());
void set_opened_hook(void (*opened)());
}

}  // namespace quorix
