// A rendered slide as it leaves slide production: the 640x480 picture with the
// area and centre of its visible pixels, and per button a rollover area with
// its pieces (hit mask and image) shown when the button is selected, when it
// is not, or always. The record owns deep copies of every bitmap put into it;
// readers get the record's own handles, valid until the record is cleared,
// and must not destroy them.
//
// A record is filled once after a clear: the raw data, the rollover extent,
// then each rollover in order with its piece extent and pieces. Used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(xrepresentation);

using xrepresentation_object_t = rootclass_object_t;

constexpr int32_t xrepresentation_max_rollovers = 128;
constexpr int32_t xrepresentation_max_pieces = 127;
constexpr uint32_t xrepresentation_max_instances = 1024;

// Piece kinds: by the visibility of the layer a piece comes from.
constexpr int32_t xrepresentation_piece_none = 100;
constexpr int32_t xrepresentation_piece_selected = 101;
constexpr int32_t xrepresentation_piece_not_selected = 102;
constexpr int32_t xrepresentation_piece_always = 103;

struct xrepresentation_raw_data_t {
  int32_t width;   // 640
  int32_t height;  // 480
  bmp_rgba_object_t image;
  int32_t visible_x, visible_y, visible_width, visible_height;
  int32_t centre_x, centre_y;
};

struct xrepresentation_rollover_data_t {
  int32_t x, y, width, height;
};

struct xrepresentation_piece_data_t {
  int32_t kind;
  int32_t x, y, width, height;  // on the slide
  bmp_m_object_t mask;          // of the rectangle's size
  bmp_rgba_object_t image;      // of the rectangle's size; none for kind 103
};

// A new empty record; 0 on failure.
xrepresentation_object_t xrepresentation_object_create();
// Releases every owned bitmap and the record. 1/0.
int xrepresentation_object_destroy(xrepresentation_object_t xr);
// 1 when `handle` is a live record.
int xrepresentation_object_is(rootclass_object_t handle);
// Releases every owned bitmap, rollover and piece; all words 0. 1/0.
int xrepresentation_clear(xrepresentation_object_t xr);
// Releases every rollover and piece and keeps the raw data, so that a refill
// of the same size copies its image into the kept pixels. 1/0.
int xrepresentation_clear_rollovers(xrepresentation_object_t xr);

// Stores the raw words and a copy of the image (no image when raw->image is
// not an initialised RGBA bitmap), replacing the former image; a former image
// of the same size takes the copy in its own pixels. 1; 0 with the record
// unchanged for a bad handle, a null `raw` or a failed copy.
int xrepresentation_set_raw_data(xrepresentation_object_t xr, const xrepresentation_raw_data_t* raw);
// As set_raw_data, but the record takes raw->image itself (an initialised RGBA
// bitmap other than its own) instead of a copy, for a caller done with it;
// *given_back receives the object to use in its place: the former image, or a
// new empty bitmap. 1; 0 with nothing changed.
int xrepresentation_take_raw_data(xrepresentation_object_t xr, const xrepresentation_raw_data_t* raw,
                                  bmp_rgba_object_t* given_back);
// n = 0: 1 with nothing changed. n in 1..128: releases every rollover and
// piece and prepares n empty rollovers. 0 otherwise (nothing changed).
int xrepresentation_set_rollover_extent(xrepresentation_object_t xr, int32_t n);
// Fills the next prepared rollover's area. 0 when all are filled.
int xrepresentation_set_rollover_data(xrepresentation_object_t xr, const xrepresentation_rollover_data_t* area);
// For a rollover already filled: n = 0 gives 1 with nothing changed; n in
// 1..127 releases its pieces and prepares n pieces of kind 100. 0 otherwise.
int xrepresentation_set_piece_extent(xrepresentation_object_t xr, int32_t rollover, int32_t n);
// Appends a piece to a filled rollover whose pieces are prepared and not all
// filled: kind 101..103, and a mask and an image, each either absent (not an
// initialised bitmap of its class) or exactly of the rectangle's size, since
// readers size their buffers from the rectangle. Stores copies. 1; 0 with
// nothing changed.
int xrepresentation_set_piece_data(xrepresentation_object_t xr, int32_t rollover,
                                   const xrepresentation_piece_data_t* piece);
// As set_piece_data, but the record takes the piece's mask and image (each a
// bitmap of its class or 0) themselves: the caller no longer owns them after
// a 1, and still does after a 0 (nothing changed).
int xrepresentation_take_piece_data(xrepresentation_object_t xr, int32_t rollover,
                                    const xrepresentation_piece_data_t* piece);

// The nine raw words (the image handle borrowed). 1/0.
int xrepresentation_get_raw_data(xrepresentation_object_t xr, xrepresentation_raw_data_t* out);
// Rollovers filled so far; -1 for a bad handle.
int32_t xrepresentation_get_rollover_count(xrepresentation_object_t xr);
// The area of filled rollover `index`. 1/0.
int xrepresentation_get_rollover_data(xrepresentation_object_t xr, int32_t index,
                                      xrepresentation_rollover_data_t* out);
// Pieces filled in rollover `rollover`; -1 when it is not a filled rollover.
int32_t xrepresentation_get_piece_count(xrepresentation_object_t xr, int32_t rollover);
// Filled piece `index` of rollover `rollover` (bitmaps borrowed). 1/0.
int xrepresentation_get_piece_data(xrepresentation_object_t xr, int32_t rollover, int32_t index,
                                   xrepresentation_piece_data_t* out);

// `target` becomes a deep copy of `source`, every rollover included (also one
// without pieces). 1 (at once for the same handle); 0 for a bad handle, or
// with the target empty when a copy fails.
int xrepresentation_full_copy(xrepresentation_object_t target, xrepresentation_object_t source);

// Helpers for the exchange records that take bitmaps in. *copy becomes a new
// copy of `source` when that is an initialised bitmap of its class, else 0.
// 1; 0 with *copy 0 when the copy fails (nothing left behind).
int xrepresentation_copy_rgba(bmp_rgba_object_t source, bmp_rgba_object_t* copy);
int xrepresentation_copy_m(bmp_m_object_t source, bmp_m_object_t* copy);
