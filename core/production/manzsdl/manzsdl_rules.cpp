// The slide rules: the memory-usage rules checked after the parse and the
// on-screen usability rules checked on the rendered slide, with the tables
// and the square search they use.
#include <array>
#include <bit>

#include "callmem/callmem.h"
#include "manzsdl/manzsdl.h"
#include "manzsdl/manzsdl_internal.h"
#include "platform/platform.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace manzsdl_internal;

namespace {

// The margin the rules count on each side for a blur radius: the blur's own
// margin, except at 16 where the rules count one more.
constexpr int32_t internal_blur_table[33] = {0,  2,  5,  8,  11, 14, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 49,
                                             52, 55, 58, 61, 64, 67, 70, 73, 76, 79, 83, 86, 89, 92, 95, 98};

constexpr manzsdl_lab_t internal_lab_table[4096] = {
#include "manzsdl/manzsdl_lab_table.inc"
};

constexpr int32_t internal_memory_failure = 103041;

int32_t internal_anchor(int32_t align) { return align >= 100 && align <= 108 ? align - 99 : 1; }

// The bytes one placement of a resource costs: its blurred picture turned by
// the angle, four bytes a pixel, and one byte a pixel for each shadow of its
// set grown by the shadow's blur. False when a size cannot be obtained.
bool internal_placement_cost(const record_t* r, ustring_object_t resref, int32_t blur_x, int32_t blur_y,
                             int32_t angle, int32_t align, ustring_object_t shadowref, int64_t* cost) {
  const int32_t res = find_resource(r, resref);
  if (res < 0) return false;
  int32_t w = 0, h = 0;
  if (!resource_size(r->resources[res].type, r->resources[res].element, &w, &h)) return false;
  const int32_t mx = manzsdl_blur_margin(blur_x), my = manzsdl_blur_margin(blur_y);
  if (mx < 0 || my < 0) return false;
  const bmp_dim_t blurred{w + 2 * mx, h + 2 * my};
  int32_t point[2];
  bmp_dim_t turned{};
  if (!bmp_rotate_get_source_rotation_center(&blurred, internal_anchor(align), point) ||
      !bmp_rotate_get_target_dim(&blurred, point, angle, &turned, nullptr, nullptr)) {
    return false;
  }
  int64_t total = int64_t{turned.width} * turned.height * 4;
  if (shadowref != 0 && ustring_length(shadowref) > 0) {
    const int32_t s = find_set(r, set_shadow, shadowref);
    if (s < 0) return false;
    const element_t set = r->sets[set_shadow][s].element;
    const int32_t n = zsdlelem_setshadow_get_child_count(set);
    if (n < 0) return false;
    for (int32_t i = 0; i < n; ++i) {
      zsdlelem_shadow_data_t d{};
      if (!zsdlelem_shadow_get_data(zsdlelem_setshadow_get_child(set, i), &d)) return false;
      const int32_t sx = manzsdl_blur_margin(d.blur_x), sy = manzsdl_blur_margin(d.blur_y);
      if (sx < 0 || sy < 0) return false;
      total += int64_t{turned.width + 2 * sx} * (turned.height + 2 * sy);
    }
  }
  *cost = total;
  return true;
}

// A plane view of a colour-and-alpha bitmap; empty when it holds no pixels.
struct internal_planes {
  int32_t width = 0, height = 0;
  uint8_t *red = nullptr, *green = nullptr, *blue = nullptr, *alpha = nullptr;
  explicit internal_planes(bmp_rgba_object_t b) {
    bmp_dim_t size{};
    uint32_t count = 0;
    if (b != 0 && bmp_rgba_get_data(b, &size, &count, &red, &green, &blue, &alpha)) {
      width = size.width;
      height = size.height;
    }
  }
  bool empty() const { return width <= 0 || height <= 0; }
};

int32_t internal_count_opaque(const internal_planes& p) {
  return static_cast<int32_t>(manzsdl_opaque_alphas(p.alpha, static_cast<uint32_t>(p.width * p.height), nullptr));
}

inline bool internal_mask_bit(const uint8_t* bits, int64_t index) { return (bits[index >> 3] >> (7 - (index & 7))) & 1; }

struct internal_piece {
  xrepresentation_piece_data_t data{};
  uint8_t* bits = nullptr;
  internal_planes image{0};
};

bool internal_read_piece(xrepresentation_object_t rep, int32_t rollover, int32_t index, internal_piece* p) {
  if (!xrepresentation_get_piece_data(rep, rollover, index, &p->data)) return false;
  bmp_dim_t size{};
  uint32_t bytes = 0;
  p->bits = nullptr;
  if (bmp_m_is_initialized(p->data.mask) && (!bmp_m_get_data(p->data.mask, &size, &bytes, &p->bits) ||
                                             size.width != p->data.width || size.height != p->data.height)) {
    return false;
  }
  p->image = internal_planes(bmp_rgba_is_initialized(p->data.image) ? p->data.image : 0);
  if (!p->image.empty() && (p->image.width != p->data.width || p->image.height != p->data.height)) return false;
  return true;
}

// The rectangle clipped to the slide; false when nothing is left.
bool internal_clip(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t width, int32_t height) {
  int64_t x0 = *x, y0 = *y, x1 = int64_t{*x} + *w, y1 = int64_t{*y} + *h;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > width) x1 = width;
  if (y1 > height) y1 = height;
  if (x1 <= x0 || y1 <= y0) return false;
  *x = static_cast<int32_t>(x0);
  *y = static_cast<int32_t>(y0);
  *w = static_cast<int32_t>(x1 - x0);
  *h = static_cast<int32_t>(y1 - y0);
  return true;
}

// One working block for the planes of all the rules of a slide, grown when a
// rule needs more: a slide's rules take one or two blocks, not one a plane.
class internal_scratch {
 public:
  uint8_t* get(uint32_t bytes) {
    if (bytes > size_) {
      block_.reset(callmem_allocate_array<uint8_t>(bytes));
      size_ = block_ ? bytes : 0;
    }
    return block_.get();
  }

 private:
  callmem_ptr<uint8_t> block_;
  uint32_t size_ = 0;
};

inline int32_t internal_cell(uint8_t red, uint8_t green, uint8_t blue) {
  return (red >> 4) * 256 + (green >> 4) * 16 + (blue >> 4);
}

// Eight mask bits (the first in the most significant bit) as eight bytes of
// 0 or 1 in a word, the first in its lowest byte.
constexpr std::array<uint64_t, 256> internal_bit_bytes = [] {
  std::array<uint64_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t j = 0; j < 8; ++j) t[b] |= uint64_t{(b >> (7 - j)) & 1} << (8 * j);
  }
  return t;
}();
static_assert(std::endian::native == std::endian::little, "mask words are read lowest byte first");

inline uint64_t internal_load8(const uint8_t* p) {
  uint64_t v;
  platform_memcpy(&v, p, sizeof v);
  return v;
}

inline void internal_store8(uint8_t* p, uint64_t v) { platform_memcpy(p, &v, sizeof v); }

// The eight mask bits from bit `i` on, the first in bit 7; bit i + 7 lies
// within the mask.
inline uint32_t internal_bits8(const uint8_t* bits, uint64_t i) {
  const uint64_t q = i >> 3;
  const uint32_t shift = static_cast<uint32_t>(i & 7);
  uint32_t v = static_cast<uint32_t>(bits[q]) << shift;
  if (shift != 0) v |= static_cast<uint32_t>(bits[q + 1]) >> (8 - shift);
  return v & 0xFF;
}

// 1 in each byte of `v` that is not 0, 0 in the others.
inline uint64_t internal_nonzero_bytes(uint64_t v) {
  constexpr uint64_t low = 0x7F7F7F7F7F7F7F7Full;
  return ((((v & low) + low) | v) >> 7) & 0x0101010101010101ull;
}

// Sets mask[x] for each set bit among the `n` from bit `from` on.
void internal_or_bits(uint8_t* mask, const uint8_t* bits, uint64_t from, int32_t n) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint32_t b = internal_bits8(bits, from + static_cast<uint64_t>(x));
    if (b != 0) internal_store8(mask + x, internal_load8(mask + x) | internal_bit_bytes[b]);
  }
  for (; x < n; ++x) {
    if (internal_mask_bit(bits, static_cast<int64_t>(from) + x)) mask[x] = 1;
  }
}

// Clears mask[x] for each set bit among the `n` from bit `from` on, only
// where alpha[x] is above 0 when `alpha` is given.
void internal_clear_bits(uint8_t* mask, const uint8_t* bits, uint64_t from, int32_t n, const uint8_t* alpha) {
  int32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    uint64_t hit = internal_bit_bytes[internal_bits8(bits, from + static_cast<uint64_t>(x))];
    if (hit == 0) continue;
    if (alpha != nullptr) hit &= internal_nonzero_bytes(internal_load8(alpha + x));
    internal_store8(mask + x, internal_load8(mask + x) & ~hit);
  }
  for (; x < n; ++x) {
    if (internal_mask_bit(bits, static_cast<int64_t>(from) + x) && (alpha == nullptr || alpha[x] > 0)) mask[x] = 0;
  }
}

// mask[x] stays set only where alpha[x] is above 63.
void internal_keep_opaque(uint8_t* mask, const uint8_t* alpha, int32_t n) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i edge = _mm_set1_epi8(64);
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + x));
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x), _mm_and_si128(m, _mm_cmpeq_epi8(_mm_max_epu8(a, edge), a)));
  }
#endif
  for (; x < n; ++x) {
    if (alpha[x] <= 63) mask[x] = 0;
  }
}

// to[x] = from[x] with the low four bits cleared: the colour's part of a cell.
void internal_high_nibbles(uint8_t* to, const uint8_t* from, int32_t n) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi8(static_cast<char>(0xF0));
  for (; x + 16 <= n; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_and_si128(v, high));
  }
#endif
  for (; x < n; ++x) to[x] = static_cast<uint8_t>(from[x] & 0xF0);
}

// Whether the cells of the lead's colour `s` and of the copy's at `k`
// (planes of high nibbles) lie far enough apart.
inline uint8_t internal_far(const uint8_t* const lead[4], int64_t s, const uint8_t* const copy[3], int32_t k) {
  const int32_t cell = internal_cell(lead[0][s], lead[1][s], lead[2][s]);
  const int32_t other = copy[0][k] << 4 | copy[1][k] | copy[2][k] >> 4;
  // A cell the selected look left as it was is no distance away.
  if (lead[3][s] <= 63 || cell == other) return 0;
  const manzsdl_lab_t a = internal_lab_table[cell];
  const manzsdl_lab_t b = internal_lab_table[other];
  const int32_t dl = a.l - b.l, da = a.a - b.a, db = a.b - b.b;
  return dl * dl + da * da + db * db > 15;
}

// One row of `n` cells: a marked cell stays marked where the lead (its
// planes from the row's first cell on) is opaque and its cell lies far
// from the copy's.
void internal_far_cells(uint8_t* marked, const uint8_t* const copy[3], const uint8_t* const lead[4], int32_t n) {
  int32_t x = 0;
#if defined(__SSE2__)
  // Sixteen a step: cells unmarked, transparent or of the copy's cell are
  // settled by comparisons; the others, few, look up their distance.
  const __m128i zero = _mm_setzero_si128(), high = _mm_set1_epi8(static_cast<char>(0xF0)), edge = _mm_set1_epi8(64);
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; x + 16 <= n; x += 16) {
    const __m128i m = load(marked + x);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, zero)) == 0xFFFF) continue;
    const __m128i a = load(lead[3] + x);
    const __m128i opaque = _mm_cmpeq_epi8(_mm_max_epu8(a, edge), a);
    __m128i same = _mm_cmpeq_epi8(_mm_and_si128(load(lead[0] + x), high), load(copy[0] + x));
    same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_and_si128(load(lead[1] + x), high), load(copy[1] + x)));
    same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_and_si128(load(lead[2] + x), high), load(copy[2] + x)));
    const __m128i open = _mm_and_si128(_mm_andnot_si128(same, opaque), m);
    uint32_t left = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(open, zero))) ^ 0xFFFFu;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(marked + x), zero);
    while (left != 0) {
      const int32_t j = __builtin_ctz(left);
      left &= left - 1;
      marked[x + j] = internal_far(lead, x + j, copy, x + j);
    }
  }
#endif
  for (; x < n; ++x) {
    if (marked[x]) marked[x] = internal_far(lead, x, copy, x);
  }
}

// The square search of manzsdl_mask_has_square, given the rows of a mask in
// order, a few at a time: column run heights row by row, where a square of
// `side` ends on a row in which `side` neighbouring columns each have a run
// of at least `side` set cells. A run counts no higher than `side`, so that
// it fits sixteen bits and eight are counted a step.
class internal_squares {
 public:
  static constexpr int32_t room = 2048;
  internal_squares(int32_t width, int32_t side) : width_(width), side_(side) {}

  // Whether a square ends within these `count` rows.
  bool rows(const uint8_t* mask, int32_t count) {
    if (width_ < side_ || width_ > room || side_ <= 0) return false;
    const uint16_t side = static_cast<uint16_t>(side_);
    for (int32_t y = 0; y < count; ++y) {
      const uint8_t* row = mask + int64_t{y} * width_;
      int32_t tall = 0, x = 0;
#if defined(__SSE2__)
      const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1), top = _mm_set1_epi16(static_cast<int16_t>(side));
      for (; x + 8 <= width_; x += 8) {
        const __m128i set = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)), zero);
        __m128i* at = reinterpret_cast<__m128i*>(run_ + x);
        const __m128i run = _mm_andnot_si128(_mm_cmpeq_epi16(set, zero), _mm_min_epi16(_mm_add_epi16(_mm_loadu_si128(at), one), top));
        _mm_storeu_si128(at, run);
        tall += __builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(run, top)))) / 2;
      }
#endif
      for (; x < width_; ++x) {
        run_[x] = row[x] ? static_cast<uint16_t>(run_[x] < side ? run_[x] + 1 : side) : 0;
        tall += run_[x] == side;
      }
      if (tall < side_) continue;
      int32_t wide = 0;
      for (x = 0; x < width_; ++x) {
        wide = run_[x] == side ? wide + 1 : 0;
        if (wide >= side_) return true;
      }
    }
    return false;
  }

 private:
  int32_t width_, side_;
  uint16_t run_[room] = {};
};

// Rows of a slide-wide mask are made and searched this many at a time, so
// that a slide whose square lies near its top makes few of them.
constexpr int32_t internal_band = 64;

// Rule 3 for one rollover: its area of the lead, the selected look laid over
// a copy of the box its pieces cover only, and the score of the pixels that
// change.
int32_t internal_selection_score(xrepresentation_object_t rep, int32_t rollover, const internal_planes& lead,
                                 internal_scratch& scratch, int32_t* score) {
  *score = 0;
  xrepresentation_rollover_data_t area{};
  if (!xrepresentation_get_rollover_data(rep, rollover, &area)) return 103045;
  const int32_t pieces = xrepresentation_get_piece_count(rep, rollover);
  if (pieces < 0) return 103045;
  int32_t ax = area.x, ay = area.y, aw = area.width, ah = area.height;
  if (pieces == 0 || lead.empty() || !internal_clip(&ax, &ay, &aw, &ah, lead.width, lead.height)) return 0;
  // Only the pixels of the selected look's pieces can change: every other
  // cell is the lead's own and scores nothing. `take` gives the part of a
  // piece within the area, false for none or for a piece without a look.
  struct part {
    int32_t x0, y0, x1, y1;
  };
  auto take = [&](const internal_piece& p, part* o) {
    if (p.data.kind != xrepresentation_piece_selected && p.data.kind != xrepresentation_piece_not_selected) {
      return false;
    }
    if (p.image.empty()) return false;
    int32_t px = p.data.x, py = p.data.y, pw = p.data.width, ph = p.data.height;
    if (!internal_clip(&px, &py, &pw, &ph, lead.width, lead.height)) return false;
    *o = part{px > ax ? px : ax, py > ay ? py : ay, px + pw < ax + aw ? px + pw : ax + aw,
              py + ph < ay + ah ? py + ph : ay + ah};
    return o->x0 < o->x1 && o->y0 < o->y1;
  };
  part box{ax + aw, ay + ah, ax, ay};
  for (int32_t i = 0; i < pieces; ++i) {
    internal_piece p;
    part o{};
    if (!internal_read_piece(rep, rollover, i, &p)) return 103045;
    if (!take(p, &o)) continue;
    box = part{o.x0 < box.x0 ? o.x0 : box.x0, o.y0 < box.y0 ? o.y0 : box.y0, o.x1 > box.x1 ? o.x1 : box.x1,
               o.y1 > box.y1 ? o.y1 : box.y1};
  }
  if (box.x0 >= box.x1) return 0;
  const int32_t bw = box.x1 - box.x0, bh = box.y1 - box.y0;
  const uint32_t n = static_cast<uint32_t>(bw) * static_cast<uint32_t>(bh);
  uint8_t* const block = scratch.get(n * 4);
  if (block == nullptr) return 103045;
  // The selected look's cells as three planes of high nibbles, and `marked`
  // first flagging those the pieces cover.
  uint8_t* const copy[3] = {block, block + n, block + size_t{n} * 2};
  uint8_t* const marked = block + size_t{n} * 3;
  callmem_set(marked, 0, n);
  for (int32_t i = 0; i < pieces; ++i) {
    internal_piece p;
    part o{};
    if (!internal_read_piece(rep, rollover, i, &p)) return 103045;
    if (!take(p, &o)) continue;
    const uint8_t* const planes[3] = {p.image.red, p.image.green, p.image.blue};
    for (int32_t y = o.y0; y < o.y1; ++y) {
      const int64_t s = int64_t{y - p.data.y} * p.image.width + (o.x0 - p.data.x);
      const int32_t k = (y - box.y0) * bw + (o.x0 - box.x0);
      for (int c = 0; c < 3; ++c) internal_high_nibbles(copy[c] + k, planes[c] + s, o.x1 - o.x0);
      callmem_set(marked + k, 1, static_cast<uint32_t>(o.x1 - o.x0));
    }
  }
  for (int32_t y = 0; y < bh; ++y) {
    const int64_t s = int64_t{box.y0 + y} * lead.width + box.x0;
    const int32_t k = y * bw;
    const uint8_t* const row[4] = {lead.red + s, lead.green + s, lead.blue + s, lead.alpha + s};
    const uint8_t* const cells[3] = {copy[0] + k, copy[1] + k, copy[2] + k};
    internal_far_cells(marked + k, cells, row, bw);
  }
  *score = manzsdl_marked_neighbours(marked, bw, bh);
  return 0;
}

// Rule 7 for one rollover: the hit area of its pieces other than the
// selected-only ones, where the lead is opaque enough.
int32_t internal_button_area(xrepresentation_object_t rep, int32_t rollover, const internal_planes& lead,
                             internal_scratch& scratch, bool* passed) {
  *passed = false;
  xrepresentation_rollover_data_t area{};
  if (!xrepresentation_get_rollover_data(rep, rollover, &area)) return 103047;
  const int32_t pieces = xrepresentation_get_piece_count(rep, rollover);
  if (pieces < 0) return 103047;
  int32_t ax = area.x, ay = area.y, aw = area.width, ah = area.height;
  if (pieces == 0 || lead.empty() || !internal_clip(&ax, &ay, &aw, &ah, lead.width, lead.height)) return 0;
  const uint32_t n = static_cast<uint32_t>(aw) * static_cast<uint32_t>(ah);
  uint8_t* const mask = scratch.get(n);
  if (mask == nullptr) return 103047;
  callmem_set(mask, 0, n);
  for (int32_t i = 0; i < pieces; ++i) {
    internal_piece p;
    if (!internal_read_piece(rep, rollover, i, &p)) return 103047;
    if (p.data.kind == xrepresentation_piece_selected || p.bits == nullptr) continue;
    const int32_t x0 = p.data.x > ax ? p.data.x : ax, y0 = p.data.y > ay ? p.data.y : ay;
    const int64_t x1e = int64_t{p.data.x} + p.data.width, y1e = int64_t{p.data.y} + p.data.height;
    const int32_t x1 = static_cast<int32_t>(x1e < ax + aw ? x1e : ax + aw);
    const int32_t y1 = static_cast<int32_t>(y1e < ay + ah ? y1e : ay + ah);
    if (x0 >= x1) continue;
    for (int32_t y = y0; y < y1; ++y) {
      const int64_t from = int64_t{y - p.data.y} * p.data.width + (x0 - p.data.x);
      internal_or_bits(mask + (y - ay) * aw + (x0 - ax), p.bits, static_cast<uint64_t>(from), x1 - x0);
    }
  }
  for (int32_t y = 0; y < ah; ++y) internal_keep_opaque(mask + y * aw, lead.alpha + int64_t{ay + y} * lead.width + ax, aw);
  *passed = manzsdl_mask_has_square(mask, aw, ah, manzsdl_button_side);
  return 0;
}

// Whether the opaque pixels of `planes`, less what `carve(mask, top,
// bottom)` clears of each band's mask (rows top..bottom), hold a square of
// `side`: made and searched a band of rows at a time, so that a slide whose
// square lies near its top makes few of them. 0 or carve's failure.
template <typename Carve>
int32_t internal_move_area(const internal_planes& planes, int32_t side, internal_scratch& scratch, bool* passed,
                           Carve&& carve) {
  *passed = false;
  if (planes.empty()) return 0;
  const int32_t width = planes.width;
  const bool banded = width <= internal_squares::room;
  const int32_t band = banded && planes.height > internal_band ? internal_band : planes.height;
  uint8_t* const mask = scratch.get(static_cast<uint32_t>(width) * static_cast<uint32_t>(band));
  if (mask == nullptr) return 103046;
  internal_squares squares(width, side);
  for (int32_t top = 0; top < planes.height; top += band) {
    const int32_t bottom = top + band < planes.height ? top + band : planes.height;
    manzsdl_opaque_alphas(planes.alpha + int64_t{top} * width, static_cast<uint32_t>((bottom - top) * width), mask);
    if (const int32_t code = carve(mask, top, bottom)) return code;
    if (banded ? squares.rows(mask, bottom - top) : manzsdl_mask_has_square(mask, width, planes.height, side)) {
      *passed = true;
      return 0;
    }
  }
  return 0;
}

// Rule 5: the lead's opaque pixels outside every button's hit area.
int32_t internal_lead_move_area(xrepresentation_object_t rep, int32_t rollovers, const internal_planes& lead,
                                internal_scratch& scratch, bool* passed) {
  const auto carve = [&](uint8_t* mask, int32_t top, int32_t bottom) -> int32_t {
    for (int32_t b = 0; b < rollovers; ++b) {
      const int32_t pieces = xrepresentation_get_piece_count(rep, b);
      if (pieces < 0) return 103046;
      for (int32_t i = 0; i < pieces; ++i) {
        internal_piece p;
        if (!internal_read_piece(rep, b, i, &p)) return 103046;
        if (p.bits == nullptr) continue;
        const bool whole = p.data.kind == xrepresentation_piece_always;
        if (!whole && p.image.empty()) continue;
        int32_t px = p.data.x, py = p.data.y, pw = p.data.width, ph = p.data.height;
        if (!internal_clip(&px, &py, &pw, &ph, lead.width, lead.height)) continue;
        const int32_t y0 = py > top ? py : top, y1 = py + ph < bottom ? py + ph : bottom;
        for (int32_t y = y0; y < y1; ++y) {
          const int64_t s = int64_t{y - p.data.y} * p.data.width + (px - p.data.x);
          internal_clear_bits(mask + (y - top) * lead.width + px, p.bits, static_cast<uint64_t>(s), pw,
                              whole ? nullptr : p.image.alpha + s);
        }
      }
    }
    return 0;
  };
  return internal_move_area(lead, manzsdl_lead_move_side, scratch, passed, carve);
}

// Rule 6: the vignette's opaque pixels.
int32_t internal_vignette_move_area(const internal_planes& vignette, internal_scratch& scratch, bool* passed) {
  return internal_move_area(vignette, manzsdl_vignette_move_side, scratch, passed,
                            [](uint8_t*, int32_t, int32_t) { return int32_t{0}; });
}

}  // namespace

int32_t manzsdl_blur_margin(int32_t radius) { return radius >= 0 && radius <= 32 ? internal_blur_table[radius] : -1; }

manzsdl_lab_t manzsdl_lab_cell(uint8_t red, uint8_t green, uint8_t blue) {
  return internal_lab_table[internal_cell(red, green, blue)];
}

bool manzsdl_mask_has_square_naive(const uint8_t* mask, int32_t width, int32_t height, int32_t side) {
  if (mask == nullptr || side <= 0 || width < side || height < side) return false;
  for (int32_t top = 0; top <= height - side; ++top) {
    for (int32_t left = 0; left <= width - side; ++left) {
      bool full = true;
      for (int32_t y = top; y < top + side && full; ++y) {
        for (int32_t x = left; x < left + side && full; ++x) full = mask[int64_t{y} * width + x] != 0;
      }
      if (full) return true;
    }
  }
  return false;
}

// Each pair of neighbouring set cells counts once from each of its cells:
// the score is twice the pairs side by side, one above the other and along
// both diagonals, which these loops count a row pair at a time.
// (Sixteen cells a step, the pairs' ones summed by psadbw, where a row and
// the next are each seventeen cells long at least.)
int32_t manzsdl_marked_neighbours(const uint8_t* marked, int32_t width, int32_t height) {
  if (marked == nullptr || width <= 0 || height <= 0) return 0;
  uint64_t pairs = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = marked + int64_t{y} * width;
    const bool last = y + 1 == height;
    const uint8_t* below = last ? row : row + width;
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; x + 17 <= width; x += 16) {
      const __m128i a = load(row + x), a1 = load(row + x + 1);
      __m128i ones = _mm_and_si128(a, a1);
      if (!last) {
        const __m128i b = load(below + x), b1 = load(below + x + 1);
        ones = _mm_add_epi8(ones, _mm_and_si128(a, b));
        ones = _mm_add_epi8(ones, _mm_add_epi8(_mm_and_si128(a, b1), _mm_and_si128(a1, b)));
      }
      sums = _mm_add_epi64(sums, _mm_sad_epu8(ones, zero));
    }
    pairs += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; x + 1 < width; ++x) {
      pairs += row[x] & row[x + 1];
      if (!last) pairs += (row[x] & below[x]) + (row[x] & below[x + 1]) + (row[x + 1] & below[x]);
    }
    if (!last && x < width) pairs += row[x] & below[x];
  }
  return static_cast<int32_t>(2 * pairs);
}

uint32_t manzsdl_opaque_alphas(const uint8_t* alpha, uint32_t n, uint8_t* mask) {
  uint32_t count = 0, i = 0;
#if defined(__SSE2__)
  // Sixteen a step: a >= 64 where max(a, 64) = a; the ones summed by psadbw.
  const __m128i edge = _mm_set1_epi8(64), one = _mm_set1_epi8(1);
  __m128i sums = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
    const __m128i ones = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(a, edge), a), one);
    sums = _mm_add_epi64(sums, _mm_sad_epu8(ones, _mm_setzero_si128()));
    if (mask != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + i), ones);
  }
  count = static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#endif
  for (; i < n; ++i) {
    const uint8_t o = alpha[i] > 63 ? 1 : 0;
    count += o;
    if (mask != nullptr) mask[i] = o;
  }
  return count;
}

bool manzsdl_mask_has_square(const uint8_t* mask, int32_t width, int32_t height, int32_t side) {
  if (mask == nullptr || side <= 0 || width < side || height < side) return false;
  if (width > internal_squares::room) return manzsdl_mask_has_square_naive(mask, width, height, side);
  internal_squares squares(width, side);
  return squares.rows(mask, height);
}

namespace manzsdl_internal {

bool resource_size(int32_t type, element_t e, int32_t* width, int32_t* height) {
  bool ok = false;
  auto take = [&](const auto& d, int got) {
    ok = got != 0;
    *width = d.width;
    *height = d.height;
  };
  switch (type) {
    case type_image: { zsdlelem_resimage_data_t d{}; take(d, zsdlelem_resimage_get_data(e, &d)); break; }
    case type_pixels: { zsdlelem_respixels_data_t d{}; take(d, zsdlelem_respixels_get_data(e, &d)); break; }
    case type_drawing: { zsdlelem_resdraw_data_t d{}; take(d, zsdlelem_resdraw_get_data(e, &d)); break; }
    case type_path: { zsdlelem_respath_data_t d{}; take(d, zsdlelem_respath_get_data(e, &d)); break; }
    case type_text: { zsdlelem_restext_data_t d{}; take(d, zsdlelem_restext_get_data(e, &d)); break; }
    case type_merge: { zsdlelem_resmerge_data_t d{}; take(d, zsdlelem_resmerge_get_data(e, &d)); break; }
    default: return false;
  }
  return ok && *width > 0 && *height > 0 && *width <= 32767 && *height <= 32767;
}

int32_t memory_usage_rules(record_t* r) {
  manzsdl_memory_usage_record_t& m = r->memory;
  m = manzsdl_memory_usage_record_t{};
  m.outside_limit = manzsdl_max_outside_buttons_bytes;
  m.inside_limit = manzsdl_max_inside_buttons_bytes;
  m.result = manzsdl_memory_passed;
  for (uint32_t i = 0; i < r->resource_count; ++i) {
    const resource_t& res = r->resources[i];
    int32_t w = 0, h = 0;
    if (!resource_size(res.type, res.element, &w, &h)) return internal_memory_failure;
    m.resources_cost += int64_t{w} * h * 4;
    if (res.type != type_merge) continue;
    const int32_t n = zsdlelem_resmerge_get_child_count(res.element);
    if (n < 0) return internal_memory_failure;
    for (int32_t c = 0; c < n; ++c) {
      const element_t part = zsdlelem_resmerge_get_child(res.element, c);
      zsdlelem_merge_data_t d{};
      int64_t cost = 0;
      if (!zsdlelem_merge_get_data(part, &d) ||
          !internal_placement_cost(r, zsdlelem_merge_get_att_resref_ref(part), d.blur_x, d.blur_y, d.angle, d.align,
                                   zsdlelem_merge_get_att_shadowref_ref(part), &cost)) {
        return internal_memory_failure;
      }
      m.merge_parts_cost += cost;
    }
  }
  for (uint32_t i = 0; i < r->layer_count; ++i) {
    const element_t layer = r->layers[i].element;
    zsdlelem_layer_data_t d{};
    int64_t cost = 0;
    if (!zsdlelem_layer_get_data(layer, &d) ||
        !internal_placement_cost(r, zsdlelem_layer_get_att_resref_ref(layer), d.blur_x, d.blur_y, d.angle, d.align,
                                 zsdlelem_layer_get_att_shadowref_ref(layer), &cost)) {
      return internal_memory_failure;
    }
    (r->layers[i].in_button ? m.inside_layers_cost : m.outside_layers_cost) += cost;
  }
  m.outside_total = m.resources_cost + m.merge_parts_cost + m.outside_layers_cost;
  if (m.outside_total > m.outside_limit) {
    m.result = manzsdl_memory_outside_exceeded;
  } else if (m.inside_layers_cost > m.inside_limit) {
    m.result = manzsdl_memory_inside_exceeded;
  }
  m.passed = m.result == manzsdl_memory_passed;
  return 0;
}

int32_t usability_rules(record_t* r) {
  xrepresentation_raw_data_t lead_raw{}, vignette_raw{};
  if (!xrepresentation_get_raw_data(r->lead, &lead_raw)) return 103044;
  if (!xrepresentation_get_raw_data(r->vignette, &vignette_raw)) return 103044;
  const internal_planes lead(bmp_rgba_is_initialized(lead_raw.image) ? lead_raw.image : 0);
  const internal_planes vignette(bmp_rgba_is_initialized(vignette_raw.image) ? vignette_raw.image : 0);
  const int32_t rollovers = xrepresentation_get_rollover_count(r->lead);
  if (rollovers < 0 || rollovers > manzsdl_max_buttons) return 103045;

  int32_t* u = r->usability;
  u[0] = lead.empty() ? 0 : internal_count_opaque(lead);
  u[1] = manzsdl_min_opaque_pixels;
  u[2] = vignette.empty() ? 0 : internal_count_opaque(vignette);
  u[3] = manzsdl_min_opaque_pixels;
  u[4] = manzsdl_min_selection_score;
  u[5] = manzsdl_lead_move_side;
  u[6] = manzsdl_vignette_move_side;
  u[7] = manzsdl_button_side;
  u[8] = rollovers;
  r->first_broken_rule = 0;
  r->first_failing_button = -1;
  auto broken = [&](int32_t rule) {
    if (r->first_broken_rule == 0) r->first_broken_rule = rule;
  };
  if (u[0] < manzsdl_min_opaque_pixels) broken(1);
  if (u[2] < manzsdl_min_opaque_pixels) broken(2);

  internal_scratch scratch;
  bool selection_ok = true;
  for (int32_t b = 0; b < rollovers; ++b) {
    int32_t score = 0;
    if (const int32_t s = internal_selection_score(r->lead, b, lead, scratch, &score)) return s;
    r->button_results[b] = manzsdl_button_result_t{score, score >= manzsdl_min_selection_score};
    if (score < manzsdl_min_selection_score && selection_ok) {
      selection_ok = false;
      if (r->first_broken_rule == 0) r->first_failing_button = b;
      broken(3);
    }
  }
  bool move = false;
  if (const int32_t s = internal_lead_move_area(r->lead, rollovers, lead, scratch, &move)) return s;
  if (!move) broken(5);
  if (const int32_t s = internal_vignette_move_area(vignette, scratch, &move)) return s;
  if (!move) broken(6);
  bool areas_ok = true;
  for (int32_t b = 0; b < rollovers; ++b) {
    bool passed = false;
    if (const int32_t s = internal_button_area(r->lead, b, lead, scratch, &passed)) return s;
    if (passed) continue;
    r->button_results[b].passed = 0;
    if (areas_ok) {
      areas_ok = false;
      if (r->first_broken_rule == 0) r->first_failing_button = b;
      broken(7);
    }
  }
  r->usability_passed = r->first_broken_rule == 0;
  return 0;
}

}  // namespace manzsdl_internal
