// A list of signed 32-bit integers with 0-based indexes, at most
// nlist_int32_max_count of them: code points handled as plain numbers (their
// values are not checked against any character set). A list is used by one
// thread at a time; bad handles give 0, or -1 where a count or index comes back.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(nlist);

using nlist_int32_object_t = rootclass_object_t;

constexpr uint32_t nlist_int32_max_count = 65536;
constexpr uint32_t nlist_max_instances = 458752;

// A new empty list owned by the caller; 0 when the registry refuses.
nlist_int32_object_t nlist_int32_object_create();
// Frees the items and the list. 1, or 0 for a bad handle.
int nlist_int32_object_destroy(nlist_int32_object_t list);
// 1 when the handle resolves to a live list.
int nlist_int32_object_is(nlist_int32_object_t handle);
// Frees the items; count 0. 1, 0 for a bad handle.
int nlist_int32_clear(nlist_int32_object_t list);
// Empties the list but keeps its array for a refill, which then takes no
// allocation while its count stays in the same step of 32; the next change of
// count sizes the array as usual. 1, 0 for a bad handle.
int nlist_int32_clear_keep_capacity(nlist_int32_object_t list);
// Appends `value`; its 0-based index, or -1 for a bad handle, a full list or a
// refused allocation (list unchanged).
int32_t nlist_int32_add(nlist_int32_object_t list, int32_t value);
// Appends `count` items from `items` (which may be the list's own) in one
// resizing step. 1 (also for a count of 0); 0, with the list unchanged, for a
// bad handle, null items with a count above 0, a total above the limit or a
// refused allocation.
int nlist_int32_add_items(nlist_int32_object_t list, const int32_t* items, uint32_t count);
// Replaces the items with `count` items from `items` in one resizing step,
// with no clear before it: an array kept by nlist_int32_clear_keep_capacity,
// or one in the same step of 32, is refilled without the heap. `items` may be
// a range of the list's own items. 1; 0, with the list unchanged, for a bad
// handle, null items with a count above 0, a count above the limit, a range
// that starts among the list's items and runs past them, or a refused
// allocation. A count of 0 empties the list as nlist_int32_clear does.
int nlist_int32_assign(nlist_int32_object_t list, const int32_t* items, uint32_t count);
// One assignment of nlist_int32_assign_each.
struct nlist_int32_assignment_t {
  nlist_int32_object_t list;
  const int32_t* items;
  uint32_t count;
};
// Makes `count` assignments in order, each as nlist_int32_assign does, in
// one call, for a caller that fills several lists at once. 1 when all are
// made (also for a count of 0); 0 for null assignments with a count above 0,
// or at the first assignment refused: the lists before it hold their new
// items, it and those after are unchanged.
int nlist_int32_assign_each(const nlist_int32_assignment_t* assignments, uint32_t count);
// Number of items; -1 for a bad handle.
int32_t nlist_int32_get_count(nlist_int32_object_t list);
// 1 and the item at `index` in *value; 0 for a null pointer, a bad handle or an
// index not below the count (nothing written).
int nlist_int32_get_item(nlist_int32_object_t list, uint32_t index, int32_t* value);
// 1 when the handle resolves and the list is empty.
int nlist_int32_is_empty(nlist_int32_object_t list);
// `destination` gets the items of `source` (1 at once for the same handle). The
// destination is emptied first: when the copy cannot be allocated it stays
// empty and 0 comes back.
int nlist_int32_full_copy(nlist_int32_object_t destination, nlist_int32_object_t source);
// 1 when both lists hold the same items in order (also the same handle).
int nlist_int32_same_value(nlist_int32_object_t a, nlist_int32_object_t b);
// 1 and, in *index, the first index where the items differ, or the shorter
// count when one list is a prefix of the other. 0, nothing written, for the
// same handle twice, a null pointer, a bad handle, two empty or equal lists.
int nlist_int32_get_first_difference(nlist_int32_object_t a, nlist_int32_object_t b, uint32_t* index);

// Runtime fast path for readers: the items and, through `count` (may be null),
// their number; owned by the list and valid until it is next changed or
// destroyed; never null for a live list. Null, and a count of 0, for a bad
// handle.
const int32_t* nlist_int32_get_data(nlist_int32_object_t list, uint32_t* count);
