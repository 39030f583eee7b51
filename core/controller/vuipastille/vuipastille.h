// The pastille's state: the floating round button's technical state,
// visibility, place, menu texts and animation. The animation walks a phase
// through cycles of 768 units (12 frames of 64 units) and decodes the frame
// on display from the pictures drawn at build time, one row of 12 frames per
// scale factor. One object; it belongs to the controller's thread.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(vuipastille);

using vuipastille_object_t = rootclass_object_t;

// The menu: labels 600 to 608, read by index 100 to 108.
constexpr uint32_t vuipastille_label_count = 9;
constexpr uint32_t vuipastille_first_label = 600;
constexpr int32_t vuipastille_first_index = 100;

// The frames: 12 per scale factor, each a square of the row's side.
constexpr int32_t vuipastille_frame_count = 12;
constexpr int32_t vuipastille_scale_count = 7;
constexpr int32_t vuipastille_scales[vuipastille_scale_count] = {500, 625, 750, 1000, 1250, 1500, 2000};
constexpr int32_t vuipastille_sides[vuipastille_scale_count] = {32, 40, 48, 64, 80, 96, 128};

// The animation: phase units per frame and per cycle, the units one second
// adds, and the longest elapsed time one step counts (a longer pause, such
// as a suspended machine, would overflow the product).
constexpr uint32_t vuipastille_frame_units = 64;
constexpr uint32_t vuipastille_cycle_units = 768;
constexpr uint32_t vuipastille_units_per_second = 1152;
constexpr uint32_t vuipastille_max_elapsed_ms = 1000;

// Technical states and position modes.
constexpr int32_t vuipastille_state_uninitialised = 1;
constexpr int32_t vuipastille_state_closed = 2;
constexpr int32_t vuipastille_state_opened = 3;
constexpr int32_t vuipastille_state_shown = 4;
constexpr int32_t vuipastille_pos_unset = 300;
constexpr int32_t vuipastille_pos_default = 301;
constexpr int32_t vuipastille_pos_mouse = 302;
constexpr int32_t vuipastille_pos_stored = 303;

// --- state ----------------------------------------------------------------------

// A new state, not initialised, with its texts and picture; 0 when the class
// is full or the heap is exhausted. Owned by the caller.
vuipastille_object_t vuipastille_object_create();
// Destroys the state with its texts and picture. 1, 0 for a bad handle.
int vuipastille_object_destroy(vuipastille_object_t state);
// 1 when `handle` is a live pastille state.
int vuipastille_object_is(vuipastille_object_t handle);
// Not initialised, technical state 2, position mode 300, place 0, screen
// and desktop -1, phase 0, texts and picture emptied. 1, 0 for a bad handle.
int vuipastille_clear(vuipastille_object_t state);
// Refuses (0, nothing changed) a bad handle or a label object that is not
// loaded (negative current language). Else clears, keeps `labels`, reads the
// nine menu texts and decodes frame 0 at scale 500; 1 and initialised, or 0
// (cleared, not initialised) when a text or the picture cannot be had.
int vuipastille_init(vuipastille_object_t state, zpuit_object_t labels);
// Reads the nine texts again. 1; 0 for an uninitialised state, or with
// every text emptied and the count 0 when a label is missing.
int vuipastille_update_language(vuipastille_object_t state);

// One animation step: the phase advances by `elapsed_ms` (counted up to
// 1,000) x 1152 / 1000 units, the fractions of a unit carried to the next
// step. A step past the cycle's end rests at phase 0, frame 0 when `finish`
// is set, else goes round again. The frame to show is phase / 64; it is
// decoded at `scale` (one of the seven factors) into the picture, with
// *changed 1, only when that frame or scale is not the one on display; else
// *changed is 0. 1, or 0 with nothing changed for an uninitialised state, a
// null `changed`, `finish` other than 0 or 1, another scale or a failed
// decode.
int vuipastille_update_image(vuipastille_object_t state, int32_t scale, uint32_t elapsed_ms, int32_t finish,
                             int32_t* changed);
// 1 when the phase is not 0 (the animation has not come to rest).
int vuipastille_is_update_image_in_motion(vuipastille_object_t state);
// The phase (0 to 767); 0 for an uninitialised state.
uint32_t vuipastille_get_phase(vuipastille_object_t state);

// The visible flag, 0 or 1 (else 0, nothing changed); is_visible answers 0
// for an uninitialised state.
int vuipastille_set_visibility(vuipastille_object_t state, int32_t visible);
int vuipastille_is_visible(vuipastille_object_t state);
// Technical state 2, 3 or 4 (else 0, nothing changed). The query answers 1
// for an uninitialised state or a bad handle.
int vuipastille_set_technical_state(vuipastille_object_t state, int32_t technical);
int32_t vuipastille_get_technical_state(vuipastille_object_t state);

// The picture on display, borrowed (valid until the state is destroyed; a
// step or an init changes its content); 0 for an uninitialised state.
bmp_rgba_object_t vuipastille_get_image(vuipastille_object_t state);
// The menu text of `index` (100 to 108 for labels 600 to 608), borrowed;
// 0 for an uninitialised state, another index or a text not read.
ustring_object_t vuipastille_get_label(vuipastille_object_t state, int32_t index);
// While held, each frame is decoded once and copied for later steps, so that
// a caller starting controller after controller (a test, a fuzzer) pays for
// the decoding once. Every hold (1) is matched by a release (1; 0 when
// nothing is held); the last release, or the unit's landing, frees them.
int vuipastille_pictures_hold();
int vuipastille_pictures_release();

// The position mode: set 301 to 303 only; get answers 300 when unset or
// uninitialised.
int vuipastille_set_pos_mode(vuipastille_object_t state, int32_t mode);
int32_t vuipastille_get_pos_mode(vuipastille_object_t state);
// The place; get refuses (0, outputs untouched) null outputs or an
// uninitialised state.
int vuipastille_set_pos(vuipastille_object_t state, int32_t x, int32_t y);
int vuipastille_get_pos(vuipastille_object_t state, int32_t* x, int32_t* y);
// The screen and virtual desktop ids: set 0 or more; get answers -1 when
// unset or uninitialised.
int vuipastille_set_screen_id(vuipastille_object_t state, int32_t id);
int32_t vuipastille_get_screen_id(vuipastille_object_t state);
int vuipastille_set_virtual_desktop_id(vuipastille_object_t state, int32_t id);
int32_t vuipastille_get_virtual_desktop_id(vuipastille_object_t state);
