// Resizing a colour-and-alpha bitmap along one axis at a time, by a factor
// between one half and two, with alpha-weighted bilinear interpolation in
// 16.16 fixed point. Larger changes are chains of such steps.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(bilinear);

// `target` (any RGBA object, initialised or not, possibly `source` itself)
// becomes the initialised `source` resized to size->width in mode 1 or
// size->height in mode 2, the other side kept. Both sides of `size` must lie
// in 1..2048 and within a factor of two of the source's sides, whichever mode.
// A distinct target is written directly (its pixels reused when it already
// has the result's size); in place the result goes through a work bitmap.
// 0 with the target unchanged for a refused argument or a failed work
// allocation; 0 with it uninitialised when its own allocation or the final
// copy fails.
int bilinear_resize_rgba(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t* size, int32_t mode);

// The same step between bare planes (red, green, blue, alpha), for callers
// that chain steps through buffers of their own: `out`, planes of the resized
// size, receives `in`, planes of `source_size`, resized to `length` along the
// width (mode 1) or the height (mode 2). The planes must not overlap. 1; 0,
// writing nothing, for a null pointer, a bad mode, or sizes outside 1..2048 or
// beyond a factor of two.
int bilinear_resize_planes(uint8_t* const out[4], const uint8_t* const in[4], const bmp_dim_t* source_size,
                           int32_t length, int32_t mode);

// The first pixel of the resize of `source_size` to `resized_size` (mode as
// above) that draws on the source pixel `source_position`, written to
// `position`. 0 for a null pointer, a source position outside the source, a
// bad mode, or sizes a resize would refuse.
int bilinear_get_resized_pos(bmp_pos_t* position, const bmp_pos_t* source_position, const bmp_dim_t* resized_size,
                             const bmp_dim_t* source_size, int32_t mode);
