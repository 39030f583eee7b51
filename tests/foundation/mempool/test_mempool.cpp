/*
 * Drives the memory pool through its C interface: the block limit, refused arguments,
 * reallocation, injected allocation failures, and passing blocks from one pool to another. Each
 * test gets a fresh pool. The fixture compares the heap byte count after destroying that pool with
 * the count taken before creating it, so a leaked block fails the test even where the body checks
 * only return values and counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "testkit.h"

namespace {

class Pool : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE};
  mempool_object_t pool_ = 0;
  // Taken once the units are up but before the pool exists, so memory of the pool itself also
  // shows up if destroying it leaves any behind.
  uint64_t baseline_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    baseline_ = testkit_heap_bytes();
    pool_ = mempool_object_create();
    ASSERT_NE(pool_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(mempool_object_destroy(pool_), 1);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }
};

TEST_F(Pool, HoldsAtMost65536Blocks) {
  for (uint32_t i = 0; i < mempool_max_blocks; ++i) ASSERT_NE(mempool_allocate(pool_, 1), nullptr) << i;
  const uint64_t full = testkit_heap_bytes();
  EXPECT_EQ(mempool_allocate(pool_, 1), nullptr);
  // Passing a null block to reallocate must not get round the limit either. Neither refusal may
  // leave bytes on the heap, which the comparison with full checks.
  EXPECT_EQ(mempool_reallocate(pool_, nullptr, 1), nullptr);
  EXPECT_EQ(testkit_heap_bytes(), full);
  EXPECT_EQ(mempool_get_block_count(pool_), 65536);
  EXPECT_EQ(mempool_clear(pool_), 1);
  EXPECT_EQ(mempool_get_block_count(pool_), 0);
}

TEST_F(Pool, RefusesBadSizesAndHandles) {
  EXPECT_EQ(mempool_allocate(pool_, 0), nullptr);
  EXPECT_EQ(mempool_allocate(pool_, 0x7FFFFFFF), nullptr);
  EXPECT_EQ(mempool_allocate(0, 8), nullptr);
  EXPECT_EQ(mempool_clear(0), 0);
  // Nonzero but one off the live handle, so a test against zero alone would not refuse it.
  EXPECT_EQ(mempool_object_is(pool_ + 1), 0);
  EXPECT_EQ(mempool_get_block_count(pool_), 0);
}

TEST_F(Pool, ReallocateKeepsOrderAndOwnership) {
  auto* a = static_cast<char*>(mempool_allocate(pool_, 4));
  void* b = mempool_allocate(pool_, 4);
  void* c = mempool_allocate(pool_, 4);
  memcpy(a, "abc", 4);
  // Growing from 4 to 4096 bytes may move the block, so the result replaces a. The pool has to
  // swap its entry rather than add one: the count stays 3.
  a = static_cast<char*>(mempool_reallocate(pool_, a, 4096));
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(mempool_get_block_count(pool_), 3);

  mempool_object_t other = mempool_object_create();
  void* foreign = mempool_allocate(other, 4);
  // Ownership is per pool: a live block of other is refused here and still belongs to other
  // afterwards.
  EXPECT_EQ(mempool_deallocate(pool_, foreign), 0);
  EXPECT_EQ(mempool_reallocate(pool_, foreign, 8), nullptr);
  EXPECT_EQ(mempool_deallocate(pool_, nullptr), 0);
  EXPECT_EQ(mempool_object_destroy(other), 1);

  EXPECT_EQ(mempool_reallocate(pool_, b, 0), nullptr);  // size 0 frees
  EXPECT_EQ(mempool_get_block_count(pool_), 2);
  EXPECT_EQ(mempool_deallocate(pool_, b), 0);  // no longer in the pool
  EXPECT_EQ(mempool_deallocate(pool_, c), 1);
  EXPECT_EQ(mempool_deallocate(pool_, a), 1);
  EXPECT_EQ(mempool_get_block_count(pool_), 0);
}

TEST_F(Pool, FailedAllocationsLeaveThePoolAsItWas) {
  void* a = mempool_allocate(pool_, 16);
  ASSERT_NE(a, nullptr);
  callmem_test_fail_nth(1);  // the block itself
  EXPECT_EQ(mempool_allocate(pool_, 16), nullptr);
  EXPECT_EQ(mempool_get_block_count(pool_), 1);
  std::vector<void*> blocks;
  // One block plus these 31 makes 32, so the next allocation needs two steps: the block, then a
  // larger array.
  for (int i = 0; i < 31; ++i) blocks.push_back(mempool_allocate(pool_, 1));
  EXPECT_EQ(mempool_get_block_count(pool_), 32);
  const uint64_t before = testkit_heap_bytes();
  callmem_test_fail_nth(2);  // the array growth to 64 entries fails
  EXPECT_EQ(mempool_allocate(pool_, 1), nullptr);
  EXPECT_EQ(mempool_get_block_count(pool_), 32);
  // The new block already existed when the array growth failed, so it must have been freed again.
  EXPECT_EQ(testkit_heap_bytes(), before);
  callmem_test_fail_nth(1);
  EXPECT_EQ(mempool_reallocate(pool_, a, 1 << 20), nullptr);  // the block stays valid in the pool
  EXPECT_EQ(mempool_deallocate(pool_, a), 1);
}

// A destroyed pool offers each block with its size, in order; the blocks the
// keeper takes stay allocated, the others are freed with the pool. A block
// adopted by a pool is the pool's as if allocated there.
TEST_F(Pool, HandsItsBlocksOnAndAdoptsOthers) {
  mempool_object_t other = mempool_object_create();
  ASSERT_NE(other, 0u);
  void* a = mempool_allocate(other, 8);
  void* b = mempool_allocate(other, 16);
  a = mempool_reallocate(other, a, 24);  // the size offered is the latest
  ASSERT_NE(a, nullptr);
  struct offered {
    std::vector<std::pair<void*, uint32_t>> blocks;
    void* wanted;
  } seen{{}, b};
  const uint64_t before = testkit_heap_bytes();
  // Refused without a callback, and other must survive that, since the next call uses it.
  EXPECT_EQ(mempool_object_destroy_keeping(other, nullptr, nullptr), 0);
  ASSERT_EQ(mempool_object_destroy_keeping(
                other,
                [](void* context, void* block, uint32_t size) {
                  auto* s = static_cast<offered*>(context);
                  s->blocks.emplace_back(block, size);
                  return block == s->wanted ? 1 : 0;
                },
                &seen),
            1);
  EXPECT_EQ(mempool_object_is(other), 0);
  ASSERT_EQ(seen.blocks.size(), 2u);
  EXPECT_EQ(seen.blocks[0], std::make_pair(a, 24u));
  EXPECT_EQ(seen.blocks[1], std::make_pair(b, 16u));
  EXPECT_GT(testkit_heap_bytes(), baseline_);
  EXPECT_LT(testkit_heap_bytes(), before);

  EXPECT_EQ(mempool_adopt(pool_, nullptr, 16), 0);
  EXPECT_EQ(mempool_adopt(pool_, b, 0), 0);
  EXPECT_EQ(mempool_adopt(0, b, 16), 0);
  // After other is gone no pool owns b, and the refused calls must not change that. Without this
  // adoption b would leak.
  ASSERT_EQ(mempool_adopt(pool_, b, 16), 1);
  EXPECT_EQ(mempool_get_block_count(pool_), 1);
  EXPECT_EQ(mempool_deallocate(pool_, b), 1);  // freed by the pool: the heap is back at its baseline
}

}  // namespace
