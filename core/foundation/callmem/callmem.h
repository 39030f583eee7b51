// The runtime's single heap. Every allocation of the runtime, and of the
// libraries linked into it that take allocation hooks, comes from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(callmem);

// A block of count × size bytes, contents undefined. Null when the product,
// computed in 64 bits, is not in 1..0x7FFFFFFE, when the heap is not up, or
// when it is exhausted. The tags are accepted and ignored.
void* callmem_allocate_func(uint32_t count, uint32_t size, const char* text_tag, int line_tag);

// Resizes `block` to count × size bytes. A null block is allocated; a product
// of 0 frees the block and returns null; null with the block untouched when the
// product exceeds 0x7FFFFFFE or the heap is exhausted.
void* callmem_reallocate_func(void* block, uint32_t count, uint32_t size, const char* text_tag, int line_tag);

// Frees a block of the heap; null is ignored.
void callmem_deallocate_func(void* block, const char* text_tag, int line_tag);

#define callmem_allocate(count, size) callmem_allocate_func((count), (size), "UNKNOWN", 0)
#define callmem_reallocate(block, count, size) callmem_reallocate_func((block), (count), (size), "UNKNOWN", 0)
#define callmem_deallocate(block) callmem_deallocate_func((block), "UNKNOWN", 0)

// Fills `length` bytes with the low 8 bits of `value`; the buffer, null for null.
void* callmem_set(void* buffer, int value, uint32_t length);
// Zeroes a buffer in a way the compiler may not drop (seed and hash state).
void callmem_zero_secure(void* buffer, uint32_t length);
// Copy (no overlap) / overlap-safe move; the destination, or null when either
// pointer is null (nothing copied).
void* callmem_copy(void* destination, const void* source, uint32_t length);
void* callmem_move(void* destination, const void* source, uint32_t length);
// -1, 0 or 1 by byte comparison; -2 when either pointer is null.
int callmem_compare(const void* a, const void* b, uint32_t length);

// Figures of the heap: payload bytes and blocks in use, and the peak of the
// bytes it took from the C library. All 0 while the heap is not up.
struct callmem_usage_t {
  uint64_t bytes_in_use;
  uint64_t blocks_in_use;
  uint64_t peak_system_bytes;
};
void callmem_get_usage(callmem_usage_t* usage);

// Blocks that were still live at the last landing (reported and kept).
uint64_t callmem_get_leaked_blocks_at_landing();

// The allocating calls of this thread the heap refused (exhausted, not up,
// or a test's failure below), never a size out of range: a caller compares
// the count before and after a step to tell the heap's failure from its
// input's.
uint64_t callmem_refused_on_thread();

// Test hook: the n-th allocating call from now (allocate, or reallocate to a
// non-zero size) fails as on exhaustion; 0 disarms. Affects every thread.
void callmem_test_fail_nth(uint32_t n);
// Test hook: 1 while a failure is armed and has not fired yet.
int callmem_test_fail_pending();
// Test hook: `watch` sees every block the runtime lets go of (freed, or left
// by a resize) with its payload size, before the heap takes it back, so that
// a test can tell what a released block still held; null stops it. While a
// watch is set every resize moves its block. Affects every thread: `watch`
// must be safe to call from any of them and must not call the heap.
using callmem_release_watch_t = void (*)(const void* block, uint32_t size);
void callmem_test_watch_releases(callmem_release_watch_t watch);

// --- C++ helpers for runtime code --------------------------------------------

// While one lives on a thread, every block that thread lets go of (freed, or
// left by a resize, which then always moves) is overwritten first as by
// callmem_zero_secure: for work whose scratch memory may hold a secret, such
// as parsing an answer that carries credentials. Scopes nest.
class callmem_wipe_scope {
 public:
  callmem_wipe_scope();
  ~callmem_wipe_scope();
  // Neither copied nor moved (no copy is declared either).
  callmem_wipe_scope(callmem_wipe_scope&&) = delete;
};

// Typed allocation of `count` objects of T (trivially constructible types only).
template <class T>
T* callmem_allocate_array(uint32_t count) {
  static_assert(std::is_trivially_default_constructible_v<T>);
  if (count > 0x7FFFFFFEu / sizeof(T)) return nullptr;
  return static_cast<T*>(callmem_allocate(count, sizeof(T)));
}

// Frees a heap block when it goes out of scope, unless released.
struct callmem_deleter {
  void operator()(void* block) const { callmem_deallocate(block); }
};
template <class T>
using callmem_ptr = std::unique_ptr<T, callmem_deleter>;
