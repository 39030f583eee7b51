// The player on the real library but for one call: every leap-to link event
// fails, so that a link handed over ends in the fatal alert, the path the
// player takes on a fault of its own.
#include "zivaron_app.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  static ZprtApi api = ZprtApi::linked();
  api.zprt_controller_event_open_ltz_report = [](int32_t, const address_text_record*, int32_t* status) {
    if (status != nullptr) *status = 201103999;
    return 0;
  };
  // Lives as long as the process, as the program's own controller does.
  static ZprtController* controller = new ZprtController(api);
  ZivaronApp app(argc, argv, *controller);
  return app.runPlayer(QStringLiteral(ZPRT_BUILD_RESOURCES));
}
