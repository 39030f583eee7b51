// Turns termination signals into calls on the main loop; the application
// installs it.
#include "signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

// The handler writes to the first end and the notifier reads the second; at file scope because a
// signal handler is passed no object.
int g_fds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onSignalCaught(int signo) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signo);
  [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);  // non-blocking: a full pipe drops it
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  // A second object gets no notifier, so isValid() is false and its destructor leaves the first
  // one's handlers and sockets alone.
  if (g_fds[0] >= 0) return;  // one per process
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
    g_fds[0] = g_fds[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    // Several signals may wait behind one activation: read until the non-blocking socket is empty.
    while (::read(g_fds[1], &byte, 1) == 1) {
      if (onSignal_) onSignal_(byte);
    }
  });
  // Handlers go in last, once the sockets they write to exist.
  struct sigaction action {};
  action.sa_handler = onSignalCaught;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : kSignals) ::sigaction(signo, &action, nullptr);
}

SignalPipe::~SignalPipe() {
  if (notifier_ == nullptr) return;
  struct sigaction action {};
  // Default actions return before the sockets close, so a later SIGTERM ends the process instead
  // of writing to a closed descriptor.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signo : kSignals) ::sigaction(signo, &action, nullptr);
  delete notifier_;
  ::close(g_fds[0]);
  ::close(g_fds[1]);
  g_fds[0] = g_fds[1] = -1;
}
