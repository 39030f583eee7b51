/*
 * Holds one layer's picture, mask and numbers together with a list of shadows, each stored bitmap
 * being a copy owned by the record. The raw data can be replaced at any time, while the shadow
 * list is allocated once, filled from the front and given up only by a clear or destroy. Both
 * bitmap setters copy through one helper built on the xrepresentation copy functions, and change
 * the record only after both copies have succeeded.
 */
#include "xlayer/xlayer.h"

#include "callmem/callmem.h"
#include "platform/unit.h"
#include "xrepresentation/xrepresentation.h"

namespace {

struct internal_record {
  xlayer_raw_data_t raw;
  int32_t shadow_capacity;
  int32_t shadow_count;
  xlayer_shadow_data_t* shadows;
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Visits filled shadows only, as slots from shadow_count up own nothing. The reset at the end also
// nulls the list pointer, which lets a new extent be set.
void internal_release(internal_record* r) {
  for (int32_t i = 0; i < r->shadow_count; ++i) {
    bmp_rgba_object_destroy(r->shadows[i].image);
    bmp_m_object_destroy(r->shadows[i].mask);
  }
  callmem_deallocate(r->shadows);
  bmp_rgba_object_destroy(r->raw.image);
  bmp_m_object_destroy(r->raw.mask);
  *r = internal_record{};
}

// An enum variable can hold a number outside its named values, such as 15 cast from an integer;
// that matches no case and gives false.
bool internal_known(xlayer_combine_t c) {
  switch (c) {
    case xlayer_combine_t::none:
    case xlayer_combine_t::add:
    case xlayer_combine_t::clip:
    case xlayer_combine_t::cutout:
    case xlayer_combine_t::inter: return true;
  }
  return false;
}

bool internal_known(xlayer_visible_t v) {
  switch (v) {
    case xlayer_visible_t::none:
    case xlayer_visible_t::selected:
    case xlayer_visible_t::not_selected:
    case xlayer_visible_t::always: return true;
  }
  return false;
}

// Copies of an image and a mask, both or neither.
bool internal_copy_pair(bmp_rgba_object_t image, bmp_m_object_t mask, bmp_rgba_object_t* image_copy,
                        bmp_m_object_t* mask_copy) {
  if (!xrepresentation_copy_rgba(image, image_copy)) return false;
  if (xrepresentation_copy_m(mask, mask_copy)) return true;
  // Without this the image copy made above would be lost, as the caller stops at false.
  bmp_rgba_object_destroy(*image_copy);
  *image_copy = 0;
  return false;
}

}  // namespace

int xlayer_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xlayer", xlayer_max_instances); });
}
void xlayer_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xlayer_unit_is_cruising() { return internal_flag.is_cruising(); }

xlayer_object_t xlayer_object_create() { return internal_class.create(); }

int xlayer_object_destroy(xlayer_object_t xl) {
  internal_record* r = internal_class.get(xl);
  if (r == nullptr) return 0;
  internal_release(r);
  return internal_class.destroy(xl);
}

int xlayer_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int xlayer_clear(xlayer_object_t xl) {
  internal_record* r = internal_class.get(xl);
  if (r == nullptr) return 0;
  internal_release(r);
  return 1;
}

int xlayer_set_raw_data(xlayer_object_t xl, const xlayer_raw_data_t* raw) {
  internal_record* r = internal_class.get(xl);
  if (r == nullptr || raw == nullptr || !internal_known(raw->combine) || !internal_known(raw->visible)) return 0;
  xlayer_raw_data_t stored = *raw;
  if (!internal_copy_pair(raw->image, raw->mask, &stored.image, &stored.mask)) return 0;
  // The old bitmaps go only after the new copies exist. Raw data read from this same record can
  // therefore be passed back in, as its handles are still live while being copied.
  bmp_rgba_object_destroy(r->raw.image);
  bmp_m_object_destroy(r->raw.mask);
  r->raw = stored;
  return 1;
}

int xlayer_set_shadow_extent(xlayer_object_t xl, int32_t n) {
  internal_record* r = internal_class.get(xl);
  if (r == nullptr || n < 0 || n > xlayer_max_shadows) return 0;
  if (n == 0) return 1;
  // A second extent is refused rather than replacing the list, which may already hold bitmaps.
  if (r->shadows != nullptr) return 0;
  r->shadows = callmem_allocate_array<xlayer_shadow_data_t>(static_cast<uint32_t>(n));
  if (r->shadows == nullptr) return 0;
  r->shadow_capacity = n;
  return 1;
}

int xlayer_set_shadow_data(xlayer_object_t xl, const xlayer_shadow_data_t* shadow) {
  internal_record* r = internal_class.get(xl);
  // After a clear, count and capacity are both 0, so 0 >= 0 refuses the call before the null list
  // is touched.
  if (r == nullptr || shadow == nullptr || r->shadow_count >= r->shadow_capacity) return 0;
  xlayer_shadow_data_t stored = *shadow;
  if (!internal_copy_pair(shadow->image, shadow->mask, &stored.image, &stored.mask)) return 0;
  r->shadows[r->shadow_count++] = stored;
  return 1;
}

int xlayer_get_raw_data(xlayer_object_t xl, xlayer_raw_data_t* out) {
  const internal_record* r = internal_class.get(xl);
  if (r == nullptr || out == nullptr) return 0;
  *out = r->raw;
  return 1;
}

int32_t xlayer_get_shadow_count(xlayer_object_t xl) {
  const internal_record* r = internal_class.get(xl);
  return r != nullptr ? r->shadow_count : -1;
}

int xlayer_get_shadow_data(xlayer_object_t xl, int32_t index, xlayer_shadow_data_t* out) {
  const internal_record* r = internal_class.get(xl);
  if (r == nullptr || out == nullptr || index < 0 || index >= r->shadow_count) return 0;
  *out = r->shadows[index];
  return 1;
}
