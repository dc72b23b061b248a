#include "process/stop_signals.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "process/clean_up.hpp"

namespace quorix::process {

namespace {

// The stop signals with a name of their own; the real-time signals follow.
struct NamedSignal {
  int number;
  const char* name;
};
constexpr std::array<NamedSignal, 14> named_stop_signals{{{SIGINT, "SIGINT"},
                                                          {SIGTERM, "SIGTERM"},
                                                          {SIGHUP, "SIGHUP"},
                                                          {SIGQUIT, "SIGQUIT"},
                                                          {SIGPIPE, "SIGPIPE"},
                                                          {SIGXCPU, "SIGXCPU"},
                                                          {SIGUSR1, "SIGUSR1"},
                                                          {SIGUSR2, "SIGUSR2"},
                                                          {SIGALRM, "SIGALRM"},
                                                          {SIGVTALRM, "SIGVTALRM"},
                                                          {SIGPROF, "SIGPROF"},
                                                          {SIGIO, "SIGIO"},
                                                          {SIGPWR, "SIGPWR"},
                                                          {SIGSTKFLT, "SIGSTKFLT"}}};

template <typename Visit>
void for_each_stop_signal(Visit visit) {
  for (const NamedSignal& s : named_stop_signals) visit(s.number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) visit(number);
}

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for_each_stop_signal([&](int number) { sigaddset(&set, number); });
  return set;
}

// The handler's lines, formed at installation, by signal number: a handler may
// not build text.
struct StopLine {
  std::array<char, 128> text{};
  std::size_t length = 0;
};
std::array<StopLine, NSIG> stop_lines;

pid_t main_thread = 0;

pid_t this_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

std::string signal_name(int number) {
  for (const NamedSignal& s : named_stop_signals)
    if (s.number == number) return s.name;
  return "SIGRTMIN+" + std::to_string(number - SIGRTMIN);
}

extern "C" void on_stop_signal(int number) {
  if (this_thread() != main_thread) {
    // Another thread may be anywhere, and the main thread may be renaming
    // with the stop signals held: hand the signal over and let it decide.
    const int saved = errno;
    ::syscall(SYS_tgkill, ::getpid(), main_thread, number);
    errno = saved;
    return;
  }
  // Every stop signal is held while this runs (sa_mask), so a second one
  // cannot cut the removal short.
  run_clean_ups_in_signal_handler();
  const StopLine& line = stop_lines[static_cast<std::size_t>(number)];
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.text.data(), line.length);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(number, &default_action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), main_thread, number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);  // the default action ends the process here
  ::_exit(128 + number);
}

}  // namespace

void end_on_stop_signals(std::string_view program) {
  main_thread = this_thread();
  for_each_stop_signal([&](int number) {
    const std::string line = std::string(program) + ": stopped by " + signal_name(number) + "\n";
    StopLine& stored = stop_lines[static_cast<std::size_t>(number)];
    stored.length = std::min(line.size(), stored.text.size());
    std::memcpy(stored.text.data(), line.data(), stored.length);
    stored.text[stored.length - 1] = '\n';  // a cut line still ends
  });
  const sigset_t every_stop_signal = stop_signal_set();
  for_each_stop_signal([&](int number) {
    // Only where the action is still the default: a signal ignored from the
    // start stays ignored (nohup relies on that), and a handler installed
    // before main (a profiler's SIGPROF, a library's SIGUSR2) stays in place.
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_mask = every_stop_signal;
    // Threads that only pass the signal on carry on with what they were doing.
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
  });
  ::signal(SIGXFSZ, SIG_IGN);
}

StopSignalsHeld::StopSignalsHeld() {
  const sigset_t set = stop_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace quorix::process
