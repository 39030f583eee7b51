// Image resources. The picture is borrowed from the document that decoded it;
// every render works on temporaries and writes only the target.
#include "resimage/resimage.h"

#include "bilinear/bilinear.h"
#include "callmem/callmem.h"
#include "platform/unit.h"
#include "resowned/resowned.h"

namespace {

struct internal_resimage {
  int32_t initialized;
  bmp_dim_t size;
  int32_t aspect;
  int32_t adjust;
  bmp_pos_t origin;
  int32_t selection;
  bmp_area_t bounds;
  // Borrowed: clearing or destroying the resource only forgets this handle. Each render looks the
  // picture up again instead of keeping pointers to its pixels.
  bmp_rgba_object_t picture;
};

using internal_rgba = resowned_handle<bmp_rgba_object_create, bmp_rgba_object_destroy>;

unit_flag internal_flag;
rootclass_family<internal_resimage> internal_class;

bool internal_side_ok(int32_t v) { return v >= 1 && v <= bmp_max_side; }
bool internal_size_ok(const bmp_dim_t* s) {
  return s != nullptr && internal_side_ok(s->width) && internal_side_ok(s->height);
}

// Starts from 0 x 0, so callers take a width of 0 to mean a bitmap without usable pixels.
bmp_dim_t internal_size_of(bmp_rgba_object_t bitmap) {
  bmp_dim_t size{0, 0};
  bmp_rgba_get_data(bitmap, &size, nullptr, nullptr, nullptr, nullptr, nullptr);
  return size;
}

// The lengths a resize passes through: the width's steps, then the height's,
// each doubling or halving (rounded up) except the last, which lands on the
// wanted length.
struct internal_step {
  // Size of the whole bitmap before this step; `length` is the new length of the one side that
  // `mode` selects, 1 for the width and 2 for the height.
  bmp_dim_t from;
  int32_t length;
  int32_t mode;
};

// Going from 100 x 50 to 350 x 20 takes two steps each way: the width passes through 200 to 350,
// then the height through 25 to 20. The step counts must come from resimage_resize_steps, or the
// last step could exceed a factor of two.
int32_t internal_plan(bmp_dim_t now, const bmp_dim_t& to, int32_t steps_x, int32_t steps_y, internal_step* plan) {
  int32_t count = 0;
  for (int32_t mode = 1; mode <= 2; ++mode) {
    // A reference into the local copy `now`, so every step starts from the size the previous one
    // left, and the height's steps already see the final width.
    int32_t& length = mode == 1 ? now.width : now.height;
    const int32_t wanted = mode == 1 ? to.width : to.height;
    const int32_t steps = mode == 1 ? steps_x : steps_y;
    const bool grow = wanted > length;
    for (int32_t k = 1; k <= steps; ++k) {
      // `from` must be captured before the next line changes `now` through the reference.
      plan[count] = internal_step{now, 0, mode};
      length = k == steps ? wanted : (grow ? length * 2 : (length + 1) / 2);
      plan[count++].length = length;
    }
  }
  return count;
}

bmp_dim_t internal_result_size(const internal_step& step) {
  return step.mode == 1 ? bmp_dim_t{step.length, step.from.height} : bmp_dim_t{step.from.width, step.length};
}

// Runs the plan from `source` into `target`: the steps before the last go
// back and forth between two scratch bitmaps in one heap block, the last
// writes the target directly (into its own pixels when it already has the
// final size), so a resize costs one scratch allocation however many steps it
// takes.
bool internal_run_plan(bmp_rgba_object_t target, bmp_rgba_object_t source, const internal_step* plan, int32_t count) {
  const internal_step& last = plan[count - 1];
  if (count == 1) {
    const bmp_dim_t size = internal_result_size(last);
    return bilinear_resize_rgba(target, source, &size, last.mode) == 1;
  }
  uint32_t most = 0;  // pixels of the largest scratch result
  // The result of step k is the `from` of step k + 1. The last step is left out because it writes
  // to the target, not to scratch.
  for (int32_t k = 0; k + 1 < count; ++k) {
    const bmp_dim_t& next = plan[k + 1].from;
    const uint32_t pixels = static_cast<uint32_t>(next.width) * static_cast<uint32_t>(next.height);
    most = pixels > most ? pixels : most;
  }
  // Two bitmaps of four planes, each plane large enough for the largest intermediate result. For
  // 100 x 50 to 350 x 20 these are 10000, 17500 and 8750 pixels, so the block takes 140000 bytes.
  const callmem_ptr<uint8_t> scratch(callmem_allocate_array<uint8_t>(8 * most));
  if (scratch == nullptr) return false;
  uint8_t* sides[2][4];
  for (int32_t s = 0; s < 2; ++s) {
    for (int32_t p = 0; p < 4; ++p) sides[s][p] = scratch.get() + (4 * s + p) * most;
  }
  uint8_t* in[4];
  bmp_rgba_get_data(source, nullptr, nullptr, &in[0], &in[1], &in[2], &in[3]);
  const uint8_t* from[4] = {in[0], in[1], in[2], in[3]};
  for (int32_t k = 0; k + 1 < count; ++k) {
    // Alternating the two bitmaps keeps a step from writing over the planes it reads, which the
    // step before has just filled.
    uint8_t* const* to = sides[k % 2];
    if (!bilinear_resize_planes(to, from, &plan[k].from, plan[k].length, plan[k].mode)) return false;
    for (int32_t p = 0; p < 4; ++p) from[p] = to[p];
  }
  const bmp_dim_t size = internal_result_size(last);
  bmp_dim_t had{};
  uint8_t* out[4];
  // Pixels of the right size are reused as they are; otherwise the target is initialised again and
  // its plane pointers must be fetched anew.
  if (!bmp_rgba_get_data(target, &had, nullptr, &out[0], &out[1], &out[2], &out[3]) || had.width != size.width ||
      had.height != size.height) {
    if (!bmp_rgba_init(target, &size, 0, nullptr, 0)) return false;
    bmp_rgba_get_data(target, nullptr, nullptr, &out[0], &out[1], &out[2], &out[3]);
  }
  return bilinear_resize_planes(out, from, &last.from, last.length, last.mode) == 1;
}

// The position may be negative or the copy may reach past the far edge: echo and tile count on the
// insertion cutting off what lies outside.
bool internal_insert(bmp_rgba_object_t target, bmp_rgba_object_t source, int32_t x, int32_t y) {
  const bmp_pos_t at{x, y};
  return bmp_rgba_insert_rgba(target, source, &at, 1, 0) == 1;
}

// The picture fitted whole into the target: its size and its offset along the
// free axis (x when `along_x`), or the full target size when the proportions
// match.
struct internal_fit {
  bmp_dim_t size;
  int32_t offset;
  bool along_x;
  bool full;
};

// Comparing the cross products p and q compares the proportions without fractions. A 200 x 100
// picture in a 100 x 100 target gives p = 10000 and q = 20000, so the width fills the target, the
// height becomes 10000 / 200 = 50, and adjust 0 puts it at 100 * 50 / 200 = 25.
internal_fit internal_fit_whole(const bmp_dim_t& s, const bmp_dim_t& t, int32_t adjust) {
  const uint32_t p = static_cast<uint32_t>(s.height) * static_cast<uint32_t>(t.width);
  const uint32_t q = static_cast<uint32_t>(s.width) * static_cast<uint32_t>(t.height);
  // Shifts -100..100 to 0..200, so that dividing by 200 below yields the share of the free space
  // that goes before the picture.
  const int32_t a = adjust + 100;
  internal_fit f{t, 0, false, p == q};
  if (q > p) {
    f.size.height = static_cast<int32_t>(p / static_cast<uint32_t>(s.width));
    // A very flat picture would round down to nothing: 2000 x 1 in 10 x 10 gives 10 / 2000 = 0.
    // One pixel is kept, which the resize and the echo's stepping both need.
    if (f.size.height < 1) f.size.height = 1;
    f.offset = a * (t.height - f.size.height) / 200;
  } else if (q < p) {
    f.size.width = static_cast<int32_t>(q / static_cast<uint32_t>(s.height));
    if (f.size.width < 1) f.size.width = 1;
    f.offset = a * (t.width - f.size.width) / 200;
    f.along_x = true;
  }
  return f;
}

// Base and echo: the fitted picture at its offset, or (echo) repeated along
// the free axis from the offset back to the first copy at or before 0.
bool internal_render_fitted(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t& t, int32_t adjust,
                            bool echo) {
  const internal_fit f = internal_fit_whole(internal_size_of(source), t, adjust);
  // With equal proportions there is no free axis, so base and echo both come down to a plain
  // resize.
  if (f.full) return resimage_resize_rgba(target, source, &t) == 1;
  internal_rgba fitted;
  if (!fitted.make() || !resimage_resize_rgba(fitted.get(), source, &f.size)) return false;
  const int32_t step = f.along_x ? f.size.width : f.size.height;
  const int32_t end = f.along_x ? t.width : t.height;
  int32_t start = f.offset;
  // Walks back by whole copies, so one copy still lands on the fitted offset. With a length of 30,
  // an offset of 35 and a target of 100, the start goes 35, 5, -25, and copies are placed at -25,
  // 5, 35, 65 and 95.
  if (echo) {
    while (start > 0) start -= step;
  }
  for (int32_t at = start; at < end; at += step) {
    if (!internal_insert(target, fitted.get(), f.along_x ? at : 0, f.along_x ? 0 : at)) return false;
    if (!echo) break;
  }
  return true;
}

// Zoom: the window of the picture's proportions that covers the target, cut
// at the adjusted place along the overflowing axis, resized to the target.
bool internal_render_zoom(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t& t, int32_t adjust) {
  const bmp_dim_t s = internal_size_of(source);
  const uint32_t p = static_cast<uint32_t>(s.height) * static_cast<uint32_t>(t.width);
  const uint32_t q = static_cast<uint32_t>(s.width) * static_cast<uint32_t>(t.height);
  if (p == q) return resimage_resize_rgba(target, source, &t) == 1;
  const int32_t a = adjust + 100;
  bmp_area_t window{0, 0, s.width, s.height};
  if (q > p) {
    int32_t w = static_cast<int32_t>(p / static_cast<uint32_t>(t.height));
    if (w < 1) w = 1;
    window.x0 = a * (s.width - w) / 200;
    window.x1 = window.x0 + w;
  } else {
    int32_t h = static_cast<int32_t>(q / static_cast<uint32_t>(t.width));
    if (h < 1) h = 1;
    window.y0 = a * (s.height - h) / 200;
    window.y1 = window.y0 + h;
  }
  internal_rgba cut;
  // Cutting first means that only the visible window is resized, not the whole picture.
  return cut.make() && bmp_rgba_area_copy(cut.get(), source, &window) && resimage_resize_rgba(target, cut.get(), &t);
}

// Tile: copies at their own size from minus the origin. Copies wholly left of
// or above the target are skipped, so a small picture far from its origin
// does not cost empty compositions.
bool internal_render_tile(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t& t,
                          const bmp_pos_t& origin) {
  const bmp_dim_t s = internal_size_of(source);
  // The remainder moves the start back by less than one copy: an origin of 70 with a height of 30
  // starts at -10, then 20, 50 and so on. The source must have sides above 0, or the remainder
  // would divide by zero.
  for (int32_t y = -(origin.y % s.height); y < t.height; y += s.height) {
    for (int32_t x = -(origin.x % s.width); x < t.width; x += s.width) {
      if (!internal_insert(target, source, x, y)) return false;
    }
  }
  return true;
}

}  // namespace

int resimage_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("resimage", resimage_max_instances); });
}

void resimage_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int resimage_unit_is_cruising() { return internal_flag.is_cruising(); }

resimage_object_t resimage_object_create() { return internal_class.create(); }
int resimage_object_destroy(resimage_object_t res) { return internal_class.destroy(res); }
int resimage_object_is(resimage_object_t res) { return internal_class.is(res); }

int resimage_clear(resimage_object_t res) {
  internal_resimage* r = internal_class.get(res);
  if (r == nullptr) return 0;
  *r = internal_resimage{};
  return 1;
}

int resimage_init(resimage_object_t res, const bmp_dim_t* size, int32_t aspect, int32_t adjust, const bmp_pos_t* origin,
                  int32_t selection, const bmp_area_t* bounds, bmp_rgba_object_t picture) {
  internal_resimage* r = internal_class.get(res);
  if (r == nullptr || r->initialized || !internal_size_ok(size)) return 0;
  // `adjust` is checked for all five aspects, though spread and tile make no use of it.
  if (aspect < resimage_aspect_base || aspect > resimage_aspect_tile || adjust < -100 || adjust > 100) return 0;
  bmp_pos_t at{0, 0};
  if (aspect == resimage_aspect_tile) {
    if (origin == nullptr || origin->x < 0 || origin->x > bmp_max_side - 1 || origin->y < 0 ||
        origin->y > bmp_max_side - 1) {
      return 0;
    }
    at = *origin;
  }
  bmp_area_t part{};
  if (selection == resimage_selection_extract) {
    // The bounds are held against the largest bitmap side, not against this picture;
    // resimage_render deals with an extract that starts outside it.
    if (bounds == nullptr || bounds->x0 < 0 || bounds->x0 > bmp_max_side - 1 || bounds->y0 < 0 ||
        bounds->y0 > bmp_max_side - 1 || bounds->x1 <= bounds->x0 || bounds->x1 > bmp_max_side ||
        bounds->y1 <= bounds->y0 || bounds->y1 > bmp_max_side) {
      return 0;
    }
    part = *bounds;
  } else if (selection != resimage_selection_entire) {
    return 0;
  }
  if (!bmp_rgba_is_initialized(picture)) return 0;
  *r = internal_resimage{1, *size, aspect, adjust, at, selection, part, picture};
  return 1;
}

int resimage_render(resimage_object_t res, bmp_rgba_object_t target) {
  const internal_resimage* r = internal_class.get(res);
  // The picture itself is refused as the target, because the init below would wipe it before it is
  // read.
  if (r == nullptr || !r->initialized || !bmp_rgba_object_is(target) || target == r->picture) return 0;
  const bmp_dim_t picture = internal_size_of(r->picture);
  if (picture.width == 0) return 0;
  const bmp_color_t none{0, 0, 0};
  // Starting fully transparent is what leaves the free bands of a base fit, and an extract that
  // misses the picture, without colour.
  if (!bmp_rgba_init(target, &r->size, 1, &none, 0)) return 0;

  bmp_rgba_object_t source = r->picture;
  internal_rgba part;
  if (r->selection == resimage_selection_extract) {
    if (r->bounds.x0 >= picture.width || r->bounds.y0 >= picture.height) return 1;
    if (!part.make() || !bmp_rgba_area_copy(part.get(), r->picture, &r->bounds)) return 0;
    source = part.get();
  }
  // Read back from the bitmap actually used, so that the extract's own size and not the picture's
  // drives the fit.
  const bmp_dim_t s = internal_size_of(source);
  const bmp_dim_t& t = r->size;
  // At equal sizes the four other aspects all give a plain copy. Tile is excluded because its
  // origin can still shift a picture of the same size.
  if (s.width == t.width && s.height == t.height && r->aspect != resimage_aspect_tile) {
    return bmp_rgba_full_copy(target, source);
  }
  switch (r->aspect) {
    case resimage_aspect_spread:
      return resimage_resize_rgba(target, source, &t);
    case resimage_aspect_base:
      return internal_render_fitted(target, source, t, r->adjust, false) ? 1 : 0;
    case resimage_aspect_echo:
      return internal_render_fitted(target, source, t, r->adjust, true) ? 1 : 0;
    case resimage_aspect_zoom:
      return internal_render_zoom(target, source, t, r->adjust) ? 1 : 0;
    default:
      return internal_render_tile(target, source, t, r->origin) ? 1 : 0;
  }
}

// Replays the doubling or halving until it reaches or passes the wanted length. From 100 to 350 it
// runs 200, 400 and gives 2; from 5 to 1 it runs 3, 2, 1 and gives 3.
int32_t resimage_resize_steps(int32_t from, int32_t to) {
  if (from < 1 || to < 1) return -1;
  if (from == to) return 0;
  // 64 bits, so that ten doublings of any 32-bit length cannot overflow.
  int64_t s = from;
  for (int32_t k = 1; k <= 10; ++k) {
    s = to < from ? (s + 1) / 2 : s * 2;
    if (to < from ? to >= s : s >= to) return k;
  }
  return -1;
}

int resimage_resize_rgba(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t* size) {
  if (!bmp_rgba_object_is(target) || target == source || !internal_size_ok(size)) return 0;
  bmp_dim_t now = internal_size_of(source);
  if (now.width == 0) return 0;
  const int32_t steps_x = resimage_resize_steps(now.width, size->width);
  const int32_t steps_y = resimage_resize_steps(now.height, size->height);
  // Both axes are judged before anything is written, which is why a change that is too large
  // leaves the target as it was.
  if (steps_x < 0 || steps_y < 0) return 0;
  if (steps_x == 0 && steps_y == 0) return bmp_rgba_full_copy(target, source);
  // Room for the most steps possible: ten for the width and ten for the height.
  internal_step plan[20];
  const int32_t count = internal_plan(now, *size, steps_x, steps_y, plan);
  return internal_run_plan(target, source, plan, count) ? 1 : 0;
}
