// Turns wheel steps into a sprite's scales; the site's view uses it.
#include "sprite_scale_ctrl.h"

#include <algorithm>
#include <cmath>

void SpriteScaleCtrl::onStartScale() {
  if (!sprite_) return;
  const double v0 = sprite_->used_zone().height() / 2;
  virtualY_ = v0;
  maxVirtualY_ = 2147483647.0;
  minVirtualY_ = 0;
  startScale_ = sprite_->scale() * sprite_->scale();
  startRedim_ = std::max(v0 * v0, 1.0);
}

void SpriteScaleCtrl::onScale(int n) {
  if (n == 0 || !sprite_) return;
  virtualY_ = std::min(maxVirtualY_, std::max(minVirtualY_, virtualY_ + n));
  // The scale grows in proportion to virtualY_: from half height 50 at scale 1, a step of 5 gives
  // sqrt(55 * 55 * 1 / 2500) = 1.1.
  double s = std::sqrt(virtualY_ * virtualY_ * startScale_ / startRedim_);
  if (s < sprite_->minScale()) {
    s = sprite_->minScale();
    // The value that passed the limit becomes the bound, so further steps that way do not pile up.
    minVirtualY_ = virtualY_;
  } else if (s > sprite_->maxScale()) {
    s = sprite_->maxScale();
    maxVirtualY_ = virtualY_;
  }
  sprite_->setScale(s, true);
}
