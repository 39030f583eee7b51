// Transforms: quarter turns, mirrors and free rotation with its 16.16 geometry.
#include "bmp/bmp.h"
#include "bmp/bmp_private.h"

// cos(k degrees), k = 0..90, rounded to five decimals.
const double internal_bmp_normalized_cosinus_angle_table[91] = {
    1.00000, 0.99985, 0.99939, 0.99863, 0.99756, 0.99619, 0.99452, 0.99255, 0.99027, 0.98769, 0.98481, 0.98163,
    0.97815, 0.97437, 0.97030, 0.96593, 0.96126, 0.95630, 0.95106, 0.94552, 0.93969, 0.93358, 0.92718, 0.92050,
    0.91355, 0.90631, 0.89879, 0.89101, 0.88295, 0.87462, 0.86603, 0.85717, 0.84805, 0.83867, 0.82904, 0.81915,
    0.80902, 0.79864, 0.78801, 0.77715, 0.76604, 0.75471, 0.74314, 0.73135, 0.71934, 0.70711, 0.69466, 0.68200,
    0.66913, 0.65606, 0.64279, 0.62932, 0.61566, 0.60182, 0.58779, 0.57358, 0.55919, 0.54464, 0.52992, 0.51504,
    0.50000, 0.48481, 0.46947, 0.45399, 0.43837, 0.42262, 0.40674, 0.39073, 0.37461, 0.35837, 0.34202, 0.32557,
    0.30902, 0.29237, 0.27564, 0.25882, 0.24192, 0.22495, 0.20791, 0.19081, 0.17365, 0.15643, 0.13917, 0.12187,
    0.10453, 0.08716, 0.06976, 0.05234, 0.03490, 0.01745, 0.00000};

namespace {

// 1.0 in 16.16 fixed point, the unit of one pixel side; multiplying by it turns a whole pixel
// count into fixed point.
constexpr int64_t internal_one = 65536;
// Half a pixel: the centre of pixel j lies at j * 65536 + 32768.
constexpr int64_t internal_half = 32768;

// Both ends are allowed, and the range is what keeps the table indices of internal_bmp_trig within
// 0..90.
bool internal_angle_ok(int32_t degrees) { return degrees >= -180 && degrees <= 180; }

// Sides the public geometry accepts: larger ones would overflow the 16.16
// arithmetic, and no bitmap can be that large.
constexpr int32_t internal_max_geometry_side = 32767;
// At the limit a side is 32767 * 65536 = 2147418112, which still fits the int32_t points; 32768
// would not.
bool internal_geometry_size_ok(const bmp_dim_t* size) {
  return size != nullptr && size->width >= 1 && size->width <= internal_max_geometry_side && size->height >= 1 &&
         size->height <= internal_max_geometry_side;
}

// The shift rounds towards minus infinity, also below zero: -1 becomes -65536, not 0. The ceiling
// relies on this by negating twice, so 1 becomes 65536.
int64_t internal_floor_fixed(int64_t v) { return (v >> 16) << 16; }
int64_t internal_ceil_fixed(int64_t v) { return -internal_floor_fixed(-v); }

// Turns a w x h plane into an h x w plane.
void internal_turn_plane(uint8_t* to, const uint8_t* from, int32_t w, int32_t h, bool clockwise) {
  // The target's row length is the source's height, so a step of tw moves one row down in the
  // target.
  const uint32_t tw = static_cast<uint32_t>(h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = from + static_cast<uint32_t>(y) * static_cast<uint32_t>(w);
    // Each source row becomes one target column. For w = 3, h = 2, clockwise, row 0 fills column 1
    // from the top down; counter-clockwise it fills column 0 from the bottom up.
    if (clockwise) {
      // (x, y) -> (h - 1 - y, x)
      uint8_t* column = to + static_cast<uint32_t>(h - 1 - y);
      for (int32_t x = 0; x < w; ++x) column[static_cast<uint32_t>(x) * tw] = row[x];
    } else {
      // (x, y) -> (y, w - 1 - x)
      uint8_t* column = to + static_cast<uint32_t>(y);
      for (int32_t x = 0; x < w; ++x) column[static_cast<uint32_t>(w - 1 - x) * tw] = row[x];
    }
  }
}

// Rows are placed by `vertical` and reversed within themselves by `horizontal`; both together make
// a half turn. The planes must not overlap, as nothing is buffered.
void internal_flip_plane(uint8_t* to, const uint8_t* from, int32_t w, int32_t h, bool horizontal, bool vertical) {
  const uint32_t uw = static_cast<uint32_t>(w);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = from + static_cast<uint32_t>(y) * uw;
    uint8_t* dst = to + static_cast<uint32_t>(vertical ? h - 1 - y : y) * uw;
    if (horizontal) {
      for (uint32_t x = 0; x < uw; ++x) dst[uw - 1 - x] = src[x];
    } else {
      platform_memcpy(dst, src, uw);
    }
  }
}

// Sizes the target with swapped sides, then turns plane by plane. Each target pixel is written
// once, so the undefined contents after sizing do not matter. The target must not be the source,
// whose pixels the sizing could drop.
int internal_rgba_turn(internal_bmp_rgba_record* t, const internal_bmp_rgba_record* s, bool clockwise) {
  const int32_t w = s->width;
  const int32_t h = s->height;
  if (!internal_bmp_rgba_do_init(t, h, w)) return 0;
  internal_turn_plane(t->red, s->red, w, h, clockwise);
  internal_turn_plane(t->green, s->green, w, h, clockwise);
  internal_turn_plane(t->blue, s->blue, w, h, clockwise);
  internal_turn_plane(t->alpha, s->alpha, w, h, clockwise);
  return 1;
}

// Same contract as internal_rgba_turn, but the sides are kept.
int internal_rgba_flip(internal_bmp_rgba_record* t, const internal_bmp_rgba_record* s, bool horizontal,
                       bool vertical) {
  if (!internal_bmp_rgba_do_init(t, s->width, s->height)) return 0;
  internal_flip_plane(t->red, s->red, s->width, s->height, horizontal, vertical);
  internal_flip_plane(t->green, s->green, s->width, s->height, horizontal, vertical);
  internal_flip_plane(t->blue, s->blue, s->width, s->height, horizontal, vertical);
  internal_flip_plane(t->alpha, s->alpha, s->width, s->height, horizontal, vertical);
  return 1;
}

// Bilinear sampling of the source at every target pixel, turned back by -d.
void internal_rotate_pixels(internal_bmp_rgba_record* t, const internal_bmp_rgba_record* s, int32_t degrees,
                            const int32_t* point, const int32_t* shift) {
  // The loop walks the target and looks up the source, so the inverse angle is needed; going
  // forward would leave holes between the pixels.
  int32_t c = 0;
  int32_t sn = 0;
  internal_bmp_trig(-degrees, &c, &sn);
  const int64_t cx = point[0];
  const int64_t cy = point[1];
  const int64_t w = s->width;
  const int64_t h = s->height;
  // Half a pixel beyond the far edge. From there on, and from -0.5 down, no source pixel has any
  // weight in the bilinear sum, so such samples are skipped early.
  const int64_t limit_x = w * internal_one + internal_half;
  const int64_t limit_y = h * internal_one + internal_half;
  const uint8_t* planes[4] = {s->red, s->green, s->blue, s->alpha};
  for (int32_t i = 0; i < t->height; ++i) {
    // Centre of the target row, moved back by the shift into source coordinates and taken relative
    // to the rotation centre.
    const int64_t dy = static_cast<int64_t>(i) * internal_one + internal_half - cy - shift[1];
    for (int32_t j = 0; j < t->width; ++j) {
      const uint32_t k = static_cast<uint32_t>(i) * static_cast<uint32_t>(t->width) + static_cast<uint32_t>(j);
      // Cleared first, so that every early `continue` below leaves a transparent black pixel.
      t->red[k] = t->green[k] = t->blue[k] = t->alpha[k] = 0;
      const int64_t dx = static_cast<int64_t>(j) * internal_one + internal_half - cx - shift[0];
      // cx is already 16.16, and c * dx is a product of two 16.16 values; scaling cx once more
      // brings both to 32 fraction bits before the shift returns to 16.
      const int64_t sx = (cx * internal_one + c * dx - sn * dy) >> 16;
      const int64_t sy = (cy * internal_one + sn * dx + c * dy) >> 16;
      if (sx <= -internal_half || sy <= -internal_half || sx >= limit_x || sy >= limit_y) continue;
      // Moves pixel centres onto whole numbers, so that c0 and r0 name the upper left of the four
      // neighbours and the rest is the weight. sx = 65536 (the border of pixels 0 and 1) gives tx
      // = 32768, c0 = 0, fx = 32768: half of each.
      const int64_t tx = sx - internal_half;
      const int64_t ty = sy - internal_half;
      const int64_t c0 = tx >> 16;
      const int64_t r0 = ty >> 16;
      const uint64_t fx = static_cast<uint64_t>(tx - c0 * internal_one);
      const uint64_t fy = static_cast<uint64_t>(ty - r0 * internal_one);
      // Each pair adds up to 65536, so the four products add up to 2^32; hence the shifts by 32
      // below.
      const uint64_t wx[2] = {internal_one - fx, fx};
      const uint64_t wy[2] = {internal_one - fy, fy};
      uint64_t sum_a = 0;
      uint64_t sum_c[3] = {0, 0, 0};
      uint64_t sum_ca[3] = {0, 0, 0};
      for (int r = 0; r < 2; ++r) {
        const int64_t row = r0 + r;
        // Neighbours outside the source add nothing and their weight is not redistributed, which
        // fades the alpha out along the edges.
        if (row < 0 || row >= h || wy[r] == 0) continue;
        for (int q = 0; q < 2; ++q) {
          const int64_t col = c0 + q;
          if (col < 0 || col >= w || wx[q] == 0) continue;
          const uint64_t weight = wx[q] * wy[r];
          const uint32_t at = static_cast<uint32_t>(row * w + col);
          const uint64_t a = planes[3][at];
          sum_a += weight * a;
          for (int p = 0; p < 3; ++p) {
            // Two colour sums are kept: the plain one serves fully opaque results, the
            // alpha-weighted one stops the colour of transparent neighbours from bleeding in. The
            // largest, 2^32 * 255 * 255, stays below 2^48.
            sum_c[p] += weight * planes[p][at];
            sum_ca[p] += weight * planes[p][at] * a;
          }
        }
      }
      const uint64_t alpha = sum_a >> 32;
      if (alpha == 0) continue;
      t->alpha[k] = static_cast<uint8_t>(alpha);
      uint8_t* out[3] = {t->red, t->green, t->blue};
      // 255 is reached only when all four weights count and every contributing neighbour is
      // opaque, so the plain average is exact.
      if (alpha == 255) {
        for (int p = 0; p < 3; ++p) out[p][k] = static_cast<uint8_t>(sum_c[p] >> 32);
      } else {
        // Alpha is at least 1 here, so the divisor is at least 65536 and never 0. One neighbour of
        // colour 200 and alpha 255 at weight 2^31 gives alpha 127, while the quotient is 200 *
        // 65536, so the colour stays 200.
        const uint64_t divisor = sum_a >> 16;
        for (int p = 0; p < 3; ++p) out[p][k] = static_cast<uint8_t>((sum_ca[p] / divisor) >> 16);
      }
    }
  }
}

}  // namespace

// Folds the angle into the table's 0..90: the cosine changes sign beyond 90, and the sine is read
// as the cosine of the complement. 120 gives -table[60] = -32768 and table[30] = 56756; -120 only
// negates the sine. Values are truncated towards zero; multiples of 90 come out exact.
void internal_bmp_trig(int32_t degrees, int32_t* c, int32_t* s) {
  const double* table = internal_bmp_normalized_cosinus_angle_table;
  const int32_t a = degrees < 0 ? -degrees : degrees;
  const double cosine = a <= 90 ? table[a] : -table[180 - a];
  const double sine = a <= 90 ? table[90 - a] : table[a - 90];
  const double sign = degrees < 0 ? -1.0 : 1.0;
  *c = static_cast<int32_t>(cosine * 65536.0);
  *s = static_cast<int32_t>(sign * sine * 65536.0);
}

// Anchors run down the columns: 1..3 left, 4..6 middle, 7..9 right, each top to bottom. Anchor 6
// has column 1, row 2: bottom middle. The point is x, y in 16.16, and a middle is rounded down to
// a whole pixel border: width 5 gives 2.0.
void internal_bmp_rotate_get_source_rotation_center(const bmp_dim_t& size, int32_t anchor, int32_t* point) {
  const int64_t w = size.width;
  const int64_t h = size.height;
  const int32_t column = (anchor - 1) / 3;
  const int32_t row = (anchor - 1) % 3;
  int64_t x = column == 0 ? 0 : column == 1 ? (w / 2) * internal_one : w * internal_one;
  int64_t y = row == 0 ? 0 : row == 1 ? (h / 2) * internal_one : h * internal_one;
  if (anchor == 5 && (w & 1) != 0 && (h & 1) != 0) {
    // Both sides odd: the centre of the middle pixel.
    x = w * internal_half;
    // For 5 x 5 this gives 2.5, 2.5. With only one odd side the rounded-down middle stays.
    y = h * internal_half;
  }
  point[0] = static_cast<int32_t>(x);
  point[1] = static_cast<int32_t>(y);
}

// Turns the four corners about the point, clockwise for positive angles as y points down, and
// widens their bounding box to whole pixels. A 2 x 2 source turned by 45 about its centre spans
// about -0.41..2.41 each way, so the target is 4 x 4 with shift 1, 1 and position 2, 2.
void internal_bmp_rotate_get_target_dim(const bmp_dim_t& size, const int32_t* point, int32_t degrees,
                                        bmp_dim_t* size_out, int32_t* shift, bmp_pos_t* position) {
  int32_t c = 0;
  int32_t s = 0;
  internal_bmp_trig(degrees, &c, &s);
  const int64_t cx = point[0];
  const int64_t cy = point[1];
  const int64_t w = static_cast<int64_t>(size.width) * internal_one;
  const int64_t h = static_cast<int64_t>(size.height) * internal_one;
  const int64_t corners[4][2] = {{0, 0}, {0, h}, {w, 0}, {w, h}};
  int64_t min_x = 0, max_x = 0, min_y = 0, max_y = 0;
  for (int k = 0; k < 4; ++k) {
    const int64_t x = corners[k][0] - cx;
    const int64_t y = corners[k][1] - cy;
    const int64_t tx = cx + ((x * c - y * s) >> 16);
    const int64_t ty = cy + ((x * s + y * c) >> 16);
    // The first corner sets all four bounds; starting from the zeros would force the origin into
    // the box.
    if (k == 0 || tx < min_x) min_x = tx;
    if (k == 0 || tx > max_x) max_x = tx;
    if (k == 0 || ty < min_y) min_y = ty;
    if (k == 0 || ty > max_y) max_y = ty;
  }
  const int64_t left = internal_floor_fixed(min_x);
  const int64_t top = internal_floor_fixed(min_y);
  size_out->width = static_cast<int32_t>((internal_ceil_fixed(max_x) - left) / internal_one);
  size_out->height = static_cast<int32_t>((internal_ceil_fixed(max_y) - top) / internal_one);
  if (shift != nullptr) {
    // The shift is a whole number of pixels in 16.16 that brings the box's upper left corner to 0,
    // 0.
    shift[0] = static_cast<int32_t>(-left);
    shift[1] = static_cast<int32_t>(-top);
  }
  if (position != nullptr) {
    // The rotation centre in target pixels, rounded down when it lies inside a pixel.
    position->x = static_cast<int32_t>((cx - left) >> 16);
    position->y = static_cast<int32_t>((cy - top) >> 16);
  }
}

int bmp_a_quarter_turn(bmp_a_object_t target, bmp_a_object_t source, int32_t clockwise) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  if (t == nullptr || s == nullptr || t == s || !s->initialized || !t->initialized) return 0;
  // Unlike the RGBA form, this one does not size the target: the caller must have initialised it
  // with the source's sides swapped.
  if (t->width != s->height || t->height != s->width) return 0;
  internal_turn_plane(t->alpha, s->alpha, s->width, s->height, clockwise != 0);
  return 1;
}

int bmp_rgba_quarter_turn(bmp_rgba_object_t target, bmp_rgba_object_t source, int32_t clockwise) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  if (t == nullptr || s == nullptr || t == s || !s->initialized) return 0;
  return internal_rgba_turn(t, s, clockwise != 0);
}

// With both flags 0 the target becomes a plain copy.
int bmp_rgba_flip(bmp_rgba_object_t target, bmp_rgba_object_t source, int32_t horizontal, int32_t vertical) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  if (t == nullptr || s == nullptr || t == s || !s->initialized) return 0;
  return internal_rgba_flip(t, s, horizontal != 0, vertical != 0);
}

int bmp_rgba_rotate(bmp_rgba_object_t target, bmp_rgba_object_t source, int32_t degrees, int32_t anchor,
                    bmp_pos_t* position) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  if (t == nullptr || s == nullptr || t == s) return 0;
  if (!internal_bmp_anchor_ok(anchor) || !internal_angle_ok(degrees) || !s->initialized) return 0;
  const bmp_dim_t size{s->width, s->height};
  int32_t point[2];
  internal_bmp_rotate_get_source_rotation_center(size, anchor, point);
  if (degrees == 0) {
    if (!internal_bmp_rgba_full_copy(t, s)) return 0;
    // Nothing moves at 0 degrees, so the position is the anchor point itself in whole pixels.
    if (position != nullptr) *position = bmp_pos_t{point[0] >> 16, point[1] >> 16};
    return 1;
  }
  // These angles only move pixels, so they skip the resampling and keep every value exact; a half
  // turn is both mirrors at once.
  if (degrees == 90 || degrees == -90 || degrees == 180 || degrees == -180) {
    const int ok = (degrees == 90 || degrees == -90) ? internal_rgba_turn(t, s, degrees == 90)
                                                     : internal_rgba_flip(t, s, true, true);
    if (!ok) return 0;
    if (position == nullptr) return 1;
    bmp_dim_t turned;
    internal_bmp_rotate_get_target_dim(size, point, degrees, &turned, nullptr, position);
    // The geometry must agree with the size the pixels were given, or the position would not fit
    // the target.
    return turned.width == t->width && turned.height == t->height ? 1 : 0;
  }
  bmp_dim_t turned;
  int32_t shift[2];
  // The geometry comes first because the target's size depends on it; the position is therefore
  // already written if the sizing then fails.
  internal_bmp_rotate_get_target_dim(size, point, degrees, &turned, shift, position);
  if (!internal_bmp_rgba_do_init(t, turned.width, turned.height)) return 0;
  internal_rotate_pixels(t, s, degrees, point, shift);
  return 1;
}

int bmp_rotate_get_source_rotation_center(const bmp_dim_t* size, int32_t anchor, int32_t* point) {
  if (!internal_geometry_size_ok(size) || point == nullptr || !internal_bmp_anchor_ok(anchor)) return 0;
  internal_bmp_rotate_get_source_rotation_center(*size, anchor, point);
  return 1;
}

// Null `shift` or `position` is allowed and skipped; on a refusal no output is touched.
int bmp_rotate_get_target_dim(const bmp_dim_t* size, const int32_t* point, int32_t degrees, bmp_dim_t* size_out,
                              int32_t* shift, bmp_pos_t* position) {
  if (!internal_geometry_size_ok(size) || point == nullptr || size_out == nullptr || !internal_angle_ok(degrees)) {
    return 0;
  }
  internal_bmp_rotate_get_target_dim(*size, point, degrees, size_out, shift, position);
  return 1;
}
