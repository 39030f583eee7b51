#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "ctxlib_fixture.h"

namespace {

using CtxlibThreads = ctxlib_test;

// Many threads make, take, use and free contexts and pools at once; each
// sees only its own rows, and no row is held by two threads.
TEST_F(CtxlibThreads, ManyThreadsCreateAcquireAndFree) {
  constexpr int threads = 8;
  constexpr int rounds = 300;
  std::atomic<int> failures{0};
  int32_t shared = 0;
  ASSERT_EQ(ctxlib_context_create(1000, 0, nullptr, &shared), 1);
  std::atomic<int> holders{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        int32_t h = 0;
        const uint32_t object = static_cast<uint32_t>(t * rounds + r + 1);
        if (!ctxlib_context_create(object, 0, nullptr, &h) || !ctxlib_context_acquire(h) ||
            ctxlib_context_get_object_ref(h) != object || !ctxlib_context_destroy(h)) {
          ++failures;
        }
        if (ctxlib_context_acquire(shared)) {
          if (holders.fetch_add(1) != 0) ++failures;
          if (ctxlib_context_get_object_ref(shared) != 1000) ++failures;
          holders.fetch_sub(1);
          if (!ctxlib_context_release(shared)) ++failures;
        }
        int32_t id = 0;
        if (!ctxlib_mempool_create(&id) || ctxlib_mempool_allocate(id, 16) == nullptr ||
            !ctxlib_mempool_destroy(id)) {
          ++failures;
        }
        int32_t pools = 0, bytes = 0;
        if (!ctxlib_mempool_get_unfreed_info(&pools, &bytes)) ++failures;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  ASSERT_EQ(ctxlib_context_acquire(shared), 1);
  ASSERT_EQ(ctxlib_context_destroy(shared), 1);
  EXPECT_EQ(ctxlib_test_get_capacity(0), 0u);
  EXPECT_EQ(ctxlib_test_get_capacity(1), 0u);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

// Threads each open a context, fill pools and destroy them, and close the
// context again, so that the last context's end frees the kept blocks while
// other threads keep blocks of destroyed pools and take them for new ones. A
// block is never handed to two pools at once, and once no context lives
// every kept block is back in the heap.
TEST_F(CtxlibThreads, LastContextFreesKeptBlocksWhilePoolsComeAndGo) {
  constexpr int threads = 4;
  constexpr int rounds = 200;
  constexpr uint32_t sizes[] = {24, 100, 24, 4000, 70000};
  constexpr uint32_t count = sizeof sizes / sizeof sizes[0];
  std::atomic<int> failures{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int r = 0; r < rounds; ++r) {
        const auto tag = static_cast<unsigned char>(t * rounds + r);
        int32_t h = 0;
        const bool context = r % 4 != 3;  // now and then no context of this thread lives
        if (context && (!ctxlib_context_create(static_cast<uint32_t>(t + 1), 0, nullptr, &h) ||
                        !ctxlib_context_acquire(h))) {
          ++failures;
          continue;
        }
        for (int p = 0; p < 2; ++p) {
          int32_t id = 0;
          void* blocks[count] = {};
          if (!ctxlib_mempool_create(&id)) {
            ++failures;
            continue;
          }
          if (p == 0) {
            if (!ctxlib_mempool_allocate_blocks(id, count, sizes, blocks)) ++failures;
          } else {
            for (uint32_t i = 0; i < count; ++i) blocks[i] = ctxlib_mempool_allocate(id, sizes[i]);
          }
          for (uint32_t i = 0; i < count; ++i) {
            if (blocks[i] != nullptr) memset(blocks[i], tag, sizes[i]);
          }
          std::this_thread::yield();
          for (uint32_t i = 0; i < count; ++i) {
            const auto* b = static_cast<const unsigned char*>(blocks[i]);
            if (b == nullptr || b[0] != tag || b[sizes[i] - 1] != tag) ++failures;
          }
          if (!ctxlib_mempool_destroy(id)) ++failures;
        }
        if (context && !ctxlib_context_destroy(h)) ++failures;
      }
    });
  }
  for (auto& th : pool) th.join();
  EXPECT_EQ(failures.load(), 0);
  int32_t pools = -1, bytes = -1;
  ASSERT_EQ(ctxlib_mempool_get_unfreed_info(&pools, &bytes), 1);
  EXPECT_EQ(pools, 0);
  EXPECT_EQ(testkit_heap_bytes(), baseline_);
}

}  // namespace
