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

// The size checks shared by all entry points.
bool internal_ratio_ok(const bmp_dim_t& resized, const bmp_dim_t& source) {
  if (!internal_side_ok(resized.width) || !internal_side_ok(resized.height)) return false;
  const int64_t sw = source.width, sh = source.height, rw = resized.width, rh = resized.height;
  return 2 * sw >= rw && 2 * rw >= sw && 2 * sh >= rh && 2 * rh >= sh;
}

// The whole mapping of an axis, worked out once per step rather than once per
// line. The weight of i0 is 65536 - d.
struct internal_axis {
  uint16_t i0[bmp_max_side];
  uint16_t i1[bmp_max_side];
  uint32_t d[bmp_max_side];

  internal_axis(int32_t n, int32_t m) {
    const int32_t scale = internal_scale(n, m);
    for (int32_t k = 0; k < m; ++k) {
      const internal_tap t = internal_map(static_cast<uint32_t>(k), scale, static_cast<uint32_t>(n));
      i0[k] = static_cast<uint16_t>(t.i0);
      i1[k] = static_cast<uint16_t>(t.i1);
      d[k] = t.d;
    }
  }
};

// floor(n / g) for the weighted colour sums (n < 2^32, 0 < g < 2^24, quotient
// below 256) by one reciprocal shared by the three planes. It is exact: the
// rounding errors stay below 2^-43, a quotient that is not whole lies at least
// 1/g > 2^-24 from the next integer, and the 2^-32 nudge lifts a whole
// quotient that came out just below itself.
struct internal_divider {
  double r;
  explicit internal_divider(uint32_t g) : r(1.0 / static_cast<double>(g)) {}
  uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>(static_cast<double>(n) * r + 0x1p-32); }
};

// A line of result pixels for any alpha (a transparent neighbour must not
// tint the colour); `tap(k, a, b, d)` gives the source pixels of result pixel
// k and the weight of b.
template <class Tap>
void internal_blend_line(uint8_t* __restrict o0, uint8_t* __restrict o1, uint8_t* __restrict o2, uint8_t* __restrict o3,
                         const uint8_t* __restrict i0, const uint8_t* __restrict i1, const uint8_t* __restrict i2,
                         const uint8_t* __restrict i3, uint32_t m, Tap tap) {
  for (uint32_t k = 0; k < m; ++k) {
    uint32_t a = 0, b = 0, d = 0;
    tap(k, &a, &b, &d);
    const uint32_t e = 65536 - d;
    const uint32_t a0 = i3[a];
    const uint32_t a1 = i3[b];
    const uint32_t g = e * a0 + d * a1;
    const uint32_t alpha = g >> 16;
    o3[k] = static_cast<uint8_t>(alpha);
    if (alpha == 0) {
      o0[k] = o1[k] = o2[k] = 0;
    } else if (alpha == 255) {
      o0[k] = static_cast<uint8_t>((e * i0[a] + d * i0[b]) >> 16);
      o1[k] = static_cast<uint8_t>((e * i1[a] + d * i1[b]) >> 16);
      o2[k] = static_cast<uint8_t>((e * i2[a] + d * i2[b]) >> 16);
    } else {
      const internal_divider div(g);
      const uint32_t w0 = e * a0, w1 = d * a1;
      o0[k] = static_cast<uint8_t>(div(w0 * i0[a] + w1 * i0[b]));
      o1[k] = static_cast<uint8_t>(div(w0 * i1[a] + w1 * i1[b]));
      o2[k] = static_cast<uint8_t>(div(w0 * i2[a] + w1 * i2[b]));
    }
  }
}

// Two alpha runs read together: `all` is 255 only when every pixel of both is
// opaque (the alpha weighting then cancels out and the result is opaque, so
// the colour planes are plain interpolations), `any` is 0 only when every
// pixel is clear (the result is then clear and black).
struct internal_alphas {
  uint32_t all;
  uint32_t any;
};

internal_alphas internal_scan(const uint8_t* __restrict a0, const uint8_t* __restrict a1, uint32_t n) {
  uint32_t all = 255, any = 0;
  for (uint32_t x = 0; x < n; ++x) {
    all &= a0[x] & a1[x];
    any |= a0[x] | a1[x];
  }
  return internal_alphas{all, any};
}

// One result row of a height step from two opaque source rows, in 16-bit
// lanes so that it vectorises: with e = 65536 - d the mix is
// c0 + floor(d * (c1 - c0) / 65536), exactly, and from the nearer row's side
// the factor stays below 32768 so it fits a signed 16-bit multiply-high.
void internal_mix_rows(uint8_t* __restrict out, const uint8_t* __restrict r0, const uint8_t* __restrict r1, uint32_t d,
                       uint32_t w) {
  if (d == 32768) {
    for (uint32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((r0[x] + r1[x]) >> 1);
    return;
  }
  const bool near0 = d < 32768;
  const int16_t f = static_cast<int16_t>(near0 ? d : 65536 - d);
  const uint8_t* __restrict a = near0 ? r0 : r1;
  const uint8_t* __restrict b = near0 ? r1 : r0;
  for (uint32_t x = 0; x < w; ++x) {
    const int16_t diff = static_cast<int16_t>(b[x] - a[x]);
    out[x] = static_cast<uint8_t>(a[x] + static_cast<int16_t>((static_cast<int32_t>(f) * diff) >> 16));
  }
}

// One result row of a width step from an opaque source row.
void internal_mix_row(uint8_t* __restrict o0, uint8_t* __restrict o1, uint8_t* __restrict o2,
                      const uint8_t* __restrict i0, const uint8_t* __restrict i1, const uint8_t* __restrict i2,
                      const internal_axis& ax, uint32_t m) {
  // c0 + floor(d * (c1 - c0) / 65536) is the mix exactly; one product a plane.
  for (uint32_t k = 0; k < m; ++k) {
    const int32_t d = static_cast<int32_t>(ax.d[k]);
    const uint32_t a = ax.i0[k], b = ax.i1[k];
    o0[k] = static_cast<uint8_t>(i0[a] + ((d * (i0[b] - i0[a])) >> 16));
    o1[k] = static_cast<uint8_t>(i1[a] + ((d * (i1[b] - i1[a])) >> 16));
    o2[k] = static_cast<uint8_t>(i2[a] + ((d * (i2[b] - i2[a])) >> 16));
  }
}

void internal_resize_width(uint8_t* const out[4], const uint8_t* const in[4], uint32_t n, uint32_t h, uint32_t m) {
  const internal_axis ax(static_cast<int32_t>(n), static_cast<int32_t>(m));
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t row = y * n;
    const uint32_t to = y * m;
    const internal_alphas seen = internal_scan(in[3] + row, in[3] + row, n);
    if (seen.all == 255) {
      internal_mix_row(out[0] + to, out[1] + to, out[2] + to, in[0] + row, in[1] + row, in[2] + row, ax, m);
      platform_memset(out[3] + to, 255, m);
      continue;
    }
    if (seen.any == 0) {
      for (int p = 0; p < 4; ++p) platform_memset(out[p] + to, 0, m);
      continue;
    }
    internal_blend_line(out[0] + to, out[1] + to, out[2] + to, out[3] + to, in[0] + row, in[1] + row, in[2] + row,
                        in[3] + row, m, [&ax](uint32_t k, uint32_t* a, uint32_t* b, uint32_t* d) {
                          *a = ax.i0[k];
                          *b = ax.i1[k];
                          *d = ax.d[k];
                        });
  }
}

// Height steps go along each result row in pieces of this many pixels, so
// that the opaque and the clear parts of a partly transparent picture still
// take the fast paths.
constexpr uint32_t internal_piece = 64;

void internal_resize_height(uint8_t* const out[4], const uint8_t* const in[4], uint32_t w, uint32_t n, uint32_t m) {
  const internal_axis ax(static_cast<int32_t>(n), static_cast<int32_t>(m));
  for (uint32_t k = 0; k < m; ++k) {
    const uint32_t d = ax.d[k];
    const uint32_t r0 = ax.i0[k] * w;
    const uint32_t r1 = ax.i1[k] * w;
    const uint32_t to = k * w;
    for (uint32_t x = 0; x < w; x += internal_piece) {
      const uint32_t len = w - x < internal_piece ? w - x : internal_piece;
      const internal_alphas seen = internal_scan(in[3] + r0 + x, in[3] + r1 + x, len);
      if (seen.all == 255) {
        for (int p = 0; p < 3; ++p) internal_mix_rows(out[p] + to + x, in[p] + r0 + x, in[p] + r1 + x, d, len);
        platform_memset(out[3] + to + x, 255, len);
      } else if (seen.any == 0) {
        for (int p = 0; p < 4; ++p) platform_memset(out[p] + to + x, 0, len);
      } else {
        const uint32_t s0 = r0 + x, s1 = r1 + x;
        internal_blend_line(out[0] + to + x, out[1] + to + x, out[2] + to + x, out[3] + to + x, in[0], in[1], in[2],
                            in[3], len, [s0, s1, d](uint32_t j, uint32_t* a, uint32_t* b, uint32_t* weight) {
                              *a = s0 + j;
                              *b = s1 + j;
                              *weight = d;
                            });
      }
    }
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
