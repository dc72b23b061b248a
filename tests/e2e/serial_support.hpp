// What the end-to-end tests of serialQuorix share: data files to run on, the
// parameter files and their echo, and readers of the result files.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace quorix::e2e {

// How start_serial sets up the process.
struct SerialChild {
  fs::path error_file{};                     // its error stream; empty: thrown away
  fs::path output_file{};                    // its standard output; empty: thrown away
  rlim_t file_size_limit = RLIM_INFINITY;  // bytes any one file it writes may hold
  // An idle thread of the test's own in the program (through the call seam),
  // which blocks no signal: the program runs on one thread, and a stop signal
  // sent while its main thread holds them would otherwise never land on
  // another thread, as it does where a library has started one.
  bool spare_thread = false;
  int output_fd = -1;  // its standard output when not negative (output_file is then unused)
  std::vector<std::string> environment{};  // more NAME=VALUE settings
  std::string program = serial_program();   // the program file, when a copy of it is run
  // The user it runs as (its files and folder opened before it changes to it).
  std::optional<std::pair<uid_t, gid_t>> user{};
  // When not empty, it runs in a user namespace of its own whose uid and gid
  // maps (lines "INSIDE OUTSIDE COUNT") the test writes, as root.
  std::string uid_map{};
  std::string gid_map{};
};

// Whether this process may make a user namespace; a child tries, so that
// the test's own stays as it is.
inline bool user_namespaces_allowed() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int raw = 0;
  return pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// Writes the maps of the user namespace that process `pid` has just made.
inline bool write_id_maps(pid_t pid, const std::string& uid_map, const std::string& gid_map) {
  const auto write_map = [pid](const char* which, const std::string& lines) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + which;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    if (fd >= 0) ::close(fd);
    return written;
  };
  return write_map("uid_map", uid_map) && write_map("gid_map", gid_map);
}

// The user "nobody", whom root's tests run the program as where root's
// privileges would hide what an ordinary user meets; nothing where there is none.
inline std::optional<std::pair<uid_t, gid_t>> user_nobody() {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  return std::make_pair(nobody->pw_uid, nobody->pw_gid);
}

// The umask of the test, and so of the run it starts, while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// A fresh folder under the system's temporary folder that every user can
// reach, removed with what it holds: copies of the programs that another
// user runs, wherever this checkout is.
struct OpenFolder {
  OpenFolder() {
    std::string name = (fs::temp_directory_path() / "quorix-open-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path = name;
    ::chmod(path.c_str(), 0755);
  }
  ~OpenFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  fs::path path;
};

// The settings that preload the call seam into serialQuorix: a line in
// `calls` for each rename and fsync it makes, and, when `signal` is not 0,
// that signal sent to the process just before its rename number
// `before_rename` (counted from 1).
inline std::vector<std::string> call_seam_preload() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {std::string("LD_PRELOAD=") + QUORIX_CALL_SEAM,
          // A sanitized program wants its sanitizer's run-time first of all libraries.
          std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
}

inline std::vector<std::string> call_seam(const fs::path& calls, int before_rename = 0, int signal = 0) {
  std::vector<std::string> settings = call_seam_preload();
  settings.push_back("QUORIX_SEAM_CALLS=" + calls.string());
  if (signal != 0)
    settings.push_back("QUORIX_SEAM_SIGNAL=" + std::to_string(before_rename) + " " + std::to_string(signal));
  return settings;
}

// Starts serialQuorix in `dir` with standard input from `input_file`;
// returns its process id.
inline pid_t start_serial(const fs::path& dir, const fs::path& input_file, const SerialChild& setup = {}) {
  const std::string& program = setup.program;
  const fs::path error_file = setup.error_file.empty() ? fs::path("/dev/null") : setup.error_file;
  const fs::path output_file = setup.output_file.empty() ? fs::path("/dev/null") : setup.output_file;
  // The child says when its namespace is made; the test answers once the maps are written.
  int made[2] = {-1, -1};
  int mapped[2] = {-1, -1};
  const bool own_namespace = !setup.uid_map.empty();
  if (own_namespace && (::pipe2(made, O_CLOEXEC) != 0 || ::pipe2(mapped, O_CLOEXEC) != 0)) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int in = ::open(input_file.c_str(), O_RDONLY);
    const int out =
        setup.output_fd >= 0 ? setup.output_fd : ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    const rlimit limit{setup.file_size_limit, setup.file_size_limit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    std::vector<std::string> settings;
    if (setup.spare_thread) {
      settings = call_seam_preload();
      settings.emplace_back("QUORIX_SEAM_SPARE_THREAD=1");
    }
    settings.insert(settings.end(), setup.environment.begin(), setup.environment.end());
    for (const std::string& setting : settings) {
      const std::size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts a program, whatever the test runner ignores
    if (own_namespace) {
      char byte = 0;
      ::close(made[0]);
      ::close(mapped[1]);  // so that the read ends if the test writes no answer
      if (::unshare(CLONE_NEWUSER) != 0 || ::write(made[1], &byte, 1) != 1 || ::read(mapped[0], &byte, 1) != 1)
        ::_exit(125);
    }
    if (setup.user && (::setgroups(0, nullptr) != 0 || ::setresgid(setup.user->second, setup.user->second,
                                                                   setup.user->second) != 0 ||
                       ::setresuid(setup.user->first, setup.user->first, setup.user->first) != 0))
      ::_exit(126);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (own_namespace) {
    char byte = 0;
    if (pid > 0 && ::read(made[0], &byte, 1) == 1 && write_id_maps(pid, setup.uid_map, setup.gid_map))
      [[maybe_unused]] const ssize_t go = ::write(mapped[1], &byte, 1);
    for (const int fd : {made[0], made[1], mapped[0], mapped[1]}) ::close(fd);  // a child left waiting ends
  }
  return pid;
}

// Waits for the process; its exit status, or 128 + the signal that ended it.
inline int wait_for(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Waits until the process is stopped (SIGSTOP, from the call seam); false if
// it ended instead.
inline bool wait_until_stopped(pid_t pid) {
  int raw = 0;
  return ::waitpid(pid, &raw, WUNTRACED) == pid && WIFSTOPPED(raw);
}

// The status of wait_for, or nothing if the process has not ended within
// `seconds` (a bound for a test that would otherwise hang, not a speed).
inline std::optional<int> wait_within(pid_t pid, int seconds) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    int raw = 0;
    if (::waitpid(pid, &raw, WNOHANG) == pid) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits until `file` holds `text` while the process runs; false if it ended
// first or nothing came within a minute.
inline bool wait_for_text(const fs::path& file, const std::string& text, pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (read_file(file).find(text) != std::string::npos) return true;
    siginfo_t ended{};  // looked at, left for the wait that follows
    if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// An expression data file of `genes` records of `samples` values, ten values
// a line, in which every gene after the first follows the one before it.
inline std::string data_text(int samples, int genes, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<std::vector<double>> x(genes, std::vector<double>(samples));
  for (int s = 0; s < samples; ++s)
    for (int j = 0; j < genes; ++j) x[j][s] = noise(rng) + (j > 0 ? 0.9 * x[j - 1][s] : 0.0);
  std::ostringstream text;
  for (int j = 0; j < genes; ++j)
    for (int s = 0; s < samples; ++s) {
      char value[32];
      std::snprintf(value, sizeof value, "%.6f", x[j][s]);
      text << value << ((s + 1) % 10 == 0 || s + 1 == samples ? "\n" : " ");
    }
  return text.str();
}

inline void write_data(const fs::path& file, int samples, int genes, unsigned seed = 1) {
  write_file(file, data_text(samples, genes, seed));
}

// The keys of one parameter group; an empty text leaves its key out.
struct Group {
  std::string sample_size, gene_number, gibbs_number, array_data, degree2, icont;
};

inline std::string group_text(const Group& g) {
  std::string text = "&INPUT_DATA\n";
  const auto add = [&](const char* key, const std::string& value) {
    if (!value.empty()) text += std::string("  ") + key + " = " + value + ",\n";
  };
  add("SAMPLE_SIZE", g.sample_size);
  add("GENE_NUMBER", g.gene_number);
  add("GIBBS_NUMBER", g.gibbs_number);
  add("ARRAY_DATA", g.array_data.empty() ? "" : "'" + g.array_data + "'");
  add("DEGREE2", g.degree2);
  add("ICONT", g.icont);
  return text + "/\n";
}

// The echo of the six keys; integers as they stand in 12 columns, the
// degree already in its 24 columns.
inline std::string echo(int samples, int genes, int gibbs, const std::string& array_data,
                        const std::string& degree2_field, int icont) {
  const auto integer = [](int v) {
    char field[16];
    std::snprintf(field, sizeof field, "%12d", v);
    return std::string(field);
  };
  // The 256-character name goes on after the key's line, 79 characters a line.
  std::string name = array_data;
  name.resize(256, ' ');
  std::string array_lines = " ARRAY_DATA      = \n";
  for (std::size_t at = 0; at < 256; at += 79)
    array_lines += " " + name.substr(at, 79) + (at + 79 >= 256 ? ",\n" : "\n");
  return " &INPUT_DATA\n"
         " SAMPLE_SIZE     =" + integer(samples) + ",\n"
         " GENE_NUMBER     =" + integer(genes) + ",\n"
         " GIBBS_NUMBER    =" + integer(gibbs) + ",\n" +
         array_lines +
         " DEGREE2 =" + degree2_field + ",\n"
         " ICONT   =" + integer(icont) + "\n"
         " /\n";
}

// The two lines of a data set's start on the console.
inline std::string open_lines(const std::string& parameter_file) { return " open : " + parameter_file + "\n \n"; }

// The name of a state file as the console shows it: alone on four lines.
inline std::string reading_lines(const std::string& label, const std::string& file) {
  std::string name = file;
  name.resize(256, ' ');
  return " " + label + "\n " + name.substr(0, 79) + "\n " + name.substr(79, 79) + "\n " + name.substr(158, 79) +
         "\n " + name.substr(237) + "\n";
}

// Every number of a free-format file, in order.
inline std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> values;
  std::istringstream in(text);
  for (double v; in >> v;) values.push_back(v);
  return values;
}

// A gene-by-gene matrix file read column by column into (i, j) -> v[(j-1)*n + i-1].
inline double at(const std::vector<double>& m, int n, int i, int j) {
  return m[static_cast<std::size_t>((j - 1) * n + (i - 1))];
}

}  // namespace quorix::e2e
