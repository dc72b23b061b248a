// The signals that ask a run to stop: every catchable signal whose default
// action ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU,
// SIGUSR1, ...), not the faults a program causes itself (SIGSEGV and the like)
// nor SIGABRT. How they end the process, and how the moments that must not be
// cut short keep them out.
#pragma once

#include <signal.h>

#include <string_view>

namespace quorix::process {

// Call from the main thread, first thing. From now on a stop signal runs the
// clean-up actions (process/clean_up.hpp), writes "PROGRAM: stopped by
// SIGNAME" on the error stream and ends the process by that signal, so its
// parent sees which one. The work is done by the main thread whichever thread
// the system hands the signal to (a library may have started threads of its
// own), so a stop signal held by the main thread waits for it. Only signals
// whose action is still the default are taken: one that the process was
// started with ignored (nohup) stays ignored, and one whose handler was
// installed before (a profiler's, a library's) keeps it. SIGXFSZ is
// ignored, so that a file-size limit makes the write fail (EFBIG) and is
// reported as the write error it is.
void end_on_stop_signals(std::string_view program);

// Holds the stop signals in the calling thread while it lives; one that
// arrives meanwhile, in any thread, acts as soon as the main thread releases
// it. Taken by the main thread around what must not be cut short.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace quorix::process
