#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "callmem/callmem.h"
#include "libmm/libmm.h"
#include "testkit.h"

namespace {

callmem_usage_t usage_now() {
  callmem_usage_t u{};
  callmem_get_usage(&u);
  return u;
}

// Sizes on both sides of the blocks the heap keeps for reuse.
constexpr uint32_t kSizes[] = {1, 16, 100, 128, 480, 481, 4000, 4064, 4065, 70000};

struct block {
  unsigned char* p = nullptr;
  uint32_t size = 0;
};

void fill(const block& b, unsigned char tag) {
  b.p[0] = tag;
  b.p[b.size - 1] = tag;
}
bool holds(const block& b, unsigned char tag) { return b.p[0] == tag && b.p[b.size - 1] == tag; }

// Every round, each thread allocates its blocks; then grows half of its
// neighbour's; then frees those of the thread after that while allocating and
// freeing blocks of its own, so shards are freed into by other threads while
// their own thread uses them. Between the steps the main thread checks that
// the counters add up exactly.
TEST(HeapThreads, BlocksFreedAndResizedOnOtherThreadsKeepExactCounts) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
  ASSERT_TRUE(units.ok());
  constexpr int kThreads = 8, kBlocks = 300, kRounds = 3;
  std::vector<std::vector<block>> made(kThreads, std::vector<block>(kBlocks));
  std::barrier step(kThreads + 1);
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kBlocks; ++i) {
          block& b = made[t][i];
          b.size = kSizes[(t + i) % std::size(kSizes)];
          b.p = static_cast<unsigned char*>(callmem_allocate(1, b.size));
          if (b.p == nullptr) {
            ++faults;
            b.size = 0;
            continue;
          }
          fill(b, static_cast<unsigned char>(t));
        }
        step.arrive_and_wait();  // allocated
        step.arrive_and_wait();  // counted
        const int next = (t + 1) % kThreads;
        for (int i = 1; i < kBlocks; i += 2) {
          block& b = made[next][i];
          if (b.p == nullptr) continue;
          auto* grown = static_cast<unsigned char*>(callmem_reallocate(b.p, 3, b.size));
          if (grown == nullptr) {
            ++faults;
            continue;
          }
          if (grown[0] != next || grown[b.size - 1] != next) ++faults;
          b = {grown, b.size * 3};
          fill(b, static_cast<unsigned char>(next));
        }
        step.arrive_and_wait();  // resized
        step.arrive_and_wait();  // counted
        const int after = (t + 2) % kThreads;
        for (block& b : made[after]) {
          if (b.p != nullptr && !holds(b, static_cast<unsigned char>(after))) ++faults;
          callmem_deallocate(b.p);
          b = {};
          callmem_deallocate(callmem_allocate(1, kSizes[round % std::size(kSizes)]));
        }
        step.arrive_and_wait();  // freed
        step.arrive_and_wait();  // counted
      }
    });
  }
  auto expect_counts = [&](const char* when) {
    uint64_t bytes = 0, blocks = 0;
    for (const auto& list : made) {
      for (const block& b : list) {
        bytes += b.size;
        blocks += b.p != nullptr;
      }
    }
    const callmem_usage_t u = usage_now();
    EXPECT_EQ(u.bytes_in_use, bytes) << when;
    EXPECT_EQ(u.blocks_in_use, blocks) << when;
    EXPECT_GE(u.peak_system_bytes, bytes) << when;
  };
  for (int round = 0; round < kRounds; ++round) {
    step.arrive_and_wait();
    expect_counts("allocated");
    step.arrive_and_wait();
    step.arrive_and_wait();
    expect_counts("resized");
    step.arrive_and_wait();
    step.arrive_and_wait();
    const callmem_usage_t u = usage_now();
    EXPECT_EQ(u.bytes_in_use, 0u);
    EXPECT_EQ(u.blocks_in_use, 0u);
    step.arrive_and_wait();
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
}

// A worker that overstays allocates and frees while the heap lands: landing
// reports at most the blocks it held then, a call that starts after landing
// gets nothing, and the next takeoff starts from empty figures.
TEST(HeapThreads, CallsRacingLandingChangeNothingAfterIt) {
  std::atomic<bool> landed{false}, stop{false};
  std::atomic<int> rounds{0}, late_blocks{0};
  std::thread worker;
  {
    testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
    ASSERT_TRUE(units.ok());
    worker = std::thread([&] {
      while (!stop.load()) {
        const bool after = landed.load();
        void* small = callmem_allocate(1, 64);
        void* large = callmem_reallocate(nullptr, 1, 5000);
        if (after && (small != nullptr || large != nullptr)) ++late_blocks;
        callmem_deallocate(small);
        callmem_deallocate(large);
        ++rounds;
      }
    });
    while (rounds.load() < 1000) std::this_thread::yield();
  }
  landed = true;
  const int at_landing = rounds.load();
  while (rounds.load() < at_landing + 1000) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_EQ(late_blocks.load(), 0);
  EXPECT_LE(callmem_get_leaked_blocks_at_landing(), 2u);
  testkit_units again{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem)};
  ASSERT_TRUE(again.ok());
  const callmem_usage_t u = usage_now();
  EXPECT_EQ(u.bytes_in_use, 0u);
  EXPECT_EQ(u.blocks_in_use, 0u);
  EXPECT_EQ(u.peak_system_bytes, 0u);
}

// The layer on its own: the live blocks of every thread are visited and
// reported at destruction, which keeps them; a later free changes nothing.
TEST(HeapThreads, LayerVisitsAndKeepsTheBlocksOfEveryThread) {
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  constexpr int kThreads = 4;
  std::vector<void*> blocks(kThreads * 2);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      blocks[2 * t] = libmm_mspace_malloc(heap, 10 + t);
      blocks[2 * t + 1] = libmm_mspace_malloc(heap, 1000 + t);
    });
  }
  for (std::thread& th : threads) th.join();
  struct seen_t {
    size_t blocks = 0, bytes = 0;
  } seen;
  libmm_mspace_visit_live(
      heap,
      [](const void*, size_t size, void* user) {
        auto* s = static_cast<seen_t*>(user);
        if (++s->blocks > 100) {  // a visit that rounds the lists for ever ends here
          std::fprintf(stderr, "the visit went on past %zu blocks; 8 are live\n", s->blocks);
          std::abort();
        }
        s->bytes += size;
      },
      &seen);
  size_t bytes = 0;
  EXPECT_EQ(libmm_mspace_live_blocks(heap, &bytes), 8u);
  EXPECT_EQ(seen.blocks, 8u);
  EXPECT_EQ(seen.bytes, bytes);
  EXPECT_EQ(bytes, 4u * 1010 + 12);
  libmm_mspace_free(heap, blocks[0]);
  EXPECT_EQ(libmm_destroy_mspace(heap), 7u);
  libmm_mspace_free(heap, blocks[1]);  // kept: the heap is gone
  EXPECT_EQ(libmm_mspace_live_blocks(heap, nullptr), 7u);
  EXPECT_EQ(libmm_mspace_malloc(heap, 8), nullptr);
}

}  // namespace
