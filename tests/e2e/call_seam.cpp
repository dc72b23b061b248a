// Preloaded into a program under test (LD_PRELOAD). It notes each rename,
// fsync and syncfs the program makes, a line each, in the file QUORIX_SEAM_CALLS names;
// and when QUORIX_SEAM_SIGNAL is "N SIG", it sends signal SIG to the process
// just before the program's N-th rename (counted from 1); SIGSTOP holds the
// program there, amid its renames, until the test lets it go on;
// QUORIX_SEAM_FSYNC_SIGNAL does the same before the N-th fsync (the first one
// writes out the first result file, when the chain has ended and before its
// folder is locked). So an end-to-end
// test meets a chosen moment of the renames every time, whatever the timing,
// and sees the calls without tracing the process. It also notes each file the
// program opens for reading (fopen, open), and can hold the program before it
// opens a chosen one, the first time or every time (QUORIX_SEAM_OPEN_SIGNAL),
// and before its N-th look at a chosen name (stat, fstatat:
// QUORIX_SEAM_LOOK_SIGNAL). When QUORIX_SEAM_SPARE_THREAD
// is set, it starts an idle thread in the program before main that blocks no
// signal, so a signal sent while the main thread holds its stop signals lands
// on another thread every time.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::atomic<int> renames_begun{0};
std::atomic<int> fsyncs_begun{0};

// Sends the signal that `setting` ("N SIG") orders before call number `number`.
void signal_if_ordered(const char* setting, int number) {
  const char* order = std::getenv(setting);
  if (order == nullptr) return;
  int at = 0;
  int signal = 0;
  if (std::sscanf(order, "%d %d", &at, &signal) == 2 && at == number) ::kill(::getpid(), signal);
}

// One write a line, appended, so that the lines of several threads or
// processes never mix. Opened by openat, which the seam leaves alone, so that
// a note is no open of the program's.
void note(const std::string& line) {
  const char* path = std::getenv("QUORIX_SEAM_CALLS");
  if (path == nullptr) return;
  const int fd = ::openat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());  // a lost line shows in the test
  ::close(fd);
}

template <class Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string path_of(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path);
  return n < 0 ? "?" : std::string(path, static_cast<std::size_t>(n));
}

// The last component of a path.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// QUORIX_SEAM_OPEN_SIGNAL "NAME SIG": signal SIG just before the first open
// of a file named NAME (its last component); "NAME SIG every": before each.
void signal_before_open(const char* path) {
  static std::atomic<bool> signalled{false};
  const char* order = std::getenv("QUORIX_SEAM_OPEN_SIGNAL");
  if (order == nullptr || path == nullptr) return;
  char name[256] = {};
  char every[8] = {};
  int signal = 0;
  const int fields = std::sscanf(order, "%255s %d %7s", name, &signal, every);
  if (fields < 2 || std::strcmp(base_name(path), name) != 0) return;
  const bool each = fields == 3 && std::strcmp(every, "every") == 0;
  if (each || !signalled.exchange(true)) ::kill(::getpid(), signal);
}

// QUORIX_SEAM_LOOK_SIGNAL "NAME N SIG": signal SIG just before the N-th look
// at a file named NAME (counted from 1).
void signal_before_look(const char* path) {
  static std::atomic<int> looks{0};
  const char* order = std::getenv("QUORIX_SEAM_LOOK_SIGNAL");
  if (order == nullptr || path == nullptr) return;
  char name[256] = {};
  int at = 0;
  int signal = 0;
  if (std::sscanf(order, "%255s %d %d", name, &at, &signal) == 3 && std::strcmp(base_name(path), name) == 0 &&
      ++looks == at)
    ::kill(::getpid(), signal);
}

// Notes a file opened for reading, with the device and inode it got.
void note_opened(const char* path, int fd) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0)
    note("open " + std::string(path) + " " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "\n");
}

void* idle(void*) {
  for (;;) ::pause();
}

__attribute__((constructor)) void start_spare_thread() {
  if (std::getenv("QUORIX_SEAM_SPARE_THREAD") == nullptr) return;
  sigset_t none;
  sigemptyset(&none);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setsigmask_np(&attributes, &none);
  pthread_t spare;
  if (::pthread_create(&spare, &attributes, idle, nullptr) != 0) std::abort();  // the test would prove nothing
  pthread_attr_destroy(&attributes);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  signal_if_ordered("QUORIX_SEAM_SIGNAL", ++renames_begun);
  const int result = real(from, to);
  const int error = errno;
  note("rename " + std::string(from) + " " + to + " = " + std::to_string(result) + "\n");
  errno = error;
  return result;
}

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  signal_if_ordered("QUORIX_SEAM_FSYNC_SIGNAL", ++fsyncs_begun);
  const int result = real(fd);
  const int error = errno;
  note("fsync " + path_of(fd) + " = " + std::to_string(result) + "\n");
  errno = error;
  return result;
}

// Each file the program opens for reading, with the device and inode it got,
// so that a test sees which file of a name the program read, by a stream
// (fopen) or by a descriptor (open); each open may be held first
// (QUORIX_SEAM_OPEN_SIGNAL): SIGSTOP holds the program there, between the
// files it reads, until the test lets it go on.
extern "C" FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  signal_before_open(path);
  FILE* file = real(path, mode);
  const int error = errno;
  if (file != nullptr) note_opened(path, ::fileno(file));
  errno = error;
  return file;
}

extern "C" int open(const char* path, int flags, ...) {
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;  // passed after the flags where they ask for one
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  signal_before_open(path);
  const int fd = real(path, flags, mode);
  const int error = errno;
  if ((flags & O_ACCMODE) == O_RDONLY) note_opened(path, fd);
  errno = error;
  return fd;
}

// On a 64-bit system, open under the name that a program built for large files calls.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));

// The program's looks at a name, each of which may be held first
// (QUORIX_SEAM_LOOK_SIGNAL): SIGSTOP holds it there, amid a check of what
// stands at its names, until the test lets it go on.
extern "C" int stat(const char* path, struct stat* st) {
  static const auto real = next<int (*)(const char*, struct stat*)>("stat");
  signal_before_look(path);
  return real(path, st);
}

extern "C" int fstatat(int dir, const char* path, struct stat* st, int flags) {
  static const auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  signal_before_look(path);
  return real(dir, path, st, flags);
}

extern "C" int syncfs(int fd) {
  static const auto real = next<int (*)(int)>("syncfs");
  const int result = real(fd);
  const int error = errno;
  note("syncfs " + path_of(fd) + " = " + std::to_string(result) + "\n");
  errno = error;
  return result;
}
