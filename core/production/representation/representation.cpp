#include "representation/representation.h"

#include "platform/unit.h"

namespace {

constexpr int32_t internal_state_open = 10;
constexpr int32_t internal_state_completed = 20;

struct internal_piece {
  int32_t used;
  int32_t kind;
  int32_t x, y, width, height;
  bmp_m_object_t mask;
  bmp_rgba_object_t image;
};

struct internal_button {
  int32_t state;
  int32_t capacity;
  int32_t layers;
  xrepresentation_rollover_data_t area;
  int32_t made;
  int32_t used;
  internal_piece pieces[representation_max_button_layers];
};

struct internal_record {
  int32_t initialised;
  int32_t capacity;
  int32_t button_count;
  int32_t layers;
  bmp_rgba_object_t canvas;
  // The open button's selected look: the canvas as the button began, with its
  // selected and always layers. Only `kept` is held in the snapshot's own
  // pixels; elsewhere it equals the canvas, and is copied from it before
  // either side of that area changes alone.
  bmp_rgba_object_t snapshot;
  bmp_area_t kept;
  int32_t visible_x, visible_y, visible_width, visible_height;
  int32_t completed;
  int32_t open;  // index of the open button, -1 when none
  int32_t finalised;
  internal_button buttons[representation_max_buttons];
};

// One shadow or the picture of a rendered layer, where it lies on the slide.
struct internal_part {
  bmp_pos_t pos;
  int32_t width, height;
  bmp_a_object_t coverage;  // a shadow's; 0 for the picture
  bmp_color_t colour;
  bmp_rgba_object_t image;  // the picture; 0 for a shadow
  bmp_m_object_t mask;
  bool on_canvas;
  bmp_area_t overlap;  // with the canvas, when on it
};

// What the composer needs of a rendered layer: its parts, shadows first.
struct internal_layer {
  resmerge_op_t op;
  bool hits;    // add and clip take hits
  bool masked;  // the parts' masks read: hits that someone takes
  layer_visible_t visible;
  int32_t count;
  internal_part parts[setshadow_max_shadows + 1];
  bmp_area_t total;  // the union of the parts, within the canvas
  bool empty;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

using internal_m = resmerge_temp<bmp_m_object_create, bmp_m_object_destroy>;

void internal_drop(internal_piece* p) {
  bmp_m_object_destroy(p->mask);
  bmp_rgba_object_destroy(p->image);
  *p = internal_piece{};
  p->kind = xrepresentation_piece_none;
}

// Drops everything the composer holds. An init about to paint the canvas
// again keeps its pixels, and the snapshot for the next button's copy.
void internal_release(internal_record* r, bool keep_bitmaps = false) {
  for (internal_button& b : r->buttons) {
    for (internal_piece& p : b.pieces) internal_drop(&p);
  }
  if (!keep_bitmaps) {
    if (r->snapshot != 0) bmp_rgba_object_destroy(r->snapshot);
    r->snapshot = 0;
    bmp_rgba_clear(r->canvas);
  }
  const bmp_rgba_object_t canvas = r->canvas, snapshot = r->snapshot;
  *r = internal_record{};
  r->canvas = canvas;
  r->snapshot = snapshot;
  r->open = -1;
}

// The layer's parts; their masks only when its hits are `taken` (the
// layer makes them at that first use).
bool internal_read(layer_object_t layer, internal_layer* out, bool taken) {
  layer_raw_t raw{};
  const int32_t shadows = layer_get_shadow_count(layer);
  if (layer_get_raw_layer_without_mask(layer, &raw) != 1 || shadows < 0 ||
      shadows > static_cast<int32_t>(setshadow_max_shadows) || !layer_combine_to_op(raw.combine, &out->op)) {
    return false;
  }
  out->hits = out->op == resmerge_op_t::add || out->op == resmerge_op_t::clip;
  out->masked = out->hits && taken;
  if (out->masked && layer_get_raw_layer(layer, &raw) != 1) return false;
  out->visible = raw.visible;
  out->count = 0;
  for (int32_t i = 0; i < shadows; ++i) {
    layer_shadow_t s{};
    if ((out->masked ? layer_get_shadow(layer, i, &s) : layer_get_shadow_without_mask(layer, i, &s)) != 1) {
      return false;
    }
    out->parts[out->count++] = internal_part{{s.x, s.y}, s.width, s.height, s.coverage, s.colour, 0, s.mask, false, {}};
  }
  out->parts[out->count++] = internal_part{{raw.x, raw.y}, raw.width, raw.height, 0, {}, raw.image, raw.mask, false, {}};
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (int32_t i = 0; i < out->count; ++i) {
    internal_part& p = out->parts[i];
    p.on_canvas = resmerge_overlap(representation_width, representation_height, p.pos, p.width, p.height, &p.overlap);
    x0 = p.pos.x < x0 ? p.pos.x : x0;
    y0 = p.pos.y < y0 ? p.pos.y : y0;
    x1 = static_cast<int64_t>(p.pos.x) + p.width > x1 ? static_cast<int64_t>(p.pos.x) + p.width : x1;
    y1 = static_cast<int64_t>(p.pos.y) + p.height > y1 ? static_cast<int64_t>(p.pos.y) + p.height : y1;
  }
  auto clamp = [](int64_t v, int32_t high) { return static_cast<int32_t>(v < 0 ? 0 : v > high ? high : v); };
  out->total = bmp_area_t{clamp(x0, representation_width), clamp(y0, representation_height),
                          clamp(x1, representation_width), clamp(y1, representation_height)};
  out->empty = out->total.x0 >= out->total.x1 || out->total.y0 >= out->total.y1;
  return true;
}

// The mask of a layer made of one part lying wholly on the canvas, when it
// has the part's size: the layer's hits are then that mask as it is.
bmp_m_object_t internal_sole_mask(const internal_layer& l) {
  if (l.count != 1) return 0;
  const internal_part& p = l.parts[0];
  const bmp_area_t& o = p.overlap;
  bmp_dim_t d{};
  if (!p.on_canvas || o.x0 != p.pos.x || o.y0 != p.pos.y || o.x1 - o.x0 != p.width || o.y1 - o.y0 != p.height ||
      bmp_m_get_data(p.mask, &d, nullptr, nullptr) != 1 || d.width != p.width || d.height != p.height) {
    return 0;
  }
  return p.mask;
}

bool internal_overlaps(const internal_part& part, const internal_piece& piece) {
  const int64_t px = part.pos.x, py = part.pos.y;
  return px < piece.x + piece.width && piece.x < px + part.width && py < piece.y + piece.height &&
         piece.y < py + part.height;
}

// Composes `part` into `target`, whose top-left corner lies at `origin`.
bool internal_compose(bmp_rgba_object_t target, bmp_pos_t origin, const internal_part& part, resmerge_op_t op) {
  const bmp_pos_t at{part.pos.x - origin.x, part.pos.y - origin.y};
  return (part.coverage != 0 ? resmerge_compose_coverage(target, part.coverage, &part.colour, at, op)
                             : resmerge_compose_image(target, part.image, at, op)) == 1;
}

bool internal_empty(const bmp_area_t& a) { return a.x0 >= a.x1 || a.y0 >= a.y1; }

bool internal_meet(const bmp_area_t& a, const bmp_area_t& b) {
  return !internal_empty(a) && !internal_empty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// What composing an on-canvas part changes: inter clears all outside it too.
bmp_area_t internal_reach(const internal_part& part, resmerge_op_t op) {
  return op == resmerge_op_t::inter ? bmp_area_t{0, 0, representation_width, representation_height} : part.overlap;
}

// Widens the snapshot's own area to hold `area` (within the canvas), copying
// the canvas into the part that was not yet held. A button whose layers
// cover little of the slide copies that little instead of the whole canvas.
bool internal_keep(internal_record* r, const bmp_area_t& area) {
  const bmp_area_t k = r->kept;
  const bool held = !internal_empty(k);
  const bmp_area_t u = !held ? area
                             : bmp_area_t{area.x0 < k.x0 ? area.x0 : k.x0, area.y0 < k.y0 ? area.y0 : k.y0,
                                          area.x1 > k.x1 ? area.x1 : k.x1, area.y1 > k.y1 ? area.y1 : k.y1};
  if (held && u.x0 == k.x0 && u.y0 == k.y0 && u.x1 == k.x1 && u.y1 == k.y1) return true;
  uint8_t* from[4];
  uint8_t* to[4];
  if (bmp_rgba_get_data(r->canvas, nullptr, nullptr, &from[0], &from[1], &from[2], &from[3]) != 1 ||
      bmp_rgba_get_data(r->snapshot, nullptr, nullptr, &to[0], &to[1], &to[2], &to[3]) != 1) {
    return false;
  }
  auto copy = [&](int32_t y, int32_t x0, int32_t x1) {
    if (x0 >= x1) return;
    const size_t at = static_cast<size_t>(y) * representation_width + static_cast<size_t>(x0);
    for (int p = 0; p < 4; ++p) platform_memcpy(to[p] + at, from[p] + at, static_cast<size_t>(x1 - x0));
  };
  for (int32_t y = u.y0; y < u.y1; ++y) {
    if (!held || y < k.y0 || y >= k.y1) {
      copy(y, u.x0, u.x1);
    } else {
      copy(y, u.x0, k.x0);
      copy(y, k.x1, u.x1);
    }
  }
  r->kept = u;
  return true;
}

uint64_t internal_word(const uint8_t* p) {
  uint64_t v;
  platform_memcpy(&v, p, sizeof v);
  return v;
}

// The alphas of 0 among eight in a word (the first in its lowest byte) as a
// mask byte, the first in the most significant bit: 0x80 marks each zero
// byte exactly, and the product gathers those marks into the top byte, each
// from its own place, so that no two meet.
uint32_t internal_zero_bits(uint64_t v) {
  constexpr uint64_t low = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t zero = ~(((v & low) + low) | v) & 0x8080808080808080ull;
  return static_cast<uint32_t>(((zero >> 7) * 0x8040201008040201ull) >> 56);
}

// Clears the mask bits over pixels of alpha 0 (`alpha` rows `stride` apart);
// true when some pixel has alpha above 0. Eight pixels a step, their bits
// cleared in the one or two mask bytes they fall in.
bool internal_clear_dead(bmp_m_object_t mask, const uint8_t* alpha, int32_t stride) {
  bmp_dim_t d{};
  uint8_t* bits = nullptr;
  if (bmp_m_get_data(mask, &d, nullptr, &bits) != 1) return false;
  bool alive = false;
  for (int32_t y = 0; y < d.height; ++y) {
    const uint8_t* row = alpha + static_cast<size_t>(y) * static_cast<size_t>(stride);
    const size_t first = static_cast<size_t>(y) * static_cast<size_t>(d.width);
    int32_t x = 0;
    for (; x + 8 <= d.width; x += 8) {
      const uint32_t zero = internal_zero_bits(internal_word(row + x));
      alive = alive || zero != 0xFF;
      if (zero == 0) continue;
      const size_t k = first + static_cast<size_t>(x);
      const uint32_t shift = static_cast<uint32_t>(k & 7);
      bits[k >> 3] = static_cast<uint8_t>(bits[k >> 3] & ~(zero >> shift));
      if (shift != 0) bits[(k >> 3) + 1] = static_cast<uint8_t>(bits[(k >> 3) + 1] & ~(zero << (8 - shift)));
    }
    for (; x < d.width; ++x) {
      if (row[x] != 0) {
        alive = true;
        continue;
      }
      const size_t k = first + static_cast<size_t>(x);
      bits[k >> 3] = static_cast<uint8_t>(bits[k >> 3] & ~(0x80u >> (k & 7)));
    }
  }
  return alive;
}

bool internal_clear_dead_image(internal_piece* p) {
  uint8_t* alpha = nullptr;
  if (bmp_rgba_get_data(p->image, nullptr, nullptr, nullptr, nullptr, nullptr, &alpha) != 1) return false;
  return internal_clear_dead(p->mask, alpha, p->width);
}

bool internal_has_image(const internal_piece& p) {
  return p.kind == xrepresentation_piece_selected || p.kind == xrepresentation_piece_not_selected;
}

// Composes `part` into the image of each imaged piece of the buttons that
// `take` accepts, clearing their dead hits afterwards for cutout and inter.
template <class Take>
bool internal_into_pieces(internal_record* r, const internal_part& part, resmerge_op_t op, Take&& take) {
  const bool cuts = op == resmerge_op_t::cutout || op == resmerge_op_t::inter;
  for (int32_t b = 0; b < r->button_count; ++b) {
    internal_button& button = r->buttons[b];
    if (!take(b, button)) continue;
    for (int32_t i = 0; i < button.made; ++i) {
      internal_piece& p = button.pieces[i];
      if (!internal_has_image(p)) continue;
      // Only inter reaches beyond its own rectangle.
      if (op != resmerge_op_t::inter && !internal_overlaps(part, p)) continue;
      if (!internal_compose(p.image, bmp_pos_t{p.x, p.y}, part, op)) return false;
      if (cuts) internal_clear_dead_image(&p);
    }
  }
  return true;
}

bool internal_completed(int32_t, const internal_button& b) { return b.state == internal_state_completed; }

// Takes `mask` (top-left at `corner`) away from the hits of every piece of
// the completed buttons.
bool internal_take_hits(internal_record* r, bmp_m_object_t mask, bmp_pos_t corner) {
  for (int32_t b = 0; b < r->button_count; ++b) {
    internal_button& button = r->buttons[b];
    if (button.state != internal_state_completed) continue;
    for (int32_t i = 0; i < button.made; ++i) {
      internal_piece& p = button.pieces[i];
      if (p.mask == 0) continue;
      const bmp_pos_t at{corner.x - p.x, corner.y - p.y};
      if (bmp_m_insert_m_diff(p.mask, mask, &at, 1) != 1) return false;
    }
  }
  return true;
}

// The piece's mask and image become their part inside `local`.
bool internal_cut(internal_piece* p, const bmp_area_t& local) {
  const bmp_m_object_t mask = bmp_m_object_create();
  const bmp_rgba_object_t image = p->image != 0 ? bmp_rgba_object_create() : 0;
  const bool ok = mask != 0 && bmp_m_area_copy(mask, p->mask, &local) == 1 &&
                  (p->image == 0 || (image != 0 && bmp_rgba_area_copy(image, p->image, &local) == 1));
  if (!ok) {
    if (mask != 0) bmp_m_object_destroy(mask);
    if (image != 0) bmp_rgba_object_destroy(image);
    return false;
  }
  bmp_m_object_destroy(p->mask);
  if (p->image != 0) bmp_rgba_object_destroy(p->image);
  p->mask = mask;
  p->image = image;
  return true;
}

void internal_finalise(internal_record* r) {
  if (r->finalised || r->layers != r->capacity || r->open >= 0) return;
  r->finalised = 1;
  uint8_t* canvas_alpha = nullptr;
  if (bmp_rgba_get_data(r->canvas, nullptr, nullptr, nullptr, nullptr, nullptr, &canvas_alpha) != 1) return;
  int32_t x0 = representation_width, y0 = representation_height, x1 = 0, y1 = 0;
  for (int32_t y = 0; y < representation_height; ++y) {
    const uint8_t* row = canvas_alpha + static_cast<size_t>(y) * representation_width;
    // The first and last visible pixels of the row, eight alphas a word.
    int32_t first = 0;
    while (first + 8 <= representation_width && internal_word(row + first) == 0) first += 8;
    while (first < representation_width && row[first] == 0) ++first;
    if (first == representation_width) continue;
    int32_t last = representation_width;
    while (last - 8 >= first && internal_word(row + last - 8) == 0) last -= 8;
    while (row[last - 1] == 0) --last;
    x0 = first < x0 ? first : x0;
    x1 = last > x1 ? last : x1;
    y0 = y < y0 ? y : y0;
    y1 = y + 1;
  }
  if (x0 < x1) {
    r->visible_x = x0;
    r->visible_y = y0;
    r->visible_width = x1 - x0;
    r->visible_height = y1 - y0;
  }
  for (int32_t b = 0; b < r->button_count; ++b) {
    internal_button& button = r->buttons[b];
    if (button.state != internal_state_completed) continue;
    int32_t ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    button.used = 0;
    for (int32_t i = 0; i < button.made; ++i) {
      internal_piece& p = button.pieces[i];
      if (p.kind == xrepresentation_piece_none) continue;
      const int32_t left = p.x > r->visible_x ? p.x : r->visible_x;
      const int32_t top = p.y > r->visible_y ? p.y : r->visible_y;
      const int32_t right = p.x + p.width < r->visible_x + r->visible_width ? p.x + p.width
                                                                             : r->visible_x + r->visible_width;
      const int32_t bottom = p.y + p.height < r->visible_y + r->visible_height ? p.y + p.height
                                                                                : r->visible_y + r->visible_height;
      if (left >= right || top >= bottom) {
        internal_drop(&p);
        continue;
      }
      if (left != p.x || top != p.y || right != p.x + p.width || bottom != p.y + p.height) {
        const bmp_area_t local{left - p.x, top - p.y, right - p.x, bottom - p.y};
        if (!internal_cut(&p, local)) {
          internal_drop(&p);
          continue;
        }
        p.x = left;
        p.y = top;
        p.width = right - left;
        p.height = bottom - top;
      }
      bool alive = false;
      if (internal_has_image(p)) {
        alive = internal_clear_dead_image(&p);
      } else {
        alive = internal_clear_dead(
            p.mask, canvas_alpha + static_cast<size_t>(p.y) * representation_width + static_cast<size_t>(p.x),
            representation_width);
      }
      if (!alive) {
        internal_drop(&p);
        continue;
      }
      p.used = 1;
      if (button.used++ == 0) {
        ax0 = p.x, ay0 = p.y, ax1 = p.x + p.width, ay1 = p.y + p.height;
      } else {
        ax0 = p.x < ax0 ? p.x : ax0;
        ay0 = p.y < ay0 ? p.y : ay0;
        ax1 = p.x + p.width > ax1 ? p.x + p.width : ax1;
        ay1 = p.y + p.height > ay1 ? p.y + p.height : ay1;
      }
    }
    button.area = xrepresentation_rollover_data_t{ax0, ay0, ax1 - ax0, ay1 - ay0};
  }
}

}  // namespace

int32_t representation_piece_kind(layer_visible_t visible) {
  switch (visible) {
    case layer_visible_t::selected: return xrepresentation_piece_selected;
    case layer_visible_t::not_selected: return xrepresentation_piece_not_selected;
    case layer_visible_t::always: return xrepresentation_piece_always;
    case layer_visible_t::none: break;
  }
  return xrepresentation_piece_none;
}

int representation_unit_takeoff() {
  return internal_flag.takeoff(
      [] { return internal_class.register_class("representation", representation_max_instances); });
}
void representation_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int representation_unit_is_cruising() { return internal_flag.is_cruising(); }

representation_object_t representation_object_create() {
  const representation_object_t rep = internal_class.create();
  internal_record* r = internal_class.get(rep);
  if (r == nullptr) return 0;
  r->canvas = bmp_rgba_object_create();
  if (r->canvas == 0) {
    internal_class.destroy(rep);
    return 0;
  }
  internal_release(r);
  return rep;
}

int representation_object_destroy(representation_object_t rep) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr) return 0;
  internal_release(r);
  bmp_rgba_object_destroy(r->canvas);
  return internal_class.destroy(rep);
}

int representation_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int representation_clear(representation_object_t rep) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr) return 0;
  internal_release(r);
  return 1;
}

int representation_init(representation_object_t rep, int32_t layer_capacity, int32_t button_count) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr || layer_capacity < 0 || layer_capacity > representation_max_layers || button_count < 0 ||
      button_count > representation_max_buttons) {
    return 0;
  }
  internal_release(r, true);
  const bmp_dim_t size{representation_width, representation_height};
  const bmp_color_t black{0, 0, 0};
  if (bmp_rgba_init(r->canvas, &size, 1, &black, 0) != 1) return 0;
  r->capacity = layer_capacity;
  r->button_count = button_count;
  r->initialised = 1;
  return 1;
}

int representation_add_layer(representation_object_t rep, layer_object_t layer) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr || !r->initialised || !layer_was_rendered(layer)) return 0;
  // The open button's remaining layers are spoken for.
  const int32_t reserved = r->open >= 0 ? r->buttons[r->open].capacity - r->buttons[r->open].layers : 0;
  // Hits are taken from completed buttons only: before the first, no mask.
  internal_layer l{};
  if (r->layers + reserved >= r->capacity || !internal_read(layer, &l, r->completed > 0)) return 0;
  if (!l.empty) {
    const bmp_m_object_t sole = l.masked ? internal_sole_mask(l) : 0;
    const bool gather = l.masked && sole == 0;
    internal_m hits;
    const bmp_dim_t size{l.total.x1 - l.total.x0, l.total.y1 - l.total.y0};
    const bmp_pos_t corner{l.total.x0, l.total.y0};
    if (gather && (!hits || bmp_m_init(hits.get(), &size, 1, 0) != 1)) return 0;
    for (int32_t i = 0; i < l.count; ++i) {
      const internal_part& part = l.parts[i];
      if (!part.on_canvas) continue;
      if (!internal_compose(r->canvas, bmp_pos_t{0, 0}, part, l.op) ||
          !internal_into_pieces(r, part, l.op, internal_completed)) {
        return 0;
      }
      const bmp_pos_t at{part.pos.x - corner.x, part.pos.y - corner.y};
      if (gather && bmp_m_insert_m_or(hits.get(), part.mask, &at, 1) != 1) return 0;
    }
    if (l.masked && !internal_take_hits(r, gather ? hits.get() : sole, corner)) return 0;
  }
  ++r->layers;
  internal_finalise(r);
  return 1;
}

int representation_begin_button(representation_object_t rep, int32_t index, int32_t layer_count) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr || !r->initialised || index < 0 || index >= r->button_count || layer_count < 1 ||
      layer_count > representation_max_button_layers || r->layers + layer_count > r->capacity || r->open >= 0 ||
      r->buttons[index].state != 0) {
    return 0;
  }
  // The snapshot object stays from one button to the next, and holds none of
  // its own pixels as a button begins: it is the canvas until either changes.
  if (r->snapshot == 0) {
    // Left unpainted: only its own area is read, and that is copied first.
    const bmp_dim_t size{representation_width, representation_height};
    r->snapshot = bmp_rgba_object_create();
    if (r->snapshot != 0 && bmp_rgba_init(r->snapshot, &size, 0, nullptr, 0) != 1) {
      bmp_rgba_object_destroy(r->snapshot);
      r->snapshot = 0;
    }
    if (r->snapshot == 0) return 0;
  }
  r->kept = bmp_area_t{};
  internal_button& b = r->buttons[index];
  b = internal_button{};
  for (internal_piece& p : b.pieces) p.kind = xrepresentation_piece_none;
  b.capacity = layer_count;
  b.state = internal_state_open;
  r->open = index;
  return 1;
}

int representation_add_layer_of_button(representation_object_t rep, int32_t index, layer_object_t layer) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr || !r->initialised || index < 0 || index != r->open || r->layers >= r->capacity ||
      !layer_was_rendered(layer) || !layer_is_inside_button(layer)) {
    return 0;
  }
  internal_button& b = r->buttons[index];
  internal_layer l{};
  if (b.layers >= b.capacity || !internal_read(layer, &l, true)) return 0;
  internal_piece& p = b.pieces[b.made];
  internal_drop(&p);
  if (!l.empty) {
    const int32_t kind = representation_piece_kind(l.visible);
    p.x = l.total.x0;
    p.y = l.total.y0;
    p.width = l.total.x1 - l.total.x0;
    p.height = l.total.y1 - l.total.y0;
    const bmp_dim_t size{p.width, p.height};
    bool ok = true;
    if (l.hits) {
      p.mask = bmp_m_object_create();
      ok = p.mask != 0 && bmp_m_init(p.mask, &size, 1, 0) == 1;
    }
    // A selected piece's image is the selected look over its area, copied
    // once its parts are composed into the snapshot; a not-selected one's,
    // the selected look as it stands.
    if (ok && (kind == xrepresentation_piece_selected || kind == xrepresentation_piece_not_selected)) {
      p.image = bmp_rgba_object_create();
      ok = p.image != 0 && internal_keep(r, l.total) &&
           (kind == xrepresentation_piece_selected || bmp_rgba_area_copy(p.image, r->snapshot, &l.total) == 1);
    }
    p.kind = kind;
    const bmp_pos_t piece_corner{p.x, p.y};
    const auto open_too = [&](int32_t i, const internal_button& other) {
      return other.state == internal_state_completed || i == index;
    };
    for (int32_t i = 0; ok && i < l.count; ++i) {
      const internal_part& part = l.parts[i];
      if (!part.on_canvas) continue;
      const bmp_area_t reach = internal_reach(part, l.op);
      if (kind == xrepresentation_piece_selected) {
        ok = internal_keep(r, reach) && internal_compose(r->snapshot, bmp_pos_t{0, 0}, part, l.op);
      } else if (kind == xrepresentation_piece_not_selected) {
        ok = internal_keep(r, reach) && internal_compose(r->canvas, bmp_pos_t{0, 0}, part, l.op) &&
             internal_into_pieces(r, part, l.op, internal_completed);
      } else {
        // Both change alike: the snapshot only where it holds its own pixels
        // (what it computes outside them is never read).
        ok = (!internal_meet(reach, r->kept) || internal_compose(r->snapshot, bmp_pos_t{0, 0}, part, l.op)) &&
             internal_compose(r->canvas, bmp_pos_t{0, 0}, part, l.op) &&
             internal_into_pieces(r, part, l.op, open_too);
      }
      const bmp_pos_t at{part.pos.x - p.x, part.pos.y - p.y};
      if (ok && l.hits) ok = bmp_m_insert_m_or(p.mask, part.mask, &at, 1) == 1;
    }
    if (ok && kind == xrepresentation_piece_selected) ok = bmp_rgba_area_copy(p.image, r->snapshot, &l.total) == 1;
    if (ok && l.hits && kind != xrepresentation_piece_selected) ok = internal_take_hits(r, p.mask, piece_corner);
    if (!ok) {
      internal_drop(&p);
      return 0;
    }
    ++b.made;
    if (kind == xrepresentation_piece_always && p.image != 0) {
      bmp_rgba_object_destroy(p.image);
      p.image = 0;
    }
    if (!l.hits) {
      --b.made;
      internal_drop(&p);
    }
  }
  ++b.layers;
  ++r->layers;
  return 1;
}

int representation_end_button(representation_object_t rep, int32_t index) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr || !r->initialised || index < 0 || index != r->open ||
      r->buttons[index].layers != r->buttons[index].capacity) {
    return 0;
  }
  r->buttons[index].state = internal_state_completed;
  r->open = -1;
  ++r->completed;
  internal_finalise(r);
  return 1;
}

namespace {

// Fills `xrep` with copies of the canvas and used pieces, or with the bitmaps
// themselves when `hand` is set, as a composer at its last use does.
int internal_fill(representation_object_t rep, xrepresentation_object_t xrep, bool hand) {
  internal_record* r = internal_class.get(rep);
  if (r == nullptr || !r->initialised || r->layers != r->capacity || r->completed != r->button_count ||
      !xrepresentation_object_is(xrep)) {
    return 0;
  }
  // The former image stays for the canvas to be copied into.
  xrepresentation_clear_rollovers(xrep);
  const xrepresentation_raw_data_t raw{representation_width,
                                       representation_height,
                                       r->canvas,
                                       r->visible_x,
                                       r->visible_y,
                                       r->visible_width,
                                       r->visible_height,
                                       r->visible_x + r->visible_width / 2,
                                       r->visible_y + r->visible_height / 2};
  bool ok =
      hand ? xrepresentation_take_raw_data(xrep, &raw, &r->canvas) == 1 : xrepresentation_set_raw_data(xrep, &raw) == 1;
  const bool handed = hand && ok;
  ok = ok && xrepresentation_set_rollover_extent(xrep, r->button_count) == 1;
  for (int32_t b = 0; ok && b < r->button_count; ++b) {
    internal_button& button = r->buttons[b];
    ok = xrepresentation_set_rollover_data(xrep, &button.area) == 1 &&
         xrepresentation_set_piece_extent(xrep, b, button.used) == 1;
    for (int32_t i = 0; ok && i < button.made; ++i) {
      internal_piece& p = button.pieces[i];
      if (!p.used) continue;
      const xrepresentation_piece_data_t data{p.kind, p.x, p.y, p.width, p.height, p.mask, p.image};
      if (!hand) {
        ok = xrepresentation_set_piece_data(xrep, b, &data) == 1;
      } else if ((ok = xrepresentation_take_piece_data(xrep, b, &data) == 1)) {
        p.mask = 0;
        p.image = 0;
      }
    }
  }
  // A composer that handed its canvas over keeps the object it got back,
  // whose pixels the next init may reuse.
  if (handed) internal_release(r, true);
  if (!ok) {
    xrepresentation_clear(xrep);
    return 0;
  }
  return 1;
}

}  // namespace

int representation_fill_xrepresentation(representation_object_t rep, xrepresentation_object_t xrep) {
  return internal_fill(rep, xrep, false);
}

int representation_hand_xrepresentation(representation_object_t rep, xrepresentation_object_t xrep) {
  return internal_fill(rep, xrep, true);
}
