#include "libmm/libmm.h"

#include <atomic>
#include <new>

#include "platform/unit.h"

namespace {

constexpr uint64_t internal_live_magic = 0x5a50525448454150ull;  // a live block
constexpr uint64_t internal_dead_magic = 0x6465616468656170ull;  // a freed block

// Every block starts with this header; 32 bytes keep the payload 16-aligned.
struct alignas(16) internal_block {
  internal_block* prev;
  internal_block* next;
  size_t size;
  uint64_t magic;
};
static_assert(sizeof(internal_block) == 32);

struct internal_heap {
  internal_block ring;  // sentinel of the circular list of live blocks, oldest first
  std::atomic<size_t> live_blocks{0};
  std::atomic<size_t> in_use{0};       // payload bytes
  std::atomic<size_t> system{0};       // payload plus headers
  std::atomic<size_t> max_system{0};
  internal_heap* kept_next = nullptr;  // chain of heaps kept at destruction
};

// Heaps destroyed with live blocks stay reachable from here, for ever.
internal_heap* internal_kept_heaps = nullptr;

internal_heap* internal_heap_of(libmm_mspace msp) { return static_cast<internal_heap*>(msp); }

internal_block* internal_header_of(void* block) {
  internal_block* header = static_cast<internal_block*>(block) - 1;
  if (header->magic != internal_live_magic) platform_abort();  // corruption or a foreign pointer
  return header;
}

void internal_link(internal_heap* heap, internal_block* b) {
  b->next = &heap->ring;
  b->prev = heap->ring.prev;
  heap->ring.prev->next = b;
  heap->ring.prev = b;
}

void internal_unlink(internal_block* b) {
  b->prev->next = b->next;
  b->next->prev = b->prev;
}

// The caller serialises every heap call, so the counters are updated with
// plain loads and stores; they are atomics only so that readers on other
// threads see whole values.
void internal_count(internal_heap* heap, size_t payload, bool add) {
  const size_t gross = payload + sizeof(internal_block);
  auto bump = [add](std::atomic<size_t>& counter, size_t by) {
    const size_t now = counter.load(std::memory_order_relaxed);
    counter.store(add ? now + by : now - by, std::memory_order_relaxed);
  };
  bump(heap->live_blocks, 1);
  bump(heap->in_use, payload);
  bump(heap->system, gross);
  const size_t system = heap->system.load(std::memory_order_relaxed);
  if (system > heap->max_system.load(std::memory_order_relaxed)) heap->max_system.store(system, std::memory_order_relaxed);
}

constexpr size_t internal_max_payload = SIZE_MAX / 2;

unit_flag internal_flag;

}  // namespace

int libmm_unit_takeoff() {
  return internal_flag.takeoff([] { return platform_strcmp(libmm_layer_version(), LIBMM_LAYER_VERSION) == 0; });
}
void libmm_unit_landing() { internal_flag.landing(); }
int libmm_unit_is_cruising() { return internal_flag.is_cruising(); }

const char* libmm_layer_version() { return LIBMM_LAYER_VERSION; }

libmm_mspace libmm_create_mspace(size_t, int) {
  void* memory = platform_malloc(sizeof(internal_heap));
  if (memory == nullptr) return nullptr;
  internal_heap* heap = new (memory) internal_heap;
  heap->ring.prev = heap->ring.next = &heap->ring;
  heap->ring.size = 0;
  heap->ring.magic = 0;
  return heap;
}

size_t libmm_destroy_mspace(libmm_mspace msp) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr) return 0;
  size_t live = heap->live_blocks.load();
  if (live != 0) {  // kept: see the header
    heap->kept_next = internal_kept_heaps;
    internal_kept_heaps = heap;
    return live;
  }
  heap->~internal_heap();
  platform_free(heap);
  return 0;
}

void* libmm_mspace_malloc(libmm_mspace msp, size_t size) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr || size == 0 || size > internal_max_payload) return nullptr;
  auto* b = static_cast<internal_block*>(platform_malloc(sizeof(internal_block) + size));
  if (b == nullptr) return nullptr;
  b->size = size;
  b->magic = internal_live_magic;
  internal_link(heap, b);
  internal_count(heap, size, true);
  return b + 1;
}

void libmm_mspace_free(libmm_mspace msp, void* block) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr || block == nullptr) return;
  internal_block* b = internal_header_of(block);
  internal_unlink(b);
  internal_count(heap, b->size, false);
  b->magic = internal_dead_magic;
  platform_free(b);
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
  size_t old_size = old->size;
  // Unlink first: realloc may move the block, and the list must never point
  // at freed memory. On failure the old block is linked back untouched.
  internal_unlink(old);
  auto* b = static_cast<internal_block*>(platform_realloc(old, sizeof(internal_block) + size));
  if (b == nullptr) {
    internal_link(heap, old);
    return nullptr;
  }
  b->size = size;
  internal_link(heap, b);
  internal_count(heap, old_size, false);
  internal_count(heap, size, true);
  return b + 1;
}

int libmm_mspace_trim(libmm_mspace, size_t) { return 0; }

size_t libmm_mspace_footprint(libmm_mspace msp) {
  internal_heap* heap = internal_heap_of(msp);
  return heap == nullptr ? 0 : heap->system.load(std::memory_order_relaxed);
}

size_t libmm_mspace_max_footprint(libmm_mspace msp) {
  internal_heap* heap = internal_heap_of(msp);
  return heap == nullptr ? 0 : heap->max_system.load(std::memory_order_relaxed);
}

int libmm_mspace_track_large_chunks(libmm_mspace msp, int) { return msp == nullptr ? 0 : 1; }

void libmm_mspace_malloc_stats_extra(libmm_mspace msp, size_t* max_system, size_t* system, size_t* in_use) {
  internal_heap* heap = internal_heap_of(msp);
  if (max_system == nullptr || system == nullptr || in_use == nullptr) return;
  if (heap == nullptr) {
    *max_system = *system = *in_use = 0;
    return;
  }
  *max_system = heap->max_system.load(std::memory_order_relaxed);
  *system = heap->system.load(std::memory_order_relaxed);
  *in_use = heap->in_use.load(std::memory_order_relaxed);
}

size_t libmm_mspace_live_blocks(libmm_mspace msp, size_t* bytes) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr) {
    if (bytes != nullptr) *bytes = 0;
    return 0;
  }
  if (bytes != nullptr) *bytes = heap->in_use.load(std::memory_order_relaxed);
  return heap->live_blocks.load(std::memory_order_relaxed);
}

void libmm_mspace_visit_live(libmm_mspace msp, void (*visit)(const void*, size_t, void*), void* user) {
  internal_heap* heap = internal_heap_of(msp);
  if (heap == nullptr || visit == nullptr) return;
  for (internal_block* b = heap->ring.next; b != &heap->ring; b = b->next) visit(b + 1, b->size, user);
}
