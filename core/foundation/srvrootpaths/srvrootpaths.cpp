/*
 * Keeps one record of seven string pointers, each string a heap copy owned by the record, as the
 * single object of its class. Takeoff gets the lock, then the class, then the object; landing
 * frees the strings, the object and the class. In between, setup, reading and clearing check the
 * flag, take the mutex and only then resolve the handle, giving up when it names no record.
 */
#include "srvrootpaths/srvrootpaths.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "platform/unit.h"
#include "rootclass/rootclass.h"

namespace {

struct internal_record {
  // Null or a block made by internal_copy. The record is created zeroed, so every slot starts
  // unset.
  char* path[srvrootpaths_slot_count];
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;
rootclass_object_t internal_object = 0;
// The lock while the unit cruises (null otherwise): a record kept for the
// process's life, which a fork may take while the unit lands.
constinit callthrd_mutex_record internal_kept_mutex = callthrd_kept_mutex(platform_fork_rank::srvrootpaths);
callthrd_mutex_t internal_mutex = nullptr;

// The kept record, or null while the unit is down.
internal_record* internal_get() { return internal_class.get(internal_object); }

void internal_clear_slots(internal_record* r) {
  for (char*& slot : r->path) {
    callmem_deallocate(slot);
    // Nulling the slot keeps a later clear or setup from freeing the same block twice.
    slot = nullptr;
  }
}

char* internal_copy(const char* text) {
  const size_t length = platform_strlen(text);
  // Keeps the size with its NUL within 32 bits: the longest text taken, 0x7FFFFFFD bytes, asks for
  // 0x7FFFFFFE.
  if (length >= 0x7FFFFFFE) return nullptr;
  char* copy = callmem_allocate_array<char>(static_cast<uint32_t>(length + 1));
  if (copy != nullptr) platform_memcpy(copy, text, length + 1);
  return copy;
}

bool internal_takeoff() {
  if (callthrd_fork_hold<internal_kept_mutex>() == 0) return false;
  if (!internal_class.register_class("srvrootpaths", 1)) return false;
  internal_object = internal_class.create();
  if (internal_object != 0) {
    internal_mutex = &internal_kept_mutex;
    return true;
  }
  // Without its object the class is retired again, so a failed takeoff leaves no registration
  // behind.
  internal_class.unregister_class();
  return false;
}

void internal_landing() {
  // The strings go first, as the record holds their owning pointers; the class goes last, as it
  // cannot be retired while an object lives.
  if (internal_record* r = internal_get()) internal_clear_slots(r);
  internal_class.destroy(internal_object);
  internal_object = 0;
  internal_mutex = nullptr;
  internal_class.unregister_class();
}

}  // namespace

int srvrootpaths_unit_takeoff() { return internal_flag.takeoff(internal_takeoff); }
void srvrootpaths_unit_landing() { internal_flag.landing(internal_landing); }
int srvrootpaths_unit_is_cruising() { return internal_flag.is_cruising(); }

int srvrootpaths_setup(const srvrootpaths_paths_t* record) {
  if (record == nullptr || !internal_flag.is_cruising()) return 0;
  callthrd_lock hold(internal_mutex);
  internal_record* r = internal_get();
  if (r == nullptr) return 0;
  for (uint32_t i = 0; i < srvrootpaths_slot_count; ++i) {
    if (record->path[i] == nullptr) continue;
    // Copy before freeing: the caller may hand back a string of this record.
    char* copy = internal_copy(record->path[i]);
    if (copy == nullptr) {
      // Slots already replaced are lost too: if the copy for slot 3 fails, the new strings in 0 to
      // 2 are freed with the rest.
      internal_clear_slots(r);
      return 0;
    }
    callmem_deallocate(r->path[i]);
    r->path[i] = copy;
  }
  return 1;
}

int srvrootpaths_get_paths(srvrootpaths_paths_t* out) {
  if (out == nullptr || !internal_flag.is_cruising()) return 0;
  callthrd_lock hold(internal_mutex);
  const internal_record* r = internal_get();
  if (r == nullptr) return 0;
  for (uint32_t i = 0; i < srvrootpaths_slot_count; ++i) out->path[i] = r->path[i];
  return 1;
}

int srvrootpaths_copy_path(uint32_t slot, uint32_t capacity, char* buffer, uint32_t* length) {
  if (slot >= srvrootpaths_slot_count || buffer == nullptr || !internal_flag.is_cruising()) return 0;
  callthrd_lock hold(internal_mutex);
  const internal_record* r = internal_get();
  if (r == nullptr || r->path[slot] == nullptr) return 0;
  const size_t size = platform_strlen(r->path[slot]);
  // The size leaves out the NUL, so equality is refused: ten characters need a capacity of 11.
  if (size >= capacity) return 0;
  platform_memcpy(buffer, r->path[slot], size + 1);
  if (length != nullptr) *length = static_cast<uint32_t>(size);
  return 1;
}

void srvrootpaths_clear() {
  if (!internal_flag.is_cruising()) return;
  callthrd_lock hold(internal_mutex);
  // Freeing under the lock means srvrootpaths_copy_path cannot lose a string halfway through its
  // copy.
  if (internal_record* r = internal_get()) internal_clear_slots(r);
}
