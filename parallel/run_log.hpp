// The texts of the master: the run log "mpiQuorix.log", the result file
// "mpiQuorix.out" and the closing line on standard output.
#pragma once

#include "exchange.hpp"
#include "master_rows.hpp"
#include "run_description.hpp"
#include "startup_checks.hpp"
#include "textio/text_output.hpp"

namespace quorix::parallel {

inline constexpr const char* log_file_name = "mpiQuorix.log";
inline constexpr const char* results_file_name = "mpiQuorix.out";

// The run description and every replica's degrees; the log and the result
// file differ only in the spelling of the data-file line.
void write_run_header(textio::OutStream& out, const RunDescription& d, const DerivedCounts& counts, bool results_file);

// The head of cycle e's block.
void write_cycle_head(textio::OutStream& log, int e, int sampling);
// Every row's T and B as received (VERBOSE >= 1).
void write_parameter_dump(textio::OutStream& log, const RunDescription& d, const MasterRows& rows);
// "Replica exchange:", the opening of a cycle's tests.
void write_exchange_opening(textio::OutStream& log);
void write_metropolis_lines(textio::OutStream& log, int k, double cap_r, const MetropolisOutcome& o);
void write_greedy_lines(textio::OutStream& log, int k, const GreedyOutcome& o);
// The empty line that ends a cycle block.
void write_cycle_end(textio::OutStream& log);

// Hands every line written so far to the system, so that a process ended from
// outside (a job that loses another process) keeps them in its files.
void write_out_written_lines();

// The closing line, framed by blank lines, to the log and to the console.
void write_closing(textio::OutStream& log, textio::OutStream& console);

// The result section: per replica the mean T and B over the counted steps and
// the final measure.
void write_results(textio::OutStream& out, const RunDescription& d, const DerivedCounts& counts,
                   const MasterRows& rows);

// Row k's matrix, one line per column, each value with (TR1,<field>).
void write_matrix_block(textio::OutStream& out, const Matrix<double>& m, const char* field, double divisor = 1.0);
// "## CPU<k>,<degree1>,<degree2>,<degree3>"
void write_replica_line(textio::OutStream& out, const RunDescription& d, int k);

}  // namespace quorix::parallel
