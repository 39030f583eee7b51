// The animation clock; the sprite glide runs on it.
#include "anim_timer.h"

#include <QTimer>
#include <QWidget>

#include "anim_listener.h"
#include "window_life.h"

namespace {

const QString internal_delayed_start = QStringLiteral("start");

}  // namespace

AnimTimer::AnimTimer() = default;

AnimTimer::~AnimTimer() {
  delayed_.cancelAll();
  dropTimer();
  // Gives back a hold still in force; the listener is not told of the end.
  if (holding_ && keptWindow_) WindowLife::unhold(keptWindow_);
}

void AnimTimer::setDuration(int ms) {
  if (isRunning_) {
    // With 300 set and 100 elapsed, asking for 50 gives 200; onAnimTimeout compares it with the
    // time since the last start().
    const int left = duration_ - chrono_.elapsed(Chrono::milliseconds);
    duration_ = ms > left ? ms : left;
  } else {
    duration_ = ms;
  }
}

void AnimTimer::start() {
  delayed_.cancel(internal_delayed_start);
  chrono_.restart();
  // Already ticking: only the clock starts over, and onStartAnimation is not repeated.
  if (animTimer_) {
    syncHold();
    return;
  }
  isRunning_ = true;
  animTimer_ = new QTimer(this);
  animTimer_->setTimerType(Qt::PreciseTimer);
  animTimer_->setInterval(1000 / frameRate);
  connect(animTimer_, &QTimer::timeout, this, [this] { onAnimTimeout(); });
  animTimer_->start();
  syncHold();
  if (listener_) listener_->onStartAnimation();
}

void AnimTimer::startWithDelay(int ms) {
  delayed_.cancel(internal_delayed_start);
  if (ms < 1) {
    start();
    return;
  }
  if (!animTimer_) delayed_.schedule(internal_delayed_start, ms, [this] { start(); });
  syncHold();
}

void AnimTimer::stop() {
  if (!isRunning_) return;
  delayed_.cancel(internal_delayed_start);
  isRunning_ = false;
  if (animTimer_) {
    // The timer goes before the listener is told, so a start() from onCancelAnimation makes a new
    // one.
    dropTimer();
    syncHold();
    if (listener_) listener_->onCancelAnimation();
  }
  syncHold();
}

void AnimTimer::onAnimTimeout() {
  const int t = chrono_.elapsed(Chrono::milliseconds);
  if (t < previousTime_) {
    previousTime_ = t;  // the clock was restarted
    return;
  }
  if (t >= duration_) {
    if (listener_) listener_->onFinishAnimation();
    // A start() from onFinishAnimation finds the timer still there and only restarts the clock, so
    // a second reading below duration_ means go on ticking; otherwise the run ends here.
    const int again = chrono_.elapsed(Chrono::milliseconds);
    if (again < duration_) {
      previousTime_ = again;  // the listener started a new animation
    } else {
      dropTimer();
      isRunning_ = false;
    }
    syncHold();
    return;
  }
  if (listener_) listener_->onAnimation(t, t - previousTime_);
  previousTime_ = t;
}

void AnimTimer::dropTimer() {
  if (!animTimer_) return;
  animTimer_->stop();
  // This can run inside the timer's own timeout signal, where deleting it at once would be unsafe.
  animTimer_->deleteLater();
  animTimer_ = nullptr;
}

void AnimTimer::setKeptWindow(QWidget* window) {
  // The old window's hold is released before the pointer changes, or it would never be given back.
  if (holding_ && keptWindow_) WindowLife::unhold(keptWindow_);
  holding_ = false;
  keptWindow_ = window;
  syncHold();
}

void AnimTimer::syncHold() {
  const bool busy = animTimer_ != nullptr || delayed_.isPending(internal_delayed_start);
  // holding_ records whether a hold is out, so repeated calls neither hold twice nor release
  // twice.
  if (busy == holding_ || !keptWindow_) return;
  holding_ = busy;
  if (busy) {
    WindowLife::hold(keptWindow_);
  } else {
    WindowLife::unhold(keptWindow_);  // may delete the window later, and this clock with it
  }
}
