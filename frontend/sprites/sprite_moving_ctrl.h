// Drags a sprite so that the grabbed point stays under the pointer.
#pragma once

#include <QPointer>

#include "moving_ctrl.h"
#include "sprite_view.h"

class SpriteMovingCtrl : public MovingCtrl {
 public:
  // Moves `sprite` (not owned; the view owns its controllers).
  explicit SpriteMovingCtrl(SpriteView* sprite) : sprite_(sprite) {}

  // `p`: the pointer in global points when the drag begins.
  void onStartMove(QPointF p) override;
  // Puts the sprite where the pointer at `p` keeps the grabbed point, at once.
  void onMove(QPointF p) override;

 private:
  QPointer<SpriteView> sprite_;
  QPointF mousePosInSprite_;
};
