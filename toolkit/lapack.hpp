// The Fortran BLAS and LAPACK routines the toolkit calls, with the hidden
// string-length arguments that gfortran passes after the others.
#pragma once

#include <cstddef>

extern "C" {

// uplo_len is the hidden length of the uplo string; callers pass 1 for the single letter.
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, std::size_t uplo_len);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info, std::size_t uplo_len);
// dgetrf_ and dgetri_ take no character arguments, so no hidden lengths follow.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
void dsytrf_(const char* uplo, const int* n, double* a, const int* lda, int* ipiv, double* work, const int* lwork,
             int* info, std::size_t uplo_len);
void dsytrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info, std::size_t uplo_len);
// Two character options, so two trailing lengths, in the order of the strings.
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc, std::size_t transa_len, std::size_t transb_len);
// Returns the dot product as the function value, with no hidden argument.
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
}
