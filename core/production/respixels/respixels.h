// Pixel resources: a grid of pixels written inline in a slide document, one
// at a time in row order, then resized to the resource's size.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(respixels);

using respixels_object_t = rootclass_object_t;

constexpr uint32_t respixels_max_instances = 1024;

// How each pixel is written.
constexpr int32_t respixels_format_rgba = 1;  // colour and alpha
constexpr int32_t respixels_format_rgb = 2;   // colour; the alpha given at init
constexpr int32_t respixels_format_ya = 3;    // grey and alpha
constexpr int32_t respixels_format_y = 4;     // grey; the alpha given at init
constexpr int32_t respixels_format_a = 5;     // alpha; the colour given at init

// A new uninitialised resource; 0 when the class is full or not registered.
respixels_object_t respixels_object_create();
// Destroys the resource and its pixels. 1, or 0 for a bad handle.
int respixels_object_destroy(respixels_object_t res);
// 1 when the handle is a live resource.
int respixels_object_is(respixels_object_t res);
// Frees the pixels and resets every field; the resource becomes
// uninitialised. 1, or 0 for a bad handle.
int respixels_clear(respixels_object_t res);

// Fills an uninitialised resource: `size` above 0 each side; a grid of
// `columns` x `rows` (each 1..2048) of zeroed pixels; `format` 1..5; `colour`
// (required for format 5, else may be null) and `alpha` (used by formats 2
// and 4). 1, or 0 with nothing changed for a bad handle, an initialised
// resource, a value out of range or an exhausted heap.
int respixels_init(respixels_object_t res, const bmp_dim_t* size, int32_t columns, int32_t rows, int32_t format,
                   const bmp_color_t* colour, uint8_t alpha);

// Each appends the next pixel in the resource's own format: rgba a colour
// (required) and alpha; rgb a colour (alpha from init); ya a grey value and
// alpha; y a grey value (alpha from init); a an alpha (colour from init).
// 1, or 0 with nothing changed for a bad handle, an uninitialised resource,
// another format or a grid already complete.
int respixels_add_rgba(respixels_object_t res, const bmp_color_t* colour, uint8_t alpha);
int respixels_add_rgb(respixels_object_t res, const bmp_color_t* colour);
int respixels_add_ya(respixels_object_t res, uint8_t value, uint8_t alpha);
int respixels_add_y(respixels_object_t res, uint8_t value);
int respixels_add_a(respixels_object_t res, uint8_t alpha);

// Re-initialises `target` at the resource's size: the grid, taken as it was
// written, resized by the stepwise resize (a copy when the sizes match). The
// resource is not changed. 1; 0 for a bad handle, an incomplete grid, a size
// above 2048, a resize by more than 1024 or an exhausted heap.
int respixels_render(respixels_object_t res, bmp_rgba_object_t target);
