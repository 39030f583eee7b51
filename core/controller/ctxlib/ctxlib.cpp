#include "ctxlib/ctxlib.h"

#include <atomic>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "mempool/mempool.h"
#include "platform/unit.h"
#include "random/random.h"

#if defined(__SANITIZE_ADDRESS__)
#define CTXLIB_INTERNAL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CTXLIB_INTERNAL_ASAN 1
#endif
#endif
#ifdef CTXLIB_INTERNAL_ASAN
#include <sanitizer/asan_interface.h>
#define CTXLIB_INTERNAL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define CTXLIB_INTERNAL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define CTXLIB_INTERNAL_POISON(block, size) static_cast<void>(0)
#define CTXLIB_INTERNAL_UNPOISON(block, size) static_cast<void>(0)
#endif

namespace {

constexpr uint32_t internal_step = 32;
constexpr uint32_t internal_index_mask = 0xFFFFFF;

// How many bytes of destroyed pools' blocks are given back after a kept block
// before a pool gets it. Under AddressSanitizer a quarantine, oldest first:
// were the block handed to a next pop of its size, unpoisoned, a client's
// read of the popped record's arguments after freeing its pool would go
// unreported. Counted in bytes of every size, as the heap's and the
// sanitizer's own: a size popped every turn waits as long as one popped
// rarely. The shipped build hands out the newest, its pages still warm.
#ifdef CTXLIB_INTERNAL_ASAN
constexpr uint64_t internal_quarantine = ctxlib_sanitizer_quarantine_bytes;
#else
constexpr uint64_t internal_quarantine = 0;
#endif

struct internal_context_row {
  int32_t in_use;
  int32_t handle;
  uint32_t object;
  int32_t buffer_size;
  void* buffer;
  int32_t acquired;
  callthrd_thread_id_t owner;
};

struct internal_pool_row {
  int32_t in_use;
  int32_t handle;
  uint64_t bytes;
  mempool_object_t pool;
};

// One registry: its rows, their generations and the lock over both. The
// generations outlive the rows (they are kept until landing), so a row made
// again after the table was freed still never repeats a recent handle.
template <class Row>
struct internal_registry {
  callthrd_mutex_t mutex = nullptr;
  uint32_t key = 0;
  Row* rows = nullptr;
  uint32_t capacity = 0;
  uint32_t used = 0;
  uint8_t* generations = nullptr;
  uint32_t generations_capacity = 0;

  // The row a handle names, or null. Caller holds the mutex.
  Row* find(int32_t handle) {
    const uint32_t index = key ^ (static_cast<uint32_t>(handle) & internal_index_mask);
    if (handle == 0 || index >= capacity) return nullptr;
    Row* row = &rows[index];
    return row->in_use && row->handle == handle ? row : nullptr;
  }

  // Grows the tables so that a free row exists. Caller holds the mutex.
  bool make_room() {
    if (used >= ctxlib_max_rows) return false;
    const uint32_t wanted = (used + internal_step) / internal_step * internal_step;
    if (wanted > generations_capacity) {
      auto* grown = static_cast<uint8_t*>(callmem_reallocate(generations, wanted, 1));
      if (grown == nullptr) return false;
      for (uint32_t i = generations_capacity; i < wanted; ++i) {
        grown[i] = static_cast<uint8_t>(random_uint32_max(254) + 1);
      }
      generations = grown;
      generations_capacity = wanted;
    }
    if (wanted > capacity) {
      auto* grown = static_cast<Row*>(callmem_reallocate(rows, wanted, sizeof(Row)));
      if (grown == nullptr) return false;
      callmem_set(&grown[capacity], 0, (wanted - capacity) * sizeof(Row));
      rows = grown;
      capacity = wanted;
    }
    return true;
  }

  // Takes the lowest free row and gives it a fresh handle. Caller holds the
  // mutex; null when the tables cannot grow.
  Row* take() {
    if (!make_room()) return nullptr;
    for (uint32_t i = 0; i < capacity; ++i) {
      if (rows[i].in_use) continue;
      uint8_t generation = static_cast<uint8_t>(generations[i] == 255 ? 1 : generations[i] + 1);
      generations[i] = generation;
      rows[i] = Row{};
      rows[i].in_use = 1;
      rows[i].handle = static_cast<int32_t>((static_cast<uint32_t>(generation) << 24) | (i ^ key));
      ++used;
      return &rows[i];
    }
    return nullptr;  // make_room guarantees a free row
  }

  // Empties a row; frees the table with its last row. Caller holds the mutex.
  void give_back(Row* row) {
    *row = Row{};
    if (--used == 0) {
      callmem_deallocate(rows);
      rows = nullptr;
      capacity = 0;
    }
  }

  // `kept` is the registry's lock, kept for the process's life.
  void set_up(callthrd_mutex_record& kept) {
    mutex = &kept;
    key = random_uint32() >> 8;
  }

  void tear_down() {
    callmem_deallocate(rows);
    callmem_deallocate(generations);
    *this = internal_registry{};
  }
};

// Blocks of destroyed argument pools, kept for the next pools while a
// context lives: a pop hands out the same sizes each turn, and a fresh large
// block costs a page fault at every first write. Found by size in a small
// open-addressed table; the caller holds the pools' mutex. Under
// AddressSanitizer a kept block is poisoned until handed out again, after its
// quarantine, so that a read of a destroyed pool's block is still reported.
class internal_spares {
 public:
  // Takes the block or returns false (the caller frees it).
  bool keep(void* block, uint32_t size) {
    given_back_ += size;
    if (blocks_ >= max_blocks || bytes_ + size > max_bytes) return false;
    slot* s = find(size, true);
    if (s == nullptr) return false;
    if (s->count == s->capacity) {
      const uint32_t capacity = s->capacity == 0 ? 4 : 2 * s->capacity;
      void* grown = callmem_reallocate(s->blocks, capacity, sizeof(entry));
      if (grown == nullptr) return false;
      s->blocks = static_cast<entry*>(grown);
      s->capacity = capacity;
    }
    s->blocks[s->count++] = entry{block, given_back_};
    ++blocks_;
    bytes_ += size;
    CTXLIB_INTERNAL_POISON(block, size);
    return true;
  }

  // A kept block of exactly `size` bytes out of quarantine, or null.
  void* take(uint32_t size) {
    slot* s = blocks_ == 0 ? nullptr : find(size, false);
    if (s == nullptr || s->count == 0) return nullptr;
    void* block = nullptr;
    if constexpr (internal_quarantine == 0) {
      block = s->blocks[--s->count].block;
    } else {
      // Kept in the order of their keeping: the first is the one longest in quarantine.
      if (given_back_ - s->blocks[0].kept_at < internal_quarantine) return nullptr;
      block = s->blocks[0].block;
      --s->count;
      callmem_move(&s->blocks[0], &s->blocks[1], s->count * static_cast<uint32_t>(sizeof(entry)));
    }
    --blocks_;
    bytes_ -= size;
    CTXLIB_INTERNAL_UNPOISON(block, size);
    return block;
  }

  void free_all() {
    for (slot& s : slots_) {
      for (uint32_t i = 0; i < s.count; ++i) {
        CTXLIB_INTERNAL_UNPOISON(s.blocks[i].block, s.size);
        callmem_deallocate(s.blocks[i].block);
      }
      callmem_deallocate(s.blocks);
      s = slot{};
    }
    blocks_ = 0;
    bytes_ = 0;
  }

 private:
  static constexpr uint32_t slot_bits = 6;
  static constexpr uint32_t max_blocks = 4096;
  static constexpr uint64_t max_bytes = 32u << 20;
  struct entry {
    void* block;
    uint64_t kept_at;  // `given_back_` when this block joined
  };
  struct slot {
    uint32_t size;  // 0: free
    uint32_t count;
    uint32_t capacity;
    entry* blocks;
  };

  slot* find(uint32_t size, bool make) {
    constexpr uint32_t n = 1u << slot_bits;
    const uint32_t start = (size * 2654435761u) >> (32 - slot_bits);
    for (uint32_t i = 0; i < n; ++i) {
      slot& s = slots_[(start + i) & (n - 1)];
      if (s.size == size) return &s;
      if (s.size == 0) {
        if (!make) return nullptr;
        s.size = size;
        return &s;
      }
    }
    return nullptr;
  }

  slot slots_[1u << slot_bits] = {};
  uint32_t blocks_ = 0;
  uint64_t bytes_ = 0;
  uint64_t given_back_ = 0;  // bytes of the blocks offered to keep, kept or not
};

unit_flag internal_flag;
internal_registry<internal_context_row> internal_contexts;
internal_registry<internal_pool_row> internal_pools;
internal_spares internal_kept;
// Live contexts, read under the pools' mutex: blocks are kept only while one
// lives, and the last one to go frees them.
std::atomic<uint32_t> internal_live_contexts{0};

int internal_keep_block(void*, void* block, uint32_t size) { return internal_kept.keep(block, size) ? 1 : 0; }

void internal_destroy_pool(mempool_object_t pool) {
  if (internal_live_contexts.load() > 0) {
    mempool_object_destroy_keeping(pool, internal_keep_block, nullptr);
  } else {
    mempool_object_destroy(pool);
  }
}

bool internal_is_self(const internal_context_row* row) {
  return row->acquired && pthread_equal(row->owner, callthrd_get_current_thread_id());
}

// Any thread may hold a registry's mutex, and a pool's holds it while it
// takes heap blocks: a fork holds both (never held together), left in the
// parent and made anew in the child, where a recursive mutex held at the fork
// cannot be left. Kept for the process's life, so that a fork may take them
// while the unit lands; a registry's mutex is null unless the unit cruises.
constinit callthrd_mutex_record internal_contexts_lock = callthrd_kept_mutex(platform_fork_rank::ctxlib_contexts);
constinit callthrd_mutex_record internal_pools_lock = callthrd_kept_mutex(platform_fork_rank::ctxlib_pools);

}  // namespace

int ctxlib_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (callthrd_fork_hold<internal_contexts_lock>() == 0 || callthrd_fork_hold<internal_pools_lock>() == 0) {
      return false;
    }
    internal_contexts.set_up(internal_contexts_lock);
    internal_pools.set_up(internal_pools_lock);
    return true;
  });
}

void ctxlib_unit_landing() {
  internal_flag.landing([] {
    // Pools the client never gave back go with the unit.
    for (uint32_t i = 0; i < internal_pools.capacity; ++i) {
      if (internal_pools.rows[i].in_use) mempool_object_destroy(internal_pools.rows[i].pool);
    }
    internal_kept.free_all();
    internal_live_contexts = 0;
    internal_contexts.tear_down();
    internal_pools.tear_down();
  });
}

int ctxlib_unit_is_cruising() { return internal_flag.is_cruising(); }

// --- contexts ---------------------------------------------------------------

int ctxlib_context_create(uint32_t object, int32_t buffer_size, void* buffer, int32_t* handle) {
  if (object == 0 || handle == nullptr || buffer_size < 0 || (buffer_size > 0 && buffer == nullptr)) return 0;
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_contexts.mutex);
  internal_context_row* row = internal_contexts.take();
  if (row == nullptr) return 0;
  row->object = object;
  row->buffer_size = buffer_size;
  row->buffer = buffer_size > 0 ? buffer : nullptr;
  *handle = row->handle;
  ++internal_live_contexts;
  return 1;
}

int ctxlib_context_destroy(int32_t handle) {
  if (!internal_flag.is_cruising()) return 0;
  {
    callthrd_lock lock(internal_contexts.mutex);
    internal_context_row* row = internal_contexts.find(handle);
    if (row == nullptr || !internal_is_self(row)) return 0;
    internal_contexts.give_back(row);
    --internal_live_contexts;
  }
  callthrd_lock lock(internal_pools.mutex);
  if (internal_live_contexts.load() == 0) internal_kept.free_all();
  return 1;
}

int ctxlib_context_is(int32_t handle) {
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_contexts.mutex);
  return internal_contexts.find(handle) != nullptr ? 1 : 0;
}

int ctxlib_context_acquire(int32_t handle) {
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_contexts.mutex);
  internal_context_row* row = internal_contexts.find(handle);
  if (row == nullptr || row->acquired) return 0;
  // The owner is written under the same lock as the flag: an owner check on
  // another thread never sees the flag with a previous holder's identity.
  row->acquired = 1;
  row->owner = callthrd_get_current_thread_id();
  return 1;
}

int ctxlib_context_is_acquire(int32_t handle) {
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_contexts.mutex);
  const internal_context_row* row = internal_contexts.find(handle);
  return row != nullptr && row->acquired ? 1 : 0;
}

uint32_t ctxlib_context_get_object_ref(int32_t handle) {
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_contexts.mutex);
  const internal_context_row* row = internal_contexts.find(handle);
  return row != nullptr && internal_is_self(row) ? row->object : 0;
}

int ctxlib_context_get_buffer_ref(int32_t handle, ctxlib_buffer_t* buffer) {
  if (buffer == nullptr || !internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_contexts.mutex);
  const internal_context_row* row = internal_contexts.find(handle);
  if (row == nullptr || !internal_is_self(row)) return 0;
  buffer->size = row->buffer_size;
  buffer->data = row->buffer;
  return 1;
}

int ctxlib_context_release(int32_t handle) {
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_contexts.mutex);
  internal_context_row* row = internal_contexts.find(handle);
  if (row == nullptr || !internal_is_self(row)) return 0;
  row->acquired = 0;
  row->owner = callthrd_thread_id_t{};
  return 1;
}

// --- argument pools -----------------------------------------------------------
// A pool object has no lock of its own: every use of one is made under the
// registry's mutex, so a pool freed on one thread is never written on another.

int ctxlib_mempool_create(int32_t* id) {
  if (id == nullptr || !internal_flag.is_cruising()) return 0;
  const mempool_object_t pool = mempool_object_create();
  if (pool == 0) return 0;
  callthrd_lock lock(internal_pools.mutex);
  internal_pool_row* row = internal_pools.take();
  if (row == nullptr) {
    mempool_object_destroy(pool);
    return 0;
  }
  row->pool = pool;
  *id = row->handle;
  return 1;
}

int ctxlib_mempool_destroy(int32_t id) {
  if (!internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_pools.mutex);
  internal_pool_row* row = internal_pools.find(id);
  if (row == nullptr) return 0;
  internal_destroy_pool(row->pool);
  internal_pools.give_back(row);
  return 1;
}

namespace {

// A kept block of the size when there is one, else a new one; the caller
// holds the pools' mutex.
void* internal_allocate(internal_pool_row* row, uint32_t size) {
  void* block = internal_kept.take(size);
  if (block != nullptr && !mempool_adopt(row->pool, block, size)) {
    if (!internal_kept.keep(block, size)) callmem_deallocate(block);
    block = nullptr;
  }
  if (block == nullptr) block = mempool_allocate(row->pool, size);
  if (block != nullptr) row->bytes += size;
  return block;
}

}  // namespace

void* ctxlib_mempool_allocate(int32_t id, uint32_t size) {
  if (size == 0 || size > 0x7FFFFFFE || !internal_flag.is_cruising()) return nullptr;
  callthrd_lock lock(internal_pools.mutex);
  internal_pool_row* row = internal_pools.find(id);
  return row == nullptr ? nullptr : internal_allocate(row, size);
}

int ctxlib_mempool_allocate_blocks(int32_t id, uint32_t count, const uint32_t* sizes, void** blocks) {
  if (blocks == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) blocks[i] = nullptr;
  if (sizes == nullptr || !internal_flag.is_cruising()) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] > 0x7FFFFFFE) return 0;
  }
  callthrd_lock lock(internal_pools.mutex);
  internal_pool_row* row = internal_pools.find(id);
  if (row == nullptr) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (sizes[i] == 0) continue;
    blocks[i] = internal_allocate(row, sizes[i]);
    if (blocks[i] != nullptr) continue;
    // Given back newest first, so that each is found at the pool's end.
    while (i-- > 0) {
      if (blocks[i] == nullptr) continue;
      mempool_deallocate(row->pool, blocks[i]);
      row->bytes -= sizes[i];
      blocks[i] = nullptr;
    }
    return 0;
  }
  return 1;
}

int ctxlib_mempool_deallocate(int32_t id, void* block, uint32_t size) {
  if (block == nullptr || size == 0 || size > 0x7FFFFFFE || !internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_pools.mutex);
  internal_pool_row* row = internal_pools.find(id);
  if (row == nullptr || size > row->bytes) return 0;
  if (!mempool_deallocate(row->pool, block)) return 0;
  row->bytes -= size;
  return 1;
}

int ctxlib_mempool_get_unfreed_info(int32_t* pools, int32_t* bytes) {
  if (pools == nullptr || bytes == nullptr || !internal_flag.is_cruising()) return 0;
  callthrd_lock lock(internal_pools.mutex);
  uint64_t total = 0;
  for (uint32_t i = 0; i < internal_pools.capacity; ++i) {
    if (internal_pools.rows[i].in_use) total += internal_pools.rows[i].bytes;
  }
  *pools = static_cast<int32_t>(internal_pools.used);
  *bytes = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
  return 1;
}

uint32_t ctxlib_test_get_capacity(int registry) {
  if (!internal_flag.is_cruising()) return 0;
  if (registry == 0) {
    callthrd_lock lock(internal_contexts.mutex);
    return internal_contexts.capacity;
  }
  callthrd_lock lock(internal_pools.mutex);
  return internal_pools.capacity;
}
