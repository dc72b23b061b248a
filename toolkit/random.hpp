// Random draws of a sampling process, all from the stream in the run-wide state.
// Each routine stores its status in g.status and stops through nrerror with its
// own message when the draw is refused.
#pragma once

#include <cstdint>

#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix {

// Replaces the process's stream by a new one started from `seed`.
void randseed(QuorixState& g, std::int32_t seed);
// A permutation of 1..nn from nn-1 uniform draws on 1..nn (p must hold nn elements).
void randperm(QuorixState& g, Vec<int>& p);
// Gamma with shape a and scale b (mean a*b).
double gamrnd(QuorixState& g, double a, double b);
// r ~ N(mu, S) of order nn_1; S is left holding its upper Cholesky factor.
void mvnrnd(QuorixState& g, const Vec<double>& mu, Matrix<double>& S, Vec<double>& r);
// nadj normal values with mean mu and standard deviation sigma into r.
void gaussian(QuorixState& g, double mu, double sigma, Vec<double>& r);
// Number of successes in ntrial trials with probability p.
int binornd(QuorixState& g, int ntrial, double p);

// The sampler seed: the wall clock at 10,000 counts a second,
// (seconds mod 214748) * 10000 + microseconds / 100.
std::int32_t clock_seed();

}  // namespace quorix
