#include "textio/replacement_set.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "textio/process_end.hpp"
#include "textio/stop_signals.hpp"

namespace quorix::textio {

struct ReplacementSet::Member {
  Member(std::string target_name, std::string temporary_name)
      : target(std::move(target_name)), temporary(std::move(temporary_name)) {}
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;
  ~Member();

  const std::string target;
  std::string temporary;  // formed before the file exists: the signal handler reads it
  std::optional<OutStream> stream;
  // The list of unfinished temporaries.
  Member* previous = nullptr;
  Member* next = nullptr;
  bool listed = false;
};

namespace {

using Member = ReplacementSet::Member;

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

std::string system_reason() { return std::strerror(errno); }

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

}  // namespace

ReplacementSet::Member::~Member() { abandon(*this); }

std::optional<ReplacementSet> ReplacementSet::try_create(const std::vector<std::string>& targets, std::string& why) {
  ReplacementSet set;  // abandons what it holds if a later target fails
  for (const std::string& name : targets) {
    const std::string target = trim(name);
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
    m.stream = OutStream::on_new_file(file, target);
  }
  return set;
}

ReplacementSet::ReplacementSet(ReplacementSet&&) noexcept = default;
ReplacementSet& ReplacementSet::operator=(ReplacementSet&&) noexcept = default;
ReplacementSet::~ReplacementSet() = default;

OutStream& ReplacementSet::file(std::size_t k) { return *members_.at(k)->stream; }

void ReplacementSet::commit() {
  for (const auto& m : members_) m->stream->close();
  StopSignalsHeld held;
  for (const auto& m : members_) {
    if (!m->listed) continue;  // committed before
    if (std::rename(m->temporary.c_str(), m->target.c_str()) != 0)
      runtime_stop("cannot replace " + m->target + ": " + system_reason());
    unlist(*m);
  }
}

void abandon_unfinished_replacements() {
  while (first_unfinished != nullptr) abandon(*first_unfinished);
}

void remove_unfinished_temporaries() noexcept {
  for (const Member* m = first_unfinished; m != nullptr; m = m->next) ::unlink(m->temporary.c_str());
}

}  // namespace quorix::textio
