// The open-address dialog's state: its label texts, the address last typed
// or offered (a list of code points), the suggestion handed to the client,
// the error shown under the field (a label number and its text), and whether
// the dialog is opened and visible. One object; it belongs to the
// controller's thread.
#pragma once

#include <cstdint>

#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(vuiaccess);

using vuiaccess_object_t = rootclass_object_t;

// Labels of the dialog's texts.
constexpr uint32_t vuiaccess_label_title = 300;
constexpr uint32_t vuiaccess_label_information = 301;
constexpr uint32_t vuiaccess_label_placeholder = 302;
constexpr uint32_t vuiaccess_label_ok = 100;
constexpr uint32_t vuiaccess_label_cancel = 101;

// 1 when `label` is one the dialog shows under its field: 103, 303 to 308,
// 310 to 335 and 339.
constexpr int vuiaccess_is_error_label(int32_t label) {
  return label == 103 || (label >= 303 && label <= 308) || (label >= 310 && label <= 335) || label == 339 ? 1 : 0;
}

// --- state ----------------------------------------------------------------------

// A new state, not initialised, with its texts and input list; 0 when the
// class is full or the heap is exhausted. Owned by the caller.
vuiaccess_object_t vuiaccess_object_create();
// Destroys the state with its texts and list. 1, 0 for a bad handle.
int vuiaccess_object_destroy(vuiaccess_object_t state);
// 1 when `handle` is a live open-address dialog state.
int vuiaccess_object_is(vuiaccess_object_t handle);
// Zeroes every field, empties the texts and the input (not initialised). 1,
// 0 for a bad handle.
int vuiaccess_clear(vuiaccess_object_t state);
// Refuses (0, nothing changed) a bad handle or a label object that is not
// loaded; else clears, keeps `labels` and reads the title (300), information
// (301), placeholder (302), OK (100) and cancel (101) texts. 1; 0 with the
// five texts empty and not initialised when a label is missing.
int vuiaccess_init(vuiaccess_object_t state, zpuit_object_t labels);
// Reads the five texts again, and the error's text when an error is set. 1;
// 0 for an uninitialised state, or with the texts emptied when a label is
// missing.
int vuiaccess_update_language(vuiaccess_object_t state);

// The flags; set 0 or 1 (else 0, nothing changed). The queries answer 0 for
// an uninitialised state or a bad handle.
int vuiaccess_set_visibility(vuiaccess_object_t state, int32_t visible);
int vuiaccess_is_visible(vuiaccess_object_t state);
// Opened 1 / 0. 1, 0 for an uninitialised state.
int vuiaccess_open(vuiaccess_object_t state);
int vuiaccess_close(vuiaccess_object_t state);
int vuiaccess_is_opened(vuiaccess_object_t state);

// The state's own texts, borrowed (valid until the state is destroyed; their
// content changes with the state); 0 when uninitialised.
ustring_object_t vuiaccess_get_title_label(vuiaccess_object_t state);
ustring_object_t vuiaccess_get_text_information_label(vuiaccess_object_t state);
ustring_object_t vuiaccess_get_input_address_placeholder(vuiaccess_object_t state);
ustring_object_t vuiaccess_get_error_information_label(vuiaccess_object_t state);
ustring_object_t vuiaccess_get_ok_button_label(vuiaccess_object_t state);
ustring_object_t vuiaccess_get_cancel_button_label(vuiaccess_object_t state);

// Copies `code_points` as the input address. 1; 0 with the input unchanged
// for a bad list, a code point that is no character (ustring_is_unicode_char)
// or an uninitialised state.
int vuiaccess_set_input_address_value(vuiaccess_object_t state, nlist_int32_object_t code_points);
// The input address, borrowed; 0 when uninitialised.
nlist_int32_object_t vuiaccess_get_input_address_value(vuiaccess_object_t state);
// Writes the input address as a string into `out`. 1; 0 with `out`
// unchanged for a bad handle or an input that is not text (a code point
// outside Unicode's characters).
int vuiaccess_copy_input_address_text(vuiaccess_object_t state, ustring_object_t out);
// Copies `suggestion` as the suggestion. 1; 0 with nothing changed.
int vuiaccess_set_address_suggestion(vuiaccess_object_t state, ustring_object_t suggestion);
// The suggestion, borrowed; 0 when uninitialised.
ustring_object_t vuiaccess_get_address_suggestion(vuiaccess_object_t state);

// Shows error `label` under the field: reads its text and keeps the number.
// 1; 0 with nothing changed for a label the dialog does not show
// (vuiaccess_is_error_label), a label the table lacks or an uninitialised
// state.
int vuiaccess_raise_error(vuiaccess_object_t state, int32_t label);
// The error's label number; 0 when none is shown or uninitialised.
int32_t vuiaccess_get_error_label(vuiaccess_object_t state);
// Empties the input address and the error's text, and sets the error label
// to 0. 1, 0 for an uninitialised state.
int vuiaccess_reset_input_address_value(vuiaccess_object_t state);
