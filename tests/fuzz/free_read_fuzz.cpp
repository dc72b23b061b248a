// Fuzz target of the free-format reader. The first byte gives the number of
// targets (0 to 6) and whether every value must be given, one byte each then
// gives a target's kind and length, and the rest is the text. The text is read
// with that list again and again until it ends or a read fails, once from
// memory and once from a file by name; the two must agree read by read, and
// every read must end in a status. A read that wants every value and succeeds
// must read as the ordinary read of the same text does.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "textio/text_input.hpp"

namespace {

using quorix::fuzz::check;
using quorix::textio::InStream;
using quorix::textio::ReadError;
using quorix::textio::ReadOptions;
using quorix::textio::ReadStatus;
using quorix::textio::Target;

enum class Kind { integer, real, text, integers, reals };
constexpr int kinds = 5;

struct TargetShape {
  Kind kind;
  std::size_t length;  // characters of a text, elements of an array
};

// Lengths that the programs use (16 and 256 for names, 2 for suffixes) and a
// few around them.
constexpr std::size_t lengths[] = {0, 1, 2, 3, 5, 16, 80, 256};

struct ReadPlan {
  std::vector<TargetShape> shapes;
  bool every_value = false;
};

ReadPlan plan_from(quorix::fuzz::Bytes& bytes) {
  const std::uint8_t first = bytes.next();
  ReadPlan plan{std::vector<TargetShape>(first % 7), (first / 7) % 2 == 1};
  for (TargetShape& s : plan.shapes) {
    const std::uint8_t b = bytes.next();
    s.kind = static_cast<Kind>(b % kinds);
    s.length = lengths[(b / kinds) % std::size(lengths)];
  }
  return plan;
}

// The variables of one target list, starting from values that no read gives
// by accident, so that a null value shows.
struct Variables {
  std::vector<std::int32_t> integers;
  std::vector<double> reals;
  std::vector<std::string> texts;
  std::vector<std::vector<std::int32_t>> integer_arrays;
  std::vector<std::vector<double>> real_arrays;
  std::vector<Target> targets;

  explicit Variables(const std::vector<TargetShape>& shapes) {
    integers.reserve(shapes.size());
    reals.reserve(shapes.size());
    texts.reserve(shapes.size());
    integer_arrays.reserve(shapes.size());
    real_arrays.reserve(shapes.size());
    for (const TargetShape& s : shapes) {
      switch (s.kind) {
        case Kind::integer:
          targets.emplace_back(&integers.emplace_back(-7));
          break;
        case Kind::real:
          targets.emplace_back(&reals.emplace_back(0.25));
          break;
        case Kind::text:
          targets.emplace_back(&texts.emplace_back(s.length, '#'));
          break;
        case Kind::integers:
          targets.emplace_back(std::span<std::int32_t>(integer_arrays.emplace_back(s.length, -7)));
          break;
        case Kind::reals:
          targets.emplace_back(std::span<double>(real_arrays.emplace_back(s.length, 0.25)));
          break;
      }
    }
  }
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_reals(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_bits(a[i], b[i])) return false;
  return true;
}

bool same_values(const Variables& a, const Variables& b) {
  if (a.integers != b.integers || a.texts != b.texts || a.integer_arrays != b.integer_arrays) return false;
  if (!same_reals(a.reals, b.reals)) return false;
  for (std::size_t i = 0; i < a.real_arrays.size(); ++i)
    if (!same_reals(a.real_arrays[i], b.real_arrays[i])) return false;
  return true;
}

// What must hold after any read, whatever the text.
void check_after_read(const std::vector<TargetShape>& shapes, const Variables& v, const ReadStatus& status) {
  std::size_t t = 0;
  for (const TargetShape& s : shapes)
    if (s.kind == Kind::text) check(v.texts[t++].size() == s.length, "a text target changed its length");
  for (double x : v.reals) check(std::isfinite(x), "a real target holds a value that is not finite");
  for (const auto& xs : v.real_arrays)
    for (double x : xs) check(std::isfinite(x), "a real array holds a value that is not finite");
  const bool known = status.error == ReadError::none || status.error == ReadError::end_of_file ||
                     status.error == ReadError::bad_value || status.error == ReadError::syntax ||
                     status.error == ReadError::missing_value;
  check(known, "unknown read status");
  check(status.detail.size() <= 63, "a diagnostic detail longer than its cap");
  for (char c : status.detail) check(c >= 0x20 && c < 0x7f, "a diagnostic detail that is not printable");
  if (status.error == ReadError::none || status.error == ReadError::end_of_file)
    check(status.detail.empty(), "a detail without a fault to show");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quorix::fuzz::abort_on_process_end();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quorix::fuzz::MemoryFile file("free_read_fuzz");
  quorix::fuzz::Bytes bytes(data, size);
  const ReadPlan plan = plan_from(bytes);
  const std::vector<TargetShape>& shapes = plan.shapes;
  const std::string text = bytes.rest();
  file.write(text);

  Variables from_memory(shapes);
  Variables from_file(shapes);
  Variables ordinary(shapes);
  InStream memory = InStream::from_text(text, "fuzz input");
  InStream named = InStream::open(file.path());
  InStream ordinary_read = InStream::from_text(text, "fuzz input");
  std::vector<std::string> written_memory;
  std::vector<std::string> written_file;
  // Every read takes at least one line, so the text ends the loop.
  for (;;) {
    const ReadStatus a = memory.try_read(from_memory.targets, ReadOptions{plan.every_value, &written_memory});
    const ReadStatus b = named.try_read(from_file.targets, ReadOptions{plan.every_value, &written_file});
    check_after_read(shapes, from_memory, a);
    check(a.error == b.error && a.detail == b.detail, "a file and the same text in memory read differently");
    check(same_values(from_memory, from_file), "a file and the same text in memory gave different values");
    check(written_memory == written_file, "a file and the same text in memory gave different written texts");
    check(plan.every_value || a.error != ReadError::missing_value, "an ordinary read missed a value");
    if (!a) break;
    if (plan.every_value) {
      const ReadStatus c = ordinary_read.try_read(ordinary.targets);
      check(c.error == ReadError::none && same_values(from_memory, ordinary),
            "a read of every value differs from the ordinary read of the same text");
    }
  }
  return 0;
}
