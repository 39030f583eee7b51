// Where the screen manager learns the screens: Qt's screens in the program,
// a table in tests.
#pragma once

#include <QRect>
#include <QSizeF>
#include <QString>
#include <vector>

// One screen as the windowing system describes it, in Qt's global space.
struct ScreenInfo {
  QString name;           // connector name: eDP, LVDS and DSI are built-in panels
  QRect geometry;         // the whole screen, in points
  QRect available;        // without panels and docks
  double devicePixelRatio = 1.0;
  QSizeF physicalSizeMm;  // 0 when the display does not say
};

class ScreenSource {
 public:
  virtual ~ScreenSource() = default;
  // The screens in the windowing system's order, the primary one first.
  virtual std::vector<ScreenInfo> screens() const = 0;
  // Index of the main screen (the screen of the focused window, else the
  // primary one); -1 when unknown.
  virtual int mainScreen() const = 0;
};
