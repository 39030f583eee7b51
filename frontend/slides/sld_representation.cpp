// A slide's lead or vignette; the slide holds both.
#include "sld_representation.h"

// Builds a lead or vignette from its record, then finds the button under a point and paints the
// picture or the overlay. Buttons are built before the interactive mask, which is the union of
// their pieces' masks. Pointers handed out by getInteractive point into rollovers_, so they must
// not be used after another create.
bool SldRepresentation::create(const representation_record& record, const rollover_info_record* buttons,
                               int buttonCount) {
  maskImage_.clear();
  maskImageBuilt_ = false;
  size_ = QSize(record.width, record.height);
  usedZone_ = SldRect{record.visible_x, record.visible_y, record.visible_width, record.visible_height};
  resizePoint_ = QPoint(record.centre_x, record.centre_y);
  rollovers_.clear();
  interactiveMask_.clear();
  if (record.rollover_count > 0) {
    if (record.rollovers == nullptr || buttons == nullptr || buttonCount < record.rollover_count) return false;
    rollovers_.reserve(static_cast<size_t>(record.rollover_count));
    for (int i = 0; i < record.rollover_count; ++i) {
      rollovers_.emplace_back(i);
      if (!rollovers_.back().create(record.rollovers[i], buttons[i])) return false;
    }
    if (!interactiveMask_.createWithImage(record.image, rollovers_)) return false;
  }
  return staticImage_.create(record.image);
}

bool SldRepresentation::isNoSelectInteractive(QPoint p) const {
  return usedZone_.contains(p) && interactiveMask_.contain(p);
}

const SldRollover* SldRepresentation::getInteractive(QPoint p, const SldRollover* previous) const {
  // The previous button is asked before the interactive mask, because its selected-only pieces
  // count here but are left out of that mask.
  if (previous != nullptr && previous->contain(p, true)) return previous;
  if (!isNoSelectInteractive(p)) return nullptr;
  // Searching backwards lets the last button win where several overlap.
  for (auto it = rollovers_.rbegin(); it != rollovers_.rend(); ++it) {
    if (it->contain(p, false)) return &*it;
  }
  return nullptr;
}

void SldRepresentation::draw(QPainter& painter) const {
  if (staticImage_.isEmpty()) return;
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(0, 0), staticImage_.image());
}

const SldImage& SldRepresentation::maskImage() const {
  if (!maskImageBuilt_) {
    // Overlay pixel (0, 0) stands for the used zone's corner, which is why drawMask draws it at
    // that corner and not at the slide's origin.
    maskImage_.createWithMask(&interactiveMask_, usedZone_.toQRect(), 0x00000040, 0xffffff40);
    maskImageBuilt_ = true;
  }
  return maskImage_;
}

void SldRepresentation::drawMask(QPainter& painter) const {
  const SldImage& overlay = maskImage();
  if (overlay.isEmpty()) return;
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPoint(usedZone_.x, usedZone_.y), overlay.image());
}
