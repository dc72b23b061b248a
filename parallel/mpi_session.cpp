/*
 * Wraps the MPI calls each process of the job makes: start-up, ending the whole job on a stop,
 * sharing process 0's standard input, two reductions over the world communicator, the barrier and
 * finalisation. The broadcasts, reductions and barrier are collective, so every process must reach
 * them in the same order.
 */
#include "mpi_session.hpp"

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "memory_need.hpp"
#include "process/process_end.hpp"

namespace quorix::parallel {

MpiProcess start_mpi(int* argc, char*** argv) {
  MPI_Init(argc, argv);
  MpiProcess p;
  MPI_Comm_size(MPI_COMM_WORLD, &p.size);
  MPI_Comm_rank(MPI_COMM_WORLD, &p.rank);
  char name[MPI_MAX_PROCESSOR_NAME];
  int length = 0;
  MPI_Get_processor_name(name, &length);
  return p;
}

void end_job_on_stop() {
  process::set_process_end([](int status) {
    std::fflush(nullptr);
    // A zero status still aborts with 1, so the job ends as failed; std::_Exit then ends this
    // process without running destructors should MPI_Abort return.
    MPI_Abort(MPI_COMM_WORLD, status != 0 ? status : 1);
    std::_Exit(status != 0 ? status : 1);
  });
}

std::string broadcast_standard_input(int rank) {
  std::string text;
  if (rank == 0) {
    char buf[65536];
    std::size_t n = 0;
    // One byte beyond the bound tells a longer input from one of just that size.
    while (text.size() <= max_standard_input &&
           (n = std::fread(buf, 1, std::min(sizeof buf, max_standard_input + 1 - text.size()), stdin)) > 0)
      text.append(buf, n);
    // The other processes wait in the broadcast below; the stop ends them too.
    if (text.size() > max_standard_input) process::runtime_stop("standard input is longer than 64 MiB");
  }
  // The length goes first so that the other processes can size their buffer before the text
  // arrives.
  unsigned long long size = text.size();
  MPI_Bcast(&size, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
  text.resize(static_cast<std::size_t>(size));
  // In pieces that an int count can hold.
  for (std::size_t done = 0; done < text.size();) {
    // Rank 0 stops above 64 MiB (67108864 bytes), far below INT_MAX, so one piece carries any text
    // that gets this far.
    const std::size_t piece = std::min<std::size_t>(text.size() - done, INT_MAX);
    MPI_Bcast(text.data() + done, static_cast<int>(piece), MPI_CHAR, 0, MPI_COMM_WORLD);
    done += piece;
  }
  return text;
}

double smallest_physical_memory() {
  const double mine = physical_memory_bytes();
  double smallest = 0.0;
  // With MPI_MIN, one machine that reports 0 gives 0 to every process.
  MPI_Allreduce(&mine, &smallest, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  return smallest;
}

void meet_at_barrier() { MPI_Barrier(MPI_COMM_WORLD); }

bool all_processes_agree(bool mine) {
  int all = mine ? 1 : 0;
  // A single false process makes the logical AND false on every process.
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  return all != 0;
}

void finish_mpi() {
  std::fflush(nullptr);
  MPI_Finalize();
}

}  // namespace quorix::parallel
