// A fork copies only the calling thread: a lock another thread held at that
// moment would stay held in the child for ever, and the child's first call
// that needs it would wait on it. The runtime holds its locks across a fork.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "callmem/callmem.h"
#include "random/random.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

struct record {
  uint32_t value;
};

// What the other thread works on and what the child uses.
struct fork_world {
  const rootclass_family<record>& family;
  uint64_t round = 0;  // the other thread's only
};

// One round of work that takes a lock of the runtime and lets it go.
void make_objects(fork_world& w) {
  const rootclass_object_t h = w.family.create();
  w.family.destroy(h);
  // Registration allocates under the registry's lock; a retired class keeps
  // its entry, so a few hundred at most.
  if (w.round % 64 == 0 && w.round / 64 < 256) {
    char name[32];
    std::snprintf(name, sizeof name, "fork-class-%u", static_cast<uint32_t>(w.round / 64));
    rootclass_classid_unregister(rootclass_classid_register(name, 8, 16));
  }
}
void read_heap_figures(fork_world&) {
  callmem_usage_t usage;
  callmem_get_usage(&usage);
}
void draw_numbers(fork_world&) { random_uint32(); }
void ask_main_thread(fork_world&) { platform_unit_fct_is_main_thread(); }

// What a child does; true when every call did its work.
bool child_makes_an_object(fork_world& w) {
  const rootclass_object_t h = w.family.create();
  return h != 0 && w.family.get(h) != nullptr && w.family.destroy(h) == 1;
}
bool child_reads_heap_figures(fork_world&) {
  callmem_usage_t usage{};
  callmem_get_usage(&usage);
  void* block = callmem_allocate_array<uint8_t>(64);
  callmem_deallocate(block);
  return block != nullptr && usage.blocks_in_use > 0;
}
bool child_draws_a_number(fork_world&) {
  uint8_t bytes[8];
  return random_buffer(sizeof bytes, bytes) == 1;
}
bool child_asks_main_thread(fork_world&) { return platform_unit_fct_is_main_thread() == 1; }

// The child of each fork made while another thread takes and lets go one of
// the runtime's locks without pause uses what that lock guards; the parent
// kills a child that overstays its bound, and the case fails.
TEST(ForkLocks, AChildForkedWhileAnotherThreadTakesARuntimeLockUsesWhatItGuards) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),    TESTKIT_UNIT(callmem),
                      TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(callseed),
                      TESTKIT_UNIT(random),   TESTKIT_UNIT(rootclass)};
  ASSERT_TRUE(units.ok());
  const uint64_t baseline = testkit_heap_bytes();
  rootclass_family<record> family;
  ASSERT_TRUE(family.register_class("fork-churned", 64));
  struct case_t {
    const char* name;
    int forks;
    void (*churn)(fork_world&);
    bool (*in_child)(fork_world&);
  };
  const case_t cases[] = {
      {"the object registry's lock", 200, make_objects, child_makes_an_object},
      {"the heap mutex", 50, read_heap_figures, child_reads_heap_figures},
      {"the random generator's mutex", 50, draw_numbers, child_draws_a_number},
      {"the platform's main-thread lock", 50, ask_main_thread, child_asks_main_thread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fork_world world{family};
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> rounds{0};
    std::thread other([&] {
      for (; !stop.load(std::memory_order_relaxed); ++world.round) {
        c.churn(world);
        rounds.store(world.round + 1, std::memory_order_relaxed);
      }
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rounds.load() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    bool failed = rounds.load() == 0;
    for (int i = 0; i < c.forks && !failed; ++i) {
      const int code = testkit_run_child([&] { return c.in_child(world) ? 0 : 2; }, 20000);
      EXPECT_EQ(code, 0) << "child " << i << " (-3: no fork, -2: overstayed its bound, -1: ended by a signal)";
      failed = code != 0;
    }
    stop = true;
    other.join();
    EXPECT_NE(rounds.load(), 0u);
    EXPECT_EQ(family.count(), 0u);
  }
  EXPECT_TRUE(family.unregister_class());
  EXPECT_EQ(testkit_heap_bytes(), baseline);
}

}  // namespace
