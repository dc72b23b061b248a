// serialQuorix end to end on the bundled example: data simulated from a known
// sparse acyclic network with strong coefficients. The link frequencies must
// rank the true links above the absent ones.
//
// The regression likelihood does not tell a link from its reverse, and the
// structure test never lets both be present, so a chain settles on one
// direction of each true link. Each pair of genes is therefore scored by the
// frequency of either direction, and the area under the ROC curve is taken
// over the pairs. Over 150 seeds of the same run the area was never below
// 0.97, so 0.9 leaves a wide margin for the clock seed of the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "example_network.hpp"
#include "serial_support.hpp"

namespace {

using namespace quorix::e2e;

constexpr int genes = 12;

// The example network's links as unordered pairs (smaller gene first).
std::set<std::pair<int, int>> true_pairs() {
  std::set<std::pair<int, int>> pairs;
  for (const auto& [from, to] : example_links()) pairs.insert({std::min(from, to), std::max(from, to)});
  return pairs;
}

TEST(SerialRecovery, LinkFrequenciesRankTheTrueLinksFirst) {
  const fs::path dir = scratch_dir("serial_recovery");
  fs::copy_file(examples_dir / "array_example.txt", dir / "array_example.txt");
  write_file(dir / "run.txt", group_text({"80", "12", "1000", "array_example.txt", "0.01", "0"}));
  const RunResult r = run_in(dir, serial_program(), "1\nrun.txt\n");
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<double> perc = numbers_of(read_file(dir / "percexample.txt"));
  ASSERT_EQ(perc.size(), static_cast<std::size_t>(genes * genes));
  const auto truth = true_pairs();
  ASSERT_EQ(truth.size(), 10u);

  std::vector<double> present, absent;
  for (int j = 1; j <= genes; ++j)
    for (int i = 1; i < j; ++i) {
      const double frequency = at(perc, genes, i, j) + at(perc, genes, j, i);
      (truth.count({i, j}) ? present : absent).push_back(frequency);
    }
  EXPECT_GE(area_under_curve(present, absent), 0.9);
}

}  // namespace
