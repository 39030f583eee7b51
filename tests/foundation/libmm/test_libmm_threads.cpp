#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "libmm/libmm.h"
#include "libmm/libmm_keeper.h"
#include "platform/fork.h"
#include "testkit.h"

#if defined(__SANITIZE_THREAD__)
#define TEST_LIBMM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TEST_LIBMM_TSAN 1
#endif
#endif

namespace {

constexpr int forks = 200;
constexpr size_t large = 256 * 1024;

// Allocates and frees small and large blocks and makes and destroys heaps in
// a loop until told to stop: every lock the heap has is taken and let go
// again and again, in every path.
void churn(libmm_mspace heap, std::vector<void*>& theirs, const std::atomic<bool>& stop,
           std::atomic<uint64_t>& rounds) {
  for (void*& b : theirs) b = libmm_mspace_malloc(heap, 64);
  for (uint64_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
    void* blocks[4];
    for (size_t i = 0; i < 4; ++i) blocks[i] = libmm_mspace_malloc(heap, 16 + i * 1000);
    void* big = libmm_mspace_malloc(heap, large);
    for (void* b : blocks) libmm_mspace_free(heap, b);
    libmm_mspace_free(heap, big);
    if (round % 64 == 0) libmm_destroy_mspace(libmm_create_mspace(0, 0));
    rounds.store(round + 1);  // publishes `theirs` at the first round
  }
}

// What a forked child does with the heap: frees a block the other thread
// made, allocates and frees small and large blocks, makes a heap of its own.
// Where the keeper maps large blocks, it takes only those: any other block
// would come from the sanitizer's allocator, which holds none of its locks
// across a fork, and a child forked while the other thread was in it waits
// there for ever (seen under the AddressSanitizer, in a size class's refill).
// Its exit code: 0 when every call succeeded.
int use_heap_in_child(libmm_mspace heap, void* theirs) {
  void* big = libmm_mspace_malloc(heap, large);
  if (big == nullptr) return 2;
  libmm_mspace_free(heap, big);
  if (libmm_keeper_takes(large)) return 0;
  libmm_mspace_free(heap, theirs);
  for (size_t size : {size_t{24}, size_t{1000}, size_t{5000}}) {
    void* b = libmm_mspace_malloc(heap, size);
    if (b == nullptr) return 2;
    libmm_mspace_free(heap, b);
  }
  libmm_mspace own = libmm_create_mspace(0, 0);
  if (own == nullptr) return 3;
  return libmm_destroy_mspace(own) == 0 ? 0 : 4;
}

}  // namespace

// A fork copies only the calling thread: a heap lock another thread held at
// that moment would stay held in the child for ever. The child of a fork
// made while another thread allocates and frees without pause uses the heap,
// also the other thread's blocks; the parent kills a child that overstays
// its bound, and the case fails.
TEST(LibmmFork, AChildForkedWhileAnotherThreadAllocatesUsesTheHeap) {
#ifdef TEST_LIBMM_TSAN
  // The ThreadSanitizer runtime does not hold its own allocator's locks
  // across a fork: a child forked while the other thread was inside it waits
  // there for ever, spinning in the runtime's large-block allocator, where no
  // lock of ours is held. The default and AddressSanitizer builds prove the
  // heap's locks.
  GTEST_SKIP() << "the sanitizer's own allocator is not fork-safe beside running threads";
#endif
  // A lock a fork left held stops the other thread for ever, and the join.
  testkit_hang_bound bound{"LibmmFork.AChildForkedWhileAnotherThreadAllocatesUsesTheHeap", 120};
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm)};
  ASSERT_TRUE(units.ok());
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  std::vector<void*> theirs(forks);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> rounds{0};
  std::thread other(churn, heap, std::ref(theirs), std::cref(stop), std::ref(rounds));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rounds.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  bool failed = rounds.load() == 0;
  for (int i = 0; i < forks && failed == 0; ++i) {
    const int code = testkit_run_child([&] { return use_heap_in_child(heap, theirs[i]); }, 20000);
    EXPECT_EQ(code, 0) << "child " << i << " (-3: no fork, -2: overstayed its bound, -1: ended by a signal)";
    failed = code != 0;
  }
  stop = true;
  other.join();
  EXPECT_NE(rounds.load(), 0u);
  for (void* b : theirs) libmm_mspace_free(heap, b);
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}

// A fork's handlers leave every lock of the heap free in the parent: small
// and large blocks (the keeper's, under AddressSanitizer) are taken and freed
// after them. Without the fork, so in every build; a lock left held would
// stop the next call for ever.
TEST(LibmmFork, TheHeapsLocksAreFreeAfterAForksHandlers) {
  testkit_hang_bound bound{"LibmmFork.TheHeapsLocksAreFreeAfterAForksHandlers", 60};
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm)};
  ASSERT_TRUE(units.ok());
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  for (int round = 0; round < 2; ++round) {
    for (const size_t size : {size_t{64}, large}) {
      void* block = libmm_mspace_malloc(heap, size);
      EXPECT_NE(block, nullptr) << size << " bytes, round " << round;
      libmm_mspace_free(heap, block);
    }
    platform_fork_test_handlers();
  }
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}
