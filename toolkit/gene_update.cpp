// One gene's visit, with the random draws in the order that makes a chain
// replayable from its seed: the Gamma draw, one vector of nn_1 standard
// normals for the coefficient column, then one Bernoulli draw per entry that
// passes the structure test.
//
// The coefficient column is drawn from the Cholesky factor of its precision
// matrix: with PREC = U'U, mean + D U^-1 z has the covariance D PREC^-1 D of
// the direct formulas, at one factorisation per visit and no inverse. The
// cross products come from the data's Gram matrix, formed once per call.
#include "gene_update.hpp"

#include <climits>
#include <cmath>
#include <cstddef>

#include "exact_fit.hpp"
#include "gram.hpp"
#include "lapack.hpp"
#include "linalg.hpp"
#include "process/process_end.hpp"
#include "random.hpp"
#include "stop.hpp"

namespace quorix {

namespace {

// Element (a, b), 1-based, of a column-major n x n array.
inline std::size_t at(int a, int b, int n) {
  return static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(b - 1) * static_cast<std::size_t>(n);
}

void bind_gram(GeneWork& w, const Matrix<double>& data_mat) {
  if (w.gram.allocated() && w.gram_source == data_mat.data() && w.gram.rows() == data_mat.cols()) return;
  w.gram = gram_matrix(data_mat);
  w.gram_source = data_mat.data();
}

// x <- U^-1 x for the upper triangular U of order n, column by column.
void solve_upper(const double* u, int n, Vec<double>& x) {
  double* v = x.data();
  for (int k = n; k >= 1; --k) {
    const double xk = v[k - 1] / u[at(k, k, n)];
    v[k - 1] = xk;
    const double* col = u + at(1, k, n);
    for (int a = 0; a < k - 1; ++a) v[a] -= col[a] * xk;
  }
}

// x <- U'^-1 x, the transposed (lower triangular) solve.
void solve_upper_transposed(const double* u, int n, Vec<double>& x) {
  double* v = x.data();
  for (int a = 1; a <= n; ++a) {
    const double* col = u + at(1, a, n);
    double sum = v[a - 1];
    for (int k = 0; k < a - 1; ++k) sum -= col[k] * v[k];
    v[a - 1] = sum / col[a - 1];
  }
}

// The determinant test of the link just set: T keeps a zero determinant and
// I - T a unit one. det(1) is taken only when det(0) rounds to 0.
bool determinants_allow_link(QuorixState& g) {
  if (nearest(det(g, 0)) != 0) return false;
  return nearest(det(g, 1)) == 1;
}

void search_structure(const Matrix<int>& t, StructureWork& s) { s.plain_acyclic = is_plain_acyclic(t, s.links); }

void decide_column(QuorixState& g, StructureWork& s, int j, StructureTest test) {
  // The graph answer is exact only while T is a plain acyclic graph; the test
  // keeps it so, but a start state may bring a cycle or a diagonal 1.
  const bool by_graph = test == StructureTest::reachability && s.plain_acyclic;
  if (by_graph) mark_reached_from(g.c_mat, j, s.links);
  for (int i = 1; i <= g.nn; ++i) {
    if (i == j) continue;
    g.c_mat(i, j) = 1;
    const bool passes = by_graph ? s.links.reached(i) == 0 : determinants_allow_link(g);
    if (passes) {
      g.c_mat(i, j) = binornd(g, 1, inclusion_probability(g, g.n_beta(i))) == 1 ? 1 : 0;
    } else {
      g.c_mat(i, j) = 0;
    }
  }
  if (by_graph) {
    keep_order_after_column(j, s.links);
  } else {
    // The determinants may have cleared what kept T from the graph search (a
    // cycle, a stray value); a search of T costs little beside them.
    search_structure(g.c_mat, s);
  }
}

}  // namespace

GeneWork::GeneWork(const QuorixState& g)
    : perm_vec(g.nn),
      beta_cur(g.nn_1),
      tau_vec(g.nn),
      y_vec(g.ns),
      resid(g.ns),
      d_vec(g.nn_1),
      xty_vec(g.nn_1),
      prec_factor(g.nn_1, g.nn_1),
      mean_vec(g.nn_1),
      beta_new(g.nn_1),
      solve_vec(g.nn_1),
      structure(g.nn) {}

GeneWork::GeneWork(const QuorixState& g, const Matrix<double>& data_mat) : GeneWork(g) { bind_gram(*this, data_mat); }

void check_sampler_arguments(const QuorixState& g, const Matrix<double>& data_mat, const Matrix<double>& percent_mat,
                             const Matrix<double>& beta_mat) {
  // Matrix extents are already clamped at zero; so are the sizes they are compared with.
  const int ns = static_cast<int>(extent(g.ns));
  const int nn = static_cast<int>(extent(g.nn));
  if (data_mat.rows() != ns || data_mat.cols() != nn) nrerror(msg::mcmc_data_mat);
  if (percent_mat.rows() != nn || percent_mat.cols() != nn) nrerror(msg::mcmc_percent_mat);
  if (beta_mat.rows() != nn || beta_mat.cols() != nn) nrerror(msg::mcmc_beta_mat);
}

double residual_sum_of_squares(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j) {
  const int ns = g.ns;
  const int n = g.nn_1;
  // The current coefficients, as the previous visit (or the start state) left them.
  for (int k = 1; k <= n; ++k) w.beta_cur(k) = g.c_beta_mat(other_gene(k, j), j);
  if (ns < 1) return 0.0;
  // The residuals RESID = Y - X BETA_CUR, the product summed column by
  // column; the columns of X are the other genes' columns of the data.
  double* resid = w.resid.data();
  for (int s = 0; s < ns; ++s) resid[s] = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double b = w.beta_cur(k);
    const double* x = data_mat.column(other_gene(k, j)).data();
    for (int s = 0; s < ns; ++s) resid[s] += x[s] * b;
  }
  const double* y = data_mat.column(j).data();
  for (int s = 0; s < ns; ++s) {
    w.y_vec(s + 1) = y[s];
    resid[s] = y[s] - resid[s];
  }
  const int one = 1;
  return ddot_(&ns, resid, &one, resid, &one);
}

void coefficient_distribution(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j, double tau) {
  const int n = g.nn_1;
  if (n < 1) nrerror(msg::invspd_order);
  bind_gram(w, data_mat);

  // The prior scales, from column j of T as the previous visit left it.
  for (int k = 1; k <= n; ++k) w.d_vec(k) = g.c_mat(other_gene(k, j), j) == 1 ? g.sq_1 : g.sq_2;

  // The Gram read: X'X is the Gram matrix without row and column j, X'y its column j.
  for (int k = 1; k <= n; ++k) w.xty_vec(k) = w.gram(other_gene(k, j), j);

  // The precision matrix, upper triangle: PREC = (I + X'X) / 2 + tau D X'X D;
  // D is diagonal, so D X'X D is a scaling.
  double* u = w.prec_factor.data();
  const double* d = w.d_vec.data();
  for (int b = 1; b <= n; ++b) {
    const double* gram_col = w.gram.column(other_gene(b, j)).data();
    double* col = u + at(1, b, n);
    for (int a = 1; a <= b; ++a) {
      const double xtx = gram_col[other_gene(a, j) - 1];
      col[a - 1] = ((a == b ? 1.0 : 0.0) + xtx) * 0.5 + (d[a - 1] * (xtx * d[b - 1])) * tau;
    }
    for (int a = b + 1; a <= n; ++a) col[a - 1] = 0.0;
  }
  int info = 0;
  dpotrf_("U", &n, u, &n, &info, 1);
  if (info != 0) {
    process::write_error_line(factorisation_failure_line(j, tau, g.nn, g.ns));
    nrerror(msg::invspd_dpotrf);
  }

  // The mean: MEAN = tau D PREC^-1 D X'y by two triangular solves.
  for (int k = 1; k <= n; ++k) w.solve_vec(k) = d[k - 1] * w.xty_vec(k);
  solve_upper_transposed(u, n, w.solve_vec);
  solve_upper(u, n, w.solve_vec);
  for (int k = 1; k <= n; ++k) w.mean_vec(k) = (d[k - 1] * w.solve_vec(k)) * tau;
}

void draw_coefficients(QuorixState& g, GeneWork& w) {
  const int n = g.nn_1;
  standard_normals(g, w.solve_vec.span());
  // cov(D U^-1 z) = D (U'U)^-1 D.
  solve_upper(w.prec_factor.data(), n, w.solve_vec);
  for (int k = 1; k <= n; ++k) w.beta_new(k) = w.mean_vec(k) + w.d_vec(k) * w.solve_vec(k);
}

void draw_gene_parameters(QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j) {
  // The regression's build, with the coefficients of the previous visit.
  const double rr = residual_sum_of_squares(g, w, data_mat, j);

  // The precision draw. An exact fit (r'r = 0) would make the scale
  // infinite; such a chain cannot go on, so it stops here with its cause.
  const double shape = static_cast<double>(g.ns + 2) * 0.5;
  const double scale = 2.0 / rr;
  if (!(std::isfinite(scale) && scale > 0.0)) nrerror(msg::gene_update_precision);
  const double tau = gamrnd(g, shape, scale);
  if (!(std::isfinite(tau) && tau > 0.0)) nrerror(msg::gene_update_precision);
  w.tau_vec(j) = tau;

  // The coefficient draw: the prior scales, the Gram read, the precision
  // matrix and the mean, then the new coefficient column.
  coefficient_distribution(g, w, data_mat, j, tau);
  draw_coefficients(g, w);
  const int n = g.nn_1;
  for (int k = 1; k <= n; ++k)
    if (!std::isfinite(w.beta_new(k))) nrerror(msg::gene_update_coefficient);

  // The new column of B: every coefficient of column j is replaced, whatever T says.
  for (int k = 1; k <= n; ++k) g.n_beta(other_gene(k, j)) = w.beta_new(k);
  g.n_beta(j) = 0.0;
  for (int i = 1; i <= g.nn; ++i) g.c_beta_mat(i, j) = g.n_beta(i);
}

void prepare_structure_test(const QuorixState& g, GeneWork& w) { search_structure(g.c_mat, w.structure); }

void decide_structure_column(QuorixState& g, GeneWork& w, int j, StructureTest test) {
  decide_column(g, w.structure, j, test);
}

void decide_structure_column(QuorixState& g, int j, StructureTest test) {
  StructureWork s(g.nn);
  search_structure(g.c_mat, s);
  decide_column(g, s, j, test);
}

double inclusion_probability(const QuorixState& g, double b) {
  return 1.0 / (std::exp(((g.sq_12 * 0.5) * b) * b) / g.sq_21 + 1.0);
}

void count_column(QuorixState& g, int j) {
  for (int i = 1; i <= g.nn; ++i) {
    g.store_para_mat(i, j) += g.n_beta(i);
    g.store_mat(i, j) += g.c_mat(i, j);
  }
}

int nearest(double x) {
  if (std::isnan(x)) return INT_MIN;
  const double r = std::trunc(x >= 0.0 ? x + 0.5 : x - 0.5);
  if (r >= 2147483647.0) return INT_MAX;
  if (r <= -2147483648.0) return INT_MIN;
  return static_cast<int>(r);
}

}  // namespace quorix
