// A serial set-up with its stream seeded, released at the end of its scope:
// the state a gene update or a structure decision starts from in a test.
#pragma once

#include <cstdint>

#include "init.hpp"
#include "random.hpp"

namespace quorix::test_data {

struct SeededState {
  QuorixState g;
  SeededState(int nn, int ns, double degree2, std::int32_t seed) {
    serial::init(g, 10, nn, ns, 10.0, degree2);
    randseed(g, seed);
  }
  ~SeededState() { final(g); }
  SeededState(const SeededState&) = delete;
  SeededState& operator=(const SeededState&) = delete;
};

}  // namespace quorix::test_data
