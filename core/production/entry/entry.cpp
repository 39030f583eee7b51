/*
 * Keeps input fields as pooled objects, each with a key, a length limit and a value, in a plain or
 * a concealed form. Takeoff registers the class behind the handles; a new entry has no type until
 * one of the init calls or a copy fills it, and the data calls refuse it until then. Both init
 * calls and the copy go through one routine that builds the new content aside and swaps it in only
 * when complete. Concealed values are overwritten before they are replaced or released.
 */
#include "entry/entry.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

struct internal_record {
  int32_t type;   // 200, 201 or 202
  int32_t max;    // 1..256 once initialised
  ustring_object_t key;     // lives as long as the entry
  ustring_object_t preset;  // type 201
  ustring_object_t value;   // type 201: the value; 202: the concealed value
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Resolves the handle and also requires a type, so a single null test covers both a dead handle
// and an entry that was never filled or has been cleared.
internal_record* internal_initialised(entry_object_t entry) {
  internal_record* r = internal_class.get(entry);
  return r != nullptr && r->type != entry_type_none ? r : nullptr;
}

// A string's array lives as long as its capacity; a concealed value keeps
// room for the longest value so that a new value never moves it and leaves
// an old copy behind in freed memory.
ustring_object_t internal_new_value(int32_t type) {
  const ustring_object_t s = ustring_object_create();
  if (s == 0) return 0;
  // Without the reserved room a longer value could move the array, and the old characters would
  // stay behind where entry_wipe_string no longer reaches them.
  if (type == entry_type_concealed_text && !ustring_set_min_capacity(s, entry_max_length)) {
    ustring_object_destroy(s);
    return 0;
  }
  return s;
}

// The wipe must come before the destroy, while the characters can still be reached. The handles
// are zeroed so that the record can be filled or released again without touching dead strings. The
// key is left to the caller.
void internal_release_value(internal_record* r) {
  if (r->type == entry_type_concealed_text) entry_wipe_string(r->value);
  ustring_object_destroy(r->value);
  ustring_object_destroy(r->preset);
  r->value = 0;
  r->preset = 0;
}

// Installs a new content built aside: on any failure nothing of the entry
// changes. `preset` and `value` may be 0 (empty preset, empty value).
int internal_fill(entry_object_t entry, int32_t type, ustring_object_t key, int32_t max, ustring_object_t preset,
                  ustring_object_t value) {
  internal_record* r = internal_class.get(entry);
  if (r == nullptr || !ustring_object_is(key) || max < 1 || max > entry_max_length) return 0;
  if (type == entry_type_text && !ustring_object_is(preset)) return 0;
  if (value != 0 && ustring_length(value) > max) return 0;
  // All copies are made before anything old is released, so `key`, `preset` or `value` may even be
  // the entry's own strings.
  internal_record fresh{type, max, ustring_object_create(), 0, internal_new_value(type)};
  bool ok = fresh.key != 0 && fresh.value != 0 && ustring_full_copy(fresh.key, key) &&
            (value == 0 || ustring_full_copy(fresh.value, value));
  if (ok && type == entry_type_text) {
    fresh.preset = ustring_object_create();
    ok = fresh.preset != 0 && ustring_full_copy(fresh.preset, preset);
  }
  if (!ok) {
    // `fresh` carries its type, so a half-built concealed value is wiped here as well.
    internal_release_value(&fresh);
    ustring_object_destroy(fresh.key);
    return 0;
  }
  // From here on nothing can fail. The old key string is destroyed too, so a key handle fetched
  // earlier ends with this call.
  internal_release_value(r);
  ustring_object_destroy(r->key);
  *r = fresh;
  return 1;
}

// Copies `from` into `to` when `to` is a live string; a skipped output is no failure.
bool internal_copy_out(ustring_object_t to, ustring_object_t from) {
  // An output handle that is 0 or no longer a string counts as not wanted and gives true; only a
  // failed copy gives false.
  return !ustring_object_is(to) || ustring_full_copy(to, from) == 1;
}

}  // namespace

int entry_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("entry", entry_max_instances); });
}
void entry_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int entry_unit_is_cruising() { return internal_flag.is_cruising(); }

entry_object_t entry_object_create() {
  const entry_object_t entry = internal_class.create();
  internal_record* r = internal_class.get(entry);
  // Also catches a failed creation, since its handle gives no record.
  if (r == nullptr) return 0;
  r->type = entry_type_none;
  r->key = ustring_object_create();
  if (r->key == 0) {
    internal_class.destroy(entry);
    return 0;
  }
  return entry;
}

int entry_object_destroy(entry_object_t entry) {
  internal_record* r = internal_class.get(entry);
  if (r == nullptr) return 0;
  internal_release_value(r);
  ustring_object_destroy(r->key);
  return internal_class.destroy(entry);
}

int entry_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

// Returns the entry to its state after creation. The key string is emptied but kept, because every
// entry holds one from creation on.
int entry_clear(entry_object_t entry) {
  internal_record* r = internal_class.get(entry);
  if (r == nullptr) return 0;
  internal_release_value(r);
  ustring_clear(r->key);
  r->type = entry_type_none;
  r->max = 0;
  return 1;
}

int entry_init_text(entry_object_t entry, ustring_object_t key, int32_t max, ustring_object_t preset) {
  return internal_fill(entry, entry_type_text, key, max, preset, 0);
}

int entry_init_concealed_text(entry_object_t entry, ustring_object_t key, int32_t max) {
  return internal_fill(entry, entry_type_concealed_text, key, max, 0, 0);
}

int entry_is_initialized(entry_object_t entry) { return internal_initialised(entry) != nullptr ? 1 : 0; }

// An entry without a type empties the target. Copying an entry onto itself is a plain success. If
// filling fails, the target keeps its old content.
int entry_full_copy(entry_object_t target, entry_object_t source) {
  const internal_record* s = internal_class.get(source);
  if (s == nullptr || !internal_class.is(target)) return 0;
  if (target == source) return 1;
  if (s->type == entry_type_none) return entry_clear(target);
  return internal_fill(target, s->type, s->key, s->max, s->preset, s->value);
}

int entry_get_common_data(entry_object_t entry, ustring_object_t key, int32_t* type) {
  const internal_record* r = internal_initialised(entry);
  if (r == nullptr || !internal_copy_out(key, r->key)) return 0;
  if (type != nullptr) *type = r->type;
  return 1;
}

ustring_object_t entry_get_common_data_key_ref(entry_object_t entry) {
  const internal_record* r = internal_initialised(entry);
  return r != nullptr ? r->key : 0;
}

// `max` is written last, only when both copies have succeeded. If the value copy fails, `preset`
// may already have been overwritten.
int entry_get_text_data(entry_object_t entry, int32_t* max, ustring_object_t preset, ustring_object_t value) {
  const internal_record* r = internal_initialised(entry);
  if (r == nullptr || r->type != entry_type_text) return 0;
  if (!internal_copy_out(preset, r->preset) || !internal_copy_out(value, r->value)) return 0;
  if (max != nullptr) *max = r->max;
  return 1;
}

int entry_get_concealed_text_data(entry_object_t entry, int32_t* max, ustring_object_t value) {
  const internal_record* r = internal_initialised(entry);
  if (r == nullptr || r->type != entry_type_concealed_text || !internal_copy_out(value, r->value)) return 0;
  if (max != nullptr) *max = r->max;
  return 1;
}

ustring_object_t entry_get_text_data_preset_ref(entry_object_t entry) {
  const internal_record* r = internal_initialised(entry);
  return r != nullptr && r->type == entry_type_text ? r->preset : 0;
}

// Works for both types, unlike the preset call. The handle is the entry's own string, not a copy,
// and it ends when the entry is filled again, cleared or destroyed.
ustring_object_t entry_get_text_data_value_ref(entry_object_t entry) {
  const internal_record* r = internal_initialised(entry);
  return r != nullptr ? r->value : 0;
}

int entry_set_text_value(entry_object_t entry, ustring_object_t text) {
  const internal_record* r = internal_initialised(entry);
  const int32_t length = ustring_length(text);
  if (r == nullptr || length < 0 || length > r->max) return 0;
  // Must come before the wipe: with the entry's own string as the source, wiping would erase the
  // text about to be copied.
  if (text == r->value) return 1;
  if (r->type == entry_type_concealed_text) {
    // The array holds room for the longest value: the copy cannot move it.
    entry_wipe_string(r->value);
  }
  return ustring_full_copy(r->value, text);
}

// Clears the whole array and not just the current length, since a longer earlier value may have
// left characters beyond it. The array size is worked out as the length rounded up to the capacity
// step, or the minimum capacity if larger. If the step were 16, length 20 would give (20 + 15) /
// 16 * 16 = 32, and a minimum of 256 would raise that to 256.
int entry_wipe_string(ustring_object_t string) {
  int32_t length = 0;
  if (ustring_get_data(string, &length) == nullptr) return 0;
  const int32_t rounded = (length + ustring_capacity_step - 1) / ustring_capacity_step * ustring_capacity_step;
  const int32_t minimum = ustring_get_min_capacity(string);
  const int32_t held = rounded > minimum ? rounded : minimum;
  uint32_t* items = nullptr;
  // Growing the length to the array's size moves nothing: the array already
  // holds that many code points.
  if (held > 0 && ustring_resize_for_write(string, held, &items)) {
    callmem_zero_secure(items, static_cast<uint32_t>(held) * sizeof(uint32_t));
  }
  // Sets the length back to 0, so the string ends up empty instead of holding a run of zeros.
  return ustring_resize_for_write(string, 0, &items);
}
