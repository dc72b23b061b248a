#include "result_set.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "process/clean_up.hpp"
#include "process/process_end.hpp"
#include "process/stop_signals.hpp"

namespace quorix {

using process::runtime_stop;
using process::StopSignalsHeld;
using process::system_reason;

struct ReplacementSet::Member {
  Member(std::string target_name, std::string temporary_name)
      : target(std::move(target_name)), temporary(std::move(temporary_name)) {}
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;
  ~Member();

  const std::string target;
  std::string temporary;  // formed before the file exists: the signal handler reads it
  std::optional<textio::OutStream> stream;
  // The list of unfinished temporaries.
  Member* previous = nullptr;
  Member* next = nullptr;
  bool listed = false;
};

namespace {

using Member = ReplacementSet::Member;

result_set_testing::Hooks hooks;

// Temporaries not yet renamed over their targets, for a stop to remove. An
// intrusive list with a trivially destructible head, so that nothing here is
// destroyed before the last stop of the process; changed only with the stop
// signals held, so that their handler never meets it half changed.
Member* first_unfinished = nullptr;

void list(Member& m) {
  StopSignalsHeld held;
  m.next = first_unfinished;
  if (first_unfinished != nullptr) first_unfinished->previous = &m;
  first_unfinished = &m;
  m.listed = true;
}

void unlist(Member& m) {
  if (!m.listed) return;
  StopSignalsHeld held;
  if (m.previous != nullptr) m.previous->next = m.next;
  if (m.next != nullptr) m.next->previous = m.previous;
  if (first_unfinished == &m) first_unfinished = m.next;
  m.previous = m.next = nullptr;
  m.listed = false;
}

// Closes the temporary without writing it out and removes it; the target stays as it was.
void abandon(Member& m) {
  if (!m.listed) return;
  ::unlink(m.temporary.c_str());
  if (m.stream) m.stream->discard();
  unlist(m);
}

// Every way the process ends removes the temporaries of unfinished sets.
void abandon_unfinished_sets() {
  while (first_unfinished != nullptr) abandon(*first_unfinished);
}

// Inside a signal handler: only unlink(2) on paths formed when the
// temporaries were created.
void remove_unfinished_temporaries() noexcept {
  for (const Member* m = first_unfinished; m != nullptr; m = m->next) ::unlink(m->temporary.c_str());
}

// A new file gets the permissions of the one it replaces, or those the umask
// gives; mkstemp alone would make it private to its owner.
mode_t mode_for_new_file(const std::string& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string directory_of(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : target.substr(0, slash);
}

// A hidden name in the target's directory, so that the rename stays within
// one file system; mkstemp fills in the X's.
std::string temporary_template(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, base) + "." + target.substr(base) + ".XXXXXX";
}

// The name itself, not what a link there points to: rename replaces a link.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Room on the disk for what will be written, without changing the file's
// size. False only when the disk (or the quota) has no room; a file system
// that cannot reserve leaves the question to the writes.
bool reserve_room(int fd, std::uintmax_t bytes) {
  if (bytes == 0) return true;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return true;
  return errno != ENOSPC && errno != EDQUOT;
}

// "A", "A and B", "A, B and C".
std::string listed_names(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k > 0) text += k + 1 == names.size() ? " and " : ", ";
    text += names[k];
  }
  return text;
}

// The target directories of a set, each once, locked in one order (by device
// and inode, which every process sees alike) so that two commits sharing
// directories never wait for each other in a circle. The same descriptors
// sync the directories after the renames; closing them unlocks.
class DirectoryLocks {
 public:
  explicit DirectoryLocks(const std::vector<std::unique_ptr<Member>>& members) {
    for (const auto& m : members) {
      const std::string name = directory_of(m->target);
      const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;  // a folder that cannot be read: renamed into without lock or sync
      struct stat st {};
      ::fstat(fd, &st);
      const bool known = std::any_of(directories_.begin(), directories_.end(), [&](const Directory& d) {
        return d.device == st.st_dev && d.inode == st.st_ino;
      });
      if (known) {
        ::close(fd);
        continue;
      }
      directories_.push_back({name, fd, st.st_dev, st.st_ino});
    }
    std::sort(directories_.begin(), directories_.end(), [](const Directory& a, const Directory& b) {
      return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
    });
    for (const Directory& d : directories_) {
      if (::flock(d.fd, LOCK_EX | LOCK_NB) == 0) continue;
      if (errno == EWOULDBLOCK && hooks.lock_contended != nullptr) hooks.lock_contended();
      while (::flock(d.fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~DirectoryLocks() {
    for (const Directory& d : directories_) ::close(d.fd);
  }
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

  // A rename is on the disk only once its directory is. A file system that
  // cannot sync a directory (EINVAL) has nothing to sync.
  void sync() const {
    for (const Directory& d : directories_)
      if (::fsync(d.fd) != 0 && errno != EINVAL && errno != EROFS)
        runtime_stop("write error on " + d.name + ": " + system_reason());
  }

 private:
  struct Directory {
    std::string name;
    int fd;
    dev_t device;
    ino_t inode;
  };
  std::vector<Directory> directories_;
};

}  // namespace

void result_set_testing::set_hooks(Hooks h) { hooks = h; }

ReplacementSet::Member::~Member() { abandon(*this); }

std::optional<ReplacementSet> ReplacementSet::try_create(const std::vector<std::string>& targets, std::string& why,
                                                         const std::vector<std::uintmax_t>& reserve) {
  process::register_clean_up({remove_unfinished_temporaries, abandon_unfinished_sets});
  ReplacementSet set;  // abandons what it holds if a later target fails
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const std::string target = textio::trim(targets[k]);
    // The rename at the end would fail on a directory.
    if (is_directory(target)) {
      why = "cannot create " + target + ": " + std::strerror(EISDIR);
      return std::nullopt;
    }
    Member& m = *set.members_.emplace_back(std::make_unique<Member>(target, temporary_template(target)));
    int fd = -1;
    int error = 0;
    {
      StopSignalsHeld held;  // listed from the moment it exists
      fd = ::mkstemp(m.temporary.data());
      error = errno;
      if (fd >= 0) list(m);
    }
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (fd >= 0 && file == nullptr) {
      error = errno;
      ::close(fd);
    }
    if (file == nullptr) {
      why = "cannot create " + target + ": " + std::strerror(error);
      return std::nullopt;
    }
    ::fchmod(fd, mode_for_new_file(target));
    m.stream = textio::OutStream::on_new_file(file, target);
    if (k < reserve.size() && !reserve_room(fd, reserve[k])) {
      why = "cannot create " + target + ": " + system_reason();
      return std::nullopt;
    }
  }
  return set;
}

ReplacementSet::ReplacementSet(ReplacementSet&&) noexcept = default;
ReplacementSet& ReplacementSet::operator=(ReplacementSet&&) noexcept = default;
ReplacementSet::~ReplacementSet() = default;

textio::OutStream& ReplacementSet::file(std::size_t k) { return *members_.at(k)->stream; }

void ReplacementSet::commit() {
  for (const auto& m : members_) m->stream->close();
  StopSignalsHeld held;
  const DirectoryLocks locks(members_);
  // A folder made at a target's name since the set was created: refused
  // before anything is replaced.
  for (const auto& m : members_)
    if (m->listed && is_directory(m->target)) runtime_stop("cannot replace " + m->target + ": " + std::strerror(EISDIR));
  std::vector<std::string> replaced;
  for (std::size_t k = 0; k < members_.size(); ++k) {
    Member& m = *members_[k];
    if (!m.listed) continue;  // committed before
    if (std::rename(m.temporary.c_str(), m.target.c_str()) != 0) {
      std::string line = "cannot replace " + m.target + ": " + system_reason();
      if (!replaced.empty())
        line += "; " + listed_names(replaced) + (replaced.size() == 1 ? " is" : " are") + " already replaced";
      locks.sync();
      runtime_stop(line);
    }
    unlist(m);
    replaced.push_back(m.target);
    if (hooks.after_rename != nullptr) hooks.after_rename(k);
  }
  locks.sync();
}

}  // namespace quorix
