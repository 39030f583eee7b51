// The player: hands control to the application.
#include "zivaron_app.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  ZivaronApp app(argc, argv);
  return app.runPlayer(QStringLiteral(ZPRT_BUILD_RESOURCES));
}
