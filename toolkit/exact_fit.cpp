/*
 * Builds the messages for runs where a gene's regression can fit its samples exactly. One is a
 * set-up warning, given only when genes - 1 is not below samples. The other explains a failed
 * factorisation.
 */
#include "exact_fit.hpp"

#include <cstdint>
#include <cstdio>

namespace quorix {

std::optional<std::string> exact_fit_warning(const std::string& gene_key, int genes, const std::string& sample_key,
                                             int samples) {
  // Widening to 64 bits keeps genes - 1 from overflowing; e.g. 10 genes on 12 samples gives 9 <
  // 12, so no warning.
  if (static_cast<std::int64_t>(genes) - 1 < samples) return std::nullopt;
  return gene_key + " - 1 = " + std::to_string(static_cast<std::int64_t>(genes) - 1) + " is not below " + sample_key +
         " = " + std::to_string(samples) +
         ": every gene can be fitted exactly by the others, and the run may stop in the factorisation "
         "(invspd : dpotrf); use clearly fewer genes than samples";
}

std::string factorisation_failure_line(int gene, double tau, int genes, int samples) {
  char precision[32];
  // The precision is printed in scientific form, e.g. 1.2346E+25.
  std::snprintf(precision, sizeof precision, "%.4E", tau);
  const std::string start =
      "gene update: the factorisation failed for gene " + std::to_string(gene) + " at the noise precision drawn, " +
      precision;
  // Either cause picks the exact-fit wording: 50 genes on 40 samples, or any tau of at least
  // exact_fit_precision.
  const bool exact_fit = static_cast<std::int64_t>(genes) - 1 >= samples || tau >= exact_fit_precision;
  if (exact_fit)
    return start +
           ": the other genes fit its samples exactly or nearly so, as every gene can be fitted when there are not "
           "clearly fewer genes than samples";
  return start +
         ": its precision matrix is not positive definite (for example, nearly collinear genes or values of very "
         "different scale)";
}

}  // namespace quorix
