// Pixel resources. The grid is kept as interleaved R, G, B, A bytes as it is
// written and spread into a bitmap's planes only at render.
#include "respixels/respixels.h"

#include "callmem/callmem.h"
#include "platform/unit.h"
#include "resimage/resimage.h"
#include "resowned/resowned.h"

namespace {

// Collects a grid of pixels one at a time in row order and, once the last cell is written, spreads
// it into a temporary planar bitmap that is resized into the target. A resource goes from
// uninitialised to filling to complete: init allocates the zeroed grid, the add functions all pass
// through internal_add, which advances the shared counter, and render refuses until that counter
// has reached the grid's area. Init refuses a resource already in use, so a clear must come
// between two uses of the same handle.
struct internal_respixels {
  int32_t initialized;
  bmp_dim_t size;
  int32_t columns;
  int32_t rows;
  int32_t format;
  bmp_color_t colour;
  uint8_t alpha;
  // Both the number of pixels written and the index of the next cell: with 3 columns, a value of 4
  // means the next pixel lands in row 1, column 1.
  uint32_t added;
  int32_t complete;
  uint8_t* pixels;  // columns x rows x 4
};

unit_flag internal_flag;
rootclass_family<internal_respixels> internal_class;

// The buffer is freed before the assignment, which wipes the only pointer to it.
void internal_reset(internal_respixels* r) {
  callmem_deallocate(r->pixels);
  *r = internal_respixels{};
}

// Every add ends here, so the state checks live in one place. The test of complete also guards the
// buffer: after the last pixel the next offset would lie just past its end.
int internal_add(respixels_object_t res, int32_t format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  internal_respixels* r = internal_class.get(res);
  if (r == nullptr || !r->initialized || r->format != format || r->complete) return 0;
  uint8_t* p = r->pixels + static_cast<size_t>(r->added) * 4;
  p[0] = red;
  p[1] = green;
  p[2] = blue;
  p[3] = alpha;
  ++r->added;
  // A 3 x 2 grid becomes complete on the sixth pixel, and from then on adds are refused and render
  // is allowed.
  r->complete = r->added == static_cast<uint32_t>(r->columns) * static_cast<uint32_t>(r->rows) ? 1 : 0;
  return 1;
}

bool internal_grid_side_ok(int32_t v) { return v >= 1 && v <= bmp_max_side; }

}  // namespace

int respixels_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("respixels", respixels_max_instances); });
}

void respixels_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int respixels_unit_is_cruising() { return internal_flag.is_cruising(); }

respixels_object_t respixels_object_create() { return internal_class.create(); }

int respixels_object_destroy(respixels_object_t res) {
  internal_respixels* r = internal_class.get(res);
  if (r == nullptr) return 0;
  // The pixels go first, because the record that points to them cannot be reached once the handle
  // is destroyed.
  internal_reset(r);
  return internal_class.destroy(res);
}

int respixels_object_is(respixels_object_t res) { return internal_class.is(res); }

int respixels_clear(respixels_object_t res) {
  internal_respixels* r = internal_class.get(res);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

int respixels_init(respixels_object_t res, const bmp_dim_t* size, int32_t columns, int32_t rows, int32_t format,
                   const bmp_color_t* colour, uint8_t alpha) {
  internal_respixels* r = internal_class.get(res);
  // The size has no upper limit here, so one that is too large is only refused at render.
  if (r == nullptr || r->initialized || size == nullptr || size->width < 1 || size->height < 1) return 0;
  // A grid larger than a bitmap could never render; its byte count must not
  // overflow either.
  if (!internal_grid_side_ok(columns) || !internal_grid_side_ok(rows)) return 0;
  if (format < respixels_format_rgba || format > respixels_format_a) return 0;
  if (format == respixels_format_a && colour == nullptr) return 0;
  // The largest grid, 2048 x 2048, needs 16,777,216 bytes, well inside 32 bits.
  const uint32_t count = static_cast<uint32_t>(columns) * static_cast<uint32_t>(rows);
  uint8_t* pixels = callmem_allocate_array<uint8_t>(count * 4);
  if (pixels == nullptr) return 0;
  callmem_set(pixels, 0, count * 4);
  *r = internal_respixels{1, *size, columns, rows, format, colour != nullptr ? *colour : bmp_color_t{0, 0, 0},
                          alpha, 0, 0, pixels};
  return 1;
}

int respixels_add_rgba(respixels_object_t res, const bmp_color_t* colour, uint8_t alpha) {
  if (colour == nullptr) return 0;
  return internal_add(res, respixels_format_rgba, colour->red, colour->green, colour->blue, alpha);
}

int respixels_add_rgb(respixels_object_t res, const bmp_color_t* colour) {
  const internal_respixels* r = internal_class.get(res);
  // The handle is tested here as well as in internal_add because the stored alpha is read before
  // the call.
  if (colour == nullptr || r == nullptr) return 0;
  return internal_add(res, respixels_format_rgb, colour->red, colour->green, colour->blue, r->alpha);
}

int respixels_add_ya(respixels_object_t res, uint8_t value, uint8_t alpha) {
  return internal_add(res, respixels_format_ya, value, value, value, alpha);
}

int respixels_add_y(respixels_object_t res, uint8_t value) {
  const internal_respixels* r = internal_class.get(res);
  if (r == nullptr) return 0;
  return internal_add(res, respixels_format_y, value, value, value, r->alpha);
}

int respixels_add_a(respixels_object_t res, uint8_t alpha) {
  const internal_respixels* r = internal_class.get(res);
  if (r == nullptr) return 0;
  return internal_add(res, respixels_format_a, r->colour.red, r->colour.green, r->colour.blue, alpha);
}

int respixels_render(respixels_object_t res, bmp_rgba_object_t target) {
  const internal_respixels* r = internal_class.get(res);
  if (r == nullptr || !r->initialized || !r->complete || !bmp_rgba_object_is(target)) return 0;
  // The temporary grid is released on every return below.
  resowned_handle<bmp_rgba_object_create, bmp_rgba_object_destroy> grid;
  const bmp_dim_t grid_size{r->columns, r->rows};
  if (!grid.make() || !bmp_rgba_init(grid.get(), &grid_size, 0, nullptr, 0)) return 0;
  uint32_t count = 0;
  uint8_t *red = nullptr, *green = nullptr, *blue = nullptr, *alpha = nullptr;
  bmp_rgba_get_data(grid.get(), nullptr, &count, &red, &green, &blue, &alpha);
  // The bitmap was made with the grid's own columns and rows, so the same index fits both layouts.
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = r->pixels + static_cast<size_t>(i) * 4;
    red[i] = p[0];
    green[i] = p[1];
    blue[i] = p[2];
    alpha[i] = p[3];
  }
  return resimage_resize_rgba(target, grid.get(), &r->size);
}
