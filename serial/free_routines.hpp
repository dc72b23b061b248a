// Four routines that nothing calls but that belong to the serial sampler's
// source: the integer matrix printer and the Gamma function as the toolkit has
// them, and the serial program's own real printer and Gamma density. Their own
// namespace keeps them apart from the toolkit's dgamma and prob_gamma.
#pragma once

#include <span>

namespace quorix::serial::free_routines {

// Column k of the rows x cols integer matrix a (stored column by column) as one
// line of (I2,$) fields on standard output, ended by an empty free-format text.
void print_mat(std::span<const int> a, int rows, int cols);
// The same with (F5.2,$) fields for a real matrix.
void print_mat_f(std::span<const double> a, int rows, int cols);
// The Gamma function.
double dgamma(double x);
// x^(a-1) e^(-x/b) / Gamma(a), Gamma(a) rounded to single precision; no b^a.
double prob_gamma(double x, double a, double b);

}  // namespace quorix::serial::free_routines
