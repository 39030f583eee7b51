// Paths from arbitrary bytes: extreme and degenerate coordinates, curves that
// collapse to points, capacities at their limits and huge pens, filled and
// stroked into small bitmaps. A failed drawing must leave a cleared bitmap.
#include <cstddef>
#include <cstdint>

#include "libft/libft.h"
#include "path/path.h"
#include "testkit.h"

namespace {

// Turns each fuzz input into one path and up to two drawings. The entry point reads the bitmap
// size, capacity, flags, pen and start point through the reader, then adds segments until the
// bytes run out, and traps when a drawing returns 0 over a bitmap that is not cleared. The units
// are set up on the first input and kept for later ones, while the path and bitmap are made and
// destroyed for each input.
class fuzz_reader {
 public:
  fuzz_reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  // Gives 0 once the input is used up, so short inputs need no error path: a word begun on a last
  // byte 0x12 reads as 0x12000000.
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }
  // Mostly coordinates near the bitmap, sometimes the extremes, sometimes any.
  int32_t coordinate() {
    static constexpr int32_t extremes[] = {INT32_MIN, INT32_MAX, 0, -1, 1 << 30, -(1 << 30), 1 << 24, 4096 * 64};
    const uint8_t kind = byte();
    // A signed byte times 16 spans -2048 to 2032, which at 64 units a pixel is -32 to 31.75
    // pixels.
    if (kind < 160) return static_cast<int8_t>(byte()) * 16;
    if (kind < 200) return extremes[byte() % 8];
    return static_cast<int32_t>(word());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

bool cleared(bmp_a_object_t b) {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  bmp_a_get_data(b, nullptr, &n, &p);
  for (uint32_t k = 0; k < n; ++k) {
    if (p[k] != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(bmp), TESTKIT_UNIT(libft), TESTKIT_UNIT(path)};
  if (!units.ok()) __builtin_trap();

  fuzz_reader in(data, size);
  const bmp_dim_t dim{1 + in.byte() % 64, 1 + in.byte() % 64};
  const int32_t capacity = static_cast<int32_t>((in.byte() << 8 | in.byte()) % 4002);  // 4,001 is refused
  const uint8_t flags = in.byte();
  const int32_t thickness = in.coordinate();
  const int32_t start_x = in.coordinate();
  const int32_t start_y = in.coordinate();

  const path_object_t path = path_object_create();
  const bmp_a_object_t bitmap = bmp_a_object_create();
  bmp_a_init(bitmap, &dim, 1, 99);
  if (path_init(path, capacity, start_x, start_y)) {
    // Each round takes at least the op byte, so the loop ends. Refused segments are ignored, as a
    // full path can still be drawn.
    while (!in.empty()) {
      const uint8_t op = in.byte() % 4;
      const int32_t x1 = in.coordinate(), y1 = in.coordinate();
      if (op == 0) {
        path_jump_to(path, x1, y1);
      } else if (op == 1) {
        path_line_to(path, x1, y1);
      } else {
        const int32_t x2 = in.coordinate(), y2 = in.coordinate();
        if (op == 2) {
          path_conic_to(path, x1, y1, x2, y2);
        } else {
          path_cubic_to(path, x1, y1, x2, y2, in.coordinate(), in.coordinate());
        }
      }
    }
    // Both drawings share one bitmap, so the stroke starts from what the fill left.
    if (!path_area_bmp_a(path, bitmap, flags & 1) && !cleared(bitmap)) __builtin_trap();
    if (!path_curve_bmp_a(path, bitmap, flags & 2, thickness) && !cleared(bitmap)) __builtin_trap();
  }
  bmp_a_object_destroy(bitmap);
  path_object_destroy(path);
  return 0;
}
