// Checks a slide from the library before use, and the hit-mask bit operations;
// the slide and mask classes and the fuzz target call them.
#include "slide_check.h"

#include <algorithm>

namespace {

// Decides whether the counts, pointers and sizes in a slide record can be relied on, and reads and
// merges packed one-bit masks. The slide check goes from the outside in: button count and array
// first, then each representation with its image, its rollovers and their pieces. A count is
// bounded and its pointer tested before the array is walked, so that order must stay. The
// functions share no state and change nothing but the target mask of orMask. The mask functions
// agree on one bit numbering, so a change to it has to be made in all of them.
bool internal_side(int32_t side) { return side >= 1 && side <= SlideCheck::maxSide; }

bool internal_buffer(const upil_buffer& buffer) { return buffer.length == 0 || buffer.data != nullptr; }

// Origins may be negative but sizes may not. The bounds keep origin plus size at 1,050,624 at
// most, well inside int32_t.
bool internal_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
  const auto origin = [](int32_t v) { return v >= -SlideCheck::maxCoordinate && v <= SlideCheck::maxCoordinate; };
  return origin(x) && origin(y) && w >= 0 && h >= 0 && w <= SlideCheck::maxSide && h <= SlideCheck::maxSide;
}

}  // namespace

bool SlideCheck::checkBitmap(const bitmap_record& bitmap) {
  // An image without bytes passes whatever its width and height say; a null pointer with a length
  // above 0 is refused.
  if (bitmap.data.length == 0 || bitmap.data.data == nullptr) return internal_buffer(bitmap.data);
  if (!internal_side(bitmap.width) || !internal_side(bitmap.height)) return false;
  const uint64_t need = static_cast<uint64_t>(bitmap.width) * static_cast<uint64_t>(bitmap.height) * 4;
  return bitmap.data.length >= need;
}

bool SlideCheck::isEmptyMask(const mask_record& mask) {
  return mask.width == 0 || mask.height == 0 || mask.bits.length == 0 || mask.bits.data == nullptr;
}

bool SlideCheck::checkMask(const mask_record& mask) {
  // Negative sides are refused first because isEmptyMask looks only for zeros.
  if (!internal_buffer(mask.bits) || mask.width < 0 || mask.height < 0) return false;
  if (isEmptyMask(mask)) return true;
  if (!internal_side(mask.width) || !internal_side(mask.height)) return false;
  return mask.bits.length >= maskBytes(mask.width, mask.height);
}

bool SlideCheck::checkRepresentation(const representation_record& rep, int buttonCount) {
  if (rep.width < 0 || rep.height < 0 || rep.width > maxSide || rep.height > maxSide) return false;
  if (!internal_rect(rep.visible_x, rep.visible_y, rep.visible_width, rep.visible_height)) return false;
  if (rep.centre_x < -maxCoordinate || rep.centre_x > maxCoordinate) return false;
  if (rep.centre_y < -maxCoordinate || rep.centre_y > maxCoordinate) return false;
  if (!checkBitmap(rep.image)) return false;
  // Rollovers are read with the button of the same index, so there may be no more of them than
  // buttons.
  if (rep.rollover_count < 0 || rep.rollover_count > maxRollovers || rep.rollover_count > buttonCount) return false;
  if (rep.rollover_count == 0) return true;
  // The hit mask takes its size from the image.
  if (rep.rollovers == nullptr || rep.image.data.length == 0 || rep.image.data.data == nullptr) return false;
  for (int i = 0; i < rep.rollover_count; ++i) {
    const rollover_record& r = rep.rollovers[i];
    if (!internal_rect(r.x, r.y, r.width, r.height)) return false;
    if (r.piece_count < 0 || r.piece_count > maxPieces) return false;
    // A null array is fine as long as the piece count is 0.
    if (r.piece_count > 0 && r.pieces == nullptr) return false;
    for (int j = 0; j < r.piece_count; ++j) {
      const piece_record& p = r.pieces[j];
      if (!internal_rect(p.x, p.y, p.width, p.height)) return false;
      if (!checkMask(p.mask) || !checkBitmap(p.image)) return false;
    }
  }
  return true;
}

bool SlideCheck::checkSlideRecord(const slide_record& slide) {
  if (slide.button_count < 0 || slide.button_count > maxRollovers) return false;
  if (slide.button_count > 0 && slide.buttons == nullptr) return false;
  // The lead holds every button (the library may leave the vignette
  // without): counts that disagree are refused before any button is read.
  if (slide.lead.rollover_count != slide.button_count) return false;
  for (int i = 0; i < slide.button_count; ++i) {
    if (!internal_buffer(slide.buttons[i].text)) return false;
  }
  return checkRepresentation(slide.lead, slide.button_count) && checkRepresentation(slide.vignette, slide.button_count);
}

size_t SlideCheck::maskBytes(int width, int height) {
  if (width < 1 || height < 1) return 0;
  // Rounds up to whole bytes: 10 x 3 is 30 bits, (30 + 7) / 8 gives 4.
  return (static_cast<size_t>(width) * static_cast<size_t>(height) + 7) / 8;
}

bool SlideCheck::maskBit(const uint8_t* bits, size_t length, int width, int height, int x, int y) {
  if (bits == nullptr || x < 0 || y < 0 || x >= width || y >= height) return false;
  // For width 10, pixel (3, 1) is bit 13: byte 1, shifted right by 7 - 5 = 2.
  const size_t bit = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  if (bit / 8 >= length) return false;
  return (bits[bit / 8] >> (7 - bit % 8)) & 1;
}

// The position is 64-bit and may be negative. For a piece 8 wide at x = -3 in a target 10 wide,
// columns 3 to 7 are copied and land on 0 to 4. Bits already set in `dst` stay set.
void SlideCheck::orMask(uint8_t* dst, size_t length, int width, int height, const uint8_t* src, size_t srcLength,
                        int srcWidth, int srcHeight, int64_t x, int64_t y) {
  if (dst == nullptr || src == nullptr || width < 1 || height < 1 || srcWidth < 1 || srcHeight < 1) return;
  // Only the rows and columns of the piece that land inside the target.
  const int64_t col0 = std::max<int64_t>(0, -x), col1 = std::min<int64_t>(srcWidth, width - x);
  const int64_t row0 = std::max<int64_t>(0, -y), row1 = std::min<int64_t>(srcHeight, height - y);
  for (int64_t row = row0; row < row1; ++row) {
    for (int64_t col = col0; col < col1; ++col) {
      const uint64_t s = static_cast<uint64_t>(row) * static_cast<uint64_t>(srcWidth) + static_cast<uint64_t>(col);
      if (s / 8 >= srcLength) return;  // later bits lie further on
      // Clear source bits are skipped, so pieces that overlap add up and do not erase each other.
      if (!((src[s / 8] >> (7 - s % 8)) & 1)) continue;
      const uint64_t d = static_cast<uint64_t>(y + row) * static_cast<uint64_t>(width) + static_cast<uint64_t>(x + col);
      if (d / 8 >= length) continue;
      // The mask starts from the top bit of the byte, matching the shift in maskBit.
      dst[d / 8] = static_cast<uint8_t>(dst[d / 8] | (0x80u >> (d % 8)));
    }
  }
}
