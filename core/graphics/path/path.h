// Vector paths: straight lines and quadratic and cubic Bezier curves, built
// point by point, and turned into anti-aliased coverage in an alpha bitmap:
// the filled area under the non-zero or even-odd rule, or a stroke with round
// caps and joins. Drawing goes through the font library's stroker and
// anti-aliasing rasteriser (the libft unit).
//
// Coordinates are in 1/64 pixel, x to the right and y downwards; (0, 0) is
// the centre of the bitmap's top-left pixel.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(path);

using path_object_t = rootclass_object_t;

// The most points a path may hold, its start point included.
constexpr int32_t path_max_capacity = 4000;

// A new uninitialised path; 0 when the class is full.
path_object_t path_object_create();
// Frees the path's segments and the path. 1, or 0 for a bad handle.
int path_object_destroy(path_object_t path);
// 1 when the handle is a live path.
int path_object_is(path_object_t path);
// Frees the segments; the path becomes uninitialised. 1, or 0 for a bad handle.
int path_clear(path_object_t path);

// Starts the path afresh at (start_x, start_y) with room for `capacity`
// points (0..4000) counting the start point; earlier segments are dropped.
// 1; 0 with the path unchanged for a bad handle or capacity; 0 with the path
// uninitialised when the room cannot be allocated.
int path_init(path_object_t path, int32_t capacity, int32_t start_x, int32_t start_y);

// Each appends one segment. A jump starts a new contour at (x, y); a line
// runs to (x, y); a conic ends at (x1, y1) with control point (x2, y2); a
// cubic ends at (x1, y1) with control points (x2, y2) then (x3, y3). Jumps
// and lines take one point, conics two and cubics three. 1, or 0 with the
// path unchanged for a bad handle, an uninitialised path or too few points
// left.
int path_jump_to(path_object_t path, int32_t x, int32_t y);
int path_line_to(path_object_t path, int32_t x, int32_t y);
int path_conic_to(path_object_t path, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int path_cubic_to(path_object_t path, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

// Fills the path's area (contours closed) into the whole of `bitmap`, under
// the non-zero winding rule, or the even-odd rule when `even_odd` is not 0.
// A path without segments clears the bitmap. Returns 1; 0 for a bad handle,
// an uninitialised path or bitmap (both then unchanged), a lack of memory for
// the outline (bitmap unchanged) or a rendering that the rasteriser reports as
// failed (bitmap cleared: never a partly written one).
int path_area_bmp_a(path_object_t path, bmp_a_object_t bitmap, int32_t even_odd);

// Strokes the path into the whole of `bitmap` with a round pen of radius
// `thickness` (1/64 pixel; the stroke is twice as wide), round caps and
// joins; contours are closed back to their first point when `closed` is not
// 0. A thickness of 0 or less, or a path without segments, clears the bitmap.
// Returns 1; 0 for a bad handle, an uninitialised path or bitmap (both then
// unchanged), a lack of memory for the outline or the stroke's arrays (bitmap
// unchanged), or when the stroker fails or reports a stroke of more than
// 32,767 points or contours, or the rasteriser fails (bitmap cleared).
int path_curve_bmp_a(path_object_t path, bmp_a_object_t bitmap, int32_t closed, int32_t thickness);
