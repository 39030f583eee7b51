// The content of a site window; the site's window controller makes it.
#include "ui_zsite_view.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "ui_zsite_controller.h"
#include "zp_screen_mgr.h"

// Passes mouse input to the site's controller and splits the window's motion among three helpers
// it owns, for dragging, scaling and animation. Gestures run as start, step and stop; the steps
// act only while the base class reports the gesture as running. Finished drags and scalings are
// posted through the controller before the window is brought back to the screen, and openAt has to
// set up the opening move before startShowAnim can run it.
UIZsiteView::UIZsiteView(SpriteWindow* window, UIZsiteController* controller)
    : SlideView(window),
      controller_(controller),
      movingCtrl_(std::make_unique<SlideMovingCtrl>(this)),
      scaleCtrl_(std::make_unique<SpriteScaleCtrl>(this)),
      animCtrl_(std::make_unique<SpriteAnimCtrl>(this)) {
  setObjectName(QStringLiteral("_siteView"));
}

UIZsiteView::~UIZsiteView() = default;

// Starts at the centre of the active screen's work area and prepares the move to the target. The
// longer axis sets the duration at 0.8 ms per unit, at least 300 ms: a distance of 1000 takes 800
// ms, one of 200 takes 300. A target at the centre needs no animation.
void UIZsiteView::openAt(QPointF target) {
  ZPScreenMgr& screens = ZPScreenMgr::sharedInstance();
  const QPointF centre = screens.getScreenWorkarea(screens.activeScreen()).center();
  setPos(centre, true);
  const double d = std::max(std::fabs(target.x() - centre.x()), std::fabs(target.y() - centre.y()));
  if (d > 0) animCtrl_->setMoveAnim(openAnimation, centre, target, static_cast<int>(std::max(300.0, 0.8 * d)));
}

void UIZsiteView::startShowAnim() {
  if (!animCtrl_->canStartMoveAnimation()) return;
  animCtrl_->setMovingController(movingCtrl_.get());
  animCtrl_->startAnim(openAnimation, 300);
}

// Feeds the controller a made-up move without buttons at the present cursor position, for when the
// window changed beneath a mouse that sent no event itself.
void UIZsiteView::updateFocus() {
  const QPointF global = QPointF(QCursor::pos());
  const QPointF local = mapFromGlobal(global);
  const QMouseEvent event(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton,
                          QGuiApplication::queryKeyboardModifiers());
  onMouseMove(&event);
}

void UIZsiteView::onMouseEnter(const QSinglePointEvent* event) {
  if (controller_) controller_->onMouseEnter(event);
}
void UIZsiteView::onMouseLeave(const QSinglePointEvent*) {
  if (controller_) controller_->onMouseLeave();
}
void UIZsiteView::onMouseMove(const QSinglePointEvent* event) {
  if (controller_) controller_->onMouseMove(event);
}
void UIZsiteView::onMousePress(const QSinglePointEvent* event) {
  SlideView::onMousePress(event);
  // buttons() holds every button down at the time, so a right press while the left is held is
  // passed on too.
  if (controller_ && event->buttons() & Qt::LeftButton) controller_->onMousePress(event);
}
void UIZsiteView::onMouseRelease(const QSinglePointEvent* event) {
  if (controller_) controller_->onMouseRelease(event);
}

void UIZsiteView::onStartMouseWheel(const QWheelEvent* event) {
  SlideView::onStartMouseWheel(event);
  onStartSpriteScale();
}

// Only the direction counts: a delta of 120 or 240 is one step either way. Pixel deltas stand in
// when the vertical angle delta is zero.
void UIZsiteView::onMouseWheel(const QWheelEvent* event) {
  const int dy = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
  if (dy == 0 || !isScaling()) return;
  onSpriteScale(dy > 0 ? 1 : -1);
  updateFocus();
}

void UIZsiteView::onStopMouseWheel() {
  SlideView::onStopMouseWheel();
  if (isScaling()) onStopSpriteScale();
}

// The base class goes first because isMoving() then tells whether a move is under way.
void UIZsiteView::onStartSpriteMove(QPointF p) {
  SlideView::onStartSpriteMove(p);
  if (isMoving()) movingCtrl_->onStartMove(p);
}

void UIZsiteView::onSpriteMove(QPointF p) {
  SlideView::onSpriteMove(p);
  if (isMoving()) movingCtrl_->onMove(p);
}

void UIZsiteView::onStopSpriteMove(QPointF p) {
  if (!isMoving()) return;
  // The controller starts the drag at the first motion: a press and release
  // without one moved nothing and is no move to report.
  const bool moved = !movingCtrl_->lazyStartPending();
  movingCtrl_->onStopMove(p);
  SlideView::onStopSpriteMove(p);
  if (moved && controller_) controller_->postMoved();
  backToScreen();
}

void UIZsiteView::onStartSpriteScale() {
  SlideView::onStartSpriteScale();
  if (isScaling()) scaleCtrl_->onStartScale();
}

void UIZsiteView::onSpriteScale(int step) {
  if (isScaling()) scaleCtrl_->onScale(step);
}

// The new size is posted and handed to the moving helper before the window is brought back to the
// screen.
void UIZsiteView::onStopSpriteScale() {
  if (!isScaling()) return;
  scaleCtrl_->onStopScale();
  SlideView::onStopSpriteScale();
  if (controller_) controller_->postResized();
  movingCtrl_->onNewSize();
  backToScreen();
}

void UIZsiteView::onSpriteShift() {
  SlideView::onSpriteShift();
  backToScreen();
}

void UIZsiteView::onScreenChange() {
  SlideView::onScreenChange();
  backToScreen();
}

// After a return to the screen the cursor may be over another part of the slide. After opening,
// the moving helper that startShowAnim attached is detached again.
void UIZsiteView::onFinishAnimation(int animationId) {
  if (animationId == backAnimation) {
    updateFocus();
  } else if (animationId == openAnimation) {
    animCtrl_->setMovingController(nullptr);
    backToScreen();
  }
}

void UIZsiteView::onBackToScreen(QPointF p) { animCtrl_->moveWithAnim(backAnimation, p, 300); }

void UIZsiteView::onSlideDidUpdate() {
  SlideView::onSlideDidUpdate();
  if (controller_) controller_->onSlideUpdated();
  movingCtrl_->onSlideUpdate();
  // During a drag or scaling the return waits, since both stop handlers call backToScreen
  // themselves.
  if (isIdle()) backToScreen();
}

void UIZsiteView::contextMenuEvent(QContextMenuEvent* event) {
  const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
  // No menu while left and right are held together; either button alone does not match the full
  // mask.
  if ((QGuiApplication::mouseButtons() & both) == both || !controller_) return;
  controller_->popupMenu(event->globalPos());
}
