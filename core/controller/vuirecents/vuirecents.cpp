#include "vuirecents/vuirecents.h"

#include "platform/unit.h"
#include "vuilistfile/vuilistfile_list.h"

namespace {

struct internal_entry {
  ustring_object_t reference;
  ustring_object_t display;
  uint32_t key;
};

constexpr const char* internal_texts[] = {"Recents visited", "Open", "Cancel", "Clear"};
constexpr int32_t internal_text_count = 4;

struct internal_record {
  vuilistfile_dialog_t dialog;
  vuilistfile_state_t file;
  uint32_t count;
  internal_entry items[vuirecents_max_entries];
  int32_t changed;
  int32_t save_failed;  // the last clear could not be written
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;
using internal_list = vuilistfile_list<internal_record>;

internal_record* internal_ready(vuirecents_object_t state) { return internal_list::ready(internal_class.get(state)); }

void internal_destroy_entry(internal_entry* e) {
  ustring_object_destroy(e->reference);
  ustring_object_destroy(e->display);
  *e = {};
}

// Appends the entry of `child` when it is a valid, new one; false when the
// child was skipped for breaking a rule.
bool internal_load_child(internal_record* r, xmlnode_object_t child) {
  xmlsource_span_t text{};
  if (!vuilistfile_entry_text(child, &text)) return false;
  internal_entry e{};
  if (!vuilistfile_entry_strings(text, &e.reference, &e.display)) return false;
  e.key = vuilistfile_key(e.reference);
  if (internal_list::find(r, e.reference) < 0 && r->count < vuirecents_max_entries) {
    r->items[r->count++] = e;
    return true;
  }
  internal_destroy_entry(&e);
  return true;  // a duplicate or an entry beyond the cap is dropped by design
}

bool internal_item(const internal_record* r, uint32_t index, vuilistfile_item_t* out) {
  if (index >= r->count) return false;
  *out = {};
  out->display = r->items[index].display;
  return true;
}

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
  if (!vuirecents_clear(state)) return 0;
  return internal_class.destroy(state);
}

int vuirecents_object_is(vuirecents_object_t handle) { return internal_class.is(handle); }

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
  if (r == nullptr) return 0;
  internal_list::clear_items(r);
  // Not fatal: the list stays changed and the shutdown saves again.
  r->save_failed = r->file.folder != nullptr && !vuirecents_data_save(state) ? 1 : 0;
  return 1;
}

int vuirecents_last_save_failed(vuirecents_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr && r->save_failed != 0 ? 1 : 0;
}

int vuirecents_data_load(vuirecents_object_t state) {
  return internal_list::load(internal_ready(state), vuirecents_file_name, "recents", internal_load_child);
}

int vuirecents_data_save(vuirecents_object_t state) {
  return internal_list::save(internal_ready(state), vuirecents_file_name, "recents", internal_item,
                             internal_load_child);
}

int vuirecents_za_visited(vuirecents_object_t state, ustring_object_t reference, ustring_object_t display) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(reference) || !ustring_object_is(display) || ustring_is_empty(reference)) {
    return 0;
  }
  const int32_t found = internal_list::find(r, reference);
  if (found == 0) return 1;
  if (found > 0) {
    const internal_entry moved = r->items[found];
    for (int32_t i = found; i > 0; --i) r->items[i] = r->items[i - 1];
    r->items[0] = moved;
    r->changed = 1;
    return 1;
  }
  internal_entry e{vuilistfile_copy(reference), vuilistfile_copy(display), vuilistfile_key(reference)};
  if (e.reference == 0 || e.display == 0) {
    internal_destroy_entry(&e);
    return 0;
  }
  if (r->count == vuirecents_max_entries) internal_destroy_entry(&r->items[--r->count]);
  for (uint32_t i = r->count; i > 0; --i) r->items[i] = r->items[i - 1];
  r->items[0] = e;
  ++r->count;
  r->changed = 1;
  return 1;
}

int vuirecents_get_data(vuirecents_object_t state, blist_object_t out) {
  return internal_list::get_data(internal_ready(state), out);
}

int32_t vuirecents_get_count(vuirecents_object_t state) { return internal_list::count(internal_ready(state)); }

ustring_object_t vuirecents_get_reference(vuirecents_object_t state, uint32_t index) {
  const internal_record* r = internal_ready(state);
  return r == nullptr || index >= r->count ? 0 : r->items[index].reference;
}
