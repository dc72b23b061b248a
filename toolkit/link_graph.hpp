// The structure matrix T read as a directed graph: T(a, b) = 1 is the link
// a -> b. While T is a plain acyclic 0/1 graph, the determinant test of a new
// link i -> j reduces to "gene j does not reach gene i": det T stays 0, and
// det(I - T) becomes 1 minus the number of paths from j to i. A graph search
// answers that exactly, where the LU factorisation behind det rounds: on a
// dense acyclic T of many genes the paths number in the millions, I - T is
// that badly conditioned, and the computed unit determinant can stray past 0.5.
#pragma once

#include "matrix.hpp"

namespace quorix {

// Scratch of the graph searches for nn genes, allocated once per sampler call.
struct LinkGraphWork {
  explicit LinkGraphWork(int nn);
  Vec<int> out_degree;  // links out of each gene not yet peeled off
  Vec<int> pending;     // genes without remaining links out, a stack; scratch of the reordering
  Vec<int> order;       // the genes with every link from an earlier to a later one
  Vec<int> reached;     // 1 for every gene that the searched gene reaches
};

// True when every entry of T is 0 or 1, the diagonal is all 0 and the links
// form no directed cycle; w.order then lists the genes in an order that every
// link follows. Only such a T lets the graph answer stand for the
// determinants; any other T (a start state can bring one) needs det.
bool is_plain_acyclic(const Matrix<int>& t, LinkGraphWork& w);

// While w.order lists the genes of a plain acyclic T in an order that every
// link follows: sets w.reached(i) = 1 for every gene i that gene j reaches
// along the links of T, j itself included, and 0 for every other gene. A path
// from j never comes back into j, so the links into j (column j) change
// neither the answer nor the order it relies on: column j may change in
// between, and the answer holds while it is decided.
void mark_reached_from(const Matrix<int>& t, int j, LinkGraphWork& w);

// After column j was decided against mark_reached_from(T, j): new links into
// j come only from genes that j does not reach, so placing the genes that j
// reaches behind all the others, each group in its old order, gives an order
// that every link of the new T follows. T is never searched again for it.
void keep_order_after_column(int j, LinkGraphWork& w);

}  // namespace quorix
