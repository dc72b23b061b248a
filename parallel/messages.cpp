/*
 * Carries a cycle's data as blocking point-to-point messages, in which worker k is rank k and the
 * master is rank 0. A blocking send may wait until it is matched, so the master receives each
 * worker's six messages in exactly the order the worker sends them.
 */
#include "messages.hpp"

#include <mpi.h>

#include <climits>
#include <cstddef>

#include "process/process_end.hpp"

namespace quorix::parallel {

namespace {

constexpr int master_rank = 0;

// MPI counts are int, so a larger buffer stops the run rather than wrapping.
int count_of(std::size_t n) {
  if (n > static_cast<std::size_t>(INT_MAX)) process::runtime_stop("message too long for one MPI call");
  return static_cast<int>(n);
}

void send(const double* data, std::size_t n, int to, int tag) {
  MPI_Send(data, count_of(n), MPI_DOUBLE, to, tag, MPI_COMM_WORLD);
}

void receive(double* data, std::size_t n, int from, int tag) {
  MPI_Recv(data, count_of(n), MPI_DOUBLE, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

// A matrix goes as its contiguous values, so the receiving matrix must hold at least as many
// values as the sent one.
void send(const Matrix<double>& m, int to, int tag) { send(m.data(), m.size(), to, tag); }
void receive(Matrix<double>& m, int from, int tag) { receive(m.data(), m.size(), from, tag); }

}  // namespace

void send_worker_results(const SamplerArrays& a) {
  send(a.trans_mat, master_rank, tag::trans);
  send(a.cbeta_mat, master_rank, tag::cbeta);
  send(a.log_max.data(), static_cast<std::size_t>(a.log_max.size()), master_rank, tag::log_max);
  send(a.post_prob.data(), static_cast<std::size_t>(a.post_prob.size()), master_rank, tag::post_prob);
  send(a.beta_mat, master_rank, tag::beta_sums);
  send(a.percent_mat, master_rank, tag::percent);
}

void receive_next_state(SamplerArrays& a) {
  receive(a.trans_mat, master_rank, tag::trans);
  receive(a.cbeta_mat, master_rank, tag::cbeta);
}

void receive_worker_results(MasterRows& rows, int k) {
  receive(rows.trans(k), k, tag::trans);
  receive(rows.cbeta(k), k, tag::cbeta);
  // The master keeps a worker's measures as a row of a max_no-row matrix, so
  // they arrive in a buffer first.
  const int n_record = rows.n_record();
  // The buffer's length is the master's N_RECORD, which must cover what the worker sends.
  Vec<double> log_max(n_record, 0.0);
  receive(log_max.data(), static_cast<std::size_t>(log_max.size()), k, tag::log_max);
  for (int l = 1; l <= n_record; ++l) rows.log_max(k, l) = log_max(l);
  Vec<double> post_prob(3, 0.0);
  // Three values, matching the worker's POST_PROB.
  receive(post_prob.data(), 3, k, tag::post_prob);
  for (int q = 1; q <= 3; ++q) rows.post_prob(k, q) = post_prob(q);
  receive(rows.beta_sums(k), k, tag::beta_sums);
  receive(rows.percent(k), k, tag::percent);
}

// Row k goes to rank k, and after exchanges that row may carry another worker's former state.
void send_next_state(const MasterRows& rows, int k) {
  send(rows.trans(k), k, tag::trans);
  send(rows.cbeta(k), k, tag::cbeta);
}

}  // namespace quorix::parallel
