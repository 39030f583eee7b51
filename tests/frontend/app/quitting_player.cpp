// The player on the real library, whose library is told to quit as soon as
// it runs, as a site's own Quit would: the shutdown it commands ends the
// player only after a minute, or at a signal, so that a test can hand it a
// request in between.
#include <QTimer>

#include "zivaron_app.h"

int main(int argc, char** argv) {
  // Lives as long as the process, as the program's own controller does.
  static ZprtController* controller = new ZprtController(ZprtApi::linked(), 60000);
  ZivaronApp app(argc, argv, *controller);
  QTimer::singleShot(0, &app, [] { controller->reportEvent(ZPRT_CONTROLLER_EVENT_QUIT); });
  return app.runPlayer(QStringLiteral(ZPRT_BUILD_RESOURCES));
}
