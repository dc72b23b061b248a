/*
 * Fills one process's run-wide state from the start-up values. The three degree lists are copied
 * first, because the prior constants of this rank's replica are read from them.
 */
#include "init_mpi.hpp"

#include "histogram_bins.hpp"

namespace quorix::parallel {

namespace {

// Copies the first max_no values, so each list must hold at least that many.
Vec<double> copy_degrees(const Vec<double>* degs, int max_no) {
  Vec<double> out(max_no, 0.0);
  for (int k = 1; k <= out.size(); ++k) out(k) = (*degs)(k);
  return out;
}

}  // namespace

void init_mpi(QuorixState& g, const InitMpiArgs& a) {
  g.max_no = a.max_no;
  g.verb = a.verbose;
  g.nn = a.gene;
  g.ng = a.sampling;
  g.nn_1 = a.gene - 1;
  g.num_ignore = a.burn_in;
  g.ns = a.sample;
  g.my_no = a.rank;
  // Integer half: sampling = 7 gives 3.
  g.ng_2 = a.sampling / 2;
  g.gcount = 0;
  g.num_sampling = 0;

  g.degres1 = copy_degrees(a.degs1, a.max_no);
  g.degres2 = copy_degrees(a.degs2, a.max_no);
  g.degres3 = copy_degrees(a.degs3, a.max_no);

  // The master never samples; it holds the constants of degree 1.0.
  double u = 1.0;
  double v = 1.0;
  if (g.my_no != 0) {
    u = g.degres1(g.my_no);
    v = g.degres2(g.my_no);
  }
  set_prior_constants(g, u, v);

  g.mj = a.measure;
  g.m_measure = a.verbose_measure;
  g.m_param = a.verbose_parameter;
  g.m_hist = a.verbose_histogram;

  if (g.verb == 2) {
    g.ulimit = a.ulimit;
    g.llimit = a.llimit;
    g.hstep = a.hstep;
    g.h_store_mat = Array3<int>(g.nn, g.nn, 2, 0);
    // With llimit = -1, ulimit = 1 and hstep = 0.1, the quotient is about 20.000001, so hmax is
    // 20.
    g.hmax = histogram_bin_count(g.llimit, g.ulimit, g.hstep);
    g.h_store_para_mat = Array3<int>(g.nn, g.nn, g.hmax, 0);
  }

  allocate_run_arrays(g);
}

}  // namespace quorix::parallel
