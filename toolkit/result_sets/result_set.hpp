// Files replaced as one set: every target is written into a file of its own
// in the target's directory, unnamed (it goes with the process) until the
// commit gives it a hidden name there, and the new files take the targets'
// names only once all of them are written and on the disk. What holds:
//   - a reader finds all old files or all new ones, never a mix, whatever
//     stop signal arrives and whichever thread takes it (the links and
//     renames hold them off), and whatever other process commits a set to
//     the same targets at the same time (the commits take turns);
//   - a stop signal leaves no temporary, and neither does a process killed
//     outright (SIGKILL) before its commit has the folder locks;
//   - once commit returns, the new set is on the disk (files and directories
//     synced).
// What cannot hold: a process killed outright between the first link and the
// last rename leaves the hidden temporaries not yet renamed, and a mix once
// the renames have begun; so can a power loss between the first rename and
// the directory sync, and a rename that the system refuses part-way, whose
// line names the files already replaced. Where the file system makes no
// unnamed files (or /proc is not there to name them), the temporaries are
// named from the start, and a process killed outright leaves them whenever
// it dies before its renames; in a sticky folder, one killed while the
// system is asked about a target leaves the folder made for the asking.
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
  // be written fails now rather than after the work that produces it (a
  // hidden name too long for its folder included). A regular file of this
  // process's user at a target's name lends the new file its permission bits
  // (0777 of them); anything else there lends nothing, and the new file has
  // those the umask leaves. When `reserve` is given, the k-th temporary is
  // given room for reserve[k] bytes on the disk (its size stays 0), so that a
  // full disk is found now too; a file system that cannot reserve room goes
  // without. When one cannot be created (or its target is a directory) none
  // is left and `why` holds "cannot create NAME: <system reason>"; when the
  // system would refuse to rename over the target (another user's file or
  // link in a folder with the sticky bit: the system itself is asked, by a
  // rename that moves nothing, with a hidden folder made for the asking and
  // removed before any stop signal acts), "cannot replace NAME: Operation
  // not permitted (another user's file, in a folder with the sticky bit)".
  // Trailing blanks are not part of a name.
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
  // is given back) and syncs it to the disk; then locks each target folder
  // against other processes' commits and reads (folder_lock.hpp: a stop
  // signal may end the wait), and, with the stop signals held, checks that
  // every target can still be replaced, gives every unnamed file its hidden
  // name, renames the files over their targets and syncs the folders.
  // Run-time stops, each removing every temporary still there:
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
  bool no_unnamed_files = false;                  // as where /proc cannot name an unnamed file
  void (*probing)() = nullptr;                     // the folder made to ask a sticky folder stands
};
void set_hooks(Hooks hooks);
}  // namespace result_set_testing

}  // namespace quorix
