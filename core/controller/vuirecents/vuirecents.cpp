/*
 * Binds the shared list-in-a-file machinery, vuilistfile_list, to one record type, one rule and
 * one file. Most functions turn the handle into a record and pass it on; those that need an
 * initialised state go through internal_ready first. What is decided here is how an entry is read
 * and written, that a clear is saved at once, and how a visit becomes an entry. After init, a load
 * makes the folder known, and visits and clears then reach the file through a save.
 */
#include "vuirecents/vuirecents.h"

#include "platform/unit.h"
#include "vuilistfile/vuilistfile_list.h"

namespace {

constexpr const char* internal_texts[] = {"Recents visited", "Open", "Cancel", "Clear"};
// Passed beside internal_texts to init and set_texts, so it must change together with the array's
// length.
constexpr int32_t internal_text_count = 4;
constexpr const char* internal_root = "recents";

// A visit puts its entry first; the oldest beyond the cap go.
constexpr vuilistfile_rule_t internal_rule{vuirecents_max_entries, 1, 0};

// vuilistfile_list is instantiated on this type and does most of the work on it. save_failed is
// written by vuirecents_clear_data and not by vuirecents_data_save, so it tells of the last clear
// and not of the last save.
struct internal_record {
  vuilistfile_dialog_t dialog;
  vuilistfile_state_t file;
  vuilistfile_data_t data;
  int32_t changed;
  int32_t save_failed;  // the last clear could not be written
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;
using internal_list = vuilistfile_list<internal_record, internal_rule>;

internal_record* internal_ready(vuirecents_object_t state) { return internal_list::ready(internal_class.get(state)); }

// Derives both the reference form and the display text from the one text the element holds. It
// serves the load and also the save, which reads the file again before writing.
bool internal_parse(xmlnode_object_t child, vuilistfile_entry_t* entry) {
  xmlsource_span_t text{};
  return vuilistfile_entry_text(child, &text) && vuilistfile_entry_strings(text, &entry->reference, &entry->display);
}

// Hands over the display text alone. The reference form is not passed on, and internal_parse
// derives it again from the stored text at the next read, so the display text must lead back to
// the same reference.
void internal_form(const vuilistfile_entry_t& entry, vuilistfile_item_t* out) { out->display = entry.display; }

}  // namespace

int vuirecents_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("vuirecents", 1); });
}
void vuirecents_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int vuirecents_unit_is_cruising() { return internal_flag.is_cruising(); }

vuirecents_object_t vuirecents_object_create() { return internal_class.create(); }

int vuirecents_object_destroy(vuirecents_object_t state) {
  // Clearing first frees the entries and texts while the record can still be reached; it also
  // turns away a bad handle.
  if (!vuirecents_clear(state)) return 0;
  return internal_class.destroy(state);
}

int vuirecents_object_is(vuirecents_object_t handle) { return internal_class.is(handle); }

// Takes the record without internal_ready, so that a state never initialised can be cleared, and
// so destroyed, too.
int vuirecents_clear(vuirecents_object_t state) { return internal_list::clear(internal_class.get(state)); }

int vuirecents_init(vuirecents_object_t state) {
  return internal_list::init(internal_class.get(state), internal_texts, internal_text_count);
}

int vuirecents_update_language(vuirecents_object_t state) {
  return internal_list::set_texts(internal_ready(state), internal_texts, internal_text_count);
}

int vuirecents_set_technical_state(vuirecents_object_t state, int32_t technical) {
  return internal_list::set_technical(internal_ready(state), technical);
}

int32_t vuirecents_get_technical_state(vuirecents_object_t state) {
  // internal_ready is left out so that an uninitialised state and a bad handle can get different
  // answers.
  return internal_list::technical(internal_class.get(state));
}

int vuirecents_set_visibility(vuirecents_object_t state, int32_t visible) {
  return internal_list::set_visibility(internal_ready(state), visible);
}

int vuirecents_is_visible(vuirecents_object_t state) { return internal_list::is_visible(internal_ready(state)); }

int vuirecents_is_active(vuirecents_object_t state) { return internal_list::is_active(internal_ready(state)); }

int vuirecents_get_label(vuirecents_object_t state, int32_t index, ustring_object_t out) {
  return internal_list::get_label(internal_ready(state), index, out);
}

int32_t vuirecents_is_changed(vuirecents_object_t state) { return internal_list::is_changed(internal_ready(state)); }

int vuirecents_clear_data(vuirecents_object_t state) {
  internal_record* r = internal_ready(state);
  // When the items cannot be cleared, save_failed keeps its earlier value. Otherwise it is set
  // anew: before a load has made the folder known no save is tried and it becomes 0.
  if (r == nullptr || !internal_list::clear_items(r)) return 0;
  // Not fatal: the list stays changed and the shutdown saves again.
  r->save_failed = r->file.folder != nullptr && !vuirecents_data_save(state) ? 1 : 0;
  return 1;
}

int vuirecents_last_save_failed(vuirecents_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr && r->save_failed != 0 ? 1 : 0;
}

int vuirecents_data_load(vuirecents_object_t state) {
  return internal_list::load(internal_ready(state), vuirecents_file_name, internal_root, internal_parse);
}

int vuirecents_data_save(vuirecents_object_t state) {
  return internal_list::save(internal_ready(state), vuirecents_file_name, internal_root, internal_form, internal_parse);
}

int vuirecents_undo_last_change(vuirecents_object_t state) { return internal_list::undo(internal_ready(state)); }

int vuirecents_za_visited(vuirecents_object_t state, ustring_object_t reference, ustring_object_t display) {
  internal_record* r = internal_ready(state);
  // An empty reference is refused, as the reference is what an entry is found by.
  if (r == nullptr || !ustring_object_is(reference) || !ustring_object_is(display) || ustring_is_empty(reference)) {
    return 0;
  }
  const int32_t found = internal_list::find(r, reference);
  // A listed entry moves with its stored text. A visit of the first is kept
  // too: another process may have written the file since, and the merge
  // puts the site first there.
  const ustring_object_t text = found > 0 ? internal_list::at(r, static_cast<uint32_t>(found)).display : display;
  // The entry gets its own copies, as the caller keeps its strings and the stored text still
  // belongs to the listed entry.
  vuilistfile_entry_t e{vuilistfile_copy(reference), vuilistfile_copy(text), vuilistfile_key(reference), 0, 0, -1, 0};
  // On success the list has taken over the entry's strings, so they must not be destroyed here. A
  // failed copy and a refused change both fall through to the destroy below.
  if (e.reference != 0 && e.display != 0 && internal_list::change(r, vuilistfile_change_put, &e)) return 1;
  vuilistfile_entry_destroy(&e);
  return 0;
}

int vuirecents_get_data(vuirecents_object_t state, blist_object_t out) {
  return internal_list::get_data(internal_ready(state), out);
}

int32_t vuirecents_get_count(vuirecents_object_t state) { return internal_list::count(internal_ready(state)); }

ustring_object_t vuirecents_get_reference(vuirecents_object_t state, uint32_t index) {
  const internal_record* r = internal_ready(state);
  // The handle is tested before the count is read. With 3 entries, indexes 0 to 2 pass; an empty
  // list refuses every index.
  return r == nullptr || index >= r->data.count ? 0 : internal_list::at(r, index).reference;
}
