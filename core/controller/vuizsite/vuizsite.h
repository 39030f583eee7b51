// The whole state of one site window: which site it shows and how its address
// reads, where the window stands, the site's audience properties, the current
// slide with its buttons and renderings, what reload, going back and the
// slide's timed next slide do, and the window's life-cycle state. The manager
// keeps sixteen of them, one per window slot, and one menu object with the
// labels of the windows' context menu. The unit also holds the table of the
// windows' pictures (progress-bar steps and way-out signs) at each scale.
//
// Setters copy what they are given and refuse, changing nothing, values out
// of range, empty texts where a text is required and handles of the wrong
// class; getters give the defaults named below on a bad handle. Strings, data
// sets, entries, bitmaps and records handed out by getters are the object's
// own, valid until the field is next set or the object cleared; callers must
// not destroy them. An object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "entry/entry.h"
#include "list/list.h"
#include "manizap/manizap.h"
#include "manucsr/manucsr.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "ustring/ustring.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(vuizsite);

using vuizsite_object_t = rootclass_object_t;
using vuizsite_menu_object_t = rootclass_object_t;

constexpr uint32_t vuizsite_max_instances = 16;

// Technical states.
constexpr int32_t vuizsite_state_none = 100;  // the getter's answer on a bad handle
constexpr int32_t vuizsite_state_free = 101;
constexpr int32_t vuizsite_state_opening = 102;
constexpr int32_t vuizsite_state_closing_unshown = 103;
constexpr int32_t vuizsite_state_open = 104;
constexpr int32_t vuizsite_state_closing_shown = 105;

// Window position modes: centred on the screen, at the mouse pointer, or at
// the stored position on the stored screen and desktop.
constexpr int32_t vuizsite_position_none = 300;
constexpr int32_t vuizsite_position_centred = 301;
constexpr int32_t vuizsite_position_pointer = 302;
constexpr int32_t vuizsite_position_stored = 303;

constexpr int32_t vuizsite_category_none = 200;
constexpr int32_t vuizsite_network_none = 300;
constexpr int32_t vuizsite_network_lookup = 301;
constexpr int32_t vuizsite_network_test = 304;
constexpr int32_t vuizsite_zsdl_version_none = 200;
constexpr int32_t vuizsite_zsdl_version_3 = 201;
constexpr int32_t vuizsite_encoding_none = 100;
constexpr int32_t vuizsite_encoding_utf8 = 101;
constexpr int32_t vuizsite_encoding_utf16 = 102;

// Slide file kinds.
constexpr int32_t vuizsite_file_none = 400;
constexpr int32_t vuizsite_file_static = 401;
constexpr int32_t vuizsite_file_dynamic = 402;
constexpr int32_t vuizsite_file_embedded = 403;

// Timed next-slide states.
constexpr int32_t vuizsite_next_none = 0;
constexpr int32_t vuizsite_next_set = 1;
constexpr int32_t vuizsite_next_counting = 2;

constexpr int32_t vuizsite_max_root_paths = 8;

// The window pictures: 18 per scale factor.
constexpr int32_t vuizsite_image_count = 18;
constexpr int32_t vuizsite_scale_count = 7;
constexpr int32_t vuizsite_scales[vuizsite_scale_count] = {500, 625, 750, 1000, 1250, 1500, 2000};

// Menu label indexes 100..115.
constexpr int32_t vuizsite_menu_first = 100;
constexpr int32_t vuizsite_menu_count = 16;

// A slide file: name, kind (400..403), cache flag (passed through) and its
// file-field data set.
struct vuizsite_file_info_t {
  ustring_object_t file_name;
  int32_t file_kind;
  int32_t cache;
  setdata_object_t fields;
};

// The timed next slide.
struct vuizsite_next_t {
  int32_t state;
  int32_t delay;  // milliseconds
  vuizsite_file_info_t file;
};

struct vuizsite_viewsource_t {
  ustring_object_t text;
  int32_t status;
  ustring_object_t message;
  int32_t line;
  int32_t column;
};

// --- life cycle -----------------------------------------------------------------

// A new object with every part made, in its initial state (free, no place,
// no site); 0 when any part can't be made (nothing left behind).
vuizsite_object_t vuizsite_object_create();
// Destroys every part and the object. 1/0.
int vuizsite_object_destroy(vuizsite_object_t site);
// 1 when `handle` is a live site window object.
int vuizsite_object_is(rootclass_object_t handle);
// Every field back to its initial value: strings, data sets, entries,
// renderings, the picture, the address and the path manager emptied, the
// button objects destroyed. 1/0.
int vuizsite_clear(vuizsite_object_t site);

// --- plain fields -----------------------------------------------------------------
// Flags take 0 or 1 and read 0 on a bad handle.

int vuizsite_set_visibility(vuizsite_object_t site, int32_t visible);
int32_t vuizsite_get_visibility(vuizsite_object_t site);
int vuizsite_set_error_slide(vuizsite_object_t site, int32_t error_slide);
int32_t vuizsite_get_error_slide(vuizsite_object_t site);
int vuizsite_set_refresh_error_representation(vuizsite_object_t site, int32_t refresh);
int32_t vuizsite_get_refresh_error_representation(vuizsite_object_t site);
int vuizsite_set_favourite(vuizsite_object_t site, int32_t favourite);
int32_t vuizsite_get_favourite(vuizsite_object_t site);
int vuizsite_set_adult(vuizsite_object_t site, int32_t adult);
int32_t vuizsite_get_adult(vuizsite_object_t site);
int vuizsite_set_secure(vuizsite_object_t site, int32_t secure);
int32_t vuizsite_get_secure(vuizsite_object_t site);
int vuizsite_set_country(vuizsite_object_t site, int32_t country);
int32_t vuizsite_get_country(vuizsite_object_t site);

// State 101..105; the getter gives 100 on a bad handle.
int vuizsite_set_technical_state(vuizsite_object_t site, int32_t state);
int32_t vuizsite_get_technical_state(vuizsite_object_t site);
// Any value; the getters give -1 on a bad handle.
int vuizsite_set_screen_id(vuizsite_object_t site, int32_t screen);
int32_t vuizsite_get_screen_id(vuizsite_object_t site);
int vuizsite_set_virtual_desktop_id(vuizsite_object_t site, int32_t desktop);
int32_t vuizsite_get_virtual_desktop_id(vuizsite_object_t site);
// Thousandths, any value; 0 on a bad handle.
int vuizsite_set_user_size(vuizsite_object_t site, int32_t size);
int32_t vuizsite_get_user_size(vuizsite_object_t site);
// Mode 301..303; the getter gives 300 on a bad handle.
int vuizsite_set_window_position_mode(vuizsite_object_t site, int32_t mode);
int32_t vuizsite_get_window_position_mode(vuizsite_object_t site);
// The stored place. The getter refuses null outputs. 1/0.
int vuizsite_set_window_position(vuizsite_object_t site, int32_t x, int32_t y);
int vuizsite_get_window_position(vuizsite_object_t site, int32_t* x, int32_t* y);
// Category 201..210; the getter gives 200 on a bad handle.
int vuizsite_set_linguistic_category(vuizsite_object_t site, int32_t category);
int32_t vuizsite_get_linguistic_category(vuizsite_object_t site);
// Type 301..304; the getter gives 300 on a bad handle.
int vuizsite_set_network_type(vuizsite_object_t site, int32_t type);
int32_t vuizsite_get_network_type(vuizsite_object_t site);
// -1 (none) or 0..100; the getter gives -1 on a bad handle.
int vuizsite_set_progression(vuizsite_object_t site, int32_t percent);
int32_t vuizsite_get_progression(vuizsite_object_t site);
// Only 201; the getter gives 200 on a bad handle.
int vuizsite_set_zsdl_version(vuizsite_object_t site, int32_t version);
int32_t vuizsite_get_zsdl_version(vuizsite_object_t site);
// 101 or 102; the getter gives 100 on a bad handle.
int vuizsite_set_zsdl_encoding(vuizsite_object_t site, int32_t encoding);
int32_t vuizsite_get_zsdl_encoding(vuizsite_object_t site);

// Live strings, copied (may be empty); the getters give the object's string
// (0 on a bad handle).
int vuizsite_set_notification(vuizsite_object_t site, ustring_object_t text);
ustring_object_t vuizsite_get_notification(vuizsite_object_t site);
int vuizsite_set_description(vuizsite_object_t site, ustring_object_t text);
ustring_object_t vuizsite_get_description(vuizsite_object_t site);

// --- address ------------------------------------------------------------------------

// Copies a live address and fills the network-name and site-name strings from
// it. 1; 0 with nothing changed.
int vuizsite_set_manizap_zivaron_address(vuizsite_object_t site, manizap_zivaron_address_object_t address);
manizap_zivaron_address_object_t vuizsite_get_manizap_zivaron_address(vuizsite_object_t site);
// Copy a non-empty string (an empty one is refused).
int vuizsite_set_address_ref_form(vuizsite_object_t site, ustring_object_t form);
int vuizsite_set_address_pref_form(vuizsite_object_t site, ustring_object_t form);
ustring_object_t vuizsite_get_address_ref_form(vuizsite_object_t site);
// The preferred form, then the network name and site name of the address.
ustring_object_t vuizsite_get_pref_form_za(vuizsite_object_t site);
ustring_object_t vuizsite_get_pref_form_nn(vuizsite_object_t site);
ustring_object_t vuizsite_get_pref_form_sn(vuizsite_object_t site);
// Background and foreground, red, green, blue each. Null pointers refused.
int vuizsite_set_address_colors(vuizsite_object_t site, const uint8_t background[3], const uint8_t foreground[3]);
int vuizsite_get_address_background(vuizsite_object_t site, uint8_t out[3]);
int vuizsite_get_address_foreground(vuizsite_object_t site, uint8_t out[3]);
// Copies an initialised RGBA bitmap. 1; 0 with nothing changed.
int vuizsite_set_address_picture(vuizsite_object_t site, bmp_rgba_object_t picture);
bmp_rgba_object_t vuizsite_get_address_picture(vuizsite_object_t site);

// --- resource paths -------------------------------------------------------------------

// The path manager made with the object; 0 on a bad handle.
manucsr_object_t vuizsite_get_manucsr_ref(vuizsite_object_t site);
// `count` 0..8 root-path texts, each a live string, all copied; the others
// emptied. 1; 0 with nothing changed.
int vuizsite_set_ucsr_path(vuizsite_object_t site, int32_t count, const ustring_object_t texts[]);
// The count (-1 on a bad handle) and text `index` below it (0 otherwise).
int32_t vuizsite_get_ucsr_path_count(vuizsite_object_t site);
ustring_object_t vuizsite_get_ucsr_path_ref(vuizsite_object_t site, int32_t index);
// A non-empty string, copied.
int vuizsite_set_network_id(vuizsite_object_t site, ustring_object_t id);
ustring_object_t vuizsite_get_network_id(vuizsite_object_t site);

// --- timed next slide ----------------------------------------------------------------

// State 0 clears the next slide; state 1 needs a delay other than 0, a
// non-empty file name, a kind 400..403 and a data set or 0 for its fields,
// and copies them; state 2 needs a delay other than 0, turns state 1 into 2
// (any other state stays) and takes the delay as the remaining one, keeping
// the file. 1; 0 with nothing changed for anything else.
int vuizsite_set_next(vuizsite_object_t site, const vuizsite_next_t* next);
// State, remaining delay and file (strings and data set borrowed). 1/0.
int vuizsite_get_next(vuizsite_object_t site, vuizsite_next_t* out);

// --- buttons and renderings ------------------------------------------------------------

// Makes the object's list of button records equal to `buttons`, an object
// list whose every item is a button record: records appended or destroyed
// from the end, then each copied in order. 1; 0 with nothing changed for a
// bad argument or when a new record can't be made; 0 with the list at its
// new length when a copy fails.
int vuizsite_set_button_list(vuizsite_object_t site, list_object_t buttons);
// The object's list (borrowed); 0 on a bad handle.
list_object_t vuizsite_get_button_list(vuizsite_object_t site);

// Copy a rendering of the current slide: the lead, its vignette and the one
// kept for an error slide. 1; 0 with nothing changed.
int vuizsite_set_lead_representation(vuizsite_object_t site, xrepresentation_object_t rendering);
int vuizsite_set_vignette_representation(vuizsite_object_t site, xrepresentation_object_t rendering);
int vuizsite_set_lead_representation_error(vuizsite_object_t site, xrepresentation_object_t rendering);
xrepresentation_object_t vuizsite_get_vignette_representation(vuizsite_object_t site);
// The error-case rendering when the current slide is an error slide and the
// switch is set, else the lead one; 0 on a bad handle.
xrepresentation_object_t vuizsite_get_lead_representation(vuizsite_object_t site);
// Flips the switch. 1/0.
int vuizsite_switch_representations_error(vuizsite_object_t site);
// The switch (0 on a bad handle).
int32_t vuizsite_get_representation_switch(vuizsite_object_t site);

// --- view source ------------------------------------------------------------------------

// Copies the source text (a live string) and takes the status code, line and
// column; the status message is left as it is.
int vuizsite_set_viewsource(vuizsite_object_t site, ustring_object_t text, int32_t status, int32_t line,
                            int32_t column);
// The five fields (strings borrowed). 1/0.
int vuizsite_get_viewsource_ref(vuizsite_object_t site, vuizsite_viewsource_t* out);

// --- reload and go back -----------------------------------------------------------------------

// Navigation 1..4; the getter gives 0 on a bad handle.
int vuizsite_set_reload_navigation(vuizsite_object_t site, int32_t navigation);
int32_t vuizsite_get_reload_navigation(vuizsite_object_t site);
// A non-empty file name, a kind 400..403, and a data set copied (0 empties it).
int vuizsite_set_reload_zsdl_file_info(vuizsite_object_t site, const vuizsite_file_info_t* file);
int vuizsite_get_reload_zsdl_file_info(vuizsite_object_t site, vuizsite_file_info_t* out);
// 0 empties the field, else an entry or a data set is copied.
int vuizsite_set_reload_entry(vuizsite_object_t site, entry_object_t entry);
entry_object_t vuizsite_get_reload_entry(vuizsite_object_t site);
int vuizsite_set_reload_session(vuizsite_object_t site, setdata_object_t session);
setdata_object_t vuizsite_get_reload_session(vuizsite_object_t site);
int vuizsite_set_actual_session(vuizsite_object_t site, setdata_object_t session);
setdata_object_t vuizsite_get_actual_session(vuizsite_object_t site);
// The go-back side as it was saved (borrowed); for the navigation 0 on a bad
// handle.
int32_t vuizsite_get_goback_navigation(vuizsite_object_t site);
int vuizsite_get_goback_zsdl_file_info(vuizsite_object_t site, vuizsite_file_info_t* out);
entry_object_t vuizsite_get_goback_entry(vuizsite_object_t site);
setdata_object_t vuizsite_get_goback_session(vuizsite_object_t site);

// Copies the reload side (navigation, file info, entry, session) to the go-back
// side; a data set that holds nothing is emptied there. Loading does the
// reverse. The actual session is not touched. 1; 0 with nothing changed.
int vuizsite_save_reload_to_goback(vuizsite_object_t site);
int vuizsite_load_goback_to_reload(vuizsite_object_t site);

// --- window pictures -------------------------------------------------------------------------

// Decodes picture `index` (0..17) drawn for `scale` (one of vuizsite_scales)
// into `rgba` and writes its id. 1; 0 with *id unchanged for any other index
// or scale, a bitmap that is not one, or a null `id`.
int vuizsite_get_resource_image(int32_t index, int32_t scale, bmp_rgba_object_t rgba, int32_t* id);
// While held, each picture is decoded once and copied for later requests, so
// that a caller starting controller after controller (a test, a fuzzer)
// pays for the decoding once. Every hold (1) is matched by a release (1; 0
// when nothing is held); the last release, or the unit's landing, frees the
// pictures.
int vuizsite_pictures_hold();
int vuizsite_pictures_release();

// --- the context menu ---------------------------------------------------------------------------

// The one menu object; 0 when it exists already or can't be made.
vuizsite_menu_object_t vuizsite_menu_object_create();
int vuizsite_menu_object_destroy(vuizsite_menu_object_t menu);
int vuizsite_menu_object_is(rootclass_object_t handle);
// Not initialised, labels emptied. 1/0.
int vuizsite_menu_clear(vuizsite_menu_object_t menu);
// Takes a label object with a current language and loads the sixteen labels.
// 1; 0 with the menu not initialised.
int vuizsite_menu_init(vuizsite_menu_object_t menu, zpuit_object_t labels);
// Reloads the labels of an initialised menu. Stops at the first label it can't
// load: every label emptied, count 0, 0.
int vuizsite_menu_update_language(vuizsite_menu_object_t menu);
// Labels loaded (0 on a bad handle).
int32_t vuizsite_menu_get_label_count(vuizsite_menu_object_t menu);
// Label `index` (100..115) of an initialised menu (borrowed); 0 otherwise.
ustring_object_t vuizsite_menu_get_label(vuizsite_menu_object_t menu, int32_t index);
