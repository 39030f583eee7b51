// A path over a duration that jumps to its end; the eased curves build on it.
#include "anim_curve.h"

void AnimCurve::setStart(QPointF first, QPointF last, double durationMs) {
  if (!(durationMs > 0)) return;
  first_ = first;
  last_ = last;
  duration_ = durationMs;
  current_ = first;
  currentTime_ = 0;
  isLast_ = false;
  speedX_ = speedY_ = 0;
}

void AnimCurve::gotoLast() {
  current_ = last_;
  currentTime_ = duration_;
  isLast_ = true;
}
