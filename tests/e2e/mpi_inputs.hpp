// Inputs and helpers shared by the end-to-end tests of mpiQuorix.
#pragma once

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.hpp"

namespace quorix::e2e::mpi {

// No run of these tests may take long; a hang is killed and shows as status 137.
inline constexpr int run_limit_seconds = 60;
inline constexpr int killed_status = 128 + 9;

// The environment of every job. When a job ends non-zero, Open MPI waits a
// second per round before it kills processes that have already ended; the
// tests do not wait for that. In a sanitizer build the leak check ignores
// what Open MPI itself never releases (recognised only by the slow unwinder,
// as its libraries keep no frame pointers).
inline std::string mpi_environment() {
  return "env OMPI_MCA_odls_base_sigkill_timeout=0 LSAN_OPTIONS=fast_unwind_on_malloc=0:print_suppressions=0:"
         "suppressions=" +
         std::string(QUORIX_SOURCE_DIR) + "/tests/lsan_open_mpi.supp ";
}

// Whether Open MPI's launcher itself crashed while it passed standard input
// on: it can, seldom, when the job ends as the last of a long input goes by.
// Such a run says nothing of the program.
inline bool launcher_crashed(const RunResult& r) {
  return r.err.find("orte_iof_hnp_read_local_handler") != std::string::npos;
}

// Runs mpiQuorix on `processes` processes in `dir` with `args`; a run whose
// launcher crashed is run again.
inline RunResult run_mpi(const fs::path& dir, int processes, const std::string& input, const std::string& args = "") {
  const std::string command = mpi_environment() + mpirun(processes) + mpi_program() + (args.empty() ? "" : " " + args);
  RunResult r = run_in(dir, command, input, run_limit_seconds);
  for (int again = 0; again < 2 && launcher_crashed(r); ++again) r = run_in(dir, command, input, run_limit_seconds);
  return r;
}

// The first four lines of standard input: max_no and the three degree lists.
// Replica k has degree1 10, degree2 0.01 * k and degree3 1.
inline std::string degree_lines(int max_no) {
  std::string d1, d2, d3;
  for (int k = 1; k <= max_no; ++k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, " %.2f", 0.01 * k);
    d1 += " 10.0";
    d2 += buf;
    d3 += " 1.0";
  }
  return std::to_string(max_no) + "\n" + d1 + "\n" + d2 + "\n" + d3 + "\n";
}

// A whole run description; `keys` go inside &INPUT_DATA ... /, `after` follows it.
inline std::string run_description(int max_no, const std::string& keys, const std::string& after = "") {
  return degree_lines(max_no) + "&INPUT_DATA\n " + keys + "\n/\n" + after;
}

// Five genes, twenty samples, with the links 1 -> 2 -> 5 and 3 -> 4 and
// deterministic noise; record i holds gene i.
inline std::string expression_data_text(int genes = 5, int samples = 20) {
  std::vector<std::vector<double>> x(static_cast<std::size_t>(genes), std::vector<double>(samples, 0.0));
  auto noise = [](int g, int s) { return 0.3 * std::sin(2.7 * s + 1.9 * g); };
  for (int s = 0; s < samples; ++s) {
    for (int g = 0; g < genes; ++g) x[g][s] = std::sin(1.3 * s + g) + noise(g, s);
    if (genes >= 2) x[1][s] = 0.8 * x[0][s] + noise(1, s);
    if (genes >= 4) x[3][s] = -0.7 * x[2][s] + noise(3, s);
    if (genes >= 5) x[4][s] = 0.6 * x[1][s] + noise(4, s);
  }
  std::ostringstream out;
  out.precision(10);
  for (const auto& gene : x) {
    for (double v : gene) out << ' ' << v;
    out << '\n';
  }
  return out.str();
}

inline void write_expression_data(const fs::path& file, int genes = 5, int samples = 20) {
  write_file(file, expression_data_text(genes, samples));
}

inline int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

}  // namespace quorix::e2e::mpi
