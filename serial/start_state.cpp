#include "start_state.hpp"

#include <sys/stat.h>

#include "process/process_end.hpp"
#include "result_sets/folder_lock.hpp"
#include "run_keys.hpp"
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

}  // namespace

void read_start_state(const std::string& suffix, Matrix<double>& trans_mat, Matrix<double>& cbeta_mat,
                      const SizeNames& sizes) {
  // The console shows each name as the program holds it, in all its 256 characters.
  const std::string cmat_data = padded_file_name("cmat", suffix);
  const std::string cbet_data = padded_file_name("cbet", suffix);
  const std::string cmat_file = textio::trim(cmat_data);
  const std::string cbet_file = textio::trim(cbet_data);
  auto& out = OutStream::standard_output();
  for (int read = 1; read <= most_reads; ++read) {
    const FolderLocks locks({cmat_file, cbet_file}, LockKind::shared);
    // An open may wait (a file system that does not answer): the console
    // that led to it is out first, so that a log of both streams keeps it
    // whatever ends the wait.
    if (read == 1) out.write_free({"reading cmat :", std::string_view(cmat_data)});
    out.flush();
    InStream cmat = InStream::open_regular(cmat_file);
    const UnreadNote cmat_note = read_start_structure(cmat, trans_mat, sizes);
    if (read == 1) out.write_free({"reading cbet :", std::string_view(cbet_data)});
    out.flush();
    InStream cbet = InStream::open_regular(cbet_file);
    const UnreadNote cbet_note = read_start_coefficients(cbet, cbeta_mat, sizes);
    // The lock file first: once none stands, no commit is under way, and a
    // commit since then shows in a name that leads elsewhere.
    if (locks.all_held() ||
        (!locks.lock_file_appeared() && still_named(cmat_file, cmat) && still_named(cbet_file, cbet))) {
      write_unread_note(cmat_note);
      write_unread_note(cbet_note);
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
