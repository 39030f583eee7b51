// The slide rules: the memory-usage rules checked after the parse and the
// on-screen usability rules checked on the rendered slide, with the tables
// and the square search they use.
#include "callmem/callmem.h"
#include "manzsdl/manzsdl.h"
#include "manzsdl/manzsdl_internal.h"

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

// Rule 3 for one rollover: its area of the lead, the selected look laid over
// a copy of that area only, and the score of the pixels that change.
int32_t internal_selection_score(xrepresentation_object_t rep, int32_t rollover, const internal_planes& lead,
                                 internal_scratch& scratch, int32_t* score) {
  *score = 0;
  xrepresentation_rollover_data_t area{};
  if (!xrepresentation_get_rollover_data(rep, rollover, &area)) return 103045;
  const int32_t pieces = xrepresentation_get_piece_count(rep, rollover);
  if (pieces < 0) return 103045;
  int32_t ax = area.x, ay = area.y, aw = area.width, ah = area.height;
  if (pieces == 0 || lead.empty() || !internal_clip(&ax, &ay, &aw, &ah, lead.width, lead.height)) return 0;
  const uint32_t n = static_cast<uint32_t>(aw) * static_cast<uint32_t>(ah);
  uint8_t* const block = scratch.get(n * 3);
  if (block == nullptr) return 103045;
  // Only the pixels of the selected look's pieces can change: `marked` first
  // flags those the pieces cover, whose cells `copy` holds, within `box`.
  uint16_t* const copy = reinterpret_cast<uint16_t*>(block);
  uint8_t* const marked = block + size_t{n} * 2;
  callmem_set(marked, 0, n);
  int32_t bx0 = ax + aw, by0 = ay + ah, bx1 = ax, by1 = ay;
  for (int32_t i = 0; i < pieces; ++i) {
    internal_piece p;
    if (!internal_read_piece(rep, rollover, i, &p)) return 103045;
    if (p.data.kind != xrepresentation_piece_selected && p.data.kind != xrepresentation_piece_not_selected) continue;
    if (p.image.empty()) continue;
    int32_t px = p.data.x, py = p.data.y, pw = p.data.width, ph = p.data.height;
    if (!internal_clip(&px, &py, &pw, &ph, lead.width, lead.height)) continue;
    const int32_t x0 = px > ax ? px : ax, y0 = py > ay ? py : ay;
    const int32_t x1 = px + pw < ax + aw ? px + pw : ax + aw, y1 = py + ph < ay + ah ? py + ph : ay + ah;
    if (x0 >= x1 || y0 >= y1) continue;
    bx0 = x0 < bx0 ? x0 : bx0;
    by0 = y0 < by0 ? y0 : by0;
    bx1 = x1 > bx1 ? x1 : bx1;
    by1 = y1 > by1 ? y1 : by1;
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        const int64_t s = int64_t{y - p.data.y} * p.image.width + (x - p.data.x);
        const int32_t k = (y - ay) * aw + (x - ax);
        copy[k] = static_cast<uint16_t>(internal_cell(p.image.red[s], p.image.green[s], p.image.blue[s]));
        marked[k] = 1;
      }
    }
  }
  for (int32_t y = by0; y < by1; ++y) {
    for (int32_t x = bx0; x < bx1; ++x) {
      const int32_t k = (y - ay) * aw + (x - ax);
      if (!marked[k]) continue;
      const int64_t s = int64_t{y} * lead.width + x;
      const int32_t cell = internal_cell(lead.red[s], lead.green[s], lead.blue[s]);
      uint8_t m = 0;
      // A cell the selected look left as it was is no distance away.
      if (lead.alpha[s] > 63 && cell != copy[k]) {
        const manzsdl_lab_t a = internal_lab_table[cell];
        const manzsdl_lab_t b = internal_lab_table[copy[k]];
        const int32_t dl = a.l - b.l, da = a.a - b.a, db = a.b - b.b;
        m = dl * dl + da * da + db * db > 15;
      }
      marked[k] = m;
    }
  }
  *score = manzsdl_marked_neighbours(marked, aw, ah);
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
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) {
        if (internal_mask_bit(p.bits, int64_t{y - p.data.y} * p.data.width + (x - p.data.x))) {
          mask[(y - ay) * aw + (x - ax)] = 1;
        }
      }
    }
  }
  for (int32_t y = 0; y < ah; ++y) {
    for (int32_t x = 0; x < aw; ++x) {
      if (lead.alpha[int64_t{ay + y} * lead.width + ax + x] <= 63) mask[y * aw + x] = 0;
    }
  }
  *passed = manzsdl_mask_has_square(mask, aw, ah, manzsdl_button_side);
  return 0;
}

// Rule 5: the lead's opaque pixels outside every button's hit area.
int32_t internal_lead_move_area(xrepresentation_object_t rep, int32_t rollovers, const internal_planes& lead,
                                internal_scratch& scratch, bool* passed) {
  *passed = false;
  if (lead.empty()) return 0;
  const uint32_t n = static_cast<uint32_t>(lead.width) * static_cast<uint32_t>(lead.height);
  uint8_t* const mask = scratch.get(n);
  if (mask == nullptr) return 103046;
  manzsdl_opaque_alphas(lead.alpha, n, mask);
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
      for (int32_t y = py; y < py + ph; ++y) {
        for (int32_t x = px; x < px + pw; ++x) {
          const int64_t s = int64_t{y - p.data.y} * p.data.width + (x - p.data.x);
          if (internal_mask_bit(p.bits, s) && (whole || p.image.alpha[s] > 0)) mask[y * lead.width + x] = 0;
        }
      }
    }
  }
  *passed = manzsdl_mask_has_square(mask, lead.width, lead.height, manzsdl_lead_move_side);
  return 0;
}

int32_t internal_vignette_move_area(const internal_planes& vignette, internal_scratch& scratch, bool* passed) {
  *passed = false;
  if (vignette.empty()) return 0;
  const uint32_t n = static_cast<uint32_t>(vignette.width) * static_cast<uint32_t>(vignette.height);
  uint8_t* const mask = scratch.get(n);
  if (mask == nullptr) return 103046;
  manzsdl_opaque_alphas(vignette.alpha, n, mask);
  *passed = manzsdl_mask_has_square(mask, vignette.width, vignette.height, manzsdl_vignette_move_side);
  return 0;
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
int32_t manzsdl_marked_neighbours(const uint8_t* marked, int32_t width, int32_t height) {
  if (marked == nullptr || width <= 0 || height <= 0) return 0;
  uint32_t pairs = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = marked + int64_t{y} * width;
    for (int32_t x = 0; x + 1 < width; ++x) pairs += row[x] & row[x + 1];
    if (y + 1 == height) break;
    const uint8_t* below = row + width;
    for (int32_t x = 0; x < width; ++x) pairs += row[x] & below[x];
    for (int32_t x = 0; x + 1 < width; ++x) pairs += (row[x] & below[x + 1]) + (row[x + 1] & below[x]);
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

// Column run heights row by row: a square of `side` ends on a row where
// `side` neighbouring columns each have a run of at least `side` set cells.
bool manzsdl_mask_has_square(const uint8_t* mask, int32_t width, int32_t height, int32_t side) {
  if (mask == nullptr || side <= 0 || width < side || height < side) return false;
  constexpr int32_t room = 2048;
  if (width > room) return manzsdl_mask_has_square_naive(mask, width, height, side);
  int32_t run[room] = {};
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = mask + int64_t{y} * width;
    int32_t wide = 0;
    for (int32_t x = 0; x < width; ++x) {
      run[x] = row[x] ? run[x] + 1 : 0;
      wide = run[x] >= side ? wide + 1 : 0;
      if (wide >= side) return true;
    }
  }
  return false;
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
