// Layers, merges and the slide composer from arbitrary bytes: small bitmaps,
// effect sets and parameters around the edges of every range, then a layer
// render with its xlayer, a merge of a few items, and a composer driven by a
// sequence of calls in any order. Every call answers 1 or 0, nothing touches
// memory it does not own, and the heap gets everything back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bmp/bmp.h"
#include "layer/layer.h"
#include "representation/representation.h"
#include "resmerge/resmerge.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "testkit.h"
#include "xlayer/xlayer.h"
#include "xrepresentation/xrepresentation.h"

#include "../restesting/fuzz_reader.h"

namespace {

testkit_units& units() {
  static testkit_units u{TESTKIT_UNIT(platform),        TESTKIT_UNIT(libma),     TESTKIT_UNIT(libmm),
                         TESTKIT_UNIT(callmem),         TESTKIT_UNIT(calltime),  TESTKIT_UNIT(callthrd),
                         TESTKIT_UNIT(rootclass),       TESTKIT_UNIT(bmp),       TESTKIT_UNIT(setfilter),
                         TESTKIT_UNIT(setrelief),       TESTKIT_UNIT(setshadow), TESTKIT_UNIT(resmerge),
                         TESTKIT_UNIT(xrepresentation), TESTKIT_UNIT(xlayer),    TESTKIT_UNIT(layer),
                         TESTKIT_UNIT(representation)};
  return u;
}

// One composer for the process: every init starts it afresh and keeps only
// its slide-sized canvas and snapshot, so that no input pays for new ones.
representation_object_t composer = 0;
// One export for the process too, holding a canvas copy between inputs, so
// that each fill copies into its pixels instead of a new bitmap.
xrepresentation_object_t shown = 0;

void check(int result) {
  if (result != 0 && result != 1) abort();
}

// Everything one input makes, destroyed at the end.
struct made {
  std::vector<bmp_rgba_object_t> bitmaps;
  std::vector<rootclass_object_t> sets;  // filter, relief, shadow
  ~made() {
    for (bmp_rgba_object_t b : bitmaps) bmp_rgba_object_destroy(b);
    setfilter_object_destroy(sets[0]);
    setrelief_object_destroy(sets[1]);
    setshadow_object_destroy(sets[2]);
  }
};

// A small bitmap of arbitrary pixels, now and then left without pixels.
bmp_rgba_object_t make_bitmap(fuzz_reader& in) {
  const bmp_rgba_object_t b = bmp_rgba_object_create();
  const bmp_dim_t size{1 + static_cast<int32_t>(in.pick(12)), 1 + static_cast<int32_t>(in.pick(12))};
  if (in.pick(16) == 0 || bmp_rgba_init(b, &size, 0, nullptr, 0) != 1) return b;
  uint32_t n = 0;
  uint8_t *r, *g, *bl, *a;
  bmp_rgba_get_data(b, nullptr, &n, &r, &g, &bl, &a);
  for (uint32_t k = 0; k < n; ++k) {
    r[k] = in.byte();
    g[k] = in.byte();
    bl[k] = in.byte();
    a[k] = in.pick(3) == 0 ? 0 : in.byte();
  }
  return b;
}

void make_sets(fuzz_reader& in, made* m) {
  const setfilter_object_t f = setfilter_object_create();
  const setrelief_object_t r = setrelief_object_create();
  const setshadow_object_t s = setshadow_object_create();
  m->sets = {f, r, s};
  for (uint32_t i = in.pick(3); i > 0; --i) {
    const bmp_color_t c{in.byte(), in.byte(), in.byte()};
    check(in.pick(2) ? setfilter_add_light(f, in.around(-100, 100)) : setfilter_add_mixcolor(f, in.around(0, 100), &c));
  }
  for (uint32_t i = in.pick(3); i > 0; --i) {
    const bmp_pos_t offset{in.around(-8, 8), in.around(-8, 8)};
    const bmp_color_t c{in.byte(), in.byte(), in.byte()};
    const bmp_blur_amounts_t blur{in.amount(8), in.amount(8)};
    check(setrelief_add_relief(r, &offset, &c, &blur, in.amount(100)));
  }
  for (uint32_t i = in.pick(6); i > 0; --i) {
    const bmp_pos_t offset{in.around(-700, 700), in.around(-500, 500)};
    const bmp_color_t c{in.byte(), in.byte(), in.byte()};
    const bmp_blur_amounts_t blur{in.amount(32), in.amount(32)};
    check(setshadow_add_shadow(s, &offset, &c, &blur, in.amount(100)));
  }
}

// One of the sets, none, or a handle of the wrong class.
rootclass_object_t pick_set(fuzz_reader& in, const made& m, size_t own) {
  const uint32_t k = in.pick(4);
  return k == 0 ? 0 : k == 1 ? m.sets[(own + 1) % 3] : m.sets[own];
}

layer_param_t layer_params(fuzz_reader& in, const made& m) {
  layer_param_t p{};
  p.inside_button = in.pick(2);
  p.x = in.around(-640, 1280);
  p.y = in.around(-480, 960);
  p.align = in.around(1, 9);
  p.flip = layer_flip_t(in.pick(4) == 0 ? in.around(11, 24) : in.around(11, 14));
  p.filters = pick_set(in, m, 0);
  p.reliefs = pick_set(in, m, 1);
  p.angle = in.pick(2) ? 0 : in.around(-180, 180);
  p.blur_x = in.amount(32);
  p.blur_y = in.amount(32);
  p.sharpness = in.amount(8);
  p.opacity = in.amount(100);
  p.shadows = pick_set(in, m, 2);
  p.combine = layer_combine_t(in.pick(4) == 0 ? in.around(11, 24) : in.around(21, 24));
  p.visible = layer_visible_t(in.pick(4) == 0 ? in.around(0, 33) : in.around(31, 33));
  if (p.inside_button && in.pick(2)) p.visible = layer_visible_t::always;
  p.reactivity = in.byte();
  return p;
}

// A layer code moved into the merge's family, wrapping at the ends.
int32_t shift(int32_t code, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(code) + static_cast<uint32_t>(by));
}

resmerge_item_param_t item_params(fuzz_reader& in, const made& m) {
  const layer_param_t l = layer_params(in, m);
  return resmerge_item_param_t{l.x,
                               l.y,
                               l.align,
                               resmerge_flip_t(shift(static_cast<int32_t>(l.flip), in.pick(4) ? 10 : 0)),
                               l.filters,
                               l.reliefs,
                               l.angle,
                               l.blur_x,
                               l.blur_y,
                               l.sharpness,
                               l.opacity,
                               l.shadows,
                               resmerge_combine_t(shift(static_cast<int32_t>(l.combine), in.pick(4) ? -10 : 0))};
}

void run(fuzz_reader& in) {
  made m;
  make_sets(in, &m);
  for (uint32_t i = 1 + in.pick(3); i > 0; --i) m.bitmaps.push_back(make_bitmap(in));
  auto bitmap = [&] { return m.bitmaps[in.pick(static_cast<uint32_t>(m.bitmaps.size()))]; };

  // A few layers, each rendered and handed into an xlayer.
  std::vector<layer_object_t> layers;
  for (uint32_t i = 1 + in.pick(4); i > 0; --i) {
    const layer_object_t l = layer_object_create();
    const layer_param_t p = layer_params(in, m);
    check(layer_init(l, bitmap(), &p));
    check(layer_render(l));
    const xlayer_object_t xl = xlayer_object_create();
    check(layer_fill_xlayer(l, xl));
    xlayer_object_destroy(xl);
    layers.push_back(l);
  }

  // A merge.
  const resmerge_object_t merge = resmerge_object_create();
  const bmp_dim_t size{in.around(1, 64), in.around(1, 48)};
  check(resmerge_init(merge, &size, in.around(1, 4)));
  for (uint32_t i = in.pick(5); i > 0; --i) {
    const resmerge_item_param_t p = item_params(in, m);
    check(resmerge_add(merge, bitmap(), &p));
  }
  const bmp_rgba_object_t merged = bmp_rgba_object_create();
  check(resmerge_render(merge, merged));
  bmp_rgba_object_destroy(merged);
  resmerge_object_destroy(merge);

  // A composer driven by calls in any order.
  const representation_object_t rep = composer;
  check(representation_init(rep, in.around(0, 8), in.around(0, 3)));
  const xrepresentation_object_t xr = shown;
  // A slide-sized canvas per init and a scan per finalisation: few calls keep
  // the inputs fast.
  for (int calls = 0; calls < 24 && !in.empty(); ++calls) {
    const layer_object_t l = layers[in.pick(static_cast<uint32_t>(layers.size()))];
    const int32_t index = in.around(0, 2);
    switch (in.pick(8)) {
      case 0: check(representation_add_layer(rep, l)); break;
      case 1: check(representation_begin_button(rep, index, in.around(1, 4))); break;
      case 2: check(representation_add_layer_of_button(rep, index, l)); break;
      case 3: check(representation_end_button(rep, index)); break;
      case 4: check(representation_fill_xrepresentation(rep, xr)); break;
      case 5: check(representation_init(rep, in.around(0, 8), in.around(0, 3))); break;
      default: check(representation_add_layer(rep, l)); break;
    }
  }
  check(representation_fill_xrepresentation(rep, xr));
  // Emptied but kept, canvas included, for the next input, and the export
  // back to the empty slide's copy.
  if (representation_init(rep, 0, 0) != 1 || representation_fill_xrepresentation(rep, xr) != 1) abort();
  for (layer_object_t l : layers) layer_object_destroy(l);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!units().ok()) abort();
  // A button begun once, so that the composer holds its snapshot as well.
  composer = representation_object_create();
  if (composer == 0 || !representation_init(composer, 1, 1) || !representation_begin_button(composer, 0, 1) ||
      !representation_init(composer, 0, 0)) {
    abort();
  }
  shown = xrepresentation_object_create();
  if (shown == 0 || !representation_fill_xrepresentation(composer, shown)) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const uint64_t before = testkit_heap_bytes();
  fuzz_reader in(data, size);
  run(in);
  if (testkit_heap_bytes() != before) abort();
  return 0;
}
