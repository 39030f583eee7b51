// A sprite view showing a slide: the vignette below the medium scale, the
// lead from it up, swapped as the scale crosses it.
#pragma once

#include <memory>

#include "slide_data.h"
#include "sprite_view.h"

class QNativeGestureEvent;

class SlideView : public SpriteView {
  Q_OBJECT

 public:
  explicit SlideView(SpriteWindow* window);
  ~SlideView() override;

  // The first data shows its sprite at once; later data goes through
  // updateSlideData.
  void setSlideData(const SlideData& data);
  // Replaces the data, shows the sprite for the scale, then onSlideDidUpdate.
  void updateSlideData(const SlideData& data);
  // The same slide with a new look: the data replaced, the sprite for the
  // scale shown again, no update hook.
  void replaceSlideData(const SlideData& data);
  const SlideData* slideData() const { return slideData_.get(); }
  // The sprite the scale asks for.
  const SpriteData& chosenSprite() const;
  bool showsVignette() const { return scale() < medScale(); }
  // Times the shown sprite was swapped for the other by a change of scale.
  int swaps() const { return swaps_; }

  // A pinch of `m`: the scale moves by m / 2 within the range.
  void magnify(double m);

  virtual void onSlideDidUpdate() {}
  double onSpriteWillScaleFrom(double from, double to) override;
  void onSpriteDidScaleFrom(double from, double to) override;
  void onMousePress(const QSinglePointEvent* event) override;
  void onStartMouseWheel(const QWheelEvent* event) override;

 protected:
  bool event(QEvent* event) override;

 private:
  std::unique_ptr<SlideData> slideData_;
  int swaps_ = 0;
};
