// Shadow sets: up to four coloured, offset and optionally blurred copies of an
// image's shape, each handed back as an alpha mask with its colour, offset and
// blur extents for the caller to place behind the image.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "bmp/bmp_blur.h"

ZPRT_UNIT_DECLARE(setshadow);

using setshadow_object_t = rootclass_object_t;

constexpr uint32_t setshadow_max_shadows = 4;
constexpr uint32_t setshadow_max_blur = 32;

// A new empty set; 0 when the class is full.
setshadow_object_t setshadow_object_create();
// Destroys the set. 1, or 0 for a bad handle.
int setshadow_object_destroy(setshadow_object_t set);
// 1 when the handle is a live set.
int setshadow_object_is(setshadow_object_t set);
// Empties the set. 1, or 0 for a bad handle.
int setshadow_clear(setshadow_object_t set);
// `target` becomes an exact copy of `source`. 1, or 0 (target unchanged) for a
// bad handle.
int setshadow_full_copy(setshadow_object_t target, setshadow_object_t source);
// The number of shadows, -1 for a bad handle.
int32_t setshadow_get_count(setshadow_object_t set);

// Appends a shadow: `offset` from the image (right and down positive), `blur`
// radii each up to 32, `opacity` in percent (0..100). 1, or 0 with the set
// unchanged for a bad handle, a null pointer, a value above its limit or a
// set already holding four shadows.
int setshadow_add_shadow(setshadow_object_t set, const bmp_pos_t* offset, const bmp_color_t* colour,
                         const bmp_blur_amounts_t* blur, uint32_t opacity);

// Builds the mask of shadow `index` (0-based) from the alpha of `source` into
// `mask`: blurred (and so grown by the blur's extents on each side) when the
// shadow blurs, then scaled by its opacity. `colour` and `offset`, when not
// null, receive the shadow's colour and offset. When the shadow blurs,
// `extent_x` and `extent_y` (when not null) receive how far the mask reaches
// beyond the image on each side; otherwise they are left as they are, so
// callers set them to 0 first. The caller places the mask's top-left corner
// at the image's position plus the offset minus the extents.
// Returns 1; 0 for a bad handle, an index outside the set, an uninitialised
// source or a lack of memory, with no output written and the mask either as
// it was or (when its own allocation failed) uninitialised.
int setshadow_render(setshadow_object_t set, bmp_rgba_object_t source, int32_t index, bmp_a_object_t mask,
                     bmp_color_t* colour, bmp_pos_t* offset, int32_t* extent_x, int32_t* extent_y);
