// An ordered set of up to 16 key/value pairs that slides ask the player to
// send with its requests (session fields, file fields). A set is initialised
// with its capacity, filled pair by pair, and complete when full; only a
// complete set is read or copied. The record owns its strings; the *_ref
// readers hand out the record's own handles, valid until the set is next
// initialised, cleared or destroyed, which callers must not destroy.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(setdata);

using setdata_object_t = rootclass_object_t;

constexpr int32_t setdata_max_pairs = 16;
constexpr int32_t setdata_max_key_length = 24;
constexpr int32_t setdata_max_value_length = 256;
constexpr uint32_t setdata_max_instances = 1024;

// A new uninitialised set; 0 on failure.
setdata_object_t setdata_object_create();
// Releases the pairs and the set. 1/0.
int setdata_object_destroy(setdata_object_t set);
// 1 when `handle` is a live set.
int setdata_object_is(rootclass_object_t handle);
// Releases the pairs; the set is uninitialised. 1/0.
int setdata_clear(setdata_object_t set);

// Releases the pairs and prepares `capacity` (1..16) empty ones, count 0.
// 1; 0 with the set unchanged.
int setdata_init(setdata_object_t set, int32_t capacity);
// 1 when the set is initialised.
int setdata_is_initialized(setdata_object_t set);
// Appends copies of `key` (1..24 characters, not already a key of the set,
// compared code point by code point) and `value` (1..256 characters) to an
// initialised set with room. 1; 0 with the set unchanged.
int setdata_add_data(setdata_object_t set, ustring_object_t key, ustring_object_t value);

// `target` becomes a complete set of the source's pairs in order, its capacity
// equal to their count. An uninitialised source leaves the target
// uninitialised (1). 0 with the target unchanged for a bad handle or an
// incomplete source; 0 with the target uninitialised when a copy fails. The
// same handle twice: 1 for a complete or uninitialised set.
int setdata_full_copy(setdata_object_t target, setdata_object_t source);

// The number of pairs; -1 when uninitialised or for a bad handle.
int32_t setdata_get_count(setdata_object_t set);
// Pair `index` (below the count) of a complete set, copied into `key` and
// `value` (each skipped when not a live string). 1/0.
int setdata_get_data(setdata_object_t set, int32_t index, ustring_object_t key, ustring_object_t value);
// The key or value string of pair `index` of a complete set (borrowed); 0
// otherwise.
ustring_object_t setdata_get_data_key_ref(setdata_object_t set, int32_t index);
ustring_object_t setdata_get_data_value_ref(setdata_object_t set, int32_t index);
