// The messages of a cycle between the workers and the master: blocking sends
// and receives of 8-byte reals on the world communicator.
#pragma once

#include "master_rows.hpp"
#include "mcmc_mpi.hpp"

namespace quorix::parallel {

// One tag per kind of content; 1 and 2 serve both directions.
namespace tag {
inline constexpr int trans = 1;      // T state
inline constexpr int cbeta = 2;      // B state
inline constexpr int log_max = 3;    // the cycle's measures
inline constexpr int beta_sums = 4;  // sums of B
inline constexpr int post_prob = 5;  // log posteriors
inline constexpr int percent = 6;    // counts of T = 1
}  // namespace tag

// Worker: its state, measures and sums to the master, tags 1, 2, 3, 5, 4, 6.
void send_worker_results(const SamplerArrays& a);
// Worker: its next state from the master, tags 1 and 2.
void receive_next_state(SamplerArrays& a);

// Master: worker k's six messages into row k, in the order they are sent.
void receive_worker_results(MasterRows& rows, int k);
// Master: row k's state to worker k, tags 1 and 2.
void send_next_state(const MasterRows& rows, int k);

}  // namespace quorix::parallel
