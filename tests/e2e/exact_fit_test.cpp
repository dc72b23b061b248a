// Data the model cannot carry: with GENE_NUMBER - 1 >= SAMPLE_SIZE (GENE and
// SAMPLE for mpiQuorix) every gene can be fitted exactly by the others. Both
// programs say so at set-up and run on; when the gene update's factorisation
// then fails, a line names the gene and the precision drawn before the stop's
// own lines. When the sizes allow no exact fit and the factorisation fails
// all the same, that line blames the data instead.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "mpi_inputs.hpp"
#include "serial_support.hpp"

namespace quorix::e2e {
namespace {

const std::string hint = ": every gene can be fitted exactly by the others, and the run may stop in the factorisation "
                         "(invspd : dpotrf); use clearly fewer genes than samples";

// The factorisation line for any gene and precision.
const std::regex failure_line(
    "gene update: the factorisation failed for gene [0-9]+ at the noise precision drawn, [0-9]\\.[0-9]{4}E[+-][0-9]+: "
    "the other genes fit its samples exactly or nearly so, as every gene can be fitted when there are not clearly "
    "fewer genes than samples");

// The same line when the sizes are not the cause.
const std::regex data_failure_line(
    "gene update: the factorisation failed for gene [0-9]+ at the noise precision drawn, [0-9]\\.[0-9]{4}E[+-][0-9]+: "
    "its precision matrix is not positive definite \\(for example, nearly collinear genes or values of very "
    "different scale\\)");

// Three genes of ten samples that are multiples of one another (1, 9 and 13
// times 2^40 in the first sample, 0 in the others): every gene is fitted
// exactly by the others, the precision drawn is tiny beside such values, and
// the factorisation of each gene's precision matrix meets a last pivot that
// rounds to zero or below, whichever gene is visited first.
const std::string collinear_data = "1099511627776 0 0 0 0 0 0 0 0 0\n"
                                   "9895604649984 0 0 0 0 0 0 0 0 0\n"
                                   "14293651161088 0 0 0 0 0 0 0 0 0\n";

int lines_matching(const std::string& text, const std::regex& pattern) {
  int n = 0;
  for (const std::string& line : lines_of(text)) n += std::regex_match(line, pattern) ? 1 : 0;
  return n;
}

RunResult run_serial(const fs::path& dir, int samples, int genes) {
  write_data(dir / "array_fit.txt", samples, genes);
  write_file(dir / "p.txt", group_text({std::to_string(samples), std::to_string(genes), "200", "array_fit.txt", "0.01",
                                        "0"}));
  return run_in(dir, serial_program(), "1\np.txt\n");
}

TEST(ExactFit, SerialQuorixSaysSoAtSetUpAndNamesTheGeneWhoseFactorisationFails) {
  const RunResult r = run_serial(scratch_dir("exact-fit-serial"), 5, 12);
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> err = lines_of(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.front(), "array_fit.txt: GENE_NUMBER - 1 = 11 is not below SAMPLE_SIZE = 5" + hint);
  EXPECT_EQ(lines_matching(r.err, failure_line), 1) << r.err;
  EXPECT_EQ(err.back(), "program terminated by nrerror");
  EXPECT_TRUE(r.out.ends_with(" nrerror: invspd : dpotrf\n")) << r.out;
}

TEST(ExactFit, SerialQuorixSaysNothingWithFewerGenesThanSamples) {
  const RunResult r = run_serial(scratch_dir("exact-fit-serial-none"), 12, 12);
  EXPECT_EQ(r.err.find("is not below"), std::string::npos) << r.err;
  EXPECT_EQ(lines_matching(r.err, failure_line), 0) << r.err;
}

TEST(ExactFit, SerialQuorixBlamesTheDataWhenTheSizesAllowNoExactFit) {
  const fs::path dir = scratch_dir("exact-fit-serial-data");
  write_file(dir / "array_col.txt", collinear_data);
  write_file(dir / "p.txt", group_text({"10", "3", "20", "array_col.txt", "0.01", "0"}));
  const RunResult r = run_in(dir, serial_program(), "1\np.txt\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_matching(r.err, data_failure_line), 1) << r.err;
  EXPECT_EQ(lines_matching(r.err, failure_line), 0) << r.err;
  EXPECT_EQ(r.err.find("is not below"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.ends_with(" nrerror: invspd : dpotrf\n")) << r.out;
}

// A job of `replicas` workers on `genes` genes of `samples` samples.
RunResult run_mpi(const fs::path& dir, int replicas, int samples, int genes, int sampling) {
  mpi::write_expression_data(dir / "data.txt", genes, samples);
  return mpi::run_mpi(dir, replicas + 1,
                      mpi::run_description(replicas, "SAMPLE=" + std::to_string(samples) +
                                                         ", GENE=" + std::to_string(genes) +
                                                         ", SAMPLING=" + std::to_string(sampling) +
                                                         ", ARRAY_DATA='data.txt', REPLICA_EXCHANGE=1, "
                                                         "EXCHANGE=2, R=1.0, BURN_IN=5"));
}

TEST(ExactFit, MpiQuorixSaysSoOnceAtSetUpAndNamesTheGeneWhoseFactorisationFails) {
  const RunResult r = run_mpi(scratch_dir("exact-fit-mpi"), 2, 5, 12, 200);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, mpi::killed_status);
  EXPECT_EQ(mpi::count_of(r.err, "data.txt: GENE - 1 = 11 is not below SAMPLE = 5" + hint + "\n"), 1) << r.err;
  EXPECT_GE(lines_matching(r.err, failure_line), 1) << r.err;
  EXPECT_NE(r.out.find(" nrerror: invspd : dpotrf\n"), std::string::npos) << r.out;
}

TEST(ExactFit, MpiQuorixBlamesTheDataWhenTheSizesAllowNoExactFit) {
  const fs::path dir = scratch_dir("exact-fit-mpi-data");
  write_file(dir / "data.txt", collinear_data);
  const RunResult r = mpi::run_mpi(dir, 2,
                                   mpi::run_description(1, "SAMPLE=10, GENE=3, SAMPLING=20, ARRAY_DATA='data.txt', "
                                                           "REPLICA_EXCHANGE=1, EXCHANGE=2, R=1.0, BURN_IN=5"));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, mpi::killed_status);
  EXPECT_EQ(lines_matching(r.err, data_failure_line), 1) << r.err;
  EXPECT_EQ(lines_matching(r.err, failure_line), 0) << r.err;
  EXPECT_NE(r.out.find(" nrerror: invspd : dpotrf\n"), std::string::npos) << r.out;
}

TEST(ExactFit, MpiQuorixSaysNothingWithFewerGenesThanSamples) {
  const RunResult r = run_mpi(scratch_dir("exact-fit-mpi-none"), 1, 5, 5, 10);
  EXPECT_EQ(r.err.find("is not below"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorix::e2e
