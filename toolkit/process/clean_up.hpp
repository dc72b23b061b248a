// What the process cleans up before it ends, whichever way it ends: the modules
// that leave things behind while they work (temporaries, for instance)
// register how to remove them, and the process library runs that at every end.
#pragma once

namespace quorix::process {

// One clean-up action in two forms: `in_signal_handler` may only make
// async-signal-safe calls and runs when a stop signal ends the process;
// `at_end` runs when the process ends through end_process.
struct CleanUp {
  void (*in_signal_handler)() noexcept;
  void (*at_end)();
};

// Registers an action once; registering the same one again changes nothing.
// Only a handful of modules register, so the list has a small fixed size: a
// signal handler must read it without locks or allocation.
void register_clean_up(CleanUp action);

void run_clean_ups_at_end();
void run_clean_ups_in_signal_handler() noexcept;

}  // namespace quorix::process
