// Id sets: up to 65,536 unique, non-empty text identifiers (Unicode strings),
// each mapped to a 32-bit value the set does not interpret. Ids are equal when
// their code points are (case matters). The set owns copies of its ids; the
// caller's strings are never kept. Ids are kept in registration order.
//
// A handle that does not resolve to a live set makes a 1/0 function return 0
// and a count function return -1. A refused or failed call leaves the set as
// it was. A set is used by one thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(idset);

using idset_object_t = rootclass_object_t;

constexpr uint32_t idset_max_count = 65536;
constexpr uint32_t idset_max_instances = 65536;

// A new empty set; 0 when the registry refuses.
idset_object_t idset_object_create();
// Destroys every id copy, frees the array and destroys the set. 1/0.
int idset_object_destroy(idset_object_t set);
// 1 when `handle` names a live id set.
int idset_object_is(rootclass_object_t handle);
// Destroys every id copy; count 0. 1/0.
int idset_clear(idset_object_t set);

// Registers a copy of `id` with `value`. 0 when `id` is not a live string, is
// empty or already registered, when the set holds 65,536 ids, or when the copy
// cannot be made.
int idset_register(idset_object_t set, ustring_object_t id, uint32_t value);
// 1 when an equal id is registered; 0 otherwise (also for an empty or bad id).
int idset_is_registered(idset_object_t set, ustring_object_t id);
// The value registered under an equal id; 0 when there is none (as a stored 0).
uint32_t idset_get_registered_object(idset_object_t set, ustring_object_t id);
// Number of ids; -1 for a bad handle.
int32_t idset_get_count(idset_object_t set);
// Copies every id (as new strings) and value of `source`, in order, into the
// empty `target`. 0 when the target is not empty; when a copy fails part-way
// the copies made are destroyed and the target stays empty.
int idset_full_copy(idset_object_t target, idset_object_t source);
