#include "startup_checks.hpp"

#include <cmath>
#include <cstdint>

#include "histogram_bins.hpp"
#include "textio/text_output.hpp"

namespace quorix::parallel {

namespace {

CheckFailure check_degrees(const char* name, const Vec<double>& degs) {
  for (int k = 1; k <= degs.size(); ++k) {
    double x = degs(k);
    if (!(std::isfinite(x) && x > 0.0)) {
      return std::string(name) + "(" + std::to_string(k) + ")=" + textio::format_shortest(x) +
             " should be positive and finite!";
    }
  }
  return std::nullopt;
}

std::string blank_padded(const std::string& s, std::size_t length) {
  std::string out = s.substr(0, std::min(s.size(), length));
  out.resize(length, ' ');
  return out;
}

// An argument as a shell would take it back, on one line: quoted when empty
// or when it holds a blank or a quote, a control character shown as '?'.
std::string shown(const std::string& arg) {
  std::string text;
  for (char c : arg) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (!text.empty() && text.find_first_of(" '\"") == std::string::npos) return text;
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

CheckFailure check_process_count(int processes, int max_no) {
  if (static_cast<std::int64_t>(max_no) + 1 == processes) return std::nullopt;
  return "procs=" + textio::format_iw(processes, 3) + " error (" + textio::format_iw(max_no, 3) + ")";
}

CheckFailure check_keys_and_values(const RunDescription& d) {
  if (auto key = first_missing_key(d)) return *key + " should be specified!";
  if (d.sample < 1) return "SAMPLE=" + std::to_string(d.sample) + " should be at least 1!";
  if (d.gene < 2) return "GENE=" + std::to_string(d.gene) + " should be at least 2!";
  if (d.gene > max_gene) return "GENE=" + std::to_string(d.gene) + " should be at most " + std::to_string(max_gene) + "!";
  if (d.exchange < 1) return "EXCHANGE=" + std::to_string(d.exchange) + " should be at least 1!";
  if (auto f = check_degrees("DEGS1", d.degs1)) return f;
  return check_degrees("DEGS2", d.degs2);
}

CheckFailure check_histogram_line(const RunDescription& d) {
  if (d.llimit > d.ulimit) return "Histogram (Lower limit > Upper limit) error!";
  int bins = histogram_test_bin_count(d.llimit, d.ulimit, d.hstep);
  if (bins < 5) return "Histogram size too small (" + textio::format_iw(bins, 1) + ") error!";
  if (bins > 1000) return "Histogram size too larg (" + textio::format_iw(bins, 8) + ") error!";
  return std::nullopt;
}

int total_sampling(int sampling, int exchange) {
  // The low 32 bits of the exact product, read as a signed number.
  auto wrapped = static_cast<std::uint32_t>(static_cast<std::int64_t>(sampling) * exchange);
  int product = static_cast<std::int32_t>(wrapped);
  return product > 0 ? product : sampling;
}

CheckFailure derive_burn_in(const RunDescription& d, DerivedCounts& counts) {
  int total = total_sampling(d.sampling, d.exchange);
  if (d.burn_in == -1) {
    if (d.count_in == -1) return "burn_in or count_in should be specified!";
    if (d.count_in >= total || d.count_in < 0) return "count_in parameter error!";
    counts.burn_in = total - d.count_in;
    counts.n_counted = d.count_in;
  } else {
    if (d.burn_in >= total || d.burn_in < 0) return "burn_in parameter error!";
    counts.burn_in = d.burn_in;
    counts.n_counted = total - d.burn_in;
  }
  counts.total_sampling = total;
  return std::nullopt;
}

CheckFailure check_recording_intervals(const RunDescription& d, int total) {
  // Reached only with a positive total, so no remainder below can overflow.
  if (d.verbose_measure == 0) return "VERBOSE_MEASURE should not be zero!";
  if (total % d.verbose_measure != 0) return "verbose_measure (mod(sampling) != 0) error!";
  if (d.verbose_parameter == 0) return "VERBOSE_PARAMETER should not be zero!";
  if (total % d.verbose_parameter != 0) return "verbose_parameter (mod(sampling) != 0) error!";
  if (d.verbose == 2) {
    if (d.verbose_histogram == 0) return "VERBOSE_HISTOGRAM should not be zero!";
    if (total % d.verbose_histogram != 0) return "verbose_histogram (mod(sampling) != 0) error!";
  }
  return std::nullopt;
}

int n_record(int sampling, int verbose_measure) {
  std::int64_t n = static_cast<std::int64_t>(sampling) / verbose_measure;
  return n < 1 ? 1 : static_cast<int>(n);
}

MemoryNeed process_memory(const RunDescription& d, int n_record) {
  const std::int64_t g = d.gene;
  MemoryNeed need = sampler_memory(g, d.sample, n_record);
  need.add({g, g}, sizeof(double), std::int64_t{4} * d.max_no)  // the master's rows of T, B and the sums
      .add({d.max_no, n_record}, sizeof(double));                // and of the measures
  if (d.verbose == 2) {
    need.add({g, g, 2}, sizeof(std::int32_t))
        .add({g, g, histogram_bin_count(d.llimit, d.ulimit, d.hstep)}, sizeof(std::int32_t));
  }
  return need;
}

CheckFailure check_memory(const RunDescription& d, int n_record, double memory) {
  const MemoryNeed need = process_memory(d, n_record);
  if (!exceeds(need, memory)) return std::nullopt;
  return "GENE=" + std::to_string(d.gene) + ", SAMPLE=" + std::to_string(d.sample) + ", SAMPLING=" +
         std::to_string(d.sampling) + ": a process needs " + gibibytes(need.bytes()) + " of memory, more than the " +
         gibibytes(memory) + " of the smallest machine!";
}

StartStateNames parse_start_state_options(std::span<const std::string> args) {
  // Each argument is taken as a 256-character text; only trailing blanks are
  // ignored in the comparisons. The argument taken as a name is not skipped:
  // the next pass tests it again as an option.
  const std::string blanks(text_key_length, ' ');
  auto argument = [&](std::size_t i) { return i < args.size() ? blank_padded(args[i], text_key_length) : blanks; };
  // An option counts as taken, with its name, only when a name follows it.
  std::vector<bool> taken(args.size(), false);
  auto take = [&](std::size_t option, std::size_t name) {
    if (name < args.size() && !textio::trim(argument(name)).empty()) taken[option] = taken[name] = true;
  };
  std::string cmat = blanks;
  std::string cbet = blanks;
  std::size_t i = 0;
  while (i < args.size()) {
    std::size_t at = i;
    std::string arg = argument(i);
    ++i;
    if (textio::trim(arg) == "-cmat") {
      take(at, i);
      arg = argument(i);
      at = i;
      cmat = arg;
    }
    if (textio::trim(arg) == "-cbet") {
      take(at, i);
      arg = argument(i);
      cbet = arg;
    }
  }
  StartStateNames names{textio::trim(cmat), textio::trim(cbet), {}};
  for (std::size_t k = 0; k < args.size(); ++k)
    if (!taken[k]) names.ignored.push_back(args[k]);
  return names;
}

CheckFailure check_start_state_names(const StartStateNames& names) {
  if (names.cmat.empty() != names.cbet.empty()) return "option error!";
  return std::nullopt;
}

std::optional<std::string> ignored_arguments_line(const StartStateNames& names) {
  if (names.ignored.empty()) return std::nullopt;
  std::string line = "mpiQuorix: arguments ignored:";
  for (const std::string& arg : names.ignored) line += " " + shown(arg);
  return line + " (the options are -cmat FILE and -cbet FILE)";
}

}  // namespace quorix::parallel
