// Lists the screens Qt knows; the screen manager reads it unless a test
// gives another source.
#include "qt_screen_source.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

std::vector<ScreenInfo> QtScreenSource::screens() const {
  std::vector<ScreenInfo> out;
  for (QScreen* s : QGuiApplication::screens()) {
    out.push_back(ScreenInfo{s->name(), s->geometry(), s->availableGeometry(), s->devicePixelRatio(), s->physicalSize()});
  }
  return out;
}

int QtScreenSource::mainScreen() const {
  QScreen* main = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->screen() : nullptr;
  if (!main) main = QGuiApplication::primaryScreen();
  const int index = static_cast<int>(QGuiApplication::screens().indexOf(main));
  return index;
}
