// The slide task's object family, its start, the step loop over the eight
// regions, progress, technical errors and the end regions.
#include "genzsdl/genzsdl.h"

#include <algorithm>
#include <initializer_list>

#include "callout/callout.h"
#include "calltime/calltime.h"
#include "genzsdl/genzsdl_internal.h"
#include "platform/unit.h"
#include "xbutton/xbutton.h"

namespace {

// Runs a slide task as a state machine over numbered regions. The start record is copied into the
// task's own record, then each zone call runs one step of the current region, which may move the
// task to another. Regions 1 to 5 do the work; 6, 7 and 8 end the run with a result, an error or
// an abort. Results and messages go out as handles still owned by the record, so they last only
// until it is cleared. Takeoff must precede create, and start must precede zone, abort, progress
// and the result calls.
unit_flag internal_flag;
rootclass_family<genzsdl_record> internal_class;
// Filled during takeoff and copied out by genzsdl_get_interface_functions, which refuses while the
// unit is not cruising.
gen_interface_t internal_table{};

// The end of each region's progress range (index 1..8).
constexpr int32_t internal_range_end[9] = {0, 20, 20, 40, 60, 98, 100, 100, 100};

// --- owned objects ----------------------------------------------------------------

template <class Create>
bool internal_make(rootclass_object_t* field, Create create) {
  *field = create();
  return *field != 0;
}

// The chain stops at the first object that cannot be made, leaving the later fields as they were.
// An object added here also needs its line in internal_destroy_all and in internal_clear, or it
// leaks or carries content into the next run.
bool internal_make_all(genzsdl_record* r) {
  return internal_make(&r->network, ustring_object_create) && internal_make(&r->in_file.name, ustring_object_create) &&
         internal_make(&r->in_file.fields, setdata_object_create) &&
         internal_make(&r->session, setdata_object_create) && internal_make(&r->entry, entry_object_create) &&
         internal_make(&r->slide, manzsdl_object_create) && internal_make(&r->details, manzsdl_object_create) &&
         internal_make(&r->answerer, ucsranswer_object_create) && internal_make(&r->question, ustring_object_create) &&
         internal_make(&r->answer, ustring_object_create) && internal_make(&r->scratch, mstream_object_create) &&
         internal_make(&r->ctx_file.name, ustring_object_create) &&
         internal_make(&r->ctx_file.fields, setdata_object_create) &&
         internal_make(&r->ctx_session, setdata_object_create) && internal_make(&r->ctx_entry, entry_object_create) &&
         internal_make(&r->document, mstring_object_create) &&
         internal_make(&r->details_document, mstring_object_create) &&
         internal_make(&r->actual_session, setdata_object_create) && internal_make(&r->text, ustring_object_create) &&
         internal_make(&r->next_file.name, ustring_object_create) &&
         internal_make(&r->next_file.fields, setdata_object_create) && internal_make(&r->buttons, list_object_create) &&
         list_init(r->buttons, list_type_object, sizeof(rootclass_object_t)) == 1 &&
         internal_make(&r->global_error, ustring_object_create) && internal_make(&r->address, ustring_object_create) &&
         internal_make(&r->network_name, ustring_object_create) &&
         internal_make(&r->site_name, ustring_object_create) &&
         internal_make(&r->first_slide_error, ustring_object_create);
}

// Destroys every owned object made so far (0 handles are refused harmlessly).
void internal_destroy_all(genzsdl_record* r) {
  for (ustring_object_t s :
       {r->network, r->in_file.name, r->question, r->answer, r->ctx_file.name, r->text, r->next_file.name,
        r->global_error, r->address, r->network_name, r->site_name, r->first_slide_error}) {
    ustring_object_destroy(s);
  }
  for (setdata_object_t s :
       {r->in_file.fields, r->session, r->ctx_file.fields, r->ctx_session, r->actual_session, r->next_file.fields}) {
    setdata_object_destroy(s);
  }
  entry_object_destroy(r->entry);
  entry_object_destroy(r->ctx_entry);
  manzsdl_object_destroy(r->slide);
  manzsdl_object_destroy(r->details);
  ucsranswer_object_destroy(r->answerer);
  mstream_object_destroy(r->scratch);
  mstring_object_destroy(r->document);
  mstring_object_destroy(r->details_document);
  list_object_destroy(r->buttons);
}

// Resets the plain fields only. The handles of owned objects are left alone, so this may run on a
// live record, but overwriting the borrowed path and labels means anything that still needs them
// must happen first.
void internal_idle_fields(genzsdl_record* r) {
  r->started = 0, r->abort = 0;
  r->path = 0, r->labels = 0;
  r->navigation = 0;
  r->in_file.kind = genzsdl_kind_none, r->in_file.cache = 0;
  r->encoding = 101, r->style = 0, r->version = 201;
  r->region = 0, r->base = 0, r->start_tick = 0, r->bytes_held = 0;
  r->ctx_navigation = 0;
  r->ctx_file.kind = genzsdl_kind_none, r->ctx_file.cache = 0;
  r->info = {manzsdl_kind_none, 0, 0, 0, 0, 0, 0};
  r->next_flag = 0, r->next_delay = 0;
  r->next_file.kind = genzsdl_kind_none, r->next_file.cache = 0;
  r->lead = 0, r->vignette = 0, r->details_lead = 0;
  r->global_error_set = 0, r->error_slide = 0, r->error_slide_code = 0;
  // Region k idles at state 100 * k, so region 3 rests at 300, while a run's first real state is
  // 201 in region 2.
  for (int32_t k = 1; k <= 5; ++k) r->r[k] = {100 * k, 100 * k, 100 * k, 0, 0};
  r->error_slide_built = 0;
  r->fetch_progress = {-1, 0, -1, 0};
  r->fetch_id = 0, r->fetching = 0, r->cancel_requested = 0;
  r->redirect_followed = 0;
  r->first_pass = 0;
  r->ended = 0, r->failed = 0;
  r->result = genzsdl_result_t{};
}

// The list holds handles to the xbuttons, so each one is destroyed while its handle can still be
// read from the list; purging first would lose them.
void internal_destroy_buttons(genzsdl_record* r) {
  const int32_t count = list_get_count(r->buttons);
  for (int32_t i = 0; i < count; ++i) {
    xbutton_object_destroy(list_get_item_object_by_ref(r->buttons, static_cast<uint32_t>(i)));
  }
  list_purge(r->buttons);
}

// Back to the created state: fetches ended, owned objects emptied.
void internal_clear(genzsdl_record* r) {
  // The fetch is ended through the borrowed resource path, which the caller must therefore keep
  // alive until the task is cleared. The code it reports is dropped, since the task is being
  // emptied anyway.
  if (r->fetching && r->path != 0) {
    int32_t code = 0;
    manucsr_fetch_end(r->path, r->fetch_id, &code);
  }
  r->fetching = 0;
  internal_genzsdl_free_items(r);
  for (ustring_object_t s :
       {r->network, r->in_file.name, r->question, r->answer, r->ctx_file.name, r->text, r->next_file.name,
        r->global_error, r->address, r->network_name, r->site_name, r->first_slide_error}) {
    ustring_clear(s);
  }
  for (setdata_object_t s :
       {r->in_file.fields, r->session, r->ctx_file.fields, r->ctx_session, r->actual_session, r->next_file.fields}) {
    setdata_clear(s);
  }
  entry_clear(r->entry);
  entry_clear(r->ctx_entry);
  manzsdl_clear(r->slide);
  manzsdl_clear(r->details);
  ucsranswer_clear(r->answerer);
  mstream_clear(r->scratch);
  mstring_clear_secure(r->document);
  mstring_clear(r->details_document);
  internal_destroy_buttons(r);
  // Comes last because it zeroes path, fetch_id and fetching, which the steps above rely on.
  internal_idle_fields(r);
}

// --- start ---------------------------------------------------------------------

bool internal_text(ustring_object_t s) { return ustring_object_is(s) == 1 && ustring_is_empty(s) == 0; }

// Runs before start writes anything, so a refusal leaves the task unchanged. File fields, session
// and entry may be 0, but a nonzero handle must be of the right type. Navigation 4 is refused here
// because only 1 to 3 may come from a caller, and file kind 400 is refused as below 401.
bool internal_acceptable(const genzsdl_input_t& in) {
  return manucsr_object_is(in.resource_path) == 1 && zpuit_object_is(in.labels) == 1 &&
         zpuit_get_current_language(in.labels) >= 0 && internal_text(in.network) && internal_text(in.file_name) &&
         in.file_kind >= genzsdl_kind_static && in.file_kind <= genzsdl_kind_embedded &&
         (in.file_fields == 0 || setdata_object_is(in.file_fields) == 1) && in.navigation >= genzsdl_navigation_open &&
         in.navigation <= genzsdl_navigation_next && (in.session == 0 || setdata_object_is(in.session) == 1) &&
         (in.entry == 0 || entry_object_is(in.entry) == 1) && (in.encoding == 101 || in.encoding == 102) &&
         in.version == 201 && internal_text(in.address) && internal_text(in.network_name) &&
         internal_text(in.site_name) && in.address_style >= 1 && in.address_style <= 10;
}

// A copy of a data set or an entry, or an empty one for 0.
int internal_copy_set(setdata_object_t target, setdata_object_t source) {
  // A source of 0 empties the target instead of skipping it, so data from an earlier slide cannot
  // survive in a reused set.
  return source == 0 ? setdata_clear(target) : setdata_full_copy(target, source);
}
int internal_copy_entry(entry_object_t target, entry_object_t source) {
  return source == 0 ? entry_clear(target) : entry_full_copy(target, source);
}

// --- the end regions ---------------------------------------------------------------

void internal_copy_result(genzsdl_record* r) {
  // The reload fields come from the original request, not from the ctx_ copies, so repeating the
  // request starts from what the caller asked for even if the slide context has changed since.
  // Handles are lent, not copied.
  genzsdl_result_t& o = r->result;
  o.reload_navigation = r->navigation;
  o.reload_file_name = r->in_file.name;
  o.reload_file_kind = r->in_file.kind;
  o.reload_cache = r->in_file.cache;
  o.reload_file_fields = r->in_file.fields;
  o.reload_entry = r->entry;
  o.reload_session = r->session;
  o.actual_session = r->actual_session;
  o.document_text = r->text;
  o.next_flag = r->next_flag;
  o.next_delay = r->next_delay;
  o.next_file_name = r->next_file.name;
  o.next_file_kind = r->next_file.kind;
  o.next_cache = r->next_file.cache;
  o.next_file_fields = r->next_file.fields;
  o.buttons = r->buttons;
  o.lead = r->lead;
  o.vignette = r->vignette;
  o.details_lead = r->details_lead;
  o.error_slide = r->error_slide;
}

// Closes the run on the step after a region function has moved the task to 6, 7 or 8. Until this
// step runs, the result record is still blank and failed is still 0.
int internal_region_end(genzsdl_record* r, int* more) {
  *more = 0;
  r->base = 100;
  // Further zone calls after the end change nothing more and keep reporting that no steps remain.
  if (r->ended) return 1;
  if (r->region == 6) {
    internal_copy_result(r);
  } else if (r->region == 7) {
    r->failed = 1;
  } else {
    callout_string("INTERNAL_GENZSDL_REGION_END_ABORT", 1);
  }
  // The flag is tested after the result copy and the failure mark above, so an abort that arrives
  // as late as the final step still undoes both.
  if (r->abort && r->region != 8) {
    // An abort wins over whatever the run reached: nothing is handed out.
    r->result = genzsdl_result_t{};
    r->failed = 0;
    r->region = 8;
  }
  r->ended = 1;
  return 1;
}

// Runs the handler of the region that was current on entry. A handler changes region by writing
// r->region, so the new region's own handler first runs on the next call. The return value is the
// handler's, and the bookkeeping below is done even when that is 0.
int internal_step(genzsdl_record* r, int* more) {
  *more = 1;
  const int32_t from = r->region;
  // The state chosen by the previous step takes effect here, before the handler looks at it.
  if (from >= 1 && from <= 5) r->r[from].current = r->r[from].next;
  int ok = 1;
  switch (from) {
    case 1:
      ok = internal_genzsdl_region_error(r);
      break;
    case 2:
      ok = internal_genzsdl_region_fetch_document(r);
      break;
    case 3:
      ok = internal_genzsdl_region_parse(r);
      break;
    case 4:
      ok = internal_genzsdl_region_fetch_files(r);
      break;
    case 5:
      ok = internal_genzsdl_region_render(r);
      break;
    case 6:
    case 7:
    case 8:
      return internal_region_end(r, more);
    default:
      // A region outside 1 to 8 becomes a technical error, which moves the task to region 7 so
      // that the run still ends.
      ok = internal_genzsdl_fail(r, 10000);
      break;
  }
  const int32_t to = r->region;
  // Uses the region after the step, so when the handler has moved on, it is the new region's
  // record that is updated and not the one just left.
  if (to >= 1 && to <= 5) r->r[to].last = r->r[to].current;
  if (to != from) {
    if (to >= 6) {
      r->base = 100;
    } else if (to > from && from >= 1) {
      // A forward move starts at the end of the range just left: going from 3 to 4 sets the base
      // to 40. A move back, such as from 2 to 1, falls to the branch below and restarts at 0, so
      // progress may drop.
      r->base = internal_range_end[from];
    } else {
      r->base = 0;
    }
  }
  return ok;
}

// Looks up the record and runs the given function on it; a handle that is not a live task gives 0
// without calling it.
template <class Run>
int internal_with(genzsdl_object_t task, Run run) {
  genzsdl_record* r = internal_class.get(task);
  return r == nullptr ? 0 : run(r);
}

}  // namespace

// --- shared helpers --------------------------------------------------------------------

void internal_genzsdl_enter(genzsdl_record* r, int32_t region, int32_t state) {
  r->region = region;
  // The whole record is replaced, so a region entered a second time keeps nothing from its first
  // visit. Regions 6 to 8 have no such record and ignore the state.
  if (region >= 1 && region <= 5) r->r[region] = {state, 100 * region, 100 * region, 0, 0};
}

// Builds the message from a label text and, unless kind is internal_suffix_none, a suffix with the
// detail number: the ZSDL kind with detail 12 ends the message in " ZSDL:12". The kind is checked
// first, so a bad one gives 0 even when an error is already held.
int internal_genzsdl_raise_technical_error(genzsdl_record* r, int32_t code, int32_t kind, int32_t detail) {
  static constexpr const char* suffixes[] = {" UCSR:", " UCSRANSWER:", " ZSDL:", " IZAP:"};
  if (kind < internal_suffix_none || kind > internal_suffix_izap) return 0;
  // Only the first error of a task is kept: the later ones follow from it.
  if (r->global_error_set) return 1;
  const zpuit_genzsdl_record_t record{static_cast<uint32_t>(code), 0, 0};
  int ok = zpuit_get_genzsdl_message_value(r->labels, &record, 900, r->global_error);
  if (ok && kind != internal_suffix_none) {
    // The suffix array is indexed from internal_suffix_ucsr, so its order must match the order of
    // the kind constants.
    ok = ustring_from_string(r->global_error, suffixes[kind - internal_suffix_ucsr], 1) == 1 &&
         ustring_from_int32(r->global_error, detail, 1) == 1;
  }
  if (!ok) {
    // A half-built message is dropped and the flag stays unset, so a later error can still be
    // recorded.
    ustring_clear(r->global_error);
    return 0;
  }
  r->global_error_set = 1;
  return 1;
}

// Moves to region 7 only once a message is held. If none could be made, the region stays as it was
// and the 0 travels back through the step to the caller of zone.
int internal_genzsdl_fail(genzsdl_record* r, int32_t code, int32_t kind, int32_t detail) {
  if (!internal_genzsdl_raise_technical_error(r, code, kind, detail)) return 0;
  internal_genzsdl_enter(r, 7, 0);
  return 1;
}

// Takes full copies into the ctx_ fields, so the context can later point at another file while
// in_file, session and entry keep the request. A 0 means some copies may already have been made.
int internal_genzsdl_set_slide_context(genzsdl_record* r, int32_t navigation, const internal_file_info* file,
                                       setdata_object_t session, entry_object_t entry) {
  r->ctx_navigation = navigation;
  r->ctx_file.kind = file->kind;
  r->ctx_file.cache = file->cache;
  return ustring_full_copy(r->ctx_file.name, file->name) == 1 && internal_copy_set(r->ctx_file.fields, file->fields) &&
         internal_copy_set(r->ctx_session, session) && internal_copy_entry(r->ctx_entry, entry);
}

// Empties what belongs to the slide being worked on, while the request, the recorded error and the
// error slide fields stay. The clears at the end stop at the first failure, so after a 0 some
// objects may still hold old content.
int internal_genzsdl_clear_slide_context(genzsdl_record* r) {
  r->bytes_held = 0;
  r->ctx_navigation = 0;
  r->info = {manzsdl_kind_none, 0, 0, 0, 0, 0, 0};
  r->ctx_file.kind = genzsdl_kind_none, r->ctx_file.cache = 0;
  r->next_flag = 0, r->next_delay = 0;
  r->next_file.kind = genzsdl_kind_none, r->next_file.cache = 0;
  r->lead = 0, r->vignette = 0, r->details_lead = 0;
  internal_destroy_buttons(r);
  return manzsdl_clear(r->slide) == 1 && ustring_clear(r->ctx_file.name) == 1 &&
         setdata_clear(r->ctx_file.fields) == 1 && setdata_clear(r->ctx_session) == 1 &&
         entry_clear(r->ctx_entry) == 1 && setdata_clear(r->actual_session) == 1 &&
         ustring_clear(r->next_file.name) == 1 && setdata_clear(r->next_file.fields) == 1;
}

// --- the unit and the twelve operations ---------------------------------------------------

int genzsdl_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (!internal_class.register_class("genzsdl", genzsdl_max_instances)) return false;
    // The entries are positional and must follow the member order of gen_interface_t.
    const gen_interface_t table{genzsdl_object_create, genzsdl_object_destroy, genzsdl_object_is,  genzsdl_clear,
                                genzsdl_start,         genzsdl_abort,          genzsdl_zone,       genzsdl_get_progress,
                                genzsdl_is_succeeded,  genzsdl_get_error,      genzsdl_get_result, genzsdl_stop};
    if (gen_initialize_interface(&internal_table, &table) != 1) {
      // Undoes the registration, so a failed takeoff leaves no class behind.
      internal_class.unregister_class();
      return false;
    }
    return true;
  });
}
void genzsdl_unit_landing() {
  internal_flag.landing([] {
    gen_finalize_interface(&internal_table);
    internal_class.unregister_class();
  });
}
int genzsdl_unit_is_cruising() { return internal_flag.is_cruising(); }

int genzsdl_get_interface_functions(gen_interface_t* table) {
  if (table == nullptr || !internal_flag.is_cruising()) return 0;
  *table = internal_table;
  return 1;
}

genzsdl_object_t genzsdl_object_create() {
  const genzsdl_object_t task = internal_class.create();
  genzsdl_record* r = internal_class.get(task);
  // Also covers a failed create, whose handle has no record.
  if (r == nullptr) return 0;
  // The record comes zeroed, so a failed make leaves 0 in every later field.
  if (!internal_make_all(r)) {
    internal_destroy_all(r);
    internal_class.destroy(task);
    return 0;
  }
  internal_idle_fields(r);
  return task;
}

int genzsdl_object_destroy(genzsdl_object_t task) {
  genzsdl_record* r = internal_class.get(task);
  if (r == nullptr) return 0;
  // Clearing comes first because it ends a running fetch and destroys the buttons, which needs the
  // owned objects alive; the record itself goes last.
  internal_clear(r);
  internal_destroy_all(r);
  return internal_class.destroy(task);
}

int genzsdl_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int genzsdl_clear(genzsdl_object_t task) {
  return internal_with(task, [](genzsdl_record* r) {
    internal_clear(r);
    return 1;
  });
}

int genzsdl_start(genzsdl_object_t task, const void* input) {
  genzsdl_record* r = internal_class.get(task);
  if (r == nullptr || input == nullptr || r->started) return 0;
  const genzsdl_input_t& in = *static_cast<const genzsdl_input_t*>(input);
  if (!internal_acceptable(in)) return 0;
  r->path = in.resource_path;
  r->labels = in.labels;
  r->navigation = in.navigation;
  r->in_file.kind = in.file_kind;
  r->in_file.cache = in.cache;
  r->encoding = in.encoding;
  r->version = in.version;
  r->style = in.address_style;
  // A failed copy leaves started at 0 with the fields above already overwritten.
  if (ustring_full_copy(r->network, in.network) != 1 || ustring_full_copy(r->in_file.name, in.file_name) != 1 ||
      !internal_copy_set(r->in_file.fields, in.file_fields) || !internal_copy_set(r->session, in.session) ||
      !internal_copy_entry(r->entry, in.entry) || ustring_full_copy(r->address, in.address) != 1 ||
      ustring_full_copy(r->network_name, in.network_name) != 1 || ustring_full_copy(r->site_name, in.site_name) != 1) {
    return 0;
  }
  // A run begins in region 2; region 1 is the error region and is entered only from within a run.
  internal_genzsdl_enter(r, 2, 201);
  r->base = 0;
  r->started = 1;
  callout_string("genzsdl: request", 1);
  // The first slide context is the request itself. By now started is set, so a failure here leaves
  // a task that counts as started although the call returns 0.
  if (!internal_genzsdl_set_slide_context(r, r->navigation, &r->in_file, r->session, r->entry)) return 0;
  // The tick is taken after the copies, so the time spent on them does not count against the run.
  return calltime_tick_now(&r->start_tick);
}

int genzsdl_abort(genzsdl_object_t task) {
  return internal_with(task, [](genzsdl_record* r) {
    if (!r->started) return 0;
    // Only raises a flag; nothing is stopped or freed here, and zone must still be called until no
    // steps remain.
    r->abort = 1;
    return 1;
  });
}

int genzsdl_zone(genzsdl_object_t task, int* more) {
  genzsdl_record* r = internal_class.get(task);
  if (r == nullptr || !r->started || more == nullptr) return 0;
  return internal_step(r, more);
}

int genzsdl_get_progress(genzsdl_object_t task, void* record) {
  genzsdl_record* r = internal_class.get(task);
  if (r == nullptr || !r->started || record == nullptr) return 0;
  int32_t percent = r->base;
  if (r->region >= 1 && r->region <= 5) {
    // The fetching regions 2 and 4 work out their share on demand, while 1, 3 and 5 store it in
    // their record.
    const int32_t local =
        r->region == 2 || r->region == 4 ? internal_genzsdl_fetch_progress(r) : r->r[r->region].progress;
    if (local < 0) return 0;
    const int32_t end = internal_range_end[r->region];
    // Scales the region's 0 to 100 into the span from base to the region's end. In region 5
    // entered from 4, a local 50 gives 60 + 50 * 38 / 100 = 79. In region 2 entered from 1, base
    // and end are both 20, so the figure stands still.
    percent = r->base + local * (end - r->base) / 100;
  } else if (r->region < 6 || r->region > 8) {
    return 0;
  }
  *static_cast<int32_t*>(record) = std::clamp(percent, 0, 100);
  return 1;
}

int genzsdl_is_succeeded(genzsdl_object_t task) {
  // Also 1 while the run is still going and after an abort, so it tells success only once zone has
  // reported the end.
  return internal_with(task, [](genzsdl_record* r) { return r->started && !r->failed ? 1 : 0; });
}

int genzsdl_get_error(genzsdl_object_t task, void* record) {
  genzsdl_record* r = internal_class.get(task);
  if (r == nullptr || !r->started || record == nullptr) return 0;
  // Lends the task's own string, which is empty when no error was recorded.
  static_cast<genzsdl_error_t*>(record)->message = r->global_error;
  return 1;
}

int genzsdl_get_result(genzsdl_object_t task, void* record) {
  genzsdl_record* r = internal_class.get(task);
  if (r == nullptr || !r->started || record == nullptr) return 0;
  genzsdl_result_t* out = static_cast<genzsdl_result_t*>(record);
  // The caller's unused word is saved and put back, because the assignment below overwrites the
  // whole record.
  const uint32_t unused = out->unused;
  *out = r->result;
  out->unused = unused;
  return 1;
}

int32_t genzsdl_get_error_slide_code(genzsdl_object_t task) {
  const genzsdl_record* r = internal_class.get(task);
  // A code alone is not enough: it is reported only when error_slide is set too.
  return r == nullptr || !r->error_slide ? 0 : r->error_slide_code;
}

int genzsdl_stop(genzsdl_object_t task) {
  return internal_with(task, [](genzsdl_record* r) {
    if (!r->started) return 0;
    // Resets started as well, so a second stop returns 0, and handles taken from the result no
    // longer refer to valid content.
    internal_clear(r);
    return 1;
  });
}
