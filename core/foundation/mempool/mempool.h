// A pool of heap blocks freed together. A pool has no lock: its user
// serialises the calls on one pool, so a forked child finds none held.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(mempool);

using mempool_object_t = rootclass_object_t;

constexpr uint32_t mempool_max_blocks = 65536;

// A new empty pool; 0 on failure.
mempool_object_t mempool_object_create();
// Frees every block, the block array, then the pool. 1/0.
int mempool_object_destroy(mempool_object_t pool);
// Called for each block when a pool is destroyed keeping blocks: 1 takes the
// block (now the caller's heap block), 0 lets the pool free it.
using mempool_keep_fn = int (*)(void* context, void* block, uint32_t size);
// As mempool_object_destroy, but offers each block with its size to `keep`
// first, in the pool's order. 1/0 (0 for a bad handle or a null `keep`).
int mempool_object_destroy_keeping(mempool_object_t pool, mempool_keep_fn keep, void* context);
int mempool_object_is(mempool_object_t pool);
// Frees every block and the array; the pool stays, empty. 1, 0 for a bad handle.
int mempool_clear(mempool_object_t pool);
// Number of blocks the pool holds; -1 for a bad handle.
int32_t mempool_get_block_count(mempool_object_t pool);

// A new block of size bytes (1..0x7FFFFFFE, contents undefined) owned by the
// pool; null on a bad handle or size, on exhaustion or at 65,536 blocks.
void* mempool_allocate(mempool_object_t pool, uint32_t size);
// Makes the heap block of `size` bytes (1..0x7FFFFFFE) the caller allocated
// one of the pool's, as if allocated there. 1, or 0 with the block still the
// caller's (bad handle, null block, bad size, no room).
int mempool_adopt(mempool_object_t pool, void* block, uint32_t size);
// size 0 frees `block` (null result); a null block allocates; otherwise
// resizes, keeping the block in place in the pool's order. Null, with the pool
// unchanged, for a block not in the pool or on failure.
void* mempool_reallocate(mempool_object_t pool, void* block, uint32_t size);
// Removes the block from the pool and frees it. 1, or 0 when null or not in
// this pool.
int mempool_deallocate(mempool_object_t pool, void* block);
