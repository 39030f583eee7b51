// A hit mask of a slide: one bit per pixel, rows back to back, the most
// significant bit first. A piece's mask comes from the library; a
// representation's is the union of its buttons' hit areas.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>
#include <vector>

#include "zprt.h"

class SldRollover;

class SldMask {
 public:
  // The record's bits; a mask with a 0 side, length or bytes stays empty.
  // Refuses (false, mask cleared) bits fewer than its size needs.
  bool create(const mask_record& record);
  // The size of `image` with the hit masks of every piece of `rollovers`
  // that is not shown only while selected ORed in at the piece's top-left
  // corner, clipped to the mask. No rollovers: empty, true. An image without
  // a size or bytes: false.
  bool createWithImage(const bitmap_record& image, const std::vector<SldRollover>& rollovers);
  // False for an empty mask and for points outside it (x in 0..width-1, y in
  // 0..height-1); else the point's bit.
  bool contain(QPoint p) const;
  // The mask as the library shapes it, all zero when empty.
  mask_record rawData() const;
  void clear();
  bool isEmpty() const { return bits_.empty(); }
  QSize size() const { return size_; }
  const std::vector<uint8_t>& bits() const { return bits_; }

 private:
  QSize size_;
  std::vector<uint8_t> bits_;
};
