// prob_norm1 for a diagonal covariance, without the dense inverse: the
// neighbour priors of mpiQuorix always pass a diagonal matrix.
#pragma once

#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix {

// The value prob_norm1(x, mu, S) returns for S = diag(s), bit for bit:
// -1/2 sum (x - mu)^2 / s - nn_1 * 1.4913034590151015 - 1/2 sum ln s, each
// sum in ascending order. A zero s(k) stops with "dinv : dgetrf", as the
// inversion of the singular S does; sizes other than nn - 1 stop as
// prob_norm1 and dinv stop.
double prob_norm1_diagonal(const QuorixState& g, const Vec<double>& x, const Vec<double>& mu, const Vec<double>& s);

}  // namespace quorix
