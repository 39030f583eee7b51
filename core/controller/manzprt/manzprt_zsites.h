// The site windows' area of the manager: sixteen window slots, opening and
// closing sites, the beat that turns the background tasks' progress and
// results into commands, and the area's pops. The area owns the task
// manager and the ten processors that run the lookup and slide steps.
//
// A site id is (r << 8) | (slot XOR salt), r a random byte drawn at each open
// and different from the one the slot had before, so a late event for a
// closed site never reaches the site that took its slot. An id names a window
// only while its slot holds that id and is not free.
//
// Everything here runs on the front-end's thread inside a turn. Functions that
// return 1/0 raise an internal error in the manager's record when they fail
// (unless said otherwise); a refused argument changes nothing.
#pragma once

#include <cstdint>

#include "entry/entry.h"
#include "manizap/manizap.h"
#include "manzprt/manzprt.h"
#include "nlist/nlist.h"
#include "setdata/setdata.h"
#include "taskmanager/taskmanager.h"
#include "ustring/ustring.h"
#include "vuizsite/vuizsite.h"

constexpr uint32_t manzprt_zsites_processors = 10;
// The zsites wake-up delay while any task is in the table.
constexpr int32_t manzprt_zsites_task_delay_ms = 40;
// While a step runs the turns come sooner, so that its result is taken soon
// after it ends: a quarter of the time since the latest launch (a result
// waits at most about a quarter of its step's time), from 2 ms up to the
// task delay.
constexpr int32_t manzprt_zsites_step_delay_min_ms = 2;
constexpr uint32_t manzprt_zsites_step_delay_divisor = 4;

// Library kinds of the area's commands.
constexpr int32_t manzprt_zsites_update_language = 2201017;
constexpr int32_t manzprt_zsites_update_images = 2201018;
constexpr int32_t manzprt_zsites_update_progress = 2201019;
constexpr int32_t manzprt_zsites_site_open = 2201020;
constexpr int32_t manzprt_zsites_site_close = 2201021;
constexpr int32_t manzprt_zsites_site_show = 2201022;
constexpr int32_t manzprt_zsites_site_hide = 2201023;
constexpr int32_t manzprt_zsites_site_update_slide = 2201024;
constexpr int32_t manzprt_zsites_site_update_properties = 2201025;

// The area's module (registered by manzprt_get_area_module).
const manzprt_area_module_t* internal_manzprt_zsites_module();

// --- site ids and windows -----------------------------------------------------

// 1 with *slot when `site_id` names a window (its slot is 0..15, holds that
// id and is not free); 0 otherwise, raising nothing.
int manzprt_zsites_slot_of(manzprt_object_t manager, int32_t site_id, uint32_t* slot);
// The window object of `slot` (borrowed, lives as long as the area); 0 for a
// slot above 15 or an area not started.
vuizsite_object_t manzprt_zsites_get_window(manzprt_object_t manager, uint32_t slot);
// The site id `slot` holds (its last one once freed); 0 when none or refused.
int32_t manzprt_zsites_site_id(manzprt_object_t manager, uint32_t slot);
// Windows in states 102 to 105; 0 for an area not started.
int32_t manzprt_zsites_site_count(manzprt_object_t manager);
// The area's task manager (borrowed); 0 for an area not started.
taskmanager_object_t manzprt_zsites_get_tasks(manzprt_object_t manager);
// The menu object of the windows' context menu (borrowed); 0 when not started.
vuizsite_menu_object_t manzprt_zsites_get_menu(manzprt_object_t manager);

// Each open window's favourite flag follows the favourites' list, which a
// save's merge with the file may have changed; a window whose flag changed
// gets its properties pushed. 1, or 0 when a push failed.
int manzprt_zsites_favourites_follow(manzprt_object_t manager);

// The site and button whose entry form is pending: site id 0 and button -1
// when none. The setter takes any values (the entry area checks them); it
// does nothing for an area not started.
int32_t manzprt_zsites_get_entry_site_id(manzprt_object_t manager);
int32_t manzprt_zsites_get_entry_button(manzprt_object_t manager);
void manzprt_zsites_set_entry(manzprt_object_t manager, int32_t site_id, int32_t button);

// --- addresses and opening --------------------------------------------------------

// Parses `code_points` into `address`. 1 with `text` set to the code points
// as given and `reference` to the address's reference form; 0 with *label
// set to the label (304 to 339) of the first rule the address breaks, or 0
// with *label as it was when the check itself could not run (a handle not
// live, the heap refusing): no rule was broken then. Raises nothing.
int internal_manzprt_zivaron_address_is_valid(nlist_int32_object_t code_points,
                                              manizap_zivaron_address_object_t address, ustring_object_t text,
                                              ustring_object_t reference, int32_t* label);
// Opens a site by its address: an open window of the same reference form
// gets its slide re-sent (and, with GUI kind 3001000, every hidden open window
// its show); otherwise an open task of type 1 starts, or label 103 is raised
// when all slots are in use (the call still succeeds). 1 with *code 200; 0
// with *code = base_code + the internal error's location (301 none recorded,
// 302 unreadable, 299 when raising label 103 failed).
int internal_manzprt_zivaron_address_do_open(manzprt_object_t manager, manizap_zivaron_address_object_t address,
                                             ustring_object_t reference, ustring_object_t text, int32_t base_code,
                                             int32_t* code);
// The slot (0..15, first in order) of a window not free whose reference form
// equals `reference`; -1 when none.
int32_t internal_manzprt_ui_zsites_site_open_at_this_address(manzprt_object_t manager, ustring_object_t reference);
// Takes the first free slot for a site at `address` (opening state, a new
// site id) and adds its open task of `task_type` (1 or 2) with the lookup's
// start record. `network_type` is the origin's (300 when opened by address).
// When no slot is free, *too_many is 1 and nothing changes. 1/0.
int internal_manzprt_ui_zsites_prepare_to_open(manzprt_object_t manager, manizap_zivaron_address_object_t address,
                                               ustring_object_t text, ustring_object_t reference, int32_t task_type,
                                               int32_t network_type, int32_t* too_many);
// Adds a slide task of `type` (3, 4 or 5) for the window of `slot`, with the
// navigation (1..3), the session and entry (0 none) and the file (its data
// set 0 for none). Refused for a window without zsdl version, encoding,
// network identifier or path manager. 1/0.
int internal_manzprt_ui_zsites_task_slide_begin(manzprt_object_t manager, uint32_t slot, int32_t type,
                                                int32_t navigation, setdata_object_t session, entry_object_t entry,
                                                const vuizsite_file_info_t* file);
// Reloads the window's current slide (a type 4 task with its reload fields);
// nothing for a window closing after it was shown. 1/0.
int internal_manzprt_ui_zsites_task_slide_reload_begin(manzprt_object_t manager, uint32_t slot);
// Starts closing the window of `slot`: an opening window waits for its tasks
// to end; an open one is hidden at once (with the entry form and its source
// view) and waits too. Every task of the site is cancelled. Other states:
// nothing. 1/0.
int internal_manzprt_ui_zsites_prepare_to_close(manzprt_object_t manager, uint32_t slot);
// prepare_to_close for the 16 slots in order, stopping at the first failure.
int internal_manzprt_ui_zsites_close_all_sites(manzprt_object_t manager);
// A lookup or slide step of `row` (task `type`) failed: an opening window is
// freed at once; an open one keeps its slide and loses its progress bar. The
// task is cancelled. 1/0.
int internal_manzprt_ui_zsites_task_end_fail(manzprt_object_t manager, uint32_t slot, int32_t row, int32_t type);
// The zsites beat, run after every event that succeeds, before the pastille's.
// 1, or 0 with an internal error raised (the event then fails).
int internal_manzprt_ui_zsites_beat(manzprt_object_t manager);
// Site count and site ids 0, every window and the menu cleared, entry form
// none. Nothing for an area not started.
void internal_manzprt_ui_zsites_do_clear(manzprt_object_t manager);

// The site windows' events (activate button, moved, resized, the context menu
// entries, notification confirmation): the manager result of `event`.
int32_t internal_manzprt_ui_zsites_event(manzprt_object_t manager, const manzprt_event_t* event);
