// Preloaded into a player, it stops the process as it starts to listen (its
// first listen only), so that a test holds the first copy between taking its
// lock and naming its socket for as long as it likes, as a busy machine may;
// SIGCONT goes on.
#include <dlfcn.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>

extern "C" int listen(int fd, int backlog) {
  using Listen = int (*)(int, int);
  static const auto next = reinterpret_cast<Listen>(::dlsym(RTLD_NEXT, "listen"));
  static std::atomic<bool> stopped{false};
  if (!stopped.exchange(true)) ::raise(SIGSTOP);
  return next(fd, backlog);
}
