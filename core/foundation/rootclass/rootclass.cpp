#include "rootclass/rootclass.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <mutex>

#include "callmem/callmem.h"
#include "platform/fork.h"
#include "platform/spinlock.h"
#include "platform/unit.h"

namespace {

enum internal_state : int32_t { internal_free = 0, internal_registered = rootclass_state_registered, internal_retired = 2 };

// Creation, destruction and registration change the tables under the registry
// lock; handle lookups read them without it. A class's tables are made at its
// full capacity when it registers and never move, its state is published last,
// and every cell a lookup reads is accessed atomically, so a lookup on one
// thread never waits for, nor tears against, objects made or destroyed on
// another. Slots are made on demand: a table is allocated at full capacity
// but only its first `view.slot_count` cells are ever written, so a class
// that keeps few objects touches few pages of its table.
struct internal_class_entry {
  rootclass_class_view_t view;  // first: the view's address is the entry's
  char name[26];
  uint32_t capacity;
  uint32_t record_size;
  uint32_t live_count;
  // The first freed slot, -1 when none; slots never made come after the
  // freed ones. Changed under the lock; read without it to refuse a full
  // class before any work (a race only costs that work).
  int32_t free_head;
};

unit_flag internal_flag;
internal_class_entry internal_entries[rootclass_max_classes];
uint32_t internal_used_entries = 0;

// The registry lock. Objects are made and destroyed with a few loads and
// stores under it (their records are allocated, zeroed and freed outside it;
// only the rare registration allocates under it), so a spin lock serves.
// Nothing is called under it that comes back to the registry. A fork takes
// it (before the heap's locks, as registration allocates under it), so that a
// child forked while other threads make objects finds it free.
platform_fork_ranked<platform_fork_rank::rootclass, platform_spin_lock> internal_lock;

class internal_hold : std::lock_guard<decltype(internal_lock)> {
 public:
  internal_hold() : std::lock_guard<decltype(internal_lock)>(internal_lock) {}
};

void* internal_record_of_cell(uint64_t cell) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(cell & ~rootclass_cell_caller_owned));
}
// A free cell keeps the next free slot (-1 for none) in its high half.
uint64_t internal_free_cell(int32_t next) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(next)) << 32) | rootclass_cell_free;
}
int32_t internal_next_of_free_cell(uint64_t cell) { return static_cast<int32_t>(static_cast<uint32_t>(cell >> 32)); }

constexpr uint32_t internal_min_name = 4;
constexpr uint32_t internal_max_name = 25;

bool internal_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

int32_t internal_load_state(const internal_class_entry* e) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(e->view.state)).load(std::memory_order_acquire);
}
void internal_store_state(internal_class_entry* e, int32_t state) {
  std::atomic_ref<int32_t>(e->view.state).store(state, std::memory_order_release);
}
uint64_t internal_load_cell(const internal_class_entry* e, uint32_t slot) {
  return std::atomic_ref<uint64_t>(e->view.slots[slot]).load(std::memory_order_relaxed);
}
void internal_store_cell(internal_class_entry* e, uint32_t slot, uint64_t value) {
  std::atomic_ref<uint64_t>(e->view.slots[slot]).store(value, std::memory_order_release);
}
int32_t internal_load_free_head(const internal_class_entry* e) {
  return std::atomic_ref<int32_t>(const_cast<int32_t&>(e->free_head)).load(std::memory_order_relaxed);
}
void internal_store_free_head(internal_class_entry* e, int32_t slot) {
  std::atomic_ref<int32_t>(e->free_head).store(slot, std::memory_order_relaxed);
}
uint32_t internal_load_slot_count(const internal_class_entry* e) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(e->view.slot_count)).load(std::memory_order_relaxed);
}
// Released after the new slot's cell: a lookup that sees the count sees the cell.
void internal_store_slot_count(internal_class_entry* e, uint32_t count) {
  std::atomic_ref<uint32_t>(e->view.slot_count).store(count, std::memory_order_release);
}
// Whether a slot is left, freed or never made; read without the lock as the
// free head is.
bool internal_has_room(const internal_class_entry* e) {
  return internal_load_free_head(e) >= 0 || internal_load_slot_count(e) < e->capacity;
}

// The entry of a class's view (the view is its first member) when the class
// is registered, or null.
internal_class_entry* internal_registered_entry(const rootclass_class_view_t* view) {
  if (view == nullptr) return nullptr;
  auto* e = reinterpret_cast<internal_class_entry*>(const_cast<rootclass_class_view_t*>(view));
  return internal_load_state(e) == internal_registered ? e : nullptr;
}

// The registered entry of a class id, or null.
internal_class_entry* internal_entry_of(rootclass_classid_t id) {
  return internal_registered_entry(rootclass_class_view(id));
}

void internal_clear_entry(internal_class_entry* e) {
  internal_store_state(e, internal_free);
  platform_memset(e->name, 0, sizeof e->name);
  internal_store_slot_count(e, 0);
  e->capacity = e->record_size = e->live_count = 0;
  e->view.slots = nullptr;
  internal_store_free_head(e, -1);
}

// Under the registry lock: makes the next slot never used for `record`;
// 0 when the class is full. Out of line: a class makes each slot once.
__attribute__((noinline)) rootclass_object_t internal_place_new(internal_class_entry* e, rootclass_classid_t id,
                                                                uint64_t record_cell) {
  const uint32_t slot = internal_load_slot_count(e);
  if (slot >= e->capacity) return 0;
  ++e->live_count;
  // Released: a lookup that sees the record sees it zeroed.
  internal_store_cell(e, slot, record_cell);
  internal_store_slot_count(e, slot + 1);
  return id | (slot + 1);
}

// Under the registry lock: takes a slot of `e` for `record`, ready and zeroed
// as the caller wants it, the last freed first; 0 when the class is full.
inline __attribute__((always_inline)) rootclass_object_t internal_place(internal_class_entry* e, rootclass_classid_t id, uint64_t record_cell) {
  const int32_t free_head = internal_load_free_head(e);
  if (free_head < 0) return internal_place_new(e, id, record_cell);
  const uint32_t slot = static_cast<uint32_t>(free_head);
  const uint64_t cell = internal_load_cell(e, slot);
  assert((cell & rootclass_cell_free) != 0);
  ++e->live_count;
  internal_store_free_head(e, internal_next_of_free_cell(cell));
  // Released: a lookup that sees the record sees it zeroed.
  internal_store_cell(e, slot, record_cell);
  return id | (slot + 1);
}

// Under the registry lock: frees the slot of a handle that resolves in the
// class and gives back its cell (whose record the caller frees, when the
// registry owns it, after letting go of the lock); 0 when it does not resolve.
inline __attribute__((always_inline)) uint64_t internal_take(internal_class_entry* e, rootclass_classid_t id, rootclass_object_t handle) {
  if ((handle & ~rootclass_slot_mask) != id) return 0;
  const uint32_t slot = (handle & rootclass_slot_mask) - 1;
  if (slot >= internal_load_slot_count(e)) return 0;
  const uint64_t cell = internal_load_cell(e, slot);
  if ((cell & rootclass_cell_free) != 0) return 0;
  // The handle stops resolving here, before its record goes.
  internal_store_cell(e, slot, internal_free_cell(internal_load_free_head(e)));
  internal_store_free_head(e, static_cast<int32_t>(slot));
  --e->live_count;
  return cell;
}

void internal_release_record(uint64_t cell) {
  if ((cell & rootclass_cell_caller_owned) == 0) callmem_deallocate(internal_record_of_cell(cell));
}

}  // namespace

int rootclass_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (platform_fork_hold_lock<internal_lock>() == 0) return false;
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

  auto* slots = callmem_allocate_array<uint64_t>(max_instances);
  if (slots == nullptr) return 0;
  ++internal_used_entries;
  platform_memcpy(e->name, name, length + 1);
  e->capacity = max_instances;
  e->record_size = record_size;
  e->live_count = 0;
  internal_store_slot_count(e, 0);
  e->view.slots = slots;
  internal_store_free_head(e, -1);
  internal_store_state(e, internal_registered);  // last: lookups read the tables from here on
  return internal_used_entries << rootclass_slot_bits;
}

int rootclass_classid_unregister(rootclass_classid_t id) {
  internal_hold hold;
  internal_class_entry* e = internal_entry_of(id);
  if (e == nullptr || e->live_count != 0 || e->view.slots == nullptr) return 0;
  internal_store_state(e, internal_retired);
  callmem_deallocate(e->view.slots);
  e->view.slots = nullptr;
  internal_store_slot_count(e, 0);
  internal_store_free_head(e, -1);
  return 1;
}

const rootclass_class_view_t* rootclass_class_view(rootclass_classid_t id) {
  if ((id & rootclass_slot_mask) != 0 || id < (1u << rootclass_slot_bits)) return nullptr;
  return &internal_entries[(id >> rootclass_slot_bits) - 1].view;
}

namespace {

// Zeroes a record of 8 to 128 bytes, as most are, in a few overlapping
// stores and no call; false, with nothing done, for any other size.
inline __attribute__((always_inline)) bool internal_zero_small(void* record, size_t n) {
  if (n - 8 > 128 - 8) return false;
  auto* at = static_cast<unsigned char*>(record);
  auto zero16 = [](unsigned char* p) { __builtin_memset(p, 0, 16); };
  if (n >= 32) {
    zero16(at);
    zero16(at + 16);
    if (n > 64) {
      zero16(at + 32);
      zero16(at + 48);
      zero16(at + n - 64);
      zero16(at + n - 48);
    }
    zero16(at + n - 32);
    zero16(at + n - 16);
  } else if (n >= 16) {
    zero16(at);
    zero16(at + n - 16);
  } else {
    __builtin_memset(at, 0, 8);
    __builtin_memset(at + n - 8, 0, 8);
  }
  return true;
}

inline __attribute__((always_inline)) void internal_zero(void* record, size_t n) {
  if (!internal_zero_small(record, n)) platform_memset(record, 0, n);
}

// A zeroed size above the record's stands for the whole record.
uint32_t internal_zeroed(const internal_class_entry* e, uint32_t zeroed) {
  return zeroed < e->record_size ? zeroed : e->record_size;
}

// Under the registry lock: places a record made and zeroed outside it; 0 when
// the class (the registered entry of `id`) went away or filled up meanwhile.
inline rootclass_object_t internal_place_registered(internal_class_entry* e, rootclass_classid_t id,
                                                    uint64_t record_cell) {
  return internal_load_state(e) == internal_registered ? internal_place(e, id, record_cell) : 0;
}

__attribute__((noinline)) rootclass_object_t internal_place_waiting(internal_class_entry* e, rootclass_classid_t id,
                                                                    uint64_t record_cell) {
  internal_hold hold;
  return internal_place_registered(e, id, record_cell);
}

// The common calls below take the registry lock by hand, without waiting,
// and leave every other case to a tail call out of line (here, one that
// waits for the lock), so that they save no register on the way.
inline rootclass_object_t internal_place_locked(internal_class_entry* e, rootclass_classid_t id, uint64_t record_cell) {
  if (!internal_lock.try_lock()) return internal_place_waiting(e, id, record_cell);
  const rootclass_object_t handle = internal_place_registered(e, id, record_cell);
  internal_lock.unlock();
  return handle;
}

// rootclass_view_create_in for a record met with the lock held, or too large
// to zero under it: checked, zeroed outside the lock and placed as a heap
// record is.
__attribute__((noinline)) rootclass_object_t internal_create_in_apart(internal_class_entry* e, rootclass_classid_t id,
                                                                      void* storage, uint64_t record_cell) {
  if (internal_load_state(e) != internal_registered || !internal_has_room(e)) return 0;
  internal_zero(storage, e->record_size);
  return internal_place_locked(e, id, record_cell);
}

// Under the registry lock: frees the slot of a handle of a registered class,
// as internal_take does; 0 when it does not resolve.
inline uint64_t internal_take_registered(const rootclass_class_view_t* view, rootclass_classid_t id,
                                         rootclass_object_t handle) {
  internal_class_entry* e = internal_registered_entry(view);
  return e != nullptr ? internal_take(e, id, handle) : 0;
}

__attribute__((noinline)) int internal_destroy_waiting(const rootclass_class_view_t* view, rootclass_classid_t id,
                                                       rootclass_object_t handle) {
  uint64_t cell = 0;
  {
    internal_hold hold;
    cell = internal_take_registered(view, id, handle);
  }
  if (cell == 0) return 0;
  internal_release_record(cell);
  return 1;
}

}  // namespace

rootclass_object_t rootclass_view_create_zeroing(const rootclass_class_view_t* view, rootclass_classid_t id,
                                                 uint32_t zeroed) {
  // The size and capacity checks need no lock: the size never changes while
  // the class is registered, and a class found full is refused before the
  // heap is asked for anything.
  internal_class_entry* e = internal_registered_entry(view);
  if (e == nullptr || !internal_has_room(e)) return 0;
  const uint32_t cleared = internal_zeroed(e, zeroed);  // fewer values kept across the call
  void* record = callmem_allocate(1, e->record_size);
  if (record == nullptr) return 0;
  internal_zero(record, cleared);
  const rootclass_object_t handle = internal_place_locked(e, id, reinterpret_cast<uintptr_t>(record));
  if (handle == 0) callmem_deallocate(record);
  return handle;
}

rootclass_object_t rootclass_object_create_zeroing(rootclass_classid_t id, uint32_t zeroed) {
  return rootclass_view_create_zeroing(rootclass_class_view(id), id, zeroed);
}

rootclass_object_t rootclass_object_create(rootclass_classid_t id) {
  return rootclass_view_create_zeroing(rootclass_class_view(id), id, rootclass_max_record_size);
}

// A small record is checked, zeroed and placed in one hold of the lock: the
// few stores that zero it cost less than checking twice.
rootclass_object_t rootclass_view_create_in(const rootclass_class_view_t* view, rootclass_classid_t id, void* storage) {
  if (storage == nullptr || (reinterpret_cast<uintptr_t>(storage) & 7) != 0 || view == nullptr) return 0;
  auto* e = reinterpret_cast<internal_class_entry*>(const_cast<rootclass_class_view_t*>(view));
  const uint64_t cell = reinterpret_cast<uintptr_t>(storage) | rootclass_cell_caller_owned;
  if (!internal_lock.try_lock()) return internal_create_in_apart(e, id, storage, cell);
  rootclass_object_t handle = 0;
  if (internal_load_state(e) == internal_registered && internal_has_room(e)) {
    if (!internal_zero_small(storage, e->record_size)) {
      internal_lock.unlock();
      return internal_create_in_apart(e, id, storage, cell);
    }
    handle = internal_place(e, id, cell);
  }
  internal_lock.unlock();
  return handle;
}

rootclass_object_t rootclass_object_create_in(rootclass_classid_t id, void* storage) {
  return rootclass_view_create_in(rootclass_class_view(id), id, storage);
}

void* rootclass_object_get_storage(rootclass_classid_t id, rootclass_object_t handle) {
  return rootclass_view_resolve(rootclass_class_view(id), id, handle);
}

int rootclass_object_is(rootclass_classid_t id, rootclass_object_t handle) {
  return rootclass_object_get_storage(id, handle) != nullptr ? 1 : 0;
}

int rootclass_view_destroy(const rootclass_class_view_t* view, rootclass_classid_t id, rootclass_object_t handle) {
  if (!internal_lock.try_lock()) return internal_destroy_waiting(view, id, handle);
  const uint64_t cell = internal_take_registered(view, id, handle);
  internal_lock.unlock();
  if (cell == 0) return 0;
  internal_release_record(cell);
  return 1;
}

int rootclass_object_destroy(rootclass_classid_t id, rootclass_object_t handle) {
  return rootclass_view_destroy(rootclass_class_view(id), id, handle);
}

uint32_t rootclass_view_destroy_many(const rootclass_class_view_t* view, rootclass_classid_t id, const void* first,
                                     uint32_t count, size_t stride) {
  if (first == nullptr || count == 0 || stride < sizeof(rootclass_object_t)) return 0;
  // The first records the registry owns are freed after the lock is let go;
  // only a long batch calls the heap under it.
  uint64_t later[32];
  uint32_t deferred = 0, destroyed = 0;
  {
    internal_hold hold;
    internal_class_entry* e = internal_registered_entry(view);
    if (e == nullptr) return 0;
    const auto* at = static_cast<const uint8_t*>(first);
    for (uint32_t i = 0; i < count; ++i, at += stride) {
      rootclass_object_t handle;
      std::memcpy(&handle, at, sizeof handle);  // a move, not a call
      const uint64_t cell = internal_take(e, id, handle);
      if (cell == 0) continue;
      ++destroyed;
      if ((cell & rootclass_cell_caller_owned) != 0) continue;
      if (deferred < 32) {
        later[deferred++] = cell;
      } else {
        internal_release_record(cell);
      }
    }
  }
  for (uint32_t k = 0; k < deferred; ++k) internal_release_record(later[k]);
  return destroyed;
}

uint32_t rootclass_object_destroy_many(rootclass_classid_t id, const void* first, uint32_t count, size_t stride) {
  return rootclass_view_destroy_many(rootclass_class_view(id), id, first, count, stride);
}

uint32_t rootclass_get_instance_count(rootclass_classid_t id) {
  internal_hold hold;
  const internal_class_entry* e = internal_entry_of(id);
  return e == nullptr ? 0xFFFFFFFFu : e->live_count;
}
