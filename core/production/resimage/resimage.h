// Image resources: a decoded picture placed into a bitmap of the resource's
// size by one of five aspects, and the stepwise resize that image and pixel
// resources share.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"

ZPRT_UNIT_DECLARE(resimage);

using resimage_object_t = rootclass_object_t;

constexpr uint32_t resimage_max_instances = 1024;

constexpr int32_t resimage_aspect_base = 101;    // fitted whole, free bands transparent
constexpr int32_t resimage_aspect_spread = 102;  // stretched to the size
constexpr int32_t resimage_aspect_zoom = 103;    // fitted to cover, the overflow cut
constexpr int32_t resimage_aspect_echo = 104;    // fitted whole, repeated along the free axis
constexpr int32_t resimage_aspect_tile = 105;    // repeated at its own size from an origin
constexpr int32_t resimage_selection_entire = 201;
constexpr int32_t resimage_selection_extract = 202;

// The most a resize may grow or shrink a side: ten steps of a factor two.
constexpr int32_t resimage_max_resize_factor = 1024;

// A new uninitialised resource; 0 when the class is full or not registered.
resimage_object_t resimage_object_create();
// Destroys the resource (never the picture). 1, or 0 for a bad handle.
int resimage_object_destroy(resimage_object_t res);
// 1 when the handle is a live resource.
int resimage_object_is(resimage_object_t res);
// Resets every field and forgets the picture; the resource becomes
// uninitialised. 1, or 0 for a bad handle.
int resimage_clear(resimage_object_t res);

// Fills an uninitialised resource: `size` 1..2048 each side; `aspect`
// 101..105; `adjust` -100..100 (where a fitted picture sits on its free axis:
// start, centre, end); for tile an `origin` 0..2047 each (else may be null);
// `selection` 201, or 202 with `bounds` x0, y0 0..2047 and x0 < x1 <= 2048,
// y0 < y1 <= 2048 (x1, y1 exclusive); `picture` an initialised RGBA bitmap,
// borrowed: it must stay alive, unchanged, until the last render. 1, or 0 with
// nothing changed for a bad handle, an initialised resource or a value out of
// range.
int resimage_init(resimage_object_t res, const bmp_dim_t* size, int32_t aspect, int32_t adjust,
                  const bmp_pos_t* origin, int32_t selection, const bmp_area_t* bounds, bmp_rgba_object_t picture);

// Re-initialises `target` (not the picture) at the resource's size and places
// the picture in it; an extract starting right of or below the picture gives
// a fully transparent result. The resource is not changed. 1; 0 for a bad
// handle, an uninitialised resource, a picture no longer alive, a resize by
// more than 1024 or an exhausted heap.
int resimage_render(resimage_object_t res, bmp_rgba_object_t target);

// The number of resize steps from `from` to `to` pixels (both above 0): 0 for
// equal lengths, else 1..10 steps each within a factor of two; -1 when the
// change exceeds a factor of 1024 or a length is not above 0.
int32_t resimage_resize_steps(int32_t from, int32_t to);

// `target` (not `source`) becomes the initialised `source` resized to `size`
// (1..2048 each side): a copy when the sizes match, else the width's steps
// then the height's, each a bilinear resize along one axis. 1; 0 for a bad
// handle or size, a change beyond a factor of 1024 (target unchanged) or an
// exhausted heap.
int resimage_resize_rgba(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_dim_t* size);
