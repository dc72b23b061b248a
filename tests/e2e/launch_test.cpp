// The programs run to their usual end however they are started: under
// valgrind, which must check the program itself and not lose it to another
// execution, and through the dynamic loader named on the command line, as
// some launchers and debuggers start a program.
#include <elf.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "mpi_inputs.hpp"
#include "serial_support.hpp"

namespace quorix::e2e {
namespace {

// A short chain on the bundled example, 12 genes and 80 samples, long
// enough for one step score.
const std::string example_group =
    "&INPUT_DATA SAMPLE_SIZE = 80, GENE_NUMBER = 12, GIBBS_NUMBER = 110, ARRAY_DATA = 'array_example.txt', "
    "DEGREE2 = 0.01, ICONT = 0 /\n";

fs::path example_dir(const std::string& name) {
  const fs::path dir = scratch_dir(name);
  fs::copy_file(fs::path(QUORIX_SOURCE_DIR) / "examples" / "array_example.txt", dir / "array_example.txt");
  write_file(dir / "p.txt", example_group);
  return dir;
}

// serialQuorix on the example, started by `launcher` (empty: directly).
RunResult run_serial_example(const fs::path& dir, const std::string& launcher) {
  return run_in(dir, launcher + serial_program(), "1\np.txt\n");
}

// A run that ended as a direct run does: the same console, nothing on the
// error stream and the five result files with a value for every gene pair
// (perc, beta, cmat, cbet) and the one step score (logm).
void expect_usual_end(const fs::path& dir, const RunResult& r, const RunResult& direct) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, direct.out);
  for (const char* prefix : {"perc", "beta", "cmat", "cbet"})
    EXPECT_EQ(numbers_of(read_file(dir / (std::string(prefix) + "example.txt"))).size(), 144u) << prefix;
  EXPECT_EQ(lines_of(read_file(dir / "logmexample.txt")).size(), 1u);
}

// The program interpreter an executable names (PT_INTERP), as the kernel
// would start it; nothing when the file is no 64-bit ELF or names none.
std::optional<std::string> interpreter_of(const std::string& executable) {
  std::ifstream in(executable, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return std::nullopt;
  if (std::string(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64)
    return std::nullopt;
  for (int k = 0; k < header.e_phnum; ++k) {
    Elf64_Phdr segment{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<Elf64_Off>(k) * header.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return std::nullopt;
    if (segment.p_type != PT_INTERP) continue;
    std::string path(segment.p_filesz, '\0');
    in.seekg(static_cast<std::streamoff>(segment.p_offset));
    if (!in.read(path.data(), static_cast<std::streamsize>(path.size()))) return std::nullopt;
    return path.substr(0, path.find('\0'));
  }
  return std::nullopt;
}

bool valgrind_installed() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// The tests are built as the programs are: with AddressSanitizer, whose
// shadow memory valgrind cannot give a program.
constexpr bool built_with_address_sanitizer =
#ifdef __SANITIZE_ADDRESS__
    true;
#else
    false;
#endif

TEST(Launch, UnderValgrindTheProgramItselfIsCheckedAndRunsToItsEnd) {
  if (built_with_address_sanitizer) GTEST_SKIP() << "the programs are built with AddressSanitizer, which valgrind cannot run";
  if (!valgrind_installed()) GTEST_SKIP() << "valgrind is not installed (scripts/setup.sh installs it)";
  const fs::path direct_dir = example_dir("launch-valgrind-direct");
  const RunResult direct = run_serial_example(direct_dir, "");
  ASSERT_EQ(direct.status, 0) << direct.err;

  const fs::path dir = example_dir("launch-valgrind");
  const fs::path log = dir.parent_path() / "launch-valgrind.log";
  const RunResult r = run_serial_example(
      dir, "valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --log-file='" +
               log.string() + "' ");
  expect_usual_end(dir, r, direct);
  // The summary comes at the end of the process valgrind ran: had the
  // program gone on in another execution, valgrind would have left it
  // unchecked and written none.
  const std::string report = read_file(log);
  EXPECT_NE(report.find("Command: " + serial_program() + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors"), std::string::npos) << report;
}

TEST(Launch, ThroughTheDynamicLoaderSerialQuorixRunsToItsEnd) {
  const std::optional<std::string> loader = interpreter_of(serial_program());
  ASSERT_TRUE(loader.has_value()) << serial_program() << " names no program interpreter";
  const fs::path direct_dir = example_dir("launch-loader-direct");
  const RunResult direct = run_serial_example(direct_dir, "");
  ASSERT_EQ(direct.status, 0) << direct.err;

  const fs::path dir = example_dir("launch-loader");
  expect_usual_end(dir, run_serial_example(dir, *loader + " "), direct);
}

TEST(Launch, ThroughTheDynamicLoaderMpiQuorixRunsToItsEnd) {
  const std::optional<std::string> loader = interpreter_of(mpi_program());
  ASSERT_TRUE(loader.has_value()) << mpi_program() << " names no program interpreter";
  const fs::path dir = example_dir("launch-loader-mpi");
  const RunResult r = run_in(dir, mpi::mpi_environment() + mpirun(2) + *loader + " " + mpi_program(),
                             mpi::run_description(1, "SAMPLE = 80, GENE = 12, SAMPLING = 10, EXCHANGE = 2, "
                                                     "ARRAY_DATA = 'array_example.txt', REPLICA_EXCHANGE = 1, "
                                                     "R = 1.0, BURN_IN = 10"),
                             mpi::run_limit_seconds);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("MPI processers nomrmaly terminated!"), std::string::npos) << r.out;
  EXPECT_FALSE(read_file(dir / "mpiQuorix.out").empty());
  EXPECT_FALSE(read_file(dir / "mpiQuorix.log").empty());
}

}  // namespace
}  // namespace quorix::e2e
