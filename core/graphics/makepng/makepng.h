// The PNG writer: any bitmap kind becomes a complete PNG file in a byte
// stream, 8-bit RGB or RGBA, not interlaced, unfiltered, in one zlib-
// compressed IDAT chunk. A colour-and-alpha bitmap may first be flattened
// onto a background pattern.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

ZPRT_UNIT_DECLARE(makepng);

// Each replaces the content of `stream` with the PNG file of the bitmap and
// returns 1; 0 (the stream's content then unspecified) for a stream or bitmap
// handle that does not resolve, an uninitialised bitmap, a failed allocation
// or compression, or raw rows above the 16 MiB of a stream (an RGBA image of
// 2048 x 2048 does not fit; 2047 x 2047 and any RGB image up to 2048 x 2048 do).
// `with_alpha` non-zero writes colour type 6 with every alpha 255, else type 2.

// Set bits white, clear bits black.
int makepng_mstream_from_bmp_m(mstream_object_t stream, bmp_m_object_t mask, int32_t with_alpha);
// Each value as a grey level.
int makepng_mstream_from_bmp_a(mstream_object_t stream, bmp_a_object_t alpha, int32_t with_alpha);
int makepng_mstream_from_bmp_rgb(mstream_object_t stream, bmp_rgb_object_t rgb, int32_t with_alpha);
// Without a background: colour type 6 with the bitmap's straight alpha. With
// one: the bitmap composed over the pattern (which bmp_rgb_fill_pattern must
// accept), written as type 2 when `without_alpha` is non-zero, else as type 6
// with alpha 255.
int makepng_mstream_from_bmp_rgba(mstream_object_t stream, bmp_rgba_object_t rgba, const bmp_pattern_t* background,
                                  int32_t without_alpha);

// The shared writer: `n` = size->width x size->height pixels from the three
// colour planes and, when `alpha` is not null, the alpha plane (type 6); a
// null alpha with `with_alpha` writes type 6 with alpha 255, else type 2.
int internal_makepng_do_mstream_from_rgba_planes(mstream_object_t stream, const bmp_dim_t* size, uint32_t n,
                                                 const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                                                 const uint8_t* alpha, int32_t with_alpha);
