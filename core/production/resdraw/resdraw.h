// Drawn-shape resources: a rectangle, a rounded rectangle or an ellipse,
// filled or outlined, in one colour over a transparent bitmap of the
// resource's size.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(resdraw);

using resdraw_object_t = rootclass_object_t;

constexpr uint32_t resdraw_max_instances = 1024;

constexpr int32_t resdraw_figure_rect = 1;
constexpr int32_t resdraw_figure_roundrect = 2;
constexpr int32_t resdraw_figure_ellipse = 3;

// A new uninitialised resource; 0 when the class is full or not registered.
resdraw_object_t resdraw_object_create();
// Destroys the resource. 1, or 0 for a bad handle.
int resdraw_object_destroy(resdraw_object_t res);
// 1 when the handle is a live resource.
int resdraw_object_is(resdraw_object_t res);
// Resets every field; the resource becomes uninitialised. 1, or 0 for a bad
// handle.
int resdraw_clear(resdraw_object_t res);

// Fills an uninitialised resource: `size` 1..2048 each side, `figure` 1..3,
// with `stroke` an outline of `thickness` pixels (non-zero) instead of the
// area, `rounding` the corner radii 0..2048 each (rounded rectangle only, may
// be null otherwise), `colour` required. 1, or 0 with nothing changed for a
// bad handle, an initialised resource or a value out of range.
int resdraw_init(resdraw_object_t res, const bmp_dim_t* size, int32_t figure, int32_t stroke, int32_t thickness,
                 const bmp_dim_t* rounding, const bmp_color_t* colour);

// Re-initialises `target` at the resource's size, filled with the colour at
// alpha 0, and composes the colour through the figure's coverage. The
// resource is not changed, so it may render again. 1; 0 for a bad handle, an
// uninitialised resource or an exhausted heap.
int resdraw_render(resdraw_object_t res, bmp_rgba_object_t target);
