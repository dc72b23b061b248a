// Dense linear algebra of the toolkit over BLAS and LAPACK. Orders come from
// the run-wide state; failures stop through nrerror with the routine's message.
// An order below 1, or an argument not of the routine's order, is refused with
// "<routine> : order" before anything reaches BLAS or LAPACK.
#pragma once

#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix {

// X = A^-1 B, A symmetric positive definite of order nn_1 (upper triangle read).
void invspd(const QuorixState& g, const Matrix<double>& A, const Matrix<double>& B, Matrix<double>& X);
// x = A^-1 b, A symmetric of order nadj; needs quorix_init(n, 1).
void invsym(QuorixState& g, const Matrix<double>& A, const Vec<double>& b, Vec<double>& x);
// Determinant of T (k = 0) or of I - T (k = 1), T = c_mat; uses work_mat and ipiv.
double det(QuorixState& g, int k);
// Determinant of A, order nn - 1.
double ddet(const QuorixState& g, const Matrix<double>& A);
// Sum of ln L(i,i), i = 1..nn-1.
double lddet1(const QuorixState& g, const Matrix<double>& L);
// A^-1, order nn - 1.
Matrix<double> dinv(const QuorixState& g, const Matrix<double>& A);
// A (m x k) times B (k x n) by plain loops.
Matrix<double> matmul_l(const Matrix<double>& A, const Matrix<double>& B, int m, int k, int n);
// The same product by one DGEMM call.
Matrix<double> matmul_b(const Matrix<double>& A, const Matrix<double>& B, int m, int k, int n);

}  // namespace quorix
