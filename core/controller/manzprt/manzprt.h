// The manager: the one object behind a controller handle. It keeps the turn
// protocol (phases, sync states, the three command queues and the wake-up
// delay), the GUI information of the run event, the internal-error record,
// and reaches every UI area through one small table of operations.
//
// Handlers report a seven-digit manager code: area x 1,000,000 + operation x
// 1,000 + result, where the area is 2 (controller) to 12 (favourites), the
// operation is the last three digits of the function's public AAABNN, and
// the result is 1 to 19 for a refusal, 200 alone for success, 201 to 299 for
// a failing step of the handler and `manzprt_result_internal` when an
// internal error was raised (the interface reads its number from the record).
#pragma once

#include <cstdint>

#include "bmp/bmp.h"
#include "manzprtinterr/manzprtinterr.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xbutton/xbutton.h"
#include "xrepresentation/xrepresentation.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(manzprt);

using manzprt_object_t = rootclass_object_t;

constexpr int32_t manzprt_success = 200;
constexpr int32_t manzprt_result_internal = 300;
constexpr uint32_t manzprt_queue_size = 64;
constexpr uint32_t manzprt_window_slots = 16;
constexpr int32_t manzprt_no_command = 2201000;

// Phases and sync states of the turn protocol.
enum manzprt_phase : uint32_t {
  manzprt_phase_none = 0,
  manzprt_phase_started = 11,
  manzprt_phase_running = 12,
  manzprt_phase_shutting_down = 13,
  manzprt_phase_shut_down = 14,
};
enum manzprt_sync : uint32_t {
  manzprt_sync_never = 0,
  manzprt_sync_between = 1,
  manzprt_sync_entered = 2,
  manzprt_sync_event = 3,
  manzprt_sync_command = 4,
  manzprt_sync_popped = 5,
  manzprt_sync_done = 6,
};

// The UI areas in the manager's order; each has its wake-up delay.
enum manzprt_area : int32_t {
  manzprt_area_about,
  manzprt_area_access,
  manzprt_area_zsites,
  manzprt_area_error,
  manzprt_area_pastille,
  manzprt_area_entry,
  manzprt_area_viewsource,
  manzprt_area_extlink,
  manzprt_area_recents,
  manzprt_area_favorites,
  manzprt_area_count,
  manzprt_area_controller = -1,
};

// The area number of manager codes: 2 for the controller, 3 to 12 for the areas.
constexpr int32_t manzprt_code_area(manzprt_area area) { return area == manzprt_area_controller ? 2 : area + 3; }

// The GUI information in the library's numbering.
constexpr uint32_t manzprt_max_displays = 10;
constexpr uint32_t manzprt_max_languages = 3;
struct manzprt_display_t {
  int32_t work_width;
  int32_t work_height;
  int32_t third;
  int32_t scale_factor;
};
struct manzprt_gui_t {
  int32_t kind;
  int32_t gui_kind;
  int32_t display_count;
  manzprt_display_t displays[manzprt_max_displays];
  int32_t desktop_count;
  int32_t bitmap_format;
  int32_t slide_bitmap_format;
  int32_t mask_format;
  int32_t string_encoding;
  int32_t setting;
  int32_t language_count;
  int32_t languages[manzprt_max_languages];
  int32_t current_language;
  int32_t last_field;
};

// An event as the handlers see it: the library kind, the record's numbers in
// record order, and the decoded texts (0 when the record has none).
struct manzprt_event_t {
  int32_t kind;
  int32_t values[6];
  nlist_int32_object_t text;
  ustring_object_t key;
  ustring_object_t input;
  const manzprt_gui_t* gui;
};

// What an area's handler gives for the pending command. The handles belong
// to the area and stay valid until the command is applied.
// A list command hands every display text: the favourites hold at most 500.
constexpr uint32_t manzprt_max_command_texts = 500;
// Up to 16 pairs of {site id, progression} after their count.
constexpr uint32_t manzprt_max_command_values = 33;
constexpr uint32_t manzprt_max_command_images = 18;
struct manzprt_command_t {
  int32_t kind;
  int32_t argument;
  int32_t values[manzprt_max_command_values];
  uint32_t text_count;
  ustring_object_t texts[manzprt_max_command_texts];
  // Pictures in record order (with their resource image ids, library 101 to
  // 120, for the resource images).
  uint32_t image_count;
  bmp_rgba_object_t images[manzprt_max_command_images];
  int32_t image_ids[manzprt_max_command_images];
  // A slide: its two representations and its button actions, in order.
  xrepresentation_object_t lead;
  xrepresentation_object_t vignette;
  int32_t button_count;
  const xbutton_object_t* buttons;
};

// One UI area's operations. A null operation does nothing and succeeds.
struct manzprt_area_module_t {
  // Makes the area ready at controller start; 0 raises the area's error.
  int (*start)(manzprt_object_t manager) = nullptr;
  // Forgets the area's state (controller clear and stop).
  void (*clear)(manzprt_object_t manager) = nullptr;
  // Handles one of the area's events; the result is a manager result.
  int32_t (*event)(manzprt_object_t manager, const manzprt_event_t* event) = nullptr;
  // Runs after every event; 0 when it failed with an internal error raised.
  int (*beat)(manzprt_object_t manager) = nullptr;
  // The area's step of the shutdown sequence; 0 with an internal error raised.
  int (*shutdown)(manzprt_object_t manager) = nullptr;
  // Fills `out` for the pending command of the area without changing any
  // state. 1; else the pop's own failure (201 to 298), or 0 when it has none
  // (the pop fails with the function's catch-all).
  int (*fill)(manzprt_object_t manager, int32_t kind, int32_t argument, manzprt_command_t* out) = nullptr;
  // The state change of a command whose pop succeeded.
  void (*apply)(manzprt_object_t manager, int32_t kind, int32_t argument) = nullptr;
  // Saves the area's list (recents, favourites) on entering the background.
  int (*save)(manzprt_object_t manager) = nullptr;
  // Makes the area's label texts ready in the run event; 0 with an internal
  // error raised. Only an area with this operation gets the run event's
  // commands queued (an area not built yet could not answer their pops).
  int (*language)(manzprt_object_t manager) = nullptr;
  // Loads the area's list (recents, favourites) during the run event; 0 with
  // an internal error raised.
  int (*load)(manzprt_object_t manager) = nullptr;
  // Recomputes the area's pictures for the main display's scale factor: 0
  // with an internal error raised, 1 done, 2 done and the front-end's copy
  // is stale (the pastille's picture changed while it is opened or shown).
  int (*rescale)(manzprt_object_t manager, int32_t scale_factor) = nullptr;
  // Shows `message` as an error whose closing ends the player (the error
  // area); the manager has kept a copy. 0 with an internal error raised.
  int (*raise_shutdown)(manzprt_object_t manager, ustring_object_t message) = nullptr;
  // The pastille's "show all" and "hide all": the area pushes the show (hide)
  // of each of its windows that is opened and hidden (visible). 1, or 0 with
  // an internal error raised.
  int (*show_all)(manzprt_object_t manager) = nullptr;
  int (*hide_all)(manzprt_object_t manager) = nullptr;
};

// One address of the demonstration configuration, in file order. The strings
// belong to the manager (reference form empty when the element had none).
struct manzprt_demo_item_t {
  ustring_object_t reference;
  int32_t secure;
  int32_t adult;
  int32_t country;
  ustring_object_t notification;
  ustring_object_t description;
};

// The demonstration configuration's file name, in the output folder's config
// folder.
constexpr const char* manzprt_demo_file_name = "configuration-for-demo.xml";
// Bytes of a folder path buffer; a longer path fails, it is never cut.
constexpr uint32_t manzprt_folder_capacity = 4096;
// Internal-failure locations of the run event and the GUI information.
constexpr int32_t manzprt_interr_run_labels = manzprtinterr_run_labels;
constexpr int32_t manzprt_interr_run_demo = manzprtinterr_run_demo;
constexpr int32_t manzprt_interr_run_lists = manzprtinterr_run_lists;
constexpr int32_t manzprt_interr_gui_rescale = manzprtinterr_gui_rescale;
// Manager codes of the run event's folder steps: resource folder, output
// folder, root paths, writable output root, config folder, config path.
constexpr int32_t manzprt_folder_code_first = 42424242;

// --- the object -------------------------------------------------------------

// A new manager with its internal-error record and UI labels; 0 on failure.
manzprt_object_t manzprt_object_create();
// Clears and destroys the manager with everything it made. 1/0.
int manzprt_object_destroy(manzprt_object_t manager);
int manzprt_object_is(manzprt_object_t manager);
// Phase and sync state 0, queues empty, delays -1, GUI information, salt
// zeroed, every area cleared. 1, 0 for a bad handle.
int manzprt_clear(manzprt_object_t manager);
// Clears, loads the labels of language 1 and draws the site-id salt. 1/0.
int manzprt_init(manzprt_object_t manager);

// --- the turn protocol (each writes a manager code; 1 on success) ------------

int manzprt_controller_start(manzprt_object_t manager, int32_t* code);
int manzprt_controller_sync_enter(manzprt_object_t manager, int32_t elapsed_ms, int32_t* code);
// The pending command's library kind (manzprt_no_command when none).
int manzprt_controller_get_next_command(manzprt_object_t manager, int32_t* pending, int32_t* kind, int32_t* code);
int manzprt_controller_sync_leave(manzprt_object_t manager, int32_t* delay_ms, int32_t* code);
int manzprt_controller_stop(manzprt_object_t manager, int32_t* code);

// Handles the event `event->kind` (library numbering); `aaabnn` names the
// operation in the code.
int manzprt_event_report(manzprt_object_t manager, const manzprt_event_t* event, int32_t aaabnn, int32_t* code);

// First half of a pop: checks the sync state and that `kind` (library
// numbering) is the pending command, then lets its area fill `out`. Nothing
// changes; 1 when the command may be popped.
int manzprt_command_prepare(manzprt_object_t manager, int32_t kind, int32_t aaabnn, manzprt_command_t* out,
                            int32_t* code);
// Second half, once the record is built: advances the queue, sets sync state
// 5 and applies the area's state change. 1/0.
int manzprt_command_commit(manzprt_object_t manager, int32_t kind);

// The shutdown sequence of quit (also the close of a shutdown error and the
// pastille's exit): phase 13, then each area's shutdown step in the order
// about, access, site windows, error, pastille, entry, source view, recents,
// favourites. 1, or 0 with the failing step's internal error raised.
int manzprt_shutdown_sequence(manzprt_object_t manager);

// Pushes (kind, argument) into the kind's queue. A pair already pushed into
// that queue in this turn is skipped (1). A full queue raises the queue-full
// internal error and gives 0, so the event fails instead of losing it.
int manzprt_push(manzprt_object_t manager, int32_t kind, int32_t argument);

// --- reads --------------------------------------------------------------------

manzprtinterr_object_t manzprt_get_interr(manzprt_object_t manager);
uint32_t manzprt_get_phase(manzprt_object_t manager);
uint32_t manzprt_get_sync_state(manzprt_object_t manager);
// Sets the phase (the area modules' shutdown entries use it).
void manzprt_set_phase(manzprt_object_t manager, uint32_t phase);
// Asks for a wake-up within `ms` for `area`; the smallest request wins.
void manzprt_request_delay(manzprt_object_t manager, manzprt_area area, int32_t ms);
// The turn's request that the pastille animate: the site windows' beat sets
// it while a task opening a new site is in progress, the pastille's beat reads
// it, and sync leave clears it.
void manzprt_request_pastille_animation(manzprt_object_t manager);
int manzprt_pastille_animation_requested(manzprt_object_t manager);
// Window slots in use (the site-window area keeps the count).
uint32_t manzprt_get_used_window_slots(manzprt_object_t manager);
void manzprt_set_used_window_slots(manzprt_object_t manager, uint32_t count);
// The site-id salt drawn at initialisation (0 to 255); 0 for a bad handle.
uint32_t manzprt_get_salt(manzprt_object_t manager);
// Milliseconds between the ticks of the last two sync enters (wrap-safe);
// 0 for a bad handle.
uint32_t manzprt_get_tick_interval(manzprt_object_t manager);
// The stored GUI information; null for a bad handle.
const manzprt_gui_t* manzprt_get_gui(manzprt_object_t manager);
int32_t manzprt_controller_get_gui_string_encoding(manzprt_object_t manager);
int32_t manzprt_controller_get_gui_bitmap_format(manzprt_object_t manager);
int32_t manzprt_controller_get_gui_representation_bitmap_format(manzprt_object_t manager);
int32_t manzprt_controller_get_gui_mask_format(manzprt_object_t manager);
// The manager's UI labels; 0 for a bad handle.
zpuit_object_t manzprt_get_labels(manzprt_object_t manager);

// --- GUI information, shutdown errors and demonstration items ---------------------

// Stores `gui` (already checked) in the manager. When the main display's
// scale factor differs from `previous_scale` (0 on the run event's first
// storing), the areas recompute their pictures and the image commands are queued: the
// pastille's (first queue) when its copy went stale, the about box's and the
// site windows' resource images (second queue) when those areas have their labels step.
// 1, or 0 with an internal error raised.
int internal_manzprt_controller_gui_information_change(manzprt_object_t manager, const manzprt_gui_t* gui,
                                                       int32_t previous_scale);

// Keeps a copy of `message` as the manager's shutdown error and hands it to the
// error area. 1, or 0 with an internal error raised.
int manzprt_raise_shutdown_error(manzprt_object_t manager, ustring_object_t message);
// The last shutdown error raised since the manager was cleared; 0 when none.
ustring_object_t manzprt_get_shutdown_error(manzprt_object_t manager);
// 1 when a shutdown error was raised during the event being handled.
int manzprt_shutdown_raised_in_event(manzprt_object_t manager);
// Notes that the list of `area` could not be saved during the event being
// handled. Returns the lists noted in this event so far, bit 1 << area for
// each; 0 for a bad handle or area.
uint32_t manzprt_note_unsaved_list(manzprt_object_t manager, manzprt_area area);

// The demonstration items; an index past the count gives null.
uint32_t manzprt_get_demo_item_count(manzprt_object_t manager);
const manzprt_demo_item_t* manzprt_get_demo_item(manzprt_object_t manager, uint32_t index);
// Appends an item, taking its strings (freed here when it cannot). 1/0.
int manzprt_demo_item_append(manzprt_object_t manager, const manzprt_demo_item_t* item);
// Frees the demonstration items.
void internal_manzprt_ui_zsites_config_clear(manzprt_object_t manager);

// The run event's steps after its record's checks: folders, font pack, first
// storing of the GUI information, labels, demonstration configuration, lists
// and the first commands. A manager result, or a folder code.
int32_t internal_manzprt_run(manzprt_object_t manager, const manzprt_gui_t* gui);
// Reads the demonstration configuration from the config folder (step of the
// run event): items, or none and one shutdown error. 1, or 0 with an
// internal error raised.
int internal_manzprt_read_demo_configuration(manzprt_object_t manager);

// The queue (1 to 3) a library command kind always enters; 0 for none.
int manzprt_command_queue(int32_t kind);
// The area of a library event or command kind; manzprt_area_controller for
// the controller's own, -2 for an unknown kind.
int32_t manzprt_kind_area(int32_t kind);

// --- areas ---------------------------------------------------------------------

// Internal-failure locations of the lists: a load in the run event, and a
// visit missing the site's reference form, its preferred form, or failing.
constexpr int32_t manzprt_interr_recents_load = 524;
constexpr int32_t manzprt_interr_visit_reference = 526;
constexpr int32_t manzprt_interr_visit_preferred = 527;
constexpr int32_t manzprt_interr_visit = 528;
constexpr int32_t manzprt_interr_favorites_load = 533;

// The state an area keeps in this manager (null until its start made it);
// the area's clear frees it and sets null again.
void* manzprt_get_area_data(manzprt_object_t manager, manzprt_area area);
void manzprt_set_area_data(manzprt_object_t manager, manzprt_area area, void* data);

// A site opened or was confirmed: it goes first in the recents (the
// strings are copied), and the dialog's list (when it is open) and the
// menu (when the list was empty) are queued. 1, or 0 with 526 (no
// reference form), 527 (no preferred form) or 528 raised.
int manzprt_recents_za_visited(manzprt_object_t manager, ustring_object_t reference, ustring_object_t preferred);
// The recents' entries (borrowed handles; 0 past the end or without a state).
ustring_object_t manzprt_recents_get_reference(manzprt_object_t manager, uint32_t index);
int32_t manzprt_recents_get_count(manzprt_object_t manager);
// The pastille's recents or favourites entry (`area`): when the dialog is
// closed its open and its list are queued, then in every case its show. 1
// (nothing queued for a list area not started), or 0 with the queue-full
// error raised.
int manzprt_list_dialog_request(manzprt_object_t manager, manzprt_area area);
// The favourites' list object (borrowed); 0 before the area's start.
rootclass_object_t manzprt_favorites_get_state(manzprt_object_t manager);
// Once a save of the favourites set aside a file whose entries past the cap
// the list could not hold, the error dialog tells the user so and names the
// copy, once. 1, or 0 when the telling failed with the favourites' save
// error raised.
int manzprt_favorites_tell_set_aside(manzprt_object_t manager);

// The module every manager uses for `area`. Test hook: `module` replaces it
// for every manager (null restores the built-in one).
const manzprt_area_module_t* manzprt_get_area_module(manzprt_area area);
void manzprt_test_set_area_module(manzprt_area area, const manzprt_area_module_t* module);
// The stub an area has until it is built (tests that are about other areas
// keep a built area out of the way with it).
const manzprt_area_module_t* manzprt_get_stub_module(manzprt_area area);
// The built module of the recents or the favourites; null for another area.
const manzprt_area_module_t* internal_manzprt_list_module(manzprt_area area);
