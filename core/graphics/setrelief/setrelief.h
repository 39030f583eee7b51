// Relief sets: up to four coloured, offset and optionally blurred copies of an
// image's own shape, painted inside the image. The image keeps its alpha and
// takes the relief colour where the shifted copy of its shape does not cover
// it, which lights or darkens the inner edges facing away from the offset.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "bmp/bmp_blur.h"

ZPRT_UNIT_DECLARE(setrelief);

using setrelief_object_t = rootclass_object_t;

constexpr uint32_t setrelief_max_reliefs = 4;
// Radii up to this are stored; the blur takes up to bmp_blur_max_amount, so
// a relief with a larger radius makes rendering fail.
constexpr uint32_t setrelief_max_blur = 64;

// A new empty set; 0 when the class is full.
setrelief_object_t setrelief_object_create();
// Destroys the set. 1, or 0 for a bad handle.
int setrelief_object_destroy(setrelief_object_t set);
// 1 when the handle is a live set.
int setrelief_object_is(setrelief_object_t set);
// Empties the set. 1, or 0 for a bad handle.
int setrelief_clear(setrelief_object_t set);
// `target` becomes an exact copy of `source`. 1, or 0 (target unchanged) for a
// bad handle.
int setrelief_full_copy(setrelief_object_t target, setrelief_object_t source);
// The number of reliefs, -1 for a bad handle.
int32_t setrelief_get_count(setrelief_object_t set);

// Appends a relief: `offset` shifts the shape copy (right and down positive),
// `blur` gives its radii (each up to 64), `opacity` its strength in percent
// (0..100). 1, or 0 with the set unchanged for a bad handle, a null pointer,
// a value above its limit or a set already holding four reliefs.
int setrelief_add_relief(setrelief_object_t set, const bmp_pos_t* offset, const bmp_color_t* colour,
                         const bmp_blur_amounts_t* blur, uint32_t opacity);

// Paints the set's reliefs in order into `bitmap` in place; its alpha is never
// changed and its transparent pixels stay black. 1 for an empty set and when
// every relief is painted; 0 for a bad handle, or when a relief cannot be
// painted (an uninitialised bitmap, a radius above 32, a lack of memory): the
// reliefs before it stay painted, that one leaves the bitmap as it was.
int setrelief_render(setrelief_object_t set, bmp_rgba_object_t bitmap);
