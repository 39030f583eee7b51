// The slide composer: builds the 640 x 480 picture of a slide from its
// rendered layers and, per button, a rollover of pieces (hit mask and, for the
// button's selected and not-selected layers, the image of that part of the
// slide in the button's selected look). Once every layer is in, it finds the
// visible area, trims the pieces to it and hands the result out as an
// xrepresentation. Used by one slide task on its worker thread.
//
// Calling order: init; then for each layer in document order either
// add_layer, or for a button's layers begin_button, add_layer_of_button for
// each, end_button; one button open at a time; then fill_xrepresentation.
#pragma once

#include <cstdint>

#include "layer/layer.h"
#include "rootclass/rootclass.h"
#include "xrepresentation/xrepresentation.h"

ZPRT_UNIT_DECLARE(representation);

using representation_object_t = rootclass_object_t;

constexpr uint32_t representation_max_instances = 1024;
constexpr int32_t representation_max_layers = 128;
constexpr int32_t representation_max_buttons = 32;
constexpr int32_t representation_max_button_layers = 16;
constexpr int32_t representation_width = 640;
constexpr int32_t representation_height = 480;

// The kind of piece a button layer makes (xrepresentation_piece_*): its
// visible code + 70, none for a code outside the family.
int32_t representation_piece_kind(layer_visible_t visible);

// A new composer with its 640 x 480 canvas; 0 on failure (nothing left).
representation_object_t representation_object_create();
// Clears and destroys the composer with its canvas. 1/0.
int representation_object_destroy(representation_object_t rep);
// 1 when `handle` is a live composer.
int representation_object_is(rootclass_object_t handle);
// Destroys every piece, the buttons and the snapshot, empties the canvas;
// the composer becomes uninitialised. 1/0.
int representation_clear(representation_object_t rep);

// Clears, makes the canvas transparent and prepares `button_count` (0..32)
// buttons for `layer_capacity` (0..128) layers in all, button layers
// included. 0 with nothing changed for a value out of range; 0 with the
// composer cleared when the canvas cannot be made.
int representation_init(representation_object_t rep, int32_t layer_capacity, int32_t button_count);
// Composes a rendered layer outside any button into the canvas and into the
// pieces of completed buttons, whose hits it takes where it is reactive (add
// and clip). Needs room for one more layer. 1/0.
int representation_add_layer(representation_object_t rep, layer_object_t layer);
// Opens button `index` (not begun, below the button count) for `layer_count`
// (1..16) layers that fit the remaining capacity, while no button is open:
// takes the snapshot of the canvas for the button's selected look. 1/0.
int representation_begin_button(representation_object_t rep, int32_t index, int32_t layer_count);
// Adds a rendered button layer to the open button `index`, making its piece.
// 1/0. A failure halfway may leave the canvas and pieces partly changed.
int representation_add_layer_of_button(representation_object_t rep, int32_t index, layer_object_t layer);
// Closes the open button `index` once it has all its layers. 1/0.
int representation_end_button(representation_object_t rep, int32_t index);
// With every layer added and every button completed, `xrep` (cleared first)
// receives the canvas, the visible area and centre, and each button's
// rollover with its used pieces. 0 with the xrepresentation cleared on a
// failure.
int representation_fill_xrepresentation(representation_object_t rep, xrepresentation_object_t xrep);
// As fill_xrepresentation, for a composer done with its slide: hands the
// canvas and the used pieces over instead of copying them, and leaves the
// composer cleared (a canvas object kept for the next init). 0 with the
// xrepresentation cleared on a failure, and the composer cleared too once
// its canvas was handed over.
int representation_hand_xrepresentation(representation_object_t rep, xrepresentation_object_t xrep);
