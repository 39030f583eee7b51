// A path from a first to a last point over a duration; the base jumps.
#pragma once

#include <QPointF>

class AnimCurve {
 public:
  virtual ~AnimCurve() = default;

  // Starts the curve at `first`; a duration of 0 or less is ignored.
  virtual void setStart(QPointF first, QPointF last, double durationMs);
  // Ends the curve at its last point.
  void gotoLast();
  // Advances by `stepMs`; the base does nothing.
  virtual void gotoNextWithStep(double stepMs) {}

  QPointF pos() const { return current_; }
  bool isLast() const { return isLast_; }
  double currentTime() const { return currentTime_; }

 protected:
  QPointF first_, last_;
  double duration_ = 0;
  bool isLast_ = true;
  QPointF current_;
  double currentTime_ = 0;
  double speedX_ = 0, speedY_ = 0;  // points per ms
};
