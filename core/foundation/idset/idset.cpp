#include "idset/idset.h"

#include "callmem/callmem.h"
#include "listarray/listarray.h"
#include "platform/unit.h"

namespace {

// The record of one id: the set's own copy, which nobody else holds and the
// set never changes, and the caller's value.
struct internal_entry {
  ustring_object_t id;
  uint32_t value;
};

// A slot of the hash index over the entries. It keeps the copy's code points
// at hand, so that lookups need no registry call.
struct internal_slot {
  uint32_t entry;  // entry index + 1; 0 for a free slot
  uint32_t hash;
  const uint32_t* code_points;
  int32_t length;
};

// Entries stay in registration order (copies keep it) and follow the lists'
// growth rule; the index (open addressing, a power of two of at least twice
// the capacity, grown by doubling) answers lookups with the same results as
// comparing with each id in turn.
struct internal_idset {
  uint32_t count;
  uint32_t capacity;  // count rounded up to a multiple of 32
  internal_entry* entries;
  internal_slot* slots;
  uint32_t slot_count;  // 0 without entries
};
static_assert(idset_max_count == listarray_max_count);
static_assert(sizeof(internal_entry) == 8);

unit_flag internal_flag;
rootclass_family<internal_idset> internal_class;

uint32_t internal_hash(const uint32_t* code_points, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; ++i) {
    h ^= code_points[i];
    h *= 16777619u;
  }
  return h ^ (h >> 15);
}

uint32_t internal_slot_count_for(uint32_t capacity) {
  uint32_t n = 64;
  while (n < 2 * capacity) n <<= 1;
  return n;
}

void internal_index_insert(internal_slot* slots, uint32_t slot_count, const internal_slot& slot) {
  const uint32_t mask = slot_count - 1;
  uint32_t i = slot.hash & mask;
  while (slots[i].entry != 0) i = (i + 1) & mask;
  slots[i] = slot;
}

// Makes room for `count` entries (growing only). Both blocks are had before
// anything changes.
bool internal_reserve(internal_idset* r, uint32_t count) {
  if (count <= r->capacity) return true;
  if (count > idset_max_count) return false;
  const uint32_t wanted = (count + listarray_step - 1) / listarray_step * listarray_step;
  const uint32_t slot_count = internal_slot_count_for(wanted);
  internal_slot* slots = nullptr;
  if (slot_count != r->slot_count) {
    slots = callmem_allocate_array<internal_slot>(slot_count);
    if (slots == nullptr) return false;
  }
  void* entries = r->entries;
  if (!listarray_resize(&entries, &r->capacity, count, sizeof(internal_entry))) {
    callmem_deallocate(slots);
    return false;
  }
  r->entries = static_cast<internal_entry*>(entries);
  if (slots != nullptr) {
    platform_memset(slots, 0, static_cast<size_t>(slot_count) * sizeof(internal_slot));
    for (uint32_t i = 0; i < r->slot_count; ++i) {
      if (r->slots[i].entry != 0) internal_index_insert(slots, slot_count, r->slots[i]);
    }
    callmem_deallocate(r->slots);
    r->slots = slots;
    r->slot_count = slot_count;
  }
  return true;
}

void internal_clear(internal_idset* r) {
  for (uint32_t i = 0; i < r->count; ++i) ustring_object_destroy(r->entries[i].id);
  callmem_deallocate(r->entries);
  callmem_deallocate(r->slots);
  *r = internal_idset{};
}

// The entry holding an id equal to `code_points`, or null.
const internal_entry* internal_find(const internal_idset* r, const uint32_t* code_points, int32_t length,
                                    uint32_t hash) {
  if (r->slot_count == 0) return nullptr;
  const size_t bytes = static_cast<size_t>(length) * sizeof(uint32_t);
  const uint32_t mask = r->slot_count - 1;
  for (uint32_t i = hash & mask; r->slots[i].entry != 0; i = (i + 1) & mask) {
    const internal_slot& s = r->slots[i];
    if (s.hash == hash && s.length == length && platform_memcmp(s.code_points, code_points, bytes) == 0) {
      return &r->entries[s.entry - 1];
    }
  }
  return nullptr;
}

// The sought id's code points; null for a bad or empty id.
const uint32_t* internal_id_data(ustring_object_t id, int32_t* length) {
  const uint32_t* data = ustring_get_data(id, length);
  return data != nullptr && *length > 0 ? data : nullptr;
}

// A private copy of `source`; 0 when it cannot be made.
ustring_object_t internal_copy(ustring_object_t source) {
  const ustring_object_t copy = ustring_object_create();
  if (copy != 0 && !ustring_full_copy(copy, source)) {
    ustring_object_destroy(copy);
    return 0;
  }
  return copy;
}

// Appends the entry of a copy to a set that has room for it.
void internal_place(internal_idset* r, ustring_object_t copy, uint32_t hash, uint32_t value) {
  internal_slot slot{};
  slot.entry = r->count + 1;
  slot.hash = hash;
  slot.code_points = ustring_get_data(copy, &slot.length);
  r->entries[r->count] = internal_entry{copy, value};
  internal_index_insert(r->slots, r->slot_count, slot);
  ++r->count;
}

}  // namespace

int idset_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("idset", idset_max_instances); });
}
void idset_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int idset_unit_is_cruising() { return internal_flag.is_cruising(); }

idset_object_t idset_object_create() { return internal_class.create(); }

int idset_object_destroy(idset_object_t set) {
  internal_idset* r = internal_class.get(set);
  if (r == nullptr) return 0;
  internal_clear(r);
  return internal_class.destroy(set);
}

int idset_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int idset_clear(idset_object_t set) {
  internal_idset* r = internal_class.get(set);
  if (r == nullptr) return 0;
  internal_clear(r);
  return 1;
}

int idset_register(idset_object_t set, ustring_object_t id, uint32_t value) {
  internal_idset* r = internal_class.get(set);
  int32_t length = 0;
  const uint32_t* code_points = internal_id_data(id, &length);
  if (r == nullptr || code_points == nullptr || r->count >= idset_max_count) return 0;
  const uint32_t hash = internal_hash(code_points, length);
  if (internal_find(r, code_points, length, hash) != nullptr) return 0;
  const ustring_object_t copy = internal_copy(id);
  if (copy == 0) return 0;
  if (!internal_reserve(r, r->count + 1)) {
    ustring_object_destroy(copy);
    return 0;
  }
  internal_place(r, copy, hash, value);
  return 1;
}

int idset_is_registered(idset_object_t set, ustring_object_t id) {
  const internal_idset* r = internal_class.get(set);
  int32_t length = 0;
  const uint32_t* code_points = internal_id_data(id, &length);
  if (r == nullptr || code_points == nullptr) return 0;
  return internal_find(r, code_points, length, internal_hash(code_points, length)) != nullptr ? 1 : 0;
}

uint32_t idset_get_registered_object(idset_object_t set, ustring_object_t id) {
  const internal_idset* r = internal_class.get(set);
  int32_t length = 0;
  const uint32_t* code_points = internal_id_data(id, &length);
  if (r == nullptr || code_points == nullptr) return 0;
  const internal_entry* e = internal_find(r, code_points, length, internal_hash(code_points, length));
  return e == nullptr ? 0 : e->value;
}

int32_t idset_get_count(idset_object_t set) {
  const internal_idset* r = internal_class.get(set);
  return r == nullptr ? -1 : static_cast<int32_t>(r->count);
}

int idset_full_copy(idset_object_t target, idset_object_t source) {
  internal_idset* t = internal_class.get(target);
  const internal_idset* s = internal_class.get(source);
  if (t == nullptr || s == nullptr || t->count != 0) return 0;
  if (s->count == 0) return 1;
  if (!internal_reserve(t, s->count)) return 0;
  for (uint32_t i = 0; i < s->count; ++i) {
    const ustring_object_t copy = internal_copy(s->entries[i].id);
    if (copy == 0) {
      internal_clear(t);  // destroys the copies made so far
      return 0;
    }
    int32_t length = 0;
    const uint32_t* code_points = ustring_get_data(copy, &length);
    internal_place(t, copy, internal_hash(code_points, length), s->entries[i].value);
  }
  return 1;
}
