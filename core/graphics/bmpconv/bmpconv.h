// Pixel buffers exchanged with the front-end: colour-and-alpha bitmaps packed
// into interleaved bytes (four channel orders, straight or premultiplied
// alpha) or four planes, mask bits copied out, and bitmaps filled back from
// such buffers or from PNG bytes.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(bmpconv);

// --- bitmap to buffer ---------------------------------------------------------------
// Each writes the initialised RGBA bitmap `rgba` into the caller's `buffer` of
// `size` bytes: 4 bytes a pixel, pixels row after row from the top-left, the
// channels in the order the name gives; premultiplied forms scale each colour
// by alpha/255 (rounded). 0 with the buffer untouched for a size of 0, a null
// buffer, a bad or uninitialised bitmap, or a size below 4 x pixels.
int bmpconv_buffer_rgba_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
int bmpconv_buffer_abgr_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
int bmpconv_buffer_argb_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
int bmpconv_buffer_bgra_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
int bmpconv_buffer_rgba_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
int bmpconv_buffer_abgr_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
int bmpconv_buffer_argb_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
int bmpconv_buffer_bgra_premultiplied_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
// The eight layouts above in their order, for packing from planes at hand.
constexpr int32_t bmpconv_layout_rgba = 0;
constexpr int32_t bmpconv_layout_abgr = 1;
constexpr int32_t bmpconv_layout_argb = 2;
constexpr int32_t bmpconv_layout_bgra = 3;
constexpr int32_t bmpconv_layout_rgba_premultiplied = 4;
constexpr int32_t bmpconv_layout_abgr_premultiplied = 5;
constexpr int32_t bmpconv_layout_argb_premultiplied = 6;
constexpr int32_t bmpconv_layout_bgra_premultiplied = 7;
// As those calls, from the red, green, blue and alpha planes of `count`
// pixels a caller already holds (as bmp_rgba_get_data hands them out), so
// that a bitmap is looked up once. 0 with the buffer untouched for a layout
// outside 0..7, a null plane or buffer, a size of 0 or below 4 x count.
int bmpconv_buffer_from_planes(int32_t layout, uint32_t count, const uint8_t* const planes[4], uint32_t size,
                               uint8_t* buffer);
// The red, green, blue and alpha planes back to back (4 x pixels bytes).
int bmpconv_buffer_planes_rgba_from_bmp(uint32_t size, uint8_t* buffer, bmp_rgba_object_t rgba);
// The mask's packed bits, (pixels - 1) / 8 + 1 bytes.
int bmpconv_buffer_plane_m_from_bmp_m(uint32_t size, uint8_t* buffer, bmp_m_object_t mask);

// --- buffer to bitmap ---------------------------------------------------------------
// Each sizes `rgba` to `dim` (sides 1..2048) and reads its pixels from the
// `size` bytes of `buffer`, laid out as the name gives. Premultiplied colours
// are divided back by alpha, rounded to nearest and capped at 255; a pixel of
// alpha 0 becomes (0, 0, 0, 0). 0 with the bitmap unchanged for a bad handle,
// a bad dim, a null buffer or a size below 4 x pixels; 0 with the bitmap
// uninitialised when its allocation fails.
int bmpconv_bmp_from_buffer_rgba(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer);
int bmpconv_bmp_from_buffer_abgr(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer);
int bmpconv_bmp_from_buffer_argb(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer);
int bmpconv_bmp_from_buffer_bgra(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size, const uint8_t* buffer);
int bmpconv_bmp_from_buffer_rgba_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer);
int bmpconv_bmp_from_buffer_abgr_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer);
int bmpconv_bmp_from_buffer_argb_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer);
int bmpconv_bmp_from_buffer_bgra_premultiplied(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                               const uint8_t* buffer);
int bmpconv_bmp_from_buffer_planes_rgba(bmp_rgba_object_t rgba, const bmp_dim_t* dim, uint32_t size,
                                        const uint8_t* buffer);

// Decodes the `length` bytes of a PNG file at `bytes` into `rgba` under a limit
// of 2048 x 2048 (the decoder's status code is not passed on). 0 for a null
// buffer, a length of 0 or above a byte stream's 16 MiB, a bad bitmap handle,
// or any decoding failure (the bitmap then holds what the decoder left).
int bmpconv_bmp_from_buffer_png(bmp_rgba_object_t rgba, uint32_t length, const uint8_t* bytes);
