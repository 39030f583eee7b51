// The borderless, transparent window of a sprite; sprite views live in it.
#include "sprite_window.h"

#include <cmath>

#include "coords.h"
#include "sprite_view.h"
#include "ui_zorder_mgr.h"
#include "zp_screen_mgr.h"

// Places a frameless, translucent window that stays on top, taking and giving its frame in global
// points and converting to Qt's geometry through the shared screen manager. Both placing methods
// record the origin before they move the window, so a move event handled during the call already
// finds the new value.
SpriteWindow::SpriteWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint |
                           Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating, false);
  UIZOrderMgr::setLevel(this, UIZOrderMgr::siteLevel);
  resize(0, 0);  // the first commit sizes it around its content
}

void SpriteWindow::setContentView(SpriteView* view) {
  contentView_ = view;
  if (view) view->setGeometry(0, 0, width(), height());
}

QRectF SpriteWindow::computeFrameByWorkarea(const QRectF& rect) {
  // A 100 x 50 content rectangle gives a 104 x 54 frame.
  return Coords::floorOriginCeilSize(rect.adjusted(-border, -border, border, border));
}

QRectF SpriteWindow::frame() const {
  return ZPScreenMgr::sharedInstance().coords().rectToGlobal(QRectF(geometry()));
}

QRectF SpriteWindow::workarea() const { return frame().adjusted(border, border, -border, -border); }

void SpriteWindow::setFrame(const QRectF& frame) {
  const QRect qt = ZPScreenMgr::sharedInstance().coords().rectToQt(frame).toAlignedRect();
  if (contentView_) contentView_->setGeometry(0, 0, qt.width(), qt.height());
  // Converted back from the whole-pixel rectangle, not copied from the argument, so that rounding
  // alone does not look like a move from outside.
  placedOrigin_ = ZPScreenMgr::sharedInstance().coords().rectToGlobal(QRectF(qt)).topLeft();
  setGeometry(qt);
}

void SpriteWindow::setFrameOrigin(QPointF origin) {
  QRectF f = frame();
  // With y upward, the rectangle's top-left, its smallest x and y, is the lower-left corner on
  // screen.
  f.moveTopLeft(origin);
  const QPoint qt = ZPScreenMgr::sharedInstance().coords().rectToQt(f).topLeft().toPoint();
  placedOrigin_ = ZPScreenMgr::sharedInstance().coords().rectToGlobal(QRectF(QPointF(qt), f.size())).topLeft();
  move(qt);
}
