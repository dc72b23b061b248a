// Fuzz target of the parameter-group reader and its echo. The first byte
// chooses the key table (bit 0: serialQuorix's or mpiQuorix's) and the way the
// stream is read (bit 1): group after group as in a parameter file, or a whole
// run description of mpiQuorix (the worker count and degree lists, the group,
// the histogram line when VERBOSE is 2). The rest is the text. Every group
// read must end in one of its statuses, with a printable line exactly where
// one is owed (a refusal for a malformed or missing group, a note of text
// after the closing slash only for a group read), and keep the texts at their
// length; each read group is echoed, and the echo must keep the line layout
// and give the same numbers when it is read back.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "textio/param_group.hpp"
#include "textio/text_input.hpp"
#include "textio/text_output.hpp"

namespace {

using quorix::fuzz::check;
using quorix::fuzz::MemoryFile;
using quorix::textio::GroupKey;
using quorix::textio::GroupStatus;
using quorix::textio::InStream;
using quorix::textio::OutStream;
using quorix::textio::ParamGroup;
using quorix::textio::RealForms;
using quorix::textio::Target;

constexpr std::size_t text_key_length = 256;
constexpr int max_workers = 64;

// The keys of one program's group with the values they hold before the read.
struct KeyValues {
  std::vector<std::string> names;
  std::vector<std::int32_t> integers;
  std::vector<double> reals;
  std::vector<bool> finite_only;  // per real key: refuses Inf and NaN
  std::vector<std::string> texts;
  ParamGroup group{"INPUT_DATA", {}};

  // `kinds` holds one letter per key: i (integer), r (finite real), n (real
  // that takes Inf and NaN), t (text).
  KeyValues(std::vector<std::string> key_names, std::string_view kinds) : names(std::move(key_names)) {
    integers.reserve(kinds.size());
    reals.reserve(kinds.size());
    texts.reserve(kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      switch (kinds[k]) {
        case 'i':
          group.keys.push_back({names[k], &integers.emplace_back(-1)});
          break;
        case 'r':
        case 'n':
          finite_only.push_back(kinds[k] == 'r');
          group.keys.push_back({names[k], &reals.emplace_back(std::nan("")),
                                kinds[k] == 'r' ? RealForms::finite : RealForms::with_non_finite});
          break;
        default:
          group.keys.push_back({names[k], &texts.emplace_back(text_key_length, '\0')});
          break;
      }
    }
  }
  KeyValues(const KeyValues&) = delete;
  KeyValues& operator=(const KeyValues&) = delete;
};

KeyValues serial_keys() {
  return {{"SAMPLE_SIZE", "GENE_NUMBER", "GIBBS_NUMBER", "ARRAY_DATA", "DEGREE2", "ICONT"}, "iiitni"};
}

KeyValues parallel_keys() {
  return {{"SAMPLE", "GENE", "SAMPLING", "ARRAY_DATA", "REPLICA_EXCHANGE", "EXCHANGE", "REPLICA_EXCHANGE_ORDER", "R",
           "MEASURE", "BURN_IN", "COUNT_IN", "VERBOSE", "VERBOSE_MEASURE", "VERBOSE_PARAMETER", "VERBOSE_HISTOGRAM"},
          "iiitiiiriiiiiii"};
}

// The echo's lines: " &INPUT_DATA" first, " /" last, each beginning with one
// blank and within the 80 columns of a free-format line.
void check_echo_layout(const std::string& echo) {
  check(!echo.empty() && echo.back() == '\n', "the echo does not end with a line end");
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < echo.size();) {
    const std::size_t end = echo.find('\n', at);
    lines.push_back(std::string_view(echo).substr(at, end - at));
    at = end + 1;
  }
  check(lines.size() >= 2 && lines.front() == " &INPUT_DATA" && lines.back() == " /", "the echo's first or last line");
  for (std::string_view line : lines) {
    check(!line.empty() && line.front() == ' ', "an echo line that does not begin with a blank");
    check(line.size() <= 80, "an echo line longer than 80 columns");
  }
}

// The numeric keys echoed alone and read back into fresh variables: every
// integer comes back as it was, every real to its 15 printed digits. Reals at
// the very top of the range are left out, as their printed digits round
// beyond the largest real.
void check_numbers_read_back(const KeyValues& kv, MemoryFile& file) {
  ParamGroup numeric{"INPUT_DATA", {}};
  std::vector<std::int32_t> integers_back;
  std::vector<double> reals_back;
  integers_back.reserve(kv.integers.size());
  reals_back.reserve(kv.reals.size());
  ParamGroup back{"INPUT_DATA", {}};
  for (const GroupKey& key : kv.group.keys) {
    if (auto* const* i = std::get_if<std::int32_t*>(&key.target)) {
      numeric.keys.push_back(key);
      back.keys.push_back({key.name, &integers_back.emplace_back(**i == 0 ? 1 : 0)});
    } else if (auto* const* r = std::get_if<double*>(&key.target)) {
      if (!std::isfinite(**r) || std::fabs(**r) > 1e308) continue;
      numeric.keys.push_back(key);
      back.keys.push_back({key.name, &reals_back.emplace_back(std::nan(""))});
    }
  }
  {
    OutStream out = OutStream::open(file.path());
    quorix::textio::echo_group(out, numeric);
  }
  InStream in = InStream::open(file.path());
  check(quorix::textio::read_group(in, back) == GroupStatus::read,
        "the echo of the numeric keys does not read back as a group");
  std::size_t i = 0;
  std::size_t r = 0;
  for (const GroupKey& key : numeric.keys) {
    if (auto* const* n = std::get_if<std::int32_t*>(&key.target)) {
      check(**n == integers_back[i++], "an integer key read back from the echo differs");
    } else {
      const double x = *std::get<double*>(key.target);
      const double y = reals_back[r++];
      check(std::fabs(x - y) <= 1e-14 * std::fabs(x) + 1e-320, "a real key read back from the echo differs");
    }
  }
}

bool printable(const std::string& line) {
  for (char c : line)
    if (c < 0x20 || c >= 0x7f) return false;
  return true;
}

// What a group read gives: its status and the lines it has for the error stream.
struct GroupOutcome {
  GroupStatus status = GroupStatus::read;
  std::string refusal;
  std::string after_group;
};

GroupOutcome read_one_group(InStream& in, const KeyValues& kv) {
  GroupOutcome o;
  o.status = quorix::textio::read_group(in, kv.group, &o.refusal, &o.after_group);
  return o;
}

void check_after_group(const KeyValues& kv, const GroupOutcome& outcome, MemoryFile& echo_file) {
  using enum GroupStatus;
  const GroupStatus status = outcome.status;
  check(status == read || status == malformed || status == not_closed || status == not_found,
        "a group status that is none of the four");
  check((status == malformed || status == not_found) == !outcome.refusal.empty(),
        "a refusal given or missing against the status");
  check(outcome.after_group.empty() || status == read, "text after a group named for a group not read");
  check(printable(outcome.refusal) && printable(outcome.after_group), "a line for the error stream not printable");
  for (const std::string& t : kv.texts) check(t.size() == text_key_length, "a text key changed its length");
  for (std::size_t k = 0; k < kv.reals.size(); ++k)
    check(!kv.finite_only[k] || !std::isinf(kv.reals[k]), "a finite real key holds an infinity");
  if (status == malformed) return;  // the programs do not echo a malformed group
  {
    OutStream out = OutStream::open(echo_file.path());
    quorix::textio::echo_group(out, kv.group);
  }
  check_echo_layout(echo_file.read());
  check_numbers_read_back(kv, echo_file);
}

// A parameter file: group after group until the stream ends. Each read takes
// at least one line, so the text ends the loop.
void read_groups(InStream& in, KeyValues& kv, MemoryFile& echo_file) {
  for (;;) {
    const GroupOutcome outcome = read_one_group(in, kv);
    check_after_group(kv, outcome, echo_file);
    if (outcome.status == GroupStatus::not_closed || outcome.status == GroupStatus::not_found) return;
  }
}

// mpiQuorix's standard input, each read as far as the text allows.
void read_run_description(InStream& in, KeyValues& kv, MemoryFile& echo_file) {
  std::int32_t max_no = 0;
  if (!in.try_read(std::vector<Target>{&max_no})) return;
  if (max_no < 1 || max_no > max_workers) return;
  std::vector<double> degrees(static_cast<std::size_t>(max_no), 0.0);
  const quorix::textio::ReadOptions degree_list{.reals = RealForms::with_non_finite};
  for (int list = 0; list < 3; ++list)
    if (!in.try_read(std::vector<Target>{std::span<double>(degrees)}, degree_list)) return;

  const GroupOutcome outcome = read_one_group(in, kv);
  check_after_group(kv, outcome, echo_file);
  if (outcome.status == GroupStatus::malformed || kv.group.keys.size() < 12) return;
  const std::int32_t verbose = *std::get<std::int32_t*>(kv.group.keys[11].target);
  if (verbose != 2) return;
  double histogram[3] = {0.0, 0.0, 0.0};
  (void)in.try_read(std::vector<Target>{&histogram[0], &histogram[1], &histogram[2]});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quorix::fuzz::abort_on_process_end();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFile echo_file("param_group_echo");
  quorix::fuzz::Bytes bytes(data, size);
  const std::uint8_t mode = bytes.next();
  KeyValues kv = (mode & 1) == 0 ? serial_keys() : parallel_keys();
  InStream in = InStream::from_text(bytes.rest(), "fuzz input");
  if ((mode & 2) == 0) {
    read_groups(in, kv, echo_file);
  } else {
    read_run_description(in, kv, echo_file);
  }
  return 0;
}
