// The error dialog's state: the message raised last with its link and
// shutdown flag, the dialog's visible and opened flags, and its title and
// close-button texts. A later raise replaces message, link and flag; nothing
// queues messages. One object; it belongs to the controller's thread.
//
// Besides the state functions, the unit gives the manager the text side of
// its raising operations and of the dialog's event and commands, each
// answering the manager's location or result number, so the manager only
// pushes commands and records failures.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(vuierror);

using vuierror_object_t = rootclass_object_t;

// Labels of the dialog: title, close button and the link raised with an error.
constexpr uint32_t vuierror_label_title = 500;
constexpr uint32_t vuierror_label_close = 102;
constexpr uint32_t vuierror_label_link = 501;

// Internal-failure locations of the dialog's steps (0 means success).
enum vuierror_location : int32_t {
  vuierror_interr_init = 334,
  vuierror_interr_shutdown = 335,
  vuierror_interr_label_message = 337,
  vuierror_interr_label_link = 338,
  vuierror_interr_label_read = 339,
  vuierror_interr_label_link_read = 340,
  vuierror_interr_label_raise = 341,
  vuierror_interr_message_link = 342,
  vuierror_interr_message_link_read = 343,
  vuierror_interr_message_raise = 344,
  vuierror_interr_text_create = 345,
  vuierror_interr_text_fill = 346,
  vuierror_interr_text_raise = 347,
};

// --- state ----------------------------------------------------------------------

// A new state, not initialised, with its four texts; 0 when the class is full
// or the heap is exhausted. Owned by the caller.
vuierror_object_t vuierror_object_create();
// Destroys the state and its texts. 1, 0 for a bad handle.
int vuierror_object_destroy(vuierror_object_t state);
// 1 when `handle` is a live error-dialog state.
int vuierror_object_is(vuierror_object_t handle);
// Zeroes every field and empties the four texts (not initialised). 1, 0 for
// a bad handle.
int vuierror_clear(vuierror_object_t state);
// Refuses (0, nothing changed) a bad handle or a label object that is not
// loaded; else clears, keeps `labels` and reads the title (500) and the
// close button (102). 1; 0 with both texts empty and not initialised when a
// label is missing.
int vuierror_init(vuierror_object_t state, zpuit_object_t labels);
// Reads the title and close-button labels again. 1; 0 for an uninitialised
// state, or with both texts empty when a label is missing.
int vuierror_update_language(vuierror_object_t state);

// The flags; set 0 or 1 (else 0, nothing changed). The queries answer 0 for
// an uninitialised state or a bad handle.
int vuierror_set_visibility(vuierror_object_t state, int32_t visible);
int vuierror_is_visible(vuierror_object_t state);
// Opened 1 / 0. 1, 0 for an uninitialised state.
int vuierror_open(vuierror_object_t state);
int vuierror_close(vuierror_object_t state);
int vuierror_is_opened(vuierror_object_t state);

// The state's own texts, borrowed (valid until the state is destroyed; a
// raise or a language update changes their content); 0 when uninitialised.
ustring_object_t vuierror_get_title_label(vuierror_object_t state);
ustring_object_t vuierror_get_text_information_label(vuierror_object_t state);
ustring_object_t vuierror_get_error_link_label(vuierror_object_t state);
ustring_object_t vuierror_get_close_button_label(vuierror_object_t state);

// Copies `message` into the information and `link` into the link, and keeps
// `shutdown` (0 or 1). Both must be strings. 1; 0 with nothing changed.
int vuierror_raise_error(vuierror_object_t state, ustring_object_t message, ustring_object_t link, int32_t shutdown);
// 1 when a message was raised (the information is not empty).
int vuierror_error_raised(vuierror_object_t state);
// The shutdown flag of the message raised last; 0 for an uninitialised state.
int vuierror_is_shutdown_error(vuierror_object_t state);
// Sets the shutdown flag alone (0 or 1). 1/0.
int vuierror_set_shutdown_error(vuierror_object_t state, int32_t shutdown);

// --- raising (the manager then pushes error raise_error and error show) ----------

// Raises `message` with label 501's text as the link when `link` is set, else
// an empty link, and the shutdown flag given (0 or 1). 0 when raised, else
// the failing step's location (342 link string, 343 link label, 344 raise).
int32_t vuierror_raise_message(vuierror_object_t state, ustring_object_t message, int32_t link, int32_t shutdown);
// Raises the text of `label` (link as above), never as a shutdown error. 0,
// else 337 or 338 (strings), 339 (a label the table lacks), 340 (link label)
// or 341 (raise).
int32_t vuierror_raise_label(vuierror_object_t state, uint32_t label, int32_t link);
// Raises a fixed ASCII text without link as a shutdown error. 0, else 345
// (string), 346 (a null, empty or not ASCII text) or 347 (raise).
int32_t vuierror_raise_text(vuierror_object_t state, const char* text);

// --- the dialog's commands and close event ----------------------------------------

enum vuierror_command : int32_t {
  vuierror_command_update_language,
  vuierror_command_raise_error,
  vuierror_command_show,
  vuierror_command_hide,
};
constexpr int32_t vuierror_result_success = 200;
// Results of the close event: not visible, and a state that cannot be closed.
constexpr int32_t vuierror_result_not_visible = 5;
constexpr int32_t vuierror_result_close_failed = 207;

// The texts `command` hands over, as they stand when it is popped: update
// language title, information, link, close button; raise error information,
// link; show and hide none. Writes up to `capacity` borrowed handles to
// `texts` and their number to *count, changing nothing. 200; the pop's
// failure for a state that cannot give them (207: the first text or flag
// missing); 0 (outputs untouched) for an unknown command, a null output or a
// capacity below the command's texts.
int32_t vuierror_command_fill(vuierror_object_t state, int32_t command, ustring_object_t* texts, uint32_t capacity,
                              uint32_t* count);
// The state change of a popped command: show sets visible then opened, hide
// clears visible (opened stays). 1, 0 with nothing changed.
int vuierror_command_apply(vuierror_object_t state, int32_t command);
// The user closed the dialog: a dialog that is not visible gives 5, a state
// that cannot be closed 207 (nothing changed); else opened is cleared,
// *shutdown gets the flag of the message raised last and 200 is returned.
// 0 for a null `shutdown`.
int32_t vuierror_close_event(vuierror_object_t state, int32_t* shutdown);
