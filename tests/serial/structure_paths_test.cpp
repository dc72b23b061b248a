// The structure test by graph search against the determinant test: same
// decisions, same random draws, the same chain bit for bit.
#include <gtest/gtest.h>

#include <random>

#include "../chained_data.hpp"
#include "gene_update.hpp"
#include "init.hpp"
#include "link_graph.hpp"
#include "mcmc.hpp"
#include "random.hpp"

namespace {

using quorix::Matrix;
using quorix::QuorixState;
using quorix::StructureTest;
using quorix::Vec;

// Chains of four genes with strong links, so the sampler finds links.
Matrix<double> chains_of_four(int ns, int nn) { return quorix::test_data::chained_data(ns, nn, 4, 0.9, 4); }

struct Chain {
  Matrix<double> percent, beta, trans, cbeta;
  Vec<double> log_max;
  bool operator==(const Chain&) const = default;
};

Chain run(const Matrix<double>& data, const Matrix<double>& start_t, const Matrix<double>& start_b, int icont,
          StructureTest test) {
  const int nn = data.cols();
  QuorixState g;
  quorix::serial::init(g, 200, nn, data.rows(), 10.0, 0.01);
  Chain c{Matrix<double>(nn, nn), Matrix<double>(nn, nn), start_t, start_b, Vec<double>(20)};
  quorix::serial::mcmc(g, data, c.percent, c.beta, c.log_max, c.trans, c.cbeta, icont, 8642, test);
  quorix::final(g);
  return c;
}

enum class Start { empty, cycle, cycle_and_diagonal };

const char* start_name(Start start) {
  switch (start) {
    case Start::empty:
      return "Empty";
    case Start::cycle:
      return "Cycle";
    case Start::cycle_and_diagonal:
      return "CycleAndDiagonal";
  }
  return "Unknown";
}

// Test names and failure messages show the start's name, not its bytes.
void PrintTo(Start start, std::ostream* os) { *os << start_name(start); }

class SameChain : public testing::TestWithParam<Start> {};

TEST_P(SameChain, WithGraphSearchAndWithDeterminants) {
  const int nn = 30;
  const Matrix<double> data = chains_of_four(40, nn);
  std::mt19937 rng(12);
  std::normal_distribution<double> coefficient(0.0, 0.5);
  Matrix<double> start_b(nn, nn);
  for (double& b : start_b.span()) b = coefficient(rng);
  // The cycle 1 -> 7 -> 12 -> 1 among acyclic links; a diagonal 1 stays for the whole run.
  Matrix<double> start_t(nn, nn, 0.0);
  if (GetParam() != Start::empty) {
    for (int i = 1; i + 2 <= nn; i += 2) start_t(i, i + 2) = 1.0;
    start_t(1, 7) = start_t(7, 12) = start_t(12, 1) = 1.0;
  }
  if (GetParam() == Start::cycle_and_diagonal) start_t(9, 9) = 1.0;
  const int icont = GetParam() == Start::empty ? 0 : 1;

  const Chain by_graph = run(data, start_t, start_b, icont, StructureTest::reachability);
  const Chain by_det = run(data, start_t, start_b, icont, StructureTest::determinant);
  EXPECT_TRUE(by_graph == by_det) << "T, B, the sums or the scores differ";

  Matrix<int> final_t(nn, nn);
  double links = 0.0;
  for (int j = 1; j <= nn; ++j)
    for (int i = 1; i <= nn; ++i) {
      final_t(i, j) = static_cast<int>(by_graph.trans(i, j));
      if (i != j) links += by_graph.percent(i, j);
    }
  quorix::LinkGraphWork w(nn);
  if (GetParam() == Start::cycle_and_diagonal) {
    // No link can pass while T holds a diagonal 1: the chain stays empty.
    EXPECT_EQ(links, 0.0);
    EXPECT_EQ(by_graph.trans(9, 9), 1.0);
  } else {
    // A chain with links, and by its end a plain acyclic T, where the graph search answers.
    EXPECT_GT(links, 10.0);
    EXPECT_TRUE(quorix::is_plain_acyclic(final_t, w));
  }
}

INSTANTIATE_TEST_SUITE_P(FromEveryKindOfStart, SameChain,
                         testing::Values(Start::empty, Start::cycle, Start::cycle_and_diagonal),
                         [](const testing::TestParamInfo<Start>& info) { return start_name(info.param); });

// One column decided both ways from the same state and stream.
struct TwinColumns {
  QuorixState graph, det;
  explicit TwinColumns(const Matrix<int>& t) {
    for (QuorixState* g : {&graph, &det}) {
      quorix::serial::init(*g, 10, t.cols(), 5, 10.0, 0.1);
      g->c_mat = t;
      quorix::randseed(*g, 55);
      for (int i = 1; i <= t.cols(); ++i) g->n_beta(i) = 5.0;  // every passing entry becomes a link
    }
  }
  ~TwinColumns() {
    quorix::final(graph);
    quorix::final(det);
  }
  void decide(int j) {
    quorix::GeneWork w(graph);
    quorix::decide_structure_column(graph, w, j, StructureTest::reachability);
    quorix::decide_structure_column(det, j, StructureTest::determinant);
  }
  bool same_stream() { return quorix::gamrnd(graph, 2.0, 1.0) == quorix::gamrnd(det, 2.0, 1.0); }
};

TEST(StructurePaths, StatesTheGraphCannotAnswerGoToTheDeterminants) {
  // Links of weight 1 and -1 from gene 1 to gene 4: their paths cancel in
  // det(I - T), so the link 4 -> 1 passes although gene 1 reaches gene 4.
  Matrix<int> weighted(5, 5, 0);
  weighted(1, 2) = weighted(2, 4) = weighted(3, 4) = 1;
  weighted(1, 3) = -1;
  // A cycle elsewhere makes det(I - T) 0 for every new link.
  Matrix<int> cycle(5, 5, 0);
  cycle(2, 3) = cycle(3, 2) = 1;
  Matrix<int> diagonal(5, 5, 0);
  diagonal(2, 2) = 1;

  const struct {
    const char* name;
    Matrix<int> t;
    int link_4_1;
  } cases[] = {{"weighted", weighted, 1}, {"cycle", cycle, 0}, {"diagonal", diagonal, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwinColumns twins(c.t);
    twins.decide(1);
    EXPECT_EQ(twins.graph.c_mat, twins.det.c_mat);
    EXPECT_EQ(twins.graph.c_mat(4, 1), c.link_4_1);
    EXPECT_TRUE(twins.same_stream());
  }
}

TEST(StructurePaths, RandomAcyclicStatesGiveTheSameColumnsAndDraws) {
  std::mt19937 rng(3);
  std::bernoulli_distribution link(0.3);
  std::normal_distribution<double> coefficient(0.0, 0.4);
  for (int trial = 0; trial < 20; ++trial) {
    const int nn = 3 + trial;
    Matrix<int> t(nn, nn, 0);
    for (int j = 1; j <= nn; ++j)
      for (int i = j + 1; i <= nn; ++i) t(i, j) = link(rng) ? 1 : 0;  // links toward lower genes only
    TwinColumns twins(t);
    for (int i = 1; i <= nn; ++i) twins.graph.n_beta(i) = twins.det.n_beta(i) = coefficient(rng);
    for (int j = nn; j >= 1; j -= 2) twins.decide(j);
    SCOPED_TRACE(nn);
    EXPECT_EQ(twins.graph.c_mat, twins.det.c_mat);
    EXPECT_TRUE(twins.same_stream());
  }
}

TEST(StructurePaths, AGraphOrderKeptOverManyVisitsGivesTheDeterminantsColumns) {
  // T is searched once; afterwards each visit only keeps the order of the
  // genes. A stale order would let a link close a cycle that the determinants
  // refuse. A start that the graph cannot answer goes to the determinants
  // until their decisions clear it, which a diagonal 1 never is.
  const int nn = 12;
  Matrix<int> cycle(nn, nn, 0);
  cycle(3, 5) = cycle(5, 3) = cycle(1, 2) = cycle(2, 4) = 1;
  Matrix<int> diagonal(nn, nn, 0);
  diagonal(6, 6) = 1;
  const struct {
    const char* name;
    Matrix<int> t;
    bool graph_answers_at_end;
  } cases[] = {{"empty", Matrix<int>(nn, nn, 0), true}, {"cycle", cycle, true}, {"diagonal", diagonal, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TwinColumns twins(c.t);
    quorix::GeneWork w(twins.graph);
    quorix::prepare_structure_test(twins.graph, w);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> gene(1, nn);
    std::normal_distribution<double> coefficient(0.0, 1.0);
    int links_seen = 0;
    for (int visit = 1; visit <= 300; ++visit) {
      for (int i = 1; i <= nn; ++i) twins.graph.n_beta(i) = twins.det.n_beta(i) = coefficient(rng);
      const int j = gene(rng);
      quorix::decide_structure_column(twins.graph, w, j, StructureTest::reachability);
      quorix::decide_structure_column(twins.det, j, StructureTest::determinant);
      ASSERT_EQ(twins.graph.c_mat, twins.det.c_mat) << "visit " << visit << ", gene " << j;
      for (int i = 1; i <= nn; ++i) links_seen += i != j ? twins.graph.c_mat(i, j) : 0;
    }
    EXPECT_TRUE(twins.same_stream());
    EXPECT_EQ(w.structure.plain_acyclic, c.graph_answers_at_end);
    if (c.graph_answers_at_end) {
      EXPECT_GT(links_seen, 500);
    }
  }
}

}  // namespace
