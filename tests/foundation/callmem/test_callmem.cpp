#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "release_watch.h"
#include "testkit.h"

namespace {

class Heap : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
  void SetUp() override { ASSERT_TRUE(units_.ok()); }
};

TEST_F(Heap, AllocationSizeIsCheckedIn64Bits) {
  struct {
    uint32_t count, size;
    bool allocates;
  } cases[] = {
      {0, 8, false}, {8, 0, false}, {0x10000, 0x10000, false},  // product 2^32 must not wrap to 0
      {0x7FFFFFFF, 1, false},  {1, 1, true},  {3, 5, true},
  };
  for (const auto& c : cases) {
    void* p = callmem_allocate(c.count, c.size);
    EXPECT_EQ(p != nullptr, c.allocates) << c.count << " x " << c.size;
    callmem_deallocate(p);
  }
  EXPECT_EQ(testkit_heap_bytes(), 0u);
}

TEST_F(Heap, ReallocateFollowsItsContract) {
  EXPECT_EQ(callmem_reallocate(nullptr, 0, 4), nullptr);  // null block and zero product
  auto* p = static_cast<char*>(callmem_reallocate(nullptr, 4, 1));  // a null block is allocated
  ASSERT_NE(p, nullptr);
  memcpy(p, "abcd", 4);
  EXPECT_EQ(callmem_reallocate(p, 0x10000, 0x10000), nullptr);  // too large: block untouched
  EXPECT_EQ(memcmp(p, "abcd", 4), 0);
  p = static_cast<char*>(callmem_reallocate(p, 1000, 1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(memcmp(p, "abcd", 4), 0);
  EXPECT_EQ(testkit_heap_bytes(), 1000u);
  EXPECT_EQ(callmem_reallocate(p, 0, 1), nullptr);  // a zero product frees
  EXPECT_EQ(testkit_heap_bytes(), 0u);
}

// One block resized through every kind of step: within its size class, to
// another small class, between small and large, and back. Its bytes, its
// count and the live-block list follow every step.
TEST_F(Heap, ResizingKeepsContentsAndCountsAcrossSizeClasses) {
  const uint32_t sizes[] = {1, 10, 16, 17, 100, 96, 4000, 4064, 4065, 70000, 4064, 50, 3};
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  auto* p = static_cast<unsigned char*>(libmm_mspace_malloc(heap, sizes[0]));
  ASSERT_NE(p, nullptr);
  p[0] = 1;
  uint32_t size = sizes[0];
  for (const uint32_t next : sizes) {
    auto* q = static_cast<unsigned char*>(libmm_mspace_realloc(heap, p, next));
    ASSERT_NE(q, nullptr) << next;
    for (uint32_t i = 0; i < size && i < next; ++i) {
      ASSERT_EQ(q[i], static_cast<unsigned char>(i * 7 + size)) << size << " -> " << next;
    }
    for (uint32_t i = 0; i < next; ++i) q[i] = static_cast<unsigned char>(i * 7 + next);
    p = q;
    size = next;
    size_t bytes = 0, max_system = 0, system = 0, in_use = 0;
    EXPECT_EQ(libmm_mspace_live_blocks(heap, &bytes), 1u) << next;
    EXPECT_EQ(bytes, next);
    libmm_mspace_malloc_stats_extra(heap, &max_system, &system, &in_use);
    EXPECT_EQ(in_use, next);
    EXPECT_GT(system, in_use);
    EXPECT_GE(max_system, system);
    struct seen {
      const void* block;
      size_t size, count;
    } s{nullptr, 0, 0};
    libmm_mspace_visit_live(
        heap,
        [](const void* block, size_t n, void* user) {
          auto* x = static_cast<seen*>(user);
          x->block = block;
          x->size = n;
          if (++x->count > 100) {  // a visit that rounds the lists for ever ends here
            std::fprintf(stderr, "the visit went on past %zu blocks; one is live\n", x->count);
            std::abort();
          }
        },
        &s);
    EXPECT_EQ(s.count, 1u);
    EXPECT_EQ(s.block, p);
    EXPECT_EQ(s.size, next);
  }
  libmm_mspace_free(heap, p);
  EXPECT_EQ(libmm_mspace_live_blocks(heap, nullptr), 0u);
  EXPECT_EQ(libmm_mspace_footprint(heap), 0u);
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}

TEST_F(Heap, MemoryHelpersCheckTheirPointers) {
  char a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 9, 0};
  EXPECT_EQ(callmem_compare(a, nullptr, 4), -2);
  EXPECT_EQ(callmem_compare(a, a, 4), 0);
  EXPECT_EQ(callmem_compare(a, b, 4), -1);
  EXPECT_EQ(callmem_compare(b, a, 4), 1);
  EXPECT_EQ(callmem_copy(nullptr, a, 4), nullptr);
  EXPECT_EQ(callmem_copy(b, a, 4), b);
  EXPECT_EQ(memcmp(a, b, 4), 0);
  EXPECT_EQ(callmem_set(nullptr, 0, 4), nullptr);
  EXPECT_EQ(callmem_set(a, 0x1FF, 4), a);  // only the low 8 bits count
  EXPECT_EQ(static_cast<unsigned char>(a[3]), 0xFF);
  char overlap[6] = {'a', 'b', 'c', 'd', 'e', 0};
  callmem_move(overlap + 1, overlap, 4);
  EXPECT_STREQ(overlap, "aabcd");
  callmem_zero_secure(overlap, 5);
  EXPECT_EQ(overlap[2], 0);
}

TEST_F(Heap, CountsBytesAndPeak) {
  void* a = callmem_allocate(1, 100);
  void* b = callmem_allocate(1, 50);
  callmem_usage_t usage{};
  callmem_get_usage(&usage);
  EXPECT_EQ(usage.bytes_in_use, 150u);
  EXPECT_EQ(usage.blocks_in_use, 2u);
  callmem_deallocate(a);
  callmem_deallocate(b);
  callmem_get_usage(&usage);
  EXPECT_EQ(usage.bytes_in_use, 0u);
  EXPECT_GE(usage.peak_system_bytes, 150u);
}

// The peak never reads below a footprint the heap had, and one thread's
// churn of small blocks does not drive it far above the largest one.
TEST_F(Heap, PeakFollowsTheLargestFootprint) {
  callmem_usage_t usage{};
  callmem_get_usage(&usage);
  EXPECT_EQ(usage.peak_system_bytes, 0u);  // a new heap
  constexpr uint32_t kLarge = 1u << 20;
  callmem_deallocate(callmem_allocate(1, kLarge));
  for (int i = 0; i < 1000; ++i) callmem_deallocate(callmem_allocate(1, 100 + i % 300));
  callmem_get_usage(&usage);
  EXPECT_EQ(usage.bytes_in_use, 0u);
  EXPECT_GE(usage.peak_system_bytes, kLarge);
  EXPECT_LT(usage.peak_system_bytes, kLarge + 128 * 1024);
}

TEST_F(Heap, FailsTheNthAllocationOnly) {
  callmem_test_fail_nth(3);
  void* a = callmem_allocate(1, 8);
  void* b = callmem_reallocate(nullptr, 1, 8);
  void* c = callmem_allocate(1, 8);
  void* d = callmem_allocate(1, 8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(callmem_test_fail_pending(), 0);
  for (void* p : {a, b, d}) callmem_deallocate(p);
}

// Large blocks made and freed again and again, as by one large document after
// another, come back from the heap already mapped: a block in a mapping of
// its own would be faulted in page by page on every allocation. Sanitizer
// builds replace the C library's allocator, whose settings this checks.
// The release watch sees each block with its whole size as it goes back, a
// resize as the move it may be; in a wipe scope, and only there, every such
// block is overwritten first, on this thread, also when scopes nest.
TEST_F(Heap, WipeScopeOverwritesEveryBlockLetGo) {
  const std::string secret = "Kx9rT4vQ2mZ8pL6w";
  auto fill = [&](uint32_t n) {
    auto* p = static_cast<char*>(callmem_allocate(n, 1));
    for (uint32_t at = 0; p != nullptr && at + secret.size() <= n; at += static_cast<uint32_t>(secret.size())) {
      memcpy(p + at, secret.data(), secret.size());
    }
    return p;
  };
  struct row {
    const char* name;
    int scopes;
    void (*release)(char*);
  };
  const row rows[] = {
      {"free", 0, [](char* p) { callmem_deallocate(p); }},
      {"free in a scope", 1, [](char* p) { callmem_deallocate(p); }},
      {"free in nested scopes", 2, [](char* p) { callmem_deallocate(p); }},
      {"grow in a scope", 1, [](char* p) { callmem_deallocate(callmem_reallocate(p, 4000, 1)); }},
      {"shrink in a scope", 1, [](char* p) { callmem_deallocate(callmem_reallocate(p, 16, 1)); }},
      {"resize to 0 in a scope", 1, [](char* p) { EXPECT_EQ(callmem_reallocate(p, 0, 1), nullptr); }},
      {"large free in a scope", 1, [](char* p) { callmem_deallocate(p); }},
  };
  for (const row& r : rows) {
    const uint32_t size = std::string(r.name).rfind("large", 0) == 0 ? 300000 : 240;
    char* p = fill(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(libmm_mspace_block_size(p), size) << r.name;  // what the watch and the wipe take
    std::optional<callmem_wipe_scope> outer, inner;
    if (r.scopes > 0) outer.emplace();
    if (r.scopes > 1) inner.emplace();
    {
      const testkit_release_watch watch({secret});
      r.release(p);
      EXPECT_GE(watch.released(), 1) << r.name;
      EXPECT_EQ(watch.holding(0), r.scopes == 0 ? watch.released() : 0) << r.name;
    }
    inner.reset();
    outer.reset();
    // Out of the scope a block goes back as it is.
    const testkit_release_watch watch({secret});
    callmem_deallocate(fill(64));
    EXPECT_EQ(watch.holding(0), 1) << r.name << ": the scope outlived itself";
  }
  EXPECT_EQ(testkit_heap_bytes(), 0u);
}

TEST_F(Heap, LargeBlocksComeBackWithoutPageFaults) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator";
#endif
#endif
  auto minor_faults = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
  };
  constexpr uint32_t mib = 1024 * 1024;
  // A 1,024 x 1,024 picture's plane set, a 4 MiB file, and larger blocks.
  const uint32_t sizes[] = {4 * mib + 64, 4 * mib, 16 * mib, 30 * mib};
  for (const uint32_t size : sizes) {
    auto round = [&] {
      auto* block = static_cast<char*>(callmem_allocate(1, size));
      ASSERT_NE(block, nullptr);
      memset(block, 0x5A, size);
      callmem_deallocate(block);
    };
    round();
    const long before = minor_faults();
    for (int i = 0; i < 4; ++i) round();
    const long pages = 4 * static_cast<long>(size / 4096);
    EXPECT_LT(minor_faults() - before, pages / 8) << size;
  }
  EXPECT_EQ(testkit_heap_bytes(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
#define TEST_CALLMEM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_CALLMEM_ASAN 1
#endif
#endif

// Under AddressSanitizer the heap maps large blocks in 64 KiB steps and keeps
// freed ones for reuse: a block still reports an overrun, a kept block is
// counted as freed, still reports a use after its free and comes back for a
// size of the same step only, once enough large blocks were freed after it;
// an allocation of another step gives it back once its step has not been
// asked for in a while, as the heap's end gives back those still kept, their
// memory with them; a block given back still reports a use after its free.
TEST(HeapSanitizer, KeptLargeBlocksStayPoisonedAndUncounted) {
#ifndef TEST_CALLMEM_ASAN
  GTEST_SKIP() << "AddressSanitizer builds only";
#else
  constexpr uint32_t size = 640 * 480 * 4;
  // Frees of its size that take a freed block of the size through its quarantine.
  constexpr uint64_t fillers =
      (libmm_sanitizer_quarantine_bytes + libmm_sanitizer_large_size(size) - 1) / libmm_sanitizer_large_size(size);
  const auto in_use = [] {
    callmem_usage_t usage{};
    callmem_get_usage(&usage);
    return std::pair{usage.bytes_in_use, usage.blocks_in_use};
  };
  const auto touch = [](char* p) { static_cast<void>(*static_cast<volatile char*>(p)); };
  // The bytes of the process's memory.
  const auto resident_bytes = [] {
    size_t pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
      if (fscanf(statm, "%*zu %zu", &pages) != 1) pages = 0;
      fclose(statm);
    }
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  };
  const size_t before_landing = [&] {
    testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
    EXPECT_TRUE(units.ok());
    auto* block = static_cast<char*>(callmem_allocate(1, size));
    EXPECT_NE(block, nullptr);
    memset(block, 0x5A, size);
    callmem_deallocate(block);
    EXPECT_EQ(in_use(), std::pair(uint64_t{0}, uint64_t{0}));
    // Every byte of the kept block, its header included, is poisoned.
    for (char* p : {block, block + size - 1, block - 1}) EXPECT_DEATH(touch(p), "heap-use-after-free");
    // Its size asked for again at once gets another block; it stays poisoned
    // until enough blocks of its size have been freed after it.
    auto* fresh = static_cast<char*>(callmem_allocate(1, size + 16));
    EXPECT_NE(fresh, block);
    memset(fresh, 0x11, size + 16);
    EXPECT_DEATH(touch(block), "heap-use-after-free");
    for (uint64_t i = 0; i < fillers; ++i) callmem_deallocate(callmem_allocate(1, size));
    auto* again = static_cast<char*>(callmem_allocate(1, size + 16));
    EXPECT_EQ(again, block);
    memset(again, 0x33, size + 16);  // addressable again, up to its new end
    EXPECT_DEATH(touch(again + size + 16), "heap-buffer-overflow");
    EXPECT_EQ(in_use(), std::pair(2 * (uint64_t{size} + 16), uint64_t{2}));
    callmem_deallocate(again);
    callmem_deallocate(fresh);
    // Long enough asking for another step only leaves the block's step stale:
    // each miss then gives back one block of it, the oldest first. Given back,
    // its address is not handed out again.
    for (int i = 0; i < 300; ++i) callmem_deallocate(callmem_allocate(1, size + 64 * 1024));
    std::vector<void*> others;
    uint64_t others_bytes = 0;
    for (uint64_t i = 0; i <= fillers; ++i) {  // the fillers, then the block
      const uint32_t other_size = size + static_cast<uint32_t>(2 + i) * 64 * 1024;
      others.push_back(callmem_allocate(1, other_size));
      EXPECT_NE(others.back(), block);
      others_bytes += other_size;
    }
    EXPECT_DEATH(touch(block), "heap-use-after-free");  // given back, not kept
    EXPECT_EQ(in_use(), std::pair(others_bytes, uint64_t{others.size()}));
    for (void* other : others) callmem_deallocate(other);
    EXPECT_EQ(in_use(), std::pair(uint64_t{0}, uint64_t{0}));
    return resident_bytes();
  }();
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
  EXPECT_GE(before_landing - resident_bytes(), size_t{size});
#endif
}

TEST(HeapLanding, KeepsAndReportsLiveBlocks) {
  void* kept = nullptr;
  {
    testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
    ASSERT_TRUE(units.ok());
    kept = callmem_allocate(1, 64);
    ASSERT_NE(kept, nullptr);
    memset(kept, 0x5A, 64);
  }
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 1u);
  // The block is still ours to read: landing frees none of the live blocks.
  EXPECT_EQ(static_cast<unsigned char*>(kept)[63], 0x5A);
  callmem_deallocate(kept);  // after landing: ignored, no crash
  EXPECT_EQ(callmem_allocate(1, 8), nullptr);  // no heap, no block
  {
    testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
    ASSERT_TRUE(units.ok());
  }
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
}

TEST(HeapUnit, SecondTakeoffFailsAndVersionIsChecked) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
  ASSERT_TRUE(units.ok());
  EXPECT_EQ(callmem_unit_takeoff(), 0);
  EXPECT_EQ(libmm_unit_takeoff(), 0);
  EXPECT_STREQ(libmm_layer_version(), LIBMM_LAYER_VERSION);
}

}  // namespace
