/*
 * Stores ordered key/value string pairs in fixed-size records that callers reach through handles.
 * Initialising fixes the capacity, adding copies each string into the record, and the index
 * readers and the set-to-set copy refuse a partly filled set. Releasing the pairs is the shared
 * step behind destroying, clearing, initialising and overwriting a set, so the record's strings
 * are freed in one place.
 */
#include "setdata/setdata.h"

#include "platform/unit.h"

namespace {

struct internal_pair {
  ustring_object_t key;
  ustring_object_t value;
};

struct internal_record {
  int32_t initialised;
  int32_t capacity;
  int32_t count;
  internal_pair pairs[setdata_max_pairs];
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// Frees the strings of the filled pairs and zeroes their handles. Capacity and the initialised
// mark are left for the caller to set.
void internal_release(internal_record* r) {
  for (int32_t i = 0; i < r->count; ++i) {
    ustring_object_destroy(r->pairs[i].key);
    ustring_object_destroy(r->pairs[i].value);
    r->pairs[i] = {};
  }
  r->count = 0;
}

// A cleared set has count and capacity both 0, so equality alone would pass it; the initialised
// test turns it away. With capacity 3, the set becomes readable at the third added pair.
const internal_record* internal_complete(setdata_object_t set) {
  const internal_record* r = internal_class.get(set);
  return r != nullptr && r->initialised && r->count == r->capacity ? r : nullptr;
}

// A new string equal to `source`; 0 on failure.
ustring_object_t internal_copy(ustring_object_t source) {
  const ustring_object_t s = ustring_object_create();
  if (s != 0 && !ustring_full_copy(s, source)) {
    ustring_object_destroy(s);
    return 0;
  }
  return s;
}

bool internal_copy_out(ustring_object_t to, ustring_object_t from) {
  // A destination that is not a live string counts as success, so a caller can ask for the key or
  // the value alone.
  return !ustring_object_is(to) || ustring_full_copy(to, from) == 1;
}

}  // namespace

int setdata_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("setdata", setdata_max_instances); });
}
void setdata_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int setdata_unit_is_cruising() { return internal_flag.is_cruising(); }

setdata_object_t setdata_object_create() { return internal_class.create(); }

int setdata_object_destroy(setdata_object_t set) {
  internal_record* r = internal_class.get(set);
  if (r == nullptr) return 0;
  internal_release(r);
  return internal_class.destroy(set);
}

int setdata_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int setdata_clear(setdata_object_t set) {
  internal_record* r = internal_class.get(set);
  if (r == nullptr) return 0;
  internal_release(r);
  r->initialised = 0;
  r->capacity = 0;
  return 1;
}

int setdata_init(setdata_object_t set, int32_t capacity) {
  internal_record* r = internal_class.get(set);
  if (r == nullptr || capacity < 1 || capacity > setdata_max_pairs) return 0;
  // The capacity has been checked by now, so a refused call keeps the old pairs. A repeated
  // initialisation drops them even when the capacity is the same.
  internal_release(r);
  r->initialised = 1;
  r->capacity = capacity;
  return 1;
}

int setdata_is_initialized(setdata_object_t set) {
  const internal_record* r = internal_class.get(set);
  return r != nullptr && r->initialised ? 1 : 0;
}

int setdata_add_data(setdata_object_t set, ustring_object_t key, ustring_object_t value) {
  internal_record* r = internal_class.get(set);
  if (r == nullptr || !r->initialised || r->count >= r->capacity) return 0;
  const int32_t key_length = ustring_length(key), value_length = ustring_length(value);
  if (key_length < 1 || key_length > setdata_max_key_length) return 0;
  if (value_length < 1 || value_length > setdata_max_value_length) return 0;
  // Keys stay unique by a linear search over at most 15 stored keys, because a full set was
  // refused above.
  for (int32_t i = 0; i < r->count; ++i) {
    if (ustring_same_value(r->pairs[i].key, key)) return 0;
  }
  const internal_pair pair{internal_copy(key), internal_copy(value)};
  // Either copy may have failed alone, so both handles are given up; the count has not moved yet.
  if (pair.key == 0 || pair.value == 0) {
    ustring_object_destroy(pair.key);
    ustring_object_destroy(pair.value);
    return 0;
  }
  r->pairs[r->count++] = pair;
  return 1;
}

int setdata_full_copy(setdata_object_t target, setdata_object_t source) {
  const internal_record* s = internal_class.get(source);
  internal_record* t = internal_class.get(target);
  if (s == nullptr || t == nullptr) return 0;
  if (!s->initialised) return setdata_clear(target);
  // Tested before the same-handle case, so copying an incomplete set onto itself also fails.
  if (s->count != s->capacity) return 0;
  if (t == s) return 1;
  internal_record fresh{1, s->count, 0, {}};
  for (; fresh.count < s->count; ++fresh.count) {
    const internal_pair pair{internal_copy(s->pairs[fresh.count].key), internal_copy(s->pairs[fresh.count].value)};
    fresh.pairs[fresh.count] = pair;
    if (pair.key == 0 || pair.value == 0) {
      // If pair 2 fails, the count goes from 2 to 3, so the release covers pairs 0 to 2, including
      // a string of the failed pair that was made.
      ++fresh.count;  // released below with the others
      internal_release(&fresh);
      setdata_clear(target);
      return 0;
    }
  }
  // All copies exist now. The old strings go first, then plain assignment hands the new handles to
  // the target; fresh has no destructor that would free them.
  internal_release(t);
  *t = fresh;
  return 1;
}

int32_t setdata_get_count(setdata_object_t set) {
  const internal_record* r = internal_class.get(set);
  return r != nullptr && r->initialised ? r->count : -1;
}

int setdata_get_data(setdata_object_t set, int32_t index, ustring_object_t key, ustring_object_t value) {
  const internal_record* r = internal_complete(set);
  if (r == nullptr || index < 0 || index >= r->count) return 0;
  return internal_copy_out(key, r->pairs[index].key) && internal_copy_out(value, r->pairs[index].value) ? 1 : 0;
}

ustring_object_t setdata_get_data_key_ref(setdata_object_t set, int32_t index) {
  const internal_record* r = internal_complete(set);
  return r != nullptr && index >= 0 && index < r->count ? r->pairs[index].key : 0;
}

ustring_object_t setdata_get_data_value_ref(setdata_object_t set, int32_t index) {
  const internal_record* r = internal_complete(set);
  return r != nullptr && index >= 0 && index < r->count ? r->pairs[index].value : 0;
}
