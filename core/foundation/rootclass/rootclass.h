// The registry of object classes and 32-bit object handles in which every
// object of the runtime lives.
//
// A class id is (entry index + 1) << 22; a handle is the class id with
// (slot + 1) in its low 22 bits; 0 is no object. Slots are reused last-in
// first-out with no generation count.
//
// A fork holds the registry's lock, taken before the heap's: a child forked
// while other threads make and destroy objects makes and destroys its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(rootclass);

using rootclass_classid_t = uint32_t;
using rootclass_object_t = uint32_t;

constexpr uint32_t rootclass_max_classes = 1023;
constexpr uint32_t rootclass_max_instances = 0x3FFFFF;
constexpr uint32_t rootclass_max_record_size = 0x8000;
constexpr uint32_t rootclass_slot_bits = 22;
constexpr uint32_t rootclass_slot_mask = (1u << rootclass_slot_bits) - 1;

// Registers a class: a name of 4 to 25 characters of A-Z, a-z, 0-9 and '-',
// not used before in this takeoff (retired names stay taken), 1..0x3FFFFF
// instances of 1..0x8000-byte records. The class id, 0 with nothing changed on
// failure.
rootclass_classid_t rootclass_classid_register(const char* name, uint32_t max_instances, uint32_t record_size);

// Retires a registered class without live objects and frees its tables. 1/0.
int rootclass_classid_unregister(rootclass_classid_t id);

// A handle to a new zeroed record of the class; 0 when the class is not
// registered, full, or the heap is exhausted.
rootclass_object_t rootclass_object_create(rootclass_classid_t id);

// The same with only the record's first `zeroed` bytes zeroed (all of it when
// `zeroed` is at least the record size) and the rest left as the heap gave
// it: for a record that ends in room its owner always writes before reading,
// which would otherwise be cleared for nothing on every object made.
rootclass_object_t rootclass_object_create_zeroing(rootclass_classid_t id, uint32_t zeroed);

// rootclass_object_create with the record placed in `storage`, which the
// caller provides (at least the class's record size, 8-byte aligned, zeroed
// here) and keeps until the object is destroyed: destroying the object never frees it. For owners
// of many short-lived objects that take their memory from a pool of their
// own. 0, with nothing changed, also for null or misaligned storage.
rootclass_object_t rootclass_object_create_in(rootclass_classid_t id, void* storage);

// The record of a handle of the class; null when it does not resolve. The
// pointer stays valid until the object is destroyed. Takes no lock, so
// lookups on many threads never wait for each other or for objects being made
// and destroyed; destroying an object while another thread looks it up is the
// callers' fault, as ever.
void* rootclass_object_get_storage(rootclass_classid_t id, rootclass_object_t handle);

// 1 when the handle resolves in the class, else 0.
int rootclass_object_is(rootclass_classid_t id, rootclass_object_t handle);

// What a handle lookup reads of a class: the head of the registry's entry,
// written only by the registry. `state` is 1 while the class is registered and
// is published last; slots are made on demand, and only the first
// `slot_count` cells of `slots` (which only grows while the class is
// registered) are written: a cell holds a live record's address (bit 0 set
// when the caller owns the record) or, with bit 1 set, a free slot.
struct rootclass_class_view_t {
  int32_t state;
  uint32_t slot_count;
  uint64_t* slots;
};
constexpr int32_t rootclass_state_registered = 1;
constexpr uint64_t rootclass_cell_caller_owned = 1;
constexpr uint64_t rootclass_cell_free = 2;

// The view of a class id's entry (which never moves), or null when the id is
// not a class id. It may name a class that is not, or no longer, registered.
const rootclass_class_view_t* rootclass_class_view(rootclass_classid_t id);

// rootclass_object_get_storage through the class's view, inline, for the
// lookups every call of a module makes: the same atomic reads, no lock.
inline void* rootclass_view_resolve(const rootclass_class_view_t* view, rootclass_classid_t id,
                                    rootclass_object_t handle) {
  if ((handle & ~rootclass_slot_mask) != id || view == nullptr) return nullptr;
  if (std::atomic_ref<int32_t>(const_cast<int32_t&>(view->state)).load(std::memory_order_acquire) !=
      rootclass_state_registered)
    return nullptr;
  // A low part of 0 wraps to a slot beyond every class's capacity.
  const uint32_t slot = (handle & rootclass_slot_mask) - 1;
  if (slot >= std::atomic_ref<uint32_t>(const_cast<uint32_t&>(view->slot_count)).load(std::memory_order_acquire))
    return nullptr;
  const uint64_t cell = std::atomic_ref<uint64_t>(view->slots[slot]).load(std::memory_order_acquire);
  if ((cell & rootclass_cell_free) != 0) return nullptr;
  return reinterpret_cast<void*>(static_cast<uintptr_t>(cell & ~rootclass_cell_caller_owned));
}

// The creating and destroying calls through a class's view, for the family,
// which keeps the view of its id: each does what its id-taking form above or
// below does for `id`, whose view `view` must be.
rootclass_object_t rootclass_view_create_zeroing(const rootclass_class_view_t* view, rootclass_classid_t id,
                                                 uint32_t zeroed);
rootclass_object_t rootclass_view_create_in(const rootclass_class_view_t* view, rootclass_classid_t id, void* storage);
int rootclass_view_destroy(const rootclass_class_view_t* view, rootclass_classid_t id, rootclass_object_t handle);
uint32_t rootclass_view_destroy_many(const rootclass_class_view_t* view, rootclass_classid_t id, const void* first,
                                     uint32_t count, size_t stride);

// Frees the record and its slot. 1, or 0 (nothing freed) when it does not resolve.
int rootclass_object_destroy(rootclass_classid_t id, rootclass_object_t handle);

// Destroys objects of the class as rootclass_object_destroy does, under one
// hold of the registry lock: `count` handles, the first at `first` and each
// next `stride` bytes further (at least a handle's size). Handles that do not
// resolve are skipped. The number destroyed; 0 for a bad argument or class.
uint32_t rootclass_object_destroy_many(rootclass_classid_t id, const void* first, uint32_t count, size_t stride);

// Live objects of a registered class; 0xFFFFFFFF for any other id.
uint32_t rootclass_get_instance_count(rootclass_classid_t id);

// --- the object family every module builds on ---------------------------------
//
// A module keeps one `rootclass_family<Record>` for its class and writes its
// `<module>_object_create/destroy/is` and handle lookups through it:
//
//   rootclass_family<ustring_record> internal_class;
//   ustring_record* r = internal_class.get(handle);  // null: refuse the call
template <class Record>
class rootclass_family {
 public:
  // Registers the class with sizeof(Record) records. true on success.
  bool register_class(const char* name, uint32_t max_instances) {
    static_assert(sizeof(Record) <= rootclass_max_record_size);
    id_ = rootclass_classid_register(name, max_instances, sizeof(Record));
    view_ = id_ != 0 ? rootclass_class_view(id_) : nullptr;
    return id_ != 0;
  }
  // Unregisters it (at landing); true when retired.
  bool unregister_class() {
    const bool ok = rootclass_classid_unregister(id_) == 1;
    id_ = 0;
    view_ = nullptr;
    return ok;
  }
  rootclass_classid_t id() const { return id_; }
  rootclass_object_t create() const { return rootclass_view_create_zeroing(view_, id_, rootclass_max_record_size); }
  // A record whose bytes from `zeroed` on are left as they come.
  rootclass_object_t create_zeroing(size_t zeroed) const {
    return rootclass_view_create_zeroing(view_, id_, zeroed < rootclass_max_record_size ? static_cast<uint32_t>(zeroed)
                                                                                         : rootclass_max_record_size);
  }
  rootclass_object_t create_in(void* storage) const { return rootclass_view_create_in(view_, id_, storage); }
  int destroy(rootclass_object_t handle) const { return rootclass_view_destroy(view_, id_, handle); }
  // Destroys the objects named by the `handle` member of `count` items.
  template <class Item>
  uint32_t destroy_many(const Item* items, uint32_t count, rootclass_object_t Item::*handle) const {
    return count == 0 ? 0 : rootclass_view_destroy_many(view_, id_, &(items[0].*handle), count, sizeof(Item));
  }
  int is(rootclass_object_t handle) const { return rootclass_view_resolve(view_, id_, handle) != nullptr ? 1 : 0; }
  Record* get(rootclass_object_t handle) const {
    return static_cast<Record*>(rootclass_view_resolve(view_, id_, handle));
  }
  uint32_t count() const { return rootclass_get_instance_count(id_); }

 private:
  rootclass_classid_t id_ = 0;
  const rootclass_class_view_t* view_ = nullptr;  // kept from registration: lookups make no call
};
