#include "result_set.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "folder_lock.hpp"
#include "process/clean_up.hpp"
#include "process/process_end.hpp"
#include "process/stop_safe_list.hpp"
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
  int fd = -1;  // the stream's file
  // The list of unfinished temporaries.
  Member* previous = nullptr;
  Member* next = nullptr;
  bool listed = false;
};

namespace {

using Member = ReplacementSet::Member;

result_set_testing::Hooks hooks;

// Temporaries not yet renamed over their targets, for a stop to remove.
process::StopSafeList<Member> unfinished;

void list(Member& m) { unfinished.add(m); }
void unlist(Member& m) { unfinished.remove(m); }

// Closes the temporary without writing it out and removes it; the target stays as it was.
void abandon(Member& m) {
  if (!m.listed) return;
  ::unlink(m.temporary.c_str());
  if (m.stream) m.stream->discard();
  unlist(m);
}

// Every way the process ends removes the temporaries of unfinished sets.
void abandon_unfinished_sets() {
  while (unfinished.first() != nullptr) abandon(*unfinished.first());
}

// Inside a signal handler: only unlink(2) on paths formed when the
// temporaries were created.
void remove_unfinished_temporaries() noexcept {
  for (const Member* m = unfinished.first(); m != nullptr; m = m->next) ::unlink(m->temporary.c_str());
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

// Room reserved beyond what was written is given back before the file is
// synced, so that a reservation never outlives the write.
void write_out(Member& m) {
  m.stream->flush();
  const off_t written = ::lseek(m.fd, 0, SEEK_CUR);
  if (written < 0 || ::ftruncate(m.fd, written) != 0)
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
    m.fd = fd;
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
  for (const auto& m : members_)
    if (m->listed) write_out(*m);
  std::vector<std::string> targets;
  for (const auto& m : members_) targets.push_back(m->target);
  // Nothing is renamed yet: a stop signal may end the wait for another run.
  FolderLocks locks(targets, LockKind::exclusive);
  StopSignalsHeld held;
  // A folder made at a target's name since the set was created: refused
  // before anything is replaced.
  for (const auto& m : members_)
    if (m->listed && is_directory(m->target))
      runtime_stop("cannot replace " + m->target + ": " + std::strerror(EISDIR));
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
  locks.release();  // before the stop signals held meanwhile act
}

}  // namespace quorix
