/*
 * Death tests for the program's stops: nrerror, runtime_stop, end_process and a replaceable
 * process end each run in a child process, whose exit status and error stream are matched by a
 * regular expression. Standard output is redirected to a file in the scratch directory, and the
 * parent reads that file after the child has ended. The last test checks that
 * set_floating_point_mode treats denormal results and operands as zero, and it restores the saved
 * control word after each check.
 */
#include "stop.hpp"

#include <xmmintrin.h>

#include <cfloat>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "process/process_end.hpp"
#include "textio/text_output.hpp"
#include "textio_test_support.hpp"

namespace quorix {
namespace {

using process::end_process;
using process::runtime_stop;
using process::set_process_end;
using textio::testing::read_file;

class StopDeathTest : public textio::testing::ScratchDir {
 protected:
  // Runs the stop in a child whose standard output goes to a file.
  std::string stdout_file() const { return path("stdout.txt"); }
  void redirect_stdout() const {
    // Status 3 is a code no test expects, so a failed redirect shows as a mismatch and never as
    // output on the real console.
    if (std::freopen(stdout_file().c_str(), "w", stdout) == nullptr) std::_Exit(3);
  }
};

// The reason goes to both streams: the record on standard output stays as
// it is, and the error stream names it before the stop text.
TEST_F(StopDeathTest, NrerrorWritesItsReasonOnBothStreamsAndFails) {
  EXPECT_EXIT(
      {
        redirect_stdout();
        nrerror(msg::mcmc_beta_mat);
      },
      ::testing::ExitedWithCode(1), "^nrerror: mcmc : beta_mat\\.\nprogram terminated by nrerror\n$");
  // The record on standard output begins with a space, while the error stream's copy does not.
  EXPECT_EQ(read_file(stdout_file()), " nrerror: mcmc : beta_mat.\n");

  EXPECT_EXIT(
      {
        redirect_stdout();
        nrerror(msg::randseed);
      },
      ::testing::ExitedWithCode(1), "^nrerror: randseed : vslnewstream\nprogram terminated by nrerror\n$");
  EXPECT_EQ(read_file(stdout_file()), " nrerror: randseed : vslnewstream\n");
}

TEST_F(StopDeathTest, NrerrorContinuesAPendingLine) {
  EXPECT_EXIT(
      {
        redirect_stdout();
        textio::OutStream::standard_output().edit("(I2,$)", {1});
        nrerror(msg::det_selector);
      },
      ::testing::ExitedWithCode(1), "^nrerror: det : input 0 or 1\nprogram terminated by nrerror\n$");
  // The "$" edit leaves " 1" without a line end, so the reason is written onto that open line.
  EXPECT_EQ(read_file(stdout_file()), " 1 nrerror: det : input 0 or 1\n");
}

TEST_F(StopDeathTest, RuntimeStopWritesOneLine) {
  EXPECT_EXIT(runtime_stop("end of file while reading", "data.txt"), ::testing::ExitedWithCode(1),
              "^end of file while reading data.txt\n$");
  EXPECT_EXIT(runtime_stop("cannot open x: No such file or directory"), ::testing::ExitedWithCode(1),
              "^cannot open x: No such file or directory\n$");
}

TEST_F(StopDeathTest, QuietStopWritesNothingAndFlushes) {
  EXPECT_EXIT(
      {
        redirect_stdout();
        textio::OutStream::standard_output().write_free({"input data is inappropriate."});
        end_process(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(read_file(stdout_file()), " input data is inappropriate.\n");
}

// A console that cannot be written out is an error of its own, reported
// once: a run-time stop's line already tells that the run failed.
TEST_F(StopDeathTest, StandardOutputThatCannotBeWrittenIsAnError) {
  // Every write to /dev/full fails with "No space left on device"; the buffered "lost" meets that
  // failure only when the stop flushes.
  const auto onto_full_device = [] {
    if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(3);
    textio::OutStream::standard_output().write_free({"lost"});
  };
  EXPECT_EXIT(
      {
        onto_full_device();
        end_process(0);
      },
      ::testing::ExitedWithCode(1), "^write error on standard output: No space left on device\n$");
  EXPECT_EXIT(
      {
        onto_full_device();
        end_process(2);
      },
      ::testing::ExitedWithCode(2), "^write error on standard output: No space left on device\n$");
  // Only the run-time stop's own line appears, and its status stays 1 instead of becoming the
  // write error's.
  EXPECT_EXIT(
      {
        onto_full_device();
        runtime_stop("end of file while reading", "data.txt");
      },
      ::testing::ExitedWithCode(1), "^end of file while reading data.txt\n$");
}

TEST_F(StopDeathTest, TheProcessEndCanBeReplaced) {
  EXPECT_EXIT(
      {
        redirect_stdout();
        set_process_end([](int status) {
          std::fputs("abort the job\n", stderr);
          std::_Exit(status + 40);
        });
        textio::OutStream::standard_output().edit("(A,$)", {"flushed first"});
        nrerror(msg::gamrnd);
      },
      ::testing::ExitedWithCode(41), "^nrerror: gamrnd : vdrnggamma\nprogram terminated by nrerror\nabort the job\n$");
  // The open "$" line was flushed before nrerror wrote its record, and the record continues that
  // line; the replacement got status 1 and exited with 41.
  EXPECT_EQ(read_file(stdout_file()), "flushed first nrerror: gamrnd : vdrnggamma\n");
  // Back to the default.
  EXPECT_EXIT(
      {
        set_process_end([](int) { std::_Exit(9); });
        set_process_end({});
        end_process(5);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST(FloatingPointMode, FlushesDenormalsToZero) {
  const unsigned saved = _mm_getcsr();
  // The values are volatile so that the products are computed at run time under the current mode.
  volatile double smallest_normal = DBL_MIN;
  volatile double half = 0.5;
  // DBL_MIN * 0.5 is a denormal, so it is nonzero in the default mode.
  EXPECT_GT(smallest_normal * half, 0.0);
  set_floating_point_mode();
  EXPECT_EQ(smallest_normal * half, 0.0);  // the denormal result is flushed
  _mm_setcsr(saved);
  // This value is computed while the saved mode is back in force, so it is stored as a real
  // denormal.
  volatile double denormal = DBL_MIN / 4;
  set_floating_point_mode();
  EXPECT_EQ(denormal * 1.0, 0.0);  // the denormal operand counts as zero
  // The saved control word is restored so that later tests run in the default mode.
  _mm_setcsr(saved);
}

}  // namespace
}  // namespace quorix
