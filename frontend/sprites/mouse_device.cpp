// The scroll-wheel grab on one sprite; sprite views start it.
#include "mouse_device.h"

#include <QApplication>
#include <QWheelEvent>
#include <cmath>

#include "mouse_event_mask.h"
#include "sprite_view.h"
#include "sprite_window.h"
#include "ui_zorder_mgr.h"
#include "zp_screen_mgr.h"

MouseDevice& MouseDevice::sharedInstance() {
  static MouseDevice* device = new MouseDevice;  // lives as long as the process
  return *device;
}

void MouseDevice::scrollWheel(SpriteWindow* window, const QWheelEvent* event) {
  if (!window || !window->contentView()) return;
  if (mouseWindow_ && mouseWindow_ != window) stopGrab();
  if (!mouseWindow_) {
    const bool vertical = event->angleDelta().y() != 0 || event->pixelDelta().y() != 0;
    if (!vertical || event->phase() == Qt::ScrollMomentum) return;
    mouseWindow_ = window;
    window->contentView()->onStartMouseWheel(event);
    propagateMask_ = new MouseEventMask(window);
    propagateMask_->show();
    // To the front of its own level only: the pastille and the dialogs stay
    // above it, and the restack puts the mask beneath the player's windows.
    UIZOrderMgr::sharedInstance().raise(window);
    qApp->installEventFilter(this);
    // Each grab gets its end, even one that begins right after another.
    chrono_.restart();
    scheduleEnd();
  }
  grabGlobalPos_ = ZPScreenMgr::sharedInstance().coords().toGlobal(event->globalPosition());
  window->contentView()->onMouseWheel(event);
  if (mouseWindow_ && chrono_.elapsed(Chrono::milliseconds) >= rescheduleMs) {
    chrono_.restart();
    scheduleEnd();
  }
}

void MouseDevice::scheduleEnd() {
  delayed_.cancelAll();
  delayed_.schedule(QStringLiteral("stopGrab"), endDelayMs, [this] { stopGrab(); });
}

void MouseDevice::mouseMoved(SpriteWindow*, const QSinglePointEvent* event) {
  if (!mouseWindow_) return;
  const QPointF p = ZPScreenMgr::sharedInstance().coords().toGlobal(event->globalPosition());
  if (std::fabs(p.x() - grabGlobalPos_.x()) >= leaveDistance || std::fabs(p.y() - grabGlobalPos_.y()) >= leaveDistance) {
    stopGrab();
  }
}

void MouseDevice::mouseDown(SpriteWindow*, const QSinglePointEvent*) {
  if (mouseWindow_) stopGrab();
}

void MouseDevice::stopGrab() { dropGrab(true); }

void MouseDevice::forgetWindow(SpriteWindow* window) {
  if (window && mouseWindow_ == window) dropGrab(false);
}

void MouseDevice::dropGrab(bool tellView) {
  delayed_.cancelAll();
  qApp->removeEventFilter(this);
  if (propagateMask_) {
    propagateMask_->hide();
    propagateMask_->deleteLater();
    propagateMask_ = nullptr;
  }
  SpriteWindow* window = mouseWindow_;
  mouseWindow_ = nullptr;
  if (tellView && window && window->contentView()) window->contentView()->onStopMouseWheel();
}

bool MouseDevice::eventFilter(QObject* watched, QEvent* event) {
  if (!mouseWindow_) return false;
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // A new gesture that begins over another sprite belongs to that sprite.
      auto* widget = qobject_cast<QWidget*>(watched);
      auto* other = widget ? qobject_cast<SpriteWindow*>(widget->window()) : nullptr;
      if (wheel->phase() == Qt::ScrollBegin && other && other != mouseWindow_) return false;
      scrollWheel(mouseWindow_, wheel);
      return true;
    }
    case QEvent::MouseMove:
      mouseMoved(nullptr, static_cast<QMouseEvent*>(event));
      return false;
    case QEvent::MouseButtonPress:
      stopGrab();
      return false;
    default:
      return false;
  }
}
