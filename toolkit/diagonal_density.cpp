#include "diagonal_density.hpp"

#include <cmath>

#include "stop.hpp"

namespace quorix {

double prob_norm1_diagonal(const QuorixState& g, const Vec<double>& x, const Vec<double>& mu, const Vec<double>& s) {
  const int n = g.nn - 1;
  if (n < 1 || x.size() != n || mu.size() != n) nrerror(msg::prob_norm1_order);
  if (s.size() != n) nrerror(msg::dinv_order);
  for (int k = 1; k <= n; ++k)
    if (s(k) == 0.0) nrerror(msg::dinv_dgetrf);
  // The inverse of a diagonal matrix holds 1/s(k), so the quadratic form's
  // terms are (d * (1/s)) * d, added in the order the dense form adds them.
  double q = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double d = x(k) - mu(k);
    q = q + (d * (1.0 / s(k))) * d;
  }
  double log_diagonal = 0.0;
  for (int k = 1; k <= n; ++k) log_diagonal = log_diagonal + std::log(s(k));
  const double r = static_cast<double>(g.nn_1);
  return ((q * -0.5) - r * 1.4913034590151015) - log_diagonal * 0.5;
}

}  // namespace quorix
