#include "vuifavorites/vuifavorites.h"

#include "platform/unit.h"
#include "vuilistfile/vuilistfile_list.h"

namespace {

struct internal_item {
  ustring_object_t reference;
  ustring_object_t display;
  int32_t x;
  int32_t y;
  int32_t screen_id;  // -1: no place stored
  int32_t user_size;
  uint32_t key;
};

constexpr const char* internal_texts[] = {"Favorites", "Open", "Cancel"};
constexpr int32_t internal_text_count = 3;

struct internal_record {
  vuilistfile_dialog_t dialog;
  vuilistfile_state_t file;
  uint32_t count;
  // A merge holds the user's adds since a failed read beside every entry of
  // the file before it refuses the adds beyond the cap.
  internal_item items[2 * vuifavorites_max_entries];
  int32_t changed;
  int32_t save_failed;  // the last add or remove could not be written
  // The reference forms removed since a failed read: the file's entries of
  // them go at the merge, as a clear's do.
  uint32_t removed_count;
  ustring_object_t removed[vuifavorites_max_entries];
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;
using internal_list = vuilistfile_list<internal_record>;

internal_record* internal_ready(vuifavorites_object_t state) { return internal_list::ready(internal_class.get(state)); }

void internal_destroy_item(internal_item* item) {
  ustring_object_destroy(item->reference);
  ustring_object_destroy(item->display);
  *item = {};
}

bool internal_site_ok(const vuifavorites_site_t* site) {
  return site != nullptr && ustring_object_is(site->reference) && ustring_object_is(site->preferred) &&
         !ustring_is_empty(site->reference);
}

int32_t internal_clamp_user_size(int32_t size) {
  return size < vuifavorites_min_user_size || size > vuifavorites_max_user_size ? vuifavorites_max_user_size : size;
}

// Code point by code point by value; a prefix comes first.
bool internal_before(ustring_object_t a, ustring_object_t b) {
  const xmlsource_span_t x = vuilistfile_span(a);
  const xmlsource_span_t y = vuilistfile_span(b);
  for (uint32_t i = 0; i < x.count && i < y.count; ++i) {
    if (x.items[i] != y.items[i]) return x.items[i] < y.items[i];
  }
  return x.count < y.count;
}

void internal_sort(internal_record* r) {
  for (uint32_t i = 1; i < r->count; ++i) {
    const internal_item moving = r->items[i];
    uint32_t j = i;
    for (; j > 0 && internal_before(moving.display, r->items[j - 1].display); --j) r->items[j] = r->items[j - 1];
    r->items[j] = moving;
  }
}

int32_t internal_removed_index(const internal_record* r, ustring_object_t reference) {
  for (uint32_t i = 0; i < r->removed_count; ++i) {
    if (ustring_same_value(r->removed[i], reference) == 1) return static_cast<int32_t>(i);
  }
  return -1;
}

void internal_forget_removed(internal_record* r) {
  for (uint32_t i = 0; i < r->removed_count; ++i) ustring_object_destroy(r->removed[i]);
  r->removed_count = 0;
}

// Reads the attributes of an entry; false when a value is no unsigned
// 32-bit decimal number.
bool internal_read_place(xmlnode_object_t child, internal_item* item) {
  item->screen_id = -1;
  const int32_t count = xmlnode_explore_get_attribute_count(child);
  for (int32_t a = 0; a < count; ++a) {
    xmlnode_attribute_view_t attribute{};
    uint32_t value = 0;
    if (!xmlnode_explore_view_attribute(child, a, &attribute) || !xmlsource_span_to_uint32(attribute.value, &value)) {
      return false;
    }
    const auto as_int = static_cast<int32_t>(value);  // two's complement, as written
    if (xmlsource_span_is(attribute.name, "screen_id")) item->screen_id = as_int;
    if (xmlsource_span_is(attribute.name, "pos_left")) item->x = as_int;
    if (xmlsource_span_is(attribute.name, "pos_top")) item->y = as_int;
    if (xmlsource_span_is(attribute.name, "user_size")) item->user_size = as_int;
  }
  item->user_size = internal_clamp_user_size(item->user_size);
  return true;
}

// Appends the item of `child`; false when the child was skipped for breaking
// a rule or for want of room among the file's own entries. In a merge the
// user's items in front (file.held) take none of that room, and one the file
// holds too stands for the file's: it joins the file's entries, moved last
// among the user's so that a read that fails still keeps it.
bool internal_load_child(internal_record* r, xmlnode_object_t child) {
  xmlsource_span_t text{};
  internal_item item{};
  if (!vuilistfile_entry_text(child, &text) || !internal_read_place(child, &item) ||
      !vuilistfile_entry_strings(text, &item.reference, &item.display)) {
    return false;
  }
  item.key = vuilistfile_key(item.reference);
  const int32_t found = internal_list::find(r, item.reference);
  const auto skip = [&item](bool kept) {
    internal_destroy_item(&item);
    return kept;
  };
  if (found >= 0 && static_cast<uint32_t>(found) >= r->file.held) return skip(true);  // the first one stands
  if (internal_removed_index(r, item.reference) >= 0) return skip(true);
  if (r->count - r->file.held == vuifavorites_max_entries) return skip(false);
  if (found >= 0) {
    const internal_item user = r->items[found];
    for (uint32_t i = static_cast<uint32_t>(found) + 1; i < r->file.held; ++i) r->items[i - 1] = r->items[i];
    r->items[--r->file.held] = user;
    return skip(true);
  }
  r->items[r->count++] = item;
  return true;
}

// After a merge: the file's entries stand; the user's adds since the failed
// read that find no room beside them are refused, the last in the list's
// order first. False when one was.
bool internal_merged(internal_record* r) {
  internal_forget_removed(r);
  // The file's own entries are capped as read: only the user's can be over.
  const uint32_t over = r->count > vuifavorites_max_entries ? r->count - vuifavorites_max_entries : 0;
  const uint32_t held = r->file.held;
  for (uint32_t i = held - over; i < held; ++i) internal_destroy_item(&r->items[i]);
  for (uint32_t i = held; i < r->count; ++i) r->items[i - over] = r->items[i];
  for (uint32_t i = r->count - over; i < r->count; ++i) r->items[i] = {};
  r->count -= over;
  internal_sort(r);
  return over == 0;
}

bool internal_entry(const internal_record* r, uint32_t index, vuilistfile_item_t* out) {
  if (index >= r->count) return false;
  const internal_item& item = r->items[index];
  *out = {};
  out->display = item.display;
  if (item.screen_id != -1) {
    out->names[0] = "screen_id";
    out->values[0] = static_cast<uint32_t>(item.screen_id);
    out->names[1] = "pos_left";
    out->values[1] = static_cast<uint32_t>(item.x);
    out->names[2] = "pos_top";
    out->values[2] = static_cast<uint32_t>(item.y);
    out->count = 3;
  }
  out->names[out->count] = "user_size";
  out->values[out->count++] = static_cast<uint32_t>(item.user_size);
  return true;
}

// An add or a remove is saved at once; a failure is not the change's: the
// list stays changed and the next save writes it.
void internal_save_now(vuifavorites_object_t state, internal_record* r) {
  r->save_failed = r->file.folder != nullptr && (!vuifavorites_data_save(state) || r->changed) ? 1 : 0;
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
  if (!vuifavorites_clear(state)) return 0;
  return internal_class.destroy(state);
}

int vuifavorites_object_is(vuifavorites_object_t handle) { return internal_class.is(handle); }

int vuifavorites_clear(vuifavorites_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r != nullptr) internal_forget_removed(r);
  return internal_list::clear(r);
}

int vuifavorites_init(vuifavorites_object_t state) {
  internal_record* r = internal_class.get(state);
  if (r != nullptr) internal_forget_removed(r);
  return internal_list::init(r, internal_texts, internal_text_count);
}

int vuifavorites_update_language(vuifavorites_object_t state) {
  return internal_list::set_texts(internal_ready(state), internal_texts, internal_text_count);
}

int vuifavorites_set_technical_state(vuifavorites_object_t state, int32_t technical) {
  return internal_list::set_technical(internal_ready(state), technical);
}

int32_t vuifavorites_get_technical_state(vuifavorites_object_t state) {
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
  if (r == nullptr) return 0;
  internal_list::clear_items(r);
  return 1;
}

int vuifavorites_data_load(vuifavorites_object_t state) {
  internal_record* r = internal_ready(state);
  if (r != nullptr) internal_forget_removed(r);
  return internal_list::load(r, vuifavorites_file_name, "favorites", internal_load_child);
}

int vuifavorites_data_save(vuifavorites_object_t state) {
  internal_record* r = internal_ready(state);
  const int saved =
      internal_list::save(r, vuifavorites_file_name, "favorites", internal_entry, internal_load_child, internal_merged);
  // A read that failed again may have moved one of the user's items.
  if (r != nullptr && r->file.unread) internal_sort(r);
  return saved;
}

int vuifavorites_last_save_failed(vuifavorites_object_t state) {
  const internal_record* r = internal_ready(state);
  return r != nullptr && r->save_failed != 0 ? 1 : 0;
}

int vuifavorites_add_favorite(vuifavorites_object_t state, const vuifavorites_site_t* site, int32_t* full) {
  internal_record* r = internal_ready(state);
  if (full != nullptr) *full = 0;
  if (r == nullptr || !internal_site_ok(site) || site->user_size == 0 || internal_list::find(r, site->reference) >= 0) {
    return 0;
  }
  if (r->count == vuifavorites_max_entries) {
    if (full != nullptr) *full = 1;
    return 0;
  }
  internal_item item{vuilistfile_copy(site->reference),
                     vuilistfile_copy(site->preferred),
                     site->x,
                     site->y,
                     site->screen_id,
                     site->user_size,
                     vuilistfile_key(site->reference)};
  if (item.reference == 0 || item.display == 0) {
    internal_destroy_item(&item);
    return 0;
  }
  const int32_t removed = internal_removed_index(r, site->reference);
  if (removed >= 0) {
    ustring_object_destroy(r->removed[removed]);
    r->removed[removed] = r->removed[--r->removed_count];
  }
  r->items[r->count++] = item;
  internal_sort(r);
  r->changed = 1;
  internal_save_now(state, r);
  if (internal_list::find(r, site->reference) < 0) {
    // The file, read at last before the save, filled the list: its entries stand.
    r->save_failed = 0;
    if (full != nullptr) *full = 1;
    return 0;
  }
  return 1;
}

int vuifavorites_remove_favorite(vuifavorites_object_t state, ustring_object_t reference) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !ustring_object_is(reference)) return 0;
  const int32_t found = internal_list::find(r, reference);
  if (found < 0) return 0;
  if (r->file.unread) {
    // Kept until the file reads, so that the merge drops its entry too.
    if (r->removed_count == vuifavorites_max_entries) return 0;
    r->removed[r->removed_count++] = r->items[found].reference;
    r->items[found].reference = 0;
  }
  internal_destroy_item(&r->items[found]);
  for (uint32_t i = static_cast<uint32_t>(found) + 1; i < r->count; ++i) r->items[i - 1] = r->items[i];
  r->items[--r->count] = {};
  r->changed = 1;
  internal_save_now(state, r);
  return 1;
}

int vuifavorites_update_favorite(vuifavorites_object_t state, const vuifavorites_site_t* site) {
  internal_record* r = internal_ready(state);
  if (r == nullptr || !internal_site_ok(site)) return 0;
  const int32_t found = internal_list::find(r, site->reference);
  if (found < 0) return 0;
  internal_item& item = r->items[found];
  const ustring_object_t reference = vuilistfile_copy(site->reference);
  const ustring_object_t display = vuilistfile_copy(site->preferred);
  if (reference == 0 || display == 0) {
    ustring_object_destroy(reference);
    ustring_object_destroy(display);
    return 0;
  }
  ustring_object_destroy(item.reference);
  ustring_object_destroy(item.display);
  item.reference = reference;
  item.key = vuilistfile_key(reference);
  item.display = display;
  item.user_size = site->user_size;
  if (site->screen_id != -1) {
    item.x = site->x;
    item.y = site->y;
    item.screen_id = site->screen_id;
  }
  r->changed = 1;
  return 1;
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
  const internal_item& item = r->items[found];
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
