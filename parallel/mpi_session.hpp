// The process-level MPI calls of mpiQuorix: start, the shared standard input,
// the closing barrier, finalisation, and ending the whole job on a stop.
#pragma once

#include <cstddef>
#include <string>

namespace quorix::parallel {

struct MpiProcess {
  int size = 0;  // number of processes
  int rank = 0;  // this process's rank; 0 is the master
};

// MPI_Init, the size and rank of the world communicator, the processor name.
MpiProcess start_mpi(int* argc, char*** argv);

// From now on an error stop or a run-time stop in this process ends the whole
// job (MPI_Abort with a non-zero code) after its messages, so that no other
// process waits for it for ever.
void end_job_on_stop();

// Process 0 reads all of its standard input; every process receives the same
// text (the launcher gives standard input to process 0 only). A run
// description takes a few kilobytes: standard input beyond max_standard_input
// bytes (an endless stream, a wrong file) is a run-time stop of the job,
//   standard input is longer than 64 MiB
// after reading one byte more than the bound.
inline constexpr std::size_t max_standard_input = std::size_t{64} << 20;
std::string broadcast_standard_input(int rank);

// The smallest physical memory among the job's machines, in bytes (0 when a
// machine cannot tell), so that every process takes the same decision on
// sizes that cannot fit.
double smallest_physical_memory();

void meet_at_barrier();
// True on every process when `mine` is true on every process.
bool all_processes_agree(bool mine);
// Flushes the console and finalises MPI; the last MPI call of a process.
void finish_mpi();

}  // namespace quorix::parallel
