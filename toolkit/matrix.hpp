// Column-major arrays with 1-based indices, contiguous so that BLAS and LAPACK
// can take data() with a leading dimension equal to the number of rows.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorix {

// Extents below zero count as zero, as every allocation of the system demands.
inline std::size_t extent(std::int64_t n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// One-dimensional 1-based array that records whether it was allocated, apart from how many
// elements it holds.
template <typename T>
class Vec {
 public:
  Vec() = default;
  // Any constructed Vec counts as allocated, even when n ≤ 0 leaves it without elements.
  explicit Vec(std::int64_t n, T fill = T{}) : allocated_(true), v_(extent(n), fill) {}

  T& operator()(std::int64_t i) {
    // The bound is checked only by assert; with NDEBUG defined nothing checks it.
    assert(i >= 1 && static_cast<std::size_t>(i) <= v_.size());
    return v_[static_cast<std::size_t>(i - 1)];
  }
  const T& operator()(std::int64_t i) const {
    assert(i >= 1 && static_cast<std::size_t>(i) <= v_.size());
    return v_[static_cast<std::size_t>(i - 1)];
  }
  int size() const { return static_cast<int>(v_.size()); }
  bool empty() const { return v_.empty(); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::span<T> span() { return v_; }
  std::span<const T> span() const { return v_; }
  void fill(T x) { std::fill(v_.begin(), v_.end(), x); }
  // Default-constructed and released arrays are unallocated; an allocated one may have no elements.
  bool allocated() const { return allocated_; }
  void release() {
    // Swapping with an empty vector gives the storage back, which clear() need not do.
    std::vector<T>().swap(v_);
    allocated_ = false;
  }
  auto begin() { return v_.begin(); }
  auto end() { return v_.end(); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }
  // Equality compares allocated_ too, so an allocated empty array differs from a released one.
  bool operator==(const Vec&) const = default;

 private:
  bool allocated_ = false;
  std::vector<T> v_;
};

template <typename T>
class Matrix {
 public:
  Matrix() = default;
  // Negative extents become 0; the extents are kept as int while the element count is their size_t
  // product.
  Matrix(std::int64_t rows, std::int64_t cols, T fill = T{})
      : rows_(static_cast<int>(extent(rows))),
        cols_(static_cast<int>(extent(cols))),
        allocated_(true),
        v_(extent(rows) * extent(cols), fill) {}

  T& operator()(std::int64_t i, std::int64_t j) { return v_[index(i, j)]; }
  const T& operator()(std::int64_t i, std::int64_t j) const { return v_[index(i, j)]; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  std::size_t size() const { return v_.size(); }
  bool empty() const { return v_.empty(); }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  // Column j (1-based), contiguous.
  std::span<T> column(std::int64_t j) { return {v_.data() + index(1, j), static_cast<std::size_t>(rows_)}; }
  std::span<const T> column(std::int64_t j) const {
    return {v_.data() + index(1, j), static_cast<std::size_t>(rows_)};
  }
  std::span<T> span() { return v_; }
  std::span<const T> span() const { return v_; }
  void fill(T x) { std::fill(v_.begin(), v_.end(), x); }
  bool allocated() const { return allocated_; }
  void release() {
    std::vector<T>().swap(v_);
    // Extents are reset with the storage so that rows() and cols() agree with size() afterwards.
    rows_ = cols_ = 0;
    allocated_ = false;
  }
  bool operator==(const Matrix&) const = default;

 private:
  std::size_t index(std::int64_t i, std::int64_t j) const {
    assert(i >= 1 && i <= rows_ && j >= 1 && j <= cols_);
    // Example: in a 3 x 4 matrix, (2, 3) maps to 1 + 2·3 = 7.
    return static_cast<std::size_t>(i - 1) + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows_);
  }
  int rows_ = 0;
  int cols_ = 0;
  bool allocated_ = false;
  std::vector<T> v_;
};

// Three extents, first index fastest (the histogram accumulators).
template <typename T>
class Array3 {
 public:
  Array3() = default;
  Array3(std::int64_t n1, std::int64_t n2, std::int64_t n3, T fill = T{})
      : n1_(static_cast<int>(extent(n1))),
        n2_(static_cast<int>(extent(n2))),
        n3_(static_cast<int>(extent(n3))),
        allocated_(true),
        v_(extent(n1) * extent(n2) * extent(n3), fill) {}

  T& operator()(std::int64_t i, std::int64_t j, std::int64_t k) { return v_[index(i, j, k)]; }
  const T& operator()(std::int64_t i, std::int64_t j, std::int64_t k) const { return v_[index(i, j, k)]; }
  int extent1() const { return n1_; }
  int extent2() const { return n2_; }
  int extent3() const { return n3_; }
  std::size_t size() const { return v_.size(); }
  bool allocated() const { return allocated_; }
  T* data() { return v_.data(); }
  void fill(T x) { std::fill(v_.begin(), v_.end(), x); }

 private:
  std::size_t index(std::int64_t i, std::int64_t j, std::int64_t k) const {
    assert(i >= 1 && i <= n1_ && j >= 1 && j <= n2_ && k >= 1 && k <= n3_);
    // Example: with extents 2 x 3 x 4, (2, 3, 4) maps to 1 + 2·(2 + 3·3) = 23, the last of 24
    // cells.
    return static_cast<std::size_t>(i - 1) +
           static_cast<std::size_t>(n1_) *
               (static_cast<std::size_t>(j - 1) + static_cast<std::size_t>(n2_) * static_cast<std::size_t>(k - 1));
  }
  int n1_ = 0, n2_ = 0, n3_ = 0;
  bool allocated_ = false;
  std::vector<T> v_;
};

}  // namespace quorix
