// Handle lookups take no lock: threads that resolve their own objects must see
// exactly their records while others create and destroy objects of the same
// class (whose slots share bit words with theirs) and register new classes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

struct record {
  uint32_t owner;
  uint32_t index;
};

TEST(RegistryThreads, LookupsBesideCreationDestructionAndRegistration) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass)};
  ASSERT_TRUE(units.ok());
  const uint64_t baseline = testkit_heap_bytes();
  rootclass_family<record> shared;
  ASSERT_TRUE(shared.register_class("threads-shared", 4096));

  constexpr uint32_t readers = 6, churners = 3, own = 64, rounds = 2000;
  std::atomic<uint32_t> failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      std::vector<rootclass_object_t> mine;
      for (uint32_t i = 0; i < own; ++i) {
        const rootclass_object_t h = shared.create();
        if (record* r = shared.get(h)) *r = {t, i};
        mine.push_back(h);
      }
      for (uint32_t round = 0; round < rounds; ++round) {
        for (uint32_t i = 0; i < own; ++i) {
          const record* r = shared.get(mine[i]);
          if (r == nullptr || r->owner != t || r->index != i) failures.fetch_add(1);
        }
      }
      // (A destroyed handle may resolve again at once: slots are reused.)
      for (rootclass_object_t h : mine) {
        if (shared.destroy(h) != 1) failures.fetch_add(1);
      }
    });
  }
  for (uint32_t t = 0; t < churners; ++t) {
    threads.emplace_back([&, t] {
      uint32_t n = 0;
      while (!stop.load()) {
        const rootclass_object_t h = shared.create();
        if (h == 0 || shared.get(h) == nullptr || shared.destroy(h) != 1) failures.fetch_add(1);
        if (t == 0 && n < 40) {  // new classes appear beside the lookups
          char name[32];
          std::snprintf(name, sizeof name, "threads-new-%u", n++);
          const rootclass_classid_t id = rootclass_classid_register(name, 8, 16);
          if (id == 0 || rootclass_classid_unregister(id) != 1) failures.fetch_add(1);
        }
      }
    });
  }
  for (uint32_t t = 0; t < readers; ++t) threads[t].join();
  stop = true;
  for (uint32_t t = readers; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(shared.count(), 0u);
  EXPECT_TRUE(shared.unregister_class());
  EXPECT_EQ(testkit_heap_bytes(), baseline);
}

// A fork copies only the calling thread: had another thread held the
// registry's lock at that moment, the child would spin on it for ever at its
// first object. The child of each fork made while another thread makes and
// destroys objects (and now and then registers a class, which allocates under
// the lock) makes and destroys one of its own; the parent kills a child that
// overstays its bound, and the case fails.
TEST(RegistryFork, AChildForkedWhileAnotherThreadMakesObjectsMakesItsOwn) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                      TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass)};
  ASSERT_TRUE(units.ok());
  const uint64_t baseline = testkit_heap_bytes();
  rootclass_family<record> family;
  ASSERT_TRUE(family.register_class("fork-churned", 64));
  constexpr int forks = 200;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> rounds{0};
  std::atomic<uint32_t> failures{0};
  std::thread other([&] {
    for (uint64_t round = 0; !stop.load(std::memory_order_relaxed); ++round) {
      const rootclass_object_t h = family.create();
      if (h == 0 || family.destroy(h) != 1) failures.fetch_add(1);
      if (round % 64 == 0 && round / 64 < 256) {  // a retired class keeps its entry: a few hundred at most
        char name[32];
        std::snprintf(name, sizeof name, "fork-class-%u", static_cast<uint32_t>(round / 64));
        const rootclass_classid_t id = rootclass_classid_register(name, 8, 16);
        if (id == 0 || rootclass_classid_unregister(id) != 1) failures.fetch_add(1);
      }
      rounds.store(round + 1, std::memory_order_relaxed);
    }
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (rounds.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  bool failed = rounds.load() == 0;
  for (int i = 0; i < forks && !failed; ++i) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      const rootclass_object_t h = family.create();
      _exit(h != 0 && family.get(h) != nullptr && family.destroy(h) == 1 ? 0 : 2);
    }
    const int code = child < 0 ? -3 : testkit_wait_child(child, 20000);
    EXPECT_EQ(code, 0) << "child " << i << " (-3: no fork, -2: overstayed its bound, -1: ended by a signal)";
    failed = code != 0;
  }
  stop = true;
  other.join();
  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(family.count(), 0u);
  EXPECT_TRUE(family.unregister_class());
  EXPECT_EQ(testkit_heap_bytes(), baseline);
}

}  // namespace
