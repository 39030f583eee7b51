// A fork takes a lock of every rank of the runtime, whichever units a host
// took off and landed before it, and never one that its unit's landing may
// free meanwhile; the order it takes them in is the order every thread keeps,
// which the witness of the test builds checks at each nesting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "callthrd/callthrd.h"
#include "fleet.h"
#include "libmm/libmm_keeper.h"
#include "platform/fork.h"
#include "platform/spinlock.h"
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

// Whether a fork holds `rank`: the large-block keeper's only in the build
// that has the keeper.
bool keeper_held(platform_fork_rank rank) {
  return libmm_keeper_takes(size_t{1} << 30) ||
         (rank != platform_fork_rank::libmm_keeper && rank != platform_fork_rank::libmm_arena);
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
  for (int rank = 0; rank < platform_fork_rank_count; ++rank) {
    if (keeper_held(static_cast<platform_fork_rank>(rank))) listed.push_back(rank);
  }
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
// the witness misses goes on rather than hanging the test. Each names the
// line it is declared on, as the witness's report does.
struct free_lock {
  void lock() {}
  bool try_lock() { return true; }
  void unlock() {}
  void renew() {}
};
platform_fork_ranked<platform_fork_rank::packfile, free_lock> outer_lock; constexpr int outer_at = __LINE__;
platform_fork_ranked<platform_fork_rank::callfile, free_lock> inner_lock; constexpr int inner_at = __LINE__;
platform_fork_ranked<platform_fork_rank::callfile, free_lock> other_inner_lock; constexpr int other_inner_at = __LINE__;
platform_fork_ranked<platform_fork_rank::random, free_lock> later_lock; constexpr int later_at = __LINE__;
constinit callthrd_mutex_record recursive_lock = callthrd_kept_mutex(platform_fork_rank::srvrootpaths); constexpr int recursive_at = __LINE__;
// A system mutex at a rank, which a condition is waited on with, and a
// condition for recursive_lock (made once the heap is up).
platform_fork_ranked<platform_fork_rank::packfile, platform_fork_mutex<false>> waited_lock; constexpr int waited_at = __LINE__;
pthread_cond_t waited_condition = PTHREAD_COND_INITIALIZER;
callthrd_condition_t recursive_condition = nullptr;

// Waits with `wait` while another thread signals with `signal` until the wait
// has returned.
template <class Wait, class Signal>
void wait_signalled(Wait wait, Signal signal) {
  std::atomic<bool> woken{false};
  std::thread signaller([&] {
    while (!woken.load()) signal();
  });
  wait();
  woken = true;
  signaller.join();
}
void wait_on_waited_lock() {
  wait_signalled([] { waited_lock.wait(waited_condition); }, [] { pthread_cond_signal(&waited_condition); });
}
void wait_on_recursive_lock() {
  wait_signalled([] { callthrd_condition_wait(recursive_condition, &recursive_lock); },
                 [] { callthrd_condition_signal(recursive_condition); });
}

// A fork-held lock is taken only through its ranked wrapper: none of the
// runtime's lock types can be taken, let go or waited with by hand.
template <class Lock>
concept takes_by_hand = requires(Lock& l) { l.lock(); } || requires(Lock& l) { l.unlock(); } ||
                        requires(Lock& l) { l.native(); };
template <class Record>
concept shows_its_mutex = requires(Record& r) { r.mutex; } || requires(Record& r) { r.mutex_; };
static_assert(!takes_by_hand<platform_spin_lock>);
static_assert(!takes_by_hand<platform_fork_mutex<false>> && !takes_by_hand<platform_fork_mutex<true>>);
static_assert(!shows_its_mutex<callthrd_mutex_record>);
static_assert(takes_by_hand<platform_fork_ranked<platform_fork_rank::packfile, platform_spin_lock>>);

// The witness's report of `what` the lock of `rank` declared at `line` of this
// file `relation` the other one, and then the stack: a frame of this file, by
// line where the sanitizer names it, else by address in this program.
std::string report(const char* what, const char* rank, int line, const char* relation, const char* other_rank,
                   int other_line) {
  std::string text = std::string("fork order: ") + what + " the " + rank + " lock declared at [^\n]*test_fork_order\\.cpp:" +
                     std::to_string(line) + (relation[0] == ',' ? "" : " ") + relation;
  if (other_rank != nullptr) {
    text += std::string(" the ") + other_rank + " lock declared at [^\n]*test_fork_order\\.cpp:" + std::to_string(other_line);
  }
  return text + "\n.*(test_fork_order\\.cpp:[0-9]+:[0-9]+|test_fork_order\\(.*\\)\\[0x[0-9a-f]+\\])";
}
std::string taking(const char* rank, int line, const char* other_rank, int other_line) {
  return report("taking", rank, line, "while holding", other_rank, other_line);
}

struct nesting_case {
  const char* name;
  void (*nest)();
  std::string report;  // what the witness prints before it aborts; empty when the nesting is in order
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
     ""},
    {"a recursive lock entered again under a later one",
     [] {
       callthrd_mutex_enter(&recursive_lock);
       const std::lock_guard later(later_lock);
       callthrd_mutex_enter(&recursive_lock);
       callthrd_mutex_leave(&recursive_lock);
       callthrd_mutex_leave(&recursive_lock);
     },
     ""},
    {"an earlier rank under a later one",
     [] {
       const std::lock_guard inner(inner_lock);
       const std::lock_guard outer(outer_lock);
     },
     taking("packfile", outer_at, "callfile", inner_at)},
    {"an earlier rank under a later one, tried",
     [] {
       const std::lock_guard inner(inner_lock);
       if (outer_lock.try_lock()) outer_lock.unlock();
     },
     taking("packfile", outer_at, "callfile", inner_at)},
    {"an earlier rank under a later one held between",
     [] {
       const std::lock_guard outer(outer_lock);
       callthrd_mutex_enter(&recursive_lock);
       const std::lock_guard inner(inner_lock);
     },
     taking("callfile", inner_at, "srvrootpaths", recursive_at)},
    {"two locks of one rank",
     [] {
       const std::lock_guard inner(inner_lock);
       const std::lock_guard other(other_inner_lock);
     },
     taking("callfile", other_inner_at, "callfile", inner_at)},
    {"a lock that is not recursive taken again",
     [] {
       outer_lock.lock();
       outer_lock.lock();
     },
     report("taking again", "packfile", outer_at, "while holding", "packfile", outer_at)},
    {"a lock let go that was never taken",
     [] {
       const std::lock_guard inner(inner_lock);
       outer_lock.unlock();
     },
     report("letting go of", "packfile", outer_at, ", which this thread does not hold", nullptr, 0)},
    {"a recursive lock let go once more than taken",
     [] {
       callthrd_mutex_enter(&recursive_lock);
       callthrd_mutex_leave(&recursive_lock);
       callthrd_mutex_leave(&recursive_lock);
     },
     report("letting go of", "srvrootpaths", recursive_at, ", which this thread does not hold", nullptr, 0)},
    {"a condition waited on in order, its lock let go after",
     [] {
       waited_lock.lock();
       wait_on_waited_lock();
       later_lock.lock();
       waited_lock.unlock();
       later_lock.unlock();
       callthrd_mutex_enter(&recursive_lock);
       wait_on_recursive_lock();
       callthrd_mutex_leave(&recursive_lock);
     },
     ""},
    {"a condition waited on under a later lock, taken again after it",
     [] {
       waited_lock.lock();
       const std::lock_guard later(later_lock);
       wait_on_waited_lock();
     },
     taking("packfile", waited_at, "random", later_at)},
    {"a recursive mutex's condition waited on under a later lock",
     [] {
       callthrd_mutex_enter(&recursive_lock);
       const std::lock_guard later(later_lock);
       wait_on_recursive_lock();
     },
     taking("srvrootpaths", recursive_at, "random", later_at)},
};

// A nesting out of the order, or a lock let go that the thread does not hold,
// aborts naming both locks' declarations and printing the stack, before it
// could wait; one in order, a recursive lock entered again, or a condition's
// wait that lets its lock go and takes it back, goes on.
TEST(ForkOrderWitness, ANestingOutOfTheOrderAbortsWithBothDeclarationsAndTheStack) {
#if !ZPRT_FORK_WITNESS
  GTEST_SKIP() << "the witness is compiled in the sanitizer builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testkit_units units{TESTKIT_SPINE};
  ASSERT_TRUE(units.ok());
  recursive_condition = callthrd_condition_create();
  ASSERT_NE(recursive_condition, nullptr);
  for (const nesting_case& c : nesting_cases) {
    SCOPED_TRACE(c.name);
    if (c.report.empty()) {
      c.nest();
    } else {
      EXPECT_DEATH(c.nest(), c.report);
    }
  }
  callthrd_condition_destroy(recursive_condition);
}

// A fork's handlers take only locks of their own rank: one of another rank,
// or a mutex made without its rank, which a fork would hold out of the order
// (or not at all), aborts the fork naming it.
platform_fork_ranked<platform_fork_rank::vuiabout, free_lock> misranked_lock; constexpr int misranked_at = __LINE__;
void take_misranked() { misranked_lock.lock(); }
void let_go_misranked() { misranked_lock.unlock(); }
callthrd_mutex_t unranked_mutex = nullptr;
void take_unranked() { callthrd_mutex_enter(unranked_mutex); }
void let_go_unranked() { callthrd_mutex_leave(unranked_mutex); }

void fork_taking_a_lock_of_another_rank() {
  platform_fork_hold_with<take_misranked, let_go_misranked, let_go_misranked>(platform_fork_rank::vuipastille);
  testkit_run_child([] { return 0; }, 20000);
}
void fork_taking_an_unranked_mutex() {
  testkit_units units{TESTKIT_SPINE};
  unranked_mutex = callthrd_mutex_create();
  platform_fork_hold_with<take_unranked, let_go_unranked, let_go_unranked>(platform_fork_rank::vuipastille);
  testkit_run_child([] { return 0; }, 20000);
}

TEST(ForkOrderWitness, AForkHandlerTakingALockNotOfItsRankAborts) {
#if !ZPRT_FORK_WITNESS
  GTEST_SKIP() << "the witness is compiled in the sanitizer builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(fork_taking_a_lock_of_another_rank(),
               "fork order: the vuipastille handler of a fork takes the vuiabout lock declared at "
               "[^\n]*test_fork_order\\.cpp:" + std::to_string(misranked_at) + "\n");
  EXPECT_DEATH(fork_taking_an_unranked_mutex(),
               "fork order: the vuipastille handler of a fork takes the unranked lock declared at "
               "[^\n]*test_fork_order\\.cpp:[0-9]+\n");
}

// A fork's parent and child handlers leave none of the locks their rank's
// prepare handler took, and only the child's of its rank make one anew: a
// lock left held, let go once too often, or made anew under a live holder
// (also in plain code) is named as the handler returns, where the next fork
// would otherwise wait on it for ever. (The child's report comes from the
// forked child, whose parent then fails.)
platform_fork_ranked<platform_fork_rank::ctxlib_pools, free_lock> handled_lock; constexpr int handled_at = __LINE__;
void take_handled() { handled_lock.lock(); }
void let_go_handled() { handled_lock.unlock(); }
void let_go_handled_twice() {
  handled_lock.unlock();
  handled_lock.unlock();
}
void renew_handled() { handled_lock.renew(); }
void renew_handled_and_misranked() {
  handled_lock.renew();
  misranked_lock.renew();
}
void renew_unranked_outside_a_fork() {
  testkit_units units{TESTKIT_SPINE};
  const callthrd_mutex_t mutex = callthrd_mutex_create();
  callthrd_mutex_enter(mutex);
  callthrd_mutex_renew(mutex);
}
void keep_handled() {}
template <void (*Parent)(), void (*Child)()>
void fork_handled() {
  platform_fork_hold_with<take_handled, Parent, Child>(platform_fork_rank::ctxlib_pools);
  _exit(testkit_run_child([] { return 0; }, 20000) == 0 ? 0 : 1);
}
std::string handler_report(const char* side, const char* what) {
  return std::string("fork order: the ") + side + " handler of the ctxlib_pools rank " + what +
         "[^\n]*test_fork_order\\.cpp:" + std::to_string(handled_at);
}

struct handler_case {
  const char* name;
  void (*fork)();
  std::string report;  // empty: the fork goes on
};
const handler_case handler_cases[] = {
    {"let go in the parent, made anew in the child", fork_handled<let_go_handled, renew_handled>, ""},
    {"left held by the parent handler", fork_handled<keep_handled, let_go_handled>,
     handler_report("parent", "leaves the ctxlib_pools lock declared at") + " held\n"},
    {"left held by the child handler", fork_handled<let_go_handled, keep_handled>,
     handler_report("child", "leaves the ctxlib_pools lock declared at") + " held\n"},
    {"made anew by the parent handler", fork_handled<renew_handled, renew_handled>,
     handler_report("parent", "makes the ctxlib_pools lock declared at") + " anew\n"},
    {"let go twice by the parent handler", fork_handled<let_go_handled_twice, let_go_handled>,
     handler_report("parent", "lets go of the ctxlib_pools lock declared at") + ", which the fork does not hold\n"},
    {"a lock of another rank made anew by the child handler", fork_handled<let_go_handled, renew_handled_and_misranked>,
     "fork order: the child handler of the ctxlib_pools rank makes the vuiabout lock declared at "
     "[^\n]*test_fork_order\\.cpp:" + std::to_string(misranked_at) + " anew\n"},
    {"made anew outside a fork", [] { handled_lock.renew(); },
     "fork order: the ctxlib_pools lock declared at [^\n]*test_fork_order\\.cpp:" + std::to_string(handled_at) +
         " is made anew outside a fork's child handler\n"},
    {"a mutex no fork holds made anew outside a fork", renew_unranked_outside_a_fork,
     "fork order: the unranked lock declared at [^\n]*test_fork_order\\.cpp:[0-9]+ is made anew outside a fork's "
     "child handler\n"},
};

TEST(ForkOrderWitness, AForkHandlerThatLeavesItsLockHeldOrALockMadeAnewOutsideItsChildHandlerIsNamed) {
#if !ZPRT_FORK_WITNESS
  GTEST_SKIP() << "the witness is compiled in the sanitizer builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const handler_case& c : handler_cases) {
    SCOPED_TRACE(c.name);
    if (c.report.empty()) {
      EXPECT_EXIT(c.fork(), ::testing::ExitedWithCode(0), "");
    } else {
      EXPECT_DEATH(c.fork(), c.report);
    }
  }
}

// A report of a fork's handlers in the process that forks reaches the
// output also when that process has pointed its standard error elsewhere, as
// a death test does before its fork: its capture dies with the process
// unread. The program runs itself for it, this test alone, its standard
// error into what it prints.
constexpr const char* in_a_death_test = "ZPRT_FORK_ORDER_IN_A_DEATH_TEST";
TEST(ForkOrderWitness, AReportAtADeathTestsForkReachesTheOutput) {
#if !ZPRT_FORK_WITNESS
  GTEST_SKIP() << "the witness is compiled in the sanitizer builds only";
#endif
  if (std::getenv(in_a_death_test) != nullptr) {
    platform_fork_hold_with<take_handled, renew_handled, renew_handled>(platform_fork_rank::ctxlib_pools);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_DEATH(std::abort(), "");
    return;
  }
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::string output;
  setenv(in_a_death_test, "1", 1);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const int code = testkit_run_program({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", self, filter}, 60000, &output);
  unsetenv(in_a_death_test);
  EXPECT_NE(code, 0);
  EXPECT_TRUE(std::regex_search(
      output, std::regex(handler_report("parent", "makes the ctxlib_pools lock declared at") + " anew\n")))
      << output;
}

// A thread, or a worker's body, that ends holding a fork-held lock is named
// as it ends, before anything waits on the lock; one that let it go ends.
int take_outer_and_return(callthrd_thread_t, void*) {
  outer_lock.lock();
  return 1;
}
void worker_body_ends_holding() {
  testkit_units units{TESTKIT_SPINE};
  const callthrd_thread_t t = callthrd_thread_create(take_outer_and_return, nullptr);
  callthrd_thread_start(t);
  callthrd_thread_wait_for(t);
  callthrd_thread_destroy(t);
}

TEST(ForkOrderWitness, AThreadThatEndsHoldingALockIsNamed) {
#if !ZPRT_FORK_WITNESS
  GTEST_SKIP() << "the witness is compiled in the sanitizer builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::thread([] { const std::lock_guard held(outer_lock); }).join();
  const std::string lock = "the packfile lock declared at [^\n]*test_fork_order\\.cpp:" + std::to_string(outer_at);
  EXPECT_DEATH(std::thread([] { outer_lock.lock(); }).join(), "fork order: a thread ends holding " + lock + "\n");
  EXPECT_DEATH(worker_body_ends_holding(), "fork order: a thread's body ends holding " + lock + "\n");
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
