// The hot spots of a gene visit: det, called up to twice per decided entry of
// T, and the Cholesky solve of invspd, once per gene.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/det_state.hpp"
#include "linalg.hpp"
#include "quorix_global.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;

// A structure of nn genes with a cycle through all of them and some extra
// links, so that no row or column is empty and det(0) always factorises.
QuorixState dense_structure(int nn) {
  QuorixState g = quorix::test_data::det_state(nn);
  std::mt19937 gen(42);
  std::bernoulli_distribution link(0.1);
  for (int j = 1; j <= nn; ++j) {
    g.c_mat(j % nn + 1, j) = 1;
    for (int i = 1; i <= nn; ++i)
      if (i != j && link(gen)) g.c_mat(i, j) = 1;
  }
  return g;
}

void BM_det(benchmark::State& state) {
  const int nn = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  QuorixState g = dense_structure(nn);
  for (auto _ : state) benchmark::DoNotOptimize(quorix::det(g, k));
}
BENCHMARK(BM_det)->ArgNames({"nn", "k"})->ArgsProduct({{50, 100}, {0, 1}});

// The precision matrix of a gene visit: I + X'X, symmetric positive definite,
// solved against a diagonal right-hand side as the covariance step does.
void BM_invspd(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  QuorixState g;
  g.nn = n + 1;
  g.nn_1 = n;
  const int samples = 2 * n;
  std::mt19937 gen(7);
  std::normal_distribution<double> normal;
  Matrix<double> x(samples, n);
  for (double& v : x.span()) v = normal(gen);
  Matrix<double> a(n, n, 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      double s = i == j ? 1.0 : 0.0;
      for (int r = 1; r <= samples; ++r) s += x(r, i) * x(r, j);
      a(i, j) = s;
    }
  Matrix<double> d(n, n, 0.0);
  for (int i = 1; i <= n; ++i) d(i, i) = 0.5 + 0.01 * i;
  Matrix<double> out(n, n);
  for (auto _ : state) {
    quorix::invspd(g, a, d, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_invspd)->ArgName("order")->Arg(50)->Arg(100);

}  // namespace
