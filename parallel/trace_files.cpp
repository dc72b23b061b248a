/*
 * Creates a worker's trace files, writes their headers and appends its records, all through
 * textio::OutStream edits with format strings. open_trace_files opens the measure and parameter
 * files from VERBOSE 1 on and the histogram file at 2, holding each in an optional that stays
 * empty when not opened. The file names come from trace_file_names in the order they are indexed
 * here. The write_ functions each add one record per call, and close_trace_files closes only the
 * files that were opened.
 */
#include "trace_files.hpp"

#include <string_view>

namespace quorix::parallel {

namespace {

using textio::OutStream;

const std::string rule77(77, '#');

// Writes the text as one whole line through an "(A)" edit; line(out, "") gives an empty line.
void line(OutStream& out, std::string_view text) { out.edit("(A)", {text}); }

// Ends a line left open by non-advancing writes with a free-format empty text.
void close_free(OutStream& out) { out.write_free({std::string_view{}}); }

void write_histogram_header(OutStream& out, double llimit, double ulimit, double hstep) {
  line(out, rule77);
  line(out, "# Histogram setting");
  line(out, rule77);
  line(out, "");
  line(out, "Histogram Transition(T) : 0 or 1");
  // Both limits are written with two decimals in fields of 5, and the step with two decimals in a
  // field of 4.
  out.edit("(A,F5.2,A,F5.2,A,F4.2)",
           {"Histogram Beta(B)       : from ", llimit, " to ", ulimit, ",  step size is ", hstep});
  line(out, "");
  line(out, rule77);
  line(out, "# Histogram");
  line(out, rule77);
  line(out, "");
}

}  // namespace

std::string trace_suffix(int rank) { return std::to_string(rank); }

std::vector<std::string> trace_file_names(int rank, int verbose) {
  const std::string suffix = trace_suffix(rank);
  std::vector<std::string> names;
  if (verbose >= 1) names = {"mpiQuorix.measure" + suffix, "mpiQuorix.param" + suffix};
  if (verbose == 2) names.push_back("mpiQuorix.hist" + suffix);
  return names;
}

TraceFiles open_trace_files(int rank, int verbose, int measure, double llimit, double ulimit, double hstep) {
  TraceFiles files;
  // Below VERBOSE 1 no file is created and all three optionals stay empty.
  if (verbose < 1) return files;
  const std::vector<std::string> names = trace_file_names(rank, verbose);
  files.measure.emplace(OutStream::open(names[0]));
  files.param.emplace(OutStream::open(names[1]));
  // This header's columns match what write_measure_line writes with mj = 1, so the same flag
  // should reach both.
  if (measure == 1) {
    line(*files.measure, "    Step   Log posterior probability(log prior probability, log likelihood)");
  } else {
    line(*files.measure, "    Step   Log likelihood");
  }
  if (verbose == 2) {
    files.hist.emplace(OutStream::open(names[2]));
    write_histogram_header(*files.hist, llimit, ulimit, hstep);
  }
  return files;
}

void write_measure_line(OutStream& out, int mj, int step, double log_posterior, double log_prior,
                        double log_likelihood) {
  if (mj == 1) {
    out.edit("(I8,TR1,F16.4,F16.4,F16.4)", {step, log_posterior, log_prior, log_likelihood});
  } else {
    out.edit("(I8,TR1,F12.4)", {step, log_likelihood});
  }
}

void write_parameter_block(OutStream& out, const QuorixState& g) {
  out.edit("(A,I8)", {"##Step:", g.gcount});
  line(out, "Parameters:");
  line(out, "# Transition(T)");
  for (int i = 1; i <= g.nn; ++i) {
    // Each T entry leaves the line open, and the empty line ends the row; B rows are ended by
    // close_free instead.
    for (int j = 1; j <= g.nn; ++j) out.edit("(TR1,I2,$)", {g.c_mat(i, j)});
    line(out, "");
  }
  line(out, "# Beta(B)");
  for (int i = 1; i <= g.nn; ++i) {
    for (int j = 1; j <= g.nn; ++j) out.edit("(TR1,F7.2,$)", {g.c_beta_mat(i, j)});
    close_free(out);
  }
  close_free(out);
}

void write_histogram_block(OutStream& out, const QuorixState& g) {
  // Both counts go through a 16-character internal write and are moved left, but only the burn-in
  // is trimmed. num_ignore 800 and gcount 1000 give "## Step: 800-1000" followed by the step's
  // trailing blanks.
  const std::string burn_in = textio::trim(textio::adjustl(textio::write_internal("(I8)", {g.num_ignore}, 16)));
  const std::string step = textio::adjustl(textio::write_internal("(I8)", {g.gcount}, 16));
  out.edit("(4A)", {"## Step: ", burn_in, "-", step});
  line(out, "# Histogram Transition(T):");
  // j runs outside, so each line is one target gene: for every regressor i its two T counts, with
  // a comma before the next regressor but none after the last.
  for (int j = 1; j <= g.nn; ++j) {
    for (int i = 1; i <= g.nn; ++i) {
      out.edit("(TR1,I8,$)", {g.h_store_mat(i, j, 1)});
      out.edit("(TR1,I8,$)", {g.h_store_mat(i, j, 2)});
      if (i < g.nn) out.edit("(A,$)", {","});
    }
    line(out, "");
  }
  line(out, "# Histogram Beta(B):");
  for (int j = 1; j <= g.nn; ++j) {
    for (int i = 1; i <= g.nn; ++i) {
      for (int q = 1; q <= g.hmax; ++q) out.edit("(TR1,I8,$)", {g.h_store_para_mat(i, j, q)});
      if (i < g.nn) out.edit("(A,$)", {","});
    }
    line(out, "");
  }
  line(out, "");
}

void write_empty_line(OutStream& out) { line(out, ""); }

void close_trace_files(TraceFiles& files) {
  // Files that were never opened are skipped.
  if (files.hist) files.hist->close();
  if (files.measure) files.measure->close();
  if (files.param) files.param->close();
}

}  // namespace quorix::parallel
