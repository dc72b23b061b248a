// Files replaced as one set: every target is written under a hidden temporary
// in its own directory, and the new files take the targets' names only once
// all of them are written and on the disk. A later reader therefore finds all
// old files or all new ones, never a mix, as long as the process is not
// killed outright between the renames.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "textio/text_output.hpp"

namespace quorix::textio {

class ReplacementSet {
 public:
  // Creates one temporary per target, in order, so that a target that cannot
  // be written fails now rather than after the work that produces it. When
  // one cannot be created (or its target is a directory) none is left and
  // `why` holds "cannot create NAME: <system reason>". Trailing blanks are not
  // part of a name.
  static std::optional<ReplacementSet> try_create(const std::vector<std::string>& targets, std::string& why);

  ReplacementSet(ReplacementSet&&) noexcept;
  ReplacementSet& operator=(ReplacementSet&&) noexcept;
  ReplacementSet(const ReplacementSet&) = delete;
  ReplacementSet& operator=(const ReplacementSet&) = delete;
  // Abandons what was not committed: temporaries removed, targets untouched.
  ~ReplacementSet();

  std::size_t size() const { return members_.size(); }
  // The stream that writes the k-th target (from 0).
  OutStream& file(std::size_t k);

  // Writes out every file, syncs it to the disk and closes it; then renames
  // them all over their targets with the stop signals held. A write error is
  // the run-time stop "write error on NAME: <system reason>" and a failed
  // rename "cannot replace NAME: <system reason>"; the stop removes every
  // temporary still listed.
  void commit();

  struct Member;  // a target, its temporary and the stream writing it

 private:
  ReplacementSet() = default;
  std::vector<std::unique_ptr<Member>> members_;
};

// Closes the temporaries of every set not yet committed, without writing what
// they hold, and removes them. end_process calls it.
void abandon_unfinished_replacements();

// Removes the temporaries of every set not yet committed, and nothing else:
// safe inside a signal handler (only unlink(2) on paths formed when the
// temporaries were created).
void remove_unfinished_temporaries() noexcept;

}  // namespace quorix::textio
