// One step of the serial chain (every gene visited once, then the step score)
// at 20, 50 and 100 genes with 50 samples, from a state the chain has reached.
#include <benchmark/benchmark.h>

#include <random>

#include "gene_update.hpp"
#include "init.hpp"
#include "linalg.hpp"
#include "mcmc.hpp"
#include "random.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;

// Sparse chains of genes with strong links, so the chain holds some links.
Matrix<double> bench_data(int ns, int nn) {
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 1.0);
  Matrix<double> x(ns, nn);
  for (int s = 1; s <= ns; ++s)
    for (int j = 1; j <= nn; ++j) x(s, j) = noise(rng) + (j % 4 != 1 ? 0.9 * x(s, j - 1) : 0.0);
  return x;
}

void BM_ChainStep(benchmark::State& state) {
  quorix::blas_single_thread();
  const int nn = static_cast<int>(state.range(0));
  const int ns = 50;
  const Matrix<double> data = bench_data(ns, nn);
  QuorixState g;
  quorix::serial::init(g, 1, nn, ns, 10.0, 0.01);
  quorix::randseed(g, 2024);
  quorix::GeneWork w(g, data);
  const auto step = [&] {
    quorix::randperm(g, w.perm_vec);
    for (int c = 1; c <= nn; ++c) {
      const int j = w.perm_vec(c);
      quorix::draw_gene_parameters(g, w, data, j);
      quorix::decide_structure_column(g, w, j);
      quorix::count_column(g, j);
    }
    return quorix::serial::step_score(g, w, data);
  };
  for (int warm = 0; warm < 5; ++warm) step();  // leave the empty start behind
  for (auto _ : state) benchmark::DoNotOptimize(step());
  int links = 0;
  for (int v : g.c_mat.span()) links += v;
  state.counters["links"] = links;
  quorix::final(g);
}

BENCHMARK(BM_ChainStep)->Arg(20)->Arg(50)->Arg(100)->MinTime(2.0)->Unit(benchmark::kMillisecond);

}  // namespace
