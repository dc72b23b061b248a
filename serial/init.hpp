// Set-up of the run-wide state for one data set of serialQuorix.
#pragma once

#include "quorix_global.hpp"

namespace quorix::serial {

// Stores the sizes and the prior constants of degree1 and degree2, then
// allocates the run arrays (allocate_run_arrays). Every extent below 1 gives
// an empty array.
void init(QuorixState& g, int gibbs_number, int gene_number, int sample_size, double degree1, double degree2);

}  // namespace quorix::serial
