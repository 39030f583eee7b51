#include "bilinear/bilinear.h"

#include "platform/unit.h"

ZPRT_DEFINE_FLAG_ONLY_UNIT(bilinear)

namespace {

// The two source pixels a resized pixel is drawn from, and their weights
// (16.16, adding up to 65536).
struct internal_tap {
  uint32_t i0;
  uint32_t i1;
  uint32_t e;  // weight of i0
  uint32_t d;  // weight of i1
};

// Resized pixel k of an axis resized from n to m pixels.
internal_tap internal_map(uint32_t k, int32_t scale, uint32_t n) {
  const uint64_t p = ((static_cast<uint64_t>(k) * 65536 + 32768) * static_cast<uint64_t>(scale)) >> 16;
  const uint32_t i = static_cast<uint32_t>(p >> 16);
  const uint32_t f = static_cast<uint32_t>(p & 0xFFFF);
  internal_tap t{i, i, 65536, 0};
  if (f > 32768) {
    t.i1 = i + 1 < n ? i + 1 : i;
    t.d = f - 32768;
  } else if (f < 32768 && i > 0) {
    t.i0 = i - 1;
    t.d = f + 32768;
  }
  t.e = 65536 - t.d;
  return t;
}

int32_t internal_scale(int32_t n, int32_t m) { return static_cast<int32_t>((n * 65536) / m); }

bool internal_side_ok(int32_t side) { return side >= 1 && side <= bmp_max_side; }

// The size checks shared by both functions.
bool internal_ratio_ok(const bmp_dim_t& resized, const bmp_dim_t& source) {
  if (!internal_side_ok(resized.width) || !internal_side_ok(resized.height)) return false;
  const int64_t sw = source.width, sh = source.height, rw = resized.width, rh = resized.height;
  return 2 * sw >= rw && 2 * rw >= sw && 2 * sh >= rh && 2 * rh >= sh;
}

// Writes resized pixel `to` of the result from source pixels `a` and `b`.
inline void internal_blend(uint8_t* const out[4], uint32_t to, const uint8_t* const in[4], uint32_t a, uint32_t b,
                           uint32_t e, uint32_t d) {
  const uint32_t a0 = in[3][a];
  const uint32_t a1 = in[3][b];
  const uint32_t g = e * a0 + d * a1;
  const uint32_t alpha = g >> 16;
  if (alpha == 0) {
    out[0][to] = out[1][to] = out[2][to] = out[3][to] = 0;
    return;
  }
  out[3][to] = static_cast<uint8_t>(alpha);
  if (alpha == 255) {
    for (int p = 0; p < 3; ++p) out[p][to] = static_cast<uint8_t>((e * in[p][a] + d * in[p][b]) >> 16);
    return;
  }
  for (int p = 0; p < 3; ++p) {
    out[p][to] = static_cast<uint8_t>((e * in[p][a] * a0 + d * in[p][b] * a1) / g);
  }
}

void internal_resize(bmp_rgba_object_t result, bmp_rgba_object_t copy, int32_t mode) {
  bmp_dim_t sd{};
  bmp_dim_t rd{};
  uint8_t* in[4];
  uint8_t* out[4];
  bmp_rgba_get_data(copy, &sd, nullptr, &in[0], &in[1], &in[2], &in[3]);
  bmp_rgba_get_data(result, &rd, nullptr, &out[0], &out[1], &out[2], &out[3]);
  const uint8_t* const cin[4] = {in[0], in[1], in[2], in[3]};
  if (mode == 1) {
    const int32_t scale = internal_scale(sd.width, rd.width);
    for (int32_t k = 0; k < rd.width; ++k) {
      const internal_tap t = internal_map(static_cast<uint32_t>(k), scale, static_cast<uint32_t>(sd.width));
      for (int32_t y = 0; y < rd.height; ++y) {
        const uint32_t row = static_cast<uint32_t>(y) * static_cast<uint32_t>(sd.width);
        internal_blend(out, static_cast<uint32_t>(y) * static_cast<uint32_t>(rd.width) + static_cast<uint32_t>(k),
                       cin, row + t.i0, row + t.i1, t.e, t.d);
      }
    }
  } else {
    const int32_t scale = internal_scale(sd.height, rd.height);
    const uint32_t w = static_cast<uint32_t>(sd.width);
    for (int32_t k = 0; k < rd.height; ++k) {
      const internal_tap t = internal_map(static_cast<uint32_t>(k), scale, static_cast<uint32_t>(sd.height));
      for (uint32_t x = 0; x < w; ++x) {
        internal_blend(out, static_cast<uint32_t>(k) * w + x, cin, t.i0 * w + x, t.i1 * w + x, t.e, t.d);
      }
    }
  }
}

}  // namespace

int bilinear_resize_rgba(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t* size, int32_t mode) {
  if (!bmp_rgba_object_is(target) || !bmp_rgba_object_is(source) || size == nullptr) return 0;
  if (mode != 1 && mode != 2) return 0;
  bmp_dim_t sd{};
  if (!bmp_rgba_get_data(source, &sd, nullptr, nullptr, nullptr, nullptr, nullptr)) return 0;
  if (!internal_ratio_ok(*size, sd)) return 0;
  const bmp_dim_t rd = mode == 1 ? bmp_dim_t{size->width, sd.height} : bmp_dim_t{sd.width, size->height};
  const bmp_rgba_object_t copy = bmp_rgba_object_create();
  const bmp_rgba_object_t result = bmp_rgba_object_create();
  int ok = copy != 0 && result != 0 && bmp_rgba_full_copy(copy, source) &&
           bmp_rgba_init(result, &rd, 0, nullptr, 0);
  if (ok) {
    internal_resize(result, copy, mode);
    ok = bmp_rgba_full_copy(target, result);
  }
  bmp_rgba_object_destroy(result);
  bmp_rgba_object_destroy(copy);
  return ok;
}

int bilinear_get_resized_pos(bmp_pos_t* position, const bmp_pos_t* source_position, const bmp_dim_t* resized_size,
                             const bmp_dim_t* source_size, int32_t mode) {
  if (position == nullptr || source_size == nullptr) return 0;
  if (!internal_side_ok(source_size->width) || source_size->height < 1) return 0;
  if (source_position == nullptr || source_position->x < 0 || source_position->y < 0 ||
      source_position->x >= source_size->width || source_position->y >= source_size->height) {
    return 0;
  }
  if (resized_size == nullptr || (mode != 1 && mode != 2)) return 0;
  if (!internal_ratio_ok(*resized_size, *source_size)) return 0;
  *position = bmp_pos_t{0, 0};
  const int32_t n = mode == 1 ? source_size->width : source_size->height;
  const int32_t m = mode == 1 ? resized_size->width : resized_size->height;
  const uint32_t wanted = static_cast<uint32_t>(mode == 1 ? source_position->x : source_position->y);
  const int32_t scale = internal_scale(n, m);
  for (int32_t k = 0; k < m; ++k) {
    const internal_tap t = internal_map(static_cast<uint32_t>(k), scale, static_cast<uint32_t>(n));
    if (t.i0 == wanted || t.i1 == wanted) {
      *position = mode == 1 ? bmp_pos_t{k, source_position->y} : bmp_pos_t{source_position->x, k};
      return 1;
    }
  }
  return 0;
}
