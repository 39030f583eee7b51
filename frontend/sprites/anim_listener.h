// What an animation clock tells the one who listens.
#pragma once

class AnimListener {
 public:
  virtual ~AnimListener() = default;
  virtual void onStartAnimation() = 0;
  // `elapsed`: ms since the clock started; `delta`: ms since the previous call.
  virtual void onAnimation(int elapsed, int delta) = 0;
  virtual void onFinishAnimation() = 0;
  virtual void onCancelAnimation() = 0;
};
