/*
 * Keeps an array that maps network identifiers to tables of back-end operations and gives the
 * tables out by copy. Takeoff sets the mutex pointer and an empty array, and landing frees
 * whatever is still registered. Between the two, registering, removing, looking up and counting
 * take the mutex before they touch the array, its room or its count. Outside that span they return
 * 0 without locking.
 */
#include "ucsrswitch/ucsrswitch.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "platform/unit.h"

namespace {

// Owns `network`, a copy made at registration, while the table is held by value. Entries are moved
// by plain assignment, so ownership of the string moves with the slot.
struct internal_entry {
  ustring_object_t network;
  ucsrswitch_network_functions_t table;
};

// The entry array grows in steps of 32 entries, though it holds at most 16.
constexpr uint32_t internal_growth_step = 32;

unit_flag internal_flag;
// The lock while the unit cruises (null otherwise): a record kept for the
// process's life, which a fork may take while the unit lands.
constinit callthrd_mutex_record internal_kept_mutex = callthrd_kept_mutex(platform_fork_rank::ucsrswitch);
callthrd_mutex_t internal_mutex = nullptr;
internal_entry* internal_entries = nullptr;
// Entries allocated, against entries in use below; the count never exceeds the room.
uint32_t internal_room = 0;
uint32_t internal_count = 0;

bool internal_table_complete(const ucsrswitch_network_functions_t* t) {
  // Every slot is forwarded to without a test, so a table must fill all 17.
  const void* slots[] = {
      reinterpret_cast<const void*>(t->object_create),      reinterpret_cast<const void*>(t->object_destroy),
      reinterpret_cast<const void*>(t->object_is),          reinterpret_cast<const void*>(t->clear),
      reinterpret_cast<const void*>(t->path_open),          reinterpret_cast<const void*>(t->path_close),
      reinterpret_cast<const void*>(t->fetch_begin),        reinterpret_cast<const void*>(t->fetch_proceed),
      reinterpret_cast<const void*>(t->fetch_set_block),    reinterpret_cast<const void*>(t->fetch_get_block),
      reinterpret_cast<const void*>(t->fetch_get_question), reinterpret_cast<const void*>(t->fetch_set_answer),
      reinterpret_cast<const void*>(t->fetch_stop),         reinterpret_cast<const void*>(t->fetch_cancel),
      reinterpret_cast<const void*>(t->fetch_get_error),    reinterpret_cast<const void*>(t->fetch_end),
      reinterpret_cast<const void*>(t->validate_path)};
  // Counts the list above, not the struct: a slot added to the struct must be added to the list by
  // hand, or it goes untested.
  static_assert(sizeof slots / sizeof slots[0] == 17);
  for (const void* slot : slots) {
    if (slot == nullptr) return false;
  }
  return true;
}

// The index of `network` among the entries, -1 when absent. Under the mutex.
int32_t internal_find(ustring_object_t network) {
  for (uint32_t i = 0; i < internal_count; ++i) {
    if (ustring_same_value(internal_entries[i].network, network)) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

int ucsrswitch_unit_takeoff() {
  return internal_flag.takeoff([] {
    // A failed hold makes the takeoff fail before the mutex pointer or the array is touched.
    if (callthrd_fork_hold<internal_kept_mutex>() == 0) return false;
    internal_mutex = &internal_kept_mutex;
    internal_entries = nullptr;
    internal_room = internal_count = 0;
    return true;
  });
}

void ucsrswitch_unit_landing() {
  internal_flag.landing([] {
    // The strings go first, because their handles are found only in the array freed next. No lock
    // is taken here.
    for (uint32_t i = 0; i < internal_count; ++i) ustring_object_destroy(internal_entries[i].network);
    callmem_deallocate(internal_entries);
    internal_entries = nullptr;
    internal_room = internal_count = 0;
    internal_mutex = nullptr;
  });
}

int ucsrswitch_unit_is_cruising() { return internal_flag.is_cruising(); }

int ucsrswitch_network_register(ustring_object_t network, const ucsrswitch_network_functions_t* table) {
  if (!internal_flag.is_cruising() || ustring_length(network) < 1 || table == nullptr) return 0;
  // Needs no lock, since it reads only the caller's table.
  if (!internal_table_complete(table)) return 0;
  callthrd_lock lock(internal_mutex);
  // An equal identifier is refused, not replaced; to change a table, unregister the network first.
  if (internal_find(network) >= 0 || internal_count >= ucsrswitch_max_networks) return 0;
  // True for the first registration, when both are 0. That makes room for 32 entries, more than
  // the 16 allowed, so the array does not grow again until it has been freed.
  if (internal_count == internal_room) {
    auto* grown = static_cast<internal_entry*>(
        callmem_reallocate(internal_entries, internal_room + internal_growth_step, sizeof(internal_entry)));
    // Nothing has been assigned yet, so the old array and its room still stand.
    if (grown == nullptr) return 0;
    internal_entries = grown;
    internal_room += internal_growth_step;
  }
  // Made before the entry is filled, so a failure leaves the count alone. Room gained above is
  // kept for the next registration.
  const ustring_object_t copy = ustring_object_create();
  if (copy == 0 || !ustring_full_copy(copy, network)) {
    ustring_object_destroy(copy);
    return 0;
  }
  internal_entries[internal_count].network = copy;
  internal_entries[internal_count].table = *table;
  // Raised last, once both parts of the entry are in place.
  ++internal_count;
  return 1;
}

int ucsrswitch_network_unregister(ustring_object_t network) {
  if (!internal_flag.is_cruising() || !ustring_object_is(network)) return 0;
  callthrd_lock lock(internal_mutex);
  const int32_t at = internal_find(network);
  if (at < 0) return 0;
  ustring_object_destroy(internal_entries[at].network);
  // Closes the gap and keeps the order: removing index 0 of three moves 1 to 0 and 2 to 1. The old
  // last slot still holds a handle that now belongs to its neighbour, but it lies beyond the
  // lowered count and must not be destroyed.
  for (uint32_t i = static_cast<uint32_t>(at) + 1; i < internal_count; ++i)
    internal_entries[i - 1] = internal_entries[i];
  // The last removal gives the array back and sets the room to 0, so the next registration
  // allocates afresh.
  if (--internal_count == 0) {
    callmem_deallocate(internal_entries);
    internal_entries = nullptr;
    internal_room = 0;
  }
  return 1;
}

namespace {

// `operation` on the identifier `network` made a string.
template <class Operation>
int internal_named(const char* network, Operation operation) {
  if (network == nullptr) return 0;
  const ustring_object_t name = ustring_object_create();
  // The operation runs only if the string was filled. The string can be destroyed right after it,
  // since registration stores its own copy.
  const int ok = ustring_from_string(name, network, 0) == 1 ? operation(name) : 0;
  ustring_object_destroy(name);
  return ok;
}

}  // namespace

int ucsrswitch_network_register_named(const char* network, const ucsrswitch_network_functions_t* table) {
  return internal_named(network, [table](ustring_object_t name) { return ucsrswitch_network_register(name, table); });
}

int ucsrswitch_network_unregister_named(const char* network) {
  return internal_named(network, [](ustring_object_t name) { return ucsrswitch_network_unregister(name); });
}

int ucsrswitch_get_network_functions(ustring_object_t network, ucsrswitch_network_functions_t* table) {
  if (!internal_flag.is_cruising() || table == nullptr || !ustring_object_is(network)) return 0;
  // Held while the table is copied, because another thread's removal could shift or free the
  // entries. The caller's copy stays as it is when the network is unregistered later.
  callthrd_lock lock(internal_mutex);
  const int32_t at = internal_find(network);
  if (at < 0) return 0;
  *table = internal_entries[at].table;
  return 1;
}

uint32_t ucsrswitch_get_network_count() {
  // Outside cruising the answer is the same 0 as for an empty registry.
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_mutex);
  return internal_count;
}
