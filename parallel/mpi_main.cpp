// mpiQuorix: replica-exchange sampling of a gene regulatory network, one chain
// per worker process and the master (rank 0) deciding the exchanges.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cycles.hpp"
#include "mpi_session.hpp"
#include "quorix_global.hpp"
#include "startup.hpp"
#include "stop.hpp"
#include "process/process_end.hpp"
#include "textio/text_input.hpp"
#include "textio/text_output.hpp"

namespace {

using namespace quorix;
using namespace quorix::parallel;

// Runs this process's share of the job; returns its exit status.
int run_process(const MpiProcess& process, std::vector<std::string> args) {
  textio::InStream in = textio::InStream::from_text(broadcast_standard_input(process.rank), "standard input");
  const JobLinks job{smallest_physical_memory(), meet_at_barrier, all_processes_agree};
  textio::OutStream& console = textio::OutStream::standard_output();
  Run run;
  const StartupOutcome outcome = start_up(in, process.size, process.rank, args, job, run);
  switch (outcome.status) {
    case StartupStatus::check_failed:
      // Every process reached the same test; process 0 alone reports it.
      if (process.rank == 0) {
        console.edit("(A)", {outcome.message});
        if (!outcome.reason.empty()) process::write_error_line(outcome.reason);
      }
      return 1;
    case StartupStatus::outputs_refused:
      // The process that could not open its output has named it.
      return 1;
    case StartupStatus::malformed_group:
      console.write_free({malformed_group_message});
      if (process.rank == 0) process::write_error_line(outcome.message);
      meet_at_barrier();
      return 1;
    case StartupStatus::ready:
      break;
  }
  if (process.rank == 0) {
    run_master(run);
  } else {
    run_worker(run);
  }
  final(run.g);
  meet_at_barrier();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  set_floating_point_mode();
  const MpiProcess process = start_mpi(&argc, &argv);
  end_job_on_stop();
  int status = 1;
  try {
    status = run_process(process, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    process::runtime_stop("cannot allocate memory");
  } catch (const std::length_error&) {
    process::runtime_stop("cannot allocate memory");
  }
  finish_mpi();
  return status;
}
