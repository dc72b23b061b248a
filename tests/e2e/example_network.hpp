// The bundled example: data simulated from a known network, the links of
// that network, and the score by which a run's link frequencies are judged.
#pragma once

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace quorix::e2e {

inline const fs::path examples_dir = fs::path(QUORIX_SOURCE_DIR) / "examples";

// The true links (from, to) of the example network.
inline std::set<std::pair<int, int>> example_links() {
  std::set<std::pair<int, int>> links;
  std::ifstream in(examples_dir / "network_example.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int from = 0, to = 0;
    fields >> from >> to;
    links.insert({from, to});
  }
  return links;
}

// Area under the ROC curve: the chance that a present link's frequency is
// higher than an absent one's, ties counting half.
inline double area_under_curve(const std::vector<double>& present, const std::vector<double>& absent) {
  double wins = 0.0;
  for (double p : present)
    for (double a : absent) wins += p > a ? 1.0 : (p == a ? 0.5 : 0.0);
  return wins / static_cast<double>(present.size() * absent.size());
}

}  // namespace quorix::e2e
