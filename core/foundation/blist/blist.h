// Handle lists: up to 65,536 32-bit values (in practice object handles),
// 0-based. The list never owns what its values name. The array grows and
// shrinks in steps of 32 values.
//
// A handle that does not resolve to a live handle list makes a 1/0 function
// return 0 and an index or count function return -1. A refused or failed call
// leaves the list as it was. A list is used by one thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(blist);

using blist_object_t = rootclass_object_t;

constexpr uint32_t blist_max_count = 65536;
constexpr uint32_t blist_max_instances = 131072;

// Negative when `a` goes before `b`, 0 when equal, positive when after.
using blist_compare_fn = int (*)(uint32_t a, uint32_t b);

// A new empty list; 0 when the class is full or memory is short.
blist_object_t blist_object_create();
// Frees the array and destroys the list (not what its values name). 1/0.
int blist_object_destroy(blist_object_t list);
// 1 when `handle` names a live handle list.
int blist_object_is(rootclass_object_t handle);
// Frees the array; count 0. 1/0.
int blist_clear(blist_object_t list);

// Appends `value`; the new index, or -1 at 65,536 values or when memory is short.
int32_t blist_add(blist_object_t list, uint32_t value);
// Inserts before `index` (0..count; count appends); later values move up. 1/0.
int blist_insert(blist_object_t list, uint32_t index, uint32_t value);
// Removes the value at `index`; later values move down. 0 when index >= count.
int blist_delete(blist_object_t list, uint32_t index);
// Swaps two values; 0 when either index >= count.
int blist_exchange(blist_object_t list, uint32_t index, uint32_t other);
// Takes the value out at `from` and puts it back so that it ends at `to`; the
// values between shift by one. 1 at once when from == to; else 0 when either
// index >= count.
int blist_move(blist_object_t list, uint32_t from, uint32_t to);
// Overwrites the value at `index`; 0 when index >= count.
int blist_set_item(blist_object_t list, uint32_t index, uint32_t value);

// Index of the first value equal to `value`; -1 when absent.
int32_t blist_index_of(blist_object_t list, uint32_t value);
// The value at `index`; 0 for a bad handle or index >= count (as a stored 0).
uint32_t blist_get_item(blist_object_t list, uint32_t index);
// Number of values; -1 for a bad handle.
int32_t blist_get_count(blist_object_t list);
// Sorts in place by `compare` (quicksort, not stable), which must not change
// the list. 1; 0 for a bad handle or a null `compare`.
int blist_sort(blist_object_t list, blist_compare_fn compare);

// Fast access for runtime modules: the values and their count without a copy
// (*items null for an empty list), valid until the list next changes. 1, or 0
// for a bad handle or a null out-pointer.
int blist_get_view(blist_object_t list, const uint32_t** items, uint32_t* count);
