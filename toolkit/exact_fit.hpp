// The lines that explain a run the model cannot carry: when a gene's
// regression on the others can fit its samples exactly, the residual
// vanishes, the drawn noise precision grows without bound and the precision
// matrix of the coefficients stops being positive definite in floating point.
#pragma once

#include <optional>
#include <string>

namespace quorix {

// The set-up line when genes - 1 >= samples, so that every gene can be fitted
// exactly; nothing otherwise. The keys are named as the run description names
// them (GENE_NUMBER and SAMPLE_SIZE, or GENE and SAMPLE).
std::optional<std::string> exact_fit_warning(const std::string& gene_key, int genes, const std::string& sample_key,
                                             int samples);

// A drawn noise precision this large comes only from a residual that has all
// but vanished: the gene is fitted exactly, whatever the sizes.
inline constexpr double exact_fit_precision = 1e25;

// The line for a failed factorisation of gene `gene`'s precision matrix at the
// noise precision `tau` drawn for it, in a run of `genes` genes on `samples`
// samples. It blames an exact fit only when the sizes allow one for every
// gene or tau shows one; otherwise it names what else breaks the matrix.
std::string factorisation_failure_line(int gene, double tau, int genes, int samples);

}  // namespace quorix
