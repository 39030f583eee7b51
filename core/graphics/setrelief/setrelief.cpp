// Relief sets and their painting: each relief is a mask of where a shifted
// (and blurred) copy of the image's shape leaves the image uncovered,
// coloured and composed over the image's colours.
#include "setrelief/setrelief.h"

#include "effectset/effectset.h"
#include "platform/unit.h"

namespace {

using internal_entry = effectset_entry_t;

unit_flag internal_flag;
effectset_family<setrelief_max_reliefs, setrelief_max_blur> internal_class;

// A temporary bitmap destroyed on every way out.
class internal_temp {
 public:
  internal_temp(rootclass_object_t (*create)(), int (*destroy)(rootclass_object_t))
      : handle_(create()), destroy_(destroy) {}
  ~internal_temp() {
    if (handle_ != 0) destroy_(handle_);
  }
  internal_temp(const internal_temp&) = delete;
  internal_temp& operator=(const internal_temp&) = delete;
  rootclass_object_t get() const { return handle_; }
  bool ok() const { return handle_ != 0; }

 private:
  rootclass_object_t handle_;
  int (*destroy_)(rootclass_object_t);
};

// a - b held to int32; a position that far out misses any bitmap either way.
int32_t internal_shift(int32_t a, int32_t b) {
  const int64_t v = static_cast<int64_t>(a) - b;
  return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// Paints one relief into `image` (initialised, w x h). The image changes only
// in the last step, which allocates nothing, so a failure leaves it as it was.
bool internal_paint(const internal_entry& e, bmp_rgba_object_t image, const bmp_dim_t& size) {
  internal_temp shape(bmp_a_object_create, bmp_a_object_destroy);
  internal_temp mask(bmp_a_object_create, bmp_a_object_destroy);
  internal_temp layer(bmp_rgba_object_create, bmp_rgba_object_destroy);
  internal_temp colours(bmp_rgb_object_create, bmp_rgb_object_destroy);
  if (!shape.ok() || !mask.ok() || !layer.ok() || !colours.ok()) return false;

  // The shape: the image's alpha, blurred and grown by the extents.
  int32_t mx = 0;
  int32_t my = 0;
  if (e.blur_x != 0 || e.blur_y != 0) {
    internal_temp blurred(bmp_rgba_object_create, bmp_rgba_object_destroy);
    const bmp_blur_amounts_t amounts{e.blur_x, e.blur_y};
    if (!blurred.ok() || !bmp_rgba_box_blur(blurred.get(), image, &amounts, 1, 0, &mx, &my)) return false;
    if (!bmp_a_init_from_rgba(shape.get(), blurred.get())) return false;
  } else if (!bmp_a_init_from_rgba(shape.get(), image)) {
    return false;
  }

  // Where the shifted shape leaves the image uncovered, at the relief's
  // opacity.
  const bmp_pos_t at{internal_shift(e.offset_x, mx), internal_shift(e.offset_y, my)};
  const bmp_pos_t origin{0, 0};
  if (!bmp_a_init(mask.get(), &size, 1, 0) || !bmp_a_insert_a_copy(mask.get(), shape.get(), &at, 1) ||
      !bmp_a_reverse_opacity(mask.get()) || !bmp_a_adjust_opacity(mask.get(), static_cast<int32_t>(e.opacity))) {
    return false;
  }

  // The relief colour through the mask, over the image's colours.
  if (!bmp_rgba_init(layer.get(), &size, 1, &e.colour, 255) ||
      !bmp_rgba_insert_a(layer.get(), mask.get(), &origin, 1) || !bmp_rgb_init_from_rgba(colours.get(), image) ||
      !bmp_rgb_insert_rgba(colours.get(), layer.get(), &origin, 1)) {
    return false;
  }
  return bmp_rgba_set_from_rgb(image, colours.get()) == 1;
}

}  // namespace

int setrelief_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("setrelief"); });
}

void setrelief_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}

int setrelief_unit_is_cruising() { return internal_flag.is_cruising(); }

setrelief_object_t setrelief_object_create() { return internal_class.create(); }
int setrelief_object_destroy(setrelief_object_t set) { return internal_class.destroy(set); }
int setrelief_object_is(setrelief_object_t set) { return internal_class.is(set); }

int setrelief_clear(setrelief_object_t set) { return internal_class.clear(set); }
int setrelief_full_copy(setrelief_object_t target, setrelief_object_t source) { return internal_class.full_copy(target, source); }
int32_t setrelief_get_count(setrelief_object_t set) { return internal_class.count(set); }

int setrelief_add_relief(setrelief_object_t set, const bmp_pos_t* offset, const bmp_color_t* colour,
                         const bmp_blur_amounts_t* blur, uint32_t opacity) {
  return internal_class.add(set, offset, colour, blur, opacity);
}

int setrelief_render(setrelief_object_t set, bmp_rgba_object_t bitmap) {
  const auto* s = internal_class.get(set);
  if (s == nullptr || !bmp_rgba_object_is(bitmap)) return 0;
  if (s->count == 0) return 1;
  bmp_dim_t size{};
  if (!bmp_rgba_get_data(bitmap, &size, nullptr, nullptr, nullptr, nullptr, nullptr)) return 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    if (!internal_paint(s->entry[i], bitmap, size)) return 0;
  }
  return 1;
}
