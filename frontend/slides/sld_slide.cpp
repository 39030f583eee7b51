// A slide as the front-end keeps it; the site's window controller builds it
// from the library's record.
#include "sld_slide.h"

#include "slide_check.h"

bool SldSlide::create(const slide_record& record) {
  if (!SlideCheck::checkSlideRecord(record)) return false;
  valid_ = lead_.create(record.lead, record.buttons, record.button_count) &&
           vignette_.create(record.vignette, record.buttons, record.button_count);
  return valid_;
}
