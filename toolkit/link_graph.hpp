// The structure matrix T read as a directed graph: T(a, b) = 1 is the link
// a -> b. While T is a plain acyclic 0/1 graph, the determinant test of a new
// link i -> j reduces to "gene j does not reach gene i": det T stays 0, and
// det(I - T) becomes 1 minus the number of paths from j to i. A graph search
// answers that exactly.
#pragma once

#include "matrix.hpp"

namespace quorix {

// Scratch of the graph searches for nn genes, allocated once per sampler call.
struct LinkGraphWork {
  explicit LinkGraphWork(int nn);
  Vec<int> in_degree;          // links into each gene not yet removed (cycle search)
  Vec<int> pending;            // genes waiting to be processed, a stack
  Vec<unsigned char> reached;  // 1 for every gene that the searched gene reaches
};

// True when every entry of T is 0 or 1, the diagonal is all 0 and the links
// form no directed cycle. Only then does the graph answer stand for the
// determinants; any other T (a start state can bring one) needs det.
bool is_plain_acyclic(const Matrix<int>& t, LinkGraphWork& w);

// Sets w.reached(i) = 1 for every gene i that gene j reaches along the
// nonzero entries of T, j itself included, and 0 for every other gene. A path
// from j never needs to come back into j, so the links into j (column j) do
// not change the answer: it holds while column j is being decided.
void mark_reached_from(const Matrix<int>& t, int j, LinkGraphWork& w);

}  // namespace quorix
