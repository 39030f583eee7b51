// Handle lookups take no lock: threads that resolve their own objects must see
// exactly their records while others create and destroy objects of the same
// class (whose slots share bit words with theirs) and register new classes.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
