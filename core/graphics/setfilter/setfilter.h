// Filter sets: an ordered list of up to 32 colour filters applied in place,
// in order, to a colour-and-alpha bitmap. Each add function checks its
// parameters; the renderer holds the per-pixel rule of each of the twelve
// filter types. A set only grows; clear empties it.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(setfilter);

using setfilter_object_t = rootclass_object_t;

constexpr int32_t setfilter_max_filters = 32;

// The filter types, in slot records and in the order of the add functions.
enum setfilter_type : int32_t {
  setfilter_type_free = 0,
  setfilter_type_light = 1,
  setfilter_type_contrast = 2,
  setfilter_type_saturation = 3,
  setfilter_type_hue = 4,
  setfilter_type_solarize = 5,
  setfilter_type_addcolor = 6,
  setfilter_type_mixcolor = 7,
  setfilter_type_negative = 8,
  setfilter_type_lumakey = 9,
  setfilter_type_chromakey = 10,
  setfilter_type_lumatoalpha = 11,
  setfilter_type_alphatoluma = 12,
};

// A new empty set; 0 when the class is full.
setfilter_object_t setfilter_object_create();
// Destroys the set. 1, or 0 for a bad handle.
int setfilter_object_destroy(setfilter_object_t set);
// 1 when the handle is a live set.
int setfilter_object_is(setfilter_object_t set);
// Empties the set. 1, or 0 for a bad handle.
int setfilter_clear(setfilter_object_t set);
// `target` gets the filters of `source`. 1, or 0 (target unchanged) for a bad
// handle.
int setfilter_full_copy(setfilter_object_t target, setfilter_object_t source);
// The number of filters in the set, -1 for a bad handle.
int32_t setfilter_get_count(setfilter_object_t set);

// Each appends one filter and returns 1; 0 with the set unchanged for a bad
// handle, a parameter out of range, a null colour or a set already holding 32
// filters. Ranges: light, contrast, saturation and addcolor levels -100..100;
// hue angle -180..180; solarize and mixcolor levels up to 100, a negative one
// accepted (1) without adding anything; key tolerances 0..100.
int setfilter_add_light(setfilter_object_t set, int32_t level);
int setfilter_add_contrast(setfilter_object_t set, int32_t level);
int setfilter_add_saturation(setfilter_object_t set, int32_t level);
int setfilter_add_hue(setfilter_object_t set, int32_t angle);
int setfilter_add_solarize(setfilter_object_t set, int32_t level);
int setfilter_add_addcolor(setfilter_object_t set, int32_t level, const bmp_color_t* colour);
int setfilter_add_mixcolor(setfilter_object_t set, int32_t level, const bmp_color_t* colour);
int setfilter_add_negative(setfilter_object_t set);
int setfilter_add_lumakey(setfilter_object_t set, int32_t tolerance, const bmp_color_t* colour);
int setfilter_add_chromakey(setfilter_object_t set, int32_t tolerance, const bmp_color_t* colour);
int setfilter_add_lumatoalpha(setfilter_object_t set);
int setfilter_add_alphatoluma(setfilter_object_t set);

// Applies the set's filters in order to `bitmap` in place; the set is not
// changed. Returns 0 only for a bad set or bitmap handle; 1 otherwise, also
// for an uninitialised bitmap (left as it is) and for filters that skip
// themselves.
int setfilter_render(setfilter_object_t set, bmp_rgba_object_t bitmap);
