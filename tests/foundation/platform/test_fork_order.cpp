// A fork takes a lock of every rank of the runtime, whichever units a host
// took off and landed before it, and never one that its unit's landing may
// free meanwhile; the order it takes them in is the order every thread keeps,
// which the witness of the test builds checks at each nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "callthrd/callthrd.h"
#include "fleet.h"
#include "platform/fork.h"
#include "random/random.h"
#include "testkit.h"

namespace {

// The ranks whose locks a fork takes, in the order taken; empty when the
// child failed.
std::vector<int> ranks_taken_at_a_fork() {
  const int code = testkit_run_child([] { return 0; }, 20000);
  EXPECT_EQ(code, 0) << "(-3: no fork, -2: overstayed its bound, -1: ended by a signal)";
  if (code != 0) return {};
  platform_fork_rank ranks[platform_fork_rank_count];
  const int count = platform_fork_test_taken(ranks, platform_fork_rank_count);
  std::vector<int> taken;
  for (int i = 0; i < std::min(count, platform_fork_rank_count); ++i) taken.push_back(static_cast<int>(ranks[i]));
  return taken;
}
// Takes the generator's lock, which the child must find free.
int child_draws_a_number() {
  random_uint32();
  return 0;
}

class ForkOrder : public ::testing::Test {
 protected:
  void TearDown() override { fleet_landing(); }
};

// Each lock is held across every fork from its unit's first takeoff on, for
// the process's life: after a landing and a new takeoff too. (The handlers
// walk the ranks in the enum's order, so this shows every rank filled; that
// the order is one every thread keeps is the witness's to show, below.)
TEST_F(ForkOrder, AForkTakesALockOfEveryRankOfTheRuntime) {
  std::vector<int> listed;
  for (int rank = 0; rank < platform_fork_rank_count; ++rank) listed.push_back(rank);
  ASSERT_EQ(fleet_takeoff(0), 1);
  EXPECT_EQ(ranks_taken_at_a_fork(), listed) << "the whole runtime cruising";
  fleet_landing();
  EXPECT_EQ(ranks_taken_at_a_fork(), listed) << "after the landing";
  ASSERT_EQ(fleet_takeoff(0), 1);
  EXPECT_EQ(ranks_taken_at_a_fork(), listed) << "after a new takeoff";
}

constexpr int cycled_rounds = 2;
constexpr int least_forks = 8;

// A host thread may fork while the library lands or takes off on another: a
// fork must neither take a lock its unit frees meanwhile nor let go of one it
// did not take. Another thread lands every unit from the heap mutex on (the
// registry with them, so that each registers its classes again) and takes
// them off again, while this one forks without pause (a few times at least);
// each child draws a number under the generator's lock.
TEST_F(ForkOrder, AForkWhileUnitsLandAndTakeOffOnAnotherThreadTakesLocksThatStay) {
  ASSERT_EQ(fleet_takeoff(0), 1);
  const int first = fleet_find("callmem");
  ASSERT_GE(first, 0);
  const fct_fleet_unit_t* const units = internal_fct_fleet_selection + first;
  const int count = static_cast<int>(internal_fct_fleet_count) - first;
  // The cycler outlives the last fork: a thread ended and not joined at a
  // fork is one the sanitizer's child reports as leaked.
  std::atomic<bool> done{false}, forking_done{false};
  const char* refused = nullptr;  // the cycler's only, until joined
  std::thread cycler([&] {
    for (int round = 0; round < cycled_rounds && refused == nullptr; ++round) {
      for (int i = count; i-- > 0;) units[i].landing();
      for (int i = 0; i < count && refused == nullptr; ++i) {
        if (units[i].takeoff() != 1) refused = units[i].name;
      }
    }
    done = true;
    while (!forking_done.load()) std::this_thread::yield();
  });
  int forks = 0;
  while (!done.load() || forks < least_forks) {
    const int code = testkit_run_child(child_draws_a_number, 20000);
    EXPECT_EQ(code, 0) << "fork " << forks << " (-3: no fork, -2: overstayed its bound, -1: ended by a signal)";
    if (code != 0) break;
    ++forks;
  }
  forking_done = true;
  cycler.join();
  EXPECT_EQ(refused, nullptr) << "refused to take off again: " << refused;
}

// Locks of the test's own at the ranks of units, which never wait: a nesting
// the witness misses goes on rather than hanging the test.
struct free_lock {
  void lock() {}
  bool try_lock() { return true; }
  void unlock() {}
};
platform_fork_ranked<platform_fork_rank::packfile, free_lock> outer_lock;
platform_fork_ranked<platform_fork_rank::callfile, free_lock> inner_lock;
platform_fork_ranked<platform_fork_rank::callfile, free_lock> other_inner_lock;
platform_fork_ranked<platform_fork_rank::random, free_lock> later_lock;
constinit callthrd_mutex_record recursive_lock = callthrd_kept_mutex(platform_fork_rank::srvrootpaths);

struct nesting_case {
  const char* name;
  void (*nest)();
  const char* report;  // what the witness prints before it aborts; null when the nesting is in order
};
const nesting_case nesting_cases[] = {
    {"in order, let go in any order",
     [] {
       outer_lock.lock();
       inner_lock.lock();
       outer_lock.unlock();
       later_lock.lock();
       inner_lock.unlock();
       later_lock.unlock();
       const std::lock_guard again(outer_lock);
     },
     nullptr},
    {"a recursive lock entered again under a later one",
     [] {
       callthrd_mutex_enter(&recursive_lock);
       const std::lock_guard later(later_lock);
       callthrd_mutex_enter(&recursive_lock);
       callthrd_mutex_leave(&recursive_lock);
       callthrd_mutex_leave(&recursive_lock);
     },
     nullptr},
    {"an earlier rank under a later one",
     [] {
       const std::lock_guard inner(inner_lock);
       const std::lock_guard outer(outer_lock);
     },
     "fork order: taking packfile while holding callfile"},
    {"an earlier rank under a later one, tried",
     [] {
       const std::lock_guard inner(inner_lock);
       if (outer_lock.try_lock()) outer_lock.unlock();
     },
     "fork order: taking packfile while holding callfile"},
    {"an earlier rank under a later one held between",
     [] {
       const std::lock_guard outer(outer_lock);
       callthrd_mutex_enter(&recursive_lock);
       const std::lock_guard inner(inner_lock);
     },
     "fork order: taking callfile while holding srvrootpaths"},
    {"two locks of one rank",
     [] {
       const std::lock_guard inner(inner_lock);
       const std::lock_guard other(other_inner_lock);
     },
     "fork order: taking callfile while holding callfile"},
    {"a lock that is not recursive taken again",
     [] {
       outer_lock.lock();
       outer_lock.lock();
     },
     "fork order: taking again packfile while holding packfile"},
};

// A nesting out of the order aborts naming both ranks, before it could wait;
// one in order, or a recursive lock entered again, goes on.
TEST(ForkOrderWitness, ANestingOutOfTheOrderAbortsWithBothNames) {
#if !ZPRT_FORK_WITNESS
  GTEST_SKIP() << "the witness is compiled in the sanitizer builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const nesting_case& c : nesting_cases) {
    SCOPED_TRACE(c.name);
    if (c.report == nullptr) {
      c.nest();
    } else {
      EXPECT_DEATH(c.nest(), c.report);
    }
  }
}

// A fork's handlers take every lock in the order itself, whatever the forking
// thread's own locks' ranks; the witness stays out of them, and its records
// stay right on both sides.
TEST(ForkOrderWitness, AForkUnderALockKeepsTheRecordsRight) {
  testkit_units units{TESTKIT_SPINE};
  ASSERT_TRUE(units.ok());
  const std::lock_guard outer(outer_lock);
  EXPECT_EQ(testkit_run_child(
                [] {
                  outer_lock.unlock();
                  const std::lock_guard inner(inner_lock);
                  return 0;
                },
                20000),
            0);
  const std::lock_guard inner(inner_lock);
}

}  // namespace
