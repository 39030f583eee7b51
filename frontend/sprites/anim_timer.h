// The animation clock: a 10 ms repeating timer measured against the monotonic
// clock, telling its listener each tick until the duration has passed.
#pragma once

#include <QObject>
#include <QPointer>

#include "chrono.h"
#include "delayed_calls.h"

class AnimListener;
class QTimer;
class QWidget;

class AnimTimer : public QObject {
 public:
  static constexpr int frameRate = 100;  // ticks per second

  AnimTimer();
  ~AnimTimer() override;

  // The listener (not owned) hears start, ticks, finish and cancel.
  void setListener(AnimListener* listener) { listener_ = listener; }
  // While running: the larger of `ms` and what is left of the old duration.
  void setDuration(int ms);
  // Restarts the clock; starts ticking (and tells onStartAnimation) unless
  // already ticking. A pending delayed start is dropped.
  void start();
  // Starts after `ms` (below 1: at once), unless already ticking. A pending
  // delayed start is replaced.
  void startWithDelay(int ms);
  // Stops ticking and tells onCancelAnimation; nothing when not running.
  void stop();
  // A window kept alive (WindowLife) while the clock ticks or waits to start.
  void setKeptWindow(QWidget* window);

  bool isRunning() const { return isRunning_; }
  bool isTicking() const { return animTimer_ != nullptr; }
  int duration() const { return duration_; }

 private:
  void onAnimTimeout();
  void dropTimer();
  void syncHold();

  AnimListener* listener_ = nullptr;
  QTimer* animTimer_ = nullptr;
  bool isRunning_ = false;
  int duration_ = 0;
  int previousTime_ = 0;
  Chrono chrono_;
  DelayedCalls delayed_{this};
  QPointer<QWidget> keptWindow_;
  bool holding_ = false;
};
