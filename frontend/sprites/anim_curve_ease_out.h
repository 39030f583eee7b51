// Leaves the first point at full speed and reaches the last with speed 0:
// p(t) = F + 2(L - F) t / d + (F - L) t^2 / d^2.
#pragma once

#include "anim_curve.h"

class AnimCurveEaseOut : public AnimCurve {
 public:
  void setStart(QPointF first, QPointF last, double durationMs) override;
  // Nothing for a negative step or at the end; at or past the duration the
  // curve ends at its last point.
  void gotoNextWithStep(double stepMs) override;

 private:
  double accelerationX_ = 0, accelerationY_ = 0;  // points per ms squared
};
