/*
 * Keeps growable arrays of 32-bit values behind handles. Each public call turns its handle into a
 * record through internal_class and stops there when the handle does not resolve. Calls that
 * change the length go through internal_resize or internal_shrink, which keep pointer, capacity
 * and count in step; the others work on the array in place. Takeoff registers the record class and
 * landing unregisters it, so lists are made and used between the two. Nothing here locks a list.
 */
#include "blist/blist.h"

#include "callmem/callmem.h"
#include "listarray/listarray.h"
#include "platform/unit.h"

namespace {

// A record of zeros is a valid empty list: no array, no capacity. blist_clear returns a list to
// that state.
struct internal_blist {
  uint32_t count;
  uint32_t capacity;  // count rounded up to a multiple of 32
  uint32_t* items;
};
// No function here compares a count with the limit; growth relies on listarray_resize to refuse
// it, so both limits must be the same number.
static_assert(blist_max_count == listarray_max_count);

unit_flag internal_flag;
rootclass_family<internal_blist> internal_class;

// The array pointer goes through a local because the call takes a void**. On failure the record's
// pointer and count are not written, so callers can return at once without undoing anything.
bool internal_resize(internal_blist* r, uint32_t count) {
  void* items = r->items;
  if (!listarray_resize(&items, &r->capacity, count, sizeof(uint32_t))) return false;
  r->items = static_cast<uint32_t*>(items);
  r->count = count;
  return true;
}

// Reports no failure, so a caller may already have moved values when it calls this.
void internal_shrink(internal_blist* r, uint32_t count) {
  void* items = r->items;
  listarray_shrink(&items, &r->capacity, count, sizeof(uint32_t));
  r->items = static_cast<uint32_t*>(items);
  r->count = count;
}

// Hoare quicksort with the middle value as pivot. The smaller part is sorted
// by recursion and the larger by the loop, so the depth stays below
// log2(count); the parts are disjoint, so the order does not change the
// result. Indexes are signed so that j may pass below `first`. The scans stay
// inside the range and a pass without any exchange ends the sort, so a
// comparator that contradicts itself cannot lead out of the array or into an
// endless loop.
void internal_sort(uint32_t* v, int64_t first, int64_t last, blist_compare_fn compare) {
  while (first < last) {
    // The pivot is copied, since the exchanges below may move the element it came from.
    const uint32_t pivot = v[(first + last) / 2];
    int64_t i = first;
    int64_t j = last;
    bool exchanged = false;
    while (i <= j) {
      while (i <= last && compare(v[i], pivot) < 0) ++i;
      while (j >= first && compare(v[j], pivot) > 0) --j;
      // Both scans also stop on values equal to the pivot. For 3 1 2 the pivot is 1: i stops at 0
      // and j at 1, the exchange gives 1 3 2, and i = 1, j = 0 end the pass. The loop then goes on
      // with 3 2 alone.
      if (i <= j) {
        const uint32_t t = v[i];
        v[i] = v[j];
        v[j] = t;
        ++i;
        --j;
        exchanged = true;
      }
    }
    // With a consistent comparator the pivot itself stops both scans, so the first meeting always
    // exchanges, if only an element with itself.
    if (!exchanged) return;
    if (j - first < last - i) {
      if (first < j) internal_sort(v, first, j, compare);
      first = i;
    } else {
      if (i < last) internal_sort(v, i, last, compare);
      last = j;
    }
  }
}

}  // namespace

int blist_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("blist", blist_max_instances); });
}
void blist_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int blist_unit_is_cruising() { return internal_flag.is_cruising(); }

blist_object_t blist_object_create() { return internal_class.create(); }

int blist_object_destroy(blist_object_t list) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr) return 0;
  // The array is an allocation of its own, so it goes while the record can still be reached.
  callmem_deallocate(r->items);
  r->items = nullptr;
  return internal_class.destroy(list);
}

int blist_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int blist_clear(blist_object_t list) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr) return 0;
  callmem_deallocate(r->items);
  *r = internal_blist{};
  return 1;
}

// The new index is the old count, read before the resize raises it.
int32_t blist_add(blist_object_t list, uint32_t value) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr) return -1;
  const uint32_t index = r->count;
  if (!internal_resize(r, index + 1)) return -1;
  r->items[index] = value;
  return static_cast<int32_t>(index);
}

int blist_insert(blist_object_t list, uint32_t index, uint32_t value) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr || index > r->count) return 0;
  const uint32_t old = r->count;
  // Resize before touching items: the array may be at another address afterwards, and the move
  // below needs the extra slot.
  if (!internal_resize(r, old + 1)) return 0;
  // Source and target overlap, hence memmove. With 4 values and index 1, the three at 1..3 go to
  // 2..4; with index equal to the count, zero bytes move.
  platform_memmove(r->items + index + 1, r->items + index, (old - index) * sizeof(uint32_t));
  r->items[index] = value;
  return 1;
}

int blist_delete(blist_object_t list, uint32_t index) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr || index >= r->count) return 0;
  // The move must come before the shrink, which may give up the tail. With 4 values and index 1,
  // the two at 2..3 go to 1..2; deleting the last value moves nothing.
  platform_memmove(r->items + index, r->items + index + 1, (r->count - index - 1) * sizeof(uint32_t));
  internal_shrink(r, r->count - 1);
  return 1;
}

int blist_exchange(blist_object_t list, uint32_t index, uint32_t other) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr || index >= r->count || other >= r->count) return 0;
  const uint32_t t = r->items[index];
  r->items[index] = r->items[other];
  r->items[other] = t;
  return 1;
}

int blist_move(blist_object_t list, uint32_t from, uint32_t to) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr) return 0;
  if (from == to) return 1;
  if (from >= r->count || to >= r->count) return 0;
  // The shift overwrites this slot, so its value is saved first.
  const uint32_t value = r->items[from];
  // For a b c d, moving 1 to 3 shifts c d down and gives a c d b; moving 3 to 1 shifts b c up and
  // gives a d b c.
  if (from < to) {
    platform_memmove(r->items + from, r->items + from + 1, (to - from) * sizeof(uint32_t));
  } else {
    platform_memmove(r->items + to + 1, r->items + to, (from - to) * sizeof(uint32_t));
  }
  r->items[to] = value;
  return 1;
}

int blist_set_item(blist_object_t list, uint32_t index, uint32_t value) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr || index >= r->count) return 0;
  r->items[index] = value;
  return 1;
}

int32_t blist_index_of(blist_object_t list, uint32_t value) {
  const internal_blist* r = internal_class.get(list);
  if (r == nullptr) return -1;
  // An empty list never enters the loop, so its null array is not read.
  for (uint32_t i = 0; i < r->count; ++i) {
    if (r->items[i] == value) return static_cast<int32_t>(i);
  }
  return -1;
}

uint32_t blist_get_item(blist_object_t list, uint32_t index) {
  const internal_blist* r = internal_class.get(list);
  if (r == nullptr || index >= r->count) return 0;
  return r->items[index];
}

int32_t blist_get_count(blist_object_t list) {
  const internal_blist* r = internal_class.get(list);
  return r == nullptr ? -1 : static_cast<int32_t>(r->count);
}

int blist_sort(blist_object_t list, blist_compare_fn compare) {
  internal_blist* r = internal_class.get(list);
  if (r == nullptr || compare == nullptr) return 0;
  // Fewer than two values need no sorting, and the test keeps an empty list's null array out of
  // the sort.
  if (r->count >= 2) internal_sort(r->items, 0, static_cast<int64_t>(r->count) - 1, compare);
  return 1;
}

// Hands out the list's own array, not a copy. The out-parameters are written only on success.
int blist_get_view(blist_object_t list, const uint32_t** items, uint32_t* count) {
  const internal_blist* r = internal_class.get(list);
  if (r == nullptr || items == nullptr || count == nullptr) return 0;
  *items = r->count > 0 ? r->items : nullptr;
  *count = r->count;
  return 1;
}
