// The source view's state: the text of one slide document shown with the
// site's address, the document's file name, a position in it and a status,
// with the view's labels and its visible and opened flags. One object; it
// belongs to the controller's thread.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(vuiviewsource);

using vuiviewsource_object_t = rootclass_object_t;

// Labels: title, address, source file, line, column, close button.
constexpr uint32_t vuiviewsource_label_title = 800;
constexpr uint32_t vuiviewsource_label_address = 801;
constexpr uint32_t vuiviewsource_label_source_file = 802;
constexpr uint32_t vuiviewsource_label_line = 803;
constexpr uint32_t vuiviewsource_label_column = 804;
constexpr uint32_t vuiviewsource_label_close = 102;

// Status codes: not set, then the six a slide's source can carry.
constexpr int32_t vuiviewsource_status_not_set = 100;
constexpr int32_t vuiviewsource_status_first = 101;
constexpr int32_t vuiviewsource_status_last = 106;
// Line and column before any value was set.
constexpr int32_t vuiviewsource_position_none = -1;

// A new state, not initialised; 0 when the class is full (one object) or the
// heap is exhausted. Owned by the caller.
vuiviewsource_object_t vuiviewsource_object_create();
// Destroys the state and its texts. 1, 0 for a bad handle.
int vuiviewsource_object_destroy(vuiviewsource_object_t state);
// 1 when `handle` is a live source-view state.
int vuiviewsource_object_is(vuiviewsource_object_t handle);
// Not initialised, flags 0, every text emptied, line and column -1, status
// 100. 1, 0 for a bad handle.
int vuiviewsource_clear(vuiviewsource_object_t state);
// Refuses (0, nothing changed) a bad handle or a label object that is not
// loaded. Else clears, keeps `labels` and reads labels 800 to 804 and 102
// (visible and opened 0): 1, initialised; 0 (cleared, not initialised) when a
// label is missing.
int vuiviewsource_init(vuiviewsource_object_t state, zpuit_object_t labels);
// Reads the six labels again. 1; 0 for an uninitialised state, or with the
// labels as they were when one is missing.
int vuiviewsource_update_language(vuiviewsource_object_t state);

// Visible 0 or 1 (else 0, nothing changed); 0 for an uninitialised state.
int vuiviewsource_set_visibility(vuiviewsource_object_t state, int32_t visible);
// The visible flag; 0 for an uninitialised state or a bad handle.
int vuiviewsource_is_visible(vuiviewsource_object_t state);

// The state's label texts, borrowed (valid until the state is destroyed; a
// language update changes their content); 0 for an uninitialised state.
ustring_object_t vuiviewsource_get_title_label(vuiviewsource_object_t state);
ustring_object_t vuiviewsource_get_zivaron_address_label(vuiviewsource_object_t state);
ustring_object_t vuiviewsource_get_source_filename_label(vuiviewsource_object_t state);
ustring_object_t vuiviewsource_get_line_label(vuiviewsource_object_t state);
ustring_object_t vuiviewsource_get_column_label(vuiviewsource_object_t state);
ustring_object_t vuiviewsource_get_close_button_label(vuiviewsource_object_t state);

// The values. Each setter copies its string (an empty one is allowed) and
// refuses (0, nothing changed) an uninitialised state or a handle that is not
// a string. The getters give the state's own strings, borrowed as the labels;
// 0 for an uninitialised state.
int vuiviewsource_set_zivaron_address_value(vuiviewsource_object_t state, ustring_object_t address);
ustring_object_t vuiviewsource_get_zivaron_address_value(vuiviewsource_object_t state);
int vuiviewsource_set_source_filename_value(vuiviewsource_object_t state, ustring_object_t file_name);
ustring_object_t vuiviewsource_get_source_filename_value(vuiviewsource_object_t state);
int vuiviewsource_set_source_content(vuiviewsource_object_t state, ustring_object_t content);
ustring_object_t vuiviewsource_get_source_content(vuiviewsource_object_t state);
int vuiviewsource_set_status_message(vuiviewsource_object_t state, ustring_object_t message);
ustring_object_t vuiviewsource_get_status_message(vuiviewsource_object_t state);
// Line and column, taken as they are. 1, 0 for an uninitialised state.
int vuiviewsource_set_line_col_values(vuiviewsource_object_t state, int32_t line, int32_t column);
// -1 for an uninitialised state.
int32_t vuiviewsource_get_line_value(vuiviewsource_object_t state);
int32_t vuiviewsource_get_column_value(vuiviewsource_object_t state);
// Status 101 to 106 only (else 0, nothing changed). 1, 0 for an
// uninitialised state.
int vuiviewsource_set_status_code(vuiviewsource_object_t state, int32_t status);
// 100 while not set; -1 for an uninitialised state.
int32_t vuiviewsource_get_status_code(vuiviewsource_object_t state);
// Forgets the values of the source shown last: every value emptied, line
// and column -1, status 100 (labels and flags stay). A new source is filled
// from here, so that nothing of the previous one is left behind. 1, 0 for an
// uninitialised state.
int vuiviewsource_reset_values(vuiviewsource_object_t state);
