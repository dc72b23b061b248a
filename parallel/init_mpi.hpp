// Set-up of the run-wide state of one mpiQuorix process.
#pragma once

#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix::parallel {

// What the set-up copies into the run-wide state, in the order in which the
// main program hands it over. The histogram limits are read only with
// verbose = 2 (the upper limit stands before the lower one).
struct InitMpiArgs {
  int sampling = 0;
  int gene = 0;
  int sample = 0;
  int burn_in = 0;  // the effective burn-in
  const Vec<double>* degs1 = nullptr;
  const Vec<double>* degs2 = nullptr;
  const Vec<double>* degs3 = nullptr;
  int max_no = 0;
  int rank = 0;
  int verbose = 0;
  int measure = 1;
  int verbose_measure = 1;
  int verbose_parameter = 1;
  int verbose_histogram = 1;
  double ulimit = 0.0;
  double llimit = 0.0;
  double hstep = 0.0;
};

// Fills the sizes, counters, run controls and replica degrees; derives the
// prior constants of this process's replica (degree 1.0 on the master);
// allocates and zeroes the histograms (verbose = 2), then the run arrays
// (allocate_run_arrays).
void init_mpi(QuorixState& g, const InitMpiArgs& a);

}  // namespace quorix::parallel
