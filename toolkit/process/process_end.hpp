// How a process ends: the run-time stop, and the quiet stop after a reported
// failure. The final act is replaceable, so that a parallel run can end the
// whole job instead of leaving the other processes waiting.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorix::process {

// Ends the process with the given status. Every ending goes through here: the
// C streams are flushed (a pending non-advancing line included), the
// registered clean-up actions run (process/clean_up.hpp), and then the
// process-end hook runs. The default hook calls std::exit; a parallel program
// installs one that aborts the whole job. The quiet stop is end_process(0).
//
// Standard output that could not be written out is an error of its own: when
// no run-time stop has reported anything yet, the line
//   write error on standard output: <system reason>
// goes to the error stream and the status becomes 1 if it was 0.
using ProcessEnd = std::function<void(int status)>;
void set_process_end(ProcessEnd end);  // an empty function restores the default
[[noreturn]] void end_process(int status);

// Writes out standard output now, before something that may wait (a stop
// signal cannot write it out). A failure does not stop the process: its
// reason is kept for the line that end_process writes.
void write_out_standard_output();

// One line on the error stream. Standard output is written out first, so that
// the two streams read in order when they go to one place (a batch log): a
// line comes after the console lines that led to it. Every line the programs
// write on the error stream goes through here.
void write_error_line(std::string_view line);

// The run-time stop: one line on the error stream (write_error_line), then
// end_process(1). The line is `kind` alone, or `kind`, one blank and `file`
// when a file is given, so `kind` is a phrase that reads well before a file
// name; `detail`, when given, is a second line that says where the fault
// lies. The wordings used by the toolkit:
//   cannot open NAME: <system reason>          (opening for input or output)
//   end of file while reading NAME
//   bad value 'TEXT' while reading NAME        (a value not of its target's kind)
//   syntax error at 'TEXT' while reading NAME  (text out of place in a read)
//   read error on NAME: <system reason>
//   write error on NAME: <system reason>
//   cannot replace NAME: <system reason>       (a link or rename of ReplacementSet::commit)
//   internal write of N characters into a buffer of M
//   bad edit list 'FORMAT': <reason>
[[noreturn]] void runtime_stop(std::string_view kind, std::string_view file = {}, std::string_view detail = {});

// The system's text for the last failed call (errno).
std::string system_reason();

}  // namespace quorix::process
