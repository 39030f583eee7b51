// A slide's hit mask; pieces and representations hold them.
#include "sld_mask.h"

#include "sld_piece.h"
#include "sld_rollover.h"
#include "slide_check.h"

// Holds its own copy of hit bits, loaded from a library record or built as the union of the masks
// of buttons' pieces. Both ways clear the old mask first, so a refusal leaves it empty. Empty
// bits_ is the mark of an empty mask, which lookups and rawData test before using the size.
bool SldMask::create(const mask_record& record) {
  clear();
  if (SlideCheck::isEmptyMask(record)) return true;
  if (!SlideCheck::checkMask(record)) return false;
  const size_t n = SlideCheck::maskBytes(record.width, record.height);
  bits_.assign(record.bits.data, record.bits.data + n);
  size_ = QSize(record.width, record.height);
  return true;
}

bool SldMask::createWithImage(const bitmap_record& image, const std::vector<SldRollover>& rollovers) {
  clear();
  if (rollovers.empty()) return true;
  if (image.width <= 0 || image.height <= 0 || image.data.length == 0 || image.data.data == nullptr) return false;
  if (image.width > SlideCheck::maxSide || image.height > SlideCheck::maxSide) return false;
  size_ = QSize(image.width, image.height);
  // Starts with all bits 0, since the loop only adds bits: a piece can widen the hit area but not
  // cut into an earlier one.
  bits_.assign(SlideCheck::maskBytes(image.width, image.height), 0);
  for (const SldRollover& rollover : rollovers) {
    for (const SldPiece& piece : rollover.pieces()) {
      // Shown only while selected: such a piece keeps a selection, never makes one.
      if (piece.visible() == SldPiece::selected || piece.mask().isEmpty()) continue;
      const std::vector<uint8_t>& src = piece.mask().bits();
      // The zone gives only the position; the extent comes from the piece's mask, whatever width
      // and height the zone has.
      SlideCheck::orMask(bits_.data(), bits_.size(), size_.width(), size_.height(), src.data(), src.size(),
                         piece.mask().size().width(), piece.mask().size().height(), piece.zone().x, piece.zone().y);
    }
  }
  return true;
}

bool SldMask::contain(QPoint p) const {
  if (bits_.empty()) return false;
  return SlideCheck::maskBit(bits_.data(), bits_.size(), size_.width(), size_.height(), p.x(), p.y());
}

// The record borrows bits_ without copying, so it is valid only until this mask is rebuilt,
// cleared or destroyed.
mask_record SldMask::rawData() const {
  mask_record raw{};
  if (bits_.empty()) return raw;
  raw.width = size_.width();
  raw.height = size_.height();
  raw.bits.length = static_cast<uint32_t>(bits_.size());
  raw.bits.data = bits_.data();
  return raw;
}

void SldMask::clear() {
  bits_.clear();
  size_ = QSize();
}
