// The commands of the "Running" sections of the READMEs, run as written: the
// shell blocks of each section, in order, in one shell started at the root of
// a scratch copy of the project (the built programs and the examples). They
// must succeed, leave the results the READMEs name in the scratch folders they
// make, and leave the project itself as it was.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "mpi_inputs.hpp"

namespace quorix::e2e {
namespace {

// The lines of the ```sh blocks of the section headed `heading`, up to the
// next heading of its level; empty when the section has none.
std::string shell_blocks(const std::string& document, const std::string& heading) {
  std::string commands;
  bool inside_section = false, inside_block = false;
  for (const std::string& line : lines_of(document)) {
    if (line.rfind("## ", 0) == 0) inside_section = line == heading;
    if (!inside_section) continue;
    if (line == "```sh") {
      inside_block = true;
    } else if (line == "```") {
      inside_block = false;
    } else if (inside_block) {
      commands += line + "\n";
    }
  }
  return commands;
}

// The result files of one run; its folder is the one that holds the first.
struct ExpectedRun {
  std::vector<std::string> outputs;
};

const ExpectedRun serial_run{
    {"percexample.txt", "betaexample.txt", "logmexample.txt", "cmatexample.txt", "cbetexample.txt"}};

ExpectedRun mpi_run() {
  ExpectedRun run{{"mpiQuorix.log", "mpiQuorix.out"}};
  for (const char* trace : {"measure", "param", "hist"})
    for (int k = 1; k <= 4; ++k) run.outputs.push_back(std::string("mpiQuorix.") + trace + std::to_string(k));
  return run;
}

struct Document {
  const char* name;  // case name
  const char* file;  // relative to the project root
  std::vector<std::string> sections;
  std::vector<ExpectedRun> runs;
};

// Failure messages name the document instead of dumping its bytes.
void PrintTo(const Document& doc, std::ostream* os) { *os << doc.file; }

std::vector<Document> documents() {
  return {
      {"ProjectReadme", "README.md", {"## Running serialQuorix", "## Running mpiQuorix"}, {serial_run, mpi_run()}},
      {"ExamplesReadme", "examples/README.md", {"## Running serialQuorix"}, {serial_run}},
  };
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ReadmeCommands : public ::testing::TestWithParam<Document> {
 protected:
  void SetUp() override {
    // Under /tmp, so that the paths of Open MPI's sockets under TMPDIR stay short.
    std::string pattern = (fs::temp_directory_path() / "quorix-readme-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory_symlink(QUORIX_BUILD_DIR, root_ / "build");
    fs::copy(fs::path(QUORIX_SOURCE_DIR) / "examples", root_ / "examples", fs::copy_options::recursive);
    fs::create_directory(root_ / "tmp");
  }
  void TearDown() override {
    if (!root_.empty()) fs::remove_all(root_);
  }

  fs::path root_;
};

TEST_P(ReadmeCommands, RunAsWrittenFromTheProjectRoot) {
  const Document& doc = GetParam();
  const std::string text = read_file(fs::path(QUORIX_SOURCE_DIR) / doc.file);
  std::string script;
  for (const std::string& section : doc.sections) {
    const std::string commands = shell_blocks(text, section);
    ASSERT_FALSE(commands.empty()) << doc.file << ": no ```sh block under '" << section << "'";
    script += commands;
  }
  write_file(root_ / "commands.sh", script);

  // mktemp makes its folders under TMPDIR, here inside the scratch root.
  const std::string line = "cd '" + root_.string() + "' && " + mpi::mpi_environment() + "TMPDIR='" +
                           (root_ / "tmp").string() +
                           "' timeout -s KILL 300 bash -euo pipefail commands.sh > output.txt 2>&1";
  const int raw = std::system(line.c_str());
  const std::string output = read_file(root_ / "output.txt");
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the commands failed:\n" << script << "\n" << output;
  EXPECT_NE(output.find("known link"), std::string::npos) << output;
  // The bundled files fit their run descriptions: every value is read.
  EXPECT_EQ(output.find("values left unread"), std::string::npos) << output;

  // Nothing beside what the test itself placed, and the examples unchanged.
  EXPECT_EQ(names_in(root_), (std::vector<std::string>{"build", "commands.sh", "examples", "output.txt", "tmp"}));
  const fs::path source_examples = fs::path(QUORIX_SOURCE_DIR) / "examples";
  EXPECT_EQ(names_in(root_ / "examples"), names_in(source_examples));
  for (const std::string& name : names_in(source_examples))
    EXPECT_EQ(read_file(root_ / "examples" / name), read_file(source_examples / name)) << name;

  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(root_ / "tmp"))
    if (entry.is_directory() && entry.path().filename().string().rfind("tmp.", 0) == 0) folders.push_back(entry.path());
  EXPECT_EQ(folders.size(), doc.runs.size()) << "scratch folders made by mktemp";
  for (const ExpectedRun& run : doc.runs) {
    const auto folder = std::find_if(folders.begin(), folders.end(),
                                     [&](const fs::path& f) { return fs::exists(f / run.outputs.front()); });
    ASSERT_NE(folder, folders.end()) << "no run folder holds " << run.outputs.front();
    for (const std::string& output_file : run.outputs) {
      const fs::path made = *folder / output_file;
      EXPECT_TRUE(fs::exists(made) && fs::file_size(made) > 0) << made.string() << " is missing or empty";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, ReadmeCommands, ::testing::ValuesIn(documents()),
                         [](const ::testing::TestParamInfo<Document>& info) { return info.param.name; });

}  // namespace
}  // namespace quorix::e2e
