// Path resources. Segments are kept as written; a render maps them into the
// resource in 1/64 pixel and hands them to a path of the graphics layer.
#include "respath/respath.h"

#include "callmem/callmem.h"
#include "path/path.h"
#include "platform/unit.h"
#include "resowned/resowned.h"

namespace {

enum internal_kind : int32_t {
  internal_jump = 0,
  internal_line = 1,
  internal_conic = 2,
  internal_cubic = 3,
};

// Points in the order written: controls first, the end point last.
struct internal_segment {
  int32_t kind;
  // A jump or line fills the first two values, a conic four and a cubic six; the rest stay zero.
  int32_t p[6];
};

// The whole state of one resource. Zeroed means uninitialised, and then adding and rendering are
// refused.
struct internal_respath {
  int32_t initialized;
  bmp_dim_t size;
  int32_t crop;
  int32_t stroke;
  int32_t spread;
  int32_t thickness;
  int32_t close;
  int32_t even_odd;
  int32_t adjust;
  bmp_color_t colour;
  int32_t capacity;
  int32_t count;
  // The rectangle of path coordinates that is fitted into the bitmap: fixed at init for no crop
  // and custom crop, grown point by point for auto crop.
  int32_t box_x1, box_x2, box_y1, box_y2;
  // Owned: allocated by init for `capacity` entries and released by internal_reset.
  internal_segment* segments;
};

unit_flag internal_flag;
rootclass_family<internal_respath> internal_class;

// Mapped coordinates stay far inside the 32-bit range the rasteriser takes.
constexpr int64_t internal_max_mapped = int64_t{1} << 24;

void internal_reset(internal_respath* r) {
  callmem_deallocate(r->segments);
  *r = internal_respath{};
}

// Tests everything before writing, so a refused segment leaves the count and the box as they were.
// The first segment must be a jump, because the render starts the path at its point.
int internal_append(respath_object_t res, int32_t kind, int32_t points, const int32_t* p) {
  internal_respath* r = internal_class.get(res);
  if (r == nullptr || !r->initialized || r->count >= r->capacity) return 0;
  if (r->count == 0 && kind != internal_jump) return 0;
  for (int32_t k = 0; k < points * 2; ++k) {
    if (p[k] < 0) return 0;
  }
  internal_segment& s = r->segments[r->count];
  s = internal_segment{kind, {}};
  for (int32_t k = 0; k < points * 2; ++k) s.p[k] = p[k];
  // Control points widen the box as well, so it can be larger than the curve that is drawn.
  if (r->crop == respath_crop_auto) {
    for (int32_t k = 0; k < points; ++k) {
      const int32_t x = p[2 * k];
      const int32_t y = p[2 * k + 1];
      // The first point seeds the box. Starting from the zeroed box instead would pull in the
      // origin: points (50, 40) and (90, 70) must give columns 50..90, not 0..90.
      if (r->count == 0 && k == 0) {
        r->box_x1 = r->box_x2 = x;
        r->box_y1 = r->box_y2 = y;
      }
      if (x < r->box_x1) r->box_x1 = x;
      if (x > r->box_x2) r->box_x2 = x;
      if (y < r->box_y1) r->box_y1 = y;
      if (y > r->box_y2) r->box_y2 = y;
    }
  }
  ++r->count;
  return 1;
}

// The affine map of path coordinates into the resource, in 1/64 pixel, along
// each axis: m + offset + (p - start) * num / den, truncated. The products fit
// 64 bits because the map is only built when the resource has room.
struct internal_axis {
  int64_t offset, start, num, den;
  // With m and offset 0, start 0 and a scale of 6400 / 200, p = 50 maps to 1600, which is pixel
  // 25. Points before `start` map to smaller values than the box edge.
  int64_t map(int64_t m, int32_t p) const { return m + offset + (p - start) * num / den; }
};

struct internal_mapping {
  bool empty;
  int64_t m;
  internal_axis x, y;
  bmp_area_t band[2];  // inclusive corners; cleared only when x0 < x1, y0 < y1
  int32_t bands;
};

// Fits the box into the bitmap, less half a pen width on each side. Without spread one scale
// serves both axes, and `adjust` divides the space left over: -100 puts it all after the picture,
// 0 splits it evenly, 100 puts it all before.
bool internal_map(const internal_respath& r, internal_mapping* out) {
  *out = internal_mapping{};
  const int64_t w = r.size.width;
  const int64_t h = r.size.height;
  // Half the pen width in 1/64 pixel: a thickness of 4 gives 128, or 2 pixels. For a width of 101
  // that leaves aw = 6400 - 256 = 6144.
  const int64_t m = r.stroke ? int64_t{r.thickness} * 32 : 0;
  const int64_t aw = (w - 1) * 64 - 2 * m;
  const int64_t ah = (h - 1) * 64 - 2 * m;
  const int64_t dx = int64_t{r.box_x2} - r.box_x1;
  const int64_t dy = int64_t{r.box_y2} - r.box_y1;
  if (dx < 0 || dy < 0) return false;
  // A negative pen draws nothing; neither does a box without room.
  if ((r.stroke && r.thickness < 0) || aw <= 0 || ah <= 0 || (dx == 0 && dy == 0) ||
      ((dx == 0 || dy == 0) && !r.stroke)) {
    out->empty = true;
    return true;
  }
  const int64_t k = r.spread ? 100 : r.adjust + 100;
  const int64_t a = r.adjust + 100;
  out->m = m;
  // A box without width comes from auto crop with all points in one column, so p - start is 0 and
  // only the offset places them. It also avoids dividing by dx. At adjust 0 the offset is half of
  // aw.
  if (dx == 0) {
    out->x = {aw * k / 200, r.box_x1, ah, dy};
    out->y = {0, r.box_y1, ah, dy};
  } else if (dy == 0) {
    out->x = {0, r.box_x1, aw, dx};
    out->y = {ah * k / 200, r.box_y1, aw, dx};
  } else if (r.spread || dy * aw == dx * ah) {
    out->x = {0, r.box_x1, aw, dx};
    out->y = {0, r.box_y1, ah, dy};
  } else if (dx * ah < dy * aw) {
    // The box is narrower than the room, so height sets the scale. With aw = ah = 6400, dx = 100
    // and dy = 200, the picture is 3200 wide, free is 3200, and off at adjust 0 is 1600.
    const int64_t free = (dy * aw - dx * ah) / dy;
    const int64_t off = a * free / 200;
    out->x = {off, r.box_x1, ah, dy};
    out->y = {0, r.box_y1, ah, dy};
    // The bands cover the free columns on both sides. They leave m out because the pen reaches
    // that far beyond the mapped box. In the example above, for a width of 101, they are columns
    // 0..25 and 75..100.
    out->band[0] = {0, 0, static_cast<int32_t>(off >> 6), static_cast<int32_t>(h - 1)};
    out->band[1] = {static_cast<int32_t>((off + (w - 1) * 64 - free) >> 6), 0, static_cast<int32_t>(w - 1),
                    static_cast<int32_t>(h - 1)};
    out->bands = 2;
  } else {
    // The same fit with the axes exchanged: width sets the scale, and the free space and the bands
    // lie above and below.
    const int64_t free = (dx * ah - dy * aw) / dx;
    const int64_t off = a * free / 200;
    out->x = {0, r.box_x1, aw, dx};
    out->y = {off, r.box_y1, aw, dx};
    out->band[0] = {0, 0, static_cast<int32_t>(w - 1), static_cast<int32_t>(off >> 6)};
    out->band[1] = {0, static_cast<int32_t>(((h - 1) * 64 + off - free) >> 6), static_cast<int32_t>(w - 1),
                    static_cast<int32_t>(h - 1)};
    out->bands = 2;
  }
  return true;
}

// The path of the mapped segments; false when a point maps too far.
bool internal_build(const internal_respath& r, const internal_mapping& map, path_object_t path) {
  int32_t q[6];
  // Fills the shared q with the mapped points, so it has to run before the path call that reads q;
  // the && in each case keeps that order.
  const auto mapped = [&](const internal_segment& s, int32_t points) {
    for (int32_t k = 0; k < points; ++k) {
      const int64_t x = map.x.map(map.m, s.p[2 * k]);
      const int64_t y = map.y.map(map.m, s.p[2 * k + 1]);
      // Points outside a custom box can map very far. A box of columns 0..1 spread over 6400 units
      // sends x = 3000 to 19200000, above the limit of 16777216, and the render fails.
      if (x > internal_max_mapped || x < -internal_max_mapped || y > internal_max_mapped ||
          y < -internal_max_mapped) {
        return false;
      }
      q[2 * k] = static_cast<int32_t>(x);
      q[2 * k + 1] = static_cast<int32_t>(y);
    }
    return true;
  };
  // Append guarantees that segment 0 is a jump, so its point opens the path and the loop starts at
  // 1. A segment has at most three points, hence 3 * count.
  if (!mapped(r.segments[0], 1) || !path_init(path, 3 * r.count, q[0], q[1])) return false;
  for (int32_t i = 1; i < r.count; ++i) {
    const internal_segment& s = r.segments[i];
    int ok = 0;
    switch (s.kind) {
      case internal_jump:
        ok = mapped(s, 1) && path_jump_to(path, q[0], q[1]);
        break;
      case internal_line:
        ok = mapped(s, 1) && path_line_to(path, q[0], q[1]);
        break;
      case internal_conic:
        // The path takes the end point first, while segments store it last; the cubic below is
        // reordered in the same way.
        ok = mapped(s, 2) && path_conic_to(path, q[2], q[3], q[0], q[1]);
        break;
      default:
        ok = mapped(s, 3) && path_cubic_to(path, q[4], q[5], q[0], q[1], q[2], q[3]);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Requires x1 > x0 and y1 > y0, so a custom box is never flat or inverted.
bool internal_corners_ok(const bmp_area_t* c) {
  return c != nullptr && c->x0 >= 0 && c->x0 <= bmp_max_side - 1 && c->y0 >= 0 && c->y0 <= bmp_max_side - 1 &&
         c->x1 > c->x0 && c->x1 <= bmp_max_side && c->y1 > c->y0 && c->y1 <= bmp_max_side;
}

}  // namespace

int respath_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("respath", respath_max_instances); });
}

void respath_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int respath_unit_is_cruising() { return internal_flag.is_cruising(); }

respath_object_t respath_object_create() { return internal_class.create(); }

int respath_object_destroy(respath_object_t res) {
  internal_respath* r = internal_class.get(res);
  if (r == nullptr) return 0;
  // The segments must be freed while the handle still leads to them.
  internal_reset(r);
  return internal_class.destroy(res);
}

int respath_object_is(respath_object_t res) { return internal_class.is(res); }

int respath_clear(respath_object_t res) {
  internal_respath* r = internal_class.get(res);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int respath_init(respath_object_t res, const bmp_dim_t* size, int32_t crop, const bmp_area_t* corners,
                 int32_t stroke, int32_t spread, int32_t thickness, int32_t close, int32_t fill_rule, int32_t adjust,
                 const bmp_color_t* colour, int32_t capacity) {
  internal_respath* r = internal_class.get(res);
  if (r == nullptr) return 0;
  // The old content goes before the arguments are checked, so a refused init leaves the resource
  // uninitialised rather than as it was.
  internal_reset(r);
  if (size == nullptr || size->width < 1 || size->width > bmp_max_side || size->height < 1 ||
      size->height > bmp_max_side) {
    return 0;
  }
  if (crop < respath_crop_none || crop > respath_crop_custom) return 0;
  if (crop == respath_crop_custom && !internal_corners_ok(corners)) return 0;
  // A negative thickness is accepted; the render then draws no path but still succeeds.
  if (stroke && thickness == 0) return 0;
  if (fill_rule != respath_fill_non_zero && fill_rule != respath_fill_even_odd) return 0;
  if (!spread && (adjust < -100 || adjust > 100)) return 0;
  if (colour == nullptr || capacity < 0 || capacity > respath_max_segments) return 0;
  internal_segment* segments = nullptr;
  if (capacity > 0) {
    // The last step that can fail, so no later return has to free the array.
    segments = callmem_allocate_array<internal_segment>(static_cast<uint32_t>(capacity));
    if (segments == nullptr) return 0;
  }
  internal_respath f{};
  f.initialized = 1;
  f.size = *size;
  f.crop = crop;
  f.stroke = stroke ? 1 : 0;
  f.spread = spread ? 1 : 0;
  f.thickness = stroke ? thickness : 0;
  f.close = close ? 1 : 0;
  f.even_odd = fill_rule == respath_fill_even_odd ? 1 : 0;
  f.adjust = spread ? 0 : adjust;
  f.colour = *colour;
  f.capacity = capacity;
  f.segments = segments;
  // Auto crop keeps the zeroed box until the first point is added.
  if (crop == respath_crop_none) {
    f.box_x2 = bmp_max_side;
    f.box_y2 = bmp_max_side;
  } else if (crop == respath_crop_custom) {
    f.box_x1 = corners->x0;
    f.box_x2 = corners->x1;
    f.box_y1 = corners->y0;
    f.box_y2 = corners->y1;
  }
  *r = f;
  return 1;
}

int respath_add_jump_to(respath_object_t res, int32_t x, int32_t y) {
  const int32_t p[2] = {x, y};
  return internal_append(res, internal_jump, 1, p);
}

int respath_add_line_to(respath_object_t res, int32_t x, int32_t y) {
  const int32_t p[2] = {x, y};
  return internal_append(res, internal_line, 1, p);
}

int respath_add_conic_to(respath_object_t res, int32_t x1, int32_t y1, int32_t x, int32_t y) {
  const int32_t p[4] = {x1, y1, x, y};
  return internal_append(res, internal_conic, 2, p);
}

int respath_add_cubic_to(respath_object_t res, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y) {
  const int32_t p[6] = {x1, y1, x2, y2, x, y};
  return internal_append(res, internal_cubic, 3, p);
}

// The path is drawn into a separate coverage first, and the target is initialised only once that
// has succeeded, so a failure while mapping or drawing leaves it untouched. An empty mapping skips
// the drawing and goes on.
int respath_render(respath_object_t res, bmp_rgba_object_t target) {
  const internal_respath* r = internal_class.get(res);
  if (r == nullptr || !r->initialized || r->count < 1 || !bmp_rgba_object_is(target)) return 0;
  internal_mapping map;
  if (!internal_map(*r, &map)) return 0;
  resowned_handle<bmp_a_object_create, bmp_a_object_destroy> coverage;
  if (!coverage.make() || !bmp_a_init(coverage.get(), &r->size, 1, 0)) return 0;
  if (!map.empty) {
    resowned_handle<path_object_create, path_object_destroy> path;
    if (!path.make() || !internal_build(*r, map, path.get())) return 0;
    // The cast keeps the value, since a non-empty mapping requires 2 * m to be below (w - 1) * 64.
    const int drawn = r->stroke ? path_curve_bmp_a(path.get(), coverage.get(), r->close, static_cast<int32_t>(map.m))
                                : path_area_bmp_a(path.get(), coverage.get(), r->even_odd);
    if (!drawn) return 0;
    // With a custom crop, points outside the box can draw into the free space, which is wiped
    // here. Auto crop needs no wiping because its box contains all the points.
    for (int32_t b = 0; r->crop == respath_crop_custom && !r->spread && b < map.bands; ++b) {
      const bmp_area_t& band = map.band[b];
      // A band one pixel wide is skipped. At adjust -100 the first band is column 0..0, where the
      // picture itself begins.
      if (band.x0 >= band.x1 || band.y0 >= band.y1) continue;
      // The corners are inclusive, so columns 0..25 make an extent of 26.
      const bmp_dim_t extent{band.x1 - band.x0 + 1, band.y1 - band.y0 + 1};
      const bmp_pos_t at{band.x0, band.y0};
      if (!bmp_a_insert_alpha(coverage.get(), &extent, 0, &at, 1)) return 0;
    }
  }
  const bmp_pos_t origin{0, 0};
  return bmp_rgba_init(target, &r->size, 1, &r->colour, 0) &&
         bmp_rgba_insert_a_and_color(target, coverage.get(), &r->colour, &origin, 1);
}
