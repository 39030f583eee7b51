// One piece of a slide's button; its button holds it.
#include "sld_piece.h"

#include <algorithm>

// Loads one piece of a button, tests points against it and paints its picture or a coloured
// overlay of its mask. The overlay is made on first request and then kept, so loading a new record
// has to discard it.
bool SldPiece::create(const piece_record& record) {
  maskImage_.clear();
  maskImageBuilt_ = false;
  visible_ = record.kind;
  zone_ = SldRect{record.x, record.y, record.width, record.height};
  const bool mask = mask_.create(record.mask);
  const bool image = image_.create(record.image);
  return mask && image;
}

bool SldPiece::contain(QPoint p) const {
  // The rectangle includes its far edges but the mask does not: with both 10 wide, a point at
  // zone_.x + 10 passes the first test and fails the second.
  return zone_.contains(p) && mask_.contain(QPoint(p.x() - zone_.x, p.y() - zone_.y));
}

void SldPiece::draw(QPainter& painter) const {
  if (image_.isEmpty()) return;
  // A picture larger than the rectangle is cropped to it, and a smaller one is drawn unscaled.
  const QRect source(0, 0, std::min(zone_.w, image_.size().width()), std::min(zone_.h, image_.size().height()));
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(zone_.x, zone_.y), image_.image(), source);
}

const SldImage& SldPiece::maskImage() const {
  if (!maskImageBuilt_) {
    uint32_t fg = 0xff0000ff;
    switch (visible_) {
      case notSelected: fg = 0x80ff80ff; break;
      case selected: fg = 0xeeee0cff; break;
      case always: fg = 0x90ff90ff; break;
      default: break;
    }
    maskImage_.createWithMask(mask_.isEmpty() ? nullptr : &mask_, QRect(QPoint(0, 0), mask_.size()), 0, fg);
    // A flag is kept because an empty mask gives an empty overlay, which would otherwise be
    // rebuilt on each call.
    maskImageBuilt_ = true;
  }
  return maskImage_;
}

void SldPiece::drawMask(QPainter& painter) const {
  const SldImage& overlay = maskImage();
  if (overlay.isEmpty()) return;
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.drawImage(QPoint(zone_.x, zone_.y), overlay.image());
}
