/*
 * Keeps the user's favorite sites in a list backed by a file and looks them up by reference. The
 * vuilistfile_list template does the list and file work; the code here supplies the rule, the
 * reader and writer of an entry's attributes, and the checks on what may enter. An add, a remove
 * or an update builds an entry of copied strings and sends it through internal_change. Add and
 * remove save at once and leave the outcome in save_failed, while an update waits for a later
 * save. vuifavorites_init has to succeed before the list can be used.
 */
#include "vuifavorites/vuifavorites.h"

#include "platform/unit.h"
#include "vuilistfile/vuilistfile_list.h"

namespace {

// Fixed texts rather than entries of a label table, so vuifavorites_update_language sets the same
// three again. internal_text_count must follow their number.
constexpr const char* internal_texts[] = {"Favorites", "Open", "Cancel"};
constexpr int32_t internal_text_count = 3;
constexpr const char* internal_root = "favorites";

// The file's entries beyond the cap are kept aside with the file; the list
// is sorted by display text.
constexpr vuilistfile_rule_t internal_rule{vuifavorites_max_entries, 0, 1};

struct internal_record {
  vuilistfile_dialog_t dialog;
  vuilistfile_state_t file;
  vuilistfile_data_t data;
  // Read by internal_change after a save: still set means that the list and the file differ, even
  // if the save itself answered 1.
  int32_t changed;
  int32_t save_failed;  // the last add or remove could not be written
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;
using internal_list = vuilistfile_list<internal_record, internal_rule>;

internal_record* internal_ready(vuifavorites_object_t state) { return internal_list::ready(internal_class.get(state)); }

// The preferred name has to be a string but may be empty; the reference may not, since entries are
// found by it.
bool internal_site_ok(const vuifavorites_site_t* site) {
  return site != nullptr && ustring_object_is(site->reference) && ustring_object_is(site->preferred) &&
         !ustring_is_empty(site->reference);
}

// A size outside the range becomes the maximum on either side: one below the minimum is not raised
// to the minimum.
int32_t internal_clamp_user_size(int32_t size) {
  return size < vuifavorites_min_user_size || size > vuifavorites_max_user_size ? vuifavorites_max_user_size : size;
}

// Reads the attributes of an entry; false when a value is no unsigned
// 32-bit decimal number.
bool internal_read_place(xmlnode_object_t child, vuilistfile_entry_t* entry) {
  // -1 stands for an entry without a place and remains when the file gives no screen_id.
  entry->screen_id = -1;
  const int32_t count = xmlnode_explore_get_attribute_count(child);
  for (int32_t a = 0; a < count; ++a) {
    xmlnode_attribute_view_t attribute{};
    uint32_t value = 0;
    // Checked before the name is looked at, so even an attribute with an unknown name makes the
    // entry fail when its value is not a number.
    if (!xmlnode_explore_view_attribute(child, a, &attribute) || !xmlsource_span_to_uint32(attribute.value, &value)) {
      return false;
    }
    // A negative position is stored as its unsigned counterpart: -10 is written by internal_form
    // as 4294967286 and becomes -10 again here.
    const auto as_int = static_cast<int32_t>(value);  // two's complement, as written
    if (xmlsource_span_is(attribute.name, "screen_id")) entry->screen_id = as_int;
    if (xmlsource_span_is(attribute.name, "pos_left")) entry->x = as_int;
    if (xmlsource_span_is(attribute.name, "pos_top")) entry->y = as_int;
    if (xmlsource_span_is(attribute.name, "user_size")) entry->user_size = as_int;
  }
  entry->user_size = internal_clamp_user_size(entry->user_size);
  return true;
}

bool internal_parse(xmlnode_object_t child, vuilistfile_entry_t* entry) {
  xmlsource_span_t text{};
  // The strings come last, so an entry with a bad attribute is refused before they are filled in.
  return vuilistfile_entry_text(child, &text) && internal_read_place(child, entry) &&
         vuilistfile_entry_strings(text, &entry->reference, &entry->display);
}

void internal_form(const vuilistfile_entry_t& entry, vuilistfile_item_t* out) {
  out->display = entry.display;
  // Without a screen the position means nothing and is left out, so reading the entry back gives
  // screen_id -1 again.
  if (entry.screen_id != -1) {
    out->names[0] = "screen_id";
    out->values[0] = static_cast<uint32_t>(entry.screen_id);
    out->names[1] = "pos_left";
    out->values[1] = static_cast<uint32_t>(entry.x);
    out->names[2] = "pos_top";
    out->values[2] = static_cast<uint32_t>(entry.y);
    out->count = 3;
  }
  // Appends at the current count: index 3 after a place (count becomes 4), index 0 without one
  // (count becomes 1). The second case relies on the caller passing `out` with count 0.
  out->names[out->count] = "user_size";
  out->values[out->count++] = static_cast<uint32_t>(entry.user_size);
}

// An entry of `reference` and `display` (copied) with the site's place and
// size; false, nothing made, when the heap refuses.
bool internal_entry_of(ustring_object_t reference, ustring_object_t display, const vuifavorites_site_t& site,
                       vuilistfile_entry_t* out) {
  *out = {vuilistfile_copy(reference),
          display == 0 ? 0 : vuilistfile_copy(display),
          vuilistfile_key(reference),
          site.x,
          site.y,
          site.screen_id,
          site.user_size};
  // A display of 0 is a request for none, not a failure; only a copy that was asked for and is
  // missing counts as one. The destroy then releases whichever copy did succeed.
  if (out->reference != 0 && (display == 0 || out->display != 0)) return true;
  vuilistfile_entry_destroy(out);
  return false;
}

// Records the change and, for an add or a remove, saves at once; a failed
// save is the caller's to tell (and to undo): the list stays changed.
int internal_change(vuifavorites_object_t state, internal_record* r, int32_t kind, vuilistfile_entry_t* entry,
                    bool save) {
  // The entry is given up either way: the list keeps it on success and it is destroyed here on
  // refusal, so callers must not release it after this call.
  if (!internal_list::change(r, kind, entry)) {
    vuilistfile_entry_destroy(entry);
    return 0;
  }
  // With no folder there is nowhere to write and the flag becomes 0. Otherwise it becomes 1 when
  // the save refuses or leaves `changed` set. A change made without saving keeps the earlier
  // value.
  if (save) r->save_failed = r->file.folder != nullptr && (!vuifavorites_data_save(state) || r->changed) ? 1 : 0;
  return 1;
}

}  // namespace

int vuifavorites_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("vuifavorites", 1); });
}
void vuifavorites_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int vuifavorites_unit_is_cruising() { return internal_flag.is_cruising(); }

vuifavorites_object_t vuifavorites_object_create() { return internal_class.create(); }

int vuifavorites_object_destroy(vuifavorites_object_t state) {
  // Empties the record before the class gives it up; a refused clear also stops the destroy.
  if (!vuifavorites_clear(state)) return 0;
  return internal_class.destroy(state);
}

int vuifavorites_object_is(vuifavorites_object_t handle) { return internal_class.is(handle); }

int vuifavorites_clear(vuifavorites_object_t state) { return internal_list::clear(internal_class.get(state)); }

int vuifavorites_init(vuifavorites_object_t state) {
  return internal_list::init(internal_class.get(state), internal_texts, internal_text_count);
}

int vuifavorites_update_language(vuifavorites_object_t state) {
  return internal_list::set_texts(internal_ready(state), internal_texts, internal_text_count);
}

int vuifavorites_set_technical_state(vuifavorites_object_t state, int32_t technical) {
  return internal_list::set_technical(internal_ready(state), technical);
}

int32_t vuifavorites_get_technical_state(vuifavorites_object_t state) {
  // Passes the record on whether initialised or not, unlike the setter, which goes through
  // internal_ready.
  return internal_list::technical(internal_class.get(state));
}

int vuifavorites_set_visibility(vuifavorites_object_t state, int32_t visible) {
  return internal_list::set_visibility(internal_ready(state), visible);
}

int vuifavorites_is_visible(vuifavorites_object_t state) { return internal_list::is_visible(internal_ready(state)); }

int vuifavorites_is_active(vuifavorites_object_t state) { return internal_list::is_active(internal_ready(state)); }

int vuifavorites_get_label(vuifavorites_object_t state, int32_t index, ustring_object_t out) {
  return internal_list::get_label(internal_ready(state), index, out);
}

int32_t vuifavorites_is_changed(vuifavorites_object_t state) {
  return internal_list::is_changed(internal_ready(state));
}

int vuifavorites_clear_data(vuifavorites_object_t state) {
  internal_record* r = internal_ready(state);
  return r != nullptr && internal_list::clear_items(r) ? 1 : 0;
}

int vuifavorites_data_load(vuifavorites_object_t state) {
  return internal_list::load(internal_ready(state), vuifavorites_file_name, internal_root, internal_parse);
}

int vuifavorites_data_save(vuifavorites_object_t state) {
  // The parser goes along with the writer because a save may first have to read a file that could
  // not be read earlier.
  return internal_list::save(internal_ready(state), vuifavorites_file_name, internal_root, internal_form,
                             internal_parse);
}

// Worth asking after an add or a remove that returned 1, since a failed save does not change their
// result.
int vuifavorites_last_save_failed(vuifavorites_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr && r->save_failed != 0 ? 1 : 0;
}

// The way back after a failed save, which leaves the add or remove standing in the list.
int vuifavorites_undo_last_change(vuifavorites_object_t state) { return internal_list::undo(internal_ready(state)); }

int vuifavorites_take_set_aside(vuifavorites_object_t state, ustring_object_t name) {
  internal_record* r = internal_ready(state);
  // The record is checked here because the address of its file member is taken, whereas the
  // internal_list calls are handed the result of internal_ready as it is.
  return r != nullptr ? vuilistfile_take_set_aside(&r->file, vuifavorites_file_name, name) : 0;
}

int vuifavorites_add_favorite(vuifavorites_object_t state, const vuifavorites_site_t* site, int32_t* full) {
  internal_record* r = internal_ready(state);
  // Cleared before any check, so that a refusal for another reason, such as a duplicate or a size
  // of 0, is not taken for a full list.
  if (full != nullptr) *full = 0;
  if (r == nullptr || !internal_site_ok(site) || site->user_size == 0 || internal_list::find(r, site->reference) >= 0) {
    return 0;
  }
  if (internal_list::count(r) == static_cast<int32_t>(vuifavorites_max_entries)) {
    if (full != nullptr) *full = 1;
    return 0;
  }
  vuilistfile_entry_t entry{};
  if (!internal_entry_of(site->reference, site->preferred, *site, &entry) ||
      !internal_change(state, r, vuilistfile_change_put, &entry, true)) {
    return 0;
  }
  // Looked up again because the save inside internal_change can bring in the file's entries. If
  // the list had room before but those entries fill it, the new site is no longer there, and the
  // caller is told the list is full.
  if (internal_list::find(r, site->reference) < 0) {
    // The file, read at last before the save, filled the list: its entries
    // stand and the add left the record.
    r->save_failed = 0;
    if (full != nullptr) *full = 1;
    return 0;
  }
  return 1;
}

int vuifavorites_remove_favorite(vuifavorites_object_t state, ustring_object_t reference) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(reference) || internal_list::find(r, reference) < 0) return 0;
  vuilistfile_entry_t entry{};
  // The entry only has to name the site to remove, so it carries no display text and a zeroed
  // place.
  const vuifavorites_site_t none{};
  return internal_entry_of(reference, 0, none, &entry) &&
                 internal_change(state, r, vuilistfile_change_remove, &entry, true)
             ? 1
             : 0;
}

int vuifavorites_update_favorite(vuifavorites_object_t state, const vuifavorites_site_t* site) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !internal_site_ok(site)) return 0;
  const int32_t found = internal_list::find(r, site->reference);
  if (found < 0) return 0;
  vuifavorites_site_t placed = *site;
  // A site without a screen keeps the listed place, while its name and size are still taken over:
  // listed at 40, 60 on screen 1 and updated with screen -1 and size 3, it stays at 40, 60 on
  // screen 1 with size 3. The numbers are copied out before the change touches the list.
  if (site->screen_id == -1) {
    const vuilistfile_entry_t& listed = internal_list::at(r, static_cast<uint32_t>(found));
    placed.x = listed.x;
    placed.y = listed.y;
    placed.screen_id = listed.screen_id;
  }
  vuilistfile_entry_t entry{};
  return internal_entry_of(site->reference, site->preferred, placed, &entry) &&
                 internal_change(state, r, vuilistfile_change_place, &entry, false)
             ? 1
             : 0;
}

int vuifavorites_site_is_favorite(vuifavorites_object_t state, ustring_object_t reference) {
  const internal_record* r = internal_ready(state);
  return r != nullptr && ustring_object_is(reference) && internal_list::find(r, reference) >= 0 ? 1 : 0;
}

int vuifavorites_get_pos_size(vuifavorites_object_t state, ustring_object_t reference, int32_t* x, int32_t* y,
                              int32_t* screen_id, int32_t* user_size) {
  const internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(reference) || x == nullptr || y == nullptr || screen_id == nullptr ||
      user_size == nullptr) {
    return 0;
  }
  const int32_t found = internal_list::find(r, reference);
  if (found < 0) return 0;
  // Reached only for a listed site, so the four outputs are written together or not at all. A
  // screen_id of -1 tells the caller that x and y are no usable place.
  const vuilistfile_entry_t& item = internal_list::at(r, static_cast<uint32_t>(found));
  *x = item.x;
  *y = item.y;
  *screen_id = item.screen_id;
  *user_size = item.user_size;
  return 1;
}

int vuifavorites_get_data(vuifavorites_object_t state, blist_object_t out) {
  return internal_list::get_data(internal_ready(state), out);
}

int32_t vuifavorites_get_count(vuifavorites_object_t state) { return internal_list::count(internal_ready(state)); }
