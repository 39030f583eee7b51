// The invisible window laid below a sprite during a wheel grab: it catches
// wheel events over the sprite's transparent pixels for the sprite.
#pragma once

#include <QPointer>
#include <QWidget>

#include "sprite_window.h"

class MouseEventMask : public QWidget {
 public:
  // Covers `parent`'s frame; it does not follow later moves.
  explicit MouseEventMask(SpriteWindow* parent);

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  QPointer<SpriteWindow> parent_;
};
