#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "ctxlib_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_CTXLIB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_CTXLIB_ASAN 1
#endif
#endif

namespace {

using Contexts = ctxlib_test;
using Pools = ctxlib_test;

// How many bytes of blocks destroyed pools give back after a kept block
// before a pool gets it.
#ifdef TEST_CTXLIB_ASAN
constexpr uint64_t quarantine = ctxlib_sanitizer_quarantine_bytes;
#else
constexpr uint64_t quarantine = 0;
#endif

#ifdef TEST_CTXLIB_ASAN
// One pop's arguments: a new pool with a block of each size, written.
struct popped {
  int32_t pool = 0;
  std::vector<char*> blocks;
};
popped pop(std::initializer_list<uint32_t> sizes) {
  popped p;
  EXPECT_EQ(ctxlib_mempool_create(&p.pool), 1);
  for (uint32_t size : sizes) {
    p.blocks.push_back(static_cast<char*>(ctxlib_mempool_allocate(p.pool, size)));
    if (p.blocks.back() != nullptr) memset(p.blocks.back(), 0x5A, size);
  }
  return p;
}

// A pop whose pool the client has freed again; the blocks it had.
std::vector<char*> turn(std::initializer_list<uint32_t> sizes) {
  const popped p = pop(sizes);
  EXPECT_EQ(ctxlib_mempool_destroy(p.pool), 1);
  return p.blocks;
}
#endif

// A turn that brings every block kept so far out of quarantine: a block too
// large to keep, given back (unwritten, so that its pages are never touched).
void age_kept() {
  if (quarantine == 0) return;
  int32_t pool = 0;
  ASSERT_EQ(ctxlib_mempool_create(&pool), 1);
  EXPECT_NE(ctxlib_mempool_allocate(pool, static_cast<uint32_t>(quarantine)), nullptr);
  EXPECT_EQ(ctxlib_mempool_destroy(pool), 1);
}

TEST_F(Contexts, CreationRefusesBadArguments) {
  int32_t handle = 77;
  char buffer[4];
  EXPECT_EQ(ctxlib_context_create(0, 0, nullptr, &handle), 0);
  EXPECT_EQ(ctxlib_context_create(5, 4, nullptr, &handle), 0);
  EXPECT_EQ(ctxlib_context_create(5, -1, buffer, &handle), 0);
  EXPECT_EQ(ctxlib_context_create(5, 0, nullptr, nullptr), 0);
  EXPECT_EQ(handle, 77);
  EXPECT_EQ(ctxlib_test_get_capacity(0), 0u);
}

TEST_F(Contexts, OnlyTheHolderUsesAndReleases) {
  char buffer[8];
  int32_t h = 0;
  ASSERT_EQ(ctxlib_context_create(42, 8, buffer, &h), 1);
  EXPECT_NE(h, 0);
  EXPECT_EQ(ctxlib_context_is(h), 1);
  EXPECT_EQ(ctxlib_context_get_object_ref(h), 0u);  // not held yet
  EXPECT_EQ(ctxlib_context_destroy(h), 0);          // destroying needs the hold
  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  EXPECT_EQ(ctxlib_context_acquire(h), 0);  // no re-entry, no waiting
  EXPECT_EQ(ctxlib_context_is_acquire(h), 1);
  EXPECT_EQ(ctxlib_context_get_object_ref(h), 42u);
  ctxlib_buffer_t got{};
  ASSERT_EQ(ctxlib_context_get_buffer_ref(h, &got), 1);
  EXPECT_EQ(got.size, 8);
  EXPECT_EQ(got.data, buffer);

  int other[4] = {-1, -1, -1, -1};
  std::thread([&] {
    other[0] = ctxlib_context_acquire(h);
    other[1] = ctxlib_context_release(h);
    other[2] = static_cast<int>(ctxlib_context_get_object_ref(h));
    other[3] = ctxlib_context_destroy(h);
  }).join();
  EXPECT_EQ(other[0], 0);
  EXPECT_EQ(other[1], 0);
  EXPECT_EQ(other[2], 0);
  EXPECT_EQ(other[3], 0);

  EXPECT_EQ(ctxlib_context_release(h), 1);
  EXPECT_EQ(ctxlib_context_release(h), 0);
  EXPECT_EQ(ctxlib_context_is_acquire(h), 0);
  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  EXPECT_EQ(ctxlib_context_destroy(h), 1);
  EXPECT_EQ(ctxlib_context_is(h), 0);
  EXPECT_EQ(ctxlib_test_get_capacity(0), 0u);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

// A row handed out again never answers to the handle it gave before, however
// many times it is reused within the generation span.
TEST_F(Contexts, AStaleHandleFailsEveryOperationWhileItsRowIsReused) {
  int32_t first = 0, second = 0;
  ASSERT_EQ(ctxlib_context_create(1, 0, nullptr, &first), 1);
  ASSERT_EQ(ctxlib_context_create(2, 0, nullptr, &second), 1);
  EXPECT_NE(first, second);
  std::set<int32_t> seen{first};
  int32_t stale = first;
  for (int round = 0; round < 254; ++round) {
    ASSERT_EQ(ctxlib_context_acquire(stale), 1);
    ASSERT_EQ(ctxlib_context_destroy(stale), 1);
    int32_t again = 0;
    ASSERT_EQ(ctxlib_context_create(3, 0, nullptr, &again), 1);
    EXPECT_NE(again, 0);
    EXPECT_TRUE(seen.insert(again).second) << "handle repeated in round " << round;
    // The earlier handle of the same row fails everything.
    for (int32_t old : seen) {
      if (old == again) continue;
      EXPECT_EQ(ctxlib_context_is(old), 0);
      EXPECT_EQ(ctxlib_context_acquire(old), 0);
      EXPECT_EQ(ctxlib_context_is_acquire(old), 0);
      EXPECT_EQ(ctxlib_context_release(old), 0);
      EXPECT_EQ(ctxlib_context_destroy(old), 0);
    }
    stale = again;
  }
  for (int32_t h : {stale, second}) {
    ASSERT_EQ(ctxlib_context_acquire(h), 1);
    ASSERT_EQ(ctxlib_context_destroy(h), 1);
  }
  EXPECT_EQ(ctxlib_test_get_capacity(0), 0u);
}

TEST_F(Contexts, ForeignAndOutOfRangeHandlesFail) {
  int32_t h = 0;
  ASSERT_EQ(ctxlib_context_create(9, 0, nullptr, &h), 1);
  const uint32_t u = static_cast<uint32_t>(h);
  for (uint32_t bad : {0u, u ^ 0x1u, u ^ 0x00800000u, u + 0x01000000u, u & 0x00FFFFFFu, 0xFFFFFFFFu}) {
    if (bad == u) continue;
    EXPECT_EQ(ctxlib_context_is(static_cast<int32_t>(bad)), 0) << bad;
    EXPECT_EQ(ctxlib_context_acquire(static_cast<int32_t>(bad)), 0) << bad;
  }
  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  ASSERT_EQ(ctxlib_context_destroy(h), 1);
}

TEST_F(Pools, ThirtyThreePoolsGrowTheTableWhichGoesWithTheLast) {
  std::vector<int32_t> ids(33);
  for (size_t i = 0; i < ids.size(); ++i) {
    ASSERT_EQ(ctxlib_mempool_create(&ids[i]), 1);
    EXPECT_EQ(ctxlib_test_get_capacity(1), i < 32 ? 32u : 64u) << i;
  }
  EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), ids.size());
  for (int32_t id : ids) EXPECT_EQ(ctxlib_mempool_destroy(id), 1);
  EXPECT_EQ(ctxlib_test_get_capacity(1), 0u);
  EXPECT_EQ(ctxlib_mempool_destroy(ids[0]), 0);  // freed twice
  EXPECT_EQ(testkit_heap_bytes(), baseline_ + 32);  // only the 32 new generations stay
}

TEST_F(Pools, CountBytesWhicheverRowsTheyOccupy) {
  int32_t filler = 0, a = 0, b = 0, pools = -1, bytes = -1;
  ASSERT_EQ(ctxlib_mempool_create(&filler), 1);  // a and b land on rows 1 and 2
  ASSERT_EQ(ctxlib_mempool_create(&a), 1);
  ASSERT_EQ(ctxlib_mempool_create(&b), 1);
  ASSERT_EQ(ctxlib_mempool_destroy(filler), 1);
  void* ten = ctxlib_mempool_allocate(a, 10);
  ASSERT_NE(ten, nullptr);
  ASSERT_NE(ctxlib_mempool_allocate(a, 20), nullptr);
  ASSERT_NE(ctxlib_mempool_allocate(b, 5), nullptr);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
  EXPECT_EQ(pools, 2);
  EXPECT_EQ(bytes, 35);

  // Deallocation: more than the pool holds, foreign blocks and bad sizes fail.
  EXPECT_EQ(ctxlib_mempool_deallocate(b, ten, 10), 0);
  EXPECT_EQ(ctxlib_mempool_deallocate(a, ten, 31), 0);
  EXPECT_EQ(ctxlib_mempool_deallocate(a, ten, 0), 0);
  EXPECT_EQ(ctxlib_mempool_deallocate(a, ten, 10), 1);
  EXPECT_EQ(ctxlib_mempool_deallocate(a, ten, 10), 0);
  EXPECT_EQ(ctxlib_mempool_allocate(a, 0), nullptr);
  EXPECT_EQ(ctxlib_mempool_allocate(a, 0x7FFFFFFF), nullptr);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
  EXPECT_EQ(bytes, 25);

  ASSERT_EQ(ctxlib_mempool_destroy(a), 1);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
  EXPECT_EQ(pools, 1);
  EXPECT_EQ(bytes, 5);
  EXPECT_EQ(ctxlib_mempool_get_unfreed_info(nullptr, &bytes), 0);
  ASSERT_EQ(ctxlib_mempool_destroy(b), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

// While a context lives a destroyed pool's blocks serve the next pools'
// allocations of the same sizes; the counts stay exact and the context's end
// gives the kept blocks back to the heap.
TEST_F(Pools, BlocksOutliveTheirPoolWhileAContextLives) {
  int32_t h = 0, first = 0, second = 0, pools = -1, bytes = -1;
  ASSERT_EQ(ctxlib_context_create(7, 0, nullptr, &h), 1);
  ASSERT_EQ(ctxlib_mempool_create(&first), 1);
  void* big = ctxlib_mempool_allocate(first, 1 << 20);
  void* small = ctxlib_mempool_allocate(first, 24);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(ctxlib_mempool_destroy(first), 1);
  const uint64_t kept = testkit_heap_bytes();
  EXPECT_GT(kept, baseline_ + (1 << 20));
  age_kept();

  ASSERT_EQ(ctxlib_mempool_create(&second), 1);
  EXPECT_EQ(ctxlib_mempool_allocate(second, 24), small);
  EXPECT_EQ(ctxlib_mempool_allocate(second, 1 << 20), big);
  void* fresh = ctxlib_mempool_allocate(second, 1 << 20);  // only one was kept
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, big);
  EXPECT_NE(ctxlib_mempool_allocate(second, 25), nullptr);  // no kept block of that size
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
  EXPECT_EQ(pools, 1);
  EXPECT_EQ(bytes, 2 * (1 << 20) + 24 + 25);
  // A block given back singly is freed, not kept.
  EXPECT_EQ(ctxlib_mempool_deallocate(second, fresh, 1 << 20), 1);
  ASSERT_EQ(ctxlib_mempool_destroy(second), 1);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
  EXPECT_EQ(pools, 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_GT(testkit_heap_bytes(), baseline_);

  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  ASSERT_EQ(ctxlib_context_destroy(h), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

// Under AddressSanitizer a kept block reports a read while the next pools ask
// for its size, as a client reading the last turn's arguments after this
// turn's pop, after the next pop as after fifty, until destroyed pools have
// given back the quarantine's bytes after it; then the blocks go out in the
// order they were kept, and once the last context has freed them a read is
// reported again.
TEST_F(Pools, AKeptBlockReportsAReadThroughItsQuarantine) {
#ifndef TEST_CTXLIB_ASAN
  GTEST_SKIP() << "AddressSanitizer builds only";
#else
  const auto touch = [](const char* p) { static_cast<void>(*static_cast<const volatile char*>(p)); };
  constexpr uint32_t size = 100;
  int32_t h = 0;
  ASSERT_EQ(ctxlib_context_create(7, 0, nullptr, &h), 1);
  char* const stale = turn({size})[0];
  ASSERT_NE(stale, nullptr);
  std::vector<char*> kept{stale};
  for (int pops = 1; pops <= 50; ++pops) {
    const popped next = pop({size});
    EXPECT_NE(next.blocks[0], stale) << pops;
    if (pops == 1) EXPECT_DEATH(touch(stale + size - 1), "use-after-poison");
    if (pops == 5 || pops == 50) EXPECT_DEATH(touch(stale), "use-after-poison") << pops;
    ASSERT_EQ(ctxlib_mempool_destroy(next.pool), 1);
    kept.push_back(next.blocks[0]);
  }
  age_kept();
  for (char* block : kept) EXPECT_EQ(turn({size})[0], block);  // written: addressable again
  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  ASSERT_EQ(ctxlib_context_destroy(h), 1);
  EXPECT_DEATH(touch(stale), "heap-use-after-free");
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
#endif
}

// Blocks too many to keep are freed at once, and a pool destroyed with no
// context alive keeps nothing.
TEST_F(Pools, KeepsBoundedBlocksAndNoneWithoutAContext) {
  int32_t h = 0, id = 0;
  ASSERT_EQ(ctxlib_context_create(7, 0, nullptr, &h), 1);
  ASSERT_EQ(ctxlib_mempool_create(&id), 1);
  for (int i = 0; i < 3; ++i) ASSERT_NE(ctxlib_mempool_allocate(id, 16u << 20), nullptr);  // 48 MiB
  ASSERT_EQ(ctxlib_mempool_destroy(id), 1);
  EXPECT_LT(testkit_heap_bytes(), baseline_ + (33u << 20));
  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  ASSERT_EQ(ctxlib_context_destroy(h), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);

  ASSERT_EQ(ctxlib_mempool_create(&id), 1);
  ASSERT_NE(ctxlib_mempool_allocate(id, 4096), nullptr);
  ASSERT_EQ(ctxlib_mempool_destroy(id), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

// A batch takes kept blocks as single allocations do and skips sizes of 0;
// a batch that fails at any block leaves the pool, its count and the heap as
// they were.
TEST_F(Pools, AllocatesABatchWholeOrNotAtAll) {
  int32_t h = 0, first = 0, id = 0, pools = -1, bytes = -1;
  ASSERT_EQ(ctxlib_context_create(7, 0, nullptr, &h), 1);
  ASSERT_EQ(ctxlib_mempool_create(&first), 1);
  void* hundred = ctxlib_mempool_allocate(first, 100);
  void* small = ctxlib_mempool_allocate(first, 24);
  ASSERT_EQ(ctxlib_mempool_destroy(first), 1);
  age_kept();

  ASSERT_EQ(ctxlib_mempool_create(&id), 1);
  const uint32_t sizes[] = {24, 0, 100, 7};
  void* blocks[4] = {};
  ASSERT_EQ(ctxlib_mempool_allocate_blocks(id, 4, sizes, blocks), 1);
  EXPECT_EQ(blocks[0], small);
  EXPECT_EQ(blocks[1], nullptr);
  EXPECT_EQ(blocks[2], hundred);
  EXPECT_NE(blocks[3], nullptr);
  EXPECT_EQ(ctxlib_mempool_allocate_blocks(id, 0, sizes, blocks), 1);
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
  EXPECT_EQ(bytes, 131);

  const uint32_t too_large[] = {5, 0x7FFFFFFF};
  struct Refusal {
    const char* why;
    int32_t id;
    const uint32_t* sizes;
  } refusals[] = {{"no sizes", id, nullptr}, {"a size too large", id, too_large}, {"no such pool", id + 1, sizes}};
  for (const Refusal& r : refusals) {
    void* out[2] = {&h, &h};
    EXPECT_EQ(ctxlib_mempool_allocate_blocks(r.id, 2, r.sizes, out), 0) << r.why;
    EXPECT_EQ(out[0], nullptr) << r.why;
    EXPECT_EQ(out[1], nullptr) << r.why;
  }
  EXPECT_EQ(ctxlib_mempool_allocate_blocks(id, 1, sizes, nullptr), 0);

  const uint32_t fresh[] = {5, 6, 0, 7};
  bool made = false;
  for (uint32_t n = 1; !made && n < 10; ++n) {
    const uint64_t heap = testkit_heap_bytes();
    void* out[4] = {};
    callmem_test_fail_nth(n);
    made = ctxlib_mempool_allocate_blocks(id, 4, fresh, out) == 1;
    callmem_test_fail_nth(0);
    ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
    if (made) {
      EXPECT_EQ(bytes, 131 + 18);
      break;
    }
    EXPECT_EQ(std::vector<void*>(out, out + 4), std::vector<void*>(4, nullptr)) << n;
    EXPECT_EQ(bytes, 131) << n;
    EXPECT_EQ(testkit_heap_bytes(), heap) << n;
  }
  EXPECT_TRUE(made);
  ASSERT_EQ(ctxlib_mempool_destroy(id), 1);
  ASSERT_EQ(ctxlib_context_acquire(h), 1);
  ASSERT_EQ(ctxlib_context_destroy(h), 1);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

TEST_F(Pools, AFailedCreationLeavesNothingBehind) {
  for (uint32_t n = 1; n <= 4; ++n) {
    int32_t id = 0;
    callmem_test_fail_nth(n);
    const int made = ctxlib_mempool_create(&id);
    callmem_test_fail_nth(0);
    if (made) {
      EXPECT_EQ(ctxlib_mempool_destroy(id), 1);
    } else {
      EXPECT_EQ(id, 0);
      int32_t pools = -1, bytes = -1;
      ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
      EXPECT_EQ(pools, 0) << n;
    }
    EXPECT_EQ(testkit_heap_bytes(), baseline_) << n;
  }
}

TEST(CtxlibUnit, RefusesASecondTakeoffAndWorksOnlyWhileUp) {
  testkit_units units{TESTKIT_SPINE};
  ASSERT_TRUE(units.ok());
  int32_t id = 0;
  EXPECT_EQ(ctxlib_mempool_create(&id), 0);
  ASSERT_EQ(ctxlib_unit_takeoff(), 1);
  EXPECT_EQ(ctxlib_unit_takeoff(), 0);
  ASSERT_EQ(ctxlib_mempool_create(&id), 1);
  ASSERT_NE(ctxlib_mempool_allocate(id, 100), nullptr);
  ctxlib_unit_landing();  // a pool the client kept goes with the unit
  EXPECT_EQ(ctxlib_unit_is_cruising(), 0);
  EXPECT_EQ(ctxlib_mempool_destroy(id), 0);
}

}  // namespace
