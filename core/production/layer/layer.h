// Layers: one placement of a rendered resource on a slide. A layer takes a
// copy of the resource bitmap with its placement and effects, renders it once
// through the effect chain (anchor, mirror, filters, reliefs, blur, rotation,
// sharpening, opacity, up to four shadows) into a placed picture with its hit
// mask, and hands that to the slide composer or into an xlayer. One layer
// object serves every layer of a slide: clear, init, render, hand over. Used
// by one slide task on its worker thread.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "resmerge/resmerge_chain.h"
#include "rootclass/rootclass.h"
#include "xlayer/xlayer.h"

ZPRT_UNIT_DECLARE(layer);

using layer_object_t = rootclass_object_t;

constexpr uint32_t layer_max_instances = 1024;

// A layer's own code families (a merge item's flip and combine are numbered
// the other way, an xlayer's are these minus 10).
enum class layer_flip_t : int32_t { xdir = 11, ydir = 12, xydir = 13, none = 14 };
enum class layer_combine_t : int32_t { add = 21, clip = 22, cutout = 23, inter = 24 };
enum class layer_visible_t : int32_t { none = 0, selected = 31, not_selected = 32, always = 33 };

struct layer_param_t {
  uint32_t inside_button;
  int32_t x, y;  // position of the anchor point on the slide, -640..1280 x -480..960
  int32_t align;  // 1..9, column by column
  layer_flip_t flip;
  setfilter_object_t filters;  // 0 none
  setrelief_object_t reliefs;  // 0 none
  int32_t angle;               // -180..180
  uint32_t blur_x, blur_y;     // 0..32
  uint32_t sharpness;          // 0..8
  uint32_t opacity;            // 0..100
  setshadow_object_t shadows;  // 0 none
  layer_combine_t combine;
  layer_visible_t visible;  // for a button layer; 33 unless the combine is clip
  uint8_t reactivity;       // alpha above it is reactive
};

struct layer_raw_t {
  int32_t x, y;  // placed top-left corner
  int32_t width, height;
  layer_combine_t combine;
  layer_visible_t visible;
  uint8_t reactivity;
  bmp_rgba_object_t image;  // borrowed until the next clear
  bmp_m_object_t mask;      // borrowed until the next clear
};

struct layer_shadow_t {
  int32_t x, y;  // placed top-left corner
  int32_t width, height;
  bmp_a_object_t coverage;  // borrowed
  bmp_color_t colour;
  bmp_m_object_t mask;  // borrowed
};

// Conversions at the layer's boundaries; false for a code outside its family.
bool layer_flip_to_mirror(layer_flip_t flip, resmerge_mirror_t* mirror);
bool layer_combine_to_op(layer_combine_t combine, resmerge_op_t* op);
// An xlayer's codes: the layer's minus 10, none for anything else.
xlayer_combine_t layer_combine_to_xlayer(layer_combine_t combine);
xlayer_visible_t layer_visible_to_xlayer(layer_visible_t visible);

// A new empty layer with its source, rendered and mask bitmaps; 0 on failure
// (nothing left behind).
layer_object_t layer_object_create();
// Clears the layer and destroys it with its bitmaps. 1/0.
int layer_object_destroy(layer_object_t layer);
// 1 when `handle` is a live layer.
int layer_object_is(rootclass_object_t handle);
// Destroys the effect-set copies and shadow records, empties the three
// bitmaps; every field 0 but opacity 100 and reactivity 127. 1/0.
int layer_clear(layer_object_t layer);

// Checks `params` and copies `bitmap` (an initialised RGBA bitmap) and the
// effect sets into the cleared layer. 1; 0 with the layer untouched when a
// check fails, or cleared (uninitialised) when a copy fails.
int layer_init(layer_object_t layer, bmp_rgba_object_t bitmap, const layer_param_t* params);
// As layer_init, for a caller done with *bitmap: the layer takes the bitmap
// itself instead of a copy, and *bitmap receives the layer's former source
// object (empty). On a 0, *bitmap is as it was and still the caller's.
int layer_init_take(layer_object_t layer, bmp_rgba_object_t* bitmap, const layer_param_t* params);
// The initialised flag; 0 for a bad handle.
int layer_is_initialized(layer_object_t layer);
// Renders an initialised, not yet rendered layer. 1; 0 with the layer
// initialised and unrendered on a failure.
int layer_render(layer_object_t layer);
// The rendered flag; 0 for a bad handle.
int layer_was_rendered(layer_object_t layer);

// The placed result of a rendered layer, its hit masks (and its shadows')
// made at the first call that needs them. 1/0.
int layer_get_raw_layer(layer_object_t layer, layer_raw_t* out);
// As layer_get_raw_layer with `mask` 0, for a caller taking no hits of the
// layer: no mask is made.
int layer_get_raw_layer_without_mask(layer_object_t layer, layer_raw_t* out);
// Shadows of a rendered layer; -1 otherwise.
int32_t layer_get_shadow_count(layer_object_t layer);
// Shadow `index` of a rendered layer. 1/0.
int layer_get_shadow(layer_object_t layer, int32_t index, layer_shadow_t* out);
// As layer_get_shadow with `mask` 0: no mask is made.
int layer_get_shadow_without_mask(layer_object_t layer, int32_t index, layer_shadow_t* out);
// The inside-button flag of a rendered layer; 0 otherwise.
int layer_is_inside_button(layer_object_t layer);
// The visible code of a rendered layer. 1/0.
int layer_get_att_visible(layer_object_t layer, layer_visible_t* out);
// `xlayer` (cleared first) receives copies of the rendered layer's picture,
// mask and shadows (each as the shadow colour with its coverage as alpha).
// 0 with the xlayer cleared on a failure.
int layer_fill_xlayer(layer_object_t layer, xlayer_object_t xlayer);
