// Normal and Gamma densities of the toolkit. The normal densities refuse an
// order below 1 or vectors of another order with "<routine> : order".
#pragma once

#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix {

// Log of a multivariate normal density through a general inverse, order nn - 1.
double prob_norm1(const QuorixState& g, const Vec<double>& x, const Vec<double>& mu, const Matrix<double>& S);
// Multivariate normal density through a Cholesky factor, order nn - 1.
double prob_norm(const QuorixState& g, const Vec<double>& x, const Vec<double>& mu, const Matrix<double>& S);
// The Gamma function.
double dgamma(double x);
// Gamma density with shape a and scale b at x.
double prob_gamma(double x, double a, double b);

}  // namespace quorix
