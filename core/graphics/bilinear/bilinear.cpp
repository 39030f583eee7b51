#include "bilinear/bilinear.h"

#include "bilinear/bilinear_rows.h"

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

// The size checks shared by all entry points.
bool internal_ratio_ok(const bmp_dim_t& resized, const bmp_dim_t& source) {
  if (!internal_side_ok(resized.width) || !internal_side_ok(resized.height)) return false;
  const int64_t sw = source.width, sh = source.height, rw = resized.width, rh = resized.height;
  return 2 * sw >= rw && 2 * rw >= sw && 2 * sh >= rh && 2 * rh >= sh;
}

}  // namespace

internal_bilinear_axis::internal_bilinear_axis(int32_t n, int32_t m) {
  const int32_t scale = internal_scale(n, m);
  for (int32_t k = 0; k < m; ++k) {
    const internal_tap t = internal_map(static_cast<uint32_t>(k), scale, static_cast<uint32_t>(n));
    i0[k] = static_cast<uint16_t>(t.i0);
    i1[k] = static_cast<uint16_t>(t.i1);
    d[k] = static_cast<uint16_t>(t.d);  // at most 65535: a whole weight always falls on i0
  }
  for (int32_t j = 0; j < m / 8; ++j) {
    const int32_t k = 8 * j;
    // Windows near the end of the row end with it, so that no read passes it.
    const int32_t f0 = i0[k] < n - 16 ? i0[k] : n - 16, f1 = i1[k] < n - 16 ? i1[k] : n - 16;
    const bool fits = n >= 16 && i0[k + 7] - f0 < 16 && i1[k + 7] - f1 < 16;
    first0[j] = fits ? static_cast<uint16_t>(f0) : internal_bilinear_no_window;
    first1[j] = fits ? static_cast<uint16_t>(f1) : 0;
    for (int32_t q = 0; q < 8; ++q) {
      place[j][q] = static_cast<uint8_t>(fits ? i0[k + q] - f0 : 0);
      place[j][8 + q] = static_cast<uint8_t>(fits ? i1[k + q] - f1 : 0);
    }
  }
}

namespace {

// A width step: the two source pixels of each result pixel gathered side by
// side, a piece of a row at a time, and blended.
void internal_resize_width(uint8_t* const out[4], const uint8_t* const in[4], uint32_t n, uint32_t h, uint32_t m) {
  const internal_bilinear_axis ax(static_cast<int32_t>(n), static_cast<int32_t>(m));
  constexpr uint32_t piece = 256;
  uint8_t gathered[2][4][piece];
  uint8_t* const a[4] = {gathered[0][0], gathered[0][1], gathered[0][2], gathered[0][3]};
  uint8_t* const b[4] = {gathered[1][0], gathered[1][1], gathered[1][2], gathered[1][3]};
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* const row[4] = {in[0] + y * n, in[1] + y * n, in[2] + y * n, in[3] + y * n};
    for (uint32_t x = 0; x < m; x += piece) {
      const uint32_t len = m - x < piece ? m - x : piece;
      internal_bilinear_rows.gather(a, b, row, ax, x, len);
      const uint32_t to = y * m + x;
      uint8_t* const o[4] = {out[0] + to, out[1] + to, out[2] + to, out[3] + to};
      internal_bilinear_rows.blend(o, a, b, ax.d + x, 1, len);
    }
  }
}

// A height step: each result row blended from its two source rows.
void internal_resize_height(uint8_t* const out[4], const uint8_t* const in[4], uint32_t w, uint32_t n, uint32_t m) {
  const internal_bilinear_axis ax(static_cast<int32_t>(n), static_cast<int32_t>(m));
  for (uint32_t k = 0; k < m; ++k) {
    const uint32_t r0 = ax.i0[k] * w, r1 = ax.i1[k] * w, to = k * w;
    const uint8_t* const a[4] = {in[0] + r0, in[1] + r0, in[2] + r0, in[3] + r0};
    const uint8_t* const b[4] = {in[0] + r1, in[1] + r1, in[2] + r1, in[3] + r1};
    uint8_t* const o[4] = {out[0] + to, out[1] + to, out[2] + to, out[3] + to};
    internal_bilinear_rows.blend(o, a, b, ax.d + k, 0, w);
  }
}

// The step on checked sizes and planes that do not overlap.
void internal_resize(uint8_t* const out[4], const uint8_t* const in[4], const bmp_dim_t& sd, int32_t length,
                     int32_t mode) {
  const uint32_t w = static_cast<uint32_t>(sd.width), h = static_cast<uint32_t>(sd.height);
  if (mode == 1) {
    internal_resize_width(out, in, w, h, static_cast<uint32_t>(length));
  } else {
    internal_resize_height(out, in, w, h, static_cast<uint32_t>(length));
  }
}

// The planes of an RGBA object of exactly `size`, else false.
bool internal_planes_of_size(bmp_rgba_object_t rgba, const bmp_dim_t& size, uint8_t* planes[4]) {
  bmp_dim_t d{};
  if (!bmp_rgba_get_data(rgba, &d, nullptr, &planes[0], &planes[1], &planes[2], &planes[3])) return false;
  return d.width == size.width && d.height == size.height;
}

}  // namespace

int bilinear_resize_rgba(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t* size, int32_t mode) {
  if (!bmp_rgba_object_is(target) || !bmp_rgba_object_is(source) || size == nullptr) return 0;
  if (mode != 1 && mode != 2) return 0;
  bmp_dim_t sd{};
  uint8_t* in[4];
  if (!bmp_rgba_get_data(source, &sd, nullptr, &in[0], &in[1], &in[2], &in[3])) return 0;
  if (!internal_ratio_ok(*size, sd)) return 0;
  const bmp_dim_t rd = mode == 1 ? bmp_dim_t{size->width, sd.height} : bmp_dim_t{sd.width, size->height};
  const int32_t length = mode == 1 ? rd.width : rd.height;
  const uint8_t* const cin[4] = {in[0], in[1], in[2], in[3]};
  uint8_t* out[4];
  if (target != source) {
    // Straight into the target, reusing its pixels when it already has the
    // result's size.
    if (!internal_planes_of_size(target, rd, out)) {
      if (!bmp_rgba_init(target, &rd, 0, nullptr, 0)) return 0;
      bmp_rgba_get_data(target, nullptr, nullptr, &out[0], &out[1], &out[2], &out[3]);
    }
    internal_resize(out, cin, sd, length, mode);
    return 1;
  }
  // In place: the source must stay whole until the last pixel is written.
  const bmp_rgba_object_t result = bmp_rgba_object_create();
  int ok = result != 0 && bmp_rgba_init(result, &rd, 0, nullptr, 0);
  if (ok) {
    bmp_rgba_get_data(result, nullptr, nullptr, &out[0], &out[1], &out[2], &out[3]);
    internal_resize(out, cin, sd, length, mode);
    ok = bmp_rgba_full_copy(target, result);
  }
  bmp_rgba_object_destroy(result);
  return ok;
}

int bilinear_resize_planes(uint8_t* const out[4], const uint8_t* const in[4], const bmp_dim_t* source_size,
                           int32_t length, int32_t mode) {
  if (out == nullptr || in == nullptr || source_size == nullptr || (mode != 1 && mode != 2)) return 0;
  for (int p = 0; p < 4; ++p) {
    if (out[p] == nullptr || in[p] == nullptr) return 0;
  }
  if (!internal_side_ok(source_size->width) || !internal_side_ok(source_size->height)) return 0;
  const bmp_dim_t rd = mode == 1 ? bmp_dim_t{length, source_size->height} : bmp_dim_t{source_size->width, length};
  if (!internal_ratio_ok(rd, *source_size)) return 0;
  internal_resize(out, in, *source_size, length, mode);
  return 1;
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
