// Drags a sprite under the pointer; the pastille's view uses it.
#include "sprite_moving_ctrl.h"

void SpriteMovingCtrl::onStartMove(QPointF p) {
  if (!sprite_) return;
  scale_ = sprite_->scale();
  mousePosInSprite_ = p - sprite_->pos();
}

void SpriteMovingCtrl::onMove(QPointF p) {
  if (!sprite_) return;
  spritePos_ = p - mousePosInSprite_;
  sprite_->setPos(spritePos_, true);
}
