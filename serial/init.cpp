#include "init.hpp"

namespace quorix::serial {

void init(QuorixState& g, int gibbs_number, int gene_number, int sample_size, double degree1, double degree2) {
  g.ng = gibbs_number;
  g.nn = gene_number;
  g.ng_2 = gibbs_number / 2;  // steps t > ng_2 are counted
  g.nn_1 = gene_number - 1;
  g.ns = sample_size;

  set_prior_constants(g, degree1, degree2);

  g.store_mat = Matrix<int>(g.nn, g.nn, 0);
  g.store_para_mat = Matrix<double>(g.nn, g.nn, 0.0);
  g.c_mat = Matrix<int>(g.nn, g.nn, 0);
  g.c_beta_mat = Matrix<double>(g.nn, g.nn, 0.0);
  g.n_beta = Vec<double>(g.nn, 0.0);
  g.id_mat = integer_identity(g.nn);
  g.id_mat_1 = integer_identity(g.nn_1);

  quorix_init(g, g.nn, 0);
}

}  // namespace quorix::serial
