// The four bitmap kinds every picture of the runtime is built on: the 1-bit
// hit mask, the 8-bit coverage plane, the colour bitmap and the colour-and-
// alpha bitmap (straight alpha), with placement, composition and transforms.
//
// All kinds are registry objects. Pixels live in one heap block per object,
// one plane after the other, each plane row after row with no padding; the
// mask is one bit array, most significant bit first, rows not padded to bytes.
// Operations return 1 on success and 0 on failure; a refused call changes
// nothing, and only a failed allocation may leave a target uninitialised.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(bmp);

using bmp_m_object_t = rootclass_object_t;
using bmp_a_object_t = rootclass_object_t;
using bmp_rgb_object_t = rootclass_object_t;
using bmp_rgba_object_t = rootclass_object_t;

// Width and height of a bitmap or a placed rectangle.
struct bmp_dim_t {
  int32_t width;
  int32_t height;
};

// A point in a target's pixel grid; may lie outside it.
struct bmp_pos_t {
  int32_t x;
  int32_t y;
};

// Columns x0..x1-1 and rows y0..y1-1.
struct bmp_area_t {
  int32_t x0;
  int32_t y0;
  int32_t x1;
  int32_t y1;
};

struct bmp_color_t {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// A background fill: kind 1 plain `colour_1`; kind 2 a checkerboard of
// tile_width x tile_height cells, `colour_1` at the cell on the offset.
struct bmp_pattern_t {
  int32_t kind;
  bmp_color_t colour_1;
  bmp_color_t colour_2;
  int32_t tile_width;
  int32_t tile_height;
  int32_t offset_x;
  int32_t offset_y;
};

constexpr int32_t bmp_max_side = 2048;

// --- life cycle ---------------------------------------------------------------
// create: a new uninitialised object, 0 when the class is full.
// destroy: frees the pixels and the object; 0 for a bad handle.
// is: 1 when the handle is a live object of the kind.
// clear: frees the pixels, the object becomes uninitialised; 0 for a bad handle.
// is_initialized: 1 when the object holds pixels; 0 otherwise or for a bad handle.
// full_copy: `target` becomes an exact copy of `source`; 0 with the target
//   unchanged when a handle is bad or the source uninitialised; 0 with the
//   target uninitialised when the allocation fails.
bmp_m_object_t bmp_m_object_create();
int bmp_m_object_destroy(bmp_m_object_t mask);
int bmp_m_object_is(bmp_m_object_t mask);
int bmp_m_clear(bmp_m_object_t mask);
int bmp_m_is_initialized(bmp_m_object_t mask);
int bmp_m_full_copy(bmp_m_object_t target, bmp_m_object_t source);

bmp_a_object_t bmp_a_object_create();
int bmp_a_object_destroy(bmp_a_object_t alpha);
int bmp_a_object_is(bmp_a_object_t alpha);
int bmp_a_clear(bmp_a_object_t alpha);
int bmp_a_is_initialized(bmp_a_object_t alpha);
int bmp_a_full_copy(bmp_a_object_t target, bmp_a_object_t source);

bmp_rgb_object_t bmp_rgb_object_create();
int bmp_rgb_object_destroy(bmp_rgb_object_t rgb);
int bmp_rgb_object_is(bmp_rgb_object_t rgb);
int bmp_rgb_clear(bmp_rgb_object_t rgb);
int bmp_rgb_is_initialized(bmp_rgb_object_t rgb);
int bmp_rgb_full_copy(bmp_rgb_object_t target, bmp_rgb_object_t source);

bmp_rgba_object_t bmp_rgba_object_create();
int bmp_rgba_object_destroy(bmp_rgba_object_t rgba);
int bmp_rgba_object_is(bmp_rgba_object_t rgba);
int bmp_rgba_clear(bmp_rgba_object_t rgba);
int bmp_rgba_is_initialized(bmp_rgba_object_t rgba);
int bmp_rgba_full_copy(bmp_rgba_object_t target, bmp_rgba_object_t source);

// --- init -----------------------------------------------------------------------
// Each sizes the object to `size` (each side 1..2048), dropping its old pixels.
// With `fill` every pixel gets the given value; without it the pixels are
// undefined and the value arguments must be 0 / null. 0 with the object
// unchanged when an argument is refused; 0 with it uninitialised when the
// allocation fails. An object already of that size keeps its pixel block.

// value != 0 sets every bit, 0 clears them.
int bmp_m_init(bmp_m_object_t mask, const bmp_dim_t* size, int32_t fill, int32_t value);
int bmp_a_init(bmp_a_object_t alpha, const bmp_dim_t* size, int32_t fill, uint8_t value);
// `colour` is required with fill and must be null without.
int bmp_rgb_init(bmp_rgb_object_t rgb, const bmp_dim_t* size, int32_t fill, const bmp_color_t* colour);
// `colour` is required with fill; without fill it must be null and alpha 0.
int bmp_rgba_init(bmp_rgba_object_t rgba, const bmp_dim_t* size, int32_t fill, const bmp_color_t* colour,
                  uint8_t alpha);

// --- get data -------------------------------------------------------------------
// Write the size, the byte or pixel count and pointers to the planes; each
// output may be null. The planes stay owned by the object and valid until it
// is next initialised, copied or converted into, cleared or destroyed; callers
// may write pixels through them. 0 for a bad handle or an uninitialised object.
int bmp_m_get_data(bmp_m_object_t mask, bmp_dim_t* size, uint32_t* byte_size, uint8_t** bits);
int bmp_a_get_data(bmp_a_object_t alpha, bmp_dim_t* size, uint32_t* byte_size, uint8_t** plane);
int bmp_rgb_get_data(bmp_rgb_object_t rgb, bmp_dim_t* size, uint32_t* pixel_count, uint8_t** red, uint8_t** green,
                     uint8_t** blue);
int bmp_rgba_get_data(bmp_rgba_object_t rgba, bmp_dim_t* size, uint32_t* pixel_count, uint8_t** red,
                      uint8_t** green, uint8_t** blue, uint8_t** alpha);

// 1 when both are initialised, hold as many pixels and all four planes are
// equal byte for byte (the widths are not compared); else 0.
int bmp_rgba_same_content(bmp_rgba_object_t a, bmp_rgba_object_t b);

// --- rectangle copies -------------------------------------------------------------
// `target` becomes the part of `source` inside `area`, clipped to the source.
// 0 with the target unchanged for a bad handle, a null area, an uninitialised
// source or an area that is empty or misses the source; 0 with the target
// uninitialised when the allocation fails.
int bmp_m_area_copy(bmp_m_object_t target, bmp_m_object_t source, const bmp_area_t* area);
int bmp_a_area_copy(bmp_a_object_t target, bmp_a_object_t source, const bmp_area_t* area);
int bmp_rgba_area_copy(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_area_t* area);

// --- conversions ----------------------------------------------------------------
// Conversions into a new target size the target to the source (0 with it
// uninitialised when the allocation fails); in-place ones need an initialised
// target of the source's size. Any refusal (bad handle, bad mode or pointer,
// uninitialised source, size mismatch) gives 0 with nothing changed.

// Mask bit set where alpha >= threshold (mode 1) or alpha > threshold (mode 2).
int bmp_m_init_from_a(bmp_m_object_t target, bmp_a_object_t source, uint8_t threshold, int32_t mode);
int bmp_m_fill_from_a(bmp_m_object_t target, bmp_a_object_t source, uint8_t threshold, int32_t mode);
// The same test on the alpha plane of a colour-and-alpha bitmap.
int bmp_m_init_from_rgba(bmp_m_object_t target, bmp_rgba_object_t source, uint8_t threshold, int32_t mode);
int bmp_m_fill_from_rgba(bmp_m_object_t target, bmp_rgba_object_t source, uint8_t threshold, int32_t mode);
// A copy of the source's alpha plane.
int bmp_a_init_from_rgba(bmp_a_object_t target, bmp_rgba_object_t source);
int bmp_a_fill_from_rgba(bmp_a_object_t target, bmp_rgba_object_t source);
// Copies of the colour planes, black where the source alpha is 0.
int bmp_rgb_init_from_rgba(bmp_rgb_object_t target, bmp_rgba_object_t source);
int bmp_rgb_fill_from_rgba(bmp_rgb_object_t target, bmp_rgba_object_t source);
// Every bit of the source inverted.
int bmp_m_invert_m(bmp_m_object_t target, bmp_m_object_t source);
// 255 where the bit is set, 0 elsewhere.
int bmp_a_fill_from_m(bmp_a_object_t target, bmp_m_object_t source);
// Set bits become (colour_on, alpha_on), clear bits (colour_off, alpha_off); a
// colour with alpha 0 is written black. Both colours are required.
int bmp_rgba_fill_from_m(bmp_rgba_object_t target, bmp_m_object_t source, const bmp_color_t* colour_on,
                         uint8_t alpha_on, const bmp_color_t* colour_off, uint8_t alpha_off);
// Every pixel gets `colour` (required) and the source's alpha; black where the
// alpha is 0.
int bmp_rgba_init_from_a(bmp_rgba_object_t target, bmp_a_object_t source, const bmp_color_t* colour);
// In place: the colour planes replaced by the source's, black where the
// target's alpha is 0.
int bmp_rgba_set_from_rgb(bmp_rgba_object_t target, bmp_rgb_object_t source);
// In place: the alpha plane replaced by the source's, black where it is 0.
int bmp_rgba_set_from_a(bmp_rgba_object_t target, bmp_a_object_t source);

// --- composition ----------------------------------------------------------------
// The placing operations put a source bitmap (or a rectangle of `size`) with
// the point `anchor` (1 top-left .. 9 bottom-right, column by column) on `pos`
// of the target and touch only the overlap. Unless a line says otherwise:
// 0 for a bad target handle; 0 for a bad source handle or an uninitialised
// target; 1 with nothing done for an uninitialised source; 0 for a null
// required pointer or an anchor outside 1..9; else 1, also when the placed
// rectangle misses the target.

// Mask bits: OR, AND (bits outside the overlap kept), and clear where set.
int bmp_m_insert_m_or(bmp_m_object_t target, bmp_m_object_t source, const bmp_pos_t* pos, int32_t anchor);
int bmp_m_insert_m_and(bmp_m_object_t target, bmp_m_object_t source, const bmp_pos_t* pos, int32_t anchor);
int bmp_m_insert_m_diff(bmp_m_object_t target, bmp_m_object_t source, const bmp_pos_t* pos, int32_t anchor);

// Every pixel of the placed `size` rectangle (sides 1..2048) becomes `value`.
int bmp_a_insert_alpha(bmp_a_object_t target, const bmp_dim_t* size, uint8_t value, const bmp_pos_t* pos,
                       int32_t anchor);
// d = s.
int bmp_a_insert_a_copy(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor);
// d = d + s - d*s/255.
int bmp_a_insert_a_or(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor);
// d = d*s/255 in the overlap and 0 everywhere else (the whole target when the
// source misses it); an uninitialised source changes nothing.
int bmp_a_insert_a_and(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor);
// d = d*(255-s)/255.
int bmp_a_insert_a_diff(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor);
// d = max(d, s).
int bmp_a_insert_a_sup(bmp_a_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor);
// d = 255 - d over the whole bitmap; 0 for a bad handle or uninitialised target.
int bmp_a_reverse_opacity(bmp_a_object_t target);
// d = d*opacity/100 truncated; opacity >= 100 keeps, <= 0 clears. 0 for a bad
// handle or an uninitialised target.
int bmp_a_adjust_opacity(bmp_a_object_t target, int32_t opacity);
// Writes opacity*255/100 (opacity 0..100) to `out`; 0 for a larger opacity or
// a null out.
int bmp_opacity_to_alpha(uint32_t opacity, uint8_t* out);

// The placed `size` rectangle (sides 1..2048) is painted with `colour`.
int bmp_rgb_insert_color(bmp_rgb_object_t target, const bmp_dim_t* size, const bmp_color_t* colour,
                         const bmp_pos_t* pos, int32_t anchor);
// Paints the whole target with the pattern. 0 for a bad handle, an
// uninitialised target, a null pattern, an unknown kind, a plain pattern with
// a second colour, tile or offset, or a checkerboard with a tile side <= 0.
int bmp_rgb_fill_pattern(bmp_rgb_object_t target, const bmp_pattern_t* pattern);
// Composes the colour-and-alpha source over the opaque target.
int bmp_rgb_insert_rgba(bmp_rgb_object_t target, bmp_rgba_object_t source, const bmp_pos_t* pos, int32_t anchor);
// Composes `colour` with the coverage of `source` over the opaque target.
// Unlike the others, an uninitialised source, a null colour or a failed
// allocation of its work bitmap gives 0.
int bmp_rgb_insert_a_and_color(bmp_rgb_object_t target, bmp_a_object_t source, const bmp_color_t* colour,
                               const bmp_pos_t* pos, int32_t anchor);

// replace != 0: placed pixels become the source's (transparent ones too);
// replace = 0: the source is composed over the target.
int bmp_rgba_insert_rgba(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_pos_t* pos,
                         int32_t anchor, int32_t replace);
// The clip rule: where the target's alpha is above 0 the source is composed
// over its colour as over an opaque pixel, and where it is 0 the colour
// becomes black; the target's alpha stays. Refusals as for insert_rgba.
int bmp_rgba_insert_rgba_clip(bmp_rgba_object_t target, bmp_rgba_object_t source, const bmp_pos_t* pos,
                              int32_t anchor);
// The target's alpha becomes the source's; black where it is 0.
int bmp_rgba_insert_a(bmp_rgba_object_t target, bmp_a_object_t source, const bmp_pos_t* pos, int32_t anchor);
// Composes `colour` (required) with the source's coverage over the target.
int bmp_rgba_insert_a_and_color(bmp_rgba_object_t target, bmp_a_object_t source, const bmp_color_t* colour,
                                const bmp_pos_t* pos, int32_t anchor);
// As above, but a target pixel that already has exactly `colour` keeps it and
// takes the larger of the two alphas.
int bmp_rgba_insert_a_and_color_compose(bmp_rgba_object_t target, bmp_a_object_t source,
                                        const bmp_color_t* colour, const bmp_pos_t* pos, int32_t anchor);
// The same rule for a placed `size` rectangle (sides 1..2048) of constant
// alpha and colour; alpha 0 changes nothing.
int bmp_rgba_insert_alpha_and_color_compose(bmp_rgba_object_t target, const bmp_dim_t* size, uint8_t alpha,
                                            const bmp_color_t* colour, const bmp_pos_t* pos, int32_t anchor);

// --- transforms -----------------------------------------------------------------
// Turns `source` by a quarter (clockwise when non-zero) into `target`, which
// must already be initialised to the turned size and be another object.
int bmp_a_quarter_turn(bmp_a_object_t target, bmp_a_object_t source, int32_t clockwise);
// Sizes `target` (another object) to the turned size and turns `source` into
// it. 0 for a bad handle, the same object, an uninitialised source or a failed
// allocation (target then uninitialised).
int bmp_rgba_quarter_turn(bmp_rgba_object_t target, bmp_rgba_object_t source, int32_t clockwise);
// `target` (another object) becomes `source` mirrored left-right and/or
// upside down (a copy when both flags are 0).
int bmp_rgba_flip(bmp_rgba_object_t target, bmp_rgba_object_t source, int32_t horizontal, int32_t vertical);
// `target` (another object) becomes `source` turned by `degrees` (-180..180,
// clockwise on screen) about the point of `anchor` (1..9); the target grows to
// hold the turned picture (not held to 2048). `position`, when given, receives
// the target pixel holding the rotation point. 0 for a refused argument (target
// unchanged) or a failed allocation (target uninitialised).
int bmp_rgba_rotate(bmp_rgba_object_t target, bmp_rgba_object_t source, int32_t degrees, int32_t anchor,
                    bmp_pos_t* position);
// The rotation point of `anchor` for a bitmap of `size`, in 16.16 edge
// coordinates, written to point[0] (x) and point[1] (y). 0 for a null pointer,
// a side outside 1..32767 or an anchor outside 1..9.
int bmp_rotate_get_source_rotation_center(const bmp_dim_t* size, int32_t anchor, int32_t* point);
// The geometry of turning a bitmap of `size` by `degrees` about `point` (16.16,
// two values): the turned size into `size_out`, the 16.16 translation into
// shift[0..1] and the target pixel of the point into `position` (both optional).
// 0 for a null size, point or size_out, a side outside 1..32767 or an angle
// outside -180..180.
int bmp_rotate_get_target_dim(const bmp_dim_t* size, const int32_t* point, int32_t degrees, bmp_dim_t* size_out,
                              int32_t* shift, bmp_pos_t* position);
