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

// The line for a failed factorisation of gene `gene`'s precision matrix at the
// noise precision `tau` drawn for it.
std::string factorisation_failure_line(int gene, double tau);

}  // namespace quorix
