// The start state of a continued chain (ICONT = 1): the "cmat" and "cbet"
// files of the data set, which a commit of another run may replace at any
// moment.
#pragma once

#include <string>

#include "input_files.hpp"
#include "matrix.hpp"

namespace quorix::serial {

// Reads "cmat" and "cbet" followed by `suffix` as one run's pair, under the
// shared lock of their folders, with the two console lines "reading cmat :"
// and "reading cbet :" and each file's name, each written out before its file
// is opened. Only a regular file is read (a link to one is followed): anything
// else at a name, a FIFO that no one writes or a device, stops the run at once
// with
//   cannot open NAME: not a regular file
// so that it neither waits for ever nor holds other runs' commits behind its
// lock. Where a folder's lock went without (one this user cannot write, where
// no lock file stood), the pair is checked once read: no lock file has
// appeared since, and both names still lead to the files read.
// A pair that fails is read again, with one line on the error stream:
//   CMAT and CBET were replaced while they were read; reading them again
// and after `most_reads` reads that all failed, the run stops:
//   CMAT and CBET were replaced during each of N reads
// What a read left unread goes to the error stream for the pair taken.
void read_start_state(const std::string& suffix, Matrix<double>& trans_mat, Matrix<double>& cbeta_mat,
                      const SizeNames& sizes);

inline constexpr int most_reads = 100;

}  // namespace quorix::serial
