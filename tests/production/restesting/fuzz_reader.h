// The input reader of the slide renderers' fuzz targets (the resources in
// ../resdraw, layers and merges in ../layer): small choices, values around
// the edges of a range, bitmap sides and colours, taken byte by byte from the
// input and 0 once it runs out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bmp/bmp.h"

class fuzz_reader {
 public:
  fuzz_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t pick(uint32_t n) { return n == 0 ? 0 : byte() % n; }
  // A value near the edges of [low, high] now and then, else inside it.
  int32_t around(int32_t low, int32_t high) {
    const uint8_t kind = byte();
    const int32_t edges[] = {low - 1, low, low + 1, high - 1, high, high + 1, 0, INT32_MIN, INT32_MAX};
    if (kind >= 224) return edges[kind % 9];
    const int64_t span = int64_t{high} - low + 1;
    const uint32_t v = uint32_t(byte()) << 8 | byte();
    return static_cast<int32_t>(low + static_cast<int64_t>(v) % span);
  }
  uint32_t amount(uint32_t high) { return static_cast<uint32_t>(around(0, static_cast<int32_t>(high))); }
  // A side of a small bitmap, now and then one of the size limits.
  int32_t side(int32_t small) {
    const uint8_t kind = byte();
    if (kind >= 240) {
      const int32_t edges[] = {-1, 0, 2048, 2049};
      return edges[kind % 4];
    }
    return 1 + kind % small;
  }
  bmp_color_t colour() { return bmp_color_t{byte(), byte(), byte()}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};
