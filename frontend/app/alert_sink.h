// The one place alerts are shown: a message box, or stderr and the trace
// where no screen can show one (the offscreen and minimal platforms).
#pragma once

#include <QString>

class AlertSink {
 public:
  // Blocks until the user closes the box.
  static void critical(const QString& text, const QString& informative = QString());
  static void information(const QString& text, const QString& informative = QString());
  // The fatal alert's text for `code`.
  static QString fatalText(int code);
};
