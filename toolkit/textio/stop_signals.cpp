#include "textio/stop_signals.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "textio/replacement_set.hpp"

namespace quorix::textio {

namespace {

struct StopSignal {
  int number;
  const char* name;
};
constexpr std::array<StopSignal, 3> stop_signals{{{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}};

// The handler's lines, formed at installation: a handler may not build text.
struct StopLine {
  std::array<char, 128> text{};
  std::size_t length = 0;
};
std::array<StopLine, stop_signals.size()> stop_lines;

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const StopSignal& s : stop_signals) sigaddset(&set, s.number);
  return set;
}

extern "C" void on_stop_signal(int number) {
  remove_unfinished_temporaries();
  for (std::size_t k = 0; k < stop_signals.size(); ++k)
    if (stop_signals[k].number == number) {
      [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, stop_lines[k].text.data(), stop_lines[k].length);
    }
  // The default action is back (SA_RESETHAND) and the signal is not held
  // (SA_NODEFER), so this ends the process by it.
  ::raise(number);
  ::_exit(128 + number);
}

}  // namespace

void end_on_stop_signals(std::string_view program) {
  for (std::size_t k = 0; k < stop_signals.size(); ++k) {
    const std::string line = std::string(program) + ": stopped by " + stop_signals[k].name + "\n";
    StopLine& stored = stop_lines[k];
    stored.length = std::min(line.size(), stored.text.size());
    std::memcpy(stored.text.data(), line.data(), stored.length);
    stored.text[stored.length - 1] = '\n';  // a cut line still ends
  }
  for (const StopSignal& s : stop_signals) {
    // A signal ignored from the start stays ignored: nohup relies on that.
    struct sigaction current {};
    if (::sigaction(s.number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // A second stop signal waits for the first handler, which never returns.
    action.sa_mask = stop_signal_set();
    sigdelset(&action.sa_mask, s.number);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(s.number, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

StopSignalsHeld::StopSignalsHeld() {
  const sigset_t set = stop_signal_set();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace quorix::textio
