// Glides one sprite's reference point along an ease-out curve and tells the
// sprite when the glide is over. A drag or scale of the sprite stops it.
#pragma once

#include <QPointF>
#include <QPointer>
#include <memory>

#include "anim_curve_ease_out.h"
#include "anim_listener.h"
#include "anim_timer.h"
#include "sprite_view.h"

class MovingCtrl;

class SpriteAnimCtrl : public AnimListener {
 public:
  static constexpr int easeOut = 2;

  // Drives `sprite` (not owned; the view owns its controllers). While a glide
  // runs, the sprite's window is kept alive.
  explicit SpriteAnimCtrl(SpriteView* sprite);
  ~SpriteAnimCtrl() override;

  // Positions go to `ctrl` instead of the sprite (not owned; null: the sprite).
  void setMovingController(MovingCtrl* ctrl) { movingCtrl_ = ctrl; }
  // Sets up a glide numbered `id` from `from` to `to` over `ms`.
  void setMoveAnim(int id, QPointF from, QPointF to, int ms);
  // Starts the glide set up, after `delayMs` (below 1: at once).
  void startAnim(int id, int delayMs);
  // Glides from the sprite's position to `to`; with `ms` below 1 the sprite
  // is put there at once and hears the end at once.
  void moveWithAnim(int id, QPointF to, int ms, int delayMs = 0);
  // True while a glide is set up and not finished.
  bool canStartMoveAnimation() const { return curve_ != nullptr; }

  AnimTimer* timer() const { return timer_.get(); }
  int animType() const { return animType_; }

  void onStartAnimation() override;
  void onAnimation(int elapsed, int delta) override;
  void onFinishAnimation() override;
  void onCancelAnimation() override {}

 private:
  int animationId_ = 0;
  QPointer<SpriteView> sprite_;
  MovingCtrl* movingCtrl_ = nullptr;
  int animType_ = easeOut;
  std::unique_ptr<AnimTimer> timer_;
  std::unique_ptr<AnimCurve> curve_;
};
