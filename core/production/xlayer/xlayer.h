// One rendered layer as some render modes hand it out: its placed picture and
// hit mask with its combine and visibility codes, and up to 32 shadows. The
// record owns deep copies of every bitmap put into it; readers get the
// record's own handles, valid until the record is cleared, and must not
// destroy them. Filled once after a clear (raw data, shadow extent, shadows
// in order); used by one thread at a time.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(xlayer);

using xlayer_object_t = rootclass_object_t;

constexpr int32_t xlayer_max_shadows = 32;
constexpr uint32_t xlayer_max_instances = 1024;

// The record's own code families: a layer's codes minus 10.
enum class xlayer_combine_t : int32_t { none = 0, add = 11, clip = 12, cutout = 13, inter = 14 };
enum class xlayer_visible_t : int32_t { none = 0, selected = 21, not_selected = 22, always = 23 };

struct xlayer_raw_data_t {
  int32_t x, y;  // placed
  int32_t width, height;
  xlayer_combine_t combine;
  xlayer_visible_t visible;
  bmp_rgba_object_t image;
  bmp_m_object_t mask;
};

struct xlayer_shadow_data_t {
  int32_t x, y;  // placed
  int32_t width, height;
  bmp_rgba_object_t image;  // the shadow's colour with its coverage as alpha
  bmp_m_object_t mask;
};

// A new empty record; 0 on failure.
xlayer_object_t xlayer_object_create();
// Releases every owned bitmap and the record. 1/0.
int xlayer_object_destroy(xlayer_object_t xl);
// 1 when `handle` is a live record.
int xlayer_object_is(rootclass_object_t handle);
// Releases every owned bitmap and the shadows; all words 0. 1/0.
int xlayer_clear(xlayer_object_t xl);

// Stores copies of the image and the mask (each absent when not an
// initialised bitmap of its class), replacing the former ones, and the six
// numbers. 0 with the record unchanged for a bad handle, a null `raw`, a code
// outside its family or a failed copy.
int xlayer_set_raw_data(xlayer_object_t xl, const xlayer_raw_data_t* raw);
// n = 0: 1 with nothing changed. n in 1..32 on a record without a shadow
// list: prepares n empty shadows. 0 otherwise.
int xlayer_set_shadow_extent(xlayer_object_t xl, int32_t n);
// Appends a shadow with copies of its image and mask (as for the raw data).
// 0 with nothing changed when the list is full or absent, or a copy fails.
int xlayer_set_shadow_data(xlayer_object_t xl, const xlayer_shadow_data_t* shadow);

// The eight raw words (bitmaps borrowed). 1/0.
int xlayer_get_raw_data(xlayer_object_t xl, xlayer_raw_data_t* out);
// Shadows filled so far; -1 for a bad handle.
int32_t xlayer_get_shadow_count(xlayer_object_t xl);
// Filled shadow `index` (bitmaps borrowed). 1/0.
int xlayer_get_shadow_data(xlayer_object_t xl, int32_t index, xlayer_shadow_data_t* out);
