// Drags a slide window: the grabbed point stays under the pointer, and the
// slide shrinks while it is pushed against the sides of the screen's work
// area (switching to the vignette when small enough), growing back as it
// leaves them.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QRectF>

#include "moving_ctrl.h"
#include "slide_view.h"

class SlideMovingCtrl : public MovingCtrl {
 public:
  // Drags `slide` (not owned; the view owns its controllers).
  explicit SlideMovingCtrl(SlideView* slide) : slide_(slide) {}

  // `m`: global pointer positions. Nothing moves until the pointer does.
  void onStartMove(QPointF m) override;
  void onMove(QPointF m) override;
  void onStopMove(QPointF m) override;
  // A new slide arrived during a drag.
  void onSlideUpdate();
  // The user finished scaling the window.
  void onNewSize() override;

  double scale() const { return scale_; }
  bool lazyStartPending() const { return lazyStartMove_; }

 private:
  struct Params {
    double lead[4] = {1, 1, 1, 1};
    double vignette[4] = {1, 1, 1, 1};
    QPointF pos;
    QPointF posDrag;
  };
  enum Side { left = 0, top = 1, right = 2, bottom = 3 };

  void lazyStartMove(QPointF start);
  void computeAllParameters();
  double computeScale(QPointF m, bool touch[4]);
  double computeScaleWithDist(double room, const Params& param, int side) const;
  QRectF workarea() const;

  QPointer<SlideView> slide_;
  QPointF prevMousePos_;
  QPointF startMovePos_;
  QRectF rectSlideAtMaxScale_;
  bool slideInAutoresize_ = false;
  bool slideOutsideScreen_ = false;
  bool touchScreenBorder_ = false;
  bool lazyStartMove_ = false;
  double scaleMin_ = 1, scaleMax_ = 1, normScaleMax_ = 1;
  int screenId_ = 0;
  Params scaleParameters_[5];
};
