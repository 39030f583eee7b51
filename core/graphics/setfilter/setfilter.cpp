// Filter sets and the per-pixel rules of the twelve filter types. All pixel
// arithmetic is integer except contrast and solarize, whose single-precision
// steps are part of their results.
#include "setfilter/setfilter.h"

#include "libma/libma.h"
#include "platform/unit.h"

namespace {

// One record layout serves every filter type, and a type reads just the fields its rule needs; the
// others stay 0. A zeroed slot has the type setfilter_type_free, so value initialisation yields an
// unused slot.
struct internal_slot {
  int32_t type;
  int32_t level;
  int32_t angle;
  int32_t tolerance;
  uint8_t colour[3];
};

// Filters sit at the front without gaps, and the first free slot ends the list. No count is
// stored, so code that removed a single filter would have to close the gap.
struct internal_set {
  internal_slot slot[setfilter_max_filters];
};

unit_flag internal_flag;
rootclass_family<internal_set> internal_class;

// --- building ---------------------------------------------------------------------

int32_t internal_count(const internal_set* s) {
  // The index is tested before the slot is read, which keeps a full set from being read past its
  // last slot.
  int32_t n = 0;
  while (n < setfilter_max_filters && s->slot[n].type != setfilter_type_free) ++n;
  return n;
}

// Writes `slot` into the first free slot; false when the set is full.
bool internal_append(internal_set* s, const internal_slot& slot) {
  const int32_t n = internal_count(s);
  if (n >= setfilter_max_filters) return false;
  s->slot[n] = slot;
  return true;
}

// Common end of the add functions with a strict range. The caller builds the slot and passes its
// range test as `accepted`; a refused slot is simply dropped, so the set changes only in the
// append.
int internal_add(setfilter_object_t set, bool accepted, const internal_slot& slot) {
  internal_set* s = internal_class.get(set);
  if (s == nullptr || !accepted) return 0;
  return internal_append(s, slot) ? 1 : 0;
}

// A filter type whose negative levels are accepted without adding anything.
int internal_add_or_skip(setfilter_object_t set, int32_t level, const internal_slot& slot) {
  internal_set* s = internal_class.get(set);
  // The handle is tested before the sign, so a bad handle gives 0 even for a negative level. A
  // negative level then gives 1 even when the set is full.
  if (s == nullptr || level > 100) return 0;
  if (level < 0) return 1;
  return internal_append(s, slot) ? 1 : 0;
}

internal_slot internal_level_slot(int32_t type, int32_t level) {
  internal_slot slot{};
  slot.type = type;
  slot.level = level;
  return slot;
}

// A null colour leaves the slot's colour black. This does not report the null, so each add
// function has to refuse it separately.
void internal_set_colour(internal_slot* slot, const bmp_color_t* colour) {
  if (colour == nullptr) return;
  slot->colour[0] = colour->red;
  slot->colour[1] = colour->green;
  slot->colour[2] = colour->blue;
}

bool internal_in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// --- pixel rules ------------------------------------------------------------------

struct internal_pixels {
  uint8_t* plane[3];
  uint8_t* alpha;
  uint32_t count;
};

uint8_t internal_clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The weights add up to 255, so a grey (c, c, c) gives exactly c and the result stays within
// 0..255.
int32_t internal_luma(int32_t r, int32_t g, int32_t b) { return (77 * r + 149 * g + 29 * b) / 255; }

// Hue in whole degrees 0..359, saturation and value 0..255. Hue is 0 for greys, where it has no
// meaning.
struct internal_hsv {
  int32_t h;
  int32_t s;
  int32_t v;
};

internal_hsv internal_to_hsv(int32_t r, int32_t g, int32_t b) {
  const int32_t v = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int32_t m = r < g ? (r < b ? r : b) : (g < b ? g : b);
  const int32_t d = v - m;
  const int32_t s = v == 0 ? 0 : d * 255 / v;
  int32_t h = 0;
  // Testing s also protects the divisions by d: any d of 1 or more gives an s of at least 1, as v
  // is at most 255. Example: (200, 100, 50) has v 200, d 150, s 191 and h = 60 * 50 / 150 = 20.
  if (s != 0) {
    if (r == v) {
      h = 60 * (g - b) / d;
    } else if (g == v) {
      h = 60 * (b - r) / d + 120;
    } else {
      h = 60 * (r - g) / d + 240;
    }
    // Only the red branch can go below 0, when blue exceeds green: -60 becomes 300.
    if (h < 0) h += 360;
  }
  return {h, s, v};
}

// Calls f(r, g, b, a) with references to each pixel whose alpha is not 0.
template <class F>
void internal_each_visible(const internal_pixels& p, F&& f) {
  for (uint32_t k = 0; k < p.count; ++k) {
    if (p.alpha[k] == 0) continue;
    f(p.plane[0][k], p.plane[1][k], p.plane[2][k], p.alpha[k]);
  }
}

// Each colour through a 256-entry table.
void internal_map(const internal_pixels& p, const uint8_t* table) {
  internal_each_visible(p, [&](uint8_t& r, uint8_t& g, uint8_t& b, uint8_t&) {
    r = table[r];
    g = table[g];
    b = table[b];
  });
}

void internal_light(const internal_pixels& p, int32_t level) {
  if (level == 0) return;
  // Percent to colour steps, truncated towards 0: level 50 adds 127, level -50 subtracts 127, and
  // 100 turns every visible pixel white.
  const int32_t d = level * 255 / 100;
  uint8_t table[256];
  for (int32_t c = 0; c < 256; ++c) table[c] = internal_clamp(c + d);
  internal_map(p, table);
}

void internal_contrast(const internal_pixels& p, int32_t level) {
  if (level == 0) return;
  constexpr double pi = 3.14159265358979323846;
  // The level becomes the angle of a line through the midpoint 128: -100 is 0 degrees (all colours
  // become 128), 0 is 45 degrees (no change) and 100 is 90 degrees. Level 50 gives 67.5 degrees
  // and a slope of about 2.41, so 138 becomes 152.
  const float a = static_cast<float>(level * 45.0 / 100 + 45.0);
  // Just short of 90 degrees, so the slope stays finite.
  const float theta = a > 89.9 ? 1.5690510272979736f : static_cast<float>(a * pi / 180);
  const float f = static_cast<float>(libma_sin(theta) / libma_cos(theta));
  uint8_t table[256];
  for (int32_t c = 0; c < 256; ++c) {
    const float v = static_cast<float>(c - 128) * f + 128.0f;
    // The limits are tested before the conversion, because converting an out-of-range float to
    // uint8_t is undefined.
    table[c] = v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(libma_round(static_cast<double>(v)));
  }
  internal_map(p, table);
}

void internal_saturation(const internal_pixels& p, int32_t level) {
  if (level == 0) return;
  // Scale in percent of each colour's distance from the luma: -100 gives 0 (grey), 0 would give
  // 100, and 100 gives 400. The positive side is three times as steep.
  const int32_t k = level > 0 ? 3 * level + 100 : level + 100;
  internal_each_visible(p, [&](uint8_t& r, uint8_t& g, uint8_t& b, uint8_t&) {
    const int32_t y = internal_luma(r, g, b);
    const int32_t r2 = internal_clamp(y + (r - y) * k / 100);
    const int32_t b2 = internal_clamp(y + (b - y) * k / 100);
    // Green is solved from the luma equation rather than scaled, so it makes up for clamping in
    // red and blue. Example at level 50: (200, 100, 50) has luma 124, red clamps to 255, blue to
    // 0, and green becomes 11985 / 149 = 80.
    const int32_t t = 255 * y - 77 * r2 - 29 * b2;
    r = static_cast<uint8_t>(r2);
    b = static_cast<uint8_t>(b2);
    // 38143 is 149 * 256 - 1, the largest value whose quotient is still 255; anything above would
    // wrap in the uint8_t.
    g = static_cast<uint8_t>(t < 0 ? 0 : t > 38143 ? 255 : t / 149);
  });
}

void internal_hue(const internal_pixels& p, int32_t angle) {
  // Brings the signed angle into 0..359, as % keeps the sign: -90 becomes 270.
  int32_t shift = angle % 360;
  if (shift < 0) shift += 360;
  if (shift == 0) return;
  internal_each_visible(p, [&](uint8_t& r, uint8_t& g, uint8_t& b, uint8_t&) {
    const internal_hsv c = internal_to_hsv(r, g, b);
    if (c.v == 0 || c.s == 0) {
      r = g = b = static_cast<uint8_t>(c.v);
      return;
    }
    const int32_t h = (c.h + shift) % 360;
    // The hue circle has six sectors of 60 degrees; i picks the sector and f is the position
    // inside it, 0..59. Each row of `out` orders the largest, smallest and in-between component
    // for one sector.
    const int32_t i = h / 60;
    const int32_t f = h - 60 * i;
    const int32_t v = c.v;
    const auto pv = static_cast<uint8_t>(v - c.s * v / 255);
    // 15300 is 60 * 255, the full scale of f times that of the saturation. Example: (200, 100, 50)
    // turned by 120 degrees has h 140, i 2 and f 20, which gives (51, 200, 101); the truncating
    // divisions cause the small drift from (50, 200, 100).
    const auto q = static_cast<uint8_t>(v - f * c.s * v / 15300);
    const auto t = static_cast<uint8_t>(v - (60 - f) * c.s * v / 15300);
    const auto vv = static_cast<uint8_t>(v);
    const uint8_t out[6][3] = {{vv, t, pv}, {q, vv, pv}, {pv, vv, t}, {pv, q, vv}, {t, pv, vv}, {vv, pv, q}};
    r = out[i][0];
    g = out[i][1];
    b = out[i][2];
  });
}

// Nearest whole number of a non-negative float, halves away from zero.
float internal_round_half_up(float x) {
  const double v = x;
  const double f = libma_floor(v);
  return static_cast<float>(v - f >= 0.5 ? f + 1 : f);
}

void internal_solarize(const internal_pixels& p, int32_t level) {
  if (level < 5) return;
  // Number of steps between 0 and 255, from 19 at level 5 down to 1 at level 100; level / 5 means
  // that levels 5 to 9 act alike. Level 50 gives 10 steps of 25.5, so 100 falls on step 4 and
  // becomes 102. Because n never reaches 0, the next division is defined.
  const int32_t n = 20 - (95 * (level / 5) + 50) / 100;
  const float step = static_cast<float>(255.0 / n);
  uint8_t table[256];
  for (int32_t c = 0; c < 256; ++c) {
    const float bands = internal_round_half_up(static_cast<float>(c) / step);
    const float v = internal_round_half_up(bands * step);
    table[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
  }
  internal_map(p, table);
}

void internal_addcolor(const internal_pixels& p, int32_t level, const uint8_t* colour) {
  if (level == 0) return;
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c) {
    // Each channel moves by its own share of the colour: 200 at level -50 subtracts 100, while a
    // component of 0 leaves its channel alone.
    const int32_t d = colour[c] * level / 100;
    for (int32_t v = 0; v < 256; ++v) table[c][v] = internal_clamp(v + d);
  }
  internal_each_visible(p, [&](uint8_t& r, uint8_t& g, uint8_t& b, uint8_t&) {
    r = table[0][r];
    g = table[1][g];
    b = table[2][b];
  });
}

void internal_mixcolor(const internal_pixels& p, int32_t level, const uint8_t* colour) {
  if (level == 0) return;
  if (level >= 100) {
    // Full strength colours every pixel, transparent ones included.
    for (int c = 0; c < 3; ++c) platform_memset(p.plane[c], colour[c], p.count);
    return;
  }
  const int32_t k = level * 255 / 100;
  uint8_t table[3][256];
  for (int c = 0; c < 3; ++c) {
    // The weights k and 255 - k add up to 255, so the mean needs no clamp. At level 50, k is 127,
    // and colour 200 over 100 gives 149.
    for (int32_t v = 0; v < 256; ++v) table[c][v] = static_cast<uint8_t>((colour[c] * k + v * (255 - k)) / 255);
  }
  internal_each_visible(p, [&](uint8_t& r, uint8_t& g, uint8_t& b, uint8_t&) {
    r = table[0][r];
    g = table[1][g];
    b = table[2][b];
  });
}

void internal_negative(const internal_pixels& p) {
  uint8_t table[256];
  for (int32_t c = 0; c < 256; ++c) table[c] = static_cast<uint8_t>(255 - c);
  internal_map(p, table);
}

// Colour goes to 0 together with alpha, and later rules built on internal_each_visible pass over
// the pixel.
void internal_clear_pixel(uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) { r = g = b = a = 0; }

void internal_lumakey(const internal_pixels& p, int32_t tolerance, const uint8_t* colour) {
  // Tolerance in percent of the full luma range: 10 gives 25, so a pure red key with luma 77
  // clears pixels of luma 52..102. A tolerance of 100 clears every visible pixel.
  const int32_t u = tolerance * 255 / 100;
  const int32_t key = internal_luma(colour[0], colour[1], colour[2]);
  const int32_t lo = key - u < 0 ? 0 : key - u;
  const int32_t hi = key + u > 255 ? 255 : key + u;
  internal_each_visible(p, [&](uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
    if (internal_in(internal_luma(r, g, b), lo, hi)) internal_clear_pixel(r, g, b, a);
  });
}

void internal_chromakey(const internal_pixels& p, int32_t tolerance, const uint8_t* colour) {
  // A grey key has no usable hue, so brightness alone decides.
  if (colour[0] == colour[1] && colour[1] == colour[2]) {
    internal_lumakey(p, tolerance, colour);
    return;
  }
  const internal_hsv key = internal_to_hsv(colour[0], colour[1], colour[2]);
  const int32_t u = tolerance * 255 / 100;
  // Half the hue circle is the largest distance between two hues, hence 180 here and 255 for
  // saturation and value.
  const int32_t e = tolerance * 180 / 100;
  const int32_t v_lo = key.v - u < 0 ? 0 : key.v - u;
  const int32_t v_hi = key.v + u > 255 ? 255 : key.v + u;
  const int32_t s_lo = key.s - u < 0 ? 0 : key.s - u;
  const int32_t s_hi = key.s + u > 255 ? 255 : key.s + u;
  const int32_t h_lo = key.h - e;
  const int32_t h_hi = key.h + e;
  // The hue range may cross 0 degrees. With key hue 10 and tolerance 10 it is -8..28, which
  // becomes "352 or more, or 28 or less". Since e is at most 180, only one end can leave the
  // circle.
  const bool wraps = h_lo < 0 || h_hi > 360;
  const int32_t wrap_lo = h_lo < 0 ? h_lo + 360 : h_lo;
  const int32_t wrap_hi = h_hi > 360 ? h_hi - 360 : h_hi;
  auto hue_matches = [&](int32_t h) { return wraps ? h >= wrap_lo || h <= wrap_hi : internal_in(h, h_lo, h_hi); };
  internal_each_visible(p, [&](uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a) {
    // An exact match spares the conversion; the ranges would accept it as well.
    bool hit = r == colour[0] && g == colour[1] && b == colour[2];
    if (!hit) {
      const internal_hsv c = internal_to_hsv(r, g, b);
      hit = hue_matches(c.h) && internal_in(c.v, v_lo, v_hi) && internal_in(c.s, s_lo, s_hi);
    }
    if (hit) internal_clear_pixel(r, g, b, a);
  });
}

// Multiplies alpha by luma: luma 128 at alpha 128 gives 64. Pixels that stay visible keep their
// colours; those ending at alpha 0 become black, including ones that were transparent before.
void internal_lumatoalpha(const internal_pixels& p) {
  for (uint32_t k = 0; k < p.count; ++k) {
    const int32_t y = internal_luma(p.plane[0][k], p.plane[1][k], p.plane[2][k]);
    const auto a = static_cast<uint8_t>(y * p.alpha[k] / 255);
    p.alpha[k] = a;
    if (a == 0) p.plane[0][k] = p.plane[1][k] = p.plane[2][k] = 0;
  }
}

// Turns every pixel, transparent ones included, into a grey equal to its alpha; the alpha itself
// is kept.
void internal_alphatoluma(const internal_pixels& p) {
  for (int c = 0; c < 3; ++c) platform_memcpy(p.plane[c], p.alpha, p.count);
}

// Passes each rule just the slot fields it uses. An unknown type changes nothing.
void internal_apply(const internal_slot& f, const internal_pixels& p) {
  switch (f.type) {
    case setfilter_type_light:
      internal_light(p, f.level);
      break;
    case setfilter_type_contrast:
      internal_contrast(p, f.level);
      break;
    case setfilter_type_saturation:
      internal_saturation(p, f.level);
      break;
    case setfilter_type_hue:
      internal_hue(p, f.angle);
      break;
    case setfilter_type_solarize:
      internal_solarize(p, f.level);
      break;
    case setfilter_type_addcolor:
      internal_addcolor(p, f.level, f.colour);
      break;
    case setfilter_type_mixcolor:
      internal_mixcolor(p, f.level, f.colour);
      break;
    case setfilter_type_negative:
      internal_negative(p);
      break;
    case setfilter_type_lumakey:
      internal_lumakey(p, f.tolerance, f.colour);
      break;
    case setfilter_type_chromakey:
      internal_chromakey(p, f.tolerance, f.colour);
      break;
    case setfilter_type_lumatoalpha:
      internal_lumatoalpha(p);
      break;
    case setfilter_type_alphatoluma:
      internal_alphatoluma(p);
      break;
    default:
      break;
  }
}

}  // namespace

// The class is registered here and unregistered in the landing function, both through the same
// flag, so the two must stay a pair.
int setfilter_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("setfilter", 1024); });
}

void setfilter_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int setfilter_unit_is_cruising() { return internal_flag.is_cruising(); }

setfilter_object_t setfilter_object_create() { return internal_class.create(); }
int setfilter_object_destroy(setfilter_object_t set) { return internal_class.destroy(set); }
int setfilter_object_is(setfilter_object_t set) { return internal_class.is(set); }

int setfilter_clear(setfilter_object_t set) {
  internal_set* s = internal_class.get(set);
  if (s == nullptr) return 0;
  *s = internal_set{};
  return 1;
}

// Both handles are resolved before anything is written, so a bad source cannot damage the target.
// The whole slot array is copied, replacing the target's earlier filters.
int setfilter_full_copy(setfilter_object_t target, setfilter_object_t source) {
  internal_set* t = internal_class.get(target);
  const internal_set* s = internal_class.get(source);
  if (t == nullptr || s == nullptr) return 0;
  *t = *s;
  return 1;
}

int32_t setfilter_get_count(setfilter_object_t set) {
  const internal_set* s = internal_class.get(set);
  return s == nullptr ? -1 : internal_count(s);
}

// Level 0 is accepted and takes up a slot, although rendering it changes nothing.
int setfilter_add_light(setfilter_object_t set, int32_t level) {
  return internal_add(set, internal_in(level, -100, 100), internal_level_slot(setfilter_type_light, level));
}

int setfilter_add_contrast(setfilter_object_t set, int32_t level) {
  return internal_add(set, internal_in(level, -100, 100), internal_level_slot(setfilter_type_contrast, level));
}

int setfilter_add_saturation(setfilter_object_t set, int32_t level) {
  return internal_add(set, internal_in(level, -100, 100), internal_level_slot(setfilter_type_saturation, level));
}

int setfilter_add_hue(setfilter_object_t set, int32_t angle) {
  internal_slot slot{};
  slot.type = setfilter_type_hue;
  // Stored with its sign; the renderer brings it into 0..359.
  slot.angle = angle;
  return internal_add(set, internal_in(angle, -180, 180), slot);
}

// Levels 0 to 4 are stored and counted, but the rendering rule skips them.
int setfilter_add_solarize(setfilter_object_t set, int32_t level) {
  return internal_add_or_skip(set, level, internal_level_slot(setfilter_type_solarize, level));
}

int setfilter_add_addcolor(setfilter_object_t set, int32_t level, const bmp_color_t* colour) {
  internal_slot slot = internal_level_slot(setfilter_type_addcolor, level);
  internal_set_colour(&slot, colour);
  // The null test belongs in the accepted argument, because the slot would otherwise be stored
  // with black as its colour.
  return internal_add(set, internal_in(level, -100, 100) && colour != nullptr, slot);
}

int setfilter_add_mixcolor(setfilter_object_t set, int32_t level, const bmp_color_t* colour) {
  // Null has to be refused before internal_add_or_skip, which knows nothing of the colour and
  // would return 1 for a negative level.
  if (colour == nullptr) return 0;
  internal_slot slot = internal_level_slot(setfilter_type_mixcolor, level);
  internal_set_colour(&slot, colour);
  return internal_add_or_skip(set, level, slot);
}

int setfilter_add_negative(setfilter_object_t set) {
  return internal_add(set, true, internal_level_slot(setfilter_type_negative, 0));
}

int setfilter_add_lumakey(setfilter_object_t set, int32_t tolerance, const bmp_color_t* colour) {
  internal_slot slot{};
  slot.type = setfilter_type_lumakey;
  slot.tolerance = tolerance;
  internal_set_colour(&slot, colour);
  return internal_add(set, internal_in(tolerance, 0, 100) && colour != nullptr, slot);
}

int setfilter_add_chromakey(setfilter_object_t set, int32_t tolerance, const bmp_color_t* colour) {
  internal_slot slot{};
  slot.type = setfilter_type_chromakey;
  slot.tolerance = tolerance;
  internal_set_colour(&slot, colour);
  return internal_add(set, internal_in(tolerance, 0, 100) && colour != nullptr, slot);
}

int setfilter_add_lumatoalpha(setfilter_object_t set) {
  return internal_add(set, true, internal_level_slot(setfilter_type_lumatoalpha, 0));
}

int setfilter_add_alphatoluma(setfilter_object_t set) {
  return internal_add(set, true, internal_level_slot(setfilter_type_alphatoluma, 0));
}

int setfilter_render(setfilter_object_t set, bmp_rgba_object_t bitmap) {
  const internal_set* s = internal_class.get(set);
  if (s == nullptr || !bmp_rgba_object_is(bitmap)) return 0;
  internal_pixels p{};
  // Without pixel data there is nothing to filter, which still counts as success.
  if (!bmp_rgba_get_data(bitmap, nullptr, &p.count, &p.plane[0], &p.plane[1], &p.plane[2], &p.alpha)) return 1;
  // Each filter works on the result of the one before, so order matters: light 100 then negative
  // turns visible pixels black, while the reverse order turns them white.
  for (const internal_slot& f : s->slot) {
    if (f.type == setfilter_type_free) break;
    internal_apply(f, p);
  }
  return 1;
}
