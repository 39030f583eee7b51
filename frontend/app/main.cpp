// The player: hands control to the application.
#include "trace.h"
#include "zivaron_app.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  ZivaronApp app(argc, argv);
  // Up to here a copy's start costs what the machine's load makes it cost;
  // a test tells it from the hand-over that follows by this line.
  Trace::line(QStringLiteral("started: process %1").arg(QCoreApplication::applicationPid()));
  return app.runPlayer(QStringLiteral(ZPRT_BUILD_RESOURCES));
}
