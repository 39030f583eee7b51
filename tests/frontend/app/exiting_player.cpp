// The player on the real library, whose pastille menu's Exit is chosen at
// SIGUSR1: the event goes through the controller as the menu's own does.
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

#include "zivaron_app.h"

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onExit(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return 2;
  // Lives as long as the process, as the program's own controller does.
  static ZprtController* controller = new ZprtController(ZprtApi::linked());
  ZivaronApp app(argc, argv, *controller);
  QSocketNotifier chosen(g_pipe[1], QSocketNotifier::Read);
  QObject::connect(&chosen, &QSocketNotifier::activated, &app, [] {
    char byte = 0;
    if (::read(g_pipe[1], &byte, 1) == 1) controller->reportEvent(ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT);
  });
  std::signal(SIGUSR1, onExit);
  return app.runPlayer(QStringLiteral(ZPRT_BUILD_RESOURCES));
}
