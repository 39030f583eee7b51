/*
 * Keeps resizable arrays of 32-bit integers behind handles. A call resolves its handle through
 * internal_class and tests the record for null before using it. Changes of length go through
 * internal_set_count, which alone allocates, resizes and frees the array; only
 * nlist_int32_clear_keep_capacity sets the count directly. Writers that add items size the array
 * first and fill it afterwards, so a refused growth leaves nothing half written. Takeoff registers
 * the class that creates and resolves the lists, and landing unregisters it, so lists are used
 * between the two.
 */
#include "nlist/nlist.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

// The count never exceeds the capacity, and items is null exactly when the capacity is 0.
struct internal_record {
  uint32_t count;
  uint32_t capacity;  // the count rounded up to 32; when empty, 0 or an array kept for a refill
  int32_t* items;
};

constexpr uint32_t internal_step = 32;
// Gives readers of an empty list a non-null pointer, since its own items may be null.
constexpr int32_t internal_no_items[1] = {0};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;

// The one resizing step: false, with the list unchanged, above the limit or
// when the heap refuses a growth. A refused shrink keeps the larger array.
bool internal_set_count(internal_record* r, uint32_t n) {
  if (n > nlist_int32_max_count) return false;
  // Before the equal-count shortcut: an empty list may still hold a kept array.
  if (n == 0) {
    callmem_deallocate(r->items);
    r->items = nullptr;
    r->count = r->capacity = 0;
    return true;
  }
  if (n == r->count) return true;
  // Rounds up to whole steps: 1 to 32 items give 32, 33 give 64. The limit tested above keeps the
  // sum from wrapping.
  const uint32_t capacity = (n + internal_step - 1) / internal_step * internal_step;
  if (capacity != r->capacity) {
    void* moved = callmem_reallocate(r->items, capacity, sizeof(int32_t));
    if (moved == nullptr) {
      // After a refused shrink the old capacity stays recorded, so the next change of count that
      // needs another size tries again.
      if (capacity > r->capacity) return false;
    } else {
      r->items = static_cast<int32_t*>(moved);
      r->capacity = capacity;
    }
  }
  r->count = n;
  return true;
}

// Copies `n` items between arrays that do not overlap. Up to 16 items take
// two overlapping copies of a fixed size, inline: most lists are short, and
// the library's copy costs more to call than such a copy.
void internal_copy_items(int32_t* to, const int32_t* from, uint32_t n) {
  // The two copies of four items meet or overlap: for 5 items they write 0 to 3, then 1 to 4.
  // Below 4 items a fixed copy would run outside the arrays.
  if (n >= 4 && n <= 8) {
    __builtin_memcpy(to, from, 16);
    __builtin_memcpy(to + n - 4, from + n - 4, 16);
  } else if (n > 8 && n <= 16) {
    __builtin_memcpy(to, from, 32);
    __builtin_memcpy(to + n - 8, from + n - 8, 32);
  } else if (n < 4) {
    // With no items the loop touches neither pointer, so both may be null.
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
  } else {
    platform_memcpy(to, from, n * sizeof(int32_t));
  }
}

// nlist_int32_assign on a resolved record (null for a bad handle).
bool internal_assign(internal_record* r, const int32_t* items, uint32_t count) {
  if (r == nullptr || (items == nullptr && count > 0)) return false;
  // Compared as integers, because ordering pointers into unrelated arrays is not defined.
  const uintptr_t at = reinterpret_cast<uintptr_t>(items);
  const uintptr_t base = reinterpret_cast<uintptr_t>(r->items);
  // Tested against the capacity, not the count, so a pointer into the spare room also counts as
  // the list's own.
  if (r->items != nullptr && at >= base && at < base + size_t{r->capacity} * sizeof(int32_t)) {
    // The list's own items: moved down before a shrink can drop them.
    const uintptr_t end = base + size_t{r->count} * sizeof(int32_t);
    // The first test keeps end - at from wrapping. With 10 items, a range starting at item 4 may
    // hold 6 but not 7.
    if (at > end || count > (end - at) / sizeof(int32_t)) return false;
    // The ranges can overlap, hence memmove. The count is at most the present one here, so the
    // resize that follows cannot fail.
    platform_memmove(r->items, items, count * sizeof(int32_t));
    return internal_set_count(r, count);
  }
  if (!internal_set_count(r, count)) return false;
  internal_copy_items(r->items, items, count);
  return true;
}

}  // namespace

int nlist_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("nlist", nlist_max_instances); });
}
void nlist_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int nlist_unit_is_cruising() { return internal_flag.is_cruising(); }

nlist_int32_object_t nlist_int32_object_create() { return internal_class.create(); }

int nlist_int32_object_destroy(nlist_int32_object_t list) {
  internal_record* r = internal_class.get(list);
  if (r == nullptr) return 0;
  // The array is released while the handle still resolves to the record that holds its pointer.
  internal_set_count(r, 0);
  return internal_class.destroy(list);
}

int nlist_int32_object_is(nlist_int32_object_t handle) { return internal_class.is(handle); }

int nlist_int32_clear(nlist_int32_object_t list) {
  internal_record* r = internal_class.get(list);
  if (r == nullptr) return 0;
  internal_set_count(r, 0);
  return 1;
}

int nlist_int32_clear_keep_capacity(nlist_int32_object_t list) {
  internal_record* r = internal_class.get(list);
  if (r == nullptr) return 0;
  // The capacity stays, so a refill that rounds to the same capacity skips the reallocation.
  r->count = 0;
  return 1;
}

int32_t nlist_int32_add(nlist_int32_object_t list, int32_t value) {
  internal_record* r = internal_class.get(list);
  // At the limit of 65536 the sum is 65537, which is refused.
  if (r == nullptr || !internal_set_count(r, r->count + 1)) return -1;
  r->items[r->count - 1] = value;
  return static_cast<int32_t>(r->count - 1);
}

int nlist_int32_add_items(nlist_int32_object_t list, const int32_t* items, uint32_t count) {
  internal_record* r = internal_class.get(list);
  if (r == nullptr || (items == nullptr && count > 0)) return 0;
  if (count == 0) return 1;
  const uint32_t old = r->count;
  // Subtracting from the limit avoids a sum that could wrap for a huge count. With 65530 items
  // held, 6 more fit and 7 do not.
  if (count > nlist_int32_max_count - old) return 0;
  // The items may be the list's own, which a growth can move.
  const uintptr_t at = reinterpret_cast<uintptr_t>(items);
  const uintptr_t base = reinterpret_cast<uintptr_t>(r->items);
  const bool inside = r->items != nullptr && at >= base && at < base + size_t{old} * sizeof(int32_t);
  // An index outlives the move of the array: a source at item 2 is found again at item 2 of the
  // new one.
  const size_t offset = inside ? static_cast<size_t>(items - r->items) : 0;
  if (!internal_set_count(r, old + count)) return 0;
  platform_memcpy(r->items + old, inside ? r->items + offset : items, count * sizeof(int32_t));
  return 1;
}

int nlist_int32_assign(nlist_int32_object_t list, const int32_t* items, uint32_t count) {
  return internal_assign(internal_class.get(list), items, count) ? 1 : 0;
}

int nlist_int32_assign_each(const nlist_int32_assignment_t* assignments, uint32_t count) {
  if (assignments == nullptr && count > 0) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const nlist_int32_assignment_t& a = assignments[i];
    // Each handle is resolved at its turn; a bad one gives null, which internal_assign refuses,
    // ending the loop.
    if (!internal_assign(internal_class.get(a.list), a.items, a.count)) return 0;
  }
  return 1;
}

int32_t nlist_int32_get_count(nlist_int32_object_t list) {
  const internal_record* r = internal_class.get(list);
  // The limit keeps the count within int32_t, so -1 cannot be mistaken for one.
  return r == nullptr ? -1 : static_cast<int32_t>(r->count);
}

int nlist_int32_get_item(nlist_int32_object_t list, uint32_t index, int32_t* value) {
  const internal_record* r = internal_class.get(list);
  if (r == nullptr || value == nullptr || index >= r->count) return 0;
  *value = r->items[index];
  return 1;
}

int nlist_int32_is_empty(nlist_int32_object_t list) {
  const internal_record* r = internal_class.get(list);
  return r != nullptr && r->count == 0 ? 1 : 0;
}

int nlist_int32_full_copy(nlist_int32_object_t destination, nlist_int32_object_t source) {
  internal_record* d = internal_class.get(destination);
  const internal_record* s = internal_class.get(source);
  if (d == nullptr || s == nullptr) return 0;
  // Must come before the emptying below, which would otherwise drop the source's items too.
  if (d == s) return 1;
  // Freeing first means the old items are not carried along by a reallocation.
  internal_set_count(d, 0);
  if (!internal_set_count(d, s->count)) return 0;
  if (s->count > 0) platform_memcpy(d->items, s->items, s->count * sizeof(int32_t));
  return 1;
}

int nlist_int32_same_value(nlist_int32_object_t a, nlist_int32_object_t b) {
  const internal_record* ra = internal_class.get(a);
  const internal_record* rb = internal_class.get(b);
  if (ra == nullptr || rb == nullptr) return 0;
  if (ra == rb) return 1;
  if (ra->count != rb->count) return 0;
  // The count test spares the comparison from null arrays when both lists are empty.
  return ra->count == 0 || platform_memcmp(ra->items, rb->items, ra->count * sizeof(int32_t)) == 0 ? 1 : 0;
}

int nlist_int32_get_first_difference(nlist_int32_object_t a, nlist_int32_object_t b, uint32_t* index) {
  const internal_record* ra = internal_class.get(a);
  const internal_record* rb = internal_class.get(b);
  if (ra == nullptr || rb == nullptr || ra == rb || index == nullptr) return 0;
  const uint32_t shorter = ra->count < rb->count ? ra->count : rb->count;
  uint32_t i = 0;
  while (i < shorter && ra->items[i] == rb->items[i]) ++i;
  // For 1, 2 against 1, 2, 3 the loop stops at 2 with unequal counts, so the index given is 2.
  if (i == shorter && ra->count == rb->count) return 0;  // equal, or both empty
  *index = i;
  return 1;
}

const int32_t* nlist_int32_get_data(nlist_int32_object_t list, uint32_t* count) {
  const internal_record* r = internal_class.get(list);
  if (count != nullptr) *count = r == nullptr ? 0 : r->count;
  if (r == nullptr) return nullptr;
  // Tested by count, as an emptied list may still hold a kept array with stale items.
  return r->count == 0 ? internal_no_items : r->items;
}
