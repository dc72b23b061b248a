// The two roles after the start-up: the worker's cycle loop and the master's
// gather, log, exchange and reply loop, each up to the end of its run.
#pragma once

#include "startup.hpp"

namespace quorix::parallel {

// EXCHANGE cycles of sampling, sending the results and taking the next state;
// then the trace files are closed.
void run_worker(Run& run);

// EXCHANGE cycles of gathering every worker's results, logging them, testing
// adjacent replicas for exchange and sending every worker its next state; then
// the closing lines and the result file.
void run_master(Run& run);

}  // namespace quorix::parallel
