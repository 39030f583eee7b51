// The one place alerts are shown: on stderr and in the trace, and in a
// message box where a screen can show one (not the offscreen and minimal
// platforms).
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
