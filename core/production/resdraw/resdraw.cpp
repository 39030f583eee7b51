// Drawn-shape resources: the figure's coverage is drawn into a plane of the
// resource's size, then taken as the alpha of a picture of the colour.
#include "resdraw/resdraw.h"

#include "draw/draw.h"
#include "platform/unit.h"
#include "resowned/resowned.h"

namespace {

// An all-zero record is the uninitialised state: resdraw_clear restores it and resdraw_init
// demands it. The record owns no other object, so overwriting it releases nothing.
struct internal_resdraw {
  int32_t initialized;
  bmp_dim_t size;
  int32_t figure;
  int32_t stroke;
  // Non-zero exactly when stroke is 1; a filled figure stores 0 here whatever the caller passed.
  int32_t thickness;
  // Stays 0 x 0 unless the figure is a rounded rectangle.
  bmp_dim_t rounding;
  bmp_color_t colour;
};

unit_flag internal_flag;
rootclass_family<internal_resdraw> internal_class;

bool internal_side_ok(int32_t v) { return v >= 1 && v <= bmp_max_side; }

}  // namespace

int resdraw_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("resdraw", resdraw_max_instances); });
}

void resdraw_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int resdraw_unit_is_cruising() { return internal_flag.is_cruising(); }

resdraw_object_t resdraw_object_create() { return internal_class.create(); }
int resdraw_object_destroy(resdraw_object_t res) { return internal_class.destroy(res); }
int resdraw_object_is(resdraw_object_t res) { return internal_class.is(res); }

int resdraw_clear(resdraw_object_t res) {
  internal_resdraw* r = internal_class.get(res);
  if (r == nullptr) return 0;
  *r = internal_resdraw{};
  return 1;
}

int resdraw_init(resdraw_object_t res, const bmp_dim_t* size, int32_t figure, int32_t stroke, int32_t thickness,
                 const bmp_dim_t* rounding, const bmp_color_t* colour) {
  internal_resdraw* r = internal_class.get(res);
  // A filled resource is refused, not overwritten, so resdraw_clear must come before a second
  // init.
  if (r == nullptr || r->initialized || size == nullptr || colour == nullptr) return 0;
  if (!internal_side_ok(size->width) || !internal_side_ok(size->height)) return 0;
  if (figure < resdraw_figure_rect || figure > resdraw_figure_ellipse) return 0;
  if (stroke && thickness == 0) return 0;
  bmp_dim_t corner{};
  if (figure == resdraw_figure_roundrect) {
    if (rounding == nullptr || rounding->width < 0 || rounding->width > bmp_max_side || rounding->height < 0 ||
        rounding->height > bmp_max_side) {
      return 0;
    }
    corner = *rounding;
  }
  *r = internal_resdraw{1, *size, figure, stroke ? 1 : 0, stroke ? thickness : 0, corner, *colour};
  return 1;
}

int resdraw_render(resdraw_object_t res, bmp_rgba_object_t target) {
  const internal_resdraw* r = internal_class.get(res);
  if (r == nullptr || !r->initialized || !bmp_rgba_object_is(target)) return 0;
  // The handle's owner destroys the plane on each way out, so the early returns below need no
  // clean-up.
  resowned_handle<bmp_a_object_create, bmp_a_object_destroy> coverage;
  if (!coverage.make() || !bmp_a_init(coverage.get(), &r->size, 0, 0)) return 0;
  const bmp_a_object_t plane = coverage.get();
  int drawn = 0;
  switch (r->figure) {
    case resdraw_figure_rect:
      drawn = r->stroke ? draw_rect_perimeter_bmp_a(plane, r->thickness) : draw_rect_area_bmp_a(plane);
      break;
    case resdraw_figure_roundrect:
      drawn = r->stroke ? draw_rrec_perimeter_bmp_a(plane, &r->rounding, r->thickness)
                        : draw_rrec_area_bmp_a(plane, &r->rounding);
      break;
    // Only the ellipse is left here, since resdraw_init admits no figure outside the three.
    default:
      drawn = r->stroke ? draw_elli_perimeter_bmp_a(plane, r->thickness) : draw_elli_area_bmp_a(plane);
      break;
  }
  // The target has not been touched up to this point, so a failed drawing leaves its old picture
  // in place.
  if (!drawn) return 0;
  // The colour laid through the coverage onto a clear picture of that colour
  // is the colour everywhere with the coverage as alpha: written so, once.
  uint8_t* coverage_plane = nullptr;
  uint8_t* planes[4] = {};
  uint32_t count = 0;
  // The init must come before the target's planes are fetched, because it gives the target the
  // resource's size. That is the coverage's size too, so one count serves both bitmaps.
  if (!bmp_a_get_data(plane, nullptr, nullptr, &coverage_plane) || !bmp_rgba_init(target, &r->size, 0, nullptr, 0) ||
      !bmp_rgba_get_data(target, nullptr, &count, &planes[0], &planes[1], &planes[2], &planes[3])) {
    return 0;
  }
  // Each plane holds one byte per pixel: a 10 x 4 figure writes 40 bytes to each of the four. The
  // colour is written where coverage is 0 as well, so transparent pixels still carry it.
  platform_memset(planes[0], r->colour.red, count);
  platform_memset(planes[1], r->colour.green, count);
  platform_memset(planes[2], r->colour.blue, count);
  platform_memcpy(planes[3], coverage_plane, count);
  return 1;
}
