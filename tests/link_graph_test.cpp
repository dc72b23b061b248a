#include "link_graph.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "det_state.hpp"
#include "gene_update.hpp"
#include "linalg.hpp"
#include "quorix_global.hpp"

namespace {

using quorix::LinkGraphWork;
using quorix::Matrix;
using quorix::QuorixState;

using Links = std::vector<std::pair<int, int>>;

Matrix<int> graph(int n, const Links& links, int value = 1) {
  Matrix<int> t(n, n, 0);
  for (const auto& [a, b] : links) t(a, b) = value;
  return t;
}

// A state of nn genes with T = 0 and the work arrays of det.
struct DetState {
  QuorixState g;
  explicit DetState(int nn) : g(quorix::test_data::det_state(nn)) {}
  // The determinant test of the structure column for the link i -> j.
  bool det_allows(int i, int j) {
    const int before = g.c_mat(i, j);
    g.c_mat(i, j) = 1;
    const bool passes = quorix::nearest(quorix::det(g, 0)) == 0 && quorix::nearest(quorix::det(g, 1)) == 1;
    g.c_mat(i, j) = before;
    return passes;
  }
};

TEST(IsPlainAcyclic, AcceptsOnlyZeroOneGraphsWithoutCycleOrDiagonal) {
  const struct {
    const char* name;
    Matrix<int> t;
    bool plain_acyclic;
  } cases[] = {
      {"empty", graph(4, {}), true},
      {"chain", graph(4, {{1, 2}, {2, 3}, {3, 4}}), true},
      {"diamond", graph(4, {{1, 2}, {1, 3}, {2, 4}, {3, 4}}), true},
      {"links against the index order", graph(4, {{4, 1}, {3, 1}, {2, 3}}), true},
      {"two-cycle", graph(4, {{1, 2}, {2, 1}}), false},
      {"three-cycle beside a chain", graph(5, {{1, 2}, {2, 3}, {3, 1}, {4, 5}}), false},
      {"diagonal 1", graph(4, {{2, 2}}), false},
      {"acyclic links of weight 2", graph(4, {{1, 2}}, 2), false},
      {"acyclic links of weight -1", graph(4, {{1, 2}}, -1), false},
      {"one gene", graph(1, {}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkGraphWork w(c.t.cols());
    EXPECT_EQ(quorix::is_plain_acyclic(c.t, w), c.plain_acyclic);
  }
}

TEST(MarkReachedFrom, FollowsLinksOutOfTheGeneAndIgnoresLinksIntoIt) {
  // 1 -> 2 -> 3, 2 -> 4, 5 alone.
  Matrix<int> t = graph(5, {{1, 2}, {2, 3}, {2, 4}});
  LinkGraphWork w(5);
  ASSERT_TRUE(quorix::is_plain_acyclic(t, w));
  const auto reached = [&](int j) {
    quorix::mark_reached_from(t, j, w);
    return std::vector<int>(w.reached.begin(), w.reached.end());
  };
  EXPECT_EQ(reached(1), (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(reached(2), (std::vector<int>{0, 1, 1, 1, 0}));
  EXPECT_EQ(reached(3), (std::vector<int>{0, 0, 1, 0, 0}));
  EXPECT_EQ(reached(5), (std::vector<int>{0, 0, 0, 0, 1}));
  // Filling column 2 (links into gene 2) after the order was found changes
  // nothing that gene 2 reaches, although it closes cycles through gene 2.
  for (int i = 1; i <= 5; ++i) t(i, 2) = 1;
  EXPECT_EQ(reached(2), (std::vector<int>{0, 1, 1, 1, 0}));
}

TEST(StructureTestByGraph, SmallCasesMatchTheDeterminants) {
  // Adding i -> j to an acyclic T: det(I - T) = 1 - (paths from j to i), and
  // det T = +-1 when such a path visits every gene.
  DetState s(4);
  s.g.c_mat = graph(4, {{1, 2}, {1, 3}, {2, 4}, {3, 4}});  // two paths 1 to 4
  s.g.c_mat(4, 1) = 1;
  EXPECT_EQ(quorix::det(s.g, 0), 0.0);
  EXPECT_EQ(quorix::nearest(quorix::det(s.g, 1)), -1);
  s.g.c_mat(4, 1) = 0;
  EXPECT_FALSE(s.det_allows(4, 1));
  EXPECT_TRUE(s.det_allows(3, 2));  // 2 does not reach 3

  DetState h(3);
  h.g.c_mat = graph(3, {{1, 2}, {2, 3}});  // closing 3 -> 1 makes a cycle through every gene
  h.g.c_mat(3, 1) = 1;
  EXPECT_EQ(quorix::nearest(quorix::det(h.g, 0)), 1);
  h.g.c_mat(3, 1) = 0;
  EXPECT_FALSE(h.det_allows(3, 1));

  LinkGraphWork w(4);
  ASSERT_TRUE(quorix::is_plain_acyclic(s.g.c_mat, w));
  quorix::mark_reached_from(s.g.c_mat, 1, w);
  EXPECT_EQ(w.reached(4), 1);
  quorix::mark_reached_from(s.g.c_mat, 2, w);
  EXPECT_EQ(w.reached(3), 0);
}

TEST(StructureTestByGraph, AgreesWithTheDeterminantsOnRandomAcyclicGraphs) {
  // Every link i -> j of random acyclic graphs of several sizes and
  // densities: the determinant test passes exactly when j does not reach i.
  // (Much denser and larger graphs than these have so many paths that the LU
  // factorisation of I - T loses the unit determinant to rounding.)
  std::mt19937 rng(2024);
  int passes = 0;
  int fails = 0;
  for (const int n : {2, 3, 6, 15, 30}) {
    for (const double density : {0.05, 0.2, 0.5, 1.0}) {
      SCOPED_TRACE(testing::Message() << n << " genes, density " << density);
      DetState s(n);
      LinkGraphWork w(n);
      std::vector<int> order(static_cast<std::size_t>(n));
      std::iota(order.begin(), order.end(), 1);
      std::shuffle(order.begin(), order.end(), rng);
      std::bernoulli_distribution link(density);
      for (std::size_t x = 0; x < order.size(); ++x)
        for (std::size_t y = x + 1; y < order.size(); ++y)
          if (link(rng)) s.g.c_mat(order[x], order[y]) = 1;
      ASSERT_TRUE(quorix::is_plain_acyclic(s.g.c_mat, w));
      std::vector<int> place(static_cast<std::size_t>(n + 1));
      for (int p = 1; p <= n; ++p) place[static_cast<std::size_t>(w.order(p))] = p;
      for (int b = 1; b <= n; ++b)
        for (int a = 1; a <= n; ++a)
          if (s.g.c_mat(a, b) == 1) {
            ASSERT_LT(place[static_cast<std::size_t>(a)], place[static_cast<std::size_t>(b)]);
          }
      for (int j = 1; j <= n; ++j) {
        quorix::mark_reached_from(s.g.c_mat, j, w);
        for (int i = 1; i <= n; ++i) {
          if (i == j) continue;
          // The link's own entry is decided anew: the test sees T without it.
          const int before = s.g.c_mat(i, j);
          s.g.c_mat(i, j) = 0;
          const bool by_graph = w.reached(i) == 0;
          ASSERT_EQ(s.det_allows(i, j), by_graph) << "link " << i << " -> " << j;
          (by_graph ? passes : fails) += 1;
          s.g.c_mat(i, j) = before;
        }
      }
    }
  }
  EXPECT_GT(passes, 1000);
  EXPECT_GT(fails, 1000);
}

}  // namespace
