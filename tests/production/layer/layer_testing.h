// Shared by the tests of layers, merges and the slide composer: the bitmap
// fixture with the effect-set and layer units flying, default parameters and
// a few readers.
#pragma once

#include <string>
#include <vector>

#include "../restesting/res_testing.h"
#include "bmp/bmp_blur.h"
#include "layer/layer.h"
#include "layer_params.h"
#include "representation/representation.h"
#include "resmerge/resmerge.h"
#include "setfilter/setfilter.h"
#include "setrelief/setrelief.h"
#include "setshadow/setshadow.h"
#include "xlayer/xlayer.h"
#include "xrepresentation/xrepresentation.h"

// Gives the layer tests a fixture that runs the units they need, makes their objects and reads
// results back in a form that is easy to compare. A test builds parameters with plain, in_button
// or item, sends a layer through render, then looks at it with raw, bits or at. The makers hand
// each new object to own together with its matching destroy function.
#define LAYER_TEST_UNITS                                                                                  \
  FX_BITMAP_UNITS, TESTKIT_UNIT(setfilter), TESTKIT_UNIT(setrelief), TESTKIT_UNIT(setshadow),             \
      TESTKIT_UNIT(resmerge), TESTKIT_UNIT(xrepresentation), TESTKIT_UNIT(xlayer), TESTKIT_UNIT(layer), \
      TESTKIT_UNIT(representation)

class LayerFixture : public EffectsFixture {
 protected:
  // Replaces the list of the base fixture, so LAYER_TEST_UNITS has to carry FX_BITMAP_UNITS as
  // well.
  std::unique_ptr<testkit_units> take_off() override {
    return std::make_unique<testkit_units>(std::initializer_list<testkit_unit>{LAYER_TEST_UNITS});
  }

  layer_object_t layer() { return own(layer_object_create(), layer_object_destroy); }
  resmerge_object_t merge() { return own(resmerge_object_create(), resmerge_object_destroy); }
  representation_object_t composer() { return own(representation_object_create(), representation_object_destroy); }
  bmp_rgba_object_t empty_rgba() { return own(bmp_rgba_object_create(), bmp_rgba_object_destroy); }
  setshadow_object_t shadow_set(bmp_pos_t offset, bmp_color_t colour, bmp_blur_amounts_t blur, uint32_t opacity) {
    const setshadow_object_t s = own(setshadow_object_create(), setshadow_object_destroy);
    EXPECT_EQ(setshadow_add_shadow(s, &offset, &colour, &blur, opacity), 1);
    return s;
  }

  // A plain layer at (x, y), anchor top-left, no effect, combine add.
  static layer_param_t plain(int32_t x, int32_t y) { return layer_plain_at(x, y); }
  // Visibility and combine are given together because layer_init judges them as a pair inside a
  // button: add goes only with always.
  static layer_param_t in_button(int32_t x, int32_t y, layer_visible_t visible, layer_combine_t combine) {
    layer_param_t p = plain(x, y);
    p.inside_button = 1;
    p.visible = visible;
    p.combine = combine;
    return p;
  }
  static resmerge_item_param_t item(int32_t x, int32_t y, resmerge_combine_t combine) {
    return merge_item_at(x, y, combine);
  }

  // Inits and renders `l` from `bitmap`; false when either step fails.
  static bool render(layer_object_t l, bmp_rgba_object_t bitmap, const layer_param_t& p) {
    // The clear lets one layer serve many cases in turn, and && stops at the first step that does
    // not answer 1.
    return layer_clear(l) == 1 && layer_init(l, bitmap, &p) == 1 && layer_render(l) == 1;
  }
  // A layer that has not been rendered fails the test here and gives a zeroed struct.
  static layer_raw_t raw(layer_object_t l) {
    layer_raw_t out{};
    EXPECT_EQ(layer_get_raw_layer(l, &out), 1);
    return out;
  }
  // The mask as a string of '#' and '.', rows separated by '/'.
  static std::string bits(bmp_m_object_t m) {
    bmp_dim_t d{};
    uint8_t* b = nullptr;
    // "-" stands for a mask without data, which differs from a mask of dots, where no pixel is
    // hit.
    if (!bmp_m_get_data(m, &d, nullptr, &b)) return "-";
    std::string out;
    for (int32_t y = 0; y < d.height; ++y) {
      if (y > 0) out += '/';
      for (int32_t x = 0; x < d.width; ++x) {
        // Bits run on from row to row without padding, highest bit first: in a mask 3 wide, pixel
        // (1, 1) has k = 1 * 3 + 1 = 4, which is bit 0x08 of byte 0.
        const size_t k = size_t(y) * size_t(d.width) + size_t(x);
        out += (b[k >> 3] & (0x80 >> (k & 7))) ? '#' : '.';
      }
    }
    return out;
  }
  // x and y must lie inside the bitmap, as the index is not checked.
  static px at(bmp_rgba_object_t b, int32_t x, int32_t y) {
    const bmp_dim_t d = dim_of(b);
    return pixels(b)[size_t(y) * size_t(d.width) + size_t(x)];
  }
};
