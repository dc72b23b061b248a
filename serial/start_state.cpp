#include "start_state.hpp"

#include <sys/stat.h>

#include "process/process_end.hpp"
#include "result_sets/folder_lock.hpp"
#include "textio/text_output.hpp"

namespace quorix::serial {

namespace {

using textio::InStream;
using textio::OutStream;

// Whether `name` still leads to the file `in` reads. The file is held open,
// so its inode cannot have gone to another file meanwhile.
bool still_named(const std::string& name, const InStream& in) {
  struct stat st {};
  const std::optional<InStream::FileId> read = in.file_id();
  return read && ::stat(name.c_str(), &st) == 0 &&
         *read == InStream::FileId{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
}

void write_note(const UnreadNote& note) {
  if (note) process::write_error_line(*note);
}

// The console's line for a file about to be read: its label, then the whole
// 256-character name.
void announce(const char* label, const std::string& file) {
  std::string padded = file;
  padded.resize(256, ' ');
  OutStream::standard_output().write_free({label, std::string_view(padded)});
}

}  // namespace

void read_start_state(const std::string& cmat_file, const std::string& cbet_file, Matrix<double>& trans_mat,
                      Matrix<double>& cbeta_mat, const SizeNames& sizes) {
  for (int read = 1; read <= most_reads; ++read) {
    const FolderLocks locks({cmat_file, cbet_file}, LockKind::shared);
    if (read == 1) announce("reading cmat :", cmat_file);
    InStream cmat = InStream::open(cmat_file);
    const UnreadNote cmat_note = read_start_structure(cmat, trans_mat, sizes);
    if (read == 1) announce("reading cbet :", cbet_file);
    InStream cbet = InStream::open(cbet_file);
    const UnreadNote cbet_note = read_start_coefficients(cbet, cbeta_mat, sizes);
    // The lock file first: once none stands, no commit is under way, and a
    // commit since then shows in a name that leads elsewhere.
    if (locks.all_held() ||
        (!locks.lock_file_appeared() && still_named(cmat_file, cmat) && still_named(cbet_file, cbet))) {
      write_note(cmat_note);
      write_note(cbet_note);
      return;
    }
    if (read < most_reads)
      process::write_error_line(cmat_file + " and " + cbet_file +
                                " were replaced while they were read; reading them again");
  }
  process::runtime_stop(cmat_file + " and " + cbet_file + " were replaced during each of " +
                        std::to_string(most_reads) + " reads");
}

}  // namespace quorix::serial
