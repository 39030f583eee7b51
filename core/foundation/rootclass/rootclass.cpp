#include "rootclass/rootclass.h"

#include <atomic>
#include <cassert>

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

enum internal_state : int32_t { internal_free = 0, internal_registered = 1, internal_retired = 2 };

// Creation, destruction and registration change the tables under the registry
// lock; handle lookups read them without it. A class's tables are made at its
// full capacity when it registers and never move, its state is published last,
// and every cell and bit word a lookup reads is accessed atomically, so a
// lookup on one thread never waits for, nor tears against, objects made or
// destroyed on another.
struct internal_class_entry {
  int32_t state;
  char name[26];
  uint32_t max_instances;
  uint32_t record_size;
  uint32_t live_count;
  uint64_t* slots;      // a live cell holds the record pointer (and a flag); a free one the next free slot
  uint32_t* used_bits;  // bit s set while slot s is alive
  int32_t free_head;    // -1 when none
};

unit_flag internal_flag;
internal_class_entry internal_entries[rootclass_max_classes];
uint32_t internal_used_entries = 0;
// The registry lock: a plain mutex made statically, since it is taken for
// every object made or destroyed and a recursive one made at takeoff costs
// several times as much to take. Nothing is called under it that comes back
// to the registry.
pthread_mutex_t internal_lock = PTHREAD_MUTEX_INITIALIZER;

class internal_hold {
 public:
  internal_hold() { platform_pthread_mutex_lock(&internal_lock); }
  ~internal_hold() { platform_pthread_mutex_unlock(&internal_lock); }
  internal_hold(const internal_hold&) = delete;
  internal_hold& operator=(const internal_hold&) = delete;
};

// Set in a live cell whose record the caller provided: the registry never
// frees it. Records are at least 8-aligned, so the low bit is free.
constexpr uint64_t internal_caller_owned = 1;

void* internal_record_of_cell(uint64_t cell) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(cell & ~internal_caller_owned));
}

constexpr uint32_t internal_min_name = 4;
constexpr uint32_t internal_max_name = 25;

bool internal_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

int32_t internal_load_state(const internal_class_entry* e) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(e->state)).load(std::memory_order_acquire);
}
void internal_store_state(internal_class_entry* e, int32_t state) {
  std::atomic_ref<int32_t>(e->state).store(state, std::memory_order_release);
}
uint64_t internal_load_cell(const internal_class_entry* e, uint32_t slot) {
  return std::atomic_ref<uint64_t>(e->slots[slot]).load(std::memory_order_acquire);
}
void internal_store_cell(internal_class_entry* e, uint32_t slot, uint64_t value) {
  std::atomic_ref<uint64_t>(e->slots[slot]).store(value, std::memory_order_release);
}
bool internal_slot_used(const internal_class_entry* e, uint32_t slot) {
  const uint32_t word = std::atomic_ref<uint32_t>(e->used_bits[slot >> 5]).load(std::memory_order_acquire);
  return (word & (1u << (slot & 31))) != 0;
}
// Under the registry lock, which every writer of the bits holds: a plain load
// and store, no locked read-modify-write, keep lookups' atomic reads whole.
void internal_mark_slot(internal_class_entry* e, uint32_t slot, bool used) {
  std::atomic_ref<uint32_t> word(e->used_bits[slot >> 5]);
  const uint32_t bit = 1u << (slot & 31);
  const uint32_t now = word.load(std::memory_order_relaxed);
  word.store(used ? now | bit : now & ~bit, std::memory_order_release);
}

// The registered entry of a class id, or null.
internal_class_entry* internal_entry_of(rootclass_classid_t id) {
  if ((id & rootclass_slot_mask) != 0 || id < (1u << rootclass_slot_bits)) return nullptr;
  internal_class_entry* e = &internal_entries[(id >> rootclass_slot_bits) - 1];
  return internal_load_state(e) == internal_registered ? e : nullptr;
}

// The slot of a handle that resolves in the class, or -1. Needs no lock: see
// the note on the entry.
int64_t internal_resolve(const internal_class_entry* e, rootclass_classid_t id, rootclass_object_t handle) {
  if ((handle & ~rootclass_slot_mask) != id) return -1;
  const uint32_t low = handle & rootclass_slot_mask;
  if (low == 0) return -1;
  const uint32_t slot = low - 1;
  if (slot >= e->max_instances) return -1;
  if (!internal_slot_used(e, slot)) return -1;
  if (internal_load_cell(e, slot) == 0) return -1;
  return slot;
}

void internal_clear_entry(internal_class_entry* e) {
  internal_store_state(e, internal_free);
  platform_memset(e->name, 0, sizeof e->name);
  e->max_instances = e->record_size = e->live_count = 0;
  e->slots = nullptr;
  e->used_bits = nullptr;
  e->free_head = -1;
}

// Under the registry lock: takes a free slot of `e` for `record` (of the
// class's size, its first `zeroed` bytes zeroed); 0 when the class is full.
rootclass_object_t internal_place(internal_class_entry* e, rootclass_classid_t id, void* record, bool caller_owned,
                                  uint32_t zeroed) {
  if (e->free_head < 0) return 0;
  platform_memset(record, 0, zeroed);
  const uint32_t slot = static_cast<uint32_t>(e->free_head);
  assert(!internal_slot_used(e, slot));
  ++e->live_count;
  e->free_head = static_cast<int32_t>(static_cast<uint32_t>(internal_load_cell(e, slot)));
  // The record before the bit, so that a lookup that sees the bit sees the record.
  internal_store_cell(e, slot, reinterpret_cast<uintptr_t>(record) | (caller_owned ? internal_caller_owned : 0));
  internal_mark_slot(e, slot, true);
  return id | (slot + 1);
}

}  // namespace

int rootclass_unit_takeoff() {
  return internal_flag.takeoff([] {
    for (auto& e : internal_entries) internal_clear_entry(&e);
    internal_used_entries = 0;
    return true;
  });
}

void rootclass_unit_landing() { internal_flag.landing(); }

int rootclass_unit_is_cruising() { return internal_flag.is_cruising(); }

rootclass_classid_t rootclass_classid_register(const char* name, uint32_t max_instances, uint32_t record_size) {
  internal_hold hold;
  if (record_size < 1 || record_size > rootclass_max_record_size || name == nullptr) return 0;
  if (max_instances < 1 || max_instances > rootclass_max_instances || name[0] == '\0') return 0;
  uint32_t length = 0;
  for (; name[length] != '\0'; ++length) {
    if (length >= internal_max_name || !internal_name_char(name[length])) return 0;
  }
  if (length < internal_min_name) return 0;
  if (internal_used_entries >= rootclass_max_classes) return 0;
  for (uint32_t i = 0; i < internal_used_entries; ++i) {
    const internal_class_entry& e = internal_entries[i];
    if (internal_load_state(&e) != internal_free && platform_strcmp(e.name, name) == 0) return 0;
  }
  internal_class_entry* e = &internal_entries[internal_used_entries];
  if (internal_load_state(e) != internal_free) return 0;

  const uint32_t words = (max_instances + 31) / 32;
  auto* slots = callmem_allocate_array<uint64_t>(max_instances);
  auto* bits = slots != nullptr ? callmem_allocate_array<uint32_t>(words) : nullptr;
  if (bits == nullptr) {
    callmem_deallocate(slots);
    return 0;
  }
  ++internal_used_entries;
  platform_memcpy(e->name, name, length + 1);
  e->max_instances = max_instances;
  e->record_size = record_size;
  e->live_count = 0;
  for (uint32_t s = 0; s + 1 < max_instances; ++s) slots[s] = s + 1;
  slots[max_instances - 1] = static_cast<uint32_t>(-1);
  platform_memset(bits, 0, words * sizeof(uint32_t));
  e->slots = slots;
  e->used_bits = bits;
  e->free_head = 0;
  internal_store_state(e, internal_registered);  // last: lookups read the tables from here on
  return internal_used_entries << rootclass_slot_bits;
}

int rootclass_classid_unregister(rootclass_classid_t id) {
  internal_hold hold;
  internal_class_entry* e = internal_entry_of(id);
  if (e == nullptr || e->live_count != 0 || e->slots == nullptr) return 0;
  internal_store_state(e, internal_retired);
  callmem_deallocate(e->slots);
  callmem_deallocate(e->used_bits);
  e->slots = nullptr;
  e->used_bits = nullptr;
  e->free_head = -1;
  return 1;
}

namespace {

// A zeroed size above the record's stands for the whole record.
uint32_t internal_zeroed(const internal_class_entry* e, uint32_t zeroed) {
  return zeroed < e->record_size ? zeroed : e->record_size;
}

}  // namespace

rootclass_object_t rootclass_object_create_zeroing(rootclass_classid_t id, uint32_t zeroed) {
  internal_hold hold;
  internal_class_entry* e = internal_entry_of(id);
  if (e == nullptr || e->live_count >= e->max_instances) return 0;
  void* record = callmem_allocate(1, e->record_size);
  if (record == nullptr) return 0;
  const rootclass_object_t handle = internal_place(e, id, record, false, internal_zeroed(e, zeroed));
  if (handle == 0) callmem_deallocate(record);
  return handle;
}

rootclass_object_t rootclass_object_create(rootclass_classid_t id) {
  return rootclass_object_create_zeroing(id, rootclass_max_record_size);
}

rootclass_object_t rootclass_object_create_in(rootclass_classid_t id, void* storage) {
  if (storage == nullptr || (reinterpret_cast<uintptr_t>(storage) & 7) != 0) return 0;
  internal_hold hold;
  internal_class_entry* e = internal_entry_of(id);
  if (e == nullptr || e->live_count >= e->max_instances) return 0;
  return internal_place(e, id, storage, true, e->record_size);
}

void* rootclass_object_get_storage(rootclass_classid_t id, rootclass_object_t handle) {
  const internal_class_entry* e = internal_entry_of(id);
  if (e == nullptr) return nullptr;
  const int64_t slot = internal_resolve(e, id, handle);
  return slot < 0 ? nullptr : internal_record_of_cell(internal_load_cell(e, slot));
}

int rootclass_object_is(rootclass_classid_t id, rootclass_object_t handle) {
  return rootclass_object_get_storage(id, handle) != nullptr ? 1 : 0;
}

namespace {

// Under the registry lock: destroys the object of a handle; false when it does
// not resolve.
bool internal_destroy(internal_class_entry* e, rootclass_classid_t id, rootclass_object_t handle) {
  const int64_t slot = internal_resolve(e, id, handle);
  if (slot < 0) return false;
  const uint64_t cell = internal_load_cell(e, slot);
  internal_mark_slot(e, slot, false);  // the handle stops resolving before its record goes
  internal_store_cell(e, slot, static_cast<uint32_t>(e->free_head));
  e->free_head = static_cast<int32_t>(slot);
  if ((cell & internal_caller_owned) == 0) callmem_deallocate(internal_record_of_cell(cell));
  --e->live_count;
  return true;
}

}  // namespace

int rootclass_object_destroy(rootclass_classid_t id, rootclass_object_t handle) {
  internal_hold hold;
  internal_class_entry* e = internal_entry_of(id);
  return e != nullptr && internal_destroy(e, id, handle) ? 1 : 0;
}

uint32_t rootclass_object_destroy_many(rootclass_classid_t id, const void* first, uint32_t count, size_t stride) {
  if (first == nullptr || count == 0 || stride < sizeof(rootclass_object_t)) return 0;
  internal_hold hold;
  internal_class_entry* e = internal_entry_of(id);
  if (e == nullptr) return 0;
  uint32_t destroyed = 0;
  const auto* at = static_cast<const uint8_t*>(first);
  for (uint32_t i = 0; i < count; ++i, at += stride) {
    rootclass_object_t handle;
    platform_memcpy(&handle, at, sizeof handle);
    if (internal_destroy(e, id, handle)) ++destroyed;
  }
  return destroyed;
}

uint32_t rootclass_get_instance_count(rootclass_classid_t id) {
  internal_hold hold;
  const internal_class_entry* e = internal_entry_of(id);
  return e == nullptr ? 0xFFFFFFFFu : e->live_count;
}
