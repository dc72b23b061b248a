// The Gram matrix of a data matrix, X'X over all its columns. Formed once per
// sampler call, it holds every gene's cross products: those of gene j's
// regression are the matrix without row and column j, and X'y is column j
// without row j.
#pragma once

#include "matrix.hpp"

namespace quorix {

// G(a, b) = sum over the rows s, in ascending order, of X(s, a) X(s, b);
// exactly symmetric. A matrix without rows gives zeros.
Matrix<double> gram_matrix(const Matrix<double>& x);

}  // namespace quorix
