/*
 * Keeps growable arrays of fixed-size items behind integer handles, with a run-time type tag
 * guarding what goes in and out. Each call turns its handle into a record through the class
 * registry; most then also demand that list_init or list_full_copy has given the record a type and
 * size. The typed add and get functions are thin wrappers that funnel into one byte-copying pair,
 * internal_add and internal_get, so the checks on type, index and null live there. Growth goes
 * through internal_resize, and every wholesale release of items through internal_drop_items.
 * list_unit_takeoff registers the class that all handles are resolved against, so it has to come
 * before the first list is created.
 */
#include "list/list.h"

#include "callmem/callmem.h"
#include "listarray/listarray.h"
#include "platform/unit.h"

namespace {

// State behind one handle. The all-zero record is the not initialised state, and list_clear writes
// exactly that. Once `initialised` is set, item_type and item_size are a pair that passed
// internal_pair_ok, here or in the list it was copied from, so the other functions use item_size
// without checking it again.
struct internal_list {
  int32_t initialised;
  int32_t item_type;
  int32_t item_size;
  uint32_t count;
  uint32_t capacity;  // count rounded up to a multiple of 32
  uint8_t* items;
};

unit_flag internal_flag;
// Owns the records and maps handles to them. Functions look the record up anew on each call and
// keep no pointer to it afterwards.
rootclass_family<internal_list> internal_class;

// The size each type takes; 0 marks the struct type (any size above 0).
constexpr int32_t internal_type_sizes[19] = {-1, 1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 4, 1, 8, 8, 16, 0, 4};

// Tells whether `size` suits `type`. Type 7 with size 8 is refused because the table holds 4; type
// 17 with size 12 passes because its entry is 0, which asks only for a positive size.
bool internal_pair_ok(int32_t type, int32_t size) {
  // The range test has to come first, as `type` is the index into the table on the next line.
  if (type < list_type_int8 || type > list_type_object) return false;
  const int32_t wanted = internal_type_sizes[type];
  return wanted == 0 ? size > 0 : size == wanted;
}

// The list when it resolves and is initialised, else null.
internal_list* internal_ready(list_object_t list) {
  internal_list* r = internal_class.get(list);
  return r != nullptr && r->initialised ? r : nullptr;
}

// Address of an item by index, without a bounds check: callers compare with count first, or pass
// count itself to get the one-past-the-end address. The index is widened before multiplying, so
// the offset does not wrap at 32 bits; index 65,535 with 100,000-byte items lies about 6.5 billion
// bytes in.
uint8_t* internal_item(const internal_list* r, uint32_t index) {
  return r->items + static_cast<size_t>(index) * static_cast<uint32_t>(r->item_size);
}

// Sets the item count, letting listarray_resize adjust the array and the capacity. New slots are
// not filled here, so the caller must write them before anyone reads the list.
bool internal_resize(internal_list* r, uint32_t count) {
  void* items = r->items;
  // The array pointer travels through a local because the helper takes a void**. On refusal
  // neither the pointer nor the count is written back, which keeps the record describing the old
  // array.
  if (!listarray_resize(&items, &r->capacity, count, static_cast<uint32_t>(r->item_size))) return false;
  r->items = static_cast<uint8_t*>(items);
  r->count = count;
  return true;
}

// Releases the array but keeps type, size and the initialised mark, so a list can be refilled
// straight after a purge. It also runs for lists that hold no array, handing null to
// callmem_deallocate.
void internal_drop_items(internal_list* r) {
  callmem_deallocate(r->items);
  r->items = nullptr;
  r->count = 0;
  r->capacity = 0;
}

// Common path of all add functions. The type must match exactly, not just in size: a byte list
// refuses a uint8 item although both take 1 byte. The new index equals the old count, so the first
// add returns 0.
int32_t internal_add(list_object_t list, int32_t type, const void* value) {
  internal_list* r = internal_ready(list);
  if (r == nullptr || r->item_type != type || value == nullptr) return -1;
  const uint32_t index = r->count;
  // There is no check against the item limit here; a refusal by the resize is what turns into -1.
  // It must succeed before the copy, since the slot at `index` does not exist until then.
  if (!internal_resize(r, index + 1)) return -1;
  platform_memcpy(internal_item(r, index), value, static_cast<uint32_t>(r->item_size));
  return static_cast<int32_t>(index);
}

// Common path of the copying reads. `out` must have room for item_size bytes, and it is not
// written when the call returns 0.
int internal_get(list_object_t list, int32_t type, uint32_t index, void* out) {
  const internal_list* r = internal_ready(list);
  if (r == nullptr || out == nullptr || r->item_type != type || index >= r->count) return 0;
  platform_memcpy(out, internal_item(r, index), static_cast<uint32_t>(r->item_size));
  return 1;
}

// Ties a C++ type to a list type at compile time: pairing int16_t with list_type_int32 would fail,
// 2 against 4. The struct type has 0 in the table, which no sizeof equals, so struct items go to
// internal_add directly.
template <class T, int32_t Type>
int32_t internal_add_value(list_object_t list, T value) {
  static_assert(sizeof(T) == internal_type_sizes[Type]);
  return internal_add(list, Type, &value);
}

// Counterpart of internal_add_value with the same compile-time size check, which guarantees that
// the bytes copied to `out` fit a T.
template <class T, int32_t Type>
int internal_get_value(list_object_t list, uint32_t index, T* out) {
  static_assert(sizeof(T) == internal_type_sizes[Type]);
  return internal_get(list, Type, index, out);
}

// Lomuto quicksort over whole items. The smaller part is sorted by recursion
// and the larger by the loop, so the depth stays below log2(count) even on
// sorted input; the parts are disjoint, so the order of the two does not
// change the result. Indexes are signed: j starts one below `first`.
void internal_sort(internal_list* r, int64_t first, int64_t last, list_compare_fn compare, uint8_t* temp) {
  const uint32_t size = static_cast<uint32_t>(r->item_size);
  // Exchanges two items of any size through the one-item buffer `temp`. Each exchange is done with
  // the buffer before any recursion starts, so all levels can share it.
  const auto swap = [&](int64_t a, int64_t b) {
    if (a == b) return;
    uint8_t* x = internal_item(r, static_cast<uint32_t>(a));
    uint8_t* y = internal_item(r, static_cast<uint32_t>(b));
    platform_memcpy(temp, x, size);
    platform_memcpy(x, y, size);
    platform_memcpy(y, temp, size);
  };
  while (first < last) {
    // The pivot is the last item and is used in place. The scan only exchanges items below `last`,
    // so this pointer keeps naming the same value until the scan ends.
    const uint8_t* pivot = internal_item(r, static_cast<uint32_t>(last));
    int64_t j = first - 1;
    // Items first..j are those found to go before the pivot. For 3, 1, 2 the pivot is 2: 3 stays,
    // 1 moves to index 0 giving 1, 3, 2, then p = 1 and the closing exchange gives 1, 2, 3.
    for (int64_t i = first; i < last; ++i) {
      if (compare(internal_item(r, static_cast<uint32_t>(i)), pivot, size) < 0) swap(++j, i);
    }
    const int64_t p = j + 1;
    // Puts the pivot between the two parts, at its final place, so neither part includes index p
    // afterwards.
    swap(p, last);
    // Compares the lengths of the parts left and right of p. An empty part, such as 0..-1 when p
    // is 0, ends at once at the loop condition.
    if (p - first < last - p) {
      internal_sort(r, first, p - 1, compare, temp);
      first = p + 1;
    } else {
      internal_sort(r, p + 1, last, compare, temp);
      last = p - 1;
    }
  }
}

}  // namespace

// --- unit and life cycle -----------------------------------------------------

int list_unit_takeoff() {
  // The result of the class registration is handed to the unit flag, whose own result is returned.
  // list_max_instances is given as the limit on lists.
  return internal_flag.takeoff([] { return internal_class.register_class("list", list_max_instances); });
}
void list_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int list_unit_is_cruising() { return internal_flag.is_cruising(); }

list_object_t list_object_create() { return internal_class.create(); }

// Looks the record up without asking for initialisation, so a list that was created and never
// given a type can be destroyed too.
int list_object_destroy(list_object_t list) {
  internal_list* r = internal_class.get(list);
  if (r == nullptr) return 0;
  // Items go first, while the record still holds the pointer to them.
  internal_drop_items(r);
  return internal_class.destroy(list);
}

int list_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int list_clear(list_object_t list) {
  internal_list* r = internal_class.get(list);
  if (r == nullptr) return 0;
  // Must precede the reset below, which overwrites the items pointer; the other way round the
  // array could no longer be freed.
  internal_drop_items(r);
  *r = internal_list{};
  return 1;
}

int list_init(list_object_t list, int32_t type, int32_t size) {
  internal_list* r = internal_class.get(list);
  // The pair is judged before anything is dropped, so a refused pair costs the list nothing. An
  // accepted one discards existing items even when type and size stay the same.
  if (r == nullptr || !internal_pair_ok(type, size)) return 0;
  internal_drop_items(r);
  r->item_type = type;
  r->item_size = size;
  r->initialised = 1;
  return 1;
}

// Reads the record without the initialised check: a cleared list has item_type 0, the same answer
// as a bad handle.
int32_t list_get_item_type(list_object_t list) {
  const internal_list* r = internal_class.get(list);
  return r == nullptr ? 0 : r->item_type;
}

int32_t list_get_item_size(list_object_t list) {
  const internal_list* r = internal_class.get(list);
  return r == nullptr ? -1 : r->item_size;
}

int32_t list_get_count(list_object_t list) {
  const internal_list* r = internal_ready(list);
  return r == nullptr ? -1 : static_cast<int32_t>(r->count);
}

// A 0 does not prove that there are items: a bad handle or a list not initialised gives 0 as well.
int list_is_empty(list_object_t list) {
  const internal_list* r = internal_ready(list);
  return r != nullptr && r->count == 0 ? 1 : 0;
}

int list_purge(list_object_t list) {
  internal_list* r = internal_ready(list);
  if (r == nullptr) return 0;
  internal_drop_items(r);
  return 1;
}

// Only the source has to be initialised; the target may be fresh or of another type, since it
// takes over type and size.
int list_full_copy(list_object_t target, list_object_t source) {
  internal_list* t = internal_class.get(target);
  const internal_list* s = internal_ready(source);
  if (t == nullptr || s == nullptr) return 0;
  // Needed for more than speed: with one shared record, dropping the target's items would also
  // zero the source's count, and the copy would end up empty.
  if (t == s) return 1;
  // The new array is made first: a refusal leaves the target as it was.
  uint8_t* items = nullptr;
  if (s->count > 0) {
    // Room is made for the full capacity, but only the items in use are copied: with 40 items and
    // capacity 64, 64 slots are allocated and 40 filled. This keeps the copied capacity field
    // true.
    items = static_cast<uint8_t*>(callmem_allocate(s->capacity, static_cast<uint32_t>(s->item_size)));
    if (items == nullptr) return 0;
    platform_memcpy(items, s->items, static_cast<size_t>(s->count) * static_cast<uint32_t>(s->item_size));
  }
  // Nothing after this point can fail, so the old items may go.
  internal_drop_items(t);
  t->initialised = 1;
  t->item_type = s->item_type;
  t->item_size = s->item_size;
  t->items = items;
  t->count = s->count;
  // An empty source leaves `items` null, so the capacity must be 0 whatever the source still has
  // reserved.
  t->capacity = s->count > 0 ? s->capacity : 0;
  return 1;
}

// --- adding ------------------------------------------------------------------

int32_t list_add_int8(list_object_t list, int8_t value) { return internal_add_value<int8_t, list_type_int8>(list, value); }
int32_t list_add_uint8(list_object_t list, uint8_t value) {
  return internal_add_value<uint8_t, list_type_uint8>(list, value);
}
int32_t list_add_byte(list_object_t list, uint8_t value) { return internal_add_value<uint8_t, list_type_byte>(list, value); }
int32_t list_add_int16(list_object_t list, int16_t value) {
  return internal_add_value<int16_t, list_type_int16>(list, value);
}
int32_t list_add_uint16(list_object_t list, uint16_t value) {
  return internal_add_value<uint16_t, list_type_uint16>(list, value);
}
int32_t list_add_int32(list_object_t list, int32_t value) {
  return internal_add_value<int32_t, list_type_int32>(list, value);
}
int32_t list_add_uint32(list_object_t list, uint32_t value) {
  return internal_add_value<uint32_t, list_type_uint32>(list, value);
}
int32_t list_add_int64(list_object_t list, int64_t value) {
  return internal_add_value<int64_t, list_type_int64>(list, value);
}
int32_t list_add_uint64(list_object_t list, uint64_t value) {
  return internal_add_value<uint64_t, list_type_uint64>(list, value);
}
int32_t list_add_float(list_object_t list, float value) { return internal_add_value<float, list_type_float>(list, value); }
int32_t list_add_double(list_object_t list, double value) {
  return internal_add_value<double, list_type_double>(list, value);
}
int32_t list_add_bool(list_object_t list, list_bool_t value) {
  return internal_add_value<list_bool_t, list_type_bool>(list, value);
}
int32_t list_add_char(list_object_t list, char value) { return internal_add_value<char, list_type_char>(list, value); }
// A null pointer is an acceptable item: internal_add tests the address of the stored value, not
// the value. The same holds for list_add_pvoid.
int32_t list_add_cpchar(list_object_t list, const char* value) {
  return internal_add_value<const char*, list_type_cpchar>(list, value);
}
int32_t list_add_pvoid(list_object_t list, void* value) { return internal_add_value<void*, list_type_pvoid>(list, value); }
int32_t list_add_buffer(list_object_t list, uint32_t length, void* data) {
  list_buffer_t item{};  // zeroed padding: items are compared and copied as bytes
  item.length = length;
  item.data = data;
  return internal_add_value<list_buffer_t, list_type_buffer>(list, item);
}
// The number of bytes read from `record` is the size given to list_init, so the record must be at
// least that long.
int32_t list_add_struct(list_object_t list, const void* record) { return internal_add(list, list_type_struct, record); }
// The handle is stored as a plain number, without a check that it names a live object.
int32_t list_add_object(list_object_t list, rootclass_object_t value) {
  return internal_add_value<rootclass_object_t, list_type_object>(list, value);
}

// --- reading -----------------------------------------------------------------

int list_get_item_int8(list_object_t list, uint32_t index, int8_t* out) {
  return internal_get_value<int8_t, list_type_int8>(list, index, out);
}
int list_get_item_uint8(list_object_t list, uint32_t index, uint8_t* out) {
  return internal_get_value<uint8_t, list_type_uint8>(list, index, out);
}
int list_get_item_byte(list_object_t list, uint32_t index, uint8_t* out) {
  return internal_get_value<uint8_t, list_type_byte>(list, index, out);
}
int list_get_item_int16(list_object_t list, uint32_t index, int16_t* out) {
  return internal_get_value<int16_t, list_type_int16>(list, index, out);
}
int list_get_item_uint16(list_object_t list, uint32_t index, uint16_t* out) {
  return internal_get_value<uint16_t, list_type_uint16>(list, index, out);
}
int list_get_item_int32(list_object_t list, uint32_t index, int32_t* out) {
  return internal_get_value<int32_t, list_type_int32>(list, index, out);
}
int list_get_item_uint32(list_object_t list, uint32_t index, uint32_t* out) {
  return internal_get_value<uint32_t, list_type_uint32>(list, index, out);
}
int list_get_item_int64(list_object_t list, uint32_t index, int64_t* out) {
  return internal_get_value<int64_t, list_type_int64>(list, index, out);
}
int list_get_item_uint64(list_object_t list, uint32_t index, uint64_t* out) {
  return internal_get_value<uint64_t, list_type_uint64>(list, index, out);
}
int list_get_item_float(list_object_t list, uint32_t index, float* out) {
  return internal_get_value<float, list_type_float>(list, index, out);
}
int list_get_item_double(list_object_t list, uint32_t index, double* out) {
  return internal_get_value<double, list_type_double>(list, index, out);
}
int list_get_item_bool(list_object_t list, uint32_t index, list_bool_t* out) {
  return internal_get_value<list_bool_t, list_type_bool>(list, index, out);
}
int list_get_item_char(list_object_t list, uint32_t index, char* out) {
  return internal_get_value<char, list_type_char>(list, index, out);
}
int list_get_item_cpchar(list_object_t list, uint32_t index, const char** out) {
  return internal_get_value<const char*, list_type_cpchar>(list, index, out);
}
int list_get_item_pvoid(list_object_t list, uint32_t index, void** out) {
  return internal_get_value<void*, list_type_pvoid>(list, index, out);
}
int list_get_item_buffer(list_object_t list, uint32_t index, list_buffer_t* out) {
  return internal_get_value<list_buffer_t, list_type_buffer>(list, index, out);
}
// The caller must know the record size, for instance from list_get_item_size, as `out` carries no
// length.
int list_get_item_struct_by_copy(list_object_t list, uint32_t index, void* out) {
  return internal_get(list, list_type_struct, index, out);
}

// Makes the type and index checks itself because it returns an address inside the array instead of
// going through internal_get.
void* list_get_item_struct_by_ref(list_object_t list, uint32_t index) {
  const internal_list* r = internal_ready(list);
  if (r == nullptr || r->item_type != list_type_struct || index >= r->count) return nullptr;
  return internal_item(r, index);
}

// A stored handle of 0 cannot be told from a refusal here; list_get_item_object reads that must
// tell them apart can compare the index with list_get_count.
rootclass_object_t list_get_item_object_by_ref(list_object_t list, uint32_t index) {
  rootclass_object_t value = 0;
  return internal_get_value<rootclass_object_t, list_type_object>(list, index, &value) ? value : 0;
}

// --- changing and visiting ---------------------------------------------------

int list_update_item(list_object_t list, uint32_t index, const void* data) {
  internal_list* r = internal_ready(list);
  if (r == nullptr || data == nullptr || index >= r->count) return 0;
  // A move rather than a copy, so `data` may point into this same list, for example at a record
  // from list_get_item_struct_by_ref.
  platform_memmove(internal_item(r, index), data, static_cast<uint32_t>(r->item_size));
  return 1;
}

int list_remove_item(list_object_t list, uint32_t index) {
  internal_list* r = internal_ready(list);
  if (r == nullptr || index >= r->count) return 0;
  const uint32_t size = static_cast<uint32_t>(r->item_size);
  // Closes the gap by moving the tail down one slot; the ranges overlap, hence memmove. With 5
  // items and index 1, 5 - 1 - 1 = 3 items move. For the last item the length is 0 and the source
  // is just the end address, which is not read.
  platform_memmove(internal_item(r, index), internal_item(r, index + 1),
                   static_cast<size_t>(r->count - index - 1) * size);
  --r->count;
  void* items = r->items;
  // Receives the count already lowered. Pointer and capacity are passed by address and the pointer
  // is stored back, so item addresses obtained earlier must not be used after a removal.
  listarray_shrink(&items, &r->capacity, r->count, size);
  r->items = static_cast<uint8_t*>(items);
  return 1;
}

// Linear search from index 0. `key` is passed to `match` untouched and may be null if the callback
// allows it.
int32_t list_find_item_index(list_object_t list, const void* key, list_match_fn match) {
  const internal_list* r = internal_ready(list);
  if (r == nullptr || match == nullptr) return -1;
  for (uint32_t i = 0; i < r->count; ++i) {
    if (match(internal_item(r, i), key) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int list_sort_items(list_object_t list, list_compare_fn compare) {
  internal_list* r = internal_ready(list);
  if (r == nullptr || compare == nullptr) return 0;
  // Nothing to order with 0 or 1 items, so this succeeds without needing the heap.
  if (r->count < 2) return 1;
  // The exchange item is had before anything moves: a refusal reports 0 with
  // the list untouched.
  uint8_t* temp = static_cast<uint8_t*>(callmem_allocate(1, static_cast<uint32_t>(r->item_size)));
  if (temp == nullptr) return 0;
  // Both bounds are inclusive, hence count - 1.
  internal_sort(r, 0, static_cast<int64_t>(r->count) - 1, compare, temp);
  callmem_deallocate(temp);
  return 1;
}

// A 0 can mean that a visitor stopped or that nothing was visited; a caller who needs to know must
// record it in the callback.
int list_hook_items(list_object_t list, list_visit_fn visit) {
  const internal_list* r = internal_ready(list);
  if (r == nullptr || visit == nullptr) return 0;
  for (uint32_t i = 0; i < r->count; ++i) {
    if (visit(i, internal_item(r, i)) == 0) return 0;
  }
  return 1;
}

int list_insert_item(list_object_t, uint32_t, const void*) { return 0; }
int list_exchange_items(list_object_t, uint32_t, uint32_t) { return 0; }
int list_is_same(list_object_t, list_object_t) { return 0; }
int32_t list_get_first_difference_index(list_object_t, list_object_t) { return 0; }

// --- fast access -------------------------------------------------------------

int list_get_view(list_object_t list, const void** items, uint32_t* count, uint32_t* item_size) {
  const internal_list* r = internal_ready(list);
  // All three out-pointers are tested before any is written, so a refused call leaves the caller's
  // variables as they were.
  if (r == nullptr || items == nullptr || count == nullptr || item_size == nullptr) return 0;
  *items = r->count > 0 ? r->items : nullptr;
  *count = r->count;
  *item_size = static_cast<uint32_t>(r->item_size);
  return 1;
}
