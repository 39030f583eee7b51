// Shadow sets and the building of one shadow's mask from an image's alpha.
#include "setshadow/setshadow.h"

#include "platform/unit.h"

namespace {

// One shadow as setshadow_add_shadow accepted it: each blur at most setshadow_max_blur, opacity 0
// to 100.
struct internal_entry {
  int32_t offset_x;
  int32_t offset_y;
  bmp_color_t colour;
  uint32_t blur_x;
  uint32_t blur_y;
  uint32_t opacity;
};

// The first `count` entries are filled, in the order they were added; a shadow's index is its
// place here.
struct internal_set {
  uint32_t count;
  internal_entry entry[setshadow_max_shadows];
};

unit_flag internal_flag;
rootclass_family<internal_set> internal_class;

}  // namespace

int setshadow_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("setshadow", 1024); });
}

void setshadow_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int setshadow_unit_is_cruising() { return internal_flag.is_cruising(); }

setshadow_object_t setshadow_object_create() { return internal_class.create(); }
int setshadow_object_destroy(setshadow_object_t set) { return internal_class.destroy(set); }
int setshadow_object_is(setshadow_object_t set) { return internal_class.is(set); }

int setshadow_clear(setshadow_object_t set) {
  internal_set* s = internal_class.get(set);
  if (s == nullptr) return 0;
  *s = internal_set{};
  return 1;
}

// Entries hold plain values, so one assignment copies the whole set and replaces what the target
// had.
int setshadow_full_copy(setshadow_object_t target, setshadow_object_t source) {
  internal_set* t = internal_class.get(target);
  const internal_set* s = internal_class.get(source);
  if (t == nullptr || s == nullptr) return 0;
  *t = *s;
  return 1;
}

// A bad handle gives -1, which keeps it apart from an empty set's 0.
int32_t setshadow_get_count(setshadow_object_t set) {
  const internal_set* s = internal_class.get(set);
  return s == nullptr ? -1 : static_cast<int32_t>(s->count);
}

// All checks come before the write, so a refused shadow or a full set leaves the set as it was.
int setshadow_add_shadow(setshadow_object_t set, const bmp_pos_t* offset, const bmp_color_t* colour,
                         const bmp_blur_amounts_t* blur, uint32_t opacity) {
  internal_set* s = internal_class.get(set);
  if (s == nullptr || offset == nullptr || colour == nullptr || blur == nullptr) return 0;
  if (blur->horizontal > setshadow_max_blur || blur->vertical > setshadow_max_blur || opacity > 100) return 0;
  if (s->count >= setshadow_max_shadows) return 0;
  s->entry[s->count++] = {offset->x, offset->y, *colour, blur->horizontal, blur->vertical, opacity};
  return 1;
}

// Makes the mask of shadow `index` from the source's alpha: blur if asked for, take the alpha,
// then apply the opacity. The four outputs may each be null and are written only on success.
int setshadow_render(setshadow_object_t set, bmp_rgba_object_t source, int32_t index, bmp_a_object_t mask,
                     bmp_color_t* colour, bmp_pos_t* offset, int32_t* extent_x, int32_t* extent_y) {
  const internal_set* s = internal_class.get(set);
  // The sign is tested first, since -1 cast to unsigned would be a huge index.
  if (s == nullptr || index < 0 || static_cast<uint32_t>(index) >= s->count) return 0;
  if (!bmp_rgba_is_initialized(source) || !bmp_a_object_is(mask)) return 0;
  const internal_entry& e = s->entry[index];

  // One axis is enough: amounts of 0 and 5 still take the blurring path.
  const bool blurs = e.blur_x != 0 || e.blur_y != 0;
  int32_t mx = 0;
  int32_t my = 0;
  if (blurs) {
    const bmp_rgba_object_t blurred = bmp_rgba_object_create();
    const bmp_blur_amounts_t amounts{e.blur_x, e.blur_y};
    // The mask is taken from the blurred picture, which is needed only until then and is destroyed
    // on either result.
    const int ok = blurred != 0 && bmp_rgba_box_blur(blurred, source, &amounts, 1, 0, &mx, &my) &&
                   bmp_a_init_from_rgba(mask, blurred);
    bmp_rgba_object_destroy(blurred);
    if (!ok) return 0;
  } else if (!bmp_a_init_from_rgba(mask, source)) {
    return 0;
  }
  bmp_a_adjust_opacity(mask, static_cast<int32_t>(e.opacity));

  if (colour != nullptr) *colour = e.colour;
  if (offset != nullptr) *offset = bmp_pos_t{e.offset_x, e.offset_y};
  // Without a blur the two extents keep the values the caller had in them.
  if (blurs) {
    if (extent_x != nullptr) *extent_x = mx;
    if (extent_y != nullptr) *extent_y = my;
  }
  return 1;
}
