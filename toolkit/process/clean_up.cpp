#include "process/clean_up.hpp"

#include <csignal>
#include <cstdlib>

#include "process/stop_signals.hpp"

namespace quorix::process {

namespace {

constexpr int max_actions = 8;
// Filled before the count is raised, so a handler reads only whole entries.
CleanUp actions[max_actions];
volatile std::sig_atomic_t action_count = 0;

}  // namespace

void register_clean_up(CleanUp action) {
  StopSignalsHeld held;
  for (int k = 0; k < action_count; ++k)
    if (actions[k].in_signal_handler == action.in_signal_handler && actions[k].at_end == action.at_end) return;
  if (action_count == max_actions) std::abort();  // a programming error: a new module needs a larger list
  actions[action_count] = action;
  action_count = action_count + 1;
}

void run_clean_ups_at_end() {
  for (int k = 0; k < action_count; ++k)
    if (actions[k].at_end != nullptr) actions[k].at_end();
}

void run_clean_ups_in_signal_handler() noexcept {
  for (int k = 0; k < action_count; ++k)
    if (actions[k].in_signal_handler != nullptr) actions[k].in_signal_handler();
}

}  // namespace quorix::process
