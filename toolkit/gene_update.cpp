// The direct formulas of one gene's visit, with the random draws in the order
// that makes a chain replayable from its seed: the Gamma draw, the normal
// column, then one Bernoulli draw per entry that passes the structure test.
#include "gene_update.hpp"

#include <climits>
#include <cmath>

#include "lapack.hpp"
#include "linalg.hpp"
#include "random.hpp"
#include "stop.hpp"

namespace quorix {

namespace {

// The k-th other gene of gene j (1-based): the genes i != j in ascending order.
int other_gene(int k, int j) { return k < j ? k : k + 1; }

}  // namespace

GeneWork::GeneWork(const QuorixState& g)
    : perm_vec(g.nn),
      beta_cur(g.nn_1),
      tau_vec(g.nn),
      y_vec(g.ns),
      x_mat(g.ns, g.nn_1),
      xtx_mat(g.nn_1, g.nn_1),
      resid(g.ns),
      d_mat(g.nn_1, g.nn_1),
      v_mat(g.nn_1, g.nn_1),
      mean_vec(g.nn_1),
      beta_new(g.nn_1) {}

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
  // Step 1: the coefficients as the previous visit left them.
  for (int k = 1; k <= n; ++k) w.beta_cur(k) = g.c_beta_mat(other_gene(k, j), j);
  // Step 2: the response and the other genes as regressors.
  for (int s = 1; s <= ns; ++s) w.y_vec(s) = data_mat(s, j);
  for (int k = 1; k <= n; ++k) {
    const int i = other_gene(k, j);
    for (int s = 1; s <= ns; ++s) w.x_mat(s, k) = data_mat(s, i);
  }
  // Step 5: RESID = Y - X BETA_CUR, the product summed column by column.
  for (int s = 1; s <= ns; ++s) w.resid(s) = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double b = w.beta_cur(k);
    for (int s = 1; s <= ns; ++s) w.resid(s) += w.x_mat(s, k) * b;
  }
  for (int s = 1; s <= ns; ++s) w.resid(s) = w.y_vec(s) - w.resid(s);
  const int one = 1;
  return ns > 0 ? ddot_(&ns, w.resid.data(), &one, w.resid.data(), &one) : 0.0;
}

void draw_gene_parameters(QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j) {
  const int ns = g.ns;
  const int n = g.nn_1;

  // Steps 1, 2 and 5 build the regression; step 3 and 4 need only what 1 and 2 built.
  const double rr = residual_sum_of_squares(g, w, data_mat, j);

  // Step 3: prior scales from column j of T as the previous visit left it.
  w.d_mat.fill(0.0);
  for (int k = 1; k <= n; ++k) w.d_mat(k, k) = g.c_mat(other_gene(k, j), j) == 1 ? g.sq_1 : g.sq_2;

  // Step 4: X'X through an explicit transposed copy.
  Matrix<double> xt(n, ns);
  for (int k = 1; k <= n; ++k)
    for (int s = 1; s <= ns; ++s) xt(k, s) = w.x_mat(s, k);
  w.xtx_mat = matmul_b(xt, w.x_mat, n, ns, n);

  // Step 6: the noise precision. An exact fit (r'r = 0) would make the scale
  // infinite; such a chain cannot go on, so it stops here with its cause.
  const double shape = static_cast<double>(ns + 2) * 0.5;
  const double scale = 2.0 / rr;
  if (!(std::isfinite(scale) && scale > 0.0)) nrerror(msg::gene_update_precision);
  const double tau = gamrnd(g, shape, scale);
  if (!(std::isfinite(tau) && tau > 0.0)) nrerror(msg::gene_update_precision);
  w.tau_vec(j) = tau;

  // Step 7: PREC = (I + X'X) / 2 + tau D X'X D.
  const Matrix<double> xtx_d = matmul_b(w.xtx_mat, w.d_mat, n, n, n);
  const Matrix<double> p = matmul_b(w.d_mat, xtx_d, n, n, n);
  Matrix<double> prec(n, n);
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a)
      prec(a, b) = (static_cast<double>(g.id_mat_1(a, b)) + w.xtx_mat(a, b)) * 0.5 + p(a, b) * tau;

  // Step 8: V = D PREC^-1 D, made exactly symmetric from one unsymmetrised copy.
  invspd(g, prec, w.d_mat, w.v_mat);
  const Matrix<double> v = matmul_b(w.d_mat, w.v_mat, n, n, n);
  for (int b = 1; b <= n; ++b)
    for (int a = 1; a <= n; ++a) w.v_mat(a, b) = (v(b, a) + v(a, b)) * 0.5;

  // Step 9: MEAN = (V X'Y) tau.
  Vec<double> u(n);
  for (int k = 1; k <= n; ++k) {
    double sum = 0.0;
    for (int s = 1; s <= ns; ++s) sum += w.y_vec(s) * w.x_mat(s, k);
    u(k) = sum;
  }
  for (int a = 1; a <= n; ++a) {
    double sum = 0.0;
    for (int b = 1; b <= n; ++b) sum += w.v_mat(a, b) * u(b);
    w.mean_vec(a) = sum * tau;
  }

  // Step 10: the coefficient column; V_MAT is left holding its Cholesky factor.
  mvnrnd(g, w.mean_vec, w.v_mat, w.beta_new);
  for (int k = 1; k <= n; ++k)
    if (!std::isfinite(w.beta_new(k))) nrerror(msg::gene_update_coefficient);

  // Step 11: every coefficient of column j is replaced, whatever T says.
  for (int k = 1; k <= n; ++k) g.n_beta(other_gene(k, j)) = w.beta_new(k);
  g.n_beta(j) = 0.0;
  for (int i = 1; i <= g.nn; ++i) g.c_beta_mat(i, j) = g.n_beta(i);
}

void decide_structure_column(QuorixState& g, int j) {
  for (int i = 1; i <= g.nn; ++i) {
    if (i == j) continue;
    g.c_mat(i, j) = 1;
    // The link may stay only while T has a zero determinant and I - T a unit one.
    bool passes = false;
    if (nearest(det(g, 0)) == 0) passes = nearest(det(g, 1)) == 1;
    if (passes) {
      g.c_mat(i, j) = binornd(g, 1, inclusion_probability(g, g.n_beta(i))) == 1 ? 1 : 0;
    } else {
      g.c_mat(i, j) = 0;
    }
  }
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
