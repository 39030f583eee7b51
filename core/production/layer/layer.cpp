/*
 * Turns a source bitmap and its effect settings into a finished image with shadow coverages and
 * hit masks. A layer is created, initialised with a bitmap and params, rendered once through the
 * resmerge chain, and then read through the getters or copied into an xlayer. The getters refuse a
 * layer that has not been rendered. Masks are derived from the rendered image and coverages when a
 * caller first asks for them, and then kept. Takeoff registers the class that the handles come
 * from, and landing unregisters it.
 */
#include "layer/layer.h"

#include <utility>

#include "platform/unit.h"

namespace {

// One shadow of the layer. The layer owns both the coverage inside the chain's result and the mask
// later derived from it.
struct internal_shadow {
  resmerge_chain_shadow_t rendered;
  bmp_m_object_t mask;
};

// The flags advance in order: initialised, rendered, masked. Width and height are the source's
// after init and the image's after a render. Slots below shadow_count may own handles, and the
// three bitmap objects live as long as the layer does.
struct internal_record {
  int32_t initialised;
  int32_t rendered;
  bmp_rgba_object_t source;
  bmp_rgba_object_t image;
  bmp_m_object_t mask;
  layer_param_t params;  // with the layer's own copies of the effect sets
  bmp_pos_t placed;
  int32_t width, height;
  uint32_t shadow_count;
  internal_shadow shadows[setshadow_max_shadows];
  int32_t masked;  // the masks of the render made
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

void internal_drop_sets(layer_param_t* p) {
  if (p->filters != 0) setfilter_object_destroy(p->filters);
  if (p->reliefs != 0) setrelief_object_destroy(p->reliefs);
  if (p->shadows != 0) setshadow_object_destroy(p->shadows);
  // Zeroing the handles lets the function run again on the same params, as happens when a layer is
  // reset after its render.
  p->filters = 0;
  p->reliefs = 0;
  p->shadows = 0;
}

// Empties the layer but keeps its three bitmap objects for reuse. Shadow objects are destroyed, as
// their number depends on the next params.
void internal_reset(internal_record* r) {
  internal_drop_sets(&r->params);
  for (uint32_t i = 0; i < r->shadow_count; ++i) {
    bmp_a_object_destroy(r->shadows[i].rendered.coverage);
    bmp_m_object_destroy(r->shadows[i].mask);
  }
  bmp_rgba_clear(r->source);
  bmp_rgba_clear(r->image);
  bmp_m_clear(r->mask);
  // The assignment below wipes the whole record, so the lasting handles are set aside first.
  // Without this they would leak and the layer would lose its bitmaps.
  const bmp_rgba_object_t source = r->source, image = r->image;
  const bmp_m_object_t mask = r->mask;
  *r = internal_record{};
  r->source = source;
  r->image = image;
  r->mask = mask;
  r->params.opacity = 100;
  r->params.reactivity = 127;
}

// Rejects none as well as values outside the enumeration. It is applied just to layers inside a
// button.
bool internal_known(layer_visible_t v) {
  return v == layer_visible_t::selected || v == layer_visible_t::not_selected || v == layer_visible_t::always;
}

// The chain lends the effect sets of p, so p must outlive it. The mirror is a separate argument
// because the params hold a flip, which has to be converted.
resmerge_chain_t internal_chain(const layer_param_t& p, resmerge_mirror_t mirror) {
  return resmerge_chain_t{p.x,     p.y,      p.align,     mirror,    p.filters, p.reliefs,
                          p.angle, p.blur_x, p.blur_y, p.sharpness, p.opacity, p.shadows};
}

// Copies of the three effect sets into *copy; false with none left on failure.
bool internal_copy_sets(const layer_param_t& p, layer_param_t* copy) {
  // The copy must arrive with its three set handles at 0. On failure they are dropped, and handles
  // still shared with the source params would then be destroyed under their owner.
  bool ok = true;
  if (p.filters != 0) {
    copy->filters = setfilter_object_create();
    ok = copy->filters != 0 && setfilter_full_copy(copy->filters, p.filters) == 1;
  }
  if (ok && p.reliefs != 0) {
    copy->reliefs = setrelief_object_create();
    ok = copy->reliefs != 0 && setrelief_full_copy(copy->reliefs, p.reliefs) == 1;
  }
  if (ok && p.shadows != 0) {
    copy->shadows = setshadow_object_create();
    ok = copy->shadows != 0 && setshadow_full_copy(copy->shadows, p.shadows) == 1;
  }
  if (!ok) internal_drop_sets(copy);
  return ok;
}

// The common gate of the getters: null for a bad handle, and for a layer that is empty or not
// rendered yet.
internal_record* internal_rendered(layer_object_t layer) {
  internal_record* r = internal_class.get(layer);
  return r != nullptr && r->initialised && r->rendered ? r : nullptr;
}

// The hit masks of a rendered layer, made at their first use: a composer
// taking no hits of the layer never reads them.
bool internal_masked(internal_record* r) {
  if (r->masked) return true;
  bool ok = true;
  // Shadow masks come from the coverages and the layer mask from the image, all with the same
  // reactivity. If one fails, they are all cleared and the flag stays 0, so a later call tries
  // again from the start.
  for (uint32_t i = 0; ok && i < r->shadow_count; ++i) {
    ok = bmp_m_init_from_a(r->shadows[i].mask, r->shadows[i].rendered.coverage, r->params.reactivity, 2) == 1;
  }
  ok = ok && bmp_m_init_from_rgba(r->mask, r->image, r->params.reactivity, 2) == 1;
  if (!ok) {
    bmp_m_clear(r->mask);
    for (uint32_t i = 0; i < r->shadow_count; ++i) bmp_m_clear(r->shadows[i].mask);
    return false;
  }
  r->masked = 1;
  return true;
}

}  // namespace

// Writes the mirror only for a known flip. The false after the switch catches a value cast from
// outside the enumeration, which internal_init relies on to refuse such params.
bool layer_flip_to_mirror(layer_flip_t flip, resmerge_mirror_t* mirror) {
  switch (flip) {
    case layer_flip_t::xdir: *mirror = resmerge_mirror_t::columns; return true;
    case layer_flip_t::ydir: *mirror = resmerge_mirror_t::rows; return true;
    case layer_flip_t::xydir: *mirror = resmerge_mirror_t::both; return true;
    case layer_flip_t::none: *mirror = resmerge_mirror_t::none; return true;
  }
  return false;
}

bool layer_combine_to_op(layer_combine_t combine, resmerge_op_t* op) {
  switch (combine) {
    case layer_combine_t::add: *op = resmerge_op_t::add; return true;
    case layer_combine_t::clip: *op = resmerge_op_t::clip; return true;
    case layer_combine_t::cutout: *op = resmerge_op_t::cutout; return true;
    case layer_combine_t::inter: *op = resmerge_op_t::inter; return true;
  }
  return false;
}

xlayer_combine_t layer_combine_to_xlayer(layer_combine_t combine) {
  switch (combine) {
    case layer_combine_t::add: return xlayer_combine_t::add;
    case layer_combine_t::clip: return xlayer_combine_t::clip;
    case layer_combine_t::cutout: return xlayer_combine_t::cutout;
    case layer_combine_t::inter: return xlayer_combine_t::inter;
  }
  // A value outside the enumeration ends up here, since the switch has no default.
  return xlayer_combine_t::none;
}

xlayer_visible_t layer_visible_to_xlayer(layer_visible_t visible) {
  switch (visible) {
    case layer_visible_t::selected: return xlayer_visible_t::selected;
    case layer_visible_t::not_selected: return xlayer_visible_t::not_selected;
    case layer_visible_t::always: return xlayer_visible_t::always;
    case layer_visible_t::none: break;
  }
  return xlayer_visible_t::none;
}

int layer_unit_takeoff() {
  // The class is registered with a fixed limit on the number of instances.
  return internal_flag.takeoff([] { return internal_class.register_class("layer", layer_max_instances); });
}
void layer_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int layer_unit_is_cruising() { return internal_flag.is_cruising(); }

layer_object_t layer_object_create() {
  const layer_object_t layer = internal_class.create();
  internal_record* r = internal_class.get(layer);
  // This also covers a failed create, whose handle yields no record.
  if (r == nullptr) return 0;
  r->source = bmp_rgba_object_create();
  r->image = bmp_rgba_object_create();
  r->mask = bmp_m_object_create();
  // If one of the three objects is missing, the others and the layer itself are given back, so the
  // caller gets a complete layer or 0.
  if (r->source == 0 || r->image == 0 || r->mask == 0) {
    bmp_rgba_object_destroy(r->source);
    bmp_rgba_object_destroy(r->image);
    bmp_m_object_destroy(r->mask);
    internal_class.destroy(layer);
    return 0;
  }
  // Gives the new layer the same defaults as a cleared one, opacity 100 and reactivity 127.
  internal_reset(r);
  return layer;
}

int layer_object_destroy(layer_object_t layer) {
  internal_record* r = internal_class.get(layer);
  if (r == nullptr) return 0;
  // The reset frees the shadows and effect sets but keeps the three bitmap objects, which are then
  // destroyed here before the record goes.
  internal_reset(r);
  bmp_rgba_object_destroy(r->source);
  bmp_rgba_object_destroy(r->image);
  bmp_m_object_destroy(r->mask);
  return internal_class.destroy(layer);
}

int layer_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int layer_clear(layer_object_t layer) {
  internal_record* r = internal_class.get(layer);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

namespace {

// Checks and stores the params, and the bitmap as a copy or, with `take`, the
// bitmap object itself in exchange for the layer's source object.
int internal_init(layer_object_t layer, bmp_rgba_object_t* bitmap, const layer_param_t* params, bool take) {
  // The layer's own source is refused as the bitmap, because the reset below would empty it before
  // it could be copied or exchanged.
  internal_record* r = internal_class.get(layer);
  if (r == nullptr || params == nullptr || bitmap == nullptr || !bmp_rgba_is_initialized(*bitmap) ||
      *bitmap == r->source) {
    return 0;
  }
  const layer_param_t& p = *params;
  resmerge_mirror_t mirror{};
  resmerge_op_t op{};
  const resmerge_chain_t chain = internal_chain(p, mirror);
  if (!layer_flip_to_mirror(p.flip, &mirror) || !resmerge_chain_check(&chain) || !layer_combine_to_op(p.combine, &op)) {
    return 0;
  }
  // Inside a button the visibility must be known, and a layer shown in just one selection state
  // must use clip. Selected with add is refused, while always with add passes this test. Outside a
  // button the visibility is not checked.
  if (p.inside_button != 0 &&
      (!internal_known(p.visible) || (p.visible != layer_visible_t::always && p.combine != layer_combine_t::clip))) {
    return 0;
  }
  // The reset waits until the checks are done, so refused params leave the layer as it was. A
  // failure after this point leaves it empty.
  internal_reset(r);
  layer_param_t stored = p;
  // The struct copy has brought over the caller's set handles. They are zeroed so that the layer
  // never destroys sets it does not own.
  stored.filters = stored.reliefs = stored.shadows = 0;
  bool ok = (take || bmp_rgba_full_copy(r->source, *bitmap) == 1) && internal_copy_sets(p, &stored);
  // Stored before the outcome is tested, so that the reset on the failure path releases the copied
  // sets.
  r->params = stored;
  const int32_t shadows = ok && stored.shadows != 0 ? setshadow_get_count(stored.shadows) : 0;
  for (int32_t i = 0; ok && i < shadows; ++i) {
    internal_shadow& s = r->shadows[i];
    s.rendered.coverage = bmp_a_object_create();
    s.mask = bmp_m_object_create();
    // The slot is counted even if just one of its two objects was made. If the coverage exists but
    // the mask does not at index 2, the count becomes 3 and the reset still releases that
    // coverage.
    if (s.rendered.coverage != 0 || s.mask != 0) r->shadow_count = static_cast<uint32_t>(i + 1);
    ok = s.rendered.coverage != 0 && s.mask != 0;
  }
  ok = ok && shadows >= 0;
  // The exchange comes last, as a failure above leaves the caller's bitmap.
  if (ok && take) std::swap(r->source, *bitmap);
  bmp_dim_t d{};
  ok = ok && bmp_rgba_get_data(r->source, &d, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
  if (!ok) {
    internal_reset(r);
    return 0;
  }
  r->width = d.width;
  r->height = d.height;
  r->initialised = 1;
  return 1;
}

}  // namespace

int layer_init(layer_object_t layer, bmp_rgba_object_t bitmap, const layer_param_t* params) {
  return internal_init(layer, &bitmap, params, false);
}

// On success the caller's variable holds the layer's former source object, emptied by the reset,
// and the caller owns that one instead. This saves copying the pixels.
int layer_init_take(layer_object_t layer, bmp_rgba_object_t* bitmap, const layer_param_t* params) {
  return internal_init(layer, bitmap, params, true);
}

int layer_is_initialized(layer_object_t layer) {
  const internal_record* r = internal_class.get(layer);
  return r != nullptr && r->initialised ? 1 : 0;
}

int layer_render(layer_object_t layer) {
  internal_record* r = internal_class.get(layer);
  // A second render is refused until the layer is initialised again, because the first may have
  // given up the source and has dropped the effect sets.
  if (r == nullptr || !r->initialised || r->rendered) return 0;
  resmerge_mirror_t mirror{};
  // The result can be ignored, as init accepted only flips that convert.
  layer_flip_to_mirror(r->params.flip, &mirror);
  const resmerge_chain_t chain = internal_chain(r->params, mirror);
  resmerge_chain_shadow_t shadows[setshadow_max_shadows]{};
  // The chain works on a local array that lends the layer's coverage objects, so the positions,
  // sizes and colours in the record stay untouched if it fails.
  for (uint32_t i = 0; i < r->shadow_count; ++i) shadows[i].coverage = r->shadows[i].rendered.coverage;
  bmp_pos_t placed{};
  // A layer renders once per init, so the chain may hand the source over as
  // the result when no step changes it; a later failure gives it back.
  int32_t taken = 0;
  bool ok = resmerge_chain_run(&chain, &r->source, 1, &r->image, &placed, shadows, r->shadow_count, &taken) == 1;
  bmp_dim_t d{};
  ok = ok && bmp_rgba_get_data(r->image, &d, nullptr, nullptr, nullptr, nullptr, nullptr) == 1;
  if (!ok) {
    // The exchange has to come before the clearing, or the source pixels would be wiped. The layer
    // stays initialised, so the render can be tried again.
    if (taken != 0) std::swap(r->source, r->image);
    bmp_rgba_clear(r->image);
    bmp_m_clear(r->mask);
    for (uint32_t i = 0; i < r->shadow_count; ++i) {
      bmp_a_clear(r->shadows[i].rendered.coverage);
      bmp_m_clear(r->shadows[i].mask);
    }
    return 0;
  }
  for (uint32_t i = 0; i < r->shadow_count; ++i) r->shadows[i].rendered = shadows[i];
  r->placed = placed;
  r->width = d.width;
  r->height = d.height;
  r->rendered = 1;
  r->masked = 0;
  // The effect sets have served their purpose after the one render. The other params stay, as the
  // getters and the masks still use combine, visible and reactivity.
  internal_drop_sets(&r->params);
  return 1;
}

int layer_was_rendered(layer_object_t layer) { return internal_rendered(layer) != nullptr ? 1 : 0; }

namespace {

// With masks false the mask field is 0 and no masks are made. The handles in *out remain the
// layer's own, so clearing the layer empties what they refer to.
int internal_raw(layer_object_t layer, layer_raw_t* out, bool masks) {
  internal_record* r = internal_rendered(layer);
  if (r == nullptr || out == nullptr || (masks && !internal_masked(r))) return 0;
  *out = layer_raw_t{r->placed.x,         r->placed.y,          r->width,           r->height,
                     r->params.combine, r->params.visible,    r->params.reactivity, r->image,
                     masks ? r->mask : 0};
  return 1;
}

int internal_shadow_of(layer_object_t layer, int32_t index, layer_shadow_t* out, bool masks) {
  internal_record* r = internal_rendered(layer);
  // The negative test comes first, since the cast would turn -1 into a large unsigned number. An
  // index equal to the count is refused too.
  if (r == nullptr || out == nullptr || index < 0 || static_cast<uint32_t>(index) >= r->shadow_count ||
      (masks && !internal_masked(r))) {
    return 0;
  }
  const internal_shadow& s = r->shadows[index];
  *out = layer_shadow_t{s.rendered.x,        s.rendered.y,      s.rendered.width, s.rendered.height,
                        s.rendered.coverage, s.rendered.colour, masks ? s.mask : 0};
  return 1;
}

}  // namespace

int layer_get_raw_layer(layer_object_t layer, layer_raw_t* out) { return internal_raw(layer, out, true); }

int layer_get_raw_layer_without_mask(layer_object_t layer, layer_raw_t* out) {
  return internal_raw(layer, out, false);
}

int32_t layer_get_shadow_count(layer_object_t layer) {
  const internal_record* r = internal_rendered(layer);
  // The -1 tells a layer that is not rendered from a rendered one without shadows, which gives 0.
  return r != nullptr ? static_cast<int32_t>(r->shadow_count) : -1;
}

int layer_get_shadow(layer_object_t layer, int32_t index, layer_shadow_t* out) {
  return internal_shadow_of(layer, index, out, true);
}

int layer_get_shadow_without_mask(layer_object_t layer, int32_t index, layer_shadow_t* out) {
  return internal_shadow_of(layer, index, out, false);
}

int layer_is_inside_button(layer_object_t layer) {
  const internal_record* r = internal_rendered(layer);
  // A 0 can also mean that the layer is not rendered, so it does not prove that the layer lies
  // outside a button.
  return r != nullptr && r->params.inside_button != 0 ? 1 : 0;
}

int layer_get_att_visible(layer_object_t layer, layer_visible_t* out) {
  const internal_record* r = internal_rendered(layer);
  if (r == nullptr || out == nullptr) return 0;
  *out = r->params.visible;
  return 1;
}

int layer_fill_xlayer(layer_object_t layer, xlayer_object_t xlayer) {
  internal_record* r = internal_rendered(layer);
  if (r == nullptr || !xlayer_object_is(xlayer)) return 0;
  // The target is emptied before the masks are made, so a failure from here on leaves it empty and
  // not with its former content.
  xlayer_clear(xlayer);
  if (!internal_masked(r)) return 0;
  const xlayer_raw_data_t raw{r->placed.x,
                              r->placed.y,
                              r->width,
                              r->height,
                              layer_combine_to_xlayer(r->params.combine),
                              layer_visible_to_xlayer(r->params.visible),
                              r->image,
                              r->mask};
  // The shadow extent is announced before the shadows are added one by one in the layer's order.
  bool ok = xlayer_set_raw_data(xlayer, &raw) == 1 &&
            xlayer_set_shadow_extent(xlayer, static_cast<int32_t>(r->shadow_count)) == 1;
  for (uint32_t i = 0; ok && i < r->shadow_count; ++i) {
    const internal_shadow& s = r->shadows[i];
    // The xlayer is given a coloured image, so the coverage is painted with the shadow's colour
    // into a temporary bitmap. That bitmap is destroyed in the same round, whether or not it was
    // accepted.
    const bmp_rgba_object_t image = bmp_rgba_object_create();
    ok = image != 0 && bmp_rgba_init_from_a(image, s.rendered.coverage, &s.rendered.colour) == 1;
    const xlayer_shadow_data_t data{s.rendered.x, s.rendered.y, s.rendered.width, s.rendered.height, image, s.mask};
    ok = ok && xlayer_set_shadow_data(xlayer, &data) == 1;
    if (image != 0) bmp_rgba_object_destroy(image);
  }
  // A partly filled xlayer is not left behind: one shadow that fails also takes back the image and
  // the shadows set before it.
  if (!ok) {
    xlayer_clear(xlayer);
    return 0;
  }
  return 1;
}
