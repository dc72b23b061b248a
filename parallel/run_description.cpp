#include "run_description.hpp"

#include <bit>
#include <limits>

#include "textio/text_output.hpp"

namespace quorix::parallel {

namespace {

// A key that the group must give starts at a value that cannot be read from a
// run description: the least 4-byte integer (refused anyway as a size or a
// switch would be meaningless) and, for R, a NaN with a payload of our own,
// told apart by its bit pattern from any NaN arithmetic could give.
constexpr std::int32_t unset_integer = std::numeric_limits<std::int32_t>::min();
constexpr std::uint64_t unset_real_bits = 0x7ff4'0000'5155'4f52ULL;

bool is_unset(double x) { return std::bit_cast<std::uint64_t>(x) == unset_real_bits; }

}  // namespace

RunDescription::RunDescription()
    : sample(unset_integer),
      gene(unset_integer),
      sampling(unset_integer),
      array_data(text_key_length, '\0'),
      replica_exchange(unset_integer),
      r(std::bit_cast<double>(unset_real_bits)) {}

textio::ParamGroup input_data_group(RunDescription& d) {
  return textio::ParamGroup{
      "INPUT_DATA",
      {
          {"SAMPLE", &d.sample},
          {"GENE", &d.gene},
          {"SAMPLING", &d.sampling},
          {"ARRAY_DATA", &d.array_data},
          {"REPLICA_EXCHANGE", &d.replica_exchange},
          {"EXCHANGE", &d.exchange},
          {"REPLICA_EXCHANGE_ORDER", &d.replica_exchange_order},
          {"R", &d.r},
          {"MEASURE", &d.measure},
          {"BURN_IN", &d.burn_in},
          {"COUNT_IN", &d.count_in},
          {"VERBOSE", &d.verbose},
          {"VERBOSE_MEASURE", &d.verbose_measure},
          {"VERBOSE_PARAMETER", &d.verbose_parameter},
          {"VERBOSE_HISTOGRAM", &d.verbose_histogram},
      },
  };
}

std::optional<std::string> first_missing_key(const RunDescription& d) {
  if (d.sample == unset_integer) return "SAMPLE";
  if (d.gene == unset_integer) return "GENE";
  if (d.sampling == unset_integer) return "SAMPLING";
  if (d.array_data == std::string(text_key_length, '\0')) return "ARRAY_DATA";
  if (d.replica_exchange == unset_integer) return "REPLICA_EXCHANGE";
  if (is_unset(d.r)) return "R";
  return std::nullopt;
}

std::string array_data_name(const RunDescription& d) { return textio::trim(d.array_data); }

}  // namespace quorix::parallel
