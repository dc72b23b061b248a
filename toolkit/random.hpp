// Random draws of a sampling process, all from the stream in the run-wide state.
// Each routine stores its status in g.status and stops through nrerror with its
// own message when the draw is refused.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "matrix.hpp"
#include "quorix_global.hpp"
#include "random_stream.hpp"

namespace quorix {

// The distributions over one stream. Each returns its status and leaves the
// value in its last argument only when the status is rng::ok.
namespace rng {
inline constexpr int ok = 0;
inline constexpr int no_stream = -1;     // a draw before the first randseed
inline constexpr int bad_argument = -3;  // a parameter the distribution refuses

// Uniform integer on [lo, hi), without modulo bias; an empty range is refused.
int uniform_int(RandomStream& s, int lo, int hi, int& out);
// Gamma with shape a > 0 and scale b > 0, both finite (Marsaglia-Tsang).
int gamma(RandomStream& s, double a, double b, double& out);
// Normal values with mean mu and standard deviation sigma > 0, both finite, by
// Box-Muller in its second form: each pair of uniforms gives two values, used in order.
int normals(RandomStream& s, double mu, double sigma, std::span<double> out);
// Successes in ntrial >= 0 trials of probability p in [0, 1]; one trial takes one uniform.
int binomial(RandomStream& s, int ntrial, double p, int& out);
}  // namespace rng

// Replaces the process's stream by a new one started from `seed`.
void randseed(QuorixState& g, std::int32_t seed);
// A permutation of 1..nn from nn-1 uniform draws on 1..nn (p is made to hold nn elements).
void randperm(QuorixState& g, Vec<int>& p);
// The same with the uniform draws taken from `draw` (same contract as rng::uniform_int).
using UniformIntDraw = std::function<int(int lo, int hi, int& out)>;
void randperm(QuorixState& g, Vec<int>& p, const UniformIntDraw& draw);
// Gamma with shape a and scale b (mean a*b).
double gamrnd(QuorixState& g, double a, double b);
// r ~ N(mu, S) of order nn_1; S is left holding its upper Cholesky factor.
void mvnrnd(QuorixState& g, const Vec<double>& mu, Matrix<double>& S, Vec<double>& r);
// nadj normal values with mean mu and standard deviation sigma into r.
void gaussian(QuorixState& g, double mu, double sigma, Vec<double>& r);
// Number of successes in ntrial trials with probability p.
int binornd(QuorixState& g, int ntrial, double p);
// Standard normal values into z: the draw behind mvnrnd and the coefficient
// draw of a gene update, refused with mvnrnd's message.
void standard_normals(QuorixState& g, std::span<double> z);

// The sampler seed: the wall clock at 10,000 counts a second,
// (seconds mod 214748) * 10000 + microseconds / 100.
std::int32_t clock_seed(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace quorix
