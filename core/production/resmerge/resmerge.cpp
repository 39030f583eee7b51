/*
 * Builds one picture out of a fixed number of items. Adding an item runs its bitmap through the
 * transform chain at once and stores the resulting image, its place and its shadows' coverages;
 * rendering then only composes those stored results, in the order they were added, onto a
 * transparent canvas. A record must be initialised with a size and a capacity, and filled to
 * exactly that capacity, before it can render. It owns the stored bitmaps until it is cleared,
 * initialised again or destroyed, and the getters lend out their handles without giving them up.
 */
#include "resmerge/resmerge.h"

#include <cstdint>

#include "platform/unit.h"

namespace {

struct internal_item {
  resmerge_combine_t combine;
  bmp_pos_t placed;
  int32_t width, height;
  bmp_rgba_object_t image;
  // Counts the leading entries of `shadows` whose coverage bitmap exists; releasing an item
  // destroys those and looks no further.
  uint32_t shadow_count;
  resmerge_chain_shadow_t shadows[setshadow_max_shadows];
};

struct internal_record {
  int32_t initialised;
  bmp_dim_t size;
  // Also the exact number of items resmerge_render insists on, not just an upper limit.
  int32_t capacity;
  int32_t count;
  internal_item items[resmerge_max_items];
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

void internal_release(internal_item* item) {
  bmp_rgba_object_destroy(item->image);
  for (uint32_t i = 0; i < item->shadow_count; ++i) bmp_a_object_destroy(item->shadows[i].coverage);
  *item = internal_item{};
}

// Slots from `count` on own nothing, so only the filled ones are released before the record is
// zeroed.
void internal_release(internal_record* r) {
  for (int32_t i = 0; i < r->count; ++i) internal_release(&r->items[i]);
  *r = internal_record{};
}

// The item's rectangle united with its shadows'.
bmp_area_t internal_extent(const internal_item& item) {
  int64_t x0 = item.placed.x, y0 = item.placed.y;
  int64_t x1 = x0 + item.width, y1 = y0 + item.height;
  for (uint32_t i = 0; i < item.shadow_count; ++i) {
    const resmerge_chain_shadow_t& s = item.shadows[i];
    x0 = s.x < x0 ? s.x : x0;
    y0 = s.y < y0 ? s.y : y0;
    x1 = static_cast<int64_t>(s.x) + s.width > x1 ? static_cast<int64_t>(s.x) + s.width : x1;
    y1 = static_cast<int64_t>(s.y) + s.height > y1 ? static_cast<int64_t>(s.y) + s.height : y1;
  }
  auto fit = [](int64_t v) { return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
  return bmp_area_t{fit(x0), fit(y0), fit(x1), fit(y1)};
}

// Cuts the rectangle to the canvas and reports whether nothing is left. On a canvas 100 wide, -30
// to -5 becomes 0 to 0 and 120 to 150 becomes 100 to 100, so both are skipped.
bool internal_skipped(const bmp_area_t& e, const bmp_dim_t& size) {
  auto clamp0 = [](int32_t v) { return v < 0 ? 0 : v; };
  auto lower = [](int32_t a, int32_t b) { return a < b ? a : b; };
  return lower(size.width, clamp0(e.x0)) >= lower(size.width, clamp0(e.x1)) ||
         lower(size.height, clamp0(e.y0)) >= lower(size.height, clamp0(e.y1));
}

}  // namespace

bool resmerge_combine_to_op(resmerge_combine_t combine, resmerge_op_t* op) {
  switch (combine) {
    case resmerge_combine_t::add: *op = resmerge_op_t::add; return true;
    case resmerge_combine_t::clip: *op = resmerge_op_t::clip; return true;
    case resmerge_combine_t::cutout: *op = resmerge_op_t::cutout; return true;
    case resmerge_combine_t::inter: *op = resmerge_op_t::inter; return true;
  }
  return false;
}

bool resmerge_flip_to_mirror(resmerge_flip_t flip, resmerge_mirror_t* mirror) {
  switch (flip) {
    case resmerge_flip_t::xdir: *mirror = resmerge_mirror_t::columns; return true;
    case resmerge_flip_t::ydir: *mirror = resmerge_mirror_t::rows; return true;
    case resmerge_flip_t::xydir: *mirror = resmerge_mirror_t::both; return true;
    case resmerge_flip_t::none: *mirror = resmerge_mirror_t::none; return true;
  }
  return false;
}

int resmerge_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("resmerge", resmerge_max_instances); });
}
void resmerge_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int resmerge_unit_is_cruising() { return internal_flag.is_cruising(); }

resmerge_object_t resmerge_object_create() { return internal_class.create(); }

int resmerge_object_destroy(resmerge_object_t merge) {
  internal_record* r = internal_class.get(merge);
  if (r == nullptr) return 0;
  // The bitmaps must go first: once the handle is destroyed, the record that lists them can no
  // longer be reached.
  internal_release(r);
  return internal_class.destroy(merge);
}

int resmerge_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int resmerge_clear(resmerge_object_t merge) {
  internal_record* r = internal_class.get(merge);
  if (r == nullptr) return 0;
  internal_release(r);
  return 1;
}

int resmerge_init(resmerge_object_t merge, const bmp_dim_t* size, int32_t capacity) {
  internal_record* r = internal_class.get(merge);
  if (r == nullptr || size == nullptr || size->width < 1 || size->width > resmerge_max_width || size->height < 1 ||
      size->height > resmerge_max_height || capacity < 1 || capacity > resmerge_max_items) {
    return 0;
  }
  // Comes after the checks, so a refused call keeps the earlier items; an accepted one drops them
  // all and starts again at count 0.
  internal_release(r);
  r->initialised = 1;
  r->size = *size;
  r->capacity = capacity;
  return 1;
}

int resmerge_add(resmerge_object_t merge, bmp_rgba_object_t bitmap, const resmerge_item_param_t* params) {
  internal_record* r = internal_class.get(merge);
  if (r == nullptr || !r->initialised || r->count >= r->capacity || !bmp_rgba_is_initialized(bitmap) ||
      params == nullptr) {
    return 0;
  }
  // The mirror is only a placeholder here; the flip conversion below fills it in before the chain
  // is checked.
  resmerge_chain_t chain{params->x,       params->y,      params->align,     resmerge_mirror_t::none,
                         params->filters, params->reliefs, params->angle,    params->blur_x,
                         params->blur_y,  params->sharpness, params->opacity, params->shadows};
  resmerge_op_t op{};
  // `op` is not used further in this function. Converting now turns away an unknown combine value
  // while the caller can still be told, and the render converts again.
  if (!resmerge_flip_to_mirror(params->flip, &chain.mirror) || !resmerge_combine_to_op(params->combine, &op) ||
      !resmerge_chain_check(&chain)) {
    return 0;
  }
  // Built up in a local, so that a failure at any later step leaves the record and its count
  // unchanged.
  internal_item item{};
  item.combine = params->combine;
  const int32_t shadows = params->shadows != 0 ? setshadow_get_count(params->shadows) : 0;
  item.image = bmp_rgba_object_create();
  bool ok = item.image != 0 && shadows >= 0;
  for (int32_t i = 0; ok && i < shadows; ++i) {
    item.shadows[i].coverage = bmp_a_object_create();
    ok = item.shadows[i].coverage != 0;
    // Raised one at a time, so that after a failed creation the release below destroys exactly the
    // coverages made so far.
    if (ok) item.shadow_count = static_cast<uint32_t>(i + 1);
  }
  ok = ok && resmerge_chain_run(&chain, &bitmap, 0, &item.image, &item.placed, item.shadows, item.shadow_count,
                                  nullptr) == 1;
  bmp_dim_t d{};
  ok = ok && bmp_rgba_get_data(item.image, &d, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
  if (!ok) {
    internal_release(&item);
    return 0;
  }
  item.width = d.width;
  item.height = d.height;
  // The plain copy hands the bitmaps over to the record; the local must not be released after
  // this.
  r->items[r->count++] = item;
  return 1;
}

int32_t resmerge_get_merge_count(resmerge_object_t merge) {
  const internal_record* r = internal_class.get(merge);
  // -1 tells a bad or uninitialised record apart from an initialised one that is still empty,
  // which gives 0.
  return r != nullptr && r->initialised ? r->count : -1;
}

int resmerge_get_merge(resmerge_object_t merge, resmerge_item_data_t* out, int32_t index) {
  const internal_record* r = internal_class.get(merge);
  // No separate check for an uninitialised record is needed: its count is 0, so every index is
  // refused.
  if (r == nullptr || out == nullptr || index < 0 || index >= r->count) return 0;
  const internal_item& item = r->items[index];
  *out = resmerge_item_data_t{item.combine, item.placed.x, item.placed.y, item.width,
                              item.height,  item.image,    item.shadow_count};
  return 1;
}

int resmerge_get_merge_shadow(resmerge_object_t merge, resmerge_shadow_data_t* out, int32_t item, int32_t shadow) {
  const internal_record* r = internal_class.get(merge);
  if (r == nullptr || out == nullptr || item < 0 || item >= r->count || shadow < 0 ||
      static_cast<uint32_t>(shadow) >= r->items[item].shadow_count) {
    return 0;
  }
  const resmerge_chain_shadow_t& s = r->items[item].shadows[shadow];
  *out = resmerge_shadow_data_t{s.x, s.y, s.width, s.height, s.coverage, s.colour};
  return 1;
}

int resmerge_render(resmerge_object_t merge, bmp_rgba_object_t target) {
  const internal_record* r = internal_class.get(merge);
  if (r == nullptr || !r->initialised || r->count != r->capacity || !bmp_rgba_object_is(target)) return 0;
  const bmp_color_t black{0, 0, 0};
  bool ok = bmp_rgba_init(target, &r->size, 1, &black, 0) == 1;
  for (int32_t k = 0; ok && k < r->count; ++k) {
    const internal_item& item = r->items[k];
    // An item that lies wholly outside the canvas together with its shadows is passed over,
    // whatever its combine.
    if (internal_skipped(internal_extent(item), r->size)) continue;
    resmerge_op_t op{};
    ok = resmerge_combine_to_op(item.combine, &op);
    // The shadows go in before the image so that it lies over them, and they use the item's own
    // combine.
    for (uint32_t i = 0; ok && i < item.shadow_count; ++i) {
      const resmerge_chain_shadow_t& s = item.shadows[i];
      ok = resmerge_compose_coverage(target, s.coverage, &s.colour, bmp_pos_t{s.x, s.y}, op) == 1;
    }
    ok = ok && resmerge_compose_image(target, item.image, item.placed, op) == 1;
  }
  // A failure halfway clears the target, so the caller never gets a partly composed picture.
  if (!ok) {
    bmp_rgba_clear(target);
    return 0;
  }
  return 1;
}
