// The front-end's trace: one line per event, command and alert, appended to
// the file named by ZIVARON_PLAYER_TRACE. Never holds what the user typed.
#pragma once

#include <QString>

class Trace {
 public:
  static bool enabled();
  // Appends `text` as one line, flushed at once.
  static void line(const QString& text);
};
