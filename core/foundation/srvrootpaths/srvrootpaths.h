// The process-wide record of the library's root folders: the resource folder,
// the output folder and its config folder, in seven fixed slots.
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(srvrootpaths);

constexpr uint32_t srvrootpaths_slot_count = 7;

// Slot 0 the resource folder, 1 and 2 the output folder, 3 and 4 its config
// folder, 5 and 6 unused. A null pointer is an unset slot.
struct srvrootpaths_paths_t {
  const char* path[srvrootpaths_slot_count];
};

// For each slot whose pointer in `record` is not null, replaces the kept
// string by a copy of it (the caller keeps its strings); other slots keep their
// value. Returns 1; 0 for a null record or a unit that does not cruise (nothing
// changed), and 0 with every slot cleared when a copy cannot be allocated.
int srvrootpaths_setup(const srvrootpaths_paths_t* record);

// Copies the seven kept pointers (not the strings) into `out`. The strings stay
// the unit's and remain valid only until their slot is set again or cleared,
// which the lock does not cover once this returns: read them only where no
// setup or clear can run meanwhile. Other threads use srvrootpaths_copy_path.
// 1, or 0 when `out` is null or the unit does not cruise.
int srvrootpaths_get_paths(srvrootpaths_paths_t* out);

// Copies the string kept in `slot` (0 to 6), with its terminating NUL, into
// `buffer` (capacity bytes) while holding the unit's lock, so the copy is
// whole whatever another thread sets or clears meanwhile. *length (may be
// null) gets the length without the NUL. 1, or 0 with buffer and *length
// untouched for a slot out of range, a null buffer, an unset slot, a string
// that does not fit, or a unit that does not cruise.
int srvrootpaths_copy_path(uint32_t slot, uint32_t capacity, char* buffer, uint32_t* length);

// Frees and nulls all seven slots.
void srvrootpaths_clear();
