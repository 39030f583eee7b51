// The two process-wide registries behind the exported interface's integer
// handles: contexts (one per running controller, each an owner-checked
// try-lock around the controller's manager) and argument pools (the heap
// blocks one command pop hands out, freed together by the client).
//
// A handle is (generation << 24) | (row index XOR the registry's 24-bit key).
// Every row keeps its own generation, 1 to 255, stepped each time the row is
// handed out again, so a handle is never 0 and a stale handle fails even when
// its row is in use again (until the same row has been handed out 255 more
// times). Both registries may be used from any thread; each holds its own
// recursive mutex only for a lookup or an update, and a fork holds both. A
// context acquired by a thread of the parent stays acquired in a forked
// child, where it is refused, never waited for.
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(ctxlib);

// A context's buffer: size in bytes and the pointer, as given at creation.
struct ctxlib_buffer_t {
  int32_t size;
  void* data;
};

// Most rows a registry holds (indexes stay within 24 bits).
constexpr uint32_t ctxlib_max_rows = 0xFFFFE0;

// --- contexts ---------------------------------------------------------------

// A new free context over `object` (not 0) with an optional buffer (a size of
// 0, or a size above 0 with a pointer). 1 and the handle in `*handle`; 0,
// nothing made and `*handle` untouched, for bad arguments, a full registry or
// an exhausted heap.
int ctxlib_context_create(uint32_t object, int32_t buffer_size, void* buffer, int32_t* handle);

// Frees the context's row. Only while the calling thread holds the context;
// 1, or 0 with nothing changed.
int ctxlib_context_destroy(int32_t handle);

// 1 when `handle` names a live context.
int ctxlib_context_is(int32_t handle);

// Takes the context for the calling thread when it is free. 0 at once, never
// waiting, when it is held already (by any thread, this one included) or the
// handle is stale.
int ctxlib_context_acquire(int32_t handle);

// The acquired flag of a live context; 0 for a stale handle.
int ctxlib_context_is_acquire(int32_t handle);

// The object of a context the calling thread holds; 0 otherwise.
uint32_t ctxlib_context_get_object_ref(int32_t handle);

// Copies the buffer of a context the calling thread holds into `*buffer`. 1,
// or 0 with `*buffer` untouched.
int ctxlib_context_get_buffer_ref(int32_t handle, ctxlib_buffer_t* buffer);

// Frees a context the calling thread holds. 1, or 0 with nothing changed.
int ctxlib_context_release(int32_t handle);

// --- argument pools -----------------------------------------------------------

// A new empty pool. 1 and its id in `*id`; 0 with nothing left behind and
// `*id` untouched.
int ctxlib_mempool_create(int32_t* id);

// Frees every block of the pool and its row. 1, or 0 for an id that names no
// live pool (a pool freed twice fails the second time without effect). While
// a context lives the blocks are kept (up to 4,096 blocks, 32 MiB) for the
// next allocations of the same sizes, newest first; the last context's end
// frees them. Under AddressSanitizer a kept block stays poisoned until
// destroyed pools have given back blocks of ctxlib_sanitizer_quarantine_bytes
// after it, of any size, and the oldest goes first, so that a read of it
// after the next pops is reported.
int ctxlib_mempool_destroy(int32_t id);

// Under AddressSanitizer, how many bytes of destroyed pools' blocks are given
// back after a kept argument block before a pool gets it: a block of 1 MiB
// popped every turn comes back after 64 turns, smaller ones after more.
constexpr uint64_t ctxlib_sanitizer_quarantine_bytes = uint64_t{64} << 20;

// A block of `size` bytes (1 to 0x7FFFFFFE, contents undefined) in the pool,
// its size added to the pool's byte count; null on any failure, nothing
// changed.
void* ctxlib_mempool_allocate(int32_t id, uint32_t size);

// As ctxlib_mempool_allocate for each of the `count` sizes under one lock,
// into blocks[i]; a size of 0 asks for no block and gets null. 0 on any
// failure, every block then null and the pool as it was.
int ctxlib_mempool_allocate_blocks(int32_t id, uint32_t count, const uint32_t* sizes, void** blocks);

// Gives one block of the pool back and subtracts `size`, which must be 1 to
// 0x7FFFFFFE and no more than the pool's byte count. 1, or 0 with nothing
// changed.
int ctxlib_mempool_deallocate(int32_t id, void* block, uint32_t size);

// The number of live pools and the sum of their byte counts (saturated at
// INT32_MAX). 1, or 0 when an output is null or the unit is not up.
int ctxlib_mempool_get_unfreed_info(int32_t* pools, int32_t* bytes);

// Test hook: the row capacity of the context (0) or pool (1) table.
uint32_t ctxlib_test_get_capacity(int registry);
