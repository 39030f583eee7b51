// The about box's state: its title, information and close-button texts, the
// logo drawn for the main display's scale factor, and the box's visible and
// opened flags. One object; it belongs to the controller's thread.
//
// The information text keeps its "{%VERSION%}" placeholder: the front-end
// fills it with its own version.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(vuiabout);

using vuiabout_object_t = rootclass_object_t;

// Labels of the box: title, information, close button.
constexpr uint32_t vuiabout_label_title = 200;
constexpr uint32_t vuiabout_label_information = 201;
constexpr uint32_t vuiabout_label_close = 102;

// The logo rows: one square picture per scale factor (thousandths), its side
// in pixels.
constexpr int32_t vuiabout_scale_count = 7;
constexpr int32_t vuiabout_scales[vuiabout_scale_count] = {500, 625, 750, 1000, 1250, 1500, 2000};
constexpr int32_t vuiabout_logo_sides[vuiabout_scale_count] = {32, 40, 48, 64, 80, 96, 128};
// The scale factor whose logo the box has from its init.
constexpr int32_t vuiabout_initial_scale = 500;

// A new state, not initialised, with its texts and an empty logo; 0 when the
// class is full (one object) or the heap is exhausted. Owned by the caller.
vuiabout_object_t vuiabout_object_create();
// Destroys the state with its texts and logo. 1, 0 for a bad handle.
int vuiabout_object_destroy(vuiabout_object_t state);
// 1 when `handle` is a live about-box state.
int vuiabout_object_is(vuiabout_object_t handle);
// Not initialised, flags 0, texts emptied, logo emptied. 1, 0 for a bad handle.
int vuiabout_clear(vuiabout_object_t state);
// Refuses (0, nothing changed) a bad handle or a label object that is not
// loaded. Else clears, keeps `labels`, reads labels 200, 201 and 102 and
// draws the logo for scale factor 500: 1, initialised; 0 (cleared, not
// initialised) when a label is missing or the logo cannot be drawn.
int vuiabout_init(vuiabout_object_t state, zpuit_object_t labels);
// Reads the three labels again. 1; 0 for an uninitialised state, or with the
// three texts as they were when a label is missing.
int vuiabout_update_language(vuiabout_object_t state);
// Draws the logo of `scale` (one of vuiabout_scales). 1; 0 with the logo as
// it was for an uninitialised state, another factor or a failed decode.
int vuiabout_update_image(vuiabout_object_t state, int32_t scale);

// Visible 0 or 1 (else 0, nothing changed); 0 for an uninitialised state.
int vuiabout_set_visibility(vuiabout_object_t state, int32_t visible);
// The flags; 0 for an uninitialised state or a bad handle.
int vuiabout_is_visible(vuiabout_object_t state);
int vuiabout_is_opened(vuiabout_object_t state);
// Opened 1 / 0. 1, 0 for an uninitialised state.
int vuiabout_open(vuiabout_object_t state);
int vuiabout_close(vuiabout_object_t state);

// The state's own texts and logo, borrowed: valid until the state is
// destroyed (a language or image update changes their content, never the
// handle); 0 for an uninitialised state.
ustring_object_t vuiabout_get_title_label(vuiabout_object_t state);
ustring_object_t vuiabout_get_text_information_label(vuiabout_object_t state);
ustring_object_t vuiabout_get_close_button_label(vuiabout_object_t state);
bmp_rgba_object_t vuiabout_get_image_information(vuiabout_object_t state);
// The scale factor of the logo now held; 0 for an uninitialised state.
int32_t vuiabout_get_image_scale(vuiabout_object_t state);
// While held, each logo is decoded once and copied for later requests, as
// the pastille's frames are (vuipastille_pictures_hold).
int vuiabout_pictures_hold();
int vuiabout_pictures_release();
