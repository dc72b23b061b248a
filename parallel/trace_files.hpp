// A worker's trace files: "mpiQuorix.measure", "mpiQuorix.param" and
// "mpiQuorix.hist" followed by its rank, their headers and their records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quorix_global.hpp"
#include "textio/text_output.hpp"

namespace quorix::parallel {

struct TraceFiles {
  std::optional<textio::OutStream> measure;
  std::optional<textio::OutStream> param;
  std::optional<textio::OutStream> hist;
};

// The rank in decimal, however many digits, so that no two workers share a file.
std::string trace_suffix(int rank);

// The names of the files a worker keeps with this VERBOSE, in the order they
// are created: none below 1, the measure and parameter files from 1 on, the
// histogram file with 2.
std::vector<std::string> trace_file_names(int rank, int verbose);

// Creates the files a worker keeps with this VERBOSE (measure and parameter
// files from 1 on, the histogram file with 2) and writes their headers.
TraceFiles open_trace_files(int rank, int verbose, int measure, double llimit, double ulimit, double hstep);

// One measure line: with measure = 1 the step, the log posterior, the log
// prior and the log likelihood; otherwise the step and the log likelihood.
void write_measure_line(textio::OutStream& out, int mj, int step, double log_posterior, double log_prior,
                        double log_likelihood);
// One parameter block: the step, then T and B row by row.
void write_parameter_block(textio::OutStream& out, const QuorixState& g);
// One histogram block: the counting range, then per target gene the T counts
// and the B bins of every regressor.
void write_histogram_block(textio::OutStream& out, const QuorixState& g);
// An empty line (the end of a call's records).
void write_empty_line(textio::OutStream& out);

// Closes the histogram file, then the measure file, then the parameter file.
void close_trace_files(TraceFiles& files);

}  // namespace quorix::parallel
