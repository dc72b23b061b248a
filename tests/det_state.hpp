// The least state on which det works: nn genes, T = 0, the identity and the
// work arrays of quorix_init.
#pragma once

#include "quorix_global.hpp"

namespace quorix::test_data {

inline QuorixState det_state(int nn) {
  QuorixState g;
  g.nn = nn;
  g.nn_1 = nn - 1;
  g.c_mat = Matrix<int>(nn, nn, 0);
  g.id_mat = integer_identity(nn);
  quorix_init(g, nn, 0);
  return g;
}

}  // namespace quorix::test_data
