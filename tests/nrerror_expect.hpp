// EXPECT_STOPS_WITH(statement, "message"): the statement stops the process
// through nrerror with that message.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorix::testing {

inline bool exited(int status) { return WIFEXITED(status); }

// Some tests start threads of their own (and Open MPI does), so a death test
// re-runs the test binary instead of forking a threaded process.
inline void use_threadsafe_death_tests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

}  // namespace quorix::testing

// The stop message goes to standard output; the child sends it to the error
// stream so that the death test can match it, whatever the exit status.
#define EXPECT_STOPS_WITH(statement, message)              \
  do {                                                     \
    ::quorix::testing::use_threadsafe_death_tests();       \
    EXPECT_EXIT(                                           \
        {                                                  \
          dup2(STDERR_FILENO, STDOUT_FILENO);              \
          statement;                                       \
        },                                                 \
        ::quorix::testing::exited, "nrerror: " message);   \
  } while (false)
