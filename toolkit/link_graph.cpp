#include "link_graph.hpp"

#include <cstddef>

namespace quorix {

LinkGraphWork::LinkGraphWork(int nn) : in_degree(nn), pending(nn), reached(nn) {}

namespace {

// T is square and column-major: the links out of gene a are row a, a stride of n apart.
inline int entry(const int* t, std::size_t n, int a, int b) {
  return t[static_cast<std::size_t>(a - 1) + static_cast<std::size_t>(b - 1) * n];
}

}  // namespace

bool is_plain_acyclic(const Matrix<int>& t, LinkGraphWork& w) {
  const int n = t.cols();
  const std::size_t stride = static_cast<std::size_t>(t.rows());
  const int* p = t.data();
  for (int b = 1; b <= n; ++b) {
    int links_in = 0;
    for (int a = 1; a <= n; ++a) {
      const int v = entry(p, stride, a, b);
      if (v != 0 && v != 1) return false;
      links_in += v;
    }
    if (entry(p, stride, b, b) != 0) return false;
    w.in_degree(b) = links_in;
  }
  // Peel off genes without incoming links; a cycle leaves genes unpeeled.
  int top = 0;
  for (int b = 1; b <= n; ++b)
    if (w.in_degree(b) == 0) w.pending(++top) = b;
  int peeled = 0;
  while (top > 0) {
    const int a = w.pending(top--);
    ++peeled;
    for (int b = 1; b <= n; ++b)
      if (entry(p, stride, a, b) != 0 && --w.in_degree(b) == 0) w.pending(++top) = b;
  }
  return peeled == n;
}

void mark_reached_from(const Matrix<int>& t, int j, LinkGraphWork& w) {
  const int n = t.cols();
  const std::size_t stride = static_cast<std::size_t>(t.rows());
  const int* p = t.data();
  w.reached.fill(0);
  w.reached(j) = 1;
  int top = 0;
  w.pending(++top) = j;
  while (top > 0) {
    const int a = w.pending(top--);
    for (int b = 1; b <= n; ++b)
      if (entry(p, stride, a, b) != 0 && w.reached(b) == 0) {
        w.reached(b) = 1;
        w.pending(++top) = b;
      }
  }
}

}  // namespace quorix
