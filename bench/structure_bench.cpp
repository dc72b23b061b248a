// One step of the serial chain (every gene visited once, then the step score)
// at 20 (graph search only), 25, 50, 100 and 200 genes with 50 samples, with the structure test by
// graph search and by determinants, from the same state the chain has reached.
// Both give the same chain, so the 20 warm-up steps run the graph search for both.
#include <benchmark/benchmark.h>

#include "../tests/chained_data.hpp"
#include "gene_update.hpp"
#include "init.hpp"
#include "linalg.hpp"
#include "mcmc.hpp"
#include "random.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::StructureTest;

// Sparse chains of genes with strong links, so the chain holds some links.
Matrix<double> bench_data(int ns, int nn) { return quorix::test_data::chained_data(ns, nn, 1, 0.9, 4); }

double chain_step(QuorixState& g, quorix::GeneWork& w, const Matrix<double>& data, StructureTest test) {
  quorix::randperm(g, w.perm_vec);
  for (int c = 1; c <= g.nn; ++c) {
    const int j = w.perm_vec(c);
    quorix::draw_gene_parameters(g, w, data, j);
    quorix::decide_structure_column(g, w, j, test);
    quorix::count_column(g, j);
  }
  return quorix::serial::step_score(g, w, data);
}

void step(benchmark::State& state, StructureTest test) {
  const int nn = static_cast<int>(state.range(0));
  const int ns = 50;
  const Matrix<double> data = bench_data(ns, nn);
  QuorixState g;
  quorix::serial::init(g, 1, nn, ns, 10.0, 0.01);
  quorix::randseed(g, 2024);
  quorix::GeneWork w(g, data);
  quorix::prepare_structure_test(g, w);
  for (int warm = 0; warm < 20; ++warm) chain_step(g, w, data, StructureTest::reachability);
  for (auto _ : state) benchmark::DoNotOptimize(chain_step(g, w, data, test));
  int links = 0;
  for (int v : g.c_mat.span()) links += v;
  state.counters["links"] = links;
  quorix::final(g);
}

void BM_StepGraphSearch(benchmark::State& state) { step(state, StructureTest::reachability); }
void BM_StepDeterminants(benchmark::State& state) { step(state, StructureTest::determinant); }

BENCHMARK(BM_StepGraphSearch)->Arg(20)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->MinTime(1.0)->Unit(benchmark::kMillisecond);
// A determinant step at 200 genes takes tens of seconds: one iteration there.
BENCHMARK(BM_StepDeterminants)->Arg(25)->Arg(50)->Arg(100)->MinTime(1.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepDeterminants)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
