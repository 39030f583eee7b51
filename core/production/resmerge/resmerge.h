// Merge resources: up to 16 rendered resources, each put through the layer
// effect chain (anchor, mirror, filters, reliefs, blur, rotation, sharpening,
// opacity, shadows) and composed in order of addition into one new bitmap of
// at most 640 x 480. Used by one slide task on its worker thread.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "resmerge/resmerge_chain.h"
#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(resmerge);

using resmerge_object_t = rootclass_object_t;

constexpr uint32_t resmerge_max_instances = 1024;
constexpr int32_t resmerge_max_items = 16;
constexpr int32_t resmerge_max_width = 640;
constexpr int32_t resmerge_max_height = 480;

// A merge item's own code families (a layer's are numbered the other way).
enum class resmerge_flip_t : int32_t { xdir = 21, ydir = 22, xydir = 23, none = 24 };
enum class resmerge_combine_t : int32_t { add = 11, clip = 12, cutout = 13, inter = 14 };

struct resmerge_item_param_t {
  int32_t x, y;  // anchor point in the merge canvas
  int32_t align;
  resmerge_flip_t flip;
  setfilter_object_t filters;  // 0 none
  setrelief_object_t reliefs;  // 0 none
  int32_t angle;
  uint32_t blur_x, blur_y;
  uint32_t sharpness;
  uint32_t opacity;
  setshadow_object_t shadows;  // 0 none
  resmerge_combine_t combine;
};

struct resmerge_item_data_t {
  resmerge_combine_t combine;
  int32_t x, y;  // placed top-left corner
  int32_t width, height;
  bmp_rgba_object_t image;  // borrowed
  uint32_t shadow_count;
};

struct resmerge_shadow_data_t {
  int32_t x, y, width, height;
  bmp_a_object_t coverage;  // borrowed
  bmp_color_t colour;
};

// The composition and mirror a code stands for; false for a code outside the
// family.
bool resmerge_combine_to_op(resmerge_combine_t combine, resmerge_op_t* op);
bool resmerge_flip_to_mirror(resmerge_flip_t flip, resmerge_mirror_t* mirror);

// A new empty merge; 0 when the class is full.
resmerge_object_t resmerge_object_create();
// Clears and destroys the merge. 1/0.
int resmerge_object_destroy(resmerge_object_t merge);
// 1 when `handle` is a live merge.
int resmerge_object_is(rootclass_object_t handle);
// Destroys every item's bitmaps; the merge becomes uninitialised. 1/0.
int resmerge_clear(resmerge_object_t merge);

// Clears the merge and prepares `capacity` (1..16) empty items for a merged
// bitmap of `size` (1..640 x 1..480). 0 with nothing changed otherwise.
int resmerge_init(resmerge_object_t merge, const bmp_dim_t* size, int32_t capacity);
// Transforms `bitmap` (an initialised RGBA bitmap) by `params` (checked as a
// layer's, with this family's flip and combine codes) and appends it. 0 with
// the merge as it was when anything is refused or fails.
int resmerge_add(resmerge_object_t merge, bmp_rgba_object_t bitmap, const resmerge_item_param_t* params);

// Items added, -1 for an uninitialised merge or a bad handle.
int32_t resmerge_get_merge_count(resmerge_object_t merge);
// Item `index` (its bitmap borrowed). 1/0.
int resmerge_get_merge(resmerge_object_t merge, resmerge_item_data_t* out, int32_t index);
// Shadow `shadow` of item `item` (its coverage borrowed). 1/0.
int resmerge_get_merge_shadow(resmerge_object_t merge, resmerge_shadow_data_t* out, int32_t item, int32_t shadow);

// For a complete merge (every item added): `target` becomes a transparent
// canvas of the merge size with every item and its shadows composed in order.
// The merge is unchanged. 0 with the target cleared on any failure.
int resmerge_render(resmerge_object_t merge, bmp_rgba_object_t target);
