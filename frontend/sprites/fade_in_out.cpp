// Fades windows in and out; the pastille, the sites and the order manager
// call it.
#include "fade_in_out.h"

#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include "window_life.h"

namespace {

void internal_fade(QWidget* window, double from, double to) {
  auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
  animation->setDuration(FadeInOut::fadeMs);
  animation->setStartValue(from);
  animation->setEndValue(to);
  WindowLife::hold(window);
  QPointer<QWidget> guard(window);
  // A newer fade of the same window stops this one without finishing it; it
  // is deleted either way.
  QObject::connect(animation, &QObject::destroyed, [guard] { WindowLife::unhold(guard); });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

void FadeInOut::fadeWindowIn(QWidget* window) {
  if (!window) return;
  window->setWindowOpacity(0);
  window->show();
  internal_fade(window, 0, 1);
}

void FadeInOut::fadeWindowOut(QWidget* window) {
  if (!window) return;
  internal_fade(window, window->windowOpacity(), 0);
  WindowLife::hold(window);
  QTimer::singleShot(orderOutMs, window, [window] {
    window->hide();
    WindowLife::unhold(window);
  });
}
