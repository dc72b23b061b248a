// Both searches read T by columns, the links into a gene, which lie next to
// each other in memory.
#include "link_graph.hpp"

namespace quorix {

LinkGraphWork::LinkGraphWork(int nn) : out_degree(nn), pending(nn), order(nn), reached(nn) {}

bool is_plain_acyclic(const Matrix<int>& t, LinkGraphWork& w) {
  const int n = t.cols();
  int* out = w.out_degree.data();
  for (int a = 0; a < n; ++a) out[a] = 0;
  for (int b = 1; b <= n; ++b) {
    const int* into_b = t.column(b).data();
    int odd = 0;
    for (int a = 0; a < n; ++a) {
      odd |= into_b[a] & ~1;
      out[a] += into_b[a];
    }
    if (odd != 0 || into_b[b - 1] != 0) return false;
  }
  // Peel off genes without links out, each placed behind the genes it links
  // to; a cycle leaves genes unpeeled.
  int top = 0;
  for (int a = 1; a <= n; ++a)
    if (out[a - 1] == 0) w.pending(++top) = a;
  int place = n;
  while (top > 0) {
    const int b = w.pending(top--);
    w.order(place--) = b;
    const int* into_b = t.column(b).data();
    for (int a = 0; a < n; ++a) {
      // Entries are 0 or 1 here; one rarely taken branch instead of one per link.
      out[a] -= into_b[a];
      if ((into_b[a] & static_cast<int>(out[a] == 0)) != 0) w.pending(++top) = a + 1;
    }
  }
  return place == 0;
}

namespace {

int place_in_order(int j, const LinkGraphWork& w) {
  int place = 1;
  while (w.order(place) != j) ++place;
  return place;
}

}  // namespace

void mark_reached_from(const Matrix<int>& t, int j, LinkGraphWork& w) {
  const int n = t.cols();
  int* reached = w.reached.data();
  for (int a = 0; a < n; ++a) reached[a] = 0;
  reached[j - 1] = 1;
  // Only genes after j in the order can be reached, each through a gene before it.
  for (int place = place_in_order(j, w) + 1; place <= n; ++place) {
    const int b = w.order(place);
    const int* into_b = t.column(b).data();
    int link_from_reached = 0;
    for (int a = 0; a < n; ++a) link_from_reached |= into_b[a] & reached[a];
    reached[b - 1] = link_from_reached;
  }
}

void keep_order_after_column(int j, LinkGraphWork& w) {
  // The genes before j reach nothing new and keep their places.
  const int n = w.order.size();
  int to = place_in_order(j, w);
  int held = 0;
  for (int place = to; place <= n; ++place) {
    const int b = w.order(place);
    if (w.reached(b) != 0) {
      w.pending(++held) = b;
    } else {
      w.order(to++) = b;
    }
  }
  for (int k = 1; k <= held; ++k) w.order(to++) = w.pending(k);
}

}  // namespace quorix
