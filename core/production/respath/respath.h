// Path resources: a vector path of jumps, lines, conics and cubics, mapped
// from its crop box into a bitmap of the resource's size, then filled or
// stroked in one colour over transparency.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(respath);

using respath_object_t = rootclass_object_t;

constexpr uint32_t respath_max_instances = 1024;
constexpr int32_t respath_max_segments = 1333;

// Which box of the path's coordinates fills the resource.
constexpr int32_t respath_crop_none = 1;    // 0..2048 on both axes
constexpr int32_t respath_crop_auto = 2;    // the box of every point added
constexpr int32_t respath_crop_custom = 3;  // the corners given at init
constexpr int32_t respath_fill_non_zero = 1;
constexpr int32_t respath_fill_even_odd = 2;

// A new uninitialised resource; 0 when the class is full or not registered.
respath_object_t respath_object_create();
// Destroys the resource and its segments. 1, or 0 for a bad handle.
int respath_object_destroy(respath_object_t res);
// 1 when the handle is a live resource.
int respath_object_is(respath_object_t res);
// Frees the segments and resets every field; the resource becomes
// uninitialised. 1, or 0 for a bad handle.
int respath_clear(respath_object_t res);

// Clears the resource, then fills it: `size` 1..2048 each side; `crop` 1..3,
// for custom with `corners` x0, y0 0..2047 and x0 < x1 <= 2048,
// y0 < y1 <= 2048 (else may be null); with `stroke` an outline `thickness`
// pixels wide (non-zero) whose contours are closed when `close`, else a fill
// by `fill_rule` 1 or 2 (checked in both cases); with `spread` the box is
// stretched to the resource, else `adjust` -100..100 places it on the axis
// with free space; `colour` required; room for `capacity` (0..1333)
// segments. 1; 0 with the resource cleared for a bad value or an exhausted
// heap (0 and nothing changed for a bad handle).
int respath_init(respath_object_t res, const bmp_dim_t* size, int32_t crop, const bmp_area_t* corners,
                 int32_t stroke, int32_t spread, int32_t thickness, int32_t close, int32_t fill_rule, int32_t adjust,
                 const bmp_color_t* colour, int32_t capacity);

// Each appends a segment with coordinates of 0 or more: a jump starts a new
// contour; a line, a conic (control point then end point) or a cubic (two
// control points then the end point) continues it and may not come first.
// With auto crop every point widens the box. 1, or 0 with nothing changed for
// a bad handle, an uninitialised or full resource, a negative coordinate or a
// first segment that is not a jump.
int respath_add_jump_to(respath_object_t res, int32_t x, int32_t y);
int respath_add_line_to(respath_object_t res, int32_t x, int32_t y);
int respath_add_conic_to(respath_object_t res, int32_t x1, int32_t y1, int32_t x, int32_t y);
int respath_add_cubic_to(respath_object_t res, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y);

// Re-initialises `target` at the resource's size, filled with the colour at
// alpha 0, and composes the colour through the path's coverage; a box without
// room (or of zero width or height when filling) draws nothing. The resource
// is not changed. 1; 0 for a bad handle, an uninitialised resource, no
// segment, a point mapped more than 262,144 pixels away, or an exhausted heap.
int respath_render(respath_object_t res, bmp_rgba_object_t target);
