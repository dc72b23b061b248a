// The signals that ask a run to stop (SIGINT, SIGTERM, SIGHUP): how they end
// the process, and how the moments that must not be cut short keep them out.
#pragma once

#include <signal.h>

#include <string_view>

namespace quorix::textio {

// From now on a stop signal removes the temporaries of unfinished
// replacements, writes "PROGRAM: stopped by SIGNAME" on the error stream and
// ends the process by that signal, so its parent sees which one. A stop
// signal that the process was started with ignored (nohup) stays ignored.
// SIGXFSZ is ignored, so that a file-size limit makes the write fail (EFBIG)
// and is reported as the write error it is.
void end_on_stop_signals(std::string_view program);

// Holds the stop signals while it lives; one that arrives meanwhile acts as
// soon as it ends.
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace quorix::textio
