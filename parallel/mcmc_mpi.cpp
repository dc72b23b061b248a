#include "mcmc_mpi.hpp"

#include <algorithm>
#include <functional>
#include <limits>

#include "gene_update.hpp"
#include "random.hpp"
#include "worker_measures.hpp"

namespace quorix::parallel {

namespace {

// A real taken over as a 4-byte integer by truncation toward zero; a value
// outside the integer range (or a NaN) gives the least integer.
int truncate_to_int(double x) {
  if (!(x > -2147483649.0 && x < 2147483648.0)) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

// A recording interval of 0 never records (the start-up refuses it anyway).
bool is_multiple(int step, int interval) { return interval != 0 && step % interval == 0; }

// Which trace files received records during the current call.
struct CallMarks {
  bool measure = false;
  bool param = false;
  bool hist = false;
};

// Copies over the extents both matrices share (the caller passes nn x nn).
template <typename To, typename From, typename Convert>
void copy_matrix(Matrix<To>& to, const Matrix<From>& from, Convert convert) {
  const int rows = std::min(to.rows(), from.rows());
  const int cols = std::min(to.cols(), from.cols());
  for (int j = 1; j <= cols; ++j)
    for (int i = 1; i <= rows; ++i) to(i, j) = convert(from(i, j));
}

void take_start_state(QuorixState& g, const SamplerArrays& a) {
  copy_matrix(g.c_mat, a.trans_mat, truncate_to_int);
  copy_matrix(g.c_beta_mat, a.cbeta_mat, std::identity{});
}

// The sums as they stand since the start of the run, undivided, and the state.
void hand_back(const QuorixState& g, SamplerArrays& a) {
  auto to_real = [](int x) { return static_cast<double>(x); };
  copy_matrix(a.percent_mat, g.store_mat, to_real);
  copy_matrix(a.beta_mat, g.store_para_mat, std::identity{});
  copy_matrix(a.trans_mat, g.c_mat, to_real);
  copy_matrix(a.cbeta_mat, g.c_beta_mat, std::identity{});
}

// One step: every gene visited once in a fresh order, then the step's
// measure and records.
void one_step(QuorixState& g, GeneWork& w, MeasureWork& mw, TraceFiles& trace, SamplerArrays& a, int& record,
              CallMarks& marks) {
  // 4-byte counters that wrap, as the run's step total does, rather than overflow.
  g.gcount = static_cast<int>(static_cast<std::uint32_t>(g.gcount) + 1u);
  g.num_sampling = static_cast<int>(static_cast<std::uint32_t>(g.num_sampling) + 1u);
  randperm(g, w.perm_vec);
  PriorSums sums{0.0, 0.0, 0.0};
  const bool counted = g.num_sampling > g.num_ignore;
  for (int c = 1; c <= g.nn; ++c) {
    const int j = w.perm_vec(c);
    draw_gene_parameters(g, w, a.data_mat, j);
    add_neighbour_priors(g, mw, w.beta_new, j, sums);
    decide_structure_column(g, w, j);
    if (counted) {
      count_column(g, j);
      if (g.verb == 2) accumulate_histograms(g, j);
    }
  }

  const double L = step_log_likelihood(g, w, a.data_mat);
  if (is_multiple(g.gcount, g.m_measure)) {
    record += 1;
    const double measure = record_measure(g, L, sums, a.post_prob);
    if (a.log_max.size() > 0) a.log_max(log_max_index(record, a.log_max.size())) = measure;
    if (g.verb >= 1 && trace.measure) {
      write_measure_line(*trace.measure, g.mj, g.gcount, a.post_prob(2), sums[1], L);
      marks.measure = true;
    }
  }
  if (g.verb >= 1 && is_multiple(g.gcount, g.m_param) && trace.param) {
    write_parameter_block(*trace.param, g);
    marks.param = true;
  }
  if (g.verb == 2 && counted && is_multiple(g.gcount, g.m_hist) && trace.hist) {
    write_histogram_block(*trace.hist, g);
    marks.hist = true;
  }
}

}  // namespace

void mcmc_mpi(QuorixState& g, TraceFiles& trace, SamplerArrays& a, int state_given) {
  mcmc_mpi(g, trace, a, state_given, clock_seed());
}

void mcmc_mpi(QuorixState& g, TraceFiles& trace, SamplerArrays& a, int state_given, std::int32_t seed) {
  check_sampler_arguments(g, a.data_mat, a.percent_mat, a.beta_mat);
  GeneWork w(g, a.data_mat);
  MeasureWork mw(g);
  if (state_given == 1) take_start_state(g, a);
  prepare_structure_test(g, w);
  CallMarks marks;
  int record = 0;
  randseed(g, seed);

  for (int step = 0; step < g.ng; ++step) one_step(g, w, mw, trace, a, record, marks);

  if (marks.param) write_empty_line(*trace.param);
  if (marks.measure) write_empty_line(*trace.measure);
  if (marks.hist) write_empty_line(*trace.hist);
  hand_back(g, a);
  if (marks.param) write_empty_line(*trace.param);
}

}  // namespace quorix::parallel
