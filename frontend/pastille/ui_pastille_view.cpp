// The pastille's picture and its drag; its window controller makes it.
#include "ui_pastille_view.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>

#include "ui_pastille_window_controller.h"
#include "zp_screen_mgr.h"

namespace {
// Turns Qt's mouse events into drag steps and starts the pastille's glides. Press, move and
// release points become upward-growing global points and pass through the start, move and stop
// handlers, which act only while isMoving() holds. When a drag stops, the controller is told where
// the sprite will rest, and then the glide back begins. Double clicks and context menus also go to
// the controller until it is detached.
ZPScreenMgr& internal_screens() { return ZPScreenMgr::sharedInstance(); }
}  // namespace

UIPastilleView::UIPastilleView(SpriteWindow* window, UIPastilleWindowController* controller)
    : SpriteView(window),
      controller_(controller),
      movingCtrl_(std::make_unique<SpriteMovingCtrl>(this)),
      animCtrl_(std::make_unique<SpriteAnimCtrl>(this)) {
  setObjectName(QStringLiteral("_sprite"));
}

UIPastilleView::~UIPastilleView() = default;

void UIPastilleView::openAt(QPointF target) {
  const QPointF centre = internal_screens().getScreenWorkarea(internal_screens().activeScreen()).center();
  setPos(centre, true);
  const double d = std::max(std::fabs(target.x() - centre.x()), std::fabs(target.y() - centre.y()));
  // The glide takes 0.8 ms per point of the longer distance, but at least 300 ms: 1000 points take
  // 800 ms, 200 points take 300. A target at the centre starts no animation.
  if (d > 0) animCtrl_->moveWithAnim(moveAnimation, target, static_cast<int>(std::max(300.0, 0.8 * d)));
}

QPointF UIPastilleView::relativeToCentre(QPointF p, QSizeF size) {
  const double w = size.width(), h = size.height();
  // h - 1 - y turns the pixel row upward: with a height of 100, row 0 gives 49 and row 99 gives
  // -50.
  return QPointF(std::trunc(p.x() - w / 2), std::trunc((h - 1 - p.y()) - h / 2));
}

QPointF UIPastilleView::restingPlace() const {
  const int id = internal_screens().getScreenId(pos(), screenId());
  const QRectF zone = used_zone();
  const QRectF moved = internal_screens().moveRect(zone, id, true);
  // Only the zone's shift is applied, so the offset between the sprite's position and its used
  // zone is kept.
  return pos() + (moved.topLeft() - zone.topLeft());
}

void UIPastilleView::onMousePress(const QSinglePointEvent* event) {
  SpriteView::onMousePress(event);
  onStartSpriteMove(internal_screens().coords().toGlobal(event->globalPosition()));
}

void UIPastilleView::onMouseMove(const QSinglePointEvent* event) {
  SpriteView::onMouseMove(event);
  if (event->buttons() & Qt::LeftButton) onSpriteMove(internal_screens().coords().toGlobal(event->globalPosition()));
}

void UIPastilleView::onMouseRelease(const QSinglePointEvent* event) {
  SpriteView::onMouseRelease(event);
  onStopSpriteMove(internal_screens().coords().toGlobal(event->globalPosition()));
}

void UIPastilleView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !hitTest(event->position())) {
    event->ignore();
    return;
  }
  if (controller_) controller_->handleDoubleClick(relativeToCentre(event->position(), QSizeF(size())));
}

void UIPastilleView::onStartSpriteMove(QPointF p) {
  SpriteView::onStartSpriteMove(p);
  // The base class decides whether a drag begins; without one, dragStart_ keeps its old value.
  if (!isMoving()) return;
  dragStart_ = pos();
  movingCtrl_->onStartMove(p);
}

void UIPastilleView::onSpriteMove(QPointF p) {
  SpriteView::onSpriteMove(p);
  if (isMoving()) movingCtrl_->onMove(p);
}

void UIPastilleView::onStopSpriteMove(QPointF p) {
  if (!isMoving()) return;
  movingCtrl_->onStopMove(p);
  SpriteView::onStopSpriteMove(p);
  // Reported where the glide back on screen will leave it; a click that
  // leaves it where it was is no move.
  const QPointF place = restingPlace();
  // The controller is null once the close command has detached it.
  if (controller_ && place != dragStart_) controller_->pastilleDidMove(place);
  backToScreen();
}

void UIPastilleView::onSpriteShift() {
  SpriteView::onSpriteShift();
  backToScreen();
}

void UIPastilleView::onScreenChange() {
  SpriteView::onScreenChange();
  backToScreen();
}

void UIPastilleView::onBackToScreen(QPointF p) { animCtrl_->moveWithAnim(moveAnimation, p, 300); }

void UIPastilleView::contextMenuEvent(QContextMenuEvent* event) {
  const Qt::MouseButtons both = Qt::LeftButton | Qt::RightButton;
  // No menu opens while the left and right buttons are both down.
  if ((QGuiApplication::mouseButtons() & both) == both || !controller_) return;
  controller_->popupMenu(event->globalPos());
}
