/*
 * Keeps lists of heap blocks behind handles, so that the blocks of one pool can be freed together
 * or handed on. A call turns its handle into the internal_pool record and works on that record's
 * array, where an entry pairs a block with its size in order of arrival. Entries come in through
 * internal_add and go out through internal_remove or the bulk frees, while internal_set_count
 * resizes the array for them. Takeoff registers the class that creates and resolves the handles,
 * so it comes before the first pool.
 */
#include "mempool/mempool.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

// A block and its size, so that a pool's blocks can be handed on whole.
struct internal_block {
  void* block;
  uint32_t size;
};

// Creation sets none of these fields, so the code relies on a new record being all zero: count 0,
// capacity 0 and no array is the empty state.
struct internal_pool {
  uint32_t count;
  uint32_t capacity;  // count rounded up to 32 or a power of two above; 0 when empty
  internal_block* blocks;
};

constexpr uint32_t internal_step = 32;

unit_flag internal_flag;
rootclass_family<internal_pool> internal_class;

// Doubling, so that a pool of a thousand blocks grows its array five times
// rather than thirty.
uint32_t internal_round(uint32_t n) {
  // The results run 32, 64, 128 and so on: 32 blocks need 32 slots, the 33rd needs 64. The caller
  // has already capped n at 65,536, so the doubling cannot overflow.
  uint32_t capacity = internal_step;
  while (capacity < n) capacity *= 2;
  return capacity;
}

// Resizes the block array for n entries; false (pool unchanged) on failure.
bool internal_set_count(internal_pool* p, uint32_t n) {
  if (n > mempool_max_blocks) return false;
  if (n == 0) {
    callmem_deallocate(p->blocks);
    p->blocks = nullptr;
    p->count = p->capacity = 0;
    return true;
  }
  const uint32_t capacity = internal_round(n);
  if (capacity != p->capacity) {
    void* grown = callmem_reallocate(p->blocks, capacity, sizeof(internal_block));
    if (grown == nullptr) return false;
    p->blocks = static_cast<internal_block*>(grown);
    p->capacity = capacity;
  }
  p->count = n;
  return true;
}

// Linear search by address. The signed 64-bit result has room for any index as well as -1 for a
// block not listed.
int64_t internal_find(const internal_pool* p, const void* block) {
  if (block == nullptr) return -1;
  for (uint32_t i = 0; i < p->count; ++i) {
    if (p->blocks[i].block == block) return i;
  }
  return -1;
}

// Going to 0 frees the array without asking for memory, so the result needs no check.
void internal_free_all(internal_pool* p) {
  for (uint32_t i = 0; i < p->count; ++i) callmem_deallocate(p->blocks[i].block);
  internal_set_count(p, 0);
}

// Adds a heap block the caller allocated; false, the block still the caller's,
// when the array cannot grow.
bool internal_add(internal_pool* p, void* block, uint32_t size) {
  if (p->count >= mempool_max_blocks || !internal_set_count(p, p->count + 1)) return false;
  p->blocks[p->count - 1] = {block, size};
  return true;
}

void* internal_append(internal_pool* p, uint32_t size) {
  if (size == 0 || size > 0x7FFFFFFE || p->count >= mempool_max_blocks) return nullptr;
  void* block = callmem_allocate(1, size);
  if (block == nullptr) return nullptr;
  // A block that could not be listed has no owner yet, so it is freed here; otherwise it would
  // leak.
  if (!internal_add(p, block, size)) {
    callmem_deallocate(block);
    return nullptr;
  }
  return block;
}

void internal_remove(internal_pool* p, uint32_t index) {
  // The pointer is saved first because the move overwrites its entry. Later entries shift down one
  // place, which keeps the pool's order.
  void* block = p->blocks[index].block;
  platform_memmove(&p->blocks[index], &p->blocks[index + 1], (p->count - index - 1) * sizeof(internal_block));
  // Shrinking the array may fail only by keeping the larger array; the count
  // must drop regardless.
  if (!internal_set_count(p, p->count - 1)) --p->count;
  callmem_deallocate(block);
}

}  // namespace

int mempool_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("mempool", 65536); });
}
void mempool_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int mempool_unit_is_cruising() { return internal_flag.is_cruising(); }

mempool_object_t mempool_object_create() { return internal_class.create(); }

int mempool_object_destroy(mempool_object_t pool) {
  internal_pool* p = internal_class.get(pool);
  if (p == nullptr) return 0;
  internal_free_all(p);
  return internal_class.destroy(pool);
}

int mempool_object_destroy_keeping(mempool_object_t pool, mempool_keep_fn keep, void* context) {
  internal_pool* p = internal_class.get(pool);
  if (p == nullptr || keep == nullptr) return 0;
  // The loop walks the live array by index, so `keep` must not add blocks to this pool or remove
  // them.
  for (uint32_t i = 0; i < p->count; ++i) {
    if (!keep(context, p->blocks[i].block, p->blocks[i].size)) callmem_deallocate(p->blocks[i].block);
  }
  internal_set_count(p, 0);
  return internal_class.destroy(pool);
}

int mempool_object_is(mempool_object_t pool) { return internal_class.is(pool); }

int mempool_clear(mempool_object_t pool) {
  internal_pool* p = internal_class.get(pool);
  if (p == nullptr) return 0;
  internal_free_all(p);
  return 1;
}

int32_t mempool_get_block_count(mempool_object_t pool) {
  const internal_pool* p = internal_class.get(pool);
  return p == nullptr ? -1 : static_cast<int32_t>(p->count);
}

void* mempool_allocate(mempool_object_t pool, uint32_t size) {
  internal_pool* p = internal_class.get(pool);
  return p == nullptr ? nullptr : internal_append(p, size);
}

int mempool_adopt(mempool_object_t pool, void* block, uint32_t size) {
  internal_pool* p = internal_class.get(pool);
  if (p == nullptr || block == nullptr || size == 0 || size > 0x7FFFFFFE) return 0;
  return internal_add(p, block, size) ? 1 : 0;
}

void* mempool_reallocate(mempool_object_t pool, void* block, uint32_t size) {
  internal_pool* p = internal_class.get(pool);
  if (p == nullptr) return nullptr;
  const int64_t index = internal_find(p, block);
  // A block from elsewhere is refused before anything is resized or freed. A null block passes
  // with index -1, which the paths for null below do not use.
  if (block != nullptr && index < 0) return nullptr;
  if (size == 0) {
    if (block != nullptr) internal_remove(p, static_cast<uint32_t>(index));
    return nullptr;
  }
  if (block == nullptr) return internal_append(p, size);
  if (size > 0x7FFFFFFE) return nullptr;
  void* resized = callmem_reallocate(block, 1, size);
  if (resized == nullptr) return nullptr;
  // The block may have moved, so its entry is rewritten at the same index. After a refusal the
  // entry still names the old block, which stays valid.
  p->blocks[index] = {resized, size};
  return resized;
}

int mempool_deallocate(mempool_object_t pool, void* block) {
  internal_pool* p = internal_class.get(pool);
  if (p == nullptr) return 0;
  const int64_t index = internal_find(p, block);
  if (index < 0) return 0;
  internal_remove(p, static_cast<uint32_t>(index));
  return 1;
}
