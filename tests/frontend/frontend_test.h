// What the front-end's tests share: one QApplication for the whole program,
// on the offscreen platform unless the caller chose another, and a table of
// screens standing in for the windowing system's.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <vector>

#include "fade_in_out.h"
#include "screen_source.h"

class FrontendEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "frontend_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    // Windows let go during a fade live until it ends: it ends, and the
    // deletions it posts run, before the application goes.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < FadeInOut::orderOutMs + 100) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    delete app_;
  }

 private:
  QApplication* app_ = nullptr;
};

inline ::testing::Environment* const frontend_environment =
    ::testing::AddGlobalTestEnvironment(new FrontendEnvironment);

class TableScreenSource : public ScreenSource {
 public:
  std::vector<ScreenInfo> screens() const override { return table; }
  int mainScreen() const override { return main; }

  std::vector<ScreenInfo> table;
  int main = 0;
};

// A screen without panels, in Qt's global space.
inline ScreenInfo frontend_screen(const char* name, QRect geometry, QRect available = QRect(), double widthMm = 0) {
  return ScreenInfo{QString::fromLatin1(name), geometry, available.isNull() ? geometry : available, 1.0,
                    QSizeF(widthMm, 0)};
}
