// examples/show_links.py as a newcomer calls it: for its usage, on a result
// file alone (no known network, or an empty name for it), and beside a network.
#include <gtest/gtest.h>

#include <string>

#include "run_program.hpp"

namespace quorix::e2e {
namespace {

const std::string script = "python3 '" + std::string(QUORIX_SOURCE_DIR) + "/examples/show_links.py'";

// A perc file of three genes, column by column: 1 -> 2 at 0.5, 2 -> 3 at 0.25.
fs::path results_dir() {
  const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  const fs::path dir = scratch_dir(std::string("show_links_") + test);
  write_file(dir / "perc.txt", "0 0 0\n0.5 0 0\n0.1 0.25 0\n");
  write_file(dir / "network.txt", "# regulator target coefficient\n1 2 0.9\n3 2 0.5\n");
  return dir;
}

TEST(ShowLinks, HelpPrintsTheUsage) {
  const RunResult r = run_in(results_dir(), script + " --help", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("usage: show_links.py [-h] RESULT_FILE [NETWORK_FILE] [COUNT] [REPLICA]\n")) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(ShowLinks, AResultFileAloneOrWithAnEmptyNetworkName) {
  const std::string alone = "  from    to       perc\n     1     2      0.500\n     2     3      0.250\n";
  for (const std::string& args : {std::string(" perc.txt"), std::string(" perc.txt '' 2")}) {
    const RunResult r = run_in(results_dir(), script + args, "");
    EXPECT_EQ(r.status, 0) << args << ": " << r.err;
    EXPECT_EQ(r.out.substr(0, alone.size()), alone) << args;
  }
}

TEST(ShowLinks, BesideAKnownNetwork) {
  const RunResult r = run_in(results_dir(), script + " perc.txt network.txt 3", "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "  from    to       perc  known link\n"
            "     1     2      0.500  yes\n"
            "     2     3      0.250  reversed\n"
            "     1     3      0.100  \n");
}

}  // namespace
}  // namespace quorix::e2e
