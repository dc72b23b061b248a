/*
 * Runs the start-up tests of a run description and the command line, each returning an empty
 * CheckFailure on success or a Refusal whose line goes to standard output and whose optional
 * reason names the values for the error stream. derive_burn_in fills DerivedCounts with the run's
 * total steps, burn-in and counted steps. That total is what check_recording_intervals is given,
 * and n_record yields the record count that process_memory and check_memory size the arrays with.
 * parse_start_state_options turns the arguments into the -cmat and -cbet names plus the ignored
 * arguments, which check_start_state_names and ignored_arguments_line then judge and report.
 */
#include "startup_checks.hpp"

#include <cmath>
#include <cstdint>

#include "histogram_bins.hpp"
#include "textio/number_format.hpp"
#include "textio/text_output.hpp"

namespace quorix::parallel {

namespace {

using textio::counted;

// Walks the degrees with 1-based indices and refuses the first entry that is not positive and
// finite. The negated test also catches NaN, since every comparison with NaN is false. The reason
// stays empty because the line names the value.
CheckFailure check_degrees(const char* name, const Vec<double>& degs) {
  for (int k = 1; k <= degs.size(); ++k) {
    double x = degs(k);
    if (!(std::isfinite(x) && x > 0.0)) {
      return Refusal{std::string(name) + "(" + std::to_string(k) + ")=" + textio::format_shortest(x) +
                         " should be positive and finite!",
                     ""};
    }
  }
  return std::nullopt;
}

// Cuts s to `length` characters or pads it with blanks to that length, so every argument compares
// as a text of one fixed width.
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
  // Each quote closes the quoting, adds an escaped quote and reopens it: it's becomes 'it'\''s',
  // and an empty argument becomes ''.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The keys that give the run's length.
std::string length_keys(const RunDescription& d) {
  return " (SAMPLING = " + std::to_string(d.sampling) + ", EXCHANGE = " + std::to_string(d.exchange) + ")";
}

// The run's length as the run description gives it, for the lines that say
// why a count or an interval does not fit it.
std::string run_steps(const RunDescription& d, int total) {
  return (total >= 1 ? "the run has " + counted(total, "step") : "the run has no step") + length_keys(d);
}

// Why a BURN_IN or COUNT_IN that decides is refused; `lowest` is the least
// value the key takes (COUNT_IN must count a step), the most is one step short
// of the run.
std::string count_reason(const char* key, int lowest, int value, const RunDescription& d, int total) {
  const std::string asked = std::string("standard input: ") + key + " = " + std::to_string(value);
  // When the run has no more steps than the lowest value, no value fits. A COUNT_IN against a
  // 1-step run, or a BURN_IN against a 0-step run, gets "cannot be met" rather than an empty range
  // such as "from 1 to 0".
  if (total <= lowest) return asked + " cannot be met: " + run_steps(d, total);
  return asked + " should be from " + std::to_string(lowest) + " to " + std::to_string(total - 1) + ": " +
         run_steps(d, total);
}

// What to give when neither BURN_IN nor COUNT_IN is.
std::string neither_reason(const RunDescription& d, int total) {
  const std::string asked = "standard input: neither BURN_IN nor COUNT_IN is given: ";
  if (total >= 2) {
    const std::string last = std::to_string(total - 1);
    return asked + "give one of them, BURN_IN from 0 to " + last + " or COUNT_IN from 1 to " + last + "; " +
           run_steps(d, total);
  }
  // With one step, COUNT_IN would have to lie from 1 to 0, so only BURN_IN = 0 is offered; with no
  // step neither fits and no range is named.
  if (total == 1) return asked + "give BURN_IN = 0, as no COUNT_IN fits; " + run_steps(d, total);
  return asked + "give one of them; " + run_steps(d, total);
}

std::string interval_reason(const char* key, int value, const RunDescription& d, int total) {
  return std::string("standard input: ") + key + " = " + std::to_string(value) + " does not divide the " +
         std::to_string(total) + " steps of the run" + length_keys(d);
}

std::string histogram_line(const RunDescription& d) {
  return "standard input: histogram line llimit = " + textio::format_shortest(d.llimit) +
         ", ulimit = " + textio::format_shortest(d.ulimit) + ", hstep = " + textio::format_shortest(d.hstep);
}

std::string bins_reason(const RunDescription& d, int bins, const char* limit) {
  // An hstep that is not positive, NaN included, is named as the cause rather than the bin count
  // it produced.
  if (!(d.hstep > 0.0)) return histogram_line(d) + ": hstep should be positive";
  return histogram_line(d) + " makes " + counted(bins, "bin") + " of the coefficients; " + limit;
}

std::string process_count_reason(int processes, int max_no) {
  const std::string asked = "standard input: max_no = " + std::to_string(max_no);
  // The verb follows max_no, and the process count adds the master, so max_no = 3 reads as needing
  // 4 processes.
  if (max_no >= 1)
    return asked + " asks for " + counted(max_no, "worker") + ", which " + (max_no == 1 ? "needs " : "need ") +
           counted(std::int64_t{max_no} + 1, "process") + " (a master and one per worker); the job has " +
           counted(processes, "process");
  // The suggestion is one worker per process beyond the master: a 5-process job is told 4.
  if (processes >= 2)
    return asked + " asks for no worker: it should be at least 1, and " + std::to_string(processes - 1) +
           " for the job's " + counted(processes, "process");
  return asked + " asks for no worker: it should be at least 1, and a job needs at least 2 processes "
                 "(a master and a worker); this one has 1";
}

std::string start_state_reason(const StartStateNames& names) {
  const std::string together = ": the two options go together, -cmat FILE -cbet FILE";
  // Reached only when exactly one name is given, so an empty cbet means cmat was the one given.
  if (names.cbet.empty())
    return "mpiQuorix: -cmat names a start structure (" + shown(names.cmat) +
           ") but no -cbet names its coefficients" + together;
  return "mpiQuorix: -cbet names start coefficients (" + shown(names.cbet) + ") but no -cmat names their structure" +
         together;
}

}  // namespace

CheckFailure check_process_count(int processes, int max_no) {
  // The sum is taken in 64 bits so that a max_no at the largest int cannot overflow; max_no = 3
  // passes only with 4 processes.
  if (static_cast<std::int64_t>(max_no) + 1 == processes) return std::nullopt;
  return Refusal{"procs=" + textio::format_iw(processes, 3) + " error (" + textio::format_iw(max_no, 3) + ")",
                 process_count_reason(processes, max_no)};
}

CheckFailure check_workers(int max_no) {
  if (max_no >= 1) return std::nullopt;
  return Refusal{"max_no=" + std::to_string(max_no) + " asks for no worker: it should be at least 1!", ""};
}

CheckFailure check_keys_and_values(const RunDescription& d) {
  // These lines name their values themselves.
  auto refuse = [](std::string line) { return Refusal{std::move(line), ""}; };
  // The tests run in this order and only the first failure is reported, so a missing key is named
  // before any value is judged.
  if (auto key = first_missing_key(d)) return refuse(*key + " should be specified!");
  if (d.sample < 1) return refuse("SAMPLE=" + std::to_string(d.sample) + " should be at least 1!");
  if (d.gene < 2) return refuse("GENE=" + std::to_string(d.gene) + " should be at least 2!");
  if (d.gene > max_gene)
    return refuse("GENE=" + std::to_string(d.gene) + " should be at most " + std::to_string(max_gene) + "!");
  if (d.exchange < 1) return refuse("EXCHANGE=" + std::to_string(d.exchange) + " should be at least 1!");
  // DEGS1 is checked in full before DEGS2, so a bad DEGS2 is reported only when every DEGS1 entry
  // passes.
  if (auto f = check_degrees("DEGS1", d.degs1)) return f;
  return check_degrees("DEGS2", d.degs2);
}

CheckFailure check_histogram_line(const RunDescription& d) {
  // The order of the limits is tested first, so bins are counted only when llimit is not above
  // ulimit.
  if (d.llimit > d.ulimit)
    return Refusal{"Histogram (Lower limit > Upper limit) error!", histogram_line(d) + ": llimit is above ulimit"};
  int bins = histogram_test_bin_count(d.llimit, d.ulimit, d.hstep);
  // Accepted counts run from 5 to 1000; the reason line names all three histogram values.
  if (bins < 5)
    return Refusal{"Histogram size too small (" + textio::format_iw(bins, 1) + ") error!",
                   bins_reason(d, bins, "at least 5 are needed")};
  if (bins > 1000)
    return Refusal{"Histogram size too larg (" + textio::format_iw(bins, 8) + ") error!",
                   bins_reason(d, bins, "at most 1000 are allowed")};
  return std::nullopt;
}

int total_sampling(int sampling, int exchange) {
  // The low 32 bits of the exact product, read as a signed number.
  auto wrapped = static_cast<std::uint32_t>(static_cast<std::int64_t>(sampling) * exchange);
  int product = static_cast<std::int32_t>(wrapped);
  // A product that is zero or negative, whether from a factor or from wrapping, falls back to
  // SAMPLING: sampling 1000 with exchange 0 gives 1000, and sampling 5 with exchange -2 gives 5.
  return product > 0 ? product : sampling;
}

CheckFailure derive_burn_in(const RunDescription& d, DerivedCounts& counts) {
  int total = total_sampling(d.sampling, d.exchange);
  // -1 means the key was not given; a given BURN_IN decides, and COUNT_IN is then not read.
  if (d.burn_in == -1) {
    if (d.count_in == -1) return Refusal{"burn_in or count_in should be specified!", neither_reason(d, total)};
    // A run that counts no step would write the mean of no step.
    if (d.count_in >= total || d.count_in < 1)
      return Refusal{"count_in parameter error!", count_reason("COUNT_IN", 1, d.count_in, d, total)};
    // With 1000 steps and COUNT_IN 200, burn_in is 800 and 200 steps are counted; the upper bound
    // of total - 1 keeps at least one step burnt in.
    counts.burn_in = total - d.count_in;
    counts.n_counted = d.count_in;
  } else {
    // BURN_IN from 0 to total - 1 leaves at least one counted step: BURN_IN 999 of a 1000-step run
    // counts one step.
    if (d.burn_in >= total || d.burn_in < 0)
      return Refusal{"burn_in parameter error!", count_reason("BURN_IN", 0, d.burn_in, d, total)};
    counts.burn_in = d.burn_in;
    counts.n_counted = total - d.burn_in;
  }
  // counts is written only on success; a refusal leaves it as it was, and n_record is never
  // touched here.
  counts.total_sampling = total;
  return std::nullopt;
}

CheckFailure check_recording_intervals(const RunDescription& d, int total) {
  // Reached only with a positive total, so no remainder below can overflow.
  if (d.verbose_measure == 0) return Refusal{"VERBOSE_MEASURE should not be zero!", ""};
  if (total % d.verbose_measure != 0)
    return Refusal{"verbose_measure (mod(sampling) != 0) error!",
                   interval_reason("VERBOSE_MEASURE", d.verbose_measure, d, total)};
  if (d.verbose_parameter == 0) return Refusal{"VERBOSE_PARAMETER should not be zero!", ""};
  if (total % d.verbose_parameter != 0)
    return Refusal{"verbose_parameter (mod(sampling) != 0) error!",
                   interval_reason("VERBOSE_PARAMETER", d.verbose_parameter, d, total)};
  // The histogram interval is judged only with VERBOSE = 2; otherwise any value passes.
  if (d.verbose == 2) {
    if (d.verbose_histogram == 0) return Refusal{"VERBOSE_HISTOGRAM should not be zero!", ""};
    if (total % d.verbose_histogram != 0)
      return Refusal{"verbose_histogram (mod(sampling) != 0) error!",
                     interval_reason("VERBOSE_HISTOGRAM", d.verbose_histogram, d, total)};
  }
  return std::nullopt;
}

int n_record(int sampling, int verbose_measure) {
  // Dividing in 64 bits keeps INT_MIN / -1 from overflowing. Sampling 1000 with interval 300 gives
  // 3; sampling 100 with interval 300 gives 0, which is raised to 1, as is any negative quotient.
  std::int64_t n = static_cast<std::int64_t>(sampling) / verbose_measure;
  return n < 1 ? 1 : static_cast<int>(n);
}

MemoryNeed process_memory(const RunDescription& d, int n_record) {
  const std::int64_t g = d.gene;
  MemoryNeed need = sampler_memory(g, d.sample, n_record);
  need.add({g, g}, sizeof(double), std::int64_t{4} * d.max_no)  // the master's rows of T, B and the sums
      .add({d.max_no, n_record}, sizeof(double));                // and of the measures
  // With VERBOSE = 2 the histograms are added: two 4-byte counts per gene pair for T and one per
  // bin per gene pair for B.
  if (d.verbose == 2) {
    need.add({g, g, 2}, sizeof(std::int32_t))
        .add({g, g, histogram_bin_count(d.llimit, d.ulimit, d.hstep)}, sizeof(std::int32_t));
  }
  return need;
}

CheckFailure check_memory(const RunDescription& d, int n_record, double memory) {
  const MemoryNeed need = process_memory(d, n_record);
  if (!exceeds(need, memory)) return std::nullopt;
  return Refusal{"GENE=" + std::to_string(d.gene) + ", SAMPLE=" + std::to_string(d.sample) + ", SAMPLING=" +
                     std::to_string(d.sampling) + ": a process needs " + gibibytes(need.bytes()) +
                     " of memory, more than the " + gibibytes(memory) + " of the smallest machine!",
                 ""};
}

StartStateNames parse_start_state_options(std::span<const std::string> args) {
  // Each argument is taken as a 256-character text; only trailing blanks are
  // ignored in the comparisons. The argument taken as a name is not skipped:
  // the next pass tests it again as an option.
  const std::string blanks(text_key_length, ' ');
  // An index past the end reads as all blanks, so an option given last finds no name.
  auto argument = [&](std::size_t i) { return i < args.size() ? blank_padded(args[i], text_key_length) : blanks; };
  // An option counts as taken, with its name, only when a name follows it.
  std::vector<bool> taken(args.size(), false);
  auto take = [&](std::size_t option, std::size_t name) {
    // An option with no name stays untaken and is listed as ignored, yet its name is still set to
    // blanks: -cmat a -cmat leaves cmat empty.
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
      // `at` moves to the name so that a name which is itself -cbet gets taken with what follows
      // it: -cmat -cbet x yields cmat "-cbet" and cbet "x", all three taken.
      at = i;
      cmat = arg;
    }
    if (textio::trim(arg) == "-cbet") {
      take(at, i);
      arg = argument(i);
      cbet = arg;
    }
  }
  // Names lose their padding only here; ignored keeps each untaken argument as given, in order.
  StartStateNames names{textio::trim(cmat), textio::trim(cbet), {}};
  for (std::size_t k = 0; k < args.size(); ++k)
    if (!taken[k]) names.ignored.push_back(args[k]);
  return names;
}

CheckFailure check_start_state_names(const StartStateNames& names) {
  // Both names or neither pass; only one alone is refused.
  if (names.cmat.empty() != names.cbet.empty()) return Refusal{"option error!", start_state_reason(names)};
  return std::nullopt;
}

std::optional<std::string> ignored_arguments_line(const StartStateNames& names) {
  if (names.ignored.empty()) return std::nullopt;
  std::string line = "mpiQuorix: arguments ignored:";
  // Arguments x and "a b" give "mpiQuorix: arguments ignored: x 'a b'".
  for (const std::string& arg : names.ignored) line += " " + shown(arg);
  return line + " (the options are -cmat FILE and -cbet FILE)";
}

}  // namespace quorix::parallel
