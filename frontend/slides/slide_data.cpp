// The lead and vignette sprites of a slide window; the site's window
// controller hands them to its view.
#include "slide_data.h"

SlideData::SlideData(const SldSlide& slide, const QImage& leadImage)
    : lead_(spriteFor(slide.lead(), leadImage)),
      vignette_(spriteFor(slide.vignette(), slide.vignette().background().image())) {}

SpriteData SlideData::spriteFor(const SldRepresentation& rep, const QImage& image) {
  SpriteData data;
  const QPointF rp(rep.resizePoint());
  if (!data.setSprite(image, rp)) return data;
  const SldRect& u = rep.usedZone();
  data.setUsedZone(QRectF(u.x, u.y, u.w, u.h), rp);
  return data;
}
