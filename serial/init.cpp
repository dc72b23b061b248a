#include "init.hpp"

#include <cmath>

namespace quorix::serial {

namespace {

Matrix<int> identity(int n) {
  Matrix<int> id(n, n, 0);
  for (int i = 1; i <= n; ++i) id(i, i) = 1;
  return id;
}

}  // namespace

void init(QuorixState& g, int gibbs_number, int gene_number, int sample_size, double degree1, double degree2) {
  g.ng = gibbs_number;
  g.nn = gene_number;
  g.ng_2 = gibbs_number / 2;  // steps t > ng_2 are counted
  g.nn_1 = gene_number - 1;
  g.ns = sample_size;

  const double u = degree1;
  const double v = degree2;
  g.sq_1 = std::sqrt(u);
  g.sq_2 = std::sqrt(v);
  g.sq_12 = 1.0 / u - 1.0 / v;
  g.sq_21 = std::sqrt(v / u);

  g.store_mat = Matrix<int>(g.nn, g.nn, 0);
  g.store_para_mat = Matrix<double>(g.nn, g.nn, 0.0);
  g.c_mat = Matrix<int>(g.nn, g.nn, 0);
  g.c_beta_mat = Matrix<double>(g.nn, g.nn, 0.0);
  g.n_beta = Vec<double>(g.nn, 0.0);
  g.id_mat = identity(g.nn);
  g.id_mat_1 = identity(g.nn_1);

  quorix_init(g, g.nn, 0);
}

}  // namespace quorix::serial
