// Typed lists: every item of a list has one declared type and size and is
// stored by value, contiguously, 0-based. At most 65,536 items; the array
// grows and shrinks in steps of 32 items.
//
// A list is created not initialised; list_init or list_full_copy initialise
// it, list_clear returns it to not initialised. Every operation but create,
// destroy, is, clear, init and full_copy refuses a list that is not
// initialised, as it refuses a handle that does not resolve: 0, -1 or null.
// A refused or failed call leaves the list as it was. A list is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(list);

using list_object_t = rootclass_object_t;

constexpr uint32_t list_max_count = 65536;
constexpr uint32_t list_max_instances = 131072;

// Item types, with the only size list_init accepts for each (type 17 takes
// any size above 0).
enum list_item_type : int32_t {
  list_type_int8 = 1,     // 1 byte
  list_type_uint8 = 2,    // 1
  list_type_byte = 3,     // 1
  list_type_int16 = 4,    // 2
  list_type_uint16 = 5,   // 2
  list_type_int32 = 6,    // 4
  list_type_uint32 = 7,   // 4
  list_type_int64 = 8,    // 8
  list_type_uint64 = 9,   // 8
  list_type_float = 10,   // 4
  list_type_double = 11,  // 8
  list_type_bool = 12,    // 4: a 32-bit truth value
  list_type_char = 13,    // 1
  list_type_cpchar = 14,  // 8: a pointer to a C string, not copied
  list_type_pvoid = 15,   // 8: an untyped pointer
  list_type_buffer = 16,  // 16: list_buffer_t
  list_type_struct = 17,  // any size above 0
  list_type_object = 18,  // 4: an object handle, not owned
};

// A truth value as the list stores it: 4 bytes.
using list_bool_t = int32_t;

// The item of a buffer list: a length and a data pointer the list does not own.
struct list_buffer_t {
  uint32_t length;
  void* data;
};

static_assert(sizeof(list_bool_t) == 4 && sizeof(float) == 4 && sizeof(double) == 8);
static_assert(sizeof(const char*) == 8 && sizeof(void*) == 8, "list items of pointer kinds assume LP64");
static_assert(sizeof(list_buffer_t) == 16, "buffer items are 16 bytes");
static_assert(sizeof(rootclass_object_t) == 4);

// Callbacks. `match` returns 0 for the item sought; `compare` returns a
// negative value when `item` goes before `pivot`; `visit` returns 0 to stop.
// They get pointers into the list and must not change or destroy it.
using list_match_fn = int (*)(const void* item, const void* key);
using list_compare_fn = int (*)(const void* item, const void* pivot, uint32_t item_size);
using list_visit_fn = int (*)(uint32_t index, void* item);

// --- life cycle and state ----------------------------------------------------

// A new list, not initialised; 0 when the registry refuses.
list_object_t list_object_create();
// Frees the items and destroys the list. 1/0.
int list_object_destroy(list_object_t list);
// 1 when `handle` names a live typed list.
int list_object_is(rootclass_object_t handle);
// Frees the items and forgets type and size (not initialised). 1/0.
int list_clear(list_object_t list);
// Drops any items and sets the type (1..18) and item size, which must be the
// size the type takes. 1/0 (a refused pair changes nothing).
int list_init(list_object_t list, int32_t type, int32_t size);
// The item type; 0 for a bad handle or a list not initialised.
int32_t list_get_item_type(list_object_t list);
// The item size; 0 for a list not initialised, -1 for a bad handle.
int32_t list_get_item_size(list_object_t list);
// Number of items; -1 for a bad handle or a list not initialised.
int32_t list_get_count(list_object_t list);
// 1 only for an initialised list without items.
int list_is_empty(list_object_t list);
// Removes every item, keeping type and size. 1/0.
int list_purge(list_object_t list);
// `target` drops its items and becomes a copy of the initialised `source`:
// type, size and a byte copy of every item. 1 at once for the same handle; 0
// with the target unchanged when the heap refuses.
int list_full_copy(list_object_t target, list_object_t source);

// --- adding: each appends a copy and returns the new index; -1 unless the
// list is initialised with exactly that type, at 65,536 items, or when the
// heap refuses ------------------------------------------------------------------

int32_t list_add_int8(list_object_t list, int8_t value);
int32_t list_add_uint8(list_object_t list, uint8_t value);
int32_t list_add_byte(list_object_t list, uint8_t value);
int32_t list_add_int16(list_object_t list, int16_t value);
int32_t list_add_uint16(list_object_t list, uint16_t value);
int32_t list_add_int32(list_object_t list, int32_t value);
int32_t list_add_uint32(list_object_t list, uint32_t value);
int32_t list_add_int64(list_object_t list, int64_t value);
int32_t list_add_uint64(list_object_t list, uint64_t value);
int32_t list_add_float(list_object_t list, float value);
int32_t list_add_double(list_object_t list, double value);
int32_t list_add_bool(list_object_t list, list_bool_t value);
int32_t list_add_char(list_object_t list, char value);
// The pointer is stored, not the text.
int32_t list_add_cpchar(list_object_t list, const char* value);
int32_t list_add_pvoid(list_object_t list, void* value);
// Stores the length and the pointer (the data is not copied).
int32_t list_add_buffer(list_object_t list, uint32_t length, void* data);
// Copies item-size bytes from `record`; -1 also for a null record.
int32_t list_add_struct(list_object_t list, const void* record);
int32_t list_add_object(list_object_t list, rootclass_object_t value);

// --- reading: each copies the item to *out; 0 when `out` is null, the list's
// type differs or index >= count ------------------------------------------------

int list_get_item_int8(list_object_t list, uint32_t index, int8_t* out);
int list_get_item_uint8(list_object_t list, uint32_t index, uint8_t* out);
int list_get_item_byte(list_object_t list, uint32_t index, uint8_t* out);
int list_get_item_int16(list_object_t list, uint32_t index, int16_t* out);
int list_get_item_uint16(list_object_t list, uint32_t index, uint16_t* out);
int list_get_item_int32(list_object_t list, uint32_t index, int32_t* out);
int list_get_item_uint32(list_object_t list, uint32_t index, uint32_t* out);
int list_get_item_int64(list_object_t list, uint32_t index, int64_t* out);
int list_get_item_uint64(list_object_t list, uint32_t index, uint64_t* out);
int list_get_item_float(list_object_t list, uint32_t index, float* out);
int list_get_item_double(list_object_t list, uint32_t index, double* out);
int list_get_item_bool(list_object_t list, uint32_t index, list_bool_t* out);
int list_get_item_char(list_object_t list, uint32_t index, char* out);
int list_get_item_cpchar(list_object_t list, uint32_t index, const char** out);
int list_get_item_pvoid(list_object_t list, uint32_t index, void** out);
int list_get_item_buffer(list_object_t list, uint32_t index, list_buffer_t* out);
// Copies item-size bytes of a struct item to `out`.
int list_get_item_struct_by_copy(list_object_t list, uint32_t index, void* out);
// The stored record of a struct list, valid until the list next changes; null
// when not possible.
void* list_get_item_struct_by_ref(list_object_t list, uint32_t index);
// The stored handle of an object list; 0 when not possible.
rootclass_object_t list_get_item_object_by_ref(list_object_t list, uint32_t index);

// --- changing and visiting ---------------------------------------------------

// Overwrites the item with item-size bytes from `data`, whatever the type.
// 0 for a null pointer or index >= count.
int list_update_item(list_object_t list, uint32_t index, const void* data);
// Removes the item; later items move down. 0 when index >= count.
int list_remove_item(list_object_t list, uint32_t index);
// Index of the first item for which match(item, key) returns 0; -1 when none,
// for a null `match` or a list not initialised.
int32_t list_find_item_index(list_object_t list, const void* key, list_match_fn match);
// Sorts in place by `compare` (quicksort, not stable). 1; 0 for a null
// `compare`, a list not initialised, or when the heap refuses the one
// temporary item (the list is then unchanged).
int list_sort_items(list_object_t list, list_compare_fn compare);
// Calls visit(index, item) on the items in order. 1 when every call returned
// non-zero (also for an empty list); 0 at the first call that returns 0, for a
// null `visit` or a list not initialised.
int list_hook_items(list_object_t list, list_visit_fn visit);

// Not provided by this list: each takes no effect and returns 0.
int list_insert_item(list_object_t list, uint32_t index, const void* data);
int list_exchange_items(list_object_t list, uint32_t index, uint32_t other);
int list_is_same(list_object_t a, list_object_t b);
int32_t list_get_first_difference_index(list_object_t a, list_object_t b);

// --- fast access for runtime modules -----------------------------------------

// The items (contiguous, item-size bytes each), their count and size without a
// copy; *items is null for an empty list. Valid until the list next changes.
// 1, or 0 for a bad handle, a list not initialised or a null out-pointer.
int list_get_view(list_object_t list, const void** items, uint32_t* count, uint32_t* item_size);
