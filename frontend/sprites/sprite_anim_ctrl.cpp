// Glides a sprite along an ease-out curve; the pastille and site views use it.
#include "sprite_anim_ctrl.h"

#include "moving_ctrl.h"
#include "sprite_window.h"

SpriteAnimCtrl::SpriteAnimCtrl(SpriteView* sprite) : sprite_(sprite) {}

SpriteAnimCtrl::~SpriteAnimCtrl() = default;

// The timer is made once and serves later glides, while the curve is dropped at each finish and
// made again here. A call during a glide gives the existing curve new ends.
void SpriteAnimCtrl::setMoveAnim(int id, QPointF from, QPointF to, int ms) {
  animationId_ = id;
  if (!timer_) {
    timer_ = std::make_unique<AnimTimer>();
    timer_->setListener(this);
    if (sprite_) timer_->setKeptWindow(sprite_->spriteWindow());
  }
  if (!curve_) curve_ = std::make_unique<AnimCurveEaseOut>();
  curve_->setStart(from, to, ms);
  timer_->setDuration(ms);
}

void SpriteAnimCtrl::startAnim(int id, int delayMs) {
  if (!timer_) return;  // nothing set up
  if (delayMs < 1) {
    timer_->start();
  } else {
    timer_->startWithDelay(delayMs);
  }
}

void SpriteAnimCtrl::moveWithAnim(int id, QPointF to, int ms, int delayMs) {
  if (!sprite_) return;
  if (ms < 1) {
    // No curve or timer is involved here: the position is committed first, so the hook already
    // finds the sprite at `to`.
    sprite_->setPos(to, true);
    sprite_->onFinishAnimation(id);
    return;
  }
  setMoveAnim(id, sprite_->pos(), to, ms);
  startAnim(id, delayMs);
}

void SpriteAnimCtrl::onStartAnimation() {
  if (movingCtrl_ && curve_) movingCtrl_->onStartMove(curve_->pos());
}

void SpriteAnimCtrl::onAnimation(int, int delta) {
  if (!sprite_ || !curve_) {
    timer_->stop();
    return;
  }
  if (!sprite_->isIdle()) {
    // The user took the sprite: the glide ends where it is, unreported.
    timer_->stop();
    return;
  }
  curve_->gotoNextWithStep(delta);
  if (movingCtrl_) {
    movingCtrl_->onMove(curve_->pos());
  } else {
    sprite_->setPos(curve_->pos());
  }
  // setPos above only records a request, and this applies it. After a controller that has already
  // committed, nothing is pending and the call returns at once.
  sprite_->commit();
}

void SpriteAnimCtrl::onFinishAnimation() {
  if (!sprite_) return;
  if (curve_) {
    curve_->gotoLast();
    if (movingCtrl_) {
      movingCtrl_->onMove(curve_->pos());
      movingCtrl_->onStopMove(curve_->pos());
    } else {
      sprite_->setPos(curve_->pos());
    }
  }
  sprite_->commit();
  // Dropped before the sprite is told, so its hook can begin the next glide; a reset after the
  // hook would destroy the new curve.
  curve_.reset();
  sprite_->onFinishAnimation(animationId_);
}
