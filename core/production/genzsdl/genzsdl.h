// The slide task: a generator that produces one slide of a site. It sends the
// request document, fetches the slide document through the site's resource
// path, follows at most one redirection, fetches the images the document
// names, has the slide document manager parse and render it, and leaves the
// lead, vignette and buttons with everything needed to repeat the request.
// A failure the user can act on becomes an error slide rendered in place of
// the slide; any other ends the task with a technical message.
//
// The task manager drives it through the twelve generator operations, one
// step per `zone`, on one worker thread; the task holds no lock of its own.
// One budget of 60,000 ms and one of 262,144 bytes cover the whole task.
#pragma once

#include <cstdint>

#include "entry/entry.h"
#include "gen/gen.h"
#include "list/list.h"
#include "manucsr/manucsr.h"
#include "rootclass/rootclass.h"
#include "setdata/setdata.h"
#include "ustring/ustring.h"
#include "xrepresentation/xrepresentation.h"
#include "zpuit/zpuit.h"

ZPRT_UNIT_DECLARE(genzsdl);

using genzsdl_object_t = rootclass_object_t;

constexpr uint32_t genzsdl_max_instances = 1024;

// Time budget of a task, from its start, and its size budgets.
constexpr uint32_t genzsdl_time_limit_ms = 60000;
constexpr uint32_t genzsdl_document_limit = 65536;
constexpr uint32_t genzsdl_total_limit = 262144;

// File kinds of a request.
constexpr int32_t genzsdl_kind_none = 400;
constexpr int32_t genzsdl_kind_static = 401;
constexpr int32_t genzsdl_kind_dynamic = 402;
constexpr int32_t genzsdl_kind_embedded = 403;

// Navigations: 1 open, 2 button, 3 timed next slide (4, a redirection, is the
// task's own).
constexpr int32_t genzsdl_navigation_open = 1;
constexpr int32_t genzsdl_navigation_button = 2;
constexpr int32_t genzsdl_navigation_next = 3;
constexpr int32_t genzsdl_navigation_redirect = 4;

// The start record, owned by the caller; `genzsdl_start` copies what it keeps
// and borrows the resource path and the label object for the whole run.
struct genzsdl_input_t {
  manucsr_object_t resource_path;  // open on the site's root directory
  zpuit_object_t labels;           // with a current language
  ustring_object_t network;        // the path's network identifier ("FS" for a local folder), non-empty
  ustring_object_t file_name;      // the slide file, non-empty
  int32_t file_kind;               // 401..403
  int32_t cache;                   // carried through
  setdata_object_t file_fields;    // 0 for none
  int32_t navigation;              // 1..3
  setdata_object_t session;        // 0 for none
  entry_object_t entry;            // 0 for none
  int32_t encoding;                // 101 UTF-8, 102 UTF-16
  int32_t version;                 // 201
  ustring_object_t address;        // for error slides, non-empty
  ustring_object_t network_name;   // for error slides, non-empty
  ustring_object_t site_name;      // for error slides, non-empty
  uint32_t unused;
  int32_t address_style;  // 1..10
};

// The result record. Every handle stays the task's (or its document
// managers') until the task is stopped, cleared or destroyed.
struct genzsdl_result_t {
  int32_t reload_navigation;  // the request's, 1..3
  ustring_object_t reload_file_name;
  int32_t reload_file_kind;
  int32_t reload_cache;
  setdata_object_t reload_file_fields;
  entry_object_t reload_entry;
  setdata_object_t reload_session;
  setdata_object_t actual_session;  // the document's session, empty when none
  ustring_object_t document_text;   // the last fetched document, decoded leniently
  int32_t next_flag;
  int32_t next_delay;  // seconds
  ustring_object_t next_file_name;
  int32_t next_file_kind;
  int32_t next_cache;
  setdata_object_t next_file_fields;
  list_object_t buttons;  // one xbutton per button of the lead, in document order
  xrepresentation_object_t lead;
  xrepresentation_object_t vignette;
  xrepresentation_object_t details_lead;  // an error slide's details page; else 0
  uint32_t unused;                        // never written
  int32_t error_slide;                    // 1 when the representations are an error slide
};

// The error record: the task's message (label 900 or 901 text), the task's.
struct genzsdl_error_t {
  ustring_object_t message;
};

// --- the twelve generator operations ---------------------------------------------

// A new idle task with all its owned objects; 0 on failure (nothing left).
genzsdl_object_t genzsdl_object_create();
// Clears the task and frees it with everything it owns. 1/0.
int genzsdl_object_destroy(genzsdl_object_t task);
// 1 for a live task.
int genzsdl_object_is(rootclass_object_t handle);
// Back to the freshly created state (not started); a running fetch is ended. 1/0.
int genzsdl_clear(genzsdl_object_t task);
// Checks and copies the start record (a genzsdl_input_t) and starts the run:
// 1. 0 with nothing changed for a started task, a null record, a word outside
// its accepted values, a label object without a current language, or an
// empty network, file, address, network-name or site-name text. 0 with the
// task partly set up when a copy fails; it must then be destroyed.
int genzsdl_start(genzsdl_object_t task, const void* input);
// Sets the abort flag: the run winds up within a bounded number of steps,
// ending with neither result nor error. 0 when not started.
int genzsdl_abort(genzsdl_object_t task);
// Runs one step: 1 with *more 1 while steps remain and 0 once ended. 0 when
// not started, `more` is null, or the step failed beyond recording an error.
int genzsdl_zone(genzsdl_object_t task, int* more);
// Writes the progress 0..100 (an int32) into `record`. 0 when not started,
// for a null record, or when the run's state is outside its region.
int genzsdl_get_progress(genzsdl_object_t task, void* record);
// 1 when started and not ended with an error.
int genzsdl_is_succeeded(genzsdl_object_t task);
// Writes a genzsdl_error_t; 0 when not started or for a null record.
int genzsdl_get_error(genzsdl_object_t task, void* record);
// Writes a genzsdl_result_t except its unused word; 0 when not started or
// for a null record.
int genzsdl_get_result(genzsdl_object_t task, void* record);
// Clears a started task so it can start again; 0 when not started.
int genzsdl_stop(genzsdl_object_t task);

// The code of the error slide the run showed (1001..3007), for traces and
// tests; 0 when it showed none or for a bad handle.
int32_t genzsdl_get_error_slide_code(genzsdl_object_t task);

// Copies the task's generator table into `table`: 1, 0 for null or when the
// unit does not cruise.
int genzsdl_get_interface_functions(gen_interface_t* table);
