// The checks a slide from the library passes before any of it is used, and
// the bit operations of its hit masks: plain C++, so the fuzz build has them.
// Masks hold one bit per pixel, bit y x width + x from the first byte, the
// most significant bit of each byte first, rows not padded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zprt.h"

class SlideCheck {
 public:
  static constexpr int maxSide = 2048;        // pixels, images and masks
  static constexpr int maxRollovers = 128;    // per representation
  static constexpr int maxPieces = 127;       // per rollover
  static constexpr int64_t maxCoordinate = 1 << 20;  // rectangle origins, either sign

  // True when every count, pointer, length and size of `slide` can be used as
  // given: rollovers 0..maxRollovers, the lead holding one per button and
  // the vignette at most that many; pieces 0..maxPieces; pointers present for every count above 0
  // and every length above 0; rectangle sizes 0..maxSide (origins within
  // maxCoordinate either way); image bytes at least width x height x 4 with
  // sides 1..maxSide unless the image has no bytes (an empty image); mask
  // bytes at least ceil(width x height / 8) with sides 1..maxSide unless its
  // width, height, length or bytes is 0 (a mask adding nothing); a
  // representation with rollovers has an image.
  static bool checkSlideRecord(const slide_record& slide);
  // Rollovers up to `buttonCount`, each read with its button.
  static bool checkRepresentation(const representation_record& rep, int buttonCount);
  static bool checkBitmap(const bitmap_record& bitmap);
  static bool checkMask(const mask_record& mask);
  // A mask that adds nothing: width, height, length or bytes is 0.
  static bool isEmptyMask(const mask_record& mask);

  // Bytes of a mask of width x height (0 for a side below 1).
  static size_t maskBytes(int width, int height);
  // Bit (x, y) of a mask of `width` x `height` held in `length` bytes; false
  // outside the mask or beyond its bytes.
  static bool maskBit(const uint8_t* bits, size_t length, int width, int height, int x, int y);
  // ORs the `srcWidth` x `srcHeight` mask `src` (of `srcLength` bytes) into
  // the `width` x `height` mask `dst` (of `length` bytes) with its top-left
  // bit at (x, y); the parts that fall outside `dst`, or beyond either's
  // bytes, are left out.
  static void orMask(uint8_t* dst, size_t length, int width, int height, const uint8_t* src, size_t srcLength,
                     int srcWidth, int srcHeight, int64_t x, int64_t y);
};
