/*
 * Drives both roles through the run's exchange cycles. Each worker samples, sends its results and
 * waits for a new state, while the master gathers from ranks 1 to max_no in turn, logs, tests
 * exchanges and replies. Both loops skip the last reply, so neither side waits on a message the
 * other never sends.
 */
#include "cycles.hpp"

#include "exchange.hpp"
#include "master_rows.hpp"
#include "mcmc_mpi.hpp"
#include "messages.hpp"
#include "run_log.hpp"

namespace quorix::parallel {

void run_worker(Run& run) {
  const int cycles = run.desc.exchange;
  for (int e = 1; e <= cycles; ++e) {
    mcmc_mpi(run.g, run.trace, run.arrays, run.state_given);
    send_worker_results(run.arrays);
    if (e == cycles) break;
    receive_next_state(run.arrays);
    // From the second cycle on, sampling starts from the state the master sent back, which after
    // an exchange may be a neighbour's former state.
    run.state_given = 1;
  }
  close_trace_files(run.trace);
}

void run_master(Run& run) {
  const RunDescription& d = run.desc;
  textio::OutStream& log = *run.log;
  const std::vector<int> order = pair_order(d.max_no, d.replica_exchange_order);
  MasterRows rows(d.max_no, d.gene, run.counts.n_record);
  ExchangeUniformState uniform;

  for (int e = 1; e <= d.exchange; ++e) {
    for (int k = 1; k <= d.max_no; ++k) receive_worker_results(rows, k);
    write_cycle_head(log, e, d.sampling);
    if (d.verbose >= 1) write_parameter_dump(log, d, rows);
    if (e != d.exchange) run_exchange_tests(log, rows, order, d.replica_exchange, d.measure, d.r, uniform);
    write_cycle_end(log);
    // A finished cycle block reaches the file before the workers go on, so a
    // job that loses a process keeps every cycle it finished.
    write_out_written_lines();
    if (e == d.exchange) break;
    for (int k = 1; k <= d.max_no; ++k) send_next_state(rows, k);
  }

  write_closing(log, textio::OutStream::standard_output());
  log.close();
  write_results(*run.results, d, run.counts, rows);
  run.results->close();
}

}  // namespace quorix::parallel
