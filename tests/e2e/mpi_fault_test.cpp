// A job that loses a worker in the middle of its run: killed from outside, or
// stopped by the error stop of its own sampler. The whole job ends within
// seconds with a non-zero status, and the master's log keeps its header and
// every cycle block it finished, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "mpi_inputs.hpp"

namespace quorix::e2e::mpi {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A job started in the background, in a process group of its own, bounded by
// `timeout` as every run of these tests is.
class BackgroundJob {
 public:
  BackgroundJob(const fs::path& dir, const std::string& command, const std::string& input) {
    write_file(dir / ".stdin", input);
    const std::string line = "cd '" + dir.string() + "' && exec timeout -s KILL " +
                             std::to_string(run_limit_seconds) + " " + command +
                             " < .stdin > .stdout 2> .stderr";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;
  ~BackgroundJob() {
    if (pid_ > 0 && !status_) {
      ::kill(-pid_, SIGKILL);
      int raw = 0;
      ::waitpid(pid_, &raw, 0);
    }
  }

  bool started() const { return pid_ > 0; }

  // The exit status (128 + signal for a signal) once the job has ended, or
  // nothing while it runs.
  std::optional<int> poll() {
    if (status_ || pid_ <= 0) return status_;
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }

  // Waits up to `limit` for the end of the job.
  std::optional<int> wait_for(Clock::duration limit) {
    const auto end = Clock::now() + limit;
    while (!poll() && Clock::now() < end) std::this_thread::sleep_for(10ms);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

const std::string rule79(79, '#');
const std::string cycle_head = rule79 + "\n# Exchange : ";
const std::string closing = "MPI processers nomrmaly terminated!";

// The log of a job that stopped after `blocks` cycles: its header, then that
// many cycle blocks, each whole (its exchange tests and its closing empty
// line), and nothing after them.
int whole_cycle_blocks(const std::string& log) {
  const std::size_t first = log.find(cycle_head);
  EXPECT_NE(first, std::string::npos) << "no cycle block";
  if (first == std::string::npos) return 0;
  EXPECT_TRUE(log.substr(0, first).ends_with(" degree3 :  1.0000\n\n")) << "the header is not whole";
  int blocks = 0;
  for (std::size_t at = first; at < log.size(); ++blocks) {
    std::size_t next = log.find(cycle_head, at + 1);
    if (next == std::string::npos) next = log.size();
    const std::string block = log.substr(at, next - at);
    EXPECT_TRUE(block.ends_with("\n\n")) << "cycle block " << blocks + 1 << " is cut:\n" << block;
    EXPECT_NE(block.find("\nReplica exchange:\n"), std::string::npos) << block;
    at = next;
  }
  EXPECT_EQ(log.find(closing), std::string::npos);
  return blocks;
}

// mpirun starts each process through this script, which leaves the process's
// id in "pid.<rank>" and becomes the program.
void write_rank_launcher(const fs::path& dir) {
  write_file(dir / "rank.sh", "#!/bin/sh\necho $$ > pid.$OMPI_COMM_WORLD_RANK\nexec " + mpi_program() + " \"$@\"\n");
  fs::permissions(dir / "rank.sh", fs::perms::owner_all);
}

TEST(MpiFault, AKilledWorkerEndsTheJobAndTheLogKeepsItsFinishedCycles) {
  const fs::path dir = scratch_dir("mpi-fault-killed");
  fs::copy_file(fs::path(QUORIX_SOURCE_DIR) / "examples" / "array_example.txt", dir / "array_example.txt");
  write_rank_launcher(dir);
  // Cycles of a few hundred milliseconds, far more of them than the test waits for.
  const std::string input = run_description(2,
                                            "SAMPLE=80, GENE=12, SAMPLING=1000, ARRAY_DATA='array_example.txt',"
                                            " REPLICA_EXCHANGE=1, EXCHANGE=1000, R=1.0, BURN_IN=500");
  BackgroundJob job(dir, mpi_environment() + mpirun(3) + "./rank.sh", input);
  ASSERT_TRUE(job.started());

  // Right after the master has written out a new cycle block the workers are
  // sampling the next cycle and the master waits for them.
  const auto give_up = Clock::now() + 40s;
  std::string seen;
  int blocks_seen = 0;
  while (Clock::now() < give_up && !job.poll()) {
    const std::string log = read_file(dir / "mpiQuorix.log");
    const int blocks = count_of(log, cycle_head);
    if (blocks >= 2 && blocks > blocks_seen && blocks_seen > 0) {
      seen = log;
      break;
    }
    blocks_seen = blocks;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(seen.empty()) << "the job wrote no cycle blocks: " << read_file(dir / ".stderr");

  const pid_t worker = static_cast<pid_t>(std::stol(read_file(dir / "pid.2")));
  ASSERT_EQ(::kill(worker, SIGKILL), 0);
  const auto killed_at = Clock::now();
  const std::optional<int> status = job.wait_for(20s);
  ASSERT_TRUE(status.has_value()) << "the job did not end after its worker was killed";
  EXPECT_LT(Clock::now() - killed_at, 10s);
  EXPECT_NE(*status, 0);

  // Nothing written before the kill was lost; the log ends with a whole block.
  const std::string log = read_file(dir / "mpiQuorix.log");
  EXPECT_EQ(log.rfind(seen, 0), 0u) << "the log lost what it held before the kill";
  EXPECT_GE(whole_cycle_blocks(log), count_of(seen, cycle_head));
  EXPECT_LT(count_of(log, cycle_head), 1000);
}

TEST(MpiFault, AWorkerStoppedByTheErrorStopMidRunEndsTheJob) {
  // Gene 2 is as good as zero in every sample (a gene 0 everywhere is refused
  // before sampling; 1e-170 squared underflows to 0), so its regression drives the noise
  // precision up by a factor of about four a visit; after a few hundred
  // steps the residual sum of squares underflows to zero and the error stop
  // ends the worker, long after the first cycles and long before the last.
  const fs::path dir = scratch_dir("mpi-fault-nrerror");
  write_file(dir / "data.txt", "1 2 0.5 -1 0.3 0.2\n1e-170 0 0 0 0 0\n0.1 -0.2 0.5 0.4 0.3 -0.7\n");
  // A start with non-zero coefficients: zero ones would fit gene 2 exactly at once.
  write_file(dir / "T.txt", " 0 0 0\n 0 0 0\n 0 0 0\n");
  write_file(dir / "B.txt", " 0 0.5 0.5\n 0.5 0 0.5\n 0.5 0.5 0\n");
  const RunResult r = run_mpi(dir, 3,
                              run_description(2,
                                              "SAMPLE=6, GENE=3, SAMPLING=20, ARRAY_DATA='data.txt',"
                                              " REPLICA_EXCHANGE=1, EXCHANGE=2000, R=1.0, BURN_IN=5"),
                              "-cmat T.txt -cbet B.txt");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.status, killed_status) << "the job hung until its time limit";
  EXPECT_NE(r.out.find(" nrerror: gene update : precision is not a positive finite number\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("program terminated by nrerror"), std::string::npos);
  const int blocks = whole_cycle_blocks(read_file(dir / "mpiQuorix.log"));
  EXPECT_GE(blocks, 1);
  EXPECT_LT(blocks, 2000);
}

}  // namespace
}  // namespace quorix::e2e::mpi
