// The visit of one gene, shared by both samplers, in this order: the precision
// draw and the coefficient draw (draw_gene_parameters), the structure decision
// (decide_structure_column) and the counting (count_column). The parallel
// sampler puts its neighbour priors between the coefficient draw and the
// structure decision, which they must precede: they read the structure column
// as the previous visit left it.
#pragma once

#include "link_graph.hpp"
#include "matrix.hpp"
#include "quorix_global.hpp"

namespace quorix {

// How the structure decision tests a new link i -> j. Both take the decisions
// of the exact determinants, and so the same random draws and the same chain,
// as long as the LU factorisation of det rounds to the exact value: on a dense
// acyclic T of many genes (paths by the million) it may not, and there the
// graph search is the exact one.
enum class StructureTest {
  // A graph search per visit while T is a plain acyclic 0/1 graph (always so
  // from an empty start), answering each entry at once; det otherwise.
  reachability,
  // det(0) and det(1) of T at every entry.
  determinant,
};

// What the structure test knows of T between visits. The graph search needs
// T plain acyclic and an order of the genes that every link follows; a visit
// that decides by graph search keeps both, so T is searched in full only when
// it comes from elsewhere, and after visits decided by the determinants.
struct StructureWork {
  explicit StructureWork(int nn) : links(nn) {}
  LinkGraphWork links;
  bool plain_acyclic = false;  // and links.order fits T; until it is found, det decides
};

// Work arrays of one sampler call over one data matrix, allocated once and
// reused for every visit.
struct GeneWork {
  explicit GeneWork(const QuorixState& g);
  // Also forms the data's Gram matrix at once; otherwise the first visit does.
  GeneWork(const QuorixState& g, const Matrix<double>& data_mat);

  Vec<int> perm_vec;           // nn
  Vec<double> beta_cur;        // nn_1
  Vec<double> tau_vec;         // nn
  Vec<double> y_vec;           // ns
  Vec<double> resid;           // ns
  Vec<double> d_vec;           // nn_1: the diagonal of the prior scales D
  Vec<double> xty_vec;         // nn_1: X'y
  Matrix<double> prec_factor;  // nn_1 x nn_1: U with U'U = (I + X'X)/2 + tau D X'X D, zero below the diagonal
  Vec<double> mean_vec;        // nn_1
  Vec<double> beta_new;        // nn_1
  Vec<double> solve_vec;       // nn_1: scratch of the triangular solves
  StructureWork structure;     // scratch and knowledge of the structure test

  // X'X of all genes for the data matrix at gram_source. A sampler call never
  // changes its data; a caller that changes a data matrix in place must use
  // a new GeneWork.
  Matrix<double> gram;
  const double* gram_source = nullptr;
};

// The k-th regressor of gene j (1-based): the genes other than j in ascending order.
inline int other_gene(int k, int j) { return k < j ? k : k + 1; }

// The shape checks at the start of a sampler call, in their order.
void check_sampler_arguments(const QuorixState& g, const Matrix<double>& data_mat, const Matrix<double>& percent_mat,
                             const Matrix<double>& beta_mat);

// The regression's build for gene j with the coefficients as they stand in
// c_beta_mat, the regressors read in place from the data: fills w.beta_cur
// (the current coefficients), w.y_vec (the response) and w.resid (the
// residuals) and returns r'r. Both step scores rebuild every gene's regression
// this way after the last visit of a step.
double residual_sum_of_squares(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j);

// The precision draw and the coefficient draw for gene j: the regression's
// build, tau into w.tau_vec(j), the new column into w.beta_new, n_beta and
// column j of c_beta_mat. A precision or coefficient that is not a finite
// number (a gene fitted exactly, r'r = 0) stops through nrerror rather than
// carrying NaN into the sums.
void draw_gene_parameters(QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j);

// The distribution of gene j's new coefficients given the noise precision
// tau, in factored form: the prior scales in w.d_vec (from column j of T),
// X'y in w.xty_vec (the Gram read), the upper Cholesky factor U of the
// precision matrix PREC = (I + X'X)/2 + tau D X'X D in w.prec_factor and the
// mean tau D PREC^-1 D X'y in w.mean_vec. The covariance D PREC^-1 D is
// never formed. A PREC that is not positive definite (a gene fitted exactly,
// tau beyond any scale, or data whose scale swamps the identity part) stops
// with "invspd : dpotrf" after a line on the error stream naming the gene, tau
// and the likely cause, and an order below 1 with "invspd : order",
// as the solve with PREC would.
void coefficient_distribution(const QuorixState& g, GeneWork& w, const Matrix<double>& data_mat, int j, double tau);

// The coefficient draw from coefficient_distribution's result: one vector z
// of nn_1 standard normals from the stream, and w.beta_new = mean + D U^-1 z,
// whose covariance is D (U'U)^-1 D. A refused draw stops with mvnrnd's message.
void draw_coefficients(QuorixState& g, GeneWork& w);

// Finds whether T is a plain acyclic graph, the one full search of T that the
// structure test needs while its own decisions keep T so. Call it whenever
// c_mat was set other than by decide_structure_column: at the start of a
// sampler call, after any start state was taken over.
void prepare_structure_test(const QuorixState& g, GeneWork& w);

// The structure decision: column j of c_mat, entry by entry, under the
// structure test. Every entry that passes the test takes one Bernoulli draw
// with inclusion_probability of its coefficient in n_beta. The overload without
// work arrays allocates its graph scratch and searches T at every call.
void decide_structure_column(QuorixState& g, GeneWork& w, int j, StructureTest test = StructureTest::reachability);
void decide_structure_column(QuorixState& g, int j, StructureTest test = StructureTest::reachability);

// N(b; 0, degree1) / (N(b; 0, degree1) + N(b; 0, degree2)) from the prior constants.
double inclusion_probability(const QuorixState& g, double b);

// The counting (the parallel sampler adds its histograms itself): adds column
// j of T and of n_beta to store_mat and store_para_mat.
void count_column(QuorixState& g, int j);

// Halves away from zero, truncated toward zero to a 4-byte integer. Values
// beyond the 4-byte range saturate, and NaN gives the most negative integer,
// as the hardware conversion does; so a NaN determinant fails the structure test.
int nearest(double x);

}  // namespace quorix
