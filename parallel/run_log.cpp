/*
 * Formats the master's texts with edit descriptors: the run header shared by log and results file,
 * each cycle's head, the parameter dump, the exchange test lines, the matrix helpers used by the
 * results section, and the closing. A format ending in $ leaves its line open until an empty
 * free-format write ends it.
 */
#include "run_log.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace quorix::parallel {

namespace {

using textio::OutStream;

const std::string rule77(77, '#');
const std::string rule79(79, '#');

void line(OutStream& out, std::string_view text) { out.edit("(A)", {text}); }

// An integer written with (I6) into 16 characters and moved to the left: the
// number followed by blanks up to 16 characters.
std::string number_field(int x) { return textio::adjustl(textio::write_internal("(I6)", {x}, 16)); }

// An integer written into 16 characters with `format`, without its blanks.
std::string bare_number(std::string_view format, int x) {
  // For example e = 3 with (I4) gives "3", with no blanks around it.
  return textio::trim(textio::adjustl(textio::write_internal(format, {x}, 16)));
}

void labelled_number(OutStream& out, std::string_view label, int x) { out.edit("(2A)", {label, number_field(x)}); }

}  // namespace

void write_run_header(OutStream& out, const RunDescription& d, const DerivedCounts& counts, bool results_file) {
  line(out, rule77);
  line(out, "mpiQuorix version 20100709");
  line(out, "");
  line(out, rule77);
  line(out, "# Setting and parameters");
  line(out, rule77);
  // Only the capital A in "Array data=" tells the log's header from the results file's.
  out.edit("(2A)", {results_file ? "array data=" : "Array data=", array_data_name(d)});
  labelled_number(out, "CPU(#)          : ", d.max_no);
  labelled_number(out, "Sample(#)       : ", d.sample);
  labelled_number(out, "Gene(#)         : ", d.gene);
  labelled_number(out, "Sampling        : ", d.sampling);
  // MEASURE = 1 picks the log posterior label; any other value picks the log likelihood one.
  out.edit("(A,I1,A)", {"Measure         : ", d.measure,
                        d.measure == 1 ? "(log posterior probability(lpp))" : "(log likelihood(ll))"});
  labelled_number(out, "Burn in         : ", counts.burn_in);
  labelled_number(out, "Count in        : ", d.count_in);
  out.edit("(A,I1)", {"Replica exchange: ", d.replica_exchange});
  // Order 0 is written as shuffle; any other value as descending order.
  line(out, d.replica_exchange_order == 0 ? "Order           : shuffle" : "Order           : descending order");
  labelled_number(out, " exchange       : ", d.exchange);
  out.edit("(A,F4.2)", {" r              : ", d.r});
  out.edit("(A,I1)", {"Verbose         : ", d.verbose});
  labelled_number(out, " measure        : ", d.verbose_measure);
  labelled_number(out, " parameter      : ", d.verbose_parameter);
  labelled_number(out, " histogram      : ", d.verbose_histogram);
  line(out, "");
  for (int k = 1; k <= d.max_no; ++k) {
    // (I1) for 1 to 9 and (I2) above keep the number next to "CPU": CPU7, CPU12.
    out.edit(k <= 9 ? "(A,I1)" : "(A,I2)", {"CPU", k});
    out.edit("(A,F7.4)", {" degree1 : ", d.degs1(k)});
    out.edit("(A,F7.4)", {" degree2 : ", d.degs2(k)});
    out.edit("(A,F7.4)", {" degree3 : ", d.degs3(k)});
    line(out, "");
  }
}

void write_cycle_head(OutStream& log, int e, int sampling) {
  // The step is a 4-byte product, wrapping as such.
  const auto step = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::int64_t>(e) * static_cast<std::int64_t>(sampling)));
  line(log, rule79);
  // For e = 3 and step 3000 this prints "# Exchange : 3(Step:3000)".
  log.edit("(5A)", {"# Exchange : ", bare_number("(I4)", e), "(Step:", bare_number("(I6)", step), ")"});
  line(log, rule79);
  line(log, "");
}

void write_replica_line(OutStream& out, const RunDescription& d, int k) {
  out.edit(k <= 9 ? "(A,I1,A,F7.4,A,F7.4,A,F7.4)" : "(A,I2,A,F7.4,A,F7.4,A,F7.4)",
           {"## CPU", k, ",", d.degs1(k), ",", d.degs2(k), ",", d.degs3(k)});
}

void write_matrix_block(OutStream& out, const Matrix<double>& m, const char* field, double divisor) {
  // TR1 puts one blank before each value and $ keeps the line open; field F5.2 gives (TR1,F5.2,$).
  const std::string format = std::string("(TR1,") + field + ",$)";
  for (int i = 1; i <= m.cols(); ++i) {
    // The outer loop runs over columns, so each output line is one column of m; the default
    // divisor 1 prints the values as stored.
    for (int j = 1; j <= m.rows(); ++j) out.edit(format, {m(j, i) / divisor});
    out.write_free({std::string_view{}});
  }
}

void write_parameter_dump(OutStream& log, const RunDescription& d, const MasterRows& rows) {
  line(log, "Parameters:");
  for (int k = 1; k <= rows.max_no(); ++k) {
    write_replica_line(log, d, k);
    line(log, "# Transition(T)");
    write_matrix_block(log, rows.trans(k), "F5.2");
    line(log, "# Beta(B)");
    write_matrix_block(log, rows.cbeta(k), "F7.2");
  }
}

void write_exchange_opening(OutStream& log) { line(log, "Replica exchange:"); }

void write_metropolis_lines(OutStream& log, int k, double cap_r, const MetropolisOutcome& o) {
  log.edit("(A,I2,A,I2)", {"# CPU", k, " vs CPU", k + 1});
  // a and b are the two measures without swapping parameters, c and d the two with swapping.
  log.edit("(A,I2,A,F16.4,A,I2,A,F16.4)", {" Without parameter swapping : CPU", k, ":", o.a, ", CPU", k + 1, ":", o.b});
  log.edit("(A,I2,A,F16.4,A,I2,A,F16.4)", {" With parameter swapping    : CPU", k, ":", o.c, ", CPU", k + 1, ":", o.d});
  // o.m is the value the exchange line below sets the uniform number o.u against.
  log.edit("(A,F16.8,A,F16.8,A,F16.8)", {" r:", cap_r, ", r(k,k+1):", o.r, ", min(r,r(k,k+1)):", o.m});
  log.edit("(A,F16.8)", {" random number from uniform [0,1]:", o.u});
  if (o.exchanged) {
    log.edit("(A,F16.8,A,F16.8)", {" Exchanged! ", o.u, "<=", o.m});
  } else {
    line(log, " Not exchanged");
  }
}

void write_greedy_lines(OutStream& log, int k, const GreedyOutcome& o) {
  log.edit("(A,I2,A,I2)", {"# CPU", k, " vs CPU", k + 1});
  log.edit("(A,I2,TR2,F12.4,A,I2,TR2,F12.4)", {" Loglike : CPU", k, o.a, ", CPU", k + 1, o.b});
  line(log, o.exchanged ? " Exchanged!" : " Not exchanged");
}

void write_cycle_end(OutStream& log) { line(log, ""); }

void write_out_written_lines() {
  // Every output stream goes straight through C stdio.
  std::fflush(nullptr);
}

void write_closing(OutStream& log, OutStream& console) {
  // The same three lines go first to the log, then to the console.
  for (OutStream* out : {&log, &console}) {
    out->write_free({std::string_view{}});
    line(*out, "MPI processers nomrmaly terminated!");
    out->write_free({std::string_view{}});
  }
}

}  // namespace quorix::parallel
