// The window that catches wheel events over a sprite's transparent pixels;
// the wheel grab places it.
#include "mouse_event_mask.h"

#include <QWheelEvent>

#include "mouse_device.h"
#include "sprite_window.h"

MouseEventMask::MouseEventMask(SpriteWindow* parent)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint |
                           Qt::NoDropShadowWindowHint),
      parent_(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(0);
  setGeometry(parent->geometry());
}

void MouseEventMask::wheelEvent(QWheelEvent* event) { MouseDevice::sharedInstance().scrollWheel(parent_, event); }
