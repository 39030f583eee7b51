// Composition: one bitmap, or a rectangle of a constant value, put onto
// another through the placement rule.
#include "bmp/bmp.h"
#include "bmp/bmp_private.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A refusal becomes a return value of 0, done becomes 1 with the target untouched, and go lets the
// caller work out the overlap and write.
enum class internal_gate { refuse, done, go };

// The common checks of the placing operations, in their order: target handle;
// source handle and target state; source state (an empty source succeeds);
// position and anchor. A bitmap placed on itself is refused: the loops would
// read pixels they have already written.
template <class T, class S>
internal_gate internal_gate_common(const T* t, const S* s, const bmp_pos_t* pos, int32_t anchor) {
  if (t == nullptr) return internal_gate::refuse;
  // The two records may be of different classes, so their addresses are compared as plain
  // pointers. An uninitialised target is refused here, before the source's state is looked at, so
  // an empty source cannot turn that refusal into a success.
  if (s == nullptr || static_cast<const void*>(t) == static_cast<const void*>(s) || !t->initialized) {
    return internal_gate::refuse;
  }
  // This comes before the position check, so with an empty source even a null position or a bad
  // anchor gives success. Swapping the two lines would change what callers get back.
  if (!s->initialized) return internal_gate::done;
  if (pos == nullptr || !internal_bmp_anchor_ok(anchor)) return internal_gate::refuse;
  return internal_gate::go;
}

// Meant for a gate that is not go: callers test for go first, since go would come out as 0 and
// read as a refusal.
int internal_gate_result(internal_gate g) { return g == internal_gate::done ? 1 : 0; }

// Calls row(src_offset, dst_offset, cols) for each placed row of byte planes.
template <class Row>
void internal_for_rows(const internal_bmp_span& sp, int32_t source_width, int32_t target_width, Row&& row) {
  for (int32_t j = 0; j < sp.rows; ++j) {
    // Planes are stored row after row without gaps, so an offset is row times width plus column.
    // With a source 10 wide, src_x 2 and src_y 1, the first row starts at 12 and the next at 22.
    // The source and target widths differ, so the two offsets are worked out separately.
    const uint32_t from = static_cast<uint32_t>(sp.src_y + j) * static_cast<uint32_t>(source_width) +
                          static_cast<uint32_t>(sp.src_x);
    const uint32_t to = static_cast<uint32_t>(sp.dst_y + j) * static_cast<uint32_t>(target_width) +
                        static_cast<uint32_t>(sp.dst_x);
    row(from, to, static_cast<uint32_t>(sp.cols));
  }
}

// --- masks ------------------------------------------------------------------------

// op(d, s) combines target and source bits, one bit or eight at a time.
template <class Op>
int internal_mask_insert(bmp_m_object_t target, bmp_m_object_t source, const bmp_pos_t* pos, int32_t anchor,
                         Op&& op) {
  internal_bmp_m_record* t = internal_bmp_m_class.get(target);
  const internal_bmp_m_record* s = internal_bmp_m_class.get(source);
  const internal_gate g = internal_gate_common(t, s, pos, anchor);
  if (g != internal_gate::go) return internal_gate_result(g);
  internal_bmp_span sp;
  // No overlap counts as success with the target unchanged; a return of 0 is kept for refused
  // arguments.
  if (!internal_bmp_place(s->width, s->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  const uint64_t n = static_cast<uint64_t>(sp.cols);
  for (int32_t j = 0; j < sp.rows; ++j) {
    // Mask rows follow each other bit by bit with no padding to a byte, so a row can start in the
    // middle of one. For a width of 10, row 1 starts at bit 10, which is bit 2 of byte 1. Source
    // and target therefore usually sit at different bit positions, and the loops below have to
    // shift.
    const uint64_t from = static_cast<uint64_t>(sp.src_y + j) * static_cast<uint64_t>(s->width) + sp.src_x;
    const uint64_t to = static_cast<uint64_t>(sp.dst_y + j) * static_cast<uint64_t>(t->width) + sp.dst_x;
    auto one_bit = [&](uint64_t i) {
      const uint32_t d = static_cast<uint32_t>(internal_bmp_bit(t->bits, to + i));
      internal_bmp_set_bit(t->bits, to + i, static_cast<int>(op(d, static_cast<uint32_t>(internal_bmp_bit(s->bits, from + i))) & 1));
    };
    uint64_t i = 0;
    // Single bits until the target position is a multiple of 8, because the faster loops write
    // whole target bytes. With `to` at 13, bits 13, 14 and 15 go one by one and the byte loops
    // begin at bit 16. Target bits before the span share that first byte and keep their value.
    for (; i < n && ((to + i) & 7) != 0; ++i) one_bit(i);
    // Four whole target bytes: 32 source bits, which span at most five bytes
    // (the fifth only when they do not start on a byte).
    for (; i + 32 <= n; i += 32) {
      const uint64_t k = from + i;
      const uint8_t* b = s->bits + (k >> 3);
      const uint32_t shift = static_cast<uint32_t>(k & 7);
      // The first bit of a mask is the highest bit of its byte, so the bytes are stacked with b[0]
      // on top, leaving the low eight bits for a possible fifth byte.
      uint64_t v = uint64_t{b[0]} << 32 | uint64_t{b[1]} << 24 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 8;
      // With a shift of 0 the 32 bits end inside b[3], and b[4] may lie past the end of the source
      // plane, so it is read only when some of its bits are needed.
      if (shift != 0) v |= b[4];
      // Brings the 32 wanted bits down to the bottom. With a shift of 3 the value moves right by
      // 5: the unused low 5 bits of b[4] drop out, and the 3 unwanted top bits of b[0] end above
      // bit 31, where the 0xFF mask below removes them.
      v >>= 8 - shift;
      uint8_t* d = t->bits + ((to + i) >> 3);
      for (int q = 0; q < 4; ++q) d[q] = static_cast<uint8_t>(op(d[q], static_cast<uint32_t>(v >> (24 - 8 * q)) & 0xFFu));
    }
    // Whole target bytes: eight source bits, which span at most two bytes.
    for (; i + 8 <= n; i += 8) {
      const uint64_t k = from + i;
      const uint32_t shift = static_cast<uint32_t>(k & 7);
      uint32_t v = s->bits[k >> 3];
      // With a shift of 3 this joins the low 5 bits of one source byte to the top 3 of the next.
      // The next byte is again read only when the shift is not 0, as it may lie beyond the plane.
      if (shift != 0) v = ((v << shift) | (static_cast<uint32_t>(s->bits[(k >> 3) + 1]) >> (8 - shift))) & 0xFFu;
      uint8_t& d = t->bits[(to + i) >> 3];
      d = static_cast<uint8_t>(op(d, v));
    }
    // At most seven bits are left. Writing them singly keeps the rest of the last target byte,
    // which belongs to pixels outside the span.
    for (; i < n; ++i) one_bit(i);
  }
  return 1;
}

// --- alpha planes -----------------------------------------------------------------

// Applies op(d, s) to each placed pixel; d is written back.
template <class Op>
int internal_alpha_insert(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor,
                          Op&& op) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  const internal_gate g = internal_gate_common(t, s, pos, anchor);
  if (g != internal_gate::go) return internal_gate_result(g);
  internal_bmp_span sp;
  if (!internal_bmp_place(s->width, s->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  // The __restrict promise depends on internal_gate_common having refused a bitmap placed on
  // itself; without that check these loops could be compiled into wrong results.
  uint8_t* __restrict dp = t->alpha;
  const uint8_t* __restrict spx = s->alpha;
  internal_for_rows(sp, s->width, t->width, [&](uint32_t from, uint32_t to, uint32_t cols) {
    uint8_t* __restrict d = dp + to;
    const uint8_t* __restrict v = spx + from;
    // Both values are widened to 32 bits before op sees them, so products such as 255 * 255 fit.
    // Each op must bring its result back to 0..255 itself.
    for (uint32_t i = 0; i < cols; ++i) d[i] = op(static_cast<uint32_t>(d[i]), static_cast<uint32_t>(v[i]));
  });
  return 1;
}

// --- colour with alpha ------------------------------------------------------------

// Puts (cr, cg, cb) with alpha s over pixel k of a colour-and-alpha record.
inline void internal_over(internal_bmp_rgba_record* t, uint32_t k, uint8_t cr, uint8_t cg, uint8_t cb, uint32_t s) {
  // Besides saving work, this keeps the divisor below from being 0: past this line s is at least
  // 1.
  if (s == 0) return;
  const uint32_t a = t->alpha[k];
  // A clear pixel has no colour worth mixing, so it takes the new colour exactly instead of a
  // blend with whatever its planes hold.
  if (a == 0) {
    t->red[k] = cr;
    t->green[k] = cg;
    t->blue[k] = cb;
    t->alpha[k] = static_cast<uint8_t>(s);
    return;
  }
  // The combined alpha: what either layer covers, counted once. With a = 128 and s = 128 it is 256
  // - 64 = 192.
  const int32_t d = static_cast<int32_t>(a + s - internal_bmp_div255(a * s));
  const int32_t si = static_cast<int32_t>(s);
  // The colour moves towards the new one by the share s / d. From 0 towards 200 with s = 128 and d
  // = 192 that is 25,600 / 192 = 133. The arithmetic is signed because the new colour may be the
  // darker one, and as d is not below s, the result stays between the old and new values.
  t->red[k] = static_cast<uint8_t>(t->red[k] + (si * (cr - t->red[k])) / d);
  t->green[k] = static_cast<uint8_t>(t->green[k] + (si * (cg - t->green[k])) / d);
  t->blue[k] = static_cast<uint8_t>(t->blue[k] + (si * (cb - t->blue[k])) / d);
  t->alpha[k] = static_cast<uint8_t>(d);
}

// The same-colour rule of the compose operations.
inline void internal_compose(internal_bmp_rgba_record* t, uint32_t k, const bmp_color_t& c, uint32_t s) {
  if (s == 0) return;
  // Laying a colour over itself takes the greater alpha instead of adding coverage, so overlapping
  // shapes of one colour do not grow denser where they meet. Alpha 128 under coverage 128 stays
  // 128 here, where internal_over would give 192.
  if (t->alpha[k] != 0 && t->red[k] == c.red && t->green[k] == c.green && t->blue[k] == c.blue) {
    if (s > t->alpha[k]) t->alpha[k] = static_cast<uint8_t>(s);
    return;
  }
  internal_over(t, k, c.red, c.green, c.blue, s);
}

void internal_rgb_over(internal_bmp_rgb_record* t, const internal_bmp_rgba_record* s, const internal_bmp_span& sp) {
  const auto over = internal_bmp_rows.over_rgb;
  internal_for_rows(sp, s->width, t->width, [&](uint32_t from, uint32_t to, uint32_t cols) {
    // Three target planes against four source planes: the target has no alpha, so the row routine
    // only mixes colours by the source's alpha.
    uint8_t* const d[3] = {t->red + to, t->green + to, t->blue + to};
    const uint8_t* const v[4] = {s->red + from, s->green + from, s->blue + from, s->alpha + from};
    over(d, v, cols);
  });
}

int64_t internal_floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  // C++ division rounds towards zero, which would give cells on both sides of the offset the
  // number 0. The quotient is lowered by one when there is a remainder and the signs differ: -3 /
  // 4 becomes -1, while -8 / 4 stays -2.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// --- masks ------------------------------------------------------------------------

int bmp_m_insert_m_or(bmp_m_object_t target, bmp_m_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  return internal_mask_insert(target, source, pos, anchor, [](uint32_t d, uint32_t s) { return d | s; });
}

// Only the overlap is combined, so target bits outside the source keep their value.
// bmp_a_insert_a_and differs here: it clears what lies outside.
int bmp_m_insert_m_and(bmp_m_object_t target, bmp_m_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  return internal_mask_insert(target, source, pos, anchor, [](uint32_t d, uint32_t s) { return d & s; });
}

int bmp_m_insert_m_diff(bmp_m_object_t target, bmp_m_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  // ~s also sets the bits above the byte or bit being handled, but the AND with d removes them
  // again.
  return internal_mask_insert(target, source, pos, anchor, [](uint32_t d, uint32_t s) { return d & ~s; });
}

// --- alpha planes -----------------------------------------------------------------

int bmp_a_insert_alpha(bmp_a_object_t target, const bmp_dim_t* size, uint8_t value, const bmp_pos_t* pos,
                       int32_t anchor) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  if (t == nullptr || !t->initialized || size == nullptr || pos == nullptr || !internal_bmp_anchor_ok(anchor)) {
    return 0;
  }
  // The rectangle must have sides of 1 to bmp_max_side even if little or none of it would land on
  // the target.
  if (size->width < 1 || size->width > bmp_max_side || size->height < 1 || size->height > bmp_max_side) return 0;
  internal_bmp_span sp;
  if (!internal_bmp_place(size->width, size->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  // A constant has no source pixels, so the source offset is ignored; size->width is passed only
  // to fill the row helper's parameter.
  internal_for_rows(sp, size->width, t->width,
                    [&](uint32_t, uint32_t to, uint32_t cols) { platform_memset(t->alpha + to, value, cols); });
  return 1;
}

int bmp_a_insert_a_copy(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  return internal_alpha_insert(target, source, pos, anchor, [](uint32_t, uint32_t s) { return static_cast<uint8_t>(s); });
}

int bmp_a_insert_a_or(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  return internal_alpha_insert(target, source, pos, anchor, [](uint32_t d, uint32_t s) {
    // The combined coverage of both planes: 0 in the source leaves the target as it is, 255 makes
    // it 255, and 128 with 128 gives 256 - 64 = 192.
    return static_cast<uint8_t>(d + s - internal_bmp_div255(d * s));
  });
}

int bmp_a_insert_a_and(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  const internal_gate g = internal_gate_common(t, s, pos, anchor);
  // An empty source returns success and leaves the target alone, whereas an initialised source
  // that misses the target clears it below.
  if (g != internal_gate::go) return internal_gate_result(g);
  internal_bmp_span sp;
  if (!internal_bmp_place(s->width, s->height, *pos, anchor, t->width, t->height, &sp)) {
    // Everything outside the source counts as alpha 0 in this operation, so with no overlap the
    // whole target becomes 0.
    platform_memset(t->alpha, 0, t->pixel_count);
    return 1;
  }
  const uint32_t tw = static_cast<uint32_t>(t->width);
  // Rows above and below the overlap, then the columns beside it, become 0.
  platform_memset(t->alpha, 0, static_cast<size_t>(sp.dst_y) * tw);
  const uint32_t below = static_cast<uint32_t>(sp.dst_y + sp.rows);
  platform_memset(t->alpha + static_cast<size_t>(below) * tw, 0,
                  static_cast<size_t>(static_cast<uint32_t>(t->height) - below) * tw);
  internal_for_rows(sp, s->width, t->width, [&](uint32_t from, uint32_t to, uint32_t cols) {
    uint8_t* d = t->alpha + to;
    const uint8_t* v = s->alpha + from;
    // d points at the first overlapping column, so going back by dst_x reaches the start of the
    // row. With a target 10 wide, dst_x 3 and 4 columns, this clears columns 0..2, and the call
    // after the loop clears the 10 - 3 - 4 = 3 columns 7..9.
    platform_memset(d - sp.dst_x, 0, static_cast<size_t>(sp.dst_x));
    for (uint32_t i = 0; i < cols; ++i) d[i] = static_cast<uint8_t>(internal_bmp_div255(d[i] * static_cast<uint32_t>(v[i])));
    platform_memset(d + cols, 0, tw - static_cast<uint32_t>(sp.dst_x) - cols);
  });
  return 1;
}

int bmp_a_insert_a_diff(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  return internal_alpha_insert(target, source, pos, anchor, [](uint32_t d, uint32_t s) {
    // Scales the target by the part the source leaves uncovered: source 0 keeps the value, source
    // 255 removes it, and source 55 turns 255 into 200.
    return static_cast<uint8_t>(internal_bmp_div255(d * (255 - s)));
  });
}

int bmp_a_insert_a_sup(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  // The greater alpha wins, so placing the same source twice at the same position changes nothing
  // more, unlike bmp_a_insert_a_or, which grows denser each time.
  return internal_alpha_insert(target, source, pos, anchor,
                               [](uint32_t d, uint32_t s) { return static_cast<uint8_t>(d > s ? d : s); });
}

int bmp_a_reverse_opacity(bmp_a_object_t target) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  if (t == nullptr || !t->initialized) return 0;
  for (uint32_t k = 0; k < t->pixel_count; ++k) t->alpha[k] = static_cast<uint8_t>(255 - t->alpha[k]);
  return 1;
}

int bmp_a_adjust_opacity(bmp_a_object_t target, int32_t opacity) {
  internal_bmp_a_record* t = internal_bmp_a_class.get(target);
  if (t == nullptr || !t->initialized) return 0;
  // The opacity is a percentage. Values from 100 up leave the plane unchanged and those from 0
  // down clear it, so only 1..99 reach the scaling, which is the range the 16-bit arithmetic below
  // is checked for.
  if (opacity >= 100) return 1;
  if (opacity <= 0) {
    platform_memset(t->alpha, 0, t->pixel_count);
    return 1;
  }
  const uint32_t o = static_cast<uint32_t>(opacity);
  uint32_t k = 0;
#if defined(__SSE2__)
  // Sixteen alphas a step in 16-bit lanes: a * o is at most 25,245, and
  // (x * 41,944) >> 22 = x / 100 for every x below 43,690.
  static_assert([] {
    // Tries each possible product of an alpha and an opacity at compile time, so changing the
    // multiplier or the shift without keeping the SSE2 and plain results equal stops the build.
    for (uint32_t x = 0; x <= 255 * 99; ++x) {
      if ((x * 41944) >> 22 != x / 100) return false;
    }
    return true;
  }());
  const __m128i zero = _mm_setzero_si128(), factor = _mm_set1_epi16(static_cast<int16_t>(o));
  // 41,944 does not fit a signed 16-bit value and turns negative in the cast, but the bits are the
  // same and _mm_mulhi_epu16 reads them as unsigned.
  const __m128i hundredth = _mm_set1_epi16(static_cast<int16_t>(41944));
  // The high half of the product is already a shift by 16, and 6 more make the 22. For alpha 200
  // at 50 percent: 10,000 * 41,944 >> 22 = 100.
  auto scale = [&](__m128i a) { return _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(a, factor), hundredth), 6); };
  for (; k + 16 <= t->pixel_count; k += 16) {
    auto* at = reinterpret_cast<__m128i*>(t->alpha + k);
    const __m128i a = _mm_loadu_si128(at);
    // The lanes hold at most 252 (25,245 / 100), so packing back to bytes never saturates, and the
    // low and high halves return in their original order.
    _mm_storeu_si128(at, _mm_packus_epi16(scale(_mm_unpacklo_epi8(a, zero)), scale(_mm_unpackhi_epi8(a, zero))));
  }
#endif
  // Handles the last pixels, or the whole plane without SSE2, with the same truncation: 255 at 50
  // percent becomes 127.
  for (; k < t->pixel_count; ++k) t->alpha[k] = static_cast<uint8_t>(t->alpha[k] * o / 100);
  return 1;
}

int bmp_opacity_to_alpha(uint32_t opacity, uint8_t* out) {
  // The parameter is unsigned, so a negative percentage passed by a caller arrives as a huge
  // number and is refused too. The result is truncated: 50 gives 12,750 / 100 = 127.
  if (opacity > 100 || out == nullptr) return 0;
  *out = static_cast<uint8_t>(opacity * 255 / 100);
  return 1;
}

// --- colour bitmaps ---------------------------------------------------------------

bool internal_bmp_rgb_do_insert_color(internal_bmp_rgb_record* target, const bmp_dim_t& size,
                                      const bmp_color_t& colour, const bmp_pos_t& pos, int32_t anchor) {
  // False means a rectangle size out of range; a rectangle that misses the target is still true.
  // The target's state and the anchor are not checked here, so a direct caller has to do that
  // first, as bmp_rgb_insert_color does.
  if (size.width < 1 || size.width > bmp_max_side || size.height < 1 || size.height > bmp_max_side) return false;
  internal_bmp_span sp;
  if (!internal_bmp_place(size.width, size.height, pos, anchor, target->width, target->height, &sp)) return true;
  internal_for_rows(sp, size.width, target->width, [&](uint32_t, uint32_t to, uint32_t cols) {
    platform_memset(target->red + to, colour.red, cols);
    platform_memset(target->green + to, colour.green, cols);
    platform_memset(target->blue + to, colour.blue, cols);
  });
  return true;
}

int bmp_rgb_insert_color(bmp_rgb_object_t target, const bmp_dim_t* size, const bmp_color_t* colour,
                         const bmp_pos_t* pos, int32_t anchor) {
  internal_bmp_rgb_record* t = internal_bmp_rgb_class.get(target);
  if (t == nullptr || !t->initialized || !internal_bmp_anchor_ok(anchor)) return 0;
  if (size == nullptr || colour == nullptr || pos == nullptr) return 0;
  return internal_bmp_rgb_do_insert_color(t, *size, *colour, *pos, anchor) ? 1 : 0;
}

int bmp_rgb_fill_pattern(bmp_rgb_object_t target, const bmp_pattern_t* pattern) {
  internal_bmp_rgb_record* t = internal_bmp_rgb_class.get(target);
  if (t == nullptr || !t->initialized || pattern == nullptr) return 0;
  const bmp_pattern_t& p = *pattern;
  if (p.kind == 1) {
    // A plain pattern must have its second colour, tile size and offset all 0; leftovers in those
    // fields refuse the call. All refusals come before the first write, so a refused pattern
    // leaves the target unchanged.
    const bool plain = p.colour_2.red == 0 && p.colour_2.green == 0 && p.colour_2.blue == 0 && p.tile_width == 0 &&
                       p.tile_height == 0 && p.offset_x == 0 && p.offset_y == 0;
    if (!plain) return 0;
  } else if (p.kind == 2) {
    if (p.tile_width <= 0 || p.tile_height <= 0) return 0;
  } else {
    return 0;
  }
  // The first colour goes everywhere, so the loops below need to paint only the cells of the
  // second.
  platform_memset(t->red, p.colour_1.red, t->pixel_count);
  platform_memset(t->green, p.colour_1.green, t->pixel_count);
  platform_memset(t->blue, p.colour_1.blue, t->pixel_count);
  // Cells are painted as tile rectangles, which take sides up to 2048 only:
  // larger tiles leave the plain first colour.
  if (p.kind == 1 || p.tile_width > bmp_max_side || p.tile_height > bmp_max_side) return 1;
  // 64-bit values keep the cell arithmetic from overflowing when the offsets are very large or
  // negative.
  const int64_t tw = p.tile_width;
  const int64_t th = p.tile_height;
  for (int32_t y = 0; y < t->height; ++y) {
    const int64_t ky = internal_floor_div(static_cast<int64_t>(y) - p.offset_y, th);
    // The number of the cell that holds column 0. With offset_x 3 and tiles 4 wide it is floor(-3
    // / 4) = -1: that cell ends at column 3, so the row opens with a cut cell of 3 columns, and
    // cell 0 covers columns 3..6.
    int64_t kx = internal_floor_div(-static_cast<int64_t>(p.offset_x), tw);
    int64_t x0 = 0;
    while (x0 < t->width) {
      int64_t x1 = p.offset_x + (kx + 1) * tw;  // where the next cell starts
      if (x1 > t->width) x1 = t->width;
      // Neighbouring cells differ by one in kx or ky, so odd sums form the checkerboard, with cell
      // (0, 0) at the offset in the first colour. The lowest bit also tells odd from even for
      // negative sums: kx -1 with ky 0 is painted.
      if (((kx + ky) & 1) != 0) {
        const uint32_t at = static_cast<uint32_t>(y) * static_cast<uint32_t>(t->width) + static_cast<uint32_t>(x0);
        const size_t n = static_cast<size_t>(x1 - x0);
        platform_memset(t->red + at, p.colour_2.red, n);
        platform_memset(t->green + at, p.colour_2.green, n);
        platform_memset(t->blue + at, p.colour_2.blue, n);
      }
      x0 = x1;
      ++kx;
    }
  }
  return 1;
}

int bmp_rgb_insert_rgba(bmp_rgb_object_t target, bmp_rgba_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  internal_bmp_rgb_record* t = internal_bmp_rgb_class.get(target);
  if (t == nullptr) return 0;
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  // The position and anchor are checked before the empty source is accepted, so a null position is
  // refused here even when internal_gate_common would have reported success.
  if (s == nullptr || !internal_bmp_anchor_ok(anchor) || pos == nullptr || !t->initialized) return 0;
  if (!s->initialized) return 1;
  internal_bmp_span sp;
  if (!internal_bmp_place(s->width, s->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  internal_rgb_over(t, s, sp);
  return 1;
}

int bmp_rgb_insert_a_and_color(bmp_rgb_object_t target, bmp_a_object_t source, const bmp_color_t* colour,
                               const bmp_pos_t* pos, int32_t anchor) {
  internal_bmp_rgb_record* t = internal_bmp_rgb_class.get(target);
  if (t == nullptr) return 0;
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  if (s == nullptr || !internal_bmp_anchor_ok(anchor) || pos == nullptr || !t->initialized) return 0;
  // An uninitialised source is a failure here, not the quiet success it is in bmp_rgb_insert_rgba.
  if (colour == nullptr || !s->initialized) return 0;
  // The coverage and colour are first made into a temporary colour-and-alpha bitmap, which then
  // goes through the ordinary insertion. From here on the handle must be destroyed on every path,
  // which is why the steps are chained through ok instead of returning early.
  const bmp_rgba_object_t work = bmp_rgba_object_create();
  if (work == 0) return 0;
  int ok = bmp_rgba_init_from_a(work, source, colour);
  if (ok) ok = bmp_rgb_insert_rgba(target, work, pos, anchor);
  bmp_rgba_object_destroy(work);
  return ok;
}

// --- colour-and-alpha bitmaps -----------------------------------------------------

namespace {

// Black where the alpha is 0; the planes do not overlap, so this vectorises.
void internal_blacken_row(uint8_t* __restrict colour, const uint8_t* __restrict alpha, uint32_t n) {
  // Masking instead of branching keeps the loop the same for each pixel: the colour is ANDed with
  // 0xFF, or with 0 where the alpha is 0.
  for (uint32_t i = 0; i < n; ++i) colour[i] = static_cast<uint8_t>(colour[i] & (alpha[i] != 0 ? 0xFF : 0));
}

// The three colour planes black where the alpha is 0. Most clipped targets
// are opaque: only the runs of sixteen alphas holding a 0 are written.
void internal_blacken(uint8_t* const d[4], uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d[3] + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0) continue;
    for (int p = 0; p < 3; ++p) internal_blacken_row(d[p] + i, d[3] + i, 16);
  }
#endif
  // Finishes the fewer than sixteen pixels left over, or does the whole row when SSE2 is not
  // available.
  for (int p = 0; p < 3; ++p) internal_blacken_row(d[p] + i, d[3] + i, n - i);
}

// The checks of the colour-and-alpha over colour-and-alpha operations, then
// row(t, from, to, cols) for each placed row of the source's pixels at `from`
// onto the target's at `to`.
template <class Row>
int internal_rgba_insert(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_pos_t* pos, int32_t anchor,
                         Row&& row) {
  if (!internal_bmp_anchor_ok(anchor) || pos == nullptr) return 0;
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_rgba_record* s = internal_bmp_rgba_class.get(source);
  // Placing a bitmap on itself is refused, because the row functions, among them a plain memory
  // copy, need source and target not to overlap.
  if (t == nullptr || s == nullptr || t == s || !t->initialized) return 0;
  if (!s->initialized) return 1;
  internal_bmp_span sp;
  if (!internal_bmp_place(s->width, s->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  internal_for_rows(sp, s->width, t->width, [&](uint32_t from, uint32_t to, uint32_t cols) {
    uint8_t* const d[4] = {t->red + to, t->green + to, t->blue + to, t->alpha + to};
    const uint8_t* const v[4] = {s->red + from, s->green + from, s->blue + from, s->alpha + from};
    row(d, v, cols);
  });
  return 1;
}

}  // namespace

int bmp_rgba_insert_rgba(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_pos_t* pos,
                         int32_t anchor, int32_t replace) {
  if (replace) {
    return internal_rgba_insert(target, source, pos, anchor,
                                [](uint8_t* const d[4], const uint8_t* const v[4], uint32_t cols) {
                                  // Replacing copies alpha and colour alike, so clear source
                                  // pixels erase what the target held instead of letting it show
                                  // through.
                                  for (int p = 0; p < 4; ++p) platform_memcpy(d[p], v[p], cols);
                                });
  }
  const auto over = internal_bmp_rows.over_rgba;
  return internal_rgba_insert(target, source, pos, anchor,
                              [over](uint8_t* const d[4], const uint8_t* const v[4], uint32_t cols) {
                                over(d, v, cols);
                              });
}

int bmp_rgba_insert_rgba_clip(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_pos_t* pos,
                              int32_t anchor) {
  // The routine for targets without alpha is used on purpose. bmp_rgb_insert_rgba hands it just
  // three target planes, so it leaves the fourth alone, and the target's alpha goes on deciding
  // the visible shape.
  const auto over = internal_bmp_rows.over_rgb;
  return internal_rgba_insert(target, source, pos, anchor,
                              [over](uint8_t* const d[4], const uint8_t* const v[4], uint32_t cols) {
                                over(d, v, cols);
                                // Has to follow the mixing, which colours pixels without regard to
                                // the target's alpha; this turns those with alpha 0 back to black.
                                internal_blacken(d, cols);
                              });
}

int bmp_rgba_insert_a(bmp_rgba_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  const internal_gate g = internal_gate_common(t, s, pos, anchor);
  if (g != internal_gate::go) return internal_gate_result(g);
  internal_bmp_span sp;
  if (!internal_bmp_place(s->width, s->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  internal_for_rows(sp, s->width, t->width, [&](uint32_t from, uint32_t to, uint32_t cols) {
    for (uint32_t i = 0; i < cols; ++i) {
      const uint8_t a = s->alpha[from + i];
      // The source replaces the alpha instead of combining with it. Colours stay where the new
      // alpha is above 0 and become black where it is 0, so no hidden colour remains under a clear
      // pixel.
      t->alpha[to + i] = a;
      if (a == 0) t->red[to + i] = t->green[to + i] = t->blue[to + i] = 0;
    }
  });
  return 1;
}

namespace {

// Calls row(target, colour, coverage, to, cols) for each placed row of the
// coverage `source` (its first pixel in the row at `coverage`).
template <class Row>
int internal_rgba_colour_insert(bmp_rgba_object_t target, bmp_a_object_t source, const bmp_color_t* colour,
                                const bmp_pos_t* pos, int32_t anchor, Row&& row) {
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  if (t == nullptr) return 0;
  const internal_bmp_a_record* s = internal_bmp_a_class.get(source);
  // A missing colour is refused even with an empty source, but position and anchor are checked
  // only after the empty source has succeeded.
  if (s == nullptr || colour == nullptr || !t->initialized) return 0;
  if (!s->initialized) return 1;
  if (pos == nullptr || !internal_bmp_anchor_ok(anchor)) return 0;
  internal_bmp_span sp;
  if (!internal_bmp_place(s->width, s->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  const bmp_color_t c = *colour;
  internal_for_rows(sp, s->width, t->width, [&](uint32_t from, uint32_t to, uint32_t cols) {
    row(t, c, s->alpha + from, to, cols);
  });
  return 1;
}

}  // namespace

int bmp_rgba_insert_a_and_color(bmp_rgba_object_t target, bmp_a_object_t source, const bmp_color_t* colour,
                                const bmp_pos_t* pos, int32_t anchor) {
  // The colour as sixteen bytes a plane, as the row loops read it.
  uint8_t planes[3][16];
  // The test only guards the reads. With a null colour the planes stay unset, and
  // internal_rgba_colour_insert refuses the call before a row could use them.
  if (colour != nullptr) {
    platform_memset(planes[0], colour->red, 16);
    platform_memset(planes[1], colour->green, 16);
    platform_memset(planes[2], colour->blue, 16);
  }
  const auto over = internal_bmp_rows.over_colour;
  return internal_rgba_colour_insert(
      target, source, colour, pos, anchor,
      [&](internal_bmp_rgba_record* t, const bmp_color_t&, const uint8_t* alpha, uint32_t to, uint32_t cols) {
        uint8_t* const d[4] = {t->red + to, t->green + to, t->blue + to, t->alpha + to};
        // The colour planes hold just 16 bytes however long the row is, so the same pointers serve
        // each row and are not moved on by `to` as the target's are.
        const uint8_t* const v[4] = {planes[0], planes[1], planes[2], alpha};
        over(d, v, cols);
      });
}

namespace {

// internal_compose over a row of `n` pixels from pixel `to`. Glyphs mostly
// fall on clear pixels or on none: sixteen a step where the coverage is
// all 0 (nothing changes), where the target is all clear (the colour, the
// coverage as alpha where above 0) or where it is all opaque enough and of
// the colour (the greater alpha); any other pixel one by one.
void internal_compose_row(internal_bmp_rgba_record* t, uint32_t to, const bmp_color_t& c, const uint8_t* alpha,
                          uint32_t n) {
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour[3] = {_mm_set1_epi8(static_cast<char>(c.red)), _mm_set1_epi8(static_cast<char>(c.green)),
                             _mm_set1_epi8(static_cast<char>(c.blue))};
  uint8_t* const planes[4] = {t->red + to, t->green + to, t->blue + to, t->alpha + to};
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto store = [](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
  for (; i + 16 <= n; i += 16) {
    const __m128i s = load(alpha + i);
    const __m128i none = _mm_cmpeq_epi8(s, zero);
    // Coverage 0 changes nothing under any rule, so the target is not even loaded.
    if (_mm_movemask_epi8(none) == 0xFFFF) continue;
    const __m128i a = load(planes[3] + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, zero)) == 0xFFFF) {
      for (int p = 0; p < 3; ++p) {
        // Keeps the old colour bytes where the coverage is 0 and takes the new colour elsewhere,
        // as internal_compose would pixel by pixel.
        store(planes[p] + i, _mm_or_si128(_mm_and_si128(none, load(planes[p] + i)), _mm_andnot_si128(none, colour[p])));
      }
      // The alphas were all 0, so storing the coverage whole is right: pixels without coverage
      // simply stay at 0.
      store(planes[3] + i, s);
      continue;
    }
    // Comparing with zero twice inverts the first result and marks the pixels whose alpha is not
    // 0. Any alpha above 0 qualifies for the same-colour rule, not just full opacity.
    __m128i same = _mm_cmpeq_epi8(_mm_cmpeq_epi8(a, zero), zero);
    for (int p = 0; p < 3; ++p) same = _mm_and_si128(same, _mm_cmpeq_epi8(load(planes[p] + i), colour[p]));
    if (_mm_movemask_epi8(same) == 0xFFFF) {
      // Matches the same-colour rule of internal_compose; where the coverage is 0 the greater
      // value is the old alpha, so those pixels stay as they are.
      store(planes[3] + i, _mm_max_epu8(a, s));
      continue;
    }
    // A mixed block goes pixel by pixel, so the result does not depend on where the blocks of
    // sixteen fall.
    for (uint32_t k = i; k < i + 16; ++k) internal_compose(t, to + k, c, alpha[k]);
  }
#endif
  for (; i < n; ++i) internal_compose(t, to + i, c, alpha[i]);
}

}  // namespace

int bmp_rgba_insert_a_and_color_compose(bmp_rgba_object_t target, bmp_a_object_t source,
                                        const bmp_color_t* colour, const bmp_pos_t* pos, int32_t anchor) {
  return internal_rgba_colour_insert(
      target, source, colour, pos, anchor,
      [](internal_bmp_rgba_record* t, const bmp_color_t& c, const uint8_t* alpha, uint32_t to, uint32_t cols) {
        internal_compose_row(t, to, c, alpha, cols);
      });
}

int bmp_rgba_insert_alpha_and_color_compose(bmp_rgba_object_t target, const bmp_dim_t* size, uint8_t alpha,
                                            const bmp_color_t* colour, const bmp_pos_t* pos, int32_t anchor) {
  if (size == nullptr || colour == nullptr || pos == nullptr) return 0;
  internal_bmp_rgba_record* t = internal_bmp_rgba_class.get(target);
  if (t == nullptr || !internal_bmp_anchor_ok(anchor) || !t->initialized) return 0;
  if (size->width < 1 || size->width > bmp_max_side || size->height < 1 || size->height > bmp_max_side) return 0;
  // Nothing would change, but this stands after the checks, so bad arguments are refused with
  // alpha 0 as well.
  if (alpha == 0) return 1;
  internal_bmp_span sp;
  if (!internal_bmp_place(size->width, size->height, *pos, anchor, t->width, t->height, &sp)) return 1;
  const bmp_color_t c = *colour;
  internal_for_rows(sp, size->width, t->width, [&](uint32_t, uint32_t to, uint32_t cols) {
    // The same coverage applies to each pixel, yet the outcome can differ: those already of this
    // colour take the greater alpha, and the others are blended.
    for (uint32_t i = 0; i < cols; ++i) internal_compose(t, to + i, c, alpha);
  });
  return 1;
}
