/*
 * Death tests for the clean-up registry: each end runs in a child process, and stderr shows which
 * form of a registered pair ran, the handler form or the ordinary one.
 */
#include "process/clean_up.hpp"

#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include "process/process_end.hpp"
#include "process/stop_signals.hpp"

namespace quorix::process {
namespace {

void say_at_end() { std::fputs("at end\n", stderr); }
// Uses write rather than stdio because this is the form that runs inside a signal handler.
void say_in_handler() noexcept {
  const char line[] = "in handler\n";
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, sizeof line - 1);
}

// A registered clean-up runs once at every end, in the form that end allows,
// however often it was registered.
TEST(CleanUpDeathTest, RunsOnceInTheFormEachEndAllows) {
  EXPECT_EXIT(
      {
        register_clean_up({say_in_handler, say_at_end});
        register_clean_up({say_in_handler, say_at_end});
        end_process(0);
      },
      ::testing::ExitedWithCode(0), "^at end\n$");
  EXPECT_EXIT(
      {
        register_clean_up({say_in_handler, say_at_end});
        runtime_stop("stopped here");
      },
      ::testing::ExitedWithCode(1), "^stopped here\nat end\n$");
  // A stop signal runs only the handler form, once, before the signal's own line; reaching _Exit
  // would mean the signal did not end the child.
  EXPECT_EXIT(
      {
        end_on_stop_signals("prog");
        register_clean_up({say_in_handler, say_at_end});
        register_clean_up({say_in_handler, say_at_end});
        std::raise(SIGUSR1);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGUSR1), "^in handler\nprog: stopped by SIGUSR1\n$");
}

}  // namespace
}  // namespace quorix::process
