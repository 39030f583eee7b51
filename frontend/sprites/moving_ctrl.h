// The base of the controllers that move a sprite along a gesture or a glide.
#pragma once

#include <QPointF>

class MovingCtrl {
 public:
  virtual ~MovingCtrl() = default;
  virtual void onStartMove(QPointF p) {}
  virtual void onMove(QPointF p) {}
  virtual void onStopMove(QPointF p) {}
  virtual void onNewSize() {}

 protected:
  double scale_ = 1.0;    // the sprite's scale when the move began
  QPointF spritePos_;     // the position the move asked for last
};
