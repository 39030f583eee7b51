// The entry form's area of the manager: the form a slide button opens so
// that the user fills one input field before the button's slide is asked for
// with the value. The form belongs to one site and button while the site
// windows' area records them (site id 0 and button -1: no form); its submit
// starts the slide task, its cancel drops it.
//
// A concealed value typed into the form is never traced; the form's reset
// wipes it.
#pragma once

#include <cstdint>

#include "entry/entry.h"
#include "manzprt/manzprt.h"
#include "ustring/ustring.h"
#include "vuientry/vuientry.h"
#include "vuizsite/vuizsite.h"

// Library kinds of the form's events and commands.
constexpr int32_t manzprt_entry_submit = 1101037;
constexpr int32_t manzprt_entry_cancel = 1101038;
constexpr int32_t manzprt_entry_update_language = 2201032;
constexpr int32_t manzprt_entry_update_entry = 2201033;
constexpr int32_t manzprt_entry_reset = 2201034;
constexpr int32_t manzprt_entry_show = 2201035;
constexpr int32_t manzprt_entry_hide = 2201036;

// Results of the submit: the site id is not the form's, the form has no
// entry, the entry refused the value (uninitialised, or longer than its
// maximum), the file could not be read, and the form's site has no window
// any more.
constexpr int32_t manzprt_entry_result_other_site = 6;
constexpr int32_t manzprt_entry_result_no_entry = 209;
constexpr int32_t manzprt_entry_result_value_refused = 211;
constexpr int32_t manzprt_entry_result_no_window = 212;
constexpr int32_t manzprt_entry_result_file_unreadable = 213;
// The cancel's: the form is not visible.
constexpr int32_t manzprt_entry_result_not_visible = 5;
// The label a submitted value holding what is no character raises in the
// error dialog: "Error: A character does not belong to the string character set."
constexpr int32_t manzprt_entry_label_not_text = 307;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_entry_module();

// The form's state (borrowed); 0 before the area's start.
vuientry_object_t manzprt_entry_get_state(manzprt_object_t manager);
// 1 when the form is visible; 0 otherwise and before the area's start.
int manzprt_entry_is_visible(manzprt_object_t manager);

// A click on button `button` of site `site_id` whose entry is initialised
// (the button defines a form). When that site and button already own the
// form, entry show is queued. Otherwise the form becomes theirs: its title
// a copy of `title` (the window's preferred form, not empty), its entry a
// copy of `entry`, its file a copy of `file` (a file name, kind 400 to 403,
// a complete or no data set), then entry update_entry and entry show are
// queued. 1; 0 with an internal error raised, the form then belonging to no
// site.
int manzprt_entry_form_request(manzprt_object_t manager, int32_t site_id, int32_t button, ustring_object_t title,
                               entry_object_t entry, const vuizsite_file_info_t* file);

// Closing or reloading a site, or a click on a button without a form: entry
// hide is queued when the form is visible, then entry reset. 1, or 0 with
// the queue-full error raised.
int manzprt_entry_dismiss(manzprt_object_t manager);
