/*
 * Forms X'X by taking each column pair once, a ≤ b, summing their products over the rows and
 * writing the sum into both mirrored cells, so the result is exactly symmetric.
 */
#include "gram.hpp"

#include <cstddef>

namespace quorix {

Matrix<double> gram_matrix(const Matrix<double>& x) {
  const int rows = x.rows();
  const int cols = x.cols();
  Matrix<double> g(cols, cols, 0.0);
  if (rows == 0) return g;
  for (int b = 1; b <= cols; ++b) {
    const double* xb = x.column(b).data();
    for (int a = 1; a <= b; ++a) {
      const double* xa = x.column(a).data();
      double sum = 0.0;
      for (int s = 0; s < rows; ++s) sum += xa[s] * xb[s];
      g(a, b) = sum;
      g(b, a) = sum;
    }
  }
  return g;
}

}  // namespace quorix
