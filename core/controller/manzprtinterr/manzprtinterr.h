// The manager's internal-error record: the number of the first internal
// failure of a handler, kept until the record is cleared, so that the
// interface can turn it into the last three digits of a status code.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(manzprtinterr);

using manzprtinterr_object_t = rootclass_object_t;

// Where an internal failure happened: every location number of the manager,
// in one table. 301 and 302 are no locations: the interface reports them for
// a failure with no error raised and for a record it cannot read.
enum manzprtinterr_location : int32_t {
  manzprtinterr_none_raised = 301,
  manzprtinterr_unreadable = 302,
  manzprtinterr_first = 303,
  manzprtinterr_about_init = 317,
  manzprtinterr_access_init = 320,
  manzprtinterr_entry_init = 323,
  manzprtinterr_error_init = 334,
  // The error dialog: its shutdown step, and the steps of the label (337 to
  // 341), message (342 to 344) and fixed-text (345 to 347) raises.
  manzprtinterr_error_close = 335,
  manzprtinterr_error_label_message = 337,
  manzprtinterr_error_label_link = 338,
  manzprtinterr_error_label_read = 339,
  manzprtinterr_error_label_link_read = 340,
  manzprtinterr_error_label_raise = 341,
  manzprtinterr_error_message_link = 342,
  manzprtinterr_error_message_link_read = 343,
  manzprtinterr_error_message_raise = 344,
  manzprtinterr_error_text_create = 345,
  manzprtinterr_error_text_fill = 346,
  manzprtinterr_error_text_raise = 347,
  manzprtinterr_context_menu_init = 348,
  manzprtinterr_pastille_init = 508,
  manzprtinterr_viewsource_init = 513,
  manzprtinterr_recents_init = 521,
  manzprtinterr_recents_save = 525,
  manzprtinterr_favorites_init = 530,
  manzprtinterr_favorites_save = 534,
  // The site windows' events: the window, a button's action or file, an
  // error slide's command, a form's tasks, a button's slide without a
  // session, another site's address, a way-out link, the favourites and the
  // source view.
  manzprtinterr_zsites_event_window = 480,
  manzprtinterr_zsites_event_button = 481,
  manzprtinterr_zsites_event_error_button = 482,
  manzprtinterr_zsites_event_form = 483,
  manzprtinterr_zsites_event_slide = 484,
  manzprtinterr_zsites_event_other_site = 485,
  manzprtinterr_zsites_event_way_out = 486,
  manzprtinterr_zsites_event_favorite = 487,
  manzprtinterr_zsites_event_source = 488,
  // A command whose queue already holds 64 entries.
  manzprtinterr_queue_full = 390,
  // The millisecond tick or a beat's own step could not be had.
  manzprtinterr_beat_zsites = 391,
  manzprtinterr_beat_pastille = 392,
  // An area's shutdown step failed during quit.
  manzprtinterr_error_shutdown = 393,
  manzprtinterr_recents_shutdown = 394,
  manzprtinterr_favorites_shutdown = 395,
  // The run event's steps and a change of scale.
  manzprtinterr_run_labels = 396,
  manzprtinterr_run_demo = 397,
  manzprtinterr_run_lists = 398,
  manzprtinterr_gui_rescale = 399,
  // The entry form: a submit's window has no session or its slide task did
  // not start; a form button's request, entry copy or file was refused.
  manzprtinterr_entry_session = 429,
  manzprtinterr_entry_task = 430,
  manzprtinterr_entry_request = 431,
  manzprtinterr_entry_copy = 432,
  manzprtinterr_entry_file = 433,
  // The site windows: opening, slide tasks, closing and the zsites beat.
  manzprtinterr_zsites_open_window = 451,
  manzprtinterr_zsites_open_task = 452,
  manzprtinterr_zsites_slide_window = 453,
  manzprtinterr_zsites_slide_task = 454,
  manzprtinterr_zsites_reload = 455,
  manzprtinterr_zsites_close = 456,
  manzprtinterr_zsites_end_fail = 457,
  manzprtinterr_zsites_freeze = 458,
  manzprtinterr_zsites_animated = 459,
  manzprtinterr_zsites_ended = 460,
  manzprtinterr_zsites_slide_result = 461,
  manzprtinterr_zsites_site_opens = 462,
  manzprtinterr_zsites_lookup_result = 463,
  manzprtinterr_zsites_step_error = 464,
  manzprtinterr_zsites_terminated = 465,
  manzprtinterr_zsites_waiting = 466,
  manzprtinterr_zsites_launch = 467,
  manzprtinterr_zsites_next = 468,
  manzprtinterr_zsites_closing = 469,
  manzprtinterr_zsites_open_address = 470,
  manzprtinterr_last = 538,
};

// A new cleared record (raised 0, code 301); 0 on failure.
manzprtinterr_object_t manzprtinterr_object_create();
// Destroys the record. 1/0.
int manzprtinterr_object_destroy(manzprtinterr_object_t record);
// 1 when the handle names a record.
int manzprtinterr_object_is(manzprtinterr_object_t record);
// Raised 0, code 301. 1, 0 for a bad handle.
int manzprtinterr_clear(manzprtinterr_object_t record);
// Keeps `code` (301 to 538) as the first failure. 0, nothing
// changed, for a bad handle, a code outside 301 to 538 or an error already
// raised since the last clear.
int manzprtinterr_raise_error(manzprtinterr_object_t record, int32_t code);
// The raised flag; 0 for a bad handle.
int manzprtinterr_error_raised(manzprtinterr_object_t record);
// Copies the raised flag and the code into the outputs that are not null.
// 1, or 0 (outputs untouched) for a bad handle.
int manzprtinterr_get_error_info(manzprtinterr_object_t record, int32_t* raised, int32_t* code);
