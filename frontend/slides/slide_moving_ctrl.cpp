// Drags a slide window, shrinking it against the screen's sides; the site's
// view uses it.
#include "slide_moving_ctrl.h"

#include <algorithm>
#include <cmath>

#include "zp_screen_mgr.h"

namespace {
// Scale gained or lost per point of pointer travel: 20 points change it by 0.1.
constexpr double kGrowPerPoint = 0.005;
}

QRectF SlideMovingCtrl::workarea() const { return ZPScreenMgr::sharedInstance().getScreenWorkarea(screenId_, true); }

// Only notes the press; the first onMove to a different point runs lazyStartMove from here, so a
// plain click changes neither scale nor position.
void SlideMovingCtrl::onStartMove(QPointF m) {
  MovingCtrl::onStartMove(m);
  lazyStartMove_ = true;
  startMovePos_ = prevMousePos_ = m;
}

void SlideMovingCtrl::lazyStartMove(QPointF start) {
  lazyStartMove_ = false;
  prevMousePos_ = start;
  SlideView& v = *slide_;
  const QPointF grab = v.translateGlobalToCanvas(start, true);
  scaleParameters_[0].pos = grab;
  scale_ = v.scale();
  // The scale found here becomes the ceiling of the drag: 0.6 with a maximum of 1.2 keeps the
  // ratio 0.5. Once a drag has touched a side the old ratio stays, so the slide can grow back
  // instead of being held at its shrunken size.
  if (!touchScreenBorder_ && v.maxScale() > 0) normScaleMax_ = v.scale() / v.maxScale();
  scaleMin_ = v.minScale();
  scaleMax_ = v.maxScale() * normScaleMax_;
  slideOutsideScreen_ = !v.isInsideScreen();
  slideInAutoresize_ = std::fabs(scale_ - scaleMax_) > 1e-12 ? true : slideOutsideScreen_;
  rectSlideAtMaxScale_ = v.canvasWithScale(scaleMax_);
  // Puts the grabbed point at the origin, so adding a pointer position gives the full-size slide's
  // rectangle on screen. A grab at (100, 50) with scaleMax_ 0.5 gives a top left of (-50, -25).
  rectSlideAtMaxScale_.moveTopLeft(-scaleMax_ * grab);
  spritePos_ = v.pos();
  screenId_ = v.screenId();
  computeAllParameters();
  if (touchScreenBorder_) v.resizeWindow(scaleMax_);
}

void SlideMovingCtrl::computeAllParameters() {
  if (!slide_ || !slide_->slideData()) return;
  const QRectF lz = slide_->slideData()->lead().used_zone_to_canvas();
  const QRectF vz = slide_->slideData()->vignette().used_zone_to_canvas();
  const double x = lz.x(), y = lz.y(), w = lz.width(), h = lz.height();
  scaleParameters_[1].pos = QPointF(x + 0.5 * w, y + 0.7 * h);
  scaleParameters_[2].pos = QPointF(x + 0.3 * w, y + 0.5 * h);
  scaleParameters_[3].pos = QPointF(x + 0.7 * w, y + 0.5 * h);
  scaleParameters_[4].pos = QPointF(x + 0.5 * w, y + 0.3 * h);
  const QPointF grab = scaleParameters_[0].pos;
  const auto fill = [](double out[4], const QRectF& z, QPointF pos) {
    // Distances to the left, largest-y, right and smallest-y edges, in the order of Side; y grows
    // downward, so `top` goes with the lower edge. Room times 1 / distance is the scale at which
    // that edge just fits; a distance of 0 gives the factor 1 instead of a division by zero.
    const double d[4] = {pos.x() - z.x(), z.y() + z.height() - pos.y(), z.x() + z.width() - pos.x(), pos.y() - z.y()};
    for (int i = 0; i < 4; ++i) out[i] = d[i] != 0 ? 1 / d[i] : 1.0;
  };
  for (Params& p : scaleParameters_) {
    // At scaleMax_ the reference point lies at the pointer minus this offset.
    p.posDrag = scaleMax_ * (grab - p.pos);
    fill(p.lead, lz, p.pos);
    fill(p.vignette, vz, p.pos);
  }
}

double SlideMovingCtrl::computeScaleWithDist(double room, const Params& param, int side) const {
  const double t = room * param.lead[side];
  const double med = slide_->medScale();
  // With medScale 0.5, room 80, lead distance 200 and vignette distance 100, t is 0.4, so the
  // vignette's 0.8 is capped at 0.4999.
  if (med > t) return std::min(room * param.vignette[side], med - 0.0001);  // the vignette stays shown
  return t;
}

// The sides are tested with the slide at scaleMax_, not at its current scale, and the smallest
// fitting scale wins. touchScreenBorder_ is set here but not cleared.
double SlideMovingCtrl::computeScale(QPointF m, bool touch[4]) {
  double r = scaleMax_;
  const QRectF& R = rectSlideAtMaxScale_;
  const QRectF W = workarea();
  const QPointF grab = scaleParameters_[0].pos;
  const auto apply = [&](int side, const Params& ref, double room) {
    touch[side] = true;
    touchScreenBorder_ = true;
    r = std::min(r, computeScaleWithDist(room, ref, side));
  };
  if (R.x() + m.x() < W.x()) {
    // A grab close to the edge would make the scale jump with each point of motion, so the
    // reference stays at least 30% of the lead's zone away from the side tested.
    const Params& ref = grab.x() < scaleParameters_[2].pos.x() ? scaleParameters_[2] : scaleParameters_[0];
    apply(left, ref, m.x() - ref.posDrag.x() - W.x());
  }
  if (R.y() + m.y() + R.height() > W.y() + W.height()) {
    const Params& ref = scaleParameters_[1].pos.y() > grab.y() ? scaleParameters_[0] : scaleParameters_[1];
    apply(top, ref, W.y() + W.height() - (m.y() - ref.posDrag.y()));
  }
  if (R.x() + m.x() + R.width() > W.x() + W.width()) {
    const Params& ref = grab.x() < scaleParameters_[3].pos.x() ? scaleParameters_[0] : scaleParameters_[3];
    apply(right, ref, W.x() + W.width() - (m.x() - ref.posDrag.x()));
  }
  if (R.y() + m.y() < W.y()) {
    const Params& ref = scaleParameters_[4].pos.y() > grab.y() ? scaleParameters_[4] : scaleParameters_[0];
    apply(bottom, ref, m.y() - ref.posDrag.y() - W.y());
  }
  return r;
}

void SlideMovingCtrl::onMove(QPointF m) {
  MovingCtrl::onMove(m);
  if (!slide_ || !slide_->slideData() || m == prevMousePos_) return;
  if (lazyStartMove_) lazyStartMove(startMovePos_);
  // A screen change runs the move again on the new work area, once per screen.
  for (int attempt = 0; attempt <= ZPScreenMgr::maxScreens; ++attempt) {
    SlideView& v = *slide_;
    const QPointF d = m - prevMousePos_;
    bool touch[4] = {false, false, false, false};
    const double touchScale = computeScale(m, touch);
    const bool touching = touch[left] || touch[top] || touch[right] || touch[bottom];
    const double h = v.scale();
    double s;
    if (!touching && h < scaleMax_) {
      s = h + kGrowPerPoint * std::max(std::fabs(d.x()), std::fabs(d.y()));
    } else if (touching && slideInAutoresize_) {
      // Each touched side grows the slide by the motion away from it; while
      // the slide lies outside the screen, shrinks it by the motion toward it.
      double c[4] = {h, h, h, h};
      if (!slideOutsideScreen_) {
        if (touch[left] && d.x() > 0) c[left] = h + kGrowPerPoint * d.x();
        if (touch[top] && d.y() < 0) c[top] = h + kGrowPerPoint * -d.y();
        if (touch[right] && d.x() < 0) c[right] = h + kGrowPerPoint * -d.x();
        if (touch[bottom] && d.y() > 0) c[bottom] = h + kGrowPerPoint * d.y();
        // The cap also shrinks the slide at once when touchScale falls below the current scale.
        s = std::min(touchScale, std::max({h, c[0], c[1], c[2], c[3]}));
      } else {
        if (touch[left] && d.x() < 0) c[left] = h + kGrowPerPoint * d.x();
        if (touch[top] && d.y() > 0) c[top] = h - kGrowPerPoint * d.y();
        if (touch[right] && d.x() > 0) c[right] = h - kGrowPerPoint * d.x();
        if (touch[bottom] && d.y() < 0) c[bottom] = h + kGrowPerPoint * d.y();
        // A slide lying outside shrinks gradually instead of snapping to fit: at 0.8 with
        // touchScale 0.5, 10 points further left against the left side give 0.75.
        s = std::max(touchScale, std::min({h, c[0], c[1], c[2], c[3]}));
      }
    } else {
      s = touchScale;
    }
    s = std::min(scaleMax_, std::max(scaleMin_, s));
    scale_ = s;
    if (slideInAutoresize_ && std::fabs(s - scaleMax_) < 1e-12 && v.isInsideScreen()) {
      slideInAutoresize_ = slideOutsideScreen_ = false;
    }
    const SlideData& data = *v.slideData();
    // The view still has its old scale here, so the sprite is picked by s; the two sprites may
    // have different resize points.
    const QPointF rp = (s < v.medScale() ? data.vignette() : data.lead()).resize_point();
    spritePos_ = m - (scaleParameters_[0].pos - rp) * s;
    const int screen = ZPScreenMgr::sharedInstance().getScreenId(spritePos_, screenId_);
    if (screen == screenId_) {
      v.setScale(s);
      v.setPos(spritePos_, true);
      prevMousePos_ = m;
      return;
    }
    // Neither the view nor prevMousePos_ has changed yet, so the next pass repeats the same motion
    // without adding its growth twice.
    screenId_ = screen;
  }
}

void SlideMovingCtrl::onStopMove(QPointF m) {
  MovingCtrl::onStopMove(m);
  // The pointer never moved, so no drag was set up and there is no new scale to apply.
  if (lazyStartMove_) {
    lazyStartMove_ = false;
    startMovePos_ = QPointF();
    return;
  }
  slideOutsideScreen_ = false;
  if (slide_) slide_->resizeWindow(scale_);
}

void SlideMovingCtrl::onSlideUpdate() {
  if (!slide_ || !slide_->isMoving() || lazyStartMove_) return;
  slideInAutoresize_ = touchScreenBorder_;
  slideOutsideScreen_ = !slide_->isInsideScreen();
  // The new slide may have other used zones; the grabbed point and scaleMax_ stay those of the
  // drag's start.
  computeAllParameters();
}

void SlideMovingCtrl::onNewSize() {
  MovingCtrl::onNewSize();
  // A size that fits the screen clears the flag, so the next drag takes it as the new ceiling.
  if (slide_) touchScreenBorder_ = !slide_->isInsideScreen();
}
