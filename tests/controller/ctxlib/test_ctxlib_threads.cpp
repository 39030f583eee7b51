#include <atomic>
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

}  // namespace
