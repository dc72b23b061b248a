// Statistical end-to-end test: on the example data simulated from a known
// sparse network, every replica's link frequencies rank the true links above
// the absent ones. The chains seed from the clock, so the bounds are wide.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "example_network.hpp"
#include "mpi_inputs.hpp"

namespace quorix::e2e::mpi {
namespace {

constexpr int genes = 12;

// The area under the ROC curve of one replica's mean T.
double area_of(const std::vector<std::vector<double>>& mean_t, const std::set<std::pair<int, int>>& truth) {
  std::vector<double> present, absent;
  for (int target = 1; target <= genes; ++target) {
    for (int regulator = 1; regulator <= genes; ++regulator) {
      if (regulator == target) continue;
      // Line `target` of a mean-T block holds the links into that gene.
      const double f = mean_t[static_cast<std::size_t>(target - 1)][static_cast<std::size_t>(regulator - 1)];
      (truth.count({regulator, target}) ? present : absent).push_back(f);
    }
  }
  return area_under_curve(present, absent);
}

TEST(MpiRecovery, EveryReplicaRanksTheTrueLinksFirst) {
  const fs::path dir = scratch_dir("mpi-recovery");
  fs::copy_file(examples_dir / "array_example.txt", dir / "array_example.txt");
  // Four replicas, 500 steps of which the last 250 are counted.
  const std::string input =
      "4\n10.0 10.0 10.0 10.0\n0.01 0.02 0.05 0.1\n1.0 1.0 1.0 1.0\n"
      "&INPUT_DATA SAMPLE = 80, GENE = 12, SAMPLING = 50, EXCHANGE = 10,\n"
      " ARRAY_DATA = 'array_example.txt', REPLICA_EXCHANGE = 1, R = 1.0, MEASURE = 1, BURN_IN = 250 /\n";
  const RunResult r = run_mpi(dir, 5, input);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<std::string> lines = lines_of(read_file(dir / "mpiQuorix.out"));
  const auto truth = example_links();
  ASSERT_EQ(truth.size(), 10u);
  std::vector<double> areas;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    if (lines[at] != "# Mean of transition(T)") continue;
    std::vector<std::vector<double>> mean_t;
    for (int i = 1; i <= genes; ++i) {
      std::istringstream row(lines.at(at + static_cast<std::size_t>(i)));
      std::vector<double> values;
      for (double v = 0; row >> v;) values.push_back(v);
      ASSERT_EQ(values.size(), static_cast<std::size_t>(genes));
      mean_t.push_back(values);
    }
    areas.push_back(area_of(mean_t, truth));
  }
  ASSERT_EQ(areas.size(), 4u);
  double sum = 0.0;
  for (double a : areas) {
    EXPECT_GE(a, 0.8);
    sum += a;
  }
  EXPECT_GE(sum / 4.0, 0.9);
}

}  // namespace
}  // namespace quorix::e2e::mpi
