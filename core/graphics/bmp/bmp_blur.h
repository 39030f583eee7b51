// Blur and sharpening of colour-and-alpha bitmaps: the alpha-weighted box
// blur (three rounds of box filters, optionally enlarging its result so that
// nothing is cut off) and the alpha-aware 3 x 3 convolution.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

// Blur amounts along x and y, each 0..32.
struct bmp_blur_amounts_t {
  uint32_t horizontal;
  uint32_t vertical;
};

// Nine weights of a 3 x 3 neighbourhood in row order: above-left, above,
// above-right, left, centre, right, below-left, below, below-right.
struct bmp_kernel_t {
  int32_t weight[9];
};

constexpr uint32_t bmp_blur_max_amount = 32;

// How far a blur of `amount` (0..32) spreads on each side; -1 for a larger
// amount.
int32_t bmp_blur_extent(uint32_t amount);

// Blurs `source` into `target` (another object). With `alpha_only` non-zero
// only the alpha is blurred (the result's colours are then 0). With
// `keep_size` non-zero the result has the source's size; otherwise it grows by
// bmp_blur_extent of each amount on every side. `extent_x` and `extent_y`
// (either may be null) receive the two extents on success, also when the size
// is kept, and 0 when both amounts are 0 (the target is then an exact copy).
// Returns 1, or 0 for a bad handle, one object as target and source, an
// uninitialised source, null amounts, an amount above 32 or an enlarged side
// above 2048 (all with the target unchanged), or a failed allocation (target
// unchanged, except that a failed copy for amounts (0, 0) leaves it
// uninitialised).
int bmp_rgba_box_blur(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_blur_amounts_t* amounts,
                      int32_t alpha_only, int32_t keep_size, int32_t* extent_x, int32_t* extent_y);

// Filters the colours of `bitmap` in place with `kernel`, reading only the
// bitmap as it was: transparent pixels become black, neighbours outside the
// bitmap are the nearest border pixel, transparent neighbours are left out,
// and each colour is the weighted sum over the counted weights, truncated and
// clamped to 0..255. Alpha is unchanged. Returns 1, or 0 with the bitmap
// unchanged for a bad handle, a null kernel, an uninitialised bitmap or a
// failed allocation.
int bmp_rgba_apply_convolution_matrix(bmp_rgba_object_t bitmap, const bmp_kernel_t* kernel);
