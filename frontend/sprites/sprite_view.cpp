// The content view of a sprite window; the pastille, slide and site views
// build on it.
#include "sprite_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

#include "coords.h"
#include "mouse_device.h"
#include "notification_center.h"
#include "sprite_mask.h"
#include "sprite_window.h"
#include "ui_zorder_mgr.h"
#include "zp_screen_mgr.h"

namespace {

ZPScreenMgr& internal_screens() { return ZPScreenMgr::sharedInstance(); }

// The used part of an image of height `canvasHeight`, in image pixels (y downward).
QRect internal_used_source(const SpriteData& sprite) {
  // The zone counts y from the canvas's bottom, image rows count from the top: in a canvas 80
  // high, a zone at y 10 with height 40 starts at row 80 - 10 - 40 = 30.
  const QRectF u = sprite.used_zone_to_canvas();
  const double h = sprite.canvas().height();
  return QRect(static_cast<int>(std::lround(u.x())), static_cast<int>(std::lround(h - u.y() - u.height())),
               static_cast<int>(std::lround(u.width())), static_cast<int>(std::lround(u.height())));
}

}  // namespace

SpriteView::SpriteView(SpriteWindow* window) : QWidget(window), window_(window) {
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);  // key events stop here unless a subclass takes them
  setAttribute(Qt::WA_TranslucentBackground);
  window->setContentView(this);
  NotificationCenter::sharedInstance().addObserver(this, QString::fromLatin1(ZPScreenMgr::changeNotification),
                                                   [this](QObject* object) {
                                                     if (object == &internal_screens()) onScreenChange();
                                                   });
}

SpriteView::~SpriteView() {
  // The observer's callback captures `this`, so it must not outlive the view.
  NotificationCenter::sharedInstance().removeObserver(this);
  MouseDevice::sharedInstance().forgetWindow(window_);
}

// --- requests ------------------------------------------------------------------

bool SpriteView::setSprite(const SpriteData& sprite, bool commitNow) {
  QRectF kept;
  if (origSprite_.hasImage()) kept = origSprite_.translateCanvas(spriteGlobalPos_, scale_);
  origSprite_ = sprite;
  // Solves for the reference point that puts the new canvas's corner on the old one: with the
  // corner at (100, 200), scale 2 and a new canvas origin of (-30, -10), the request is (160,
  // 220).
  if (!Coords::isEmpty(kept)) spriteRequestPos_ = kept.topLeft() - sprite.canvas().topLeft() * scale_;
  newSprite_ = dirtyContent_ = true;
  if (commitNow) commit();
  return true;
}

bool SpriteView::setSprite(const QImage& image, QPointF refpoint, bool commitNow) {
  if (!origSprite_.setSprite(image, refpoint)) return false;
  newSprite_ = dirtyContent_ = true;
  if (commitNow) commit();
  return true;
}

bool SpriteView::setPos(QPointF pos, bool commitNow) {
  if (!origSprite_.hasImage()) {
    spriteRequestPos_ = spriteGlobalPos_ = pos;
  } else if (pos != spriteRequestPos_) {
    // Only the request changes; pos() keeps giving the old place until commit(). The test above
    // compares with the last request, so asking twice for the same place adds no work.
    spriteRequestPos_ = pos;
    dirtyConfigure_ = true;
  }
  if (commitNow) commit();
  return true;
}

bool SpriteView::setScale(double s, bool commitNow) {
  if (!origSprite_.hasImage()) {
    scale_ = s;
    return true;
  }
  if (std::fabs(scale_ - s) < 1e-12) return false;
  const double old = scale_;
  // The answer serves only as a yes or no: a value other than the old scale lets `s` itself
  // through.
  if (onSpriteWillScaleFrom(old, s) == old) return false;
  scale_ = s;
  dirtyContent_ = true;
  // Runs before the commit: scale() is already new, but used_zone() and canvas() still describe
  // the old image. A position requested in this hook is applied in the same commit as the scale.
  onSpriteDidScaleFrom(old, s);
  if (commitNow) commit();
  return true;
}

void SpriteView::setScaleRangeWithMin(double min, double med, double max) {
  minScale_ = min;
  medScale_ = med;
  maxScale_ = max;
}

void SpriteView::onDirtyContent() {
  if (newSprite_) {
    onNewSprite();
    onSpriteDidUpdate();
  } else {
    onNewScale();
  }
}

bool SpriteView::onNewSprite() {
  // With an empty used zone the previous scaled sprite stays, and newSprite_ stays set so that the
  // next content change tries again.
  if (Coords::isEmpty(origSprite_.used_zone())) return false;
  // Scaling starts from the unscaled sprite each time, so neither blur nor rounding adds up over a
  // series of scales.
  currentSprite_.setSpriteData(origSprite_, scale_);
  newSprite_ = false;
  return true;
}

bool SpriteView::onNewScale() {
  const QSizeF want(std::round(origSprite_.used_zone().width() * scale_),
                    std::round(origSprite_.used_zone().height() * scale_));
  // Small changes of scale often round to the same size, and the scaled image is then kept: a 100
  // x 60 zone is 50 x 30 at both 0.5 and 0.502.
  if (currentSprite_.hasImage() && currentSprite_.used_zone().size() == want) return true;
  return onNewSprite();
}

void SpriteView::commit() {
  if (!dirtyContent_ && !dirtyConfigure_) return;
  screenId_ = internal_screens().getScreenId(spriteRequestPos_, screenId_);
  // Must come before the rectangle below, which is measured on currentSprite_ at the new scale.
  if (dirtyContent_) onDirtyContent();
  const QRectF r = Coords::floorOriginCeilSize(currentSprite_.translateCanvas(spriteRequestPos_));

  // The window stays put here. The local position is still recomputed, because a new sprite may
  // have shifted the reference point.
  if (dirtyContent_ && !dirtyConfigure_ && Coords::contains(window_->workarea(), r)) {
    spriteGlobalPos_ = spriteRequestPos_;
    spriteLocalPos_ = spriteGlobalPos_ - window_->frame().topLeft();
    dirtyContent_ = false;
    updateMask();
    update();
    return;
  }
  // The image keeps its place inside the window, so neither the mask nor the drawing has to be
  // renewed.
  if (dirtyConfigure_ && !dirtyContent_) {
    spriteGlobalPos_ = spriteRequestPos_;
    window_->setFrameOrigin(spriteGlobalPos_ - spriteLocalPos_);
    dirtyConfigure_ = false;
    return;
  }
  spriteGlobalPos_ = spriteRequestPos_;
  const QRectF w = window_->workarea();
  const QRectF c = origSprite_.canvas();
  double s = scale_;
  if (c.width() > 0 && c.height() > 0) {
    // Takes the largest scale at which the canvas fits the work area or the new content, whichever
    // is larger, leaving room for later changes to redraw in place. A 100 x 80 canvas, a 300 x 200
    // work area and 150 x 120 content give min(3, 2.5) = 2.5.
    s = std::min(std::max(w.width(), r.width()) / c.width(), std::max(w.height(), r.height()) / c.height());
  }
  const QRectF frame = SpriteWindow::computeFrameByWorkarea(origSprite_.translateCanvas(spriteRequestPos_, s));
  spriteLocalPos_ = spriteRequestPos_ - frame.topLeft();
  // The flags and the local position are settled before setFrame, so a handler that runs during
  // the resize finds no request still pending.
  dirtyContent_ = dirtyConfigure_ = false;
  window_->setFrame(frame);
  updateMask();
  update();
}

void SpriteView::resizeWindow(double s) {
  const QRectF f = SpriteWindow::computeFrameByWorkarea(canvasWithScale(s));
  const QRectF current = window_->frame();
  if (current.size() == f.size()) {
    // When the size already fits, the window is not moved; the global position is derived from
    // where the window stands.
    spriteGlobalPos_ = spriteLocalPos_ + current.topLeft();
    return;
  }
  const QPointF local = spriteGlobalPos_ - f.topLeft();
  const bool moved = local != spriteLocalPos_;
  spriteLocalPos_ = local;
  window_->setFrame(f);
  updateMask();
  if (moved) update();
}

void SpriteView::refresh() {
  spriteLocalPos_ = spriteGlobalPos_ - window_->frame().topLeft();
  updateMask();
  update();
}

bool SpriteView::isInsideScreen() const {
  const int id = internal_screens().getScreenId(spriteGlobalPos_, screenId_);
  return Coords::contains(internal_screens().getScreenWorkarea(id, true), used_zone());
}

void SpriteView::backToScreen() {
  const int id = internal_screens().getScreenId(spriteGlobalPos_, screenId_);
  const QRectF zone = used_zone();
  const QRectF moved = internal_screens().moveRect(zone, id, true);
  // Turns the zone's corner into a reference point: a zone origin of (-40, 10) whose corner should
  // land on (0, 0) asks for the sprite at (40, -10).
  if (moved != zone) onBackToScreen(moved.topLeft() - currentSprite_.used_zone().topLeft());
}

QPointF SpriteView::translateGlobalToCanvas(QPointF p, bool unscaled) const {
  const QPointF inCanvas = p - canvas().topLeft();
  return unscaled && scale_ != 0 ? inCanvas / scale_ : inCanvas;
}

void SpriteView::onStartSpriteMove(QPointF) {
  // Moving and scaling exclude each other: each starts only from idle, and each stop ends only its
  // own state.
  if (status_ == idle) status_ = moving;
}

void SpriteView::onStopSpriteMove(QPointF) {
  if (status_ == moving) status_ = idle;
}

void SpriteView::onStartSpriteScale() {
  if (status_ != idle) return;
  status_ = scaling;
  // With room for the largest scale, the steps that follow can be redrawn in place instead of
  // resizing the window each time.
  resizeWindow(maxScale_);
}

void SpriteView::onStopSpriteScale() {
  if (status_ != scaling) return;
  status_ = idle;
  resizeWindow(scale_);
}

// --- moves from outside and screen changes ------------------------------------------

void SpriteView::windowDidMove() {
  // Windows sit on whole points while sprites need not: a move from outside
  // is told by the window leaving the origin this view gave it.
  const QPointF origin = window_->frame().topLeft();
  const QPointF placed = window_->placedOrigin();
  // Differences below one point count as rounding: an origin placed at 100.4 and found at 100 is
  // ignored, while 103 is taken as a move.
  if (std::fabs(origin.x() - placed.x()) >= 1 || std::fabs(origin.y() - placed.y()) >= 1) {
    // Recorded so that the same move is not taken for a new one at the next call.
    window_->setPlacedOrigin(origin);
    spriteGlobalPos_ = spriteLocalPos_ + origin;
    onOutofControl();
  }
}

void SpriteView::onOutofControl() {
  // Each further move restarts the wait, so a series of moves gives one onSpriteShift. This also
  // drops calls that subclasses scheduled through delayedCalls().
  delayed_.cancelAll();
  delayed_.schedule(QStringLiteral("shiftNotiTimeout"), shiftDelayMs, [this] { onSpriteShift(); });
}

void SpriteView::onScreenChange() {
  // The window's place is the truth here and the sprite follows it; refresh() works the other way
  // round.
  spriteGlobalPos_ = spriteLocalPos_ + window_->frame().topLeft();
  screenId_ = internal_screens().getNearestScreen(spriteGlobalPos_);
}

// --- drawing and hit testing ---------------------------------------------------------

QPoint SpriteView::imageOrigin() const {
  const QRectF c = currentSprite_.canvas();
  const double x = std::floor(c.x() + spriteLocalPos_.x());
  const double y = std::floor(c.y() + spriteLocalPos_.y());
  // Painting, hit testing and the mask all start from this point, so they agree on each pixel.
  // With a local position of (60, 20), a canvas of (-50, -10, 100 x 80) and a widget 120 high, the
  // image lands at (10, 120 - 10 - 80 = 30).
  return QPoint(static_cast<int>(x), static_cast<int>(height() - y - c.height()));
}

void SpriteView::paintSprite(QPainter& painter, const QRect& dirty) const {
  // Source mode replaces pixels together with their alpha; with normal blending the transparent
  // fill would leave the old image standing.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(dirty, Qt::transparent);
  if (!currentSprite_.hasImage()) return;
  const QRect source = internal_used_source(currentSprite_);
  painter.drawImage(imageOrigin() + source.topLeft(), currentSprite_.image(), source);
}

void SpriteView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paintSprite(painter, event->rect());
}

bool SpriteView::hitTest(QPointF widgetPoint) const {
  // A sprite that shrinks away from under the pointer keeps the wheel this way, since wheelEvent
  // asks here first.
  if (mouseScrolling_) return true;
  if (!currentSprite_.hasImage()) return false;
  // Floor, not a plain cast: -0.5 must become -1, outside the image, and not 0.
  const QPoint p = QPoint(static_cast<int>(std::floor(widgetPoint.x())), static_cast<int>(std::floor(widgetPoint.y()))) -
                   imageOrigin();
  // The zone is rounded on its own and could reach past the image, so the image's bounds are
  // checked before the pixel is read.
  if (!internal_used_source(currentSprite_).contains(p) || !currentSprite_.image().rect().contains(p)) return false;
  return qAlpha(currentSprite_.image().pixel(p)) != 0;
}

void SpriteView::updateMask() {
  if (!currentSprite_.hasImage()) {
    mask_ = QRegion();
  } else {
    const QRect source = internal_used_source(currentSprite_);
    mask_ = SpriteMask::build(currentSprite_.image(), source, imageOrigin() + source.topLeft());
  }
  // An empty mask would clear the shape: keep one pixel outside the window instead.
  window_->setMask(mask_.isEmpty() ? QRegion(-1, -1, 1, 1) : mask_);
}

bool SpriteView::hasNoUpperWindowAt(QPointF globalPoint) const {
  const std::vector<QPointer<QWidget>>* list = UIZOrderMgr::sharedInstance().windowsByLevel(window_);
  if (!list || list->size() <= 1) return true;
  auto it = std::find(list->begin(), list->end(), window_);
  if (it == list->end()) return true;
  const QPointF qt = internal_screens().coords().toQt(globalPoint);
  // Only the windows after this one in the list count as being in front.
  for (++it; it != list->end(); ++it) {
    QWidget* w = *it;
    if (!w || !w->isVisible()) continue;
    const QPointF inside = qt - QPointF(w->geometry().topLeft());
    auto* sprite = qobject_cast<SpriteWindow*>(w);
    // Sprite windows block only where their own image takes the point; other windows block with
    // their whole rectangle.
    const bool takes = sprite && sprite->contentView() ? sprite->contentView()->hitTest(inside)
                                                       : QRectF(QPointF(0, 0), QSizeF(w->size())).contains(inside);
    if (takes) return false;
  }
  return true;
}

// --- mouse ----------------------------------------------------------------------------

void SpriteView::mousePressEvent(QMouseEvent* event) {
  // Fully transparent pixels belong to what lies below, also where the
  // windowing system ignores the input shape.
  if (!hitTest(event->position())) {
    event->ignore();
    return;
  }
  MouseDevice::sharedInstance().mouseDown(window_, event);
  // A press can come before the crossing into the window was seen: the
  // pointer is over this sprite now, and will be told when it leaves.
  if (!mouseEntered_ && mouseButtonStatus_ != 1) {
    mouseEntered_ = true;
    onMouseEnter(event);
  }
  if (event->button() == Qt::LeftButton && mouseButtonStatus_ != 1) {
    mouseButtonStatus_ = 1;
    onMousePress(event);
  }
}

void SpriteView::mouseReleaseEvent(QMouseEvent* event) {
  // No hit test here: once a press was accepted, its release is reported even over a transparent
  // pixel.
  if (event->button() == Qt::LeftButton && mouseButtonStatus_ == 1) {
    mouseButtonStatus_ = 0;
    onMouseRelease(event);
  }
}

void SpriteView::mouseMoveEvent(QMouseEvent* event) {
  // A drag likewise skips the hit test, so a fast pointer that runs off the image does not break
  // it.
  if ((event->buttons() & Qt::LeftButton) && mouseButtonStatus_ == 1) {
    onMouseMove(event);
    return;
  }
  mouseMoved(event);
}

void SpriteView::mouseMoved(const QSinglePointEvent* event) {
  MouseDevice::sharedInstance().mouseMoved(window_, event);
  if (mouseButtonStatus_ == 1) return;
  if (hitTest(event->position())) {
    if (mouseEntered_) {
      onMouseMove(event);
    } else if (hasNoUpperWindowAt(internal_screens().coords().toGlobal(event->globalPosition()))) {
      mouseEntered_ = true;
      onMouseEnter(event);
    }
  } else if (mouseEntered_) {
    // The pointer can leave the sprite while still within the window, by reaching a transparent
    // pixel.
    mouseEntered_ = false;
    onMouseLeave(event);
  }
}

void SpriteView::enterEvent(QEnterEvent* event) {
  // Entering the window's rectangle is not yet entering the sprite, so this takes the same path as
  // a move.
  if (mouseButtonStatus_ != 1) mouseMoved(event);
}

void SpriteView::leaveEvent(QEvent*) {
  // During a press the leave is held back, so a drag beyond the window does not end the hover.
  if (mouseButtonStatus_ == 1 || !mouseEntered_) return;
  mouseEntered_ = false;
  onMouseLeave(nullptr);
}

void SpriteView::wheelEvent(QWheelEvent* event) {
  if (!hitTest(event->position())) {
    event->ignore();
    return;
  }
  MouseDevice::sharedInstance().scrollWheel(window_, event);
}
