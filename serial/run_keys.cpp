/*
 * Binds the INPUT_DATA keys for reading, refuses a data set's sizes, degree or memory need, and
 * derives its file names and log length.
 */
#include "run_keys.hpp"

#include <cmath>

#include "gene_update.hpp"
#include "textio/text_output.hpp"

namespace quorix::serial {

// The group holds the addresses of the fields of keys, so a read writes straight into keys, and
// keys must outlive the group.
textio::ParamGroup input_data_group(RunKeys& keys) {
  return textio::ParamGroup{"INPUT_DATA",
                            {
                                {"SAMPLE_SIZE", &keys.sample_size},
                                {"GENE_NUMBER", &keys.gene_number},
                                {"GIBBS_NUMBER", &keys.gibbs_number},
                                {"ARRAY_DATA", &keys.array_data},
                                // refusal() names a DEGREE2 that is not finite
                                {"DEGREE2", &keys.degree2, textio::RealForms::with_non_finite},
                                {"ICONT", &keys.icont},
                            }};
}

MemoryNeed data_set_memory(const RunKeys& keys) {
  return sampler_memory(keys.gene_number, keys.sample_size, n_log_entries(keys.gibbs_number));
}

std::optional<std::string> refusal(const RunKeys& keys, double memory) {
  if (keys.gene_number < 2)
    return "GENE_NUMBER = " + std::to_string(keys.gene_number) + ": at least 2 genes are needed.";
  if (keys.sample_size < 1)
    return "SAMPLE_SIZE = " + std::to_string(keys.sample_size) + ": at least 1 sample is needed.";
  if (keys.gibbs_number < 1)
    return "GIBBS_NUMBER = " + std::to_string(keys.gibbs_number) + ": at least 1 step is needed.";
  if (!(std::isfinite(keys.degree2) && keys.degree2 > 0.0))
    return "DEGREE2 = " + textio::format_shortest(keys.degree2) + ": degree2 must be positive and finite.";
  // Memory is checked last, so sampler_memory only sees at least 2 genes, 1 sample and 1 step.
  if (const MemoryNeed need = data_set_memory(keys); exceeds(need, memory))
    return "GENE_NUMBER = " + std::to_string(keys.gene_number) + ", SAMPLE_SIZE = " + std::to_string(keys.sample_size) +
           ": the data set needs " + gibibytes(need.bytes()) + " of memory, more than the " + gibibytes(memory) +
           " of this machine.";
  return std::nullopt;
}

std::string file_suffix(std::string_view array_data) {
  const std::string trimmed = textio::trim(array_data);
  // Example: "array_a1" gives "a1", and "array_" alone gives an empty suffix.
  return trimmed.size() > 6 ? trimmed.substr(6) : std::string();
}

std::string padded_file_name(std::string_view prefix, std::string_view suffix) {
  std::string name = std::string(prefix) + std::string(suffix);
  // Cuts a longer name and blank-pads a shorter one to exactly name_length.
  name.resize(name_length, ' ');
  return name;
}

int n_log_entries(int gibbs_number) {
  const int q = gibbs_number / 2;
  // Example: 1000 steps give q = 500 and 4.99, so 5 entries; 100 steps give 0.49, so none.
  return nearest(static_cast<double>(q - 1) * 0.01);
}

}  // namespace quorix::serial
