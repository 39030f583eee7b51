#include "libmm/libmm.h"

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "libmm/libmm_keeper.h"
#include "platform/fork.h"
#include "platform/spinlock.h"
#include "platform/unit.h"

namespace {

constexpr uint32_t internal_live_magic = 0x5a504845u;  // a live block
constexpr uint32_t internal_dead_magic = 0x64656164u;  // a freed block

// Threads are spread over this many shards; each keeps its own live list and
// counters behind its own lock, so threads on different shards never write a
// shared cache line on the way through.
constexpr uint32_t internal_shard_count = 64;

// The peak is kept over reservations in steps of this many bytes, so that a
// thread touches the heap-wide figures only when its own share crosses a step.
constexpr size_t internal_granule = 64 * 1024;

// Small freed blocks are kept for reuse, by size in steps of 16 bytes up to
// this many bytes with their header, at most `internal_cache_limit` bytes a
// shard: reusing one takes the shard's lock only and a few pointer moves,
// where going through the C library costs several times as much and takes its
// arena's lock as well. The limit covers the buffers and chunks a parse of a
// small document makes and drops again. The sanitizer build keeps nothing, so
// that every freed block goes through its checks.
constexpr size_t internal_small_limit = 4096;
constexpr size_t internal_cache_limit = libmm_keeper_checks_each_block ? 0 : 32 * 1024;
constexpr size_t internal_bin_count = internal_small_limit / 16 + 1;

// Every block starts with this header; 32 bytes keep the payload 16-aligned.
struct alignas(16) internal_block {
  internal_block* prev;
  internal_block* next;
  size_t size;
  uint32_t magic;
  uint32_t shard;  // index of the shard whose list holds the block
};
static_assert(sizeof(internal_block) == 32);  // as libmm_sanitizer_large_size counts it

// Shard locks are held for a few pointer writes only, and almost never
// contended: a thread meets another one on its shard only when freeing a block
// that thread made.
using internal_spin_lock = platform_fork_ranked<platform_fork_rank::libmm, platform_spin_lock>;
using internal_guard = std::lock_guard<internal_spin_lock>;

// The counters are changed only under `lock` and read without it, hence
// atomics with plain loads and stores. A shard's system bytes are its payload
// bytes plus a header for each live block. A shard fills one line of its own,
// and the shards stand side by side: a fork, which takes every lock, writes to
// a few pages of them rather than one for each shard.
struct alignas(128) internal_shard {
  internal_spin_lock lock{};
  bool closed = false;  // the heap was destroyed: no block joins or leaves
  size_t reserved = 0;  // this shard's share of the heap's reservation
  internal_block ring;  // sentinel of the circular list of live blocks, oldest first
  std::atomic<size_t> live_blocks{0};
  std::atomic<size_t> in_use{0};  // payload bytes
};
static_assert(sizeof(internal_shard) == 128);

// A shard's kept small blocks, under the shard's lock: by gross size / 16,
// chained through `next`; the heads are read without the lock to decide
// whether to take it before or after the C library's allocation.
struct alignas(128) internal_kept {
  std::atomic<internal_block*> bins[internal_bin_count] = {};
  size_t cached = 0;  // gross bytes of the kept blocks
};

struct internal_heap {
  internal_shard shards[internal_shard_count];
  internal_kept kept[internal_shard_count];
  // Sum of the shards' reservations and its peak: an upper bound of the system
  // bytes at every moment, exceeding them by less than two granules a shard.
  alignas(128) std::atomic<size_t> reserved{0};
  std::atomic<size_t> max_reserved{0};
  void* memory = nullptr;              // what the C library returned for this record
  internal_heap* kept_next = nullptr;  // chain of kept or spare records
  internal_heap* all_next = nullptr;   // chain of every record ever made
  // Large blocks of the sanitizer build, kept apart from the C library's.
  [[no_unique_address]] libmm_keeper keeper;
};

// Heap records never go back to the C library: a late call that read the heap
// pointer before the heap was destroyed still finds a record to lock, closed.
// Destroyed heaps with live blocks stay here for ever; clean ones wait for the
// next creation. Every record, in use or not, is also on one chain, newest
// first, for the fork handler.
internal_spin_lock internal_records_lock;
internal_heap* internal_kept_heaps = nullptr;
internal_heap* internal_spare_heaps = nullptr;
internal_heap* internal_all_heaps = nullptr;

// The calling thread's shard, as its index and as 1 + its byte offset in a
// heap record (0 until the thread's first allocation), so that the fast path
// finds its shard in one addition.
struct internal_thread_shard_t {
  uint32_t index;
  uint32_t offset_plus_one;
};
__attribute__((tls_model("initial-exec"))) thread_local internal_thread_shard_t internal_thread_shard = {0, 0};
std::atomic<uint32_t> internal_next_shard{0};

uint32_t internal_my_shard() {
  if (internal_thread_shard.offset_plus_one == 0) {
    const uint32_t index = internal_next_shard.fetch_add(1, std::memory_order_relaxed) % internal_shard_count;
    internal_thread_shard.index = index;
    internal_thread_shard.offset_plus_one =
        static_cast<uint32_t>(offsetof(internal_heap, shards) + index * sizeof(internal_shard) + 1);
  }
  return internal_thread_shard.index;
}

internal_heap* internal_heap_of(libmm_mspace msp) { return static_cast<internal_heap*>(msp); }

internal_block* internal_header_of(void* block) {
  internal_block* header = static_cast<internal_block*>(block) - 1;
  // Corruption or a foreign pointer.
  if (header->magic != internal_live_magic || header->shard >= internal_shard_count) platform_abort();
  return header;
}

void internal_link(internal_shard& shard, internal_block* b) {
  b->next = &shard.ring;
  b->prev = shard.ring.prev;
  shard.ring.prev->next = b;
  shard.ring.prev = b;
}

void internal_unlink(internal_block* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

// What is asked of the C library for a block of `gross` bytes with header: a
// small block is rounded up to its bin's size, so that any block of a bin fits
// any request of that bin, also after a resize. The sanitizer build asks for
// every block at its own size: the sanitizer then reports a write even one
// byte past it, which the rounding would hide.
size_t internal_system_size(size_t gross) {
  if (!libmm_keeper_checks_each_block && gross <= internal_small_limit) return (gross + 15) & ~size_t{15};
  return gross;
}

// Under the shard's lock: a kept block of the bin, or null.
internal_block* internal_take_kept(internal_kept& kept, size_t bin) {
  internal_block* b = kept.bins[bin].load(std::memory_order_relaxed);
  if (b != nullptr) {
    kept.bins[bin].store(b->next, std::memory_order_relaxed);
    kept.cached -= bin * 16;
  }
  return b;
}

// Under the shard's lock: keeps a freed block when it is small and there is
// room; false when the caller is to free it.
bool internal_keep(internal_kept& kept, internal_block* b, size_t gross) {
  if (gross > internal_small_limit) return false;
  const size_t bin = (gross + 15) / 16;
  if (kept.cached + bin * 16 > internal_cache_limit) return false;
  b->next = kept.bins[bin].load(std::memory_order_relaxed);
  kept.bins[bin].store(b, std::memory_order_relaxed);
  kept.cached += bin * 16;
  return true;
}

// Under the shard's lock: hands every kept block back to the C library. The
// bins of a shard that keeps nothing are left untouched, so that making a
// heap after a fork does not copy their pages.
void internal_drop_kept(internal_kept& kept) {
  if (kept.cached == 0) return;
  for (auto& bin : kept.bins) {
    for (internal_block* b = bin.load(std::memory_order_relaxed); b != nullptr;) {
      internal_block* next = b->next;
      platform_free(b);
      b = next;
    }
    bin.store(nullptr, std::memory_order_relaxed);
  }
  kept.cached = 0;
}

// A block of `gross` bytes with header from the system, or from the
// sanitizer build's keeper when large; null when refused.
internal_block* internal_system_block(internal_heap* heap, size_t gross) {
  if (libmm_keeper_takes(gross)) return static_cast<internal_block*>(libmm_keeper_take(heap->keeper, gross));
  return static_cast<internal_block*>(platform_malloc(internal_system_size(gross)));
}

// A freed block, already counted out, that no small bin kept.
void internal_release(internal_heap* heap, internal_block* b, size_t size) {
  const size_t gross = sizeof(internal_block) + size;
  if (libmm_keeper_takes(gross)) {
    libmm_keeper_give(heap->keeper, b, gross);
    return;
  }
  platform_free(b);
}

size_t internal_system_of(const internal_shard& shard) {
  return shard.in_use.load(std::memory_order_relaxed) +
         shard.live_blocks.load(std::memory_order_relaxed) * sizeof(internal_block);
}

size_t internal_round_up(size_t n) { return (n + internal_granule - 1) / internal_granule * internal_granule; }

// Under the shard's lock: keeps the shard's reservation within two granules
// above its system bytes, telling the heap-wide figures when it moves. Out of
// line: it runs once in many thousand calls, and the calls stay leaner.
__attribute__((noinline, cold)) void internal_reserve(internal_heap* heap, internal_shard& shard) {
  const size_t system = internal_system_of(shard);
  if (system > shard.reserved) {
    const size_t grown = internal_round_up(system);
    const size_t total = heap->reserved.fetch_add(grown - shard.reserved, std::memory_order_relaxed) + grown - shard.reserved;
    shard.reserved = grown;
    size_t peak = heap->max_reserved.load(std::memory_order_relaxed);
    while (total > peak && !heap->max_reserved.compare_exchange_weak(peak, total, std::memory_order_relaxed)) {
    }
  } else if (shard.reserved - system >= 2 * internal_granule) {
    const size_t kept = internal_round_up(system) + internal_granule;
    heap->reserved.fetch_sub(shard.reserved - kept, std::memory_order_relaxed);
    shard.reserved = kept;
  }
}

// Under the shard's lock: counts a block in (`add`) or out. The reservation
// moves only when the system bytes leave the band it keeps around them.
// This form only tells whether the reservation must move, for the callers
// that move it out of line.
template <bool add>
inline __attribute__((always_inline)) bool internal_count_leaves_band(internal_shard& shard, size_t payload) {
  const size_t live = shard.live_blocks.load(std::memory_order_relaxed) + (add ? 1 : -1);
  const size_t in_use = add ? shard.in_use.load(std::memory_order_relaxed) + payload
                            : shard.in_use.load(std::memory_order_relaxed) - payload;
  shard.live_blocks.store(live, std::memory_order_relaxed);
  shard.in_use.store(in_use, std::memory_order_relaxed);
  const size_t system = in_use + live * sizeof(internal_block);  // internal_system_of, from the values just stored
  return add ? system > shard.reserved : system + 2 * internal_granule <= shard.reserved;
}
template <bool add>
inline __attribute__((always_inline)) void internal_count(internal_heap* heap, internal_shard& shard, size_t payload) {
  if (internal_count_leaves_band<add>(shard, payload)) internal_reserve(heap, shard);
}

size_t internal_sum(internal_heap* heap, std::atomic<size_t> internal_shard::*counter) {
  size_t sum = 0;
  for (internal_shard& shard : heap->shards) sum += (shard.*counter).load(std::memory_order_relaxed);
  return sum;
}

// Empties a record for a new heap (a fresh one or a clean spare).
void internal_reset(internal_heap* heap) {
  for (uint32_t index = 0; index < internal_shard_count; ++index) {
    internal_shard& shard = heap->shards[index];
    internal_guard guard(shard.lock);
    shard.closed = false;
    shard.reserved = 0;
    internal_drop_kept(heap->kept[index]);
    shard.ring.prev = shard.ring.next = &shard.ring;
    shard.ring.size = 0;
    shard.ring.magic = 0;
    shard.ring.shard = 0;
    shard.live_blocks.store(0, std::memory_order_relaxed);
    shard.in_use.store(0, std::memory_order_relaxed);
  }
  libmm_keeper_drop(heap->keeper, false);
  heap->reserved.store(0, std::memory_order_relaxed);
  heap->max_reserved.store(0, std::memory_order_relaxed);
}

constexpr size_t internal_max_payload = SIZE_MAX / 2;

unit_flag internal_flag;

// A parse of a large document frees megabytes at the top of the C library's
// heap and takes them again for the next one; by default the library hands
// them back to the system in between, and taking them again costs a page
// fault per page. The freed top is kept up to this size instead. Setting it
// also fixes the library's mapping threshold, which would otherwise grow with
// the blocks freed: blocks below the mapping size come from the heap rather
// than from mappings of their own, made, faulted and unmapped on every
// allocation. The largest blocks there are (a 1,024 x 1,024 picture, a 4 MiB
// file, the widest class table) stay below it: it is the highest the library
// takes on 64-bit systems, and the top kept covers a freed block of that size.
constexpr int internal_trim_threshold = 32 * 1024 * 1024;
constexpr int internal_mmap_threshold = 32 * 1024 * 1024;

// A fork copies the calling thread only: a heap lock another thread held at
// that moment would stay held in the child for ever, and the child's first
// call that needs it would spin on it. So the fork waits until it holds every
// lock of the heap, and both sides let them go after it. Lock order: the
// records lock, then each record on the chain of all records, newest first,
// its shards in index order; the sanitizer build's keeper holds its own at
// the next ranks. No heap call holds two of these at once, so this order
// meets no other; the records lock held first keeps the chain from growing
// meanwhile. Nothing here allocates.
void internal_before_fork() {
  internal_records_lock.lock();
  for (internal_heap* heap = internal_all_heaps; heap != nullptr; heap = heap->all_next) {
    for (internal_shard& shard : heap->shards) shard.lock.lock();
  }
}
void internal_after_fork() {
  for (internal_heap* heap = internal_all_heaps; heap != nullptr; heap = heap->all_next) {
    for (internal_shard& shard : heap->shards) shard.lock.unlock();
  }
  internal_records_lock.unlock();
}

}  // namespace

int libmm_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (platform_strcmp(libmm_layer_version(), LIBMM_LAYER_VERSION) != 0) return false;
    constexpr platform_fork_rank rank = internal_spin_lock::rank;
    if (platform_fork_hold_with<internal_before_fork, internal_after_fork, internal_after_fork>(rank) == 0 ||
        libmm_keeper_fork_hold() == 0) {
      return false;
    }
    // Tuning only: a library that refuses keeps its defaults.
    platform_mallopt(M_TRIM_THRESHOLD, internal_trim_threshold);
    platform_mallopt(M_MMAP_THRESHOLD, internal_mmap_threshold);
    return true;
  });
}
void libmm_unit_landing() { internal_flag.landing(); }
int libmm_unit_is_cruising() { return internal_flag.is_cruising(); }

const char* libmm_layer_version() { return LIBMM_LAYER_VERSION; }

libmm_mspace libmm_create_mspace(size_t, int) {
  internal_heap* heap = nullptr;
  {
    internal_guard guard(internal_records_lock);
    if (internal_spare_heaps != nullptr) {
      heap = internal_spare_heaps;
      internal_spare_heaps = heap->kept_next;
    }
  }
  if (heap == nullptr) {
    void* memory = platform_malloc(sizeof(internal_heap) + alignof(internal_heap));
    if (memory == nullptr) return nullptr;
    const uintptr_t at = (reinterpret_cast<uintptr_t>(memory) + alignof(internal_heap) - 1) & ~(uintptr_t{alignof(internal_heap)} - 1);
    heap = new (reinterpret_cast<void*>(at)) internal_heap;
    heap->memory = memory;
    if (libmm_keeper_open(heap->keeper) == 0) {
      platform_free(memory);
      return nullptr;
    }
    internal_guard guard(internal_records_lock);
    heap->all_next = internal_all_heaps;
    internal_all_heaps = heap;
  }
  heap->kept_next = nullptr;
  internal_reset(heap);
  return heap;
}

size_t libmm_destroy_mspace(libmm_mspace msp) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr) return 0;
  // Once every shard is closed under its lock, no call in flight can still
  // change the lists, so the count below is final.
  size_t live = 0;
  for (uint32_t index = 0; index < internal_shard_count; ++index) {
    internal_shard& shard = heap->shards[index];
    internal_guard guard(shard.lock);
    shard.closed = true;
    live += shard.live_blocks.load(std::memory_order_relaxed);
    internal_drop_kept(heap->kept[index]);
  }
  libmm_keeper_drop(heap->keeper, true);
  internal_guard guard(internal_records_lock);
  internal_heap*& chain = live != 0 ? internal_kept_heaps : internal_spare_heaps;  // kept: see the header
  heap->kept_next = chain;
  chain = heap;
  return live;
}

namespace {

// Under the shard's lock: makes `b` a live block of the shard, all but its count.
inline __attribute__((always_inline)) void internal_enlist(internal_shard& shard, uint32_t index, internal_block* b,
                                                            size_t size) {
  b->size = size;
  b->magic = internal_live_magic;
  b->shard = index;
  internal_link(shard, b);
}

inline __attribute__((always_inline)) void* internal_adopt(internal_heap* heap, internal_shard& shard, uint32_t index,
                                                            internal_block* b, size_t size) {
  internal_enlist(shard, index, b, size);
  internal_count<true>(heap, shard, size);
  return b + 1;
}

// Every allocation the fast path leaves: a first one of its thread, a large
// one, a refused one, one that met the shard's lock held, or one whose bin was
// found empty under the lock (`bin_seen`), which then comes from the C library.
__attribute__((noinline)) void* internal_malloc_slow(internal_heap* heap, size_t size, bool bin_seen) {
  if (heap == nullptr || size == 0 || size > internal_max_payload) return nullptr;
  const size_t gross = sizeof(internal_block) + size;
  const uint32_t index = internal_my_shard();
  internal_shard& shard = heap->shards[index];
  if (gross <= internal_small_limit && !bin_seen) {
    internal_guard guard(shard.lock);
    if (shard.closed) return nullptr;
    if (internal_block* kept = internal_take_kept(heap->kept[index], (gross + 15) / 16)) return internal_adopt(heap, shard, index, kept, size);
  }
  internal_block* b = internal_system_block(heap, gross);
  if (b == nullptr) return nullptr;
  {
    internal_guard guard(shard.lock);
    if (!shard.closed) return internal_adopt(heap, shard, index, b, size);
  }
  internal_release(heap, b, size);  // lost the race with the heap's destruction
  return nullptr;
}

// The fast path's end when the reservation moves: under the shard's lock,
// which it lets go.
__attribute__((noinline)) void* internal_reserve_and_unlock(internal_heap* heap, internal_shard& shard, void* block) {
  internal_reserve(heap, shard);
  shard.lock.unlock();
  return block;
}

// Under the shard's lock, the block unlinked and uncounted: marks it dead and
// keeps it when there is room; false when the caller is to free it.
inline __attribute__((always_inline)) bool internal_bury(internal_kept& kept, internal_block* b, size_t size) {
  b->magic = internal_dead_magic;
  return internal_keep(kept, b, sizeof(internal_block) + size);
}

// A free that met the shard's lock held, or that moves the reservation
// (`counted`: under the lock, already unlinked and counted out).
__attribute__((noinline)) void internal_free_slow(internal_heap* heap, uint32_t index, internal_block* b, size_t size,
                                                  bool counted) {
  internal_shard& shard = heap->shards[index];
  if (counted) {
    internal_reserve(heap, shard);
  } else {
    shard.lock.lock();
    if (shard.closed) {  // the destroyed heap keeps it
      shard.lock.unlock();
      return;
    }
    internal_unlink(b);
    internal_count<false>(heap, shard, size);
  }
  const bool kept = internal_bury(heap->kept[index], b, size);
  shard.lock.unlock();
  if (!kept) internal_release(heap, b, size);
}

}  // namespace

// The common call takes a kept block of its thread's shard: one short hold of
// the shard's lock, no wait and no register to save; the rest goes out of
// line. The lock is taken and let go by hand here and in the free, as the
// slow paths are tail calls made while it is held.
void* libmm_mspace_malloc(libmm_mspace msp, size_t size) {
  internal_heap* heap = internal_heap_of(msp);
  const uint32_t offset_plus_one = internal_thread_shard.offset_plus_one;
  // One comparison refuses a size of 0 along with those too large to keep.
  if (heap == nullptr || size - 1 >= internal_small_limit - sizeof(internal_block) || offset_plus_one == 0)
    return internal_malloc_slow(heap, size, false);
  internal_shard& shard = *reinterpret_cast<internal_shard*>(reinterpret_cast<char*>(heap) + offset_plus_one - 1);
  const uint32_t index = internal_thread_shard.index;
  const size_t bin = (sizeof(internal_block) + size + 15) / 16;
  if (!shard.lock.try_lock()) return internal_malloc_slow(heap, size, false);
  internal_kept& kept = heap->kept[index];
  internal_block* b = kept.bins[bin].load(std::memory_order_relaxed);
  if (b == nullptr || shard.closed) {
    const bool closed = shard.closed;
    shard.lock.unlock();
    return closed ? nullptr : internal_malloc_slow(heap, size, true);
  }
  kept.bins[bin].store(b->next, std::memory_order_relaxed);
  kept.cached -= bin * 16;
  internal_enlist(shard, index, b, size);
  if (internal_count_leaves_band<true>(shard, size)) return internal_reserve_and_unlock(heap, shard, b + 1);
  shard.lock.unlock();
  return b + 1;
}

void libmm_mspace_free(libmm_mspace msp, void* block) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr || block == nullptr) return;
  internal_block* b = static_cast<internal_block*>(block) - 1;
  // The magic and the shard index read and checked as one word: the magic
  // must match and the index be below the shard count (else corruption or a
  // foreign pointer).
  static_assert(offsetof(internal_block, shard) == offsetof(internal_block, magic) + 4);
  uint64_t tag;
  std::memcpy(&tag, &b->magic, sizeof tag);
  tag ^= internal_live_magic;
  if (((tag >> 32) | (tag << 32)) >= internal_shard_count) platform_abort();
  const uint32_t index = static_cast<uint32_t>(tag >> 32);
  internal_shard& shard = heap->shards[index];
  const size_t size = b->size;
  if (!shard.lock.try_lock()) return internal_free_slow(heap, index, b, size, false);
  if (shard.closed) {  // the destroyed heap keeps it
    shard.lock.unlock();
    return;
  }
  internal_unlink(b);
  if (internal_count_leaves_band<false>(shard, size)) return internal_free_slow(heap, index, b, size, true);
  const bool kept = internal_bury(heap->kept[index], b, size);
  shard.lock.unlock();
  if (!kept) internal_release(heap, b, size);
}

void* libmm_mspace_realloc(libmm_mspace msp, void* block, size_t size) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr) return nullptr;
  if (block == nullptr) return libmm_mspace_malloc(msp, size);
  if (size == 0) {
    libmm_mspace_free(msp, block);
    return nullptr;
  }
  if (size > internal_max_payload) return nullptr;
  internal_block* old = internal_header_of(block);
  const size_t old_size = old->size;
  internal_shard& shard = heap->shards[old->shard];
  const size_t old_gross = sizeof(internal_block) + old_size, gross = sizeof(internal_block) + size;
  if ((gross <= internal_small_limit && old_gross <= internal_small_limit) || libmm_keeper_takes(gross) ||
      libmm_keeper_takes(old_gross)) {
    // Within its bin's size a small block is resized where it is (under the
    // sanitizer only to its own size); into another bin it moves, to a kept
    // block when there is one. A block mapped on its own moves too.
    if (gross <= internal_small_limit && old_gross <= internal_small_limit &&
        internal_system_size(old_gross) == internal_system_size(gross)) {
      internal_guard guard(shard.lock);
      if (shard.closed) return nullptr;
      old->size = size;
      internal_count<false>(heap, shard, old_size);
      internal_count<true>(heap, shard, size);
      return block;
    }
    void* moved = libmm_mspace_malloc(msp, size);
    if (moved == nullptr) return nullptr;
    platform_memcpy(moved, block, old_size < size ? old_size : size);
    libmm_mspace_free(msp, block);
    return moved;
  }
  // Unlink first: realloc may move the block, and the list must never point
  // at freed memory. The block stays counted meanwhile, so a destruction in
  // between keeps the heap; on failure it is linked back untouched.
  {
    internal_guard guard(shard.lock);
    if (shard.closed) return nullptr;
    internal_unlink(old);
  }
  auto* b = static_cast<internal_block*>(platform_realloc(old, internal_system_size(sizeof(internal_block) + size)));
  internal_guard guard(shard.lock);
  if (b == nullptr) {
    internal_link(shard, old);
    return nullptr;
  }
  b->size = size;
  internal_link(shard, b);
  internal_count<false>(heap, shard, old_size);
  internal_count<true>(heap, shard, size);
  return b + 1;
}

size_t libmm_mspace_block_size(const void* block) { return internal_header_of(const_cast<void*>(block))->size; }

int libmm_mspace_trim(libmm_mspace, size_t) { return 0; }

size_t libmm_mspace_footprint(libmm_mspace msp) {
  internal_heap* heap = internal_heap_of(msp);
  return heap == nullptr ? 0 : internal_sum(heap, &internal_shard::in_use) + internal_sum(heap, &internal_shard::live_blocks) * sizeof(internal_block);
}

size_t libmm_mspace_max_footprint(libmm_mspace msp) {
  size_t max_system = 0, system = 0, in_use = 0;
  libmm_mspace_malloc_stats_extra(msp, &max_system, &system, &in_use);
  return max_system;
}

int libmm_mspace_track_large_chunks(libmm_mspace msp, int) { return msp == nullptr ? 0 : 1; }

void libmm_mspace_malloc_stats_extra(libmm_mspace msp, size_t* max_system, size_t* system, size_t* in_use) {
  internal_heap* heap = internal_heap_of(msp);
  if (max_system == nullptr || system == nullptr || in_use == nullptr) return;
  if (heap == nullptr) {
    *max_system = *system = *in_use = 0;
    return;
  }
  *in_use = internal_sum(heap, &internal_shard::in_use);
  *system = *in_use + internal_sum(heap, &internal_shard::live_blocks) * sizeof(internal_block);
  // The shards are read one after another, so their sum can run ahead of the
  // peak read here; the peak never reads below it.
  const size_t peak = heap->max_reserved.load(std::memory_order_relaxed);
  *max_system = peak > *system ? peak : *system;
}

size_t libmm_mspace_live_blocks(libmm_mspace msp, size_t* bytes) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr) {
    if (bytes != nullptr) *bytes = 0;
    return 0;
  }
  if (bytes != nullptr) *bytes = internal_sum(heap, &internal_shard::in_use);
  return internal_sum(heap, &internal_shard::live_blocks);
}

void libmm_mspace_visit_live(libmm_mspace msp, void (*visit)(const void*, size_t, void*), void* user) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr || visit == nullptr) return;
  for (internal_shard& shard : heap->shards) {
    internal_guard guard(shard.lock);
    for (internal_block* b = shard.ring.next; b != &shard.ring; b = b->next) visit(b + 1, b->size, user);
  }
}
