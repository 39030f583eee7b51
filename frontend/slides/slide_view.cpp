// The sprite view of a slide, swapping lead and vignette with the scale; the
// site's view uses it.
#include "slide_view.h"

#include <QNativeGestureEvent>
#include <algorithm>
#include <cmath>

#include "sprite_window.h"
#include "ui_zorder_mgr.h"

SlideView::SlideView(SpriteWindow* window) : SpriteView(window) {}
SlideView::~SlideView() = default;

// Needs slideData_ to be set; the setters assign it before calling this.
const SpriteData& SlideView::chosenSprite() const {
  return showsVignette() ? slideData_->vignette() : slideData_->lead();
}

void SlideView::setSlideData(const SlideData& slide) {
  // Data without either image counts as none, so what follows it is shown as first data, without
  // the update hook.
  if (slideData_ && (slideData_->lead().hasImage() || slideData_->vignette().hasImage())) {
    updateSlideData(slide);
    return;
  }
  slideData_ = std::make_unique<SlideData>(slide);
  setSprite(chosenSprite(), true);
}

void SlideView::updateSlideData(const SlideData& slide) {
  slideData_ = std::make_unique<SlideData>(slide);
  setSprite(chosenSprite(), true);
  onSlideDidUpdate();
}

void SlideView::replaceSlideData(const SlideData& slide) {
  slideData_ = std::make_unique<SlideData>(slide);
  // Below the medium scale only the data changes; the new lead is shown when the scale next
  // crosses medScale.
  if (!showsVignette()) setSprite(slideData_->lead(), true);
}

// std::clamp requires minScale() not to exceed maxScale().
double SlideView::onSpriteWillScaleFrom(double, double to) { return std::clamp(to, minScale(), maxScale()); }

void SlideView::onSpriteDidScaleFrom(double from, double to) {
  if (!slideData_) return;
  const double med = medScale();
  // The medium scale itself belongs to the lead, as in showsVignette: with 0.5, going from 0.6 to
  // 0.5 swaps nothing, and 0.5 to 0.49 brings the vignette.
  if (from >= med && to < med) {
    setSprite(slideData_->vignette());
    ++swaps_;
  } else if (from < med && to >= med) {
    setSprite(slideData_->lead());
    ++swaps_;
  }
}

void SlideView::magnify(double m) {
  if (std::fabs(m) < 1e-12) return;
  const double s = std::clamp(scale() + 0.5 * m, minScale(), maxScale());
  // At a limit the clamp gives back the current scale, and a further pinch the same way is
  // dropped.
  if (std::fabs(s - scale()) > 1e-12) setScale(s, true);
}

bool SlideView::event(QEvent* e) {
  // Pinches arrive only where the platform delivers them (not on X11).
  if (e->type() == QEvent::NativeGesture) {
    const auto* gesture = static_cast<QNativeGestureEvent*>(e);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      magnify(gesture->value());
      // A zoom is consumed here; other native gestures go on to SpriteView.
      return true;
    }
  }
  return SpriteView::event(e);
}

void SlideView::onMousePress(const QSinglePointEvent* event) {
  SpriteView::onMousePress(event);
  UIZOrderMgr::sharedInstance().raise(spriteWindow());
}

void SlideView::onStartMouseWheel(const QWheelEvent* event) {
  SpriteView::onStartMouseWheel(event);
  UIZOrderMgr::sharedInstance().raise(spriteWindow());
}
