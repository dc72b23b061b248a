// The run description of mpiQuorix as read from standard input: the number of
// workers, the three degree lists, the keys of the group INPUT_DATA and, with
// VERBOSE = 2, the histogram line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "matrix.hpp"
#include "textio/param_group.hpp"

namespace quorix::parallel {

// Length of a text key of the group.
inline constexpr std::size_t text_key_length = 256;

struct RunDescription {
  int max_no = 0;
  Vec<double> degs1;
  Vec<double> degs2;
  Vec<double> degs3;

  // Keys of INPUT_DATA in the group's order. Keys without a value before the
  // read start at a value no run description can mean (see key_missing).
  std::int32_t sample = 0;
  std::int32_t gene = 0;
  std::int32_t sampling = 0;
  std::string array_data;
  std::int32_t replica_exchange = 0;
  std::int32_t exchange = 1;
  std::int32_t replica_exchange_order = 0;
  double r = 0.0;
  std::int32_t measure = 1;
  std::int32_t burn_in = -1;
  std::int32_t count_in = -1;
  std::int32_t verbose = 0;
  std::int32_t verbose_measure = 1;
  std::int32_t verbose_parameter = 1;
  std::int32_t verbose_histogram = 1;

  // The histogram line (VERBOSE = 2 only).
  double llimit = 0.0;
  double ulimit = 0.0;
  double hstep = 0.0;

  RunDescription();
};

// The group INPUT_DATA bound to the keys of `d`.
textio::ParamGroup input_data_group(RunDescription& d);

// The first key that must be given and was not, in the group's order:
// SAMPLE, GENE, SAMPLING, ARRAY_DATA, REPLICA_EXCHANGE, R.
std::optional<std::string> first_missing_key(const RunDescription& d);

// ARRAY_DATA without its trailing blanks.
std::string array_data_name(const RunDescription& d);

}  // namespace quorix::parallel
