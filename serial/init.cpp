/*
 * Records one data set's sizes in g, then sets its priors and arrays.
 */
#include "init.hpp"

namespace quorix::serial {

void init(QuorixState& g, int gibbs_number, int gene_number, int sample_size, double degree1, double degree2) {
  g.ng = gibbs_number;
  g.nn = gene_number;
  // Rounds down: ng = 7 gives ng_2 = 3.
  g.ng_2 = gibbs_number / 2;  // steps t > ng_2 are counted
  g.nn_1 = gene_number - 1;
  g.ns = sample_size;

  set_prior_constants(g, degree1, degree2);
  allocate_run_arrays(g);
}

}  // namespace quorix::serial
