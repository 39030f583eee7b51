// The error dialog's area of the manager: the one dialog that shows the
// error raised last, the raising operations every other area calls, the
// dialog's close event (which ends the player after a shutdown error) and its
// commands.
//
// A raise replaces the message, its link and its shutdown flag and pushes
// error raise_error and error show; both pushes are de-duplicated within a
// turn, and the pop reads the texts when it runs, so two raises in one turn
// reach the client once, with the second message.
#pragma once

#include <cstdint>

#include "manzprt/manzprt.h"
#include "ustring/ustring.h"
#include "vuierror/vuierror.h"

// Library kinds of the area's event and commands.
constexpr int32_t manzprt_error_event_close = 1101012;
constexpr int32_t manzprt_error_update_language = 2201013;
constexpr int32_t manzprt_error_raise_error = 2201014;
constexpr int32_t manzprt_error_show = 2201015;
constexpr int32_t manzprt_error_hide = 2201016;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_error_module();

// The dialog's state (borrowed, lives as long as the area); 0 before the
// area's start or for a bad handle.
vuierror_object_t manzprt_error_get_state(manzprt_object_t manager);

// Raises `message` (copied) with label 501's text as its link when `link` is
// 1, else an empty link, as a shutdown error when `shutdown` is 1, then pushes
// error raise_error and error show. A shutdown error the manager itself
// raises goes through manzprt_raise_shutdown_error, which keeps its copy and
// comes here. 1; 0 with 342 (link string), 343 (link label), 344 (raise: a bad
// message or flag, or no dialog state) or the queue-full error raised.
int internal_manzprt_ui_error_raise_error_message(manzprt_object_t manager, ustring_object_t message, int32_t link,
                                                  int32_t shutdown);
// Raises the text of UI label `label`, never as a shutdown error, with the
// link as above, and pushes the two commands. 1; 0 with 337 or 338 (strings),
// 339 (a label the table lacks, or no dialog state), 340 (link label), 341
// (raise) or the queue-full error raised.
int internal_manzprt_ui_error_raise_error_zpuit(manzprt_object_t manager, int32_t label, int32_t link);
// Raises a fixed ASCII text without link as a shutdown error, through
// manzprt_raise_shutdown_error. 1; 0 with 345 (string), 346 (a null, empty or
// not ASCII text) or the raise's own error (347 when it named none) raised,
// so that a caller fails rather than losing the message.
int internal_manzprt_ui_error_raise_error_string(manzprt_object_t manager, const char* text);

// The pastille's "show all": pushes error show when the dialog is opened and
// hidden. "Hide all": pushes error hide when it is visible. 1; 0 with the
// queue-full error raised. Nothing for an area not started.
int internal_manzprt_ui_error_show_all(manzprt_object_t manager);
int internal_manzprt_ui_error_hide_all(manzprt_object_t manager);

// The dialog's step of every shutdown sequence: pushes error hide when the
// dialog is visible, then closes its state. 1; 0 with 335 (or the queue-full
// error) raised. Nothing for an area not started.
int internal_manzprt_ui_error_shutdown_ordered(manzprt_object_t manager);
