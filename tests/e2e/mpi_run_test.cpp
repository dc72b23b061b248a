// Whole mpiQuorix runs under mpirun: the run log, the result file and the
// workers' trace files in their exact layouts, the exchange tests consistent
// with the numbers they print, and the results consistent with the workers'
// own records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "mpi_inputs.hpp"

namespace quorix::e2e::mpi {
namespace {

// rule77 frames the sections of the header, and rule79 frames each cycle heading in the log and
// the sampling heading in the result file.
const std::string rule77(77, '#');
const std::string rule79(79, '#');
// The master's closing line, matched character for character as the program prints it.
const std::string closing_line = "MPI processers nomrmaly terminated!";
// The whole console output of a run that ends normally: a one-space line, the closing line, and
// another one-space line.
const std::string console_closing = " \n" + closing_line + "\n \n";

// Reads a file line by line, each line checked in turn.
class Lines {
 public:
  explicit Lines(const std::string& text) : lines_(lines_of(text)) {}

  bool done() const { return at_ >= lines_.size(); }
  // Past the end, peek returns the "<end of file>" placeholder, so a failing expect reports that
  // text and never reads outside the vector.
  const std::string& peek() const { return at_ < lines_.size() ? lines_[at_] : none_; }
  std::size_t position() const { return at_; }

  // expect moves on even when the line differs, so one wrong line is reported alone and the checks
  // after it stay aligned.
  void expect(const std::string& line) {
    EXPECT_EQ(peek(), line) << "at line " << at_ + 1;
    ++at_;
  }
  // The next line must match `pattern`; returns its groups (valid while this lives).
  std::smatch match(const std::string& pattern) {
    std::smatch m;
    if (at_ >= lines_.size()) {
      ADD_FAILURE() << "end of file where " << pattern << " was expected";
      return m;
    }
    EXPECT_TRUE(std::regex_match(lines_[at_], m, std::regex(pattern)))
        << "line " << at_ + 1 << ": '" << lines_[at_] << "' does not match " << pattern;
    // As with expect, a mismatch still consumes the line.
    ++at_;
    return m;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t at_ = 0;
  std::string none_ = "<end of file>";
};

// A field of w characters: a number right-justified, or asterisks when it
// does not fit (read as NaN).
std::string field(int w) { return "([ 0-9.+\\-]{" + std::to_string(w) + "}|\\*{" + std::to_string(w) + "})"; }
// Digits with padding go to stod, which skips leading spaces. A field of asterisks becomes NaN, so
// callers must test isnan before comparing.
double number(const std::string& s) { return s.find('*') == std::string::npos ? std::stod(s) : std::nan(""); }

// Builds the exact opening that the log and the result file share. They differ only in "Array
// data" versus "array data". Replica k shows degree2 as 0.01*k in %7.4f; k=3 gives " 0.0300".
std::string header_text(int max_no, const std::string& lines_after_array, bool results) {
  std::string h = rule77 + "\nmpiQuorix version 20100709\n\n" + rule77 + "\n# Setting and parameters\n" + rule77 +
                  "\n" + (results ? "array data=data.txt\n" : "Array data=data.txt\n") + lines_after_array + "\n";
  for (int k = 1; k <= max_no; ++k) {
    char degree2[16];
    std::snprintf(degree2, sizeof degree2, "%7.4f", 0.01 * k);
    h += "CPU" + std::to_string(k) + "\n degree1 : 10.0000\n degree2 : " + degree2 + "\n degree3 :  1.0000\n\n";
  }
  return h;
}

// "Label: " and a number left-aligned in 16 columns.
std::string number_line(const std::string& label, const std::string& n) {
  // Pads to 16 columns, so "4" is followed by 15 spaces. n must be at most 16 characters, or the
  // size subtraction wraps.
  return label + n + std::string(16 - n.size(), ' ') + "\n";
}

// The settings block for the four-replica input. "Count in" shows -1 because that input sets no
// COUNT_IN, and "descending order" comes from REPLICA_EXCHANGE_ORDER=1.
std::string four_replica_settings() {
  return number_line("CPU(#)          : ", "4") + number_line("Sample(#)       : ", "20") +
         number_line("Gene(#)         : ", "5") + number_line("Sampling        : ", "10") +
         "Measure         : 1(log posterior probability(lpp))\n" + number_line("Burn in         : ", "10") +
         number_line("Count in        : ", "-1") + "Replica exchange: 1\nOrder           : descending order\n" +
         number_line(" exchange       : ", "3") + " r              : 1.00\nVerbose         : 2\n" +
         number_line(" measure        : ", "5") + number_line(" parameter      : ", "10") +
         number_line(" histogram      : ", "5");
}

// The measure lines (step, log posterior, log prior, log likelihood) of worker k.
std::vector<std::string> measure_lines(const fs::path& dir, int k) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(read_file(dir / ("mpiQuorix.measure" + std::to_string(k)))))
    if (line.size() > 8 && line.find("Step") == std::string::npos) out.push_back(line);
  return out;
}

// Column 2 of a measure line, the log posterior, as written (F16.4).
std::string posterior_text(const std::string& measure_line) { return measure_line.substr(9, 16); }

// The header must match exactly as a prefix. The rest is walked line by line, so every extra or
// missing line is reported.
void check_log(const fs::path& dir) {
  const std::string log = read_file(dir / "mpiQuorix.log");
  const std::string header = header_text(4, four_replica_settings(), false);
  ASSERT_EQ(log.substr(0, header.size()), header);
  Lines lines(log.substr(header.size()));

  // The run draws these uniforms in this order every time, so the first five tests must show them
  // exactly. Any later test's uniform is only parsed.
  const double uniforms[] = {0.00000039, 0.02548044, 0.35251616, 0.66691448, 0.96305553};
  int tests = 0;
  // Three cycles, as EXCHANGE=3, each ending at step 10*e because SAMPLING=10.
  for (int e = 1; e <= 3; ++e) {
    lines.expect(rule79);
    lines.expect("# Exchange : " + std::to_string(e) + "(Step:" + std::to_string(10 * e) + ")");
    lines.expect(rule79);
    lines.expect("");
    lines.expect("Parameters:");
    for (int k = 1; k <= 4; ++k) {
      // "0.0k00" is degree2 = 0.01*k to four decimals; k=2 gives "0.0200". This holds for k up to
      // 9 only.
      lines.expect("## CPU" + std::to_string(k) + ",10.0000, 0.0" + std::to_string(k) + "00, 1.0000");
      lines.expect("# Transition(T)");
      for (int i = 1; i <= 5; ++i) {
        // Group 1 holds the five 6-character cells, so offset 6*(i-1) picks the diagonal cell of
        // row i.
        const std::smatch m = lines.match("((  0\\.00|  1\\.00){5}) ");
        EXPECT_EQ(m.str(1).substr(static_cast<std::size_t>(6 * (i - 1)), 6), "  0.00");  // no self link
      }
      lines.expect("# Beta(B)");
      for (int i = 1; i <= 5; ++i) lines.match("( " + field(7) + "){5} ");
    }
    // The last cycle has no exchange part. That leaves 2 cycles of 3 pairs, which is the 6 tests
    // checked at the end.
    if (e < 3) {
      lines.expect("Replica exchange:");
      // Descending order tests pair 3-4, then 2-3, then 1-2.
      for (int k : {3, 2, 1}) {
        const std::string a = " " + std::to_string(k), b = " " + std::to_string(k + 1);
        lines.expect("# CPU" + a + " vs CPU" + b);
        const std::smatch without =
            lines.match(" Without parameter swapping : CPU" + a + ":" + field(16) + ", CPU" + b + ":" + field(16));
        const std::smatch with =
            lines.match(" With parameter swapping    : CPU" + a + ":" + field(16) + ", CPU" + b + ":" + field(16));
        const std::smatch ratio = lines.match(" r:" + field(16) + ", r\\(k,k\\+1\\):" + field(16) +
                                              ", min\\(r,r\\(k,k\\+1\\)\\):" + field(16));
        const std::smatch uniform = lines.match(" random number from uniform \\[0,1\\]:" + field(16));
        // A and B are the log posteriors of CPU k and k+1 as they stand; C and D are the same
        // after swapping parameters.
        const double A = number(without[1]), B = number(without[2]), C = number(with[1]), D = number(with[2]);
        const double R = number(ratio[1]), r = number(ratio[2]), m = number(ratio[3]), u = number(uniform[1]);
        EXPECT_EQ(R, 1.0);
        // An r too wide for 16 columns prints as asterisks. min(r, R) is then R, which is 1 from
        // R=1.0.
        if (std::isnan(r)) {  // a ratio too large for its field
          EXPECT_EQ(m, R);
        } else {
          // For example, A=-10, B=-12, C=-11, D=-11.5 gives r = exp(-22.5+22) ≈ 0.6065. The
          // tolerance is relative, with a floor of 1e-5 so that tiny ratios still have a bound.
          EXPECT_NEAR(r, std::exp(((D + C) - A) - B), 1e-3 * std::max(r, 1e-5));
          EXPECT_EQ(m, std::min(R, r));
        }
        // One uniform per test, the run's fixed sequence.
        if (tests < 5) {
          EXPECT_EQ(u, uniforms[tests]);
        }
        ++tests;
        // Accept when min(r, R) >= u. The "Exchanged!" line repeats u, then m, in that order.
        if (m >= u) {
          const std::smatch x = lines.match(" Exchanged! " + field(16) + "<=" + field(16));
          EXPECT_EQ(number(x[1]), u);
          EXPECT_EQ(number(x[2]), m);
        } else {
          lines.expect(" Not exchanged");
        }
      }
    }
    // Each cycle block ends with an empty line, whether or not it has an exchange part.
    lines.expect("");
  }
  lines.expect(" ");
  lines.expect(closing_line);
  lines.expect(" ");
  EXPECT_TRUE(lines.done());
  EXPECT_EQ(tests, 6);
}

// The pair (3, 4) is tested first: its A and B are workers 3 and 4's last
// log posteriors of the cycle, as their measure files show them.
void check_first_tests(const fs::path& dir) {
  // With VERBOSE_MEASURE=5, each worker logs steps 5, 10, 15, 20, 25, 30, giving six lines. Pair
  // (3,4) is tested first, so its unswapped values are the workers' own values from before any
  // swap in that cycle.
  const std::string log = read_file(dir / "mpiQuorix.log");
  const std::vector<std::string> w3 = measure_lines(dir, 3), w4 = measure_lines(dir, 4);
  ASSERT_EQ(w3.size(), 6u);
  ASSERT_EQ(w4.size(), 6u);
  for (int e = 1; e <= 2; ++e) {
    // e=1 picks index 1 (step 10), and e=2 picks index 3 (step 20), the last measure of each cycle
    // that has a test.
    const std::size_t last = static_cast<std::size_t>(2 * e - 1);
    // The posteriors are compared as text, so the log and the measure file must agree to the last
    // printed digit.
    const std::string expected = " Without parameter swapping : CPU 3:" + posterior_text(w3[last]) +
                                 ", CPU 4:" + posterior_text(w4[last]) + "\n";
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  }
}

void check_results(const fs::path& dir) {
  const std::string out = read_file(dir / "mpiQuorix.out");
  const std::string header = header_text(4, four_replica_settings(), true);
  ASSERT_EQ(out.substr(0, header.size()), header);
  Lines lines(out.substr(header.size()));
  lines.expect(rule79);
  // The sampling heading shows 3 here, the same number as this run's cycles.
  lines.expect("# Sampling :   3");
  lines.expect(rule79);
  lines.expect("");
  // 30 steps (3 cycles of 10) minus BURN_IN 10 leaves steps 11 to 30, so 20 are counted.
  const int n_counted = 20;
  for (int k = 1; k <= 4; ++k) {
    // The worker's last histogram block holds its T counts over the counted steps.
    const std::vector<std::string> hist = lines_of(read_file(dir / ("mpiQuorix.hist" + std::to_string(k))));
    // The search runs from the back, so it finds the last histogram block, "## Step: 10-30".
    const auto block = std::find(hist.rbegin(), hist.rend(), "# Histogram Transition(T):");
    ASSERT_NE(block, hist.rend());
    // rend minus a reverse iterator is the index after the one it points at. A heading at index 40
    // gives 41, the first T row.
    const std::size_t t_first = static_cast<std::size_t>(hist.rend() - block);  // first T line

    lines.expect("## CPU" + std::to_string(k) + ",10.0000, 0.0" + std::to_string(k) + "00, 1.0000");
    lines.expect("# Mean of transition(T)");
    for (int i = 1; i <= 5; ++i) {
      const std::smatch m = lines.match("( " + field(5) + "){5} ");
      const std::string row = m.str(0);
      // A T histogram row holds five "absent,present" pairs. Commas become spaces so the pairs
      // read as plain numbers, and only the present counts are kept.
      const std::vector<std::string> pairs = [&] {
        std::vector<std::string> p;
        std::string line = hist[t_first + static_cast<std::size_t>(i - 1)];
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream in(line);
        for (std::string absent, present; in >> absent >> present;) p.push_back(present);
        return p;
      }();
      ASSERT_EQ(pairs.size(), 5u);
      for (int r = 1; r <= 5; ++r) {
        const double mean = number(row.substr(static_cast<std::size_t>(6 * (r - 1)), 6));
        EXPECT_GE(mean, 0.0);
        EXPECT_LE(mean, 1.0);
        if (r == i) {
          EXPECT_EQ(mean, 0.0);
        }
        // Line i is target gene i; its r-th value is the link r -> i.
        EXPECT_NEAR(mean * n_counted, number(pairs[static_cast<std::size_t>(r - 1)]), 1e-9);
      }
    }
    lines.expect("# Mean of beta(B)");
    for (int i = 1; i <= 5; ++i) lines.match("( " + field(6) + "){5} ");
    lines.expect("# Log posterior probability");
    // The last gather: the worker's log posterior at step 30.
    const std::vector<std::string> measures = measure_lines(dir, k);
    ASSERT_FALSE(measures.empty());
    // The final value equals the worker's last measure line, at step 30, character for character.
    lines.expect(" final : " + posterior_text(measures.back()));
    lines.expect("");
  }
  // Exactly four replica blocks, with nothing after the last one.
  EXPECT_TRUE(lines.done());
}

void check_trace_files(const fs::path& dir) {
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE("worker " + std::to_string(k));
    const std::string rank = std::to_string(k);

    Lines measure(read_file(dir / ("mpiQuorix.measure" + rank)));
    measure.expect("    Step   Log posterior probability(log prior probability, log likelihood)");
    for (int e = 1; e <= 3; ++e) {
      for (int step : {10 * e - 5, 10 * e}) {
        // Step in 8 columns, a space, then posterior, prior and likelihood in 16 columns each.
        const std::smatch m = measure.match(field(8) + " " + field(16) + field(16) + field(16));
        EXPECT_EQ(std::stoi(m[1]), step);
        // Posterior equals prior plus likelihood. Each of the three values is rounded to 4
        // decimals (at most 5e-5 each), hence 2e-4.
        EXPECT_NEAR(number(m[2]), number(m[3]) + number(m[4]), 2e-4);
      }
      measure.expect("");
    }
    EXPECT_TRUE(measure.done());

    Lines param(read_file(dir / ("mpiQuorix.param" + rank)));
    for (int e = 1; e <= 3; ++e) {
      char head[32];
      // One parameter block per cycle at steps 10, 20 and 30; "%8d" right-aligns the step, so step
      // 10 has six spaces before it.
      std::snprintf(head, sizeof head, "##Step:%8d", 10 * e);
      param.expect(head);
      param.expect("Parameters:");
      param.expect("# Transition(T)");
      // Unlike the log, parameter-file T rows have no trailing space.
      for (int i = 1; i <= 5; ++i) param.match("(  [01]){5}");
      param.expect("# Beta(B)");
      for (int i = 1; i <= 5; ++i) param.match("( " + field(7) + "){5} ");
      param.expect(" ");
      param.expect("");
      param.expect("");
    }
    EXPECT_TRUE(param.done());

    Lines hist(read_file(dir / ("mpiQuorix.hist" + rank)));
    // The beta range line reflects the "-2 2 0.5" line that follows the namelist input.
    for (const std::string& line : {rule77, std::string("# Histogram setting"), rule77, std::string(),
                                    std::string("Histogram Transition(T) : 0 or 1"),
                                    std::string("Histogram Beta(B)       : from -2.00 to  2.00,  step size is 0.50"),
                                    std::string(), rule77, std::string("# Histogram"), rule77, std::string()})
      hist.expect(line);
    // Blocks after the burn-in of 10 steps: steps 15 and 20, then 25 and 30.
    for (int e = 2; e <= 3; ++e) {
      for (int step : {10 * e - 5, 10 * e}) {
        const std::string s = std::to_string(step);
        hist.expect("## Step: 10-" + s + std::string(16 - s.size(), ' '));
        hist.expect("# Histogram Transition(T):");
        for (int j = 1; j <= 5; ++j) {
          // Each cell is two 9-column counts joined by an optional comma, five cells per gene.
          const std::smatch m = hist.match("(" + field(9) + field(9) + ",?){5}");
          std::string line = m.str(0);
          std::replace(line.begin(), line.end(), ',', ' ');
          std::istringstream in(line);
          // Each cell counts every step after burn-in, so at step 25 absent plus present is 15.
          for (int absent = 0, present = 0; in >> absent >> present;) EXPECT_EQ(absent + present, step - 10);
        }
        hist.expect("# Histogram Beta(B):");
        // Eight bins per cell: from -2 to 2 in steps of 0.5 is 4/0.5 = 8. A repeated group keeps
        // only its last capture, so only the shape is checked here.
        for (int j = 1; j <= 5; ++j) hist.match("(" + field(9) + "{8},?){5}");
        hist.expect("");
      }
      // An extra empty line closes each cycle's pair of blocks.
      hist.expect("");
    }
    EXPECT_TRUE(hist.done());
  }
  // Only ranks 1 to 4 write trace files: the master (rank 0) writes none, and there is no rank 5.
  EXPECT_FALSE(fs::exists(dir / "mpiQuorix.measure0"));
  EXPECT_FALSE(fs::exists(dir / "mpiQuorix.measure5"));
}

// Four replicas, VERBOSE 2, MEASURE 1, descending order; 3 cycles of 10 steps,
// 10 of them burn-in; measures every 5 steps, parameters every 10, histograms every 5.
TEST(MpiFourReplicas, LogResultsAndTraceFiles) {
  const fs::path dir = scratch_dir("mpi-run-four-replicas");
  write_expression_data(dir / "data.txt");
  // Five processes are one master and four workers. The text after the namelist is the beta
  // histogram range.
  const RunResult r =
      run_mpi(dir, 5,
              run_description(4,
                              "SAMPLE=20, GENE=5, SAMPLING=10, ARRAY_DATA='data.txt', REPLICA_EXCHANGE=1,\n"
                              " EXCHANGE=3, REPLICA_EXCHANGE_ORDER=1, R=1.0, MEASURE=1, BURN_IN=10,\n"
                              " VERBOSE=2, VERBOSE_MEASURE=5, VERBOSE_PARAMETER=10, VERBOSE_HISTOGRAM=5",
                              "-2 2 0.5\n"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console_closing);
  {
    SCOPED_TRACE("run log");
    check_log(dir);
  }
  {
    SCOPED_TRACE("first exchange tests");
    check_first_tests(dir);
  }
  {
    SCOPED_TRACE("result file");
    check_results(dir);
  }
  {
    SCOPED_TRACE("trace files");
    check_trace_files(dir);
  }
}

// Four replicas with the greedy test (MEASURE 0), the shuffled order and no
// trace files.
TEST(MpiGreedy, LogLinesAndDecisions) {
  const fs::path dir = scratch_dir("mpi-run-greedy");
  write_expression_data(dir / "data.txt");
  const RunResult r = run_mpi(dir, 5,
                              run_description(4,
                                              "SAMPLE=20, GENE=5, SAMPLING=6, ARRAY_DATA='data.txt',"
                                              " REPLICA_EXCHANGE=1, EXCHANGE=4, R=1.0, MEASURE=0, COUNT_IN=12,"
                                              " VERBOSE_MEASURE=3"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console_closing);
  for (const char* name : {"mpiQuorix.measure1", "mpiQuorix.param1", "mpiQuorix.hist1"})
    EXPECT_FALSE(fs::exists(dir / name));

  // Keys this input leaves unset print as Burn in 12, Verbose 0, parameter 1 and histogram 1.
  const std::string settings =
      number_line("CPU(#)          : ", "4") + number_line("Sample(#)       : ", "20") +
      number_line("Gene(#)         : ", "5") + number_line("Sampling        : ", "6") +
      "Measure         : 0(log likelihood(ll))\n" + number_line("Burn in         : ", "12") +
      number_line("Count in        : ", "12") + "Replica exchange: 1\nOrder           : shuffle\n" +
      number_line(" exchange       : ", "4") + " r              : 1.00\nVerbose         : 0\n" +
      number_line(" measure        : ", "3") + number_line(" parameter      : ", "1") +
      number_line(" histogram      : ", "1");
  const std::string log = read_file(dir / "mpiQuorix.log");
  const std::string header = header_text(4, settings, false);
  ASSERT_EQ(log.substr(0, header.size()), header);
  Lines lines(log.substr(header.size()));
  std::vector<int> first_order;
  for (int e = 1; e <= 4; ++e) {
    lines.expect(rule79);
    lines.expect("# Exchange : " + std::to_string(e) + "(Step:" + std::to_string(6 * e) + ")");
    lines.expect(rule79);
    lines.expect("");
    if (e < 4) {
      lines.expect("Replica exchange:");
      std::vector<int> order;
      for (int t = 0; t < 3; ++t) {
        // The shuffled order is read from the log itself: each test names a pair k and k+1 with k
        // from 1 to 3.
        const std::smatch pair = lines.match("# CPU ([1-3]) vs CPU ([2-4])");
        const int k = std::stoi(pair[1]);
        EXPECT_EQ(std::stoi(pair[2]), k + 1);
        order.push_back(k);
        const std::string a = " " + std::to_string(k), b = " " + std::to_string(k + 1);
        const std::smatch m = lines.match(" Loglike : CPU" + a + "  " + field(12) + ", CPU" + b + "  " + field(12));
        // The greedy rule exchanges only when CPU k+1's log likelihood is strictly greater; equal
        // values are not exchanged.
        lines.expect(number(m[2]) > number(m[1]) ? " Exchanged!" : " Not exchanged");
      }
      // A permutation of the pairs, the same in every cycle.
      std::vector<int> sorted = order;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3}));
      if (first_order.empty()) first_order = order;
      // The first cycle's order is recorded, and each later cycle must repeat it.
      EXPECT_EQ(order, first_order);
    }
    lines.expect("");
  }
  lines.expect(" ");
  lines.expect(closing_line);
  lines.expect(" ");
  EXPECT_TRUE(lines.done());

  const std::string out = read_file(dir / "mpiQuorix.out");
  // Means over the 12 counted steps: frequencies k / 12 shown with two decimals.
  const std::vector<std::string> out_lines = lines_of(out);
  int blocks = 0;
  for (std::size_t at = 0; at < out_lines.size(); ++at) {
    if (out_lines[at] != "# Mean of transition(T)") continue;
    ++blocks;
    for (std::size_t i = 1; i <= 5; ++i) {
      std::istringstream row(out_lines.at(at + i));
      int values = 0;
      for (double mean = 0; row >> mean; ++values) {
        EXPECT_GE(mean, 0.0);
        EXPECT_LE(mean, 1.0);
        // Two decimals can be off by 0.005, which is 0.06 after multiplying by 12; 5/12 shows as
        // 0.42, giving 5.04. 0.0601 adds a margin.
        EXPECT_NEAR(mean * 12, std::round(mean * 12), 0.0601);
      }
      EXPECT_EQ(values, 5);
    }
  }
  EXPECT_EQ(blocks, 4);
  // The heading is matched as printed. MEASURE 0 writes no log posterior section.
  EXPECT_EQ(count_of(out, "# Log likhood\n final : "), 4);
  EXPECT_EQ(count_of(out, "# Log posterior probability"), 0);
  const std::regex final_line(" final : " + field(12) + "\n");
  // Exactly four final lines, each with a 12-column number.
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), final_line), std::sregex_iterator()), 4);
}

// The exchange part of every cycle but the last holds "Replica exchange:" and
// nothing else when there is no pair or no test.
void expect_bare_exchange_parts(const std::string& log, int cycles) {
  // Both counts equal cycles-1 only when every "Replica exchange:" line is followed directly by
  // the block's closing empty line.
  EXPECT_EQ(count_of(log, "\nReplica exchange:\n\n"), cycles - 1);
  EXPECT_EQ(count_of(log, "\nReplica exchange:\n"), cycles - 1);
  // No pair heading means not one test was written.
  EXPECT_EQ(count_of(log, "# CPU"), 0);
  EXPECT_EQ(count_of(log, "# Exchange : "), cycles);
}

TEST(MpiRuns, OneWorker) {
  const fs::path dir = scratch_dir("mpi-run-one-worker");
  write_expression_data(dir / "data.txt", 3, 8);
  // Two processes give one worker, so there is no pair to test.
  const RunResult r = run_mpi(dir, 2,
                              run_description(1,
                                              "SAMPLE=8, GENE=3, SAMPLING=4, ARRAY_DATA='data.txt',"
                                              " REPLICA_EXCHANGE=1, R=1.0, BURN_IN=4, EXCHANGE=3"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, console_closing);
  expect_bare_exchange_parts(read_file(dir / "mpiQuorix.log"), 3);
  const std::string out = read_file(dir / "mpiQuorix.out");
  EXPECT_EQ(count_of(out, "## CPU"), 1);
  EXPECT_EQ(count_of(out, "# Log posterior probability\n final : "), 1);
}

TEST(MpiRuns, NoReplicaExchange) {
  const fs::path dir = scratch_dir("mpi-run-no-exchange");
  write_expression_data(dir / "data.txt", 3, 8);
  // Two workers, but REPLICA_EXCHANGE=0: the exchange headings are still written, but with no
  // tests.
  const RunResult r = run_mpi(dir, 3,
                              run_description(2,
                                              "SAMPLE=8, GENE=3, SAMPLING=4, ARRAY_DATA='data.txt',"
                                              " REPLICA_EXCHANGE=0, R=1.0, BURN_IN=4, EXCHANGE=3"));
  ASSERT_EQ(r.status, 0) << r.err;
  expect_bare_exchange_parts(read_file(dir / "mpiQuorix.log"), 3);
}

// A master without workers would write a log and results of no replica: the
// job asks for nothing and is refused before any file is touched.
TEST(MpiRuns, MasterAloneIsRefused) {
  const fs::path dir = scratch_dir("mpi-run-master-alone");
  write_expression_data(dir / "data.txt", 3, 8);
  // One process and max_no 0.
  const RunResult r = run_mpi(dir, 1,
                              run_description(0,
                                              "SAMPLE=8, GENE=3, SAMPLING=4, ARRAY_DATA='data.txt',"
                                              " REPLICA_EXCHANGE=1, R=1.0, BURN_IN=4, EXCHANGE=2"));
  EXPECT_NE(r.status, 0);
  // Non-zero but not 137: the program refused on its own, before the time limit.
  EXPECT_NE(r.status, killed_status);
  EXPECT_EQ(r.out, "max_no=0 asks for no worker: it should be at least 1!\n");
  EXPECT_FALSE(fs::exists(dir / "mpiQuorix.log"));
  EXPECT_FALSE(fs::exists(dir / "mpiQuorix.out"));
}

TEST(MpiRuns, AWorkerStoppedByTheErrorStopEndsTheJob) {
  // Gene 2 is 0 in every sample but one, where its square underflows to 0 (a
  // gene 0 everywhere is refused before sampling): its residual sum of squares
  // is 0 and the worker stops at its first visit while the master waits for
  // its messages.
  const fs::path dir = scratch_dir("mpi-run-nrerror");
  write_file(dir / "data.txt", "1.0 2.0 0.5 -1 0.3 0.2\n1e-170 0 0 0 0 0\n0.1 -0.2 0.5 0.4 0.3 -0.7\n");
  const RunResult r = run_mpi(dir, 3,
                              run_description(2,
                                              "SAMPLE=6, GENE=3, SAMPLING=5, ARRAY_DATA='data.txt',"
                                              " REPLICA_EXCHANGE=1, R=1.0, BURN_IN=2, EXCHANGE=2"));
  // The job ends by itself with a failure, not by the timeout kill.
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, killed_status);
  EXPECT_NE(r.out.find(" nrerror: "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("program terminated by nrerror"), std::string::npos);
  // The worker stops before the first cycle ends, so the master writes no cycle heading.
  EXPECT_EQ(count_of(read_file(dir / "mpiQuorix.log"), "# Exchange"), 0);
}

}  // namespace
}  // namespace quorix::e2e::mpi
