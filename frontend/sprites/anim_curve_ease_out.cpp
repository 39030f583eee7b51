// An ease-out path; the sprite glide uses it.
#include "anim_curve_ease_out.h"

void AnimCurveEaseOut::setStart(QPointF first, QPointF last, double durationMs) {
  // The base ignores such a duration too; going on would divide by it and spoil the speeds of a
  // running curve.
  if (!(durationMs > 0)) return;
  AnimCurve::setStart(first, last, durationMs);
  speedX_ = 2 * (last.x() - first.x()) / durationMs;
  speedY_ = 2 * (last.y() - first.y()) / durationMs;
  // Half the true acceleration, so gotoNextWithStep needs no 1/2: 0 to 100 in 200 ms gives speed 1
  // and -0.0025, hence 75 at 100 ms.
  accelerationX_ = (first.x() - last.x()) / (durationMs * durationMs);
  accelerationY_ = (first.y() - last.y()) / (durationMs * durationMs);
}

void AnimCurveEaseOut::gotoNextWithStep(double stepMs) {
  if (stepMs < 0 || isLast_) return;
  currentTime_ += stepMs;
  if (currentTime_ >= duration_) {
    gotoLast();
    return;
  }
  const double t = currentTime_;
  current_ = QPointF(first_.x() + speedX_ * t + accelerationX_ * t * t, first_.y() + speedY_ * t + accelerationY_ * t * t);
}
