// One BLAS thread a process unless the user asks for more. Both programs are
// single-threaded by design, but OpenBLAS starts a thread per core in its
// library constructor, before main could call openblas_set_num_threads; and
// such a call would override the user's own OPENBLAS_NUM_THREADS.
//
// The executable's .preinit_array runs before the constructor of any shared
// library. A setenv there does not last: the C library's own initialisation,
// which comes after it, sets the environment back to the one the process was
// given. So when OPENBLAS_NUM_THREADS is not set, the program executes itself
// again, at once, with the variable added; no library has started anything
// yet, and the process keeps its id, arguments and descriptors.
//
// This object is linked into each program directly (an object library, not
// the toolkit archive, from which the linker would drop it, as nothing calls
// into it).
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char blas_threads_key[] = "OPENBLAS_NUM_THREADS=";
char one_blas_thread[] = "OPENBLAS_NUM_THREADS=1";

void one_blas_thread_unless_set(int, char** argv, char** envp) {
  std::size_t n = 0;
  for (; envp != nullptr && envp[n] != nullptr; ++n)
    if (std::strncmp(envp[n], blas_threads_key, sizeof blas_threads_key - 1) == 0) return;

  // The program's own path, so that the process keeps its name (executing
  // /proc/self/exe itself would rename it "exe").
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return;
  path[length] = '\0';

  // Nothing of C++ has started yet: plain C allocation, released only when
  // the program goes on as it is.
  auto** env = static_cast<char**>(std::malloc((n + 2) * sizeof(char*)));
  if (env == nullptr) return;
  for (std::size_t k = 0; k < n; ++k) env[k] = envp[k];
  env[n] = one_blas_thread;
  env[n + 1] = nullptr;
  execve(path, argv, env);
  // Not executable again (the file was replaced or removed since): the run
  // goes on with the library's own default.
  std::free(env);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const set_blas_thread_default)(int, char**, char**) =
    one_blas_thread_unless_set;

}  // namespace
