// Turns integer steps (wheel notches) into scales of a sprite: each step
// grows or shrinks half the height of its visible area by one point. Steps
// beyond the sprite's scale range are not stored.
#pragma once

#include <QPointer>

#include "sprite_view.h"

class SpriteScaleCtrl {
 public:
  // Scales `sprite` (not owned; the view owns its controllers).
  explicit SpriteScaleCtrl(SpriteView* sprite) : sprite_(sprite) {}

  void onStartScale();
  // One step of `n` points (0 does nothing); the sprite is scaled and committed.
  void onScale(int n);
  void onStopScale() {}

  double virtualY() const { return virtualY_; }

 private:
  QPointer<SpriteView> sprite_;
  double startScale_ = 1.0;  // square of the scale at the start
  double startRedim_ = 1.0;  // square of the starting half height, at least 1
  double maxVirtualY_ = 2147483647.0;
  double minVirtualY_ = 0;
  double virtualY_ = 0;
};
