#include "result_sets/result_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "result_sets/folder_lock.hpp"
#include "process/clean_up.hpp"
#include "process/process_end.hpp"
#include "process/stop_safe_list.hpp"
#include "process/stop_signals.hpp"

namespace quorix {

using process::runtime_stop;
using process::StopSignalsHeld;
using process::system_reason;

namespace {

// A file descriptor closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace

struct ReplacementSet::Member {
  explicit Member(std::string target_name) : target(std::move(target_name)) {}
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;
  ~Member();

  const std::string target;
  // Its hidden name beside the target; formed before the name exists, since
  // the signal handler reads it once `named` is set.
  std::string temporary;
  bool named = false;  // `temporary` stands on the disk: a stop removes it
  std::optional<textio::OutStream> stream;
  // Open until the rename: an unnamed file lives only while it is open, and
  // is given its name through it.
  OwnedFd file;
  // The list of members not yet renamed over their targets.
  Member* previous = nullptr;
  Member* next = nullptr;
  bool listed = false;
};

namespace {

using Member = ReplacementSet::Member;

result_set_testing::Hooks hooks;

// Members not yet renamed over their targets, for a stop to remove.
process::StopSafeList<Member> unfinished;

// Closes the temporary without writing it out and removes it; the target stays as it was.
void abandon(Member& m) {
  if (!m.listed) return;
  {
    StopSignalsHeld held;  // the handler never unlinks a name that another file may have taken since
    if (m.named) ::unlink(m.temporary.c_str());
    m.named = false;
  }
  if (m.stream) m.stream->discard();
  m.file.reset();
  unfinished.remove(m);
}

// Every way the process ends removes the temporaries of unfinished sets.
void abandon_unfinished_sets() {
  while (unfinished.first() != nullptr) abandon(*unfinished.first());
}

// Inside a signal handler: only unlink(2) on names formed before they existed.
// An unnamed file needs nothing: it goes with the process.
void remove_unfinished_temporaries() noexcept {
  for (const Member* m = unfinished.first(); m != nullptr; m = m->next)
    if (m->named) ::unlink(m->temporary.c_str());
}

// The permissions of the run's own regular file that it replaces, which the
// new one keeps. Nothing else at the name lends its mode (another user's
// file, whose owner chose it for a file of theirs; a link's target; a FIFO;
// set-user-ID bits): a new file takes what the umask leaves.
std::optional<mode_t> kept_permissions(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  return st.st_mode & 0777;
}

// The last component of a path.
std::string base_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name in the target's directory, so that the rename stays within
// one file system: ".NAME." and six letters or digits.
std::string hidden_prefix(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return target.substr(0, base) + "." + target.substr(base) + ".";
}
constexpr std::size_t suffix_length = 6;
constexpr int name_attempts = 100;  // a name taken by another file is tried again

// A suffix as mkstemp chooses one; `attempt` makes each try of one moment differ.
std::string random_suffix(int attempt) {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(::getpid()) << 40) ^ (static_cast<std::uint64_t>(attempt) << 20);
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (std::size_t k = 0; k < suffix_length; ++k) {
    x += 0x9e3779b97f4a7c15ULL;  // splitmix64
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    suffix += letters[(z ^ (z >> 31)) % (sizeof letters - 1)];
  }
  return suffix;
}

// Whether the system would refuse the commit's rename over the target: in a
// folder with the sticky bit, another user's file or link may not be
// replaced unless the folder is the user's or the user's privilege counts for
// it, which in a user namespace turns on the mapping of its owner and group.
// The system is asked rather than its rules modelled: the target is renamed
// onto a folder of this run's own beside it. The system first checks that
// the target's name may be removed (EPERM), and only then refuses to put a
// file over a folder (EISDIR), so nothing moves. The folder holds a folder,
// so that not even a folder put at the target's name meanwhile could be moved
// onto it, and in a sticky folder no other user can take it away. It is made
// and removed with the stop signals held: no stop leaves it.
bool refused_by_sticky_folder(const std::string& target) {
  const OwnedFd folder_fd(::open(directory_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat folder {};
  if (folder_fd.get() < 0 || ::fstat(folder_fd.get(), &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) return false;
  const int at = folder_fd.get();
  const std::string name = base_name(target);
  StopSignalsHeld held;
  std::string probe;
  for (int attempt = 0; attempt < name_attempts && probe.empty(); ++attempt) {
    const std::string tried = hidden_prefix(name) + random_suffix(attempt);
    if (::mkdirat(at, tried.c_str(), 0700) == 0) {
      probe = tried;
    } else if (errno != EEXIST) {
      return false;  // no folder can be made here: the question is left to the commit
    }
  }
  if (probe.empty()) return false;
  const std::string inner = probe + "/x";
  bool refused = false;
  if (::mkdirat(at, inner.c_str(), 0700) == 0) {
    if (hooks.probing != nullptr) hooks.probing();
    refused = ::renameat(at, name.c_str(), at, probe.c_str()) != 0 && errno == EPERM;
    ::unlinkat(at, inner.c_str(), AT_REMOVEDIR);
  }
  ::unlinkat(at, probe.c_str(), AT_REMOVEDIR);
  return refused;
}

// Gives the member a fresh hidden name through `make` (a descriptor, or 0
// for a link made; -1 with errno), trying another name while one is taken.
// Called with the stop signals held, so that the name is marked for removal
// the moment it exists. -1 with `error` set when no name could be made.
template <class Make>
int make_named(Member& m, int& error, Make make) {
  const std::string prefix = hidden_prefix(m.target);
  for (int attempt = 0; attempt < name_attempts; ++attempt) {
    m.temporary = prefix + random_suffix(attempt);
    const int result = make(m.temporary.c_str());
    if (result >= 0) {
      m.named = true;
      return result;
    }
    error = errno;
    if (error != EEXIST) return -1;
  }
  return -1;
}

// A named temporary, for a file system that makes no unnamed files. Made with
// mode 0666, so that the kernel applies the umask (or a default ACL).
int create_named(Member& m, int& error) {
  StopSignalsHeld held;
  return make_named(m, error,
                    [](const char* name) { return ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether an unnamed file can be given a name at the commit: through its
// entry in /proc, which needs no privilege, where /proc is there.
bool can_be_linked(int fd) {
  struct stat by_fd {};
  struct stat by_path {};
  return ::fstat(fd, &by_fd) == 0 && ::stat(fd_path(fd).c_str(), &by_path) == 0 && by_fd.st_dev == by_path.st_dev &&
         by_fd.st_ino == by_path.st_ino;
}

// An unnamed file in the target's folder, which goes with the process until
// it is linked: a process killed outright leaves nothing of it. -1 with
// `error` set when it cannot be made, or with `error` 0 where the file system
// (or the kernel) makes no unnamed files or /proc cannot name them.
int create_unnamed(const std::string& target, int& error) {
  error = 0;
  OwnedFd fd(::open(directory_of(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    // Older kernels take the flag for O_DIRECTORY alone (EISDIR) or refuse it.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) error = errno;
    return -1;
  }
  if (hooks.no_unnamed_files || !can_be_linked(fd.get())) return -1;
  // Its hidden name, made only at the commit, must fit the folder now.
  const std::string hidden = hidden_prefix(target) + std::string(suffix_length, 'X');
  const std::size_t base_length = hidden.size() - (hidden.rfind('/') + 1);
  struct statvfs fs {};
  if (hidden.size() >= PATH_MAX || (::fstatvfs(fd.get(), &fs) == 0 && fs.f_namemax > 0 && base_length > fs.f_namemax)) {
    error = ENAMETOOLONG;
    return -1;
  }
  return fd.release();
}

// Links an unnamed file under a fresh hidden name, with the stop signals held
// by the caller. False with errno.
bool link_unnamed(Member& m) {
  const std::string from = fd_path(m.file.get());
  int error = 0;
  const int made = make_named(m, error, [&](const char* name) {
    return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW);
  });
  errno = error;
  return made == 0;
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

// Room reserved beyond what was written is given back before the file is
// synced, so that a reservation never outlives the write. The stream closes
// a descriptor of its own; the member's stays open for the link and rename.
void write_out(Member& m) {
  m.stream->flush();
  const off_t written = ::lseek(m.file.get(), 0, SEEK_CUR);
  if (written < 0 || ::ftruncate(m.file.get(), written) != 0)
    runtime_stop("write error on " + m.target + ": " + system_reason());
  m.stream->close();
}

}  // namespace

void result_set_testing::set_hooks(Hooks h) {
  hooks = h;
  folder_lock_testing::set_contended_hook(h.lock_contended);
}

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
    Member& m = *set.members_.emplace_back(std::make_unique<Member>(target));
    unfinished.add(m);  // from now on every end abandons it
    int error = 0;
    m.file.reset(create_unnamed(target, error));
    if (m.file.get() < 0 && error == 0) m.file.reset(create_named(m, error));
    if (m.file.get() < 0) {
      why = "cannot create " + target + ": " + std::strerror(error);
      return std::nullopt;
    }
    // Asked once the folder has taken a file: a folder that cannot be
    // written refuses the rename for that reason first.
    if (refused_by_sticky_folder(target)) {
      why = "cannot replace " + target + ": " + std::strerror(EPERM) +
            " (another user's file, in a folder with the sticky bit)";
      return std::nullopt;
    }
    if (const std::optional<mode_t> kept = kept_permissions(target)) ::fchmod(m.file.get(), *kept);
    // The stream closes a descriptor of its own at the write-out.
    OwnedFd for_stream(::fcntl(m.file.get(), F_DUPFD_CLOEXEC, 0));
    std::FILE* file = for_stream.get() < 0 ? nullptr : ::fdopen(for_stream.get(), "w");
    if (file == nullptr) {
      why = "cannot create " + target + ": " + system_reason();
      return std::nullopt;
    }
    for_stream.release();
    m.stream = textio::OutStream::on_new_file(file, target);
    if (k < reserve.size() && !reserve_room(m.file.get(), reserve[k])) {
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
  for (const auto& m : members_)
    if (m->listed) write_out(*m);
  std::vector<std::string> targets;
  for (const auto& m : members_) targets.push_back(m->target);
  // Nothing is named yet: a stop signal may end the wait for another run,
  // and a process killed while it waits leaves no unnamed file behind.
  FolderLocks locks(targets, LockKind::exclusive);
  StopSignalsHeld held;
  // A folder made at a target's name since the set was created: refused
  // before anything is replaced.
  for (const auto& m : members_)
    if (m->listed && is_directory(m->target))
      runtime_stop("cannot replace " + m->target + ": " + std::strerror(EISDIR));
  // Every unnamed file is named before the first rename, so that a link
  // refused (its folder gone, say) replaces nothing.
  for (const auto& m : members_)
    if (m->listed && !m->named && !link_unnamed(*m))
      runtime_stop("cannot replace " + m->target + ": " + system_reason());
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
    m.named = false;
    m.file.reset();
    unfinished.remove(m);
    replaced.push_back(m.target);
    if (hooks.after_rename != nullptr) hooks.after_rename(k);
  }
  locks.sync();
  locks.release();  // before the stop signals held meanwhile act
}

}  // namespace quorix
