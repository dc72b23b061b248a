// Expression data with links for a sampler to find: genes in chains, each
// gene a multiple of the one before it plus noise. Repeatable from its seed.
#pragma once

#include <limits>
#include <random>

#include "matrix.hpp"

namespace quorix::test_data {

// `ns` samples of `nn` genes. Gene j is standard normal noise plus `link`
// times gene j - 1, except the first gene of every chain of `chain_length`
// genes, which is noise alone; by default all genes form one chain.
inline Matrix<double> chained_data(int ns, int nn, unsigned seed, double link,
                                   int chain_length = std::numeric_limits<int>::max()) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  Matrix<double> x(ns, nn);
  for (int s = 1; s <= ns; ++s)
    for (int j = 1; j <= nn; ++j) x(s, j) = noise(rng) + ((j - 1) % chain_length != 0 ? link * x(s, j - 1) : 0.0);
  return x;
}

}  // namespace quorix::test_data
