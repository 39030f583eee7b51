// The site windows' area: its state, the site-id check, the address check,
// opening, slide tasks, closing and the failed-task handling.
#include "callmem/callmem.h"
#include "genznsl/genznsl.h"
#include "genzsdl/genzsdl.h"
#include "manzprt/manzprt_error.h"
#include "manzprt/manzprt_zsites_area.h"
#include "random/random.h"

namespace {

// The label do_open raises through the error area when prepare_to_open reports too_many.
constexpr int32_t internal_open_error_label = 103;
constexpr int32_t internal_gui_kind_windows = 3001000;
constexpr int32_t internal_gui_kind_pictures = 3001001;
// The scale factors prepare_to_open passes on unchanged; a display factor that is not in this list
// is replaced by 1000.
constexpr int32_t internal_scale_factors[] = {500, 625, 750, 1000, 1250, 1500, 2000};

// --- the address check's labels ------------------------------------------------

struct internal_label_row {
  int32_t code;
  int32_t label;
};

// Parse statuses and compliance codes with the label the user reads.
constexpr internal_label_row internal_address_labels[] = {
    {manizap_parse_empty, 305},
    {manizap_parse_too_long, 306},
    {manizap_za_character_set, 307},
    {manizap_za_nfkc, 308},
    {manizap_za_marks_run, 319},
    {manizap_za_zwnj, 310},
    {manizap_za_zwj, 311},
    {manizap_za_eligible, 312},
    {manizap_za_direction_start, 313},
    {manizap_za_ltr_holds_rtl, 314},
    {manizap_za_ltr_end, 315},
    {manizap_za_rtl_holds_ltr, 316},
    {manizap_za_rtl_end, 317},
    {manizap_za_no_asterisk, 318},
    {manizap_za_asterisks, 329},
    {manizap_za_asterisk_first, 320},
    {manizap_za_asterisk_last, 321},
    {manizap_za_network_first_mark, 322},
    {manizap_za_network_first_digit, 323},
    {manizap_za_network_first_sign, 324},
    {manizap_za_site_first_mark, 325},
    {manizap_za_network_connector_first, 326},
    {manizap_za_network_connector_first + 1, 327},
    {manizap_za_network_connector_first + 2, 328},
    {manizap_za_network_connector_first + 3, 339},
    {manizap_za_site_connector_first, 330},
    {manizap_za_site_connector_first + 1, 331},
    {manizap_za_site_connector_first + 2, 332},
    {manizap_za_site_connector_first + 3, 333},
    {manizap_za_network_reference, 334},
    {manizap_za_site_reference, 335},
};
// The label for a code without a row in the table, so an unlisted code still gives the user a
// message.
constexpr int32_t internal_address_invalid = 304;

// Looks the code up row by row, the first match winning. It is constexpr so that the assertions
// below can check the table at build time.
constexpr int32_t internal_address_label(int32_t code) {
  for (const internal_label_row& row : internal_address_labels) {
    if (row.code == code) return row.label;
  }
  return internal_address_invalid;
}
// The connector rows are written as a first code plus an offset of 0 to 3; this pins the last site
// connector to its label.
static_assert(internal_address_label(manizap_za_site_connector_first + 3) == 333);
// An unstable reference has no row on purpose of this check: it must come out as the general
// label.
static_assert(internal_address_label(manizap_parse_unstable_reference) == internal_address_invalid);

// Whether a failed parse tells of the address itself rather than of the
// check: the others (a bad argument, no memory, a form not written, a failed
// reset) are internal faults, which are no rule the user broke.
constexpr bool internal_address_at_fault(int32_t status) {
  // Only these four statuses let manzprt_zivaron_address_is_valid set a label. A non-compliant
  // status is then refined into its compliance code before the lookup.
  return status == manizap_parse_empty || status == manizap_parse_too_long || status == manizap_parse_not_compliant ||
         status == manizap_parse_unstable_reference;
}

// Address styles by linguistic category 201..210.
constexpr int32_t internal_address_styles[] = {9, 2, 7, 8, 1, 3, 6, 4, 10, 5};

// --- the area's life ------------------------------------------------------------

void internal_destroy(internal_zsites_area* a) {
  // The processors first: their generators use the windows' path managers.
  for (processor_object_t p : a->processors) {
    // A handle can be 0 here because internal_start also calls this after stopping halfway, with
    // only some of the objects made.
    if (p != 0) processor_object_destroy(p);
  }
  if (a->tasks != 0) taskmanager_object_destroy(a->tasks);
  for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
    if (a->windows[i] == 0) continue;
    const manucsr_object_t paths = vuizsite_get_manucsr_ref(a->windows[i]);
    int32_t code = 0;
    // The path manager belongs to the window, so an open path is closed while the window still
    // exists. The result is ignored, since teardown goes on either way.
    if (manucsr_path_is_open(paths)) manucsr_path_close(paths, &code);
    vuizsite_object_destroy(a->windows[i]);
  }
  if (a->menu != 0) vuizsite_menu_object_destroy(a->menu);
  for (bmp_rgba_object_t b : a->images) {
    if (b != 0) bmp_rgba_object_destroy(b);
  }
  // Frees the struct itself, so the caller must already have taken the pointer out of the manager,
  // or not yet have put it there.
  callmem_deallocate(a);
}

// Undoes internal_start. A second call finds no area and does nothing.
void internal_clear_area(manzprt_object_t manager) {
  internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr) return;
  // The manager lets go of the area before it is destroyed, so a lookup made from here on gets
  // null rather than a half-destroyed struct.
  manzprt_set_area_data(manager, manzprt_area_zsites, nullptr);
  manzprt_set_used_window_slots(manager, 0);
  internal_destroy(a);
}

// Controller start: sixteen windows, the menu with its labels, the task
// manager and ten idle processors. 0 leaves nothing made (the manager raises
// the area's error).
int internal_start(manzprt_object_t manager) {
  // A start on a manager that already has this area first destroys the old one; otherwise its
  // windows and processors would be lost when the pointer is replaced.
  internal_clear_area(manager);
  auto* a = static_cast<internal_zsites_area*>(callmem_allocate(1, sizeof(internal_zsites_area)));
  if (a == nullptr) return 0;
  *a = internal_zsites_area{};
  // Zeroing would leave button 0 here, but "no button" is -1, as in do_clear and in the getter's
  // answer without an area.
  a->entry_button = -1;
  // From here to the last loop, ok short-circuits: after the first failure nothing more is
  // created, and the handles not reached stay 0, which internal_destroy skips.
  bool ok = (a->menu = vuizsite_menu_object_create()) != 0 &&
            vuizsite_menu_init(a->menu, manzprt_get_labels(manager)) && (a->tasks = taskmanager_object_create()) != 0 &&
            taskmanager_init(a->tasks);
  for (uint32_t i = 0; ok && i < manzprt_window_slots; ++i) ok = (a->windows[i] = vuizsite_object_create()) != 0;
  for (uint32_t i = 0; ok && i < manzprt_zsites_processors; ++i)
    ok = (a->processors[i] = processor_object_create()) != 0;
  for (uint32_t i = 0; ok && i < vuizsite_image_count; ++i) ok = (a->images[i] = bmp_rgba_object_create()) != 0;
  if (!ok) {
    internal_destroy(a);
    return 0;
  }
  // The area is handed to the manager only when complete, so the other functions see either null
  // or an area with all its objects.
  manzprt_set_area_data(manager, manzprt_area_zsites, a);
  manzprt_set_used_window_slots(manager, 0);
  return 1;
}

int32_t internal_event(manzprt_object_t manager, const manzprt_event_t* event) {
  return internal_manzprt_ui_zsites_event(manager, event);
}

int internal_beat(manzprt_object_t manager) { return internal_manzprt_ui_zsites_beat(manager); }

int internal_shutdown(manzprt_object_t manager) {
  // Without an area there is nothing to close, which counts as done. Otherwise 1 means that
  // closing was begun for the sites, not that their windows are free already.
  return internal_zsites_get(manager) == nullptr || internal_manzprt_ui_zsites_close_all_sites(manager);
}

// The failure code of do_open: the base plus the location raised.
int32_t internal_failure_code(manzprt_object_t manager, int32_t base_code) {
  // Reads back the location raised last, so the error must be raised before this is called. With a
  // base of 1000 and a raised location of 12 the code is 1012; unreadable error info and "none
  // raised" have their own offsets.
  int32_t raised = 0, location = 0;
  if (!manzprtinterr_get_error_info(manzprt_get_interr(manager), &raised, &location)) {
    return base_code + manzprtinterr_unreadable;
  }
  return base_code + (raised != 0 ? location : static_cast<int32_t>(manzprtinterr_none_raised));
}

}  // namespace

// --- shared with the area's other files ----------------------------------------------

internal_zsites_area* internal_zsites_get(manzprt_object_t manager) {
  // Null before internal_start succeeds and after internal_clear_area, hence the null check in the
  // callers. The cast matches the pointer type that internal_start stores.
  return static_cast<internal_zsites_area*>(manzprt_get_area_data(manager, manzprt_area_zsites));
}

// Gives back 0 so that a caller can raise its location and return failure in one statement.
int internal_zsites_fail(manzprt_object_t manager, int32_t location) {
  manzprtinterr_raise_error(manzprt_get_interr(manager), location);
  return 0;
}

// Empties a window for reuse and lowers the site count. The slot's id is left in place, because
// internal_zsites_new_site_id needs it to pick a different one. The caller must then call
// internal_zsites_sync_used_slots, as the manager's count is not touched here.
int internal_zsites_free_window(internal_zsites_area* a, uint32_t slot) {
  const vuizsite_object_t w = a->windows[slot];
  const manucsr_object_t paths = vuizsite_get_manucsr_ref(w);
  int32_t code = 0;
  // If an open path cannot be closed, the window is not cleared and the site still counts, so the
  // slot is not given to another site.
  if (manucsr_path_is_open(paths) && !manucsr_path_close(paths, &code)) return 0;
  if (!vuizsite_clear(w)) return 0;
  if (a->site_count > 0) --a->site_count;
  return 1;
}

void internal_zsites_sync_used_slots(manzprt_object_t manager, const internal_zsites_area* a) {
  uint32_t used = 0;
  // Counts from the window states, not from site_count. Windows that are opening or closing are
  // included, since their slots cannot be taken yet.
  for (vuizsite_object_t w : a->windows) used += vuizsite_get_technical_state(w) != vuizsite_state_free ? 1 : 0;
  manzprt_set_used_window_slots(manager, used);
}

// Builds an id with the random byte in bits 8 to 15 and the low byte (slot XOR salt) in bits 0 to
// 7, so the result lies between 0 and 65535.
int32_t internal_zsites_new_site_id(int32_t previous_id, uint32_t low, uint32_t draw) {
  // A random byte other than the slot's last one, so no late event for the
  // site that had the slot can reach this one.
  const uint32_t previous = (static_cast<uint32_t>(previous_id) >> 8) & 0xFFu;
  // The step added is 1 to 255, so modulo 256 it cannot come back to the previous byte. With
  // previous 5, a draw of 0 gives 6 and a draw of 254 gives 260, which wraps to 4.
  uint32_t r = (previous + 1 + draw % 255) & 0xFFu;
  // Site id 0 stands for no site (the entry form's, the source view's).
  if (r == 0 && low == 0) r = previous == 1 ? 2 : 1;
  // For example r = 6 and low = 0x59 give 0x0659.
  return static_cast<int32_t>((r << 8) | (low & 0xFFu));
}

int32_t internal_zsites_address_style(int32_t category) {
  // Category 203 gives index 2 and so style 7; a category outside 201 to 210 gives 0 instead of
  // reading past the table.
  return category >= 201 && category <= 210 ? internal_address_styles[category - 201] : 0;
}

const manzprt_area_module_t* internal_manzprt_zsites_module() {
  // Static, so the returned pointer stays valid after the call. The entries set to nullptr are the
  // steps this area does not take part in.
  static constexpr manzprt_area_module_t module = {
      .start = internal_start,
      .clear = internal_clear_area,
      .event = internal_event,
      .beat = internal_beat,
      .shutdown = internal_shutdown,
      .fill = internal_manzprt_zsites_fill,
      .apply = internal_manzprt_zsites_apply,
      .save = nullptr,
      .language = internal_manzprt_zsites_language,
      .load = nullptr,
      .rescale = internal_manzprt_zsites_rescale,
      .raise_shutdown = nullptr,
      .show_all = internal_manzprt_zsites_show_all,
      .hide_all = internal_manzprt_zsites_hide_all,
  };
  return &module;
}

// --- site ids and windows -------------------------------------------------------------

int manzprt_zsites_slot_of(manzprt_object_t manager, int32_t site_id, uint32_t* slot) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr || slot == nullptr) return 0;
  // Undoes the XOR made when the id was built. With slot 3 and salt 0x5A the low byte is 0x59, and
  // 0x59 XOR 0x5A gives 3 again.
  const uint32_t candidate = (static_cast<uint32_t>(site_id) & 0xFFu) ^ manzprt_get_salt(manager);
  // The range test must come first, as it guards the array access. Comparing the whole id, random
  // byte included, turns away an id from an earlier site in the same slot.
  if (candidate >= manzprt_window_slots || a->site_ids[candidate] != site_id) return 0;
  // A freed slot keeps its last id but names no window.
  if (vuizsite_get_technical_state(a->windows[candidate]) == vuizsite_state_free) return 0;
  *slot = candidate;
  // The slot is written only on success; on 0 the caller's variable keeps its old value.
  return 1;
}

// Checks only the slot's range, so the window returned may be a free one. Use
// manzprt_zsites_slot_of to get from an id to a window in use.
vuizsite_object_t manzprt_zsites_get_window(manzprt_object_t manager, uint32_t slot) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  return a != nullptr && slot < manzprt_window_slots ? a->windows[slot] : 0;
}

int32_t manzprt_zsites_site_id(manzprt_object_t manager, uint32_t slot) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  // A freed slot still answers with its last id, so a nonzero result does not prove that a site is
  // open.
  return a != nullptr && slot < manzprt_window_slots ? a->site_ids[slot] : 0;
}

int32_t manzprt_zsites_site_count(manzprt_object_t manager) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  return a != nullptr ? a->site_count : 0;
}

taskmanager_object_t manzprt_zsites_get_tasks(manzprt_object_t manager) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  return a != nullptr ? a->tasks : 0;
}

vuizsite_menu_object_t manzprt_zsites_get_menu(manzprt_object_t manager) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  return a != nullptr ? a->menu : 0;
}

int32_t manzprt_zsites_get_entry_site_id(manzprt_object_t manager) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  return a != nullptr ? a->entry_site_id : 0;
}

int32_t manzprt_zsites_get_entry_button(manzprt_object_t manager) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  // Answers -1 without an area, the same value as "no button", because 0 would be read as a
  // button.
  return a != nullptr ? a->entry_button : -1;
}

// Stores the pair as given. The id is not checked against the open sites, so it can outlive its
// site; 0 and -1 clear the entry.
void manzprt_zsites_set_entry(manzprt_object_t manager, int32_t site_id, int32_t button) {
  internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr) return;
  a->entry_site_id = site_id;
  a->entry_button = button;
}

// --- addresses and opening --------------------------------------------------------------

int internal_manzprt_zivaron_address_is_valid(nlist_int32_object_t code_points,
                                              manizap_zivaron_address_object_t address, ustring_object_t text,
                                              ustring_object_t reference, int32_t* label) {
  // A return of 0 has two meanings. When the address breaks a rule, the label is set; on a bad
  // argument or internal fault it is left untouched. The caller must therefore preset the label to
  // tell the two apart.
  if (label == nullptr || !nlist_int32_object_is(code_points) || !manizap_zivaron_address_object_is(address) ||
      !ustring_object_is(text) || !ustring_object_is(reference)) {
    return 0;
  }
  int32_t status = 0;
  if (manizap_zivaron_address_parse(address, code_points, &status) != 1) {
    if (!internal_address_at_fault(status)) return 0;
    int32_t code = status;
    if (status == manizap_parse_not_compliant) {
      manizap_zivaron_address_compliance_error_t error{};
      // The parse status only says "not compliant"; the rule that was broken has to be asked of
      // the address object. If that fails, it is an internal fault and no label is set.
      if (manizap_zivaron_address_get_compliance_error(address, &error, &status) != 1) return 0;
      code = error.code;
    }
    *label = internal_address_label(code);
    return 0;
  }
  // Made here to receive the reference form and destroyed before the return. No return stands
  // between the two, so a failing step must go through ok instead of leaving early.
  const nlist_int32_object_t ref = nlist_int32_object_create();
  manizap_zivaron_address_data_t data{};
  data.reference = ref;
  // Both strings are emptied only once the address data has been read. If a later step fails they
  // can be left empty or partly filled, so their content counts only when 1 is returned.
  bool ok = ref != 0 && manizap_zivaron_address_get_data(address, &data, &status) == 1 && ustring_clear(text) &&
            ustring_clear(reference);
  uint32_t count = 0;
  const int32_t* points = ok ? nlist_int32_get_data(code_points, &count) : nullptr;
  // The text is built from the code points the user gave, while the reference below comes from the
  // parsed address; the two can differ.
  for (uint32_t i = 0; ok && i < count; ++i) ok = ustring_char_extend(text, static_cast<uint32_t>(points[i]));
  points = ok ? nlist_int32_get_data(ref, &count) : nullptr;
  for (uint32_t i = 0; ok && i < count; ++i) ok = ustring_char_extend(reference, static_cast<uint32_t>(points[i]));
  if (ref != 0) nlist_int32_object_destroy(ref);
  return ok ? 1 : 0;
}

// Gives the slot of the window in use with this reference form, or -1. Bad arguments and a missing
// area also give -1, so a caller cannot tell them from "not open".
int32_t internal_manzprt_ui_zsites_site_open_at_this_address(manzprt_object_t manager, ustring_object_t reference) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr || !ustring_object_is(reference)) return -1;
  for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
    const vuizsite_object_t w = a->windows[i];
    // Windows that are still opening or already closing count as well, so an address is not opened
    // a second time while its first window is on its way in or out.
    if (vuizsite_get_technical_state(w) != vuizsite_state_free &&
        ustring_same_value(vuizsite_get_address_ref_form(w), reference) == 1) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Opens an address, or turns to the window that already has it. On success the code is
// manzprt_success; on failure it is the base code plus an offset, usually the raised location.
int internal_manzprt_zivaron_address_do_open(manzprt_object_t manager, manizap_zivaron_address_object_t address,
                                             ustring_object_t reference, ustring_object_t text, int32_t base_code,
                                             int32_t* code) {
  if (code == nullptr) return 0;
  const internal_zsites_area* a = internal_zsites_get(manager);
  auto failed = [&] {
    *code = internal_failure_code(manager, base_code);
    return 0;
  };
  // The comma matters: the error is raised first, then failed() reads its location into the code
  // and supplies the 0 that is returned.
  if (a == nullptr) return internal_zsites_fail(manager, manzprtinterr_zsites_open_address), failed();
  const int32_t open = internal_manzprt_ui_zsites_site_open_at_this_address(manager, reference);
  if (open >= 0) {
    const int32_t state = vuizsite_get_technical_state(a->windows[open]);
    const bool shown = state == vuizsite_state_open || state == vuizsite_state_closing_shown;
    // A window in the opening state is skipped, because the front-end has none for it yet and
    // there is no slide to update.
    if (shown && !manzprt_push(manager, manzprt_zsites_site_update_slide, a->site_ids[open])) return failed();
    const manzprt_gui_t* gui = manzprt_get_gui(manager);
    if (gui != nullptr && gui->gui_kind == internal_gui_kind_windows && !internal_manzprt_zsites_show_all(manager)) {
      return failed();
    }
    *code = manzprt_success;
    // An address that is already open is a success, although no slot was taken and no task added.
    return 1;
  }
  int32_t too_many = 0;
  // Running out of slots is not a failure here: the call returns 1 and sets too_many, which is
  // handled below.
  if (!internal_manzprt_ui_zsites_prepare_to_open(manager, address, text, reference, taskmanager_type_open_address,
                                                  vuizsite_network_none, &too_many)) {
    return failed();
  }
  // When the message can be raised, the call still ends in success with no site opened, since the
  // user is told by the message. Only a failure to raise it gives the base code plus 299.
  if (too_many != 0 && !internal_manzprt_ui_error_raise_error_zpuit(manager, internal_open_error_label, 0)) {
    *code = base_code + 299;
    return 0;
  }
  *code = manzprt_success;
  return 1;
}

// Takes a free slot, fills its window and queues the lookup task. The slot's id and the counts
// change only after the task is accepted, so the failures before that need no more than clearing
// the window.
int internal_manzprt_ui_zsites_prepare_to_open(manzprt_object_t manager, manizap_zivaron_address_object_t address,
                                               ustring_object_t text, ustring_object_t reference, int32_t task_type,
                                               int32_t network_type, int32_t* too_many) {
  internal_zsites_area* a = internal_zsites_get(manager);
  const manzprt_gui_t* gui = manzprt_get_gui(manager);
  if (a == nullptr || gui == nullptr || too_many == nullptr ||
      (task_type != taskmanager_type_open_address && task_type != taskmanager_type_open_button)) {
    return internal_zsites_fail(manager, manzprtinterr_zsites_open_window);
  }
  *too_many = 0;
  int32_t slot = -1;
  for (uint32_t i = 0; slot < 0 && i < manzprt_window_slots; ++i) {
    if (vuizsite_get_technical_state(a->windows[i]) == vuizsite_state_free) slot = static_cast<int32_t>(i);
  }
  // Returns 1 with too_many set and nothing raised, so the caller must look at too_many before
  // taking 1 to mean that a site is opening.
  if (a->site_count >= static_cast<int32_t>(manzprt_window_slots) || slot < 0) {
    *too_many = 1;
    return 1;
  }
  // Derived from the slot's last id so that the new one differs from it. It stays local until the
  // task has been added.
  const int32_t site_id = internal_zsites_new_site_id(
      a->site_ids[slot], static_cast<uint32_t>(slot) ^ manzprt_get_salt(manager), random_uint32_max(254));

  const vuizsite_object_t w = a->windows[slot];
  int32_t scale = 1000;
  for (int32_t s : internal_scale_factors) {
    if (gui->displays[0].scale_factor == s) scale = s;
  }
  // Setting the state to opening is what takes the slot out of the free ones; the clear below
  // undoes it if any later setter fails. The category starts at 201.
  bool ok = vuizsite_set_technical_state(w, vuizsite_state_opening) &&
            vuizsite_set_manizap_zivaron_address(w, address) && vuizsite_set_address_ref_form(w, reference) &&
            vuizsite_set_address_pref_form(w, text) && vuizsite_set_linguistic_category(w, 201);
  if (!ok) {
    vuizsite_clear(w);
    return internal_zsites_fail(manager, manzprtinterr_zsites_open_window);
  }
  // The lookup gets the address object held by the window, not the caller's argument.
  const genznsl_input_t lookup{vuizsite_get_manizap_zivaron_address(w), manzprt_get_labels(manager), network_type,
                               scale, gui->gui_kind == internal_gui_kind_pictures ? 102 : 101};
  if (!taskmanager_task_add(a->tasks, site_id, task_type, &lookup)) {
    vuizsite_clear(w);
    return internal_zsites_fail(manager, manzprtinterr_zsites_open_task);
  }
  // From here manzprt_zsites_slot_of can resolve the id. The used count is worked out afterwards,
  // from states that already include this window.
  a->site_ids[slot] = site_id;
  ++a->site_count;
  internal_zsites_sync_used_slots(manager, a);
  manzprt_request_delay(manager, manzprt_area_zsites, manzprt_zsites_task_delay_ms);
  return 1;
}

// Queues one slide task for an open site, with the file to fetch and the position given by the
// caller and everything else read from the window. The accepted types are a range of codes from
// slide to timed_next.
int internal_manzprt_ui_zsites_task_slide_begin(manzprt_object_t manager, uint32_t slot, int32_t type,
                                                int32_t navigation, setdata_object_t session, entry_object_t entry,
                                                const vuizsite_file_info_t* file) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr || slot >= manzprt_window_slots || file == nullptr || type < taskmanager_type_slide ||
      type > taskmanager_type_timed_next) {
    return internal_zsites_fail(manager, manzprtinterr_zsites_slide_window);
  }
  const vuizsite_object_t w = a->windows[slot];
  const ustring_object_t network = vuizsite_get_network_id(w);
  const manucsr_object_t paths = vuizsite_get_manucsr_ref(w);
  const int32_t version = vuizsite_get_zsdl_version(w);
  const int32_t encoding = vuizsite_get_zsdl_encoding(w);
  // The record needs the version, encoding, network id and path manager, so a task begun before
  // the window has them is refused. The length test also covers a negative result.
  if (version == vuizsite_zsdl_version_none || encoding == vuizsite_encoding_none || paths == 0 ||
      ustring_length(network) <= 0) {
    return internal_zsites_fail(manager, manzprtinterr_zsites_slide_window);
  }
  // Filled by position, so a field added to or moved within genzsdl_input_t must be matched here,
  // or values of compatible types would silently change places.
  const genzsdl_input_t record{paths,
                               manzprt_get_labels(manager),
                               network,
                               file->file_name,
                               file->file_kind,
                               file->cache,
                               file->fields,
                               navigation,
                               session,
                               entry,
                               encoding,
                               version,
                               vuizsite_get_pref_form_za(w),
                               vuizsite_get_pref_form_nn(w),
                               vuizsite_get_pref_form_sn(w),
                               0,
                               internal_zsites_address_style(vuizsite_get_linguistic_category(w))};
  // The task is filed under the site id, not the slot, which is what lets prepare_to_close cancel
  // a site's tasks by that id.
  if (!taskmanager_task_add(a->tasks, a->site_ids[slot], type, &record)) {
    return internal_zsites_fail(manager, manzprtinterr_zsites_slide_task);
  }
  manzprt_request_delay(manager, manzprt_area_zsites, manzprt_zsites_task_delay_ms);
  return 1;
}

int internal_manzprt_ui_zsites_task_slide_reload_begin(manzprt_object_t manager, uint32_t slot) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr || slot >= manzprt_window_slots) return internal_zsites_fail(manager, manzprtinterr_zsites_reload);
  const vuizsite_object_t w = a->windows[slot];
  // A site being closed needs no new slide, so the request is dropped and reported as done.
  if (vuizsite_get_technical_state(w) == vuizsite_state_closing_shown) return 1;
  const int32_t navigation = vuizsite_get_reload_navigation(w);
  vuizsite_file_info_t file{};
  // A navigation of 0 means that the window has nothing recorded to reload.
  if (navigation == 0 || !vuizsite_get_reload_zsdl_file_info(w, &file)) {
    return internal_zsites_fail(manager, manzprtinterr_zsites_reload);
  }
  // Repeats the recorded navigation, session, entry and file under the reload type; the window
  // data is checked again in there.
  return internal_manzprt_ui_zsites_task_slide_begin(manager, slot, taskmanager_type_reload, navigation,
                                                     vuizsite_get_reload_session(w), vuizsite_get_reload_entry(w),
                                                     &file);
}

// --- closing ------------------------------------------------------------------------------

int internal_manzprt_ui_zsites_prepare_to_close(manzprt_object_t manager, uint32_t slot) {
  const internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr || slot >= manzprt_window_slots) return internal_zsites_fail(manager, manzprtinterr_zsites_close);
  const vuizsite_object_t w = a->windows[slot];
  const int32_t site_id = a->site_ids[slot];
  const int32_t state = vuizsite_get_technical_state(w);
  // A site still opening was not shown, so there is nothing to hide and no dialog to close; a
  // separate closing state records this.
  if (state == vuizsite_state_opening) {
    if (!vuizsite_set_technical_state(w, vuizsite_state_closing_unshown)) {
      return internal_zsites_fail(manager, manzprtinterr_zsites_close);
    }
  } else if (state == vuizsite_state_open) {
    // The hide and the dialogs come before the state change. If either fails, the site is still
    // open and a later call goes through the same steps again.
    if (vuizsite_get_visibility(w) != 0 && !manzprt_push(manager, manzprt_zsites_site_hide, site_id)) return 0;
    if (!internal_manzprt_zsites_close_dialogs(manager, site_id)) return 0;
    if (!vuizsite_set_technical_state(w, vuizsite_state_closing_shown) || !vuizsite_set_progression(w, -1)) {
      return internal_zsites_fail(manager, manzprtinterr_zsites_close);
    }
    // Pushed after the progression was set to -1, so that the update shows the new value.
    if (!manzprt_push(manager, manzprt_zsites_update_progress, 0)) return 0;
  } else {
    // Free slots and sites already closing have nothing to begin. This lets close_all_sites run
    // over all slots and be repeated without hiding a site twice.
    return 1;
  }
  if (!taskmanager_site_cancel_all_task(a->tasks, site_id))
    return internal_zsites_fail(manager, manzprtinterr_zsites_close);
  return 1;
}

int internal_manzprt_ui_zsites_close_all_sites(manzprt_object_t manager) {
  for (uint32_t slot = 0; slot < manzprt_window_slots; ++slot) {
    // Stops at the first slot that fails; the slots before it stay in their closing state.
    if (!internal_manzprt_ui_zsites_prepare_to_close(manager, slot)) return 0;
  }
  return 1;
}

// Cleans up after a failed task. A failed opening gives up the whole site, while a failed slide
// only ends the progress and leaves the window as it was. A type outside both groups is refused
// before anything is changed.
int internal_manzprt_ui_zsites_task_end_fail(manzprt_object_t manager, uint32_t slot, int32_t row, int32_t type) {
  internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr || slot >= manzprt_window_slots) return internal_zsites_fail(manager, manzprtinterr_zsites_end_fail);
  const vuizsite_object_t w = a->windows[slot];
  if (type == taskmanager_type_open_address || type == taskmanager_type_open_button) {
    // The front-end never had a window for it.
    if (!internal_zsites_free_window(a, slot)) return internal_zsites_fail(manager, manzprtinterr_zsites_end_fail);
    // Needed because internal_zsites_free_window lowers only the area's own site count.
    internal_zsites_sync_used_slots(manager, a);
  } else if (type >= taskmanager_type_slide && type <= taskmanager_type_timed_next) {
    if (!vuizsite_set_progression(w, -1)) return internal_zsites_fail(manager, manzprtinterr_zsites_end_fail);
    if (!manzprt_push(manager, manzprt_zsites_update_progress, 0)) return 0;
  } else {
    return internal_zsites_fail(manager, manzprtinterr_zsites_end_fail);
  }
  // Takes the failed task out by its row, after the window has been dealt with.
  if (!taskmanager_site_cancel_task(a->tasks, row) || !vuizsite_set_progression(w, -1)) {
    return internal_zsites_fail(manager, manzprtinterr_zsites_end_fail);
  }
  return manzprt_push(manager, manzprt_zsites_update_progress, 0);
}

// Empties the area but keeps its objects for further use, unlike internal_clear_area, which
// destroys them. The tasks, processors and images are not touched.
void internal_manzprt_ui_zsites_do_clear(manzprt_object_t manager) {
  internal_zsites_area* a = internal_zsites_get(manager);
  if (a == nullptr) return;
  a->site_count = 0;
  for (uint32_t i = 0; i < manzprt_window_slots; ++i) {
    // Here the ids are wiped too, unlike in internal_zsites_free_window, so the next id in a slot
    // is only kept from repeating a random byte of 0.
    a->site_ids[i] = 0;
    vuizsite_clear(a->windows[i]);
  }
  vuizsite_menu_clear(a->menu);
  a->entry_site_id = 0;
  a->entry_button = -1;
  manzprt_set_used_window_slots(manager, 0);
}
