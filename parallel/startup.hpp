// The start-up sequence that every process of mpiQuorix runs before it takes
// its role: read and test the run description, take the options and the start
// state, set up the run-wide state, read the expression data, and only then
// open the master's files or the worker's trace files, once every process
// knows it can write all of its own. A refused or failed start so leaves the
// files of an earlier run as they were. The sequence itself sends no message;
// the caller has the processes meet once every read is done and agree on
// whether every output can be written.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "mcmc_mpi.hpp"
#include "quorix_global.hpp"
#include "run_description.hpp"
#include "startup_checks.hpp"
#include "textio/text_input.hpp"
#include "textio/text_output.hpp"
#include "trace_files.hpp"

namespace quorix::parallel {

// Everything a process holds when the start-up is over.
struct Run {
  int rank = 0;
  RunDescription desc;
  DerivedCounts counts;
  SamplerArrays arrays;
  int state_given = 0;  // 1 once both start-state files have been read
  QuorixState g;
  TraceFiles trace;                          // workers with VERBOSE >= 1
  std::optional<textio::OutStream> log;      // process 0
  std::optional<textio::OutStream> results;  // process 0
};

enum class StartupStatus {
  ready,             // take the role
  check_failed,      // process 0 writes `message`, then `reason` on the error
                     // stream when there is one; every process stops
  malformed_group,   // every process reports the group and meets the others;
                     // `message` says what the reader refused, for process 0
  outputs_refused,   // a process could not open one of its outputs and said
                     // so; no output was changed, and every process stops
};

struct StartupOutcome {
  StartupStatus status = StartupStatus::ready;
  std::string message;
  std::string reason;
};

inline constexpr const char* malformed_group_message = "input data is inappropriate.";

// What a job of several processes brings to the sequence.
struct JobLinks {
  // Bytes one process may use: the smallest physical memory of the job's
  // machines (0 when unknown: sizes are then not tested against it).
  double memory = 0.0;
  // Called on every process once every read has passed, before any file is
  // opened: the processes meet there, so that a file that one of them cannot
  // read ends the job before any other process has touched a file.
  std::function<void()> reads_done;
  // Called on every process with whether it can write each of its outputs;
  // true when every process can. No output is replaced before this answer.
  std::function<bool(bool)> all_can_write;
};

// Runs the sequence on `in` (the run description), with the number of
// processes, this process's rank and its command-line arguments (without the
// program name). Files that cannot be read stop the process with a message
// naming them. Values the degree lists and the files leave unread are named
// by process 0 on the error stream, and the start goes on.
StartupOutcome start_up(textio::InStream& in, int processes, int rank, std::span<const std::string> args,
                        const JobLinks& job, Run& run);
// The same on this machine alone, meeting no one.
StartupOutcome start_up(textio::InStream& in, int processes, int rank, std::span<const std::string> args, Run& run);

}  // namespace quorix::parallel
