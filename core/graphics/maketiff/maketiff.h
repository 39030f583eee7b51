// The TIFF writer: any bitmap kind becomes a little-endian, uncompressed,
// 8-bit RGB TIFF file of one strip in a byte stream (164 + 3 x pixels bytes).
// Colour-and-alpha bitmaps are always flattened onto a background first.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "mstream/mstream.h"

ZPRT_UNIT_DECLARE(maketiff);

// Each replaces the content of `stream` with the TIFF file of the bitmap and
// returns 1; 0 (the stream's content then unspecified) for a stream or bitmap
// handle that does not resolve, an uninitialised bitmap, a failed allocation
// or a failed stream operation.

// Set bits white, clear bits black.
int maketiff_mstream_from_bmp_m(mstream_object_t stream, bmp_m_object_t mask);
// Each value as a grey level.
int maketiff_mstream_from_bmp_a(mstream_object_t stream, bmp_a_object_t alpha);
int maketiff_mstream_from_bmp_rgb(mstream_object_t stream, bmp_rgb_object_t rgb);
// The bitmap composed over `background` (required, and accepted by
// bmp_rgb_fill_pattern).
int maketiff_mstream_from_bmp_rgba(mstream_object_t stream, bmp_rgba_object_t rgba, const bmp_pattern_t* background);

// The shared writer: `n` = size->width x size->height pixels of three planes.
int internal_maketiff_do_mstream_from_rgb_planes(mstream_object_t stream, const bmp_dim_t* size, uint32_t n,
                                                 const uint8_t* red, const uint8_t* green, const uint8_t* blue);
