// The number of coefficient bins of the workers' histograms. The start-up
// tests the histogram line with one order of evaluation and the set-up stores
// the count from another; both add the single-precision 1.0E-7 (widened to
// double) so that a range of whole bin widths is not lost to rounding.
#pragma once

#include "gene_update.hpp"

namespace quorix::parallel {

inline constexpr double bin_epsilon = static_cast<double>(1.0E-7F);

// ((c - llimit) + ulimit) / hstep, to the nearest integer: the start-up test.
inline int histogram_test_bin_count(double llimit, double ulimit, double hstep) {
  return nearest(((bin_epsilon - llimit) + ulimit) / hstep);
}

// ((c + ulimit) - llimit) / hstep, to the nearest integer: hmax.
inline int histogram_bin_count(double llimit, double ulimit, double hstep) {
  return nearest(((bin_epsilon + ulimit) - llimit) / hstep);
}

}  // namespace quorix::parallel
