// The two sprites of a slide window: the lead drawn from the window's own
// composited picture (background plus the selected button), and the vignette.
#pragma once

#include <QImage>

#include "sld_slide.h"
#include "sprite_data.h"

class SlideData {
 public:
  SlideData() = default;
  // The lead from `leadImage`, the vignette from its own background, each
  // with its representation's used zone and resize point.
  SlideData(const SldSlide& slide, const QImage& leadImage);

  // A representation's sprite showing `image`.
  static SpriteData spriteFor(const SldRepresentation& rep, const QImage& image);

  const SpriteData& lead() const { return lead_; }
  const SpriteData& vignette() const { return vignette_; }
  void setLeadImage(const SldRepresentation& rep, const QImage& image) { lead_ = spriteFor(rep, image); }

 private:
  SpriteData lead_;
  SpriteData vignette_;
};
