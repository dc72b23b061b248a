// The tests of the run description and the command line. Every process
// evaluates them on the same values; each returns what process 0 writes when
// the test fails, or nothing when it passes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "histogram_bins.hpp"
#include "memory_need.hpp"
#include "run_description.hpp"

namespace quorix::parallel {

// A failed test: its line on standard output and, where that line does not
// say what it refuses, a line for the error stream that names the values.
struct Refusal {
  std::string line;
  std::string reason;  // empty when `line` says it all
};
using CheckFailure = std::optional<Refusal>;

// Counts derived from the run description.
struct DerivedCounts {
  int total_sampling = 0;  // SAMPLING x EXCHANGE, or SAMPLING when that is not positive
  int burn_in = 0;         // the effective BURN_IN
  int n_counted = 0;       // divisor of the master's means
  int n_record = 1;        // length of LOG_MAX
};

// max_no + 1 must be the number of processes.
CheckFailure check_process_count(int processes, int max_no);
// A run of no worker samples nothing.
CheckFailure check_workers(int max_no);

// GENE x GENE is the count of a message, a 4-byte integer.
inline constexpr int max_gene = 46340;

// Keys that have no value before the read must be given; sizes must allow a
// regression (two genes, one sample) and messages (at most max_gene genes);
// a run has at least one cycle; every degree1 and degree2 must be positive
// and finite (degree3 is only printed, so any value goes).
CheckFailure check_keys_and_values(const RunDescription& d);

// The histogram line (only read and tested with VERBOSE = 2).
CheckFailure check_histogram_line(const RunDescription& d);

// SAMPLING x EXCHANGE as a wrapping 32-bit product; SAMPLING when not positive.
int total_sampling(int sampling, int exchange);
// Burn-in and count-in (a COUNT_IN that decides counts at least one step);
// fills `counts` (all but n_record) when they pass.
CheckFailure derive_burn_in(const RunDescription& d, DerivedCounts& counts);
// The recording intervals must divide TOTAL_SAMPLING (and must not be zero).
CheckFailure check_recording_intervals(const RunDescription& d, int total_sampling);
// max(1, SAMPLING / VERBOSE_MEASURE); VERBOSE_MEASURE is not zero here.
int n_record(int sampling, int verbose_measure);

// The arrays the master holds at once (every process the same estimate, the
// master holding the most): the main program's arrays, the run-wide state with
// its histograms, and one row per worker of everything the workers send.
MemoryNeed process_memory(const RunDescription& d, int n_record);
// The arrays must fit in `memory` bytes, the smallest physical memory among
// the job's machines (0 when unknown: no test).
CheckFailure check_memory(const RunDescription& d, int n_record, double memory);

// Names of the start-state files given by "-cmat" and "-cbet", without
// trailing blanks; empty when not given. The arguments that are neither such
// an option followed by a name nor that name are ignored, but listed, in
// their order, so that a mistyped option is named rather than silently
// starting from the empty network.
struct StartStateNames {
  std::string cmat;
  std::string cbet;
  std::vector<std::string> ignored;
};
StartStateNames parse_start_state_options(std::span<const std::string> args);
// Exactly one of the two names given.
CheckFailure check_start_state_names(const StartStateNames& names);
// The line that names the ignored arguments; nothing when there are none.
std::optional<std::string> ignored_arguments_line(const StartStateNames& names);

}  // namespace quorix::parallel
