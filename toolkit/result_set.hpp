// Files replaced as one set: every target is written under a hidden temporary
// in its own directory, and the new files take the targets' names only once
// all of them are written and on the disk. What holds:
//   - a reader finds all old files or all new ones, never a mix, whatever
//     stop signal arrives and whichever thread takes it (the renames hold
//     them off), and whatever other process commits a set to the same
//     targets at the same time (the commits take turns);
//   - once commit returns, the new set is on the disk (files and directories
//     synced).
// What cannot hold: a process killed outright (SIGKILL) or a power loss
// between the first rename and the directory sync can leave a mix; so can a
// rename that the system refuses part-way, and its line names the files
// already replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "textio/text_output.hpp"

namespace quorix {

class ReplacementSet {
 public:
  // Creates one temporary per target, in order, so that a target that cannot
  // be written fails now rather than after the work that produces it. When
  // `reserve` is given, the k-th temporary is given room for reserve[k] bytes
  // on the disk (its size stays 0), so that a full disk is found now too; a
  // file system that cannot reserve room goes without. When one cannot be
  // created (or its target is a directory) none is left and `why` holds
  // "cannot create NAME: <system reason>". Trailing blanks are not part of a
  // name.
  static std::optional<ReplacementSet> try_create(const std::vector<std::string>& targets, std::string& why,
                                                  const std::vector<std::uintmax_t>& reserve = {});

  ReplacementSet(ReplacementSet&&) noexcept;
  ReplacementSet& operator=(ReplacementSet&&) noexcept;
  ReplacementSet(const ReplacementSet&) = delete;
  ReplacementSet& operator=(const ReplacementSet&) = delete;
  // Abandons what was not committed: temporaries removed, targets untouched.
  ~ReplacementSet();

  std::size_t size() const { return members_.size(); }
  // The stream that writes the k-th target (from 0).
  textio::OutStream& file(std::size_t k);

  // Writes out every file, cuts it to what was written (room reserved beyond
  // is given back), syncs it to the disk and closes it; then locks each
  // target folder against other processes' commits and reads (folder_lock.hpp:
  // a stop signal may end the wait), and, with the stop signals held, checks
  // that every target can still be replaced, renames the files over their
  // targets and syncs the folders. Run-time stops, each removing every
  // temporary still there:
  //   write error on NAME: <system reason>
  //   cannot replace NAME: <system reason>                  (before any rename)
  //   cannot replace NAME: <system reason>; A and B are already replaced
  //   write error on DIRECTORY: <system reason>             (its sync failed)
  void commit();

  struct Member;  // a target, its temporary and the stream writing it

 private:
  ReplacementSet() = default;
  std::vector<std::unique_ptr<Member>> members_;
};

// Seams for tests that must meet the moments in a commit that no timing can
// hit reliably. Plain functions, so that they may signal or block.
namespace result_set_testing {
struct Hooks {
  void (*lock_contended)() = nullptr;              // another process holds a target folder's lock
  void (*after_rename)(std::size_t k) = nullptr;  // the k-th target was just replaced
};
void set_hooks(Hooks hooks);
}  // namespace result_set_testing

}  // namespace quorix
