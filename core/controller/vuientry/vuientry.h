// The entry form's state: the form a slide button opens so that the user
// fills one input field of the site before the button's slide is asked for
// with the value. It keeps the form's nine label texts, its title (the
// address of the site that opened it), a copy of the button's entry whose
// value the submit fills, and the slide file the submit asks for. One
// object; it belongs to the controller's thread.
//
// The entry may hold a concealed value: this unit never traces it, and the
// reset and the clear wipe it (the entry's own clear does).
#pragma once

#include <cstdint>

#include "entry/entry.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(vuientry);

using vuientry_object_t = rootclass_object_t;

// The form's texts in the order the language command hands them over, with
// their labels.
enum vuientry_text : uint32_t {
  vuientry_text_previous,
  vuientry_text_next,
  vuientry_text_reset,
  vuientry_text_continue,
  vuientry_text_submit,
  vuientry_text_cancel,
  vuientry_text_mandatory,
  vuientry_text_optional,
  vuientry_text_none,
  vuientry_text_count,
};
constexpr uint32_t vuientry_labels[vuientry_text_count] = {700, 701, 702, 703, 704, 101, 705, 706, 707};

// Slide file kinds: none, then the static, dynamic and embedded files.
constexpr int32_t vuientry_file_none = 400;
constexpr int32_t vuientry_file_static = 401;
constexpr int32_t vuientry_file_dynamic = 402;
constexpr int32_t vuientry_file_embedded = 403;

// The slide file the submit asks for: its name, kind (400 to 403), the
// button's cache flag (passed through) and its file-field data set (may be
// uninitialised: no fields).
struct vuientry_file_info_t {
  ustring_object_t file_name;
  int32_t file_kind;
  int32_t cache;
  setdata_object_t fields;
};

// --- life cycle -------------------------------------------------------------------

// A new state, not initialised, with its texts, title, entry, file name and
// data set; 0 when the class is full or the heap is exhausted. Owned by the
// caller.
vuientry_object_t vuientry_object_create();
// Destroys the state and everything it made (a concealed value wiped). 1, 0
// for a bad handle.
int vuientry_object_destroy(vuientry_object_t state);
// 1 when `handle` is a live entry-form state.
int vuientry_object_is(rootclass_object_t handle);
// Not initialised, no label object, hidden, the texts and the form emptied as
// by vuientry_reset_entry_value. 1, 0 for a bad handle.
int vuientry_clear(vuientry_object_t state);
// Refuses (0, nothing changed) a bad handle or a label object that is not
// loaded; else clears, keeps `labels` and reads the nine texts. 1; 0 with
// the texts empty and not initialised when a label is missing.
int vuientry_init(vuientry_object_t state, zpuit_object_t labels);
// Reads the nine texts again. 1; 0 for an uninitialised state, or with the
// texts empty when a label is missing.
int vuientry_update_language(vuientry_object_t state);

// --- visibility ---------------------------------------------------------------------

// Sets the visible flag (0 or 1, else 0 with nothing changed). 1, 0 for an
// uninitialised state.
int vuientry_set_visibility(vuientry_object_t state, int32_t visible);
// The visible flag; 0 for an uninitialised state or a bad handle.
int vuientry_is_visible(vuientry_object_t state);

// --- texts (borrowed: the state's own strings, whose content a language update
// changes; 0 for an uninitialised state) ------------------------------------------

ustring_object_t vuientry_get_text(vuientry_object_t state, vuientry_text text);
ustring_object_t vuientry_get_previous_label(vuientry_object_t state);
ustring_object_t vuientry_get_next_label(vuientry_object_t state);
ustring_object_t vuientry_get_reset_label(vuientry_object_t state);
ustring_object_t vuientry_get_continue_label(vuientry_object_t state);
ustring_object_t vuientry_get_submit_button_label(vuientry_object_t state);
ustring_object_t vuientry_get_cancel_button_label(vuientry_object_t state);
ustring_object_t vuientry_get_notice_mandatory_label(vuientry_object_t state);
ustring_object_t vuientry_get_notice_optional_label(vuientry_object_t state);
ustring_object_t vuientry_get_notice_none_label(vuientry_object_t state);

// --- the form -----------------------------------------------------------------------

// Copies `title` (a non-empty string) into the title. 1; 0 with nothing
// changed for an uninitialised state or another title.
int vuientry_set_title(vuientry_object_t state, ustring_object_t title);
// The title (borrowed); 0 for an uninitialised state.
ustring_object_t vuientry_get_title(vuientry_object_t state);
// The form's entry (borrowed, the state's own): the read-write one is for
// copying a button's entry into it and for storing the submitted value, the
// read-only one for reading it. 0 for an uninitialised state.
entry_object_t vuientry_get_entry_read_write(vuientry_object_t state);
entry_object_t vuientry_get_entry_read_only(vuientry_object_t state);
// Copies the slide file: a non-empty file name, a kind 400 to 403, the cache
// flag as it is, and the data set (0 or an uninitialised set for none, else
// a complete set). 1; 0 with the file info unchanged otherwise.
int vuientry_set_file_info(vuientry_object_t state, const vuientry_file_info_t* info);
// The slide file (handles borrowed). 1; 0 for an uninitialised state or a
// null `out`.
int vuientry_get_file_info(vuientry_object_t state, vuientry_file_info_t* out);
// Empties the form: the title emptied, the entry cleared (a concealed value
// wiped), the file name emptied, kind 400, cache flag 0, the data set
// emptied. Labels and visibility stay. 1, 0 for an uninitialised state.
int vuientry_reset_entry_value(vuientry_object_t state);
