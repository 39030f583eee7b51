// The growth rule shared by the runtime's item containers (the object lists,
// the value lists and the id sets): an array of `count` items holds the count
// rounded up to a multiple of 32 slots, is reallocated whenever that rounded
// value changes, and is freed at 0. Headers only.
#pragma once

#include <cstdint>

#include "callmem/callmem.h"

constexpr uint32_t listarray_step = 32;
constexpr uint32_t listarray_max_count = 65536;

// Resizes *items (of *capacity slots of item_size bytes) for new_count items.
// false, with array and capacity unchanged, above 65,536 items, when the array
// would pass the heap's block limit, or when the heap refuses.
inline bool listarray_resize(void** items, uint32_t* capacity, uint32_t new_count, uint32_t item_size) {
  if (new_count > listarray_max_count) return false;
  const uint32_t wanted = (new_count + listarray_step - 1) / listarray_step * listarray_step;
  if (wanted == *capacity) return true;
  if (wanted == 0) {
    callmem_deallocate(*items);
    *items = nullptr;
    *capacity = 0;
    return true;
  }
  void* grown = callmem_reallocate(*items, wanted, item_size);
  if (grown == nullptr) return false;
  *items = grown;
  *capacity = wanted;
  return true;
}

// The same after a removal: a refused shrink keeps the larger array, which
// the next resize puts right, so that removing never fails for memory.
inline void listarray_shrink(void** items, uint32_t* capacity, uint32_t new_count, uint32_t item_size) {
  listarray_resize(items, capacity, new_count, item_size);
}
