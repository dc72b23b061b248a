// The chain sampler of a worker: one call makes SAMPLING steps of the
// replica's chain, records its measures and trace records, and hands the sums
// and the chain state back to the main program.
#pragma once

#include <cstdint>

#include "matrix.hpp"
#include "quorix_global.hpp"
#include "trace_files.hpp"

namespace quorix::parallel {

// Arrays the main program hands to the sampler and receives back.
struct SamplerArrays {
  Matrix<double> data_mat;     // SAMPLE x GENE, in
  Matrix<double> percent_mat;  // GENE x GENE, out: counts of T = 1 since the run began
  Matrix<double> beta_mat;     // GENE x GENE, out: sums of B since the run began
  Vec<double> log_max;         // N_RECORD, out: the call's measures
  Vec<double> post_prob;       // 3, out: log posteriors of the last recording step
  Matrix<double> trans_mat;    // GENE x GENE, in (when a state is given) and out: T
  Matrix<double> cbeta_mat;    // GENE x GENE, in (when a state is given) and out: B
};

// One call with the random stream seeded from the system clock.
// state_given = 1: T and B start from trans_mat and cbeta_mat.
void mcmc_mpi(QuorixState& g, TraceFiles& trace, SamplerArrays& a, int state_given);
// The same call with the stream's seed given, so that a chain can be replayed.
void mcmc_mpi(QuorixState& g, TraceFiles& trace, SamplerArrays& a, int state_given, std::int32_t seed);

}  // namespace quorix::parallel
