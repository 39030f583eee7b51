// The slide task's record and the helpers its regions share. Private to the
// unit: the fetching regions live in genzsdl_fetch.cpp, the document regions
// in genzsdl_slide.cpp, the object family and the step loop in genzsdl.cpp.
#pragma once

#include <cstdint>

#include "genzsdl/genzsdl.h"
#include "manucsr/manucsr.h"
#include "manzsdl/manzsdl.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "ucsranswer/ucsranswer.h"

// Technical-error suffix kinds.
constexpr int32_t internal_suffix_none = 11;
constexpr int32_t internal_suffix_ucsr = 12;
constexpr int32_t internal_suffix_answer = 13;
constexpr int32_t internal_suffix_zsdl = 14;
constexpr int32_t internal_suffix_izap = 15;

// A region's state triple, its local progress (or base) and its delta.
struct internal_region {
  int32_t next;
  int32_t current;
  int32_t last;
  int32_t progress;  // the local base in the fetching regions
  int32_t delta;
};

// {name, kind, cache, file fields}; owned or lent as the field says.
struct internal_file_info {
  ustring_object_t name;
  int32_t kind;
  int32_t cache;
  setdata_object_t fields;
};

// One auxiliary file to fetch: identifier, name and fields lent by the slide
// manager; the content stream owned.
struct internal_file_item {
  ustring_object_t identifier;
  int32_t fetch_id;
  int32_t fetching;  // a fetch was begun and not ended
  internal_file_info file;
  mstream_object_t content;
  manucsr_fetch_progress_t progress;
};

struct genzsdl_record {
  // control
  int32_t started;
  int32_t abort;
  // request
  manucsr_object_t path;
  zpuit_object_t labels;
  ustring_object_t network;
  int32_t navigation;
  internal_file_info in_file;  // owned name and fields
  setdata_object_t session;
  entry_object_t entry;
  int32_t encoding;
  int32_t style;
  int32_t version;
  // run
  int32_t region;
  int32_t base;
  uint32_t start_tick;
  int32_t bytes_held;
  // documents
  manzsdl_object_t slide;
  manzsdl_object_t details;
  // fetching
  ucsranswer_object_t answerer;
  ustring_object_t question;
  ustring_object_t answer;
  mstream_object_t scratch;  // a slide document's response on its way
  // slide context
  int32_t ctx_navigation;
  internal_file_info ctx_file;  // owned name and fields
  manzsdl_document_info_t info;
  setdata_object_t ctx_session;
  entry_object_t ctx_entry;
  // contents
  mstring_object_t document;
  mstring_object_t details_document;
  setdata_object_t actual_session;
  ustring_object_t text;
  // next slide
  int32_t next_flag;
  int32_t next_delay;
  internal_file_info next_file;  // owned name and fields
  // output
  list_object_t buttons;  // owned xbutton records
  xrepresentation_object_t lead;
  xrepresentation_object_t vignette;
  xrepresentation_object_t details_lead;
  // errors
  ustring_object_t global_error;
  int32_t global_error_set;
  ustring_object_t address;
  ustring_object_t network_name;
  ustring_object_t site_name;
  ustring_object_t first_slide_error;  // what the first error slide said, for label 901
  int32_t error_slide;
  int32_t error_slide_code;  // of the first error slide built
  // regions 1 to 5
  internal_region r[6];  // index 1..5
  int32_t error_slide_built;
  manucsr_fetch_progress_t fetch_progress;
  int32_t fetch_id;
  int32_t fetching;          // the slide document's fetch was begun and not ended
  int32_t cancel_requested;  // for the fetch under way
  int32_t redirect_followed;
  uint32_t file_index;
  uint32_t file_count;
  internal_file_item* items;
  int32_t first_pass;
  // end
  int32_t ended;
  genzsdl_result_t result;
  int32_t failed;
};

// Makes `region` current with its next state `state` (0 for the end regions);
// its current and last states go back to idle so the state runs afresh.
void internal_genzsdl_enter(genzsdl_record* r, int32_t region, int32_t state);
// Writes the next state of the current region.
inline void internal_genzsdl_next(genzsdl_record* r, int32_t state) { r->r[r->region].next = state; }
// 1 when the current state runs for the second time in a row.
inline bool internal_genzsdl_rerun(const genzsdl_record* r) { return r->r[r->region].current == r->r[r->region].last; }

// Builds label 900's message for `code` with its suffix; the first becomes
// the task's message, later ones are dropped. 1 when kept or dropped, 0 when
// it could not be built (the step then fails).
int internal_genzsdl_raise_technical_error(genzsdl_record* r, int32_t code, int32_t kind, int32_t detail);
// The same, then region 7.
int internal_genzsdl_fail(genzsdl_record* r, int32_t code, int32_t kind = internal_suffix_none, int32_t detail = 0);

// Builds an error slide of the task's own (1001, 1003, 1004, 1005, 1007) into
// the two document fields; `auxiliary` names the file concerned, or 0. 1/0.
int internal_genzsdl_raise_task_slide_error(genzsdl_record* r, int32_t code, ustring_object_t auxiliary);
// From the resource path's failure (3001..3007). 1/0.
int internal_genzsdl_raise_path_slide_error(genzsdl_record* r, int32_t code, ustring_object_t auxiliary,
                                            const manucsr_fetch_error_t* error);

// The context: set from a request, and emptied.
int internal_genzsdl_set_slide_context(genzsdl_record* r, int32_t navigation, const internal_file_info* file,
                                       setdata_object_t session, entry_object_t entry);
int internal_genzsdl_clear_slide_context(genzsdl_record* r);

// 1 when the task's time is spent (or the clock cannot be read).
bool internal_genzsdl_time_spent(const genzsdl_record* r);

// Frees the auxiliary-file items (ending fetches still open).
void internal_genzsdl_free_items(genzsdl_record* r);

// The region handlers: 1 when the step ran (whatever it recorded), 0 when it
// failed outright.
int internal_genzsdl_region_error(genzsdl_record* r);
int internal_genzsdl_region_fetch_document(genzsdl_record* r);
int internal_genzsdl_region_parse(genzsdl_record* r);
int internal_genzsdl_region_fetch_files(genzsdl_record* r);
int internal_genzsdl_region_render(genzsdl_record* r);

// Region 2 and 4's progress: the local progress of the current state; -1
// for a state outside the region.
int32_t internal_genzsdl_fetch_progress(const genzsdl_record* r);
