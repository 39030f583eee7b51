// Preloaded into the player, it lets every flock through and appends the
// path of each file it is tried on, a line each, to the file ZPRT_FLOCK_LOG
// names.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

extern "C" int flock(int fd, int operation) {
  using flock_fn = int (*)(int, int);
  static const auto real = reinterpret_cast<flock_fn>(::dlsym(RTLD_NEXT, "flock"));
  if (const char* log = std::getenv("ZPRT_FLOCK_LOG")) {
    char link[64];
    char path[PATH_MAX + 1];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, PATH_MAX);
    const int out = n > 0 ? ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600) : -1;
    if (out >= 0) {
      path[n] = '\n';
      static_cast<void>(!::write(out, path, static_cast<size_t>(n) + 1));
      ::close(out);
    }
  }
  return real(fd, operation);
}
