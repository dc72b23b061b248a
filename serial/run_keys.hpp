// The run description of one data set: the keys of the parameter group
// INPUT_DATA, the refusal of sizes the numerics cannot take, and the names of
// the files that belong to the data set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "memory_need.hpp"
#include "textio/param_group.hpp"

namespace quorix::serial {

inline constexpr std::size_t name_length = 256;  // ARRAY_DATA and the file names
inline constexpr double degree1 = 10.0;          // prior variance of a coefficient whose T entry is 1

// The six keys with the values they hold before the first group; a group
// changes only the keys it names, so they carry over between data sets.
struct RunKeys {
  std::int32_t sample_size = 0;
  std::int32_t gene_number = 0;
  std::int32_t gibbs_number = 0;
  std::string array_data = std::string(name_length, ' ');
  double degree2 = 0.0;
  std::int32_t icont = 0;
};

// The group INPUT_DATA bound to `keys`, in the order of its echo.
textio::ParamGroup input_data_group(RunKeys& keys);

// The arrays a data set certainly holds at once: the main program's
// matrices, the chain state and the accumulators.
MemoryNeed data_set_memory(const RunKeys& keys);

// The line that refuses a data set whose sizes or degree the numerics cannot
// take (fewer than 2 genes, no sample, no step, a degree2 not positive and
// finite), or whose arrays need more than `memory` bytes, or nothing when the
// data set may run. Without a step every result would be 0 / 0.
std::optional<std::string> refusal(const RunKeys& keys, double memory = physical_memory_bytes());

// ARRAY_DATA from its 7th character to its last non-blank one; empty when
// that is at or before the 6th.
std::string file_suffix(std::string_view array_data);

// `prefix` followed by the suffix, cut at 256 characters and blank-padded to
// them, as the "reading" lines show it.
std::string padded_file_name(std::string_view prefix, std::string_view suffix);

// The number of step scores kept: the nearest integer of
// (GIBBS_NUMBER / 2 - 1) * 0.01, the quotient taken in integers.
int n_log_entries(int gibbs_number);

}  // namespace quorix::serial
