// Shadow sets and the building of one shadow's mask from an image's alpha.
#include "setshadow/setshadow.h"

#include "effectset/effectset.h"
#include "platform/unit.h"

namespace {

using internal_entry = effectset_entry_t;

unit_flag internal_flag;
// Both limits come from setshadow.h as template arguments. The other functions hand their
// arguments straight to this object; only setshadow_render reads an entry itself.
effectset_family<setshadow_max_shadows, setshadow_max_blur> internal_class;

}  // namespace

int setshadow_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("setshadow"); });
}

void setshadow_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int setshadow_unit_is_cruising() { return internal_flag.is_cruising(); }

setshadow_object_t setshadow_object_create() { return internal_class.create(); }
int setshadow_object_destroy(setshadow_object_t set) { return internal_class.destroy(set); }
int setshadow_object_is(setshadow_object_t set) { return internal_class.is(set); }

int setshadow_clear(setshadow_object_t set) { return internal_class.clear(set); }
int setshadow_full_copy(setshadow_object_t target, setshadow_object_t source) { return internal_class.full_copy(target, source); }
int32_t setshadow_get_count(setshadow_object_t set) { return internal_class.count(set); }

int setshadow_add_shadow(setshadow_object_t set, const bmp_pos_t* offset, const bmp_color_t* colour,
                         const bmp_blur_amounts_t* blur, uint32_t opacity) {
  return internal_class.add(set, offset, colour, blur, opacity);
}

int setshadow_render(setshadow_object_t set, bmp_rgba_object_t source, int32_t index, bmp_a_object_t mask,
                     bmp_color_t* colour, bmp_pos_t* offset, int32_t* extent_x, int32_t* extent_y) {
  const auto* s = internal_class.get(set);
  // Valid indices run from 0 to count - 1: in a set of two shadows, 1 passes and 2 is refused.
  if (s == nullptr || index < 0 || static_cast<uint32_t>(index) >= s->count) return 0;
  if (!bmp_rgba_is_initialized(source) || !bmp_a_object_is(mask)) return 0;
  const internal_entry& e = s->entry[index];

  // One radius above zero is enough: radii 4 and 0 still take the blurred path and report extents.
  const bool blurs = e.blur_x != 0 || e.blur_y != 0;
  int32_t mx = 0;
  int32_t my = 0;
  if (blurs) {
    // The blur is written to a temporary image, so `source` keeps its pixels. The && chain stops
    // at the first failing step, and the temporary is destroyed before `ok` is tested, so a
    // failure does not leak it.
    const bmp_rgba_object_t blurred = bmp_rgba_object_create();
    const bmp_blur_amounts_t amounts{e.blur_x, e.blur_y};
    const int ok = blurred != 0 && bmp_rgba_box_blur(blurred, source, &amounts, 1, 0, &mx, &my) &&
                   bmp_a_init_from_rgba(mask, blurred);
    bmp_rgba_object_destroy(blurred);
    if (!ok) return 0;
  } else if (!bmp_a_init_from_rgba(mask, source)) {
    return 0;
  }
  bmp_a_adjust_opacity(mask, static_cast<int32_t>(e.opacity));

  // The outputs are written only here, after the last return of 0, so a failed call leaves the
  // caller's variables as they were.
  if (colour != nullptr) *colour = e.colour;
  if (offset != nullptr) *offset = bmp_pos_t{e.offset_x, e.offset_y};
  if (blurs) {
    if (extent_x != nullptr) *extent_x = mx;
    if (extent_y != nullptr) *extent_y = my;
  }
  return 1;
}
