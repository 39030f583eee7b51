#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "runtime_hooks.h"
#include "testkit.h"

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The fork test's child makes a thread, which the sanitizer refuses after a
// fork of a threaded process unless told otherwise.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif
#endif

namespace {

class Threads : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                       TESTKIT_UNIT(callthrd)};
  uint64_t baseline_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    baseline_ = testkit_heap_bytes();
  }
  void TearDown() override {
    EXPECT_EQ(callthrd_thread_count(), 0);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }
};

struct body_state {
  std::atomic<int> calls{0};
  int result = 1;
};

int count_calls(callthrd_thread_t, void* data) {
  auto* s = static_cast<body_state*>(data);
  s->calls++;
  return s->result;
}

// Waits (bounded) for the thread's body to have returned.
bool wait_finished(callthrd_thread_t t) {
  for (int i = 0; i < 5000; ++i) {
    if (callthrd_thread_is_finished(t)) return true;
    callthrd_sleep(1);
  }
  return false;
}

TEST_F(Threads, RunsItsBodyOnceAfterStart) {
  for (int result : {1, 0}) {
    body_state s;
    s.result = result;
    callthrd_thread_t t = callthrd_thread_create(count_calls, &s);
    ASSERT_NE(t, nullptr);
    callthrd_sleep(10);
    EXPECT_EQ(s.calls, 0);  // parked until started
    EXPECT_EQ(callthrd_thread_is_started(t), 0);
    callthrd_thread_start(t);
    EXPECT_EQ(callthrd_thread_is_started(t), 1);
    ASSERT_TRUE(wait_finished(t));
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(callthrd_thread_is_succeeded(t), result);
    callthrd_thread_destroy(t);
  }
}

// Started again, or started after its end, a record runs its body no more.
TEST_F(Threads, StartedTwiceRunsItsBodyOnce) {
  body_state s;
  callthrd_thread_t t = callthrd_thread_create(count_calls, &s);
  ASSERT_NE(t, nullptr);
  callthrd_thread_start(t);
  callthrd_thread_start(t);
  ASSERT_TRUE(wait_finished(t));
  callthrd_thread_start(t);
  callthrd_thread_destroy(t);
  EXPECT_EQ(s.calls, 1);
}

TEST_F(Threads, TerminatedBeforeStartNeverRunsItsBody) {
  body_state s;
  callthrd_thread_t t = callthrd_thread_create(count_calls, &s);
  ASSERT_NE(t, nullptr);
  callthrd_thread_terminate(t);
  callthrd_thread_start(t);  // ended already: runs nothing
  callthrd_thread_wait_for(t);  // waits for a body that the start would run
  EXPECT_EQ(callthrd_thread_is_finished(t), 1);
  EXPECT_EQ(callthrd_thread_is_succeeded(t), 0);
  EXPECT_EQ(callthrd_thread_is_terminated(t), 1);
  EXPECT_EQ(s.calls, 0);
  callthrd_thread_wait_for(t);  // already joined: harmless
  callthrd_thread_destroy(t);
}

// A body that gives a wait on its record half a second to return before it
// ends, which a sound wait never does.
struct overtaking_state {
  std::atomic<bool> waited{false};
  std::atomic<bool> overtaken{false};
  std::atomic<bool> ended{false};
};
int watch_the_wait(callthrd_thread_t, void* data) {
  auto* s = static_cast<overtaking_state*>(data);
  for (int i = 0; i < 500 && !s->waited; ++i) callthrd_sleep(1);
  s->overtaken = s->waited.load();
  s->ended = true;
  return 1;
}

// A wait on a record not yet started has nothing to wait for: it returns and
// leaves the record to be waited for, so that a wait after its start returns
// only once the body has.
TEST_F(Threads, AWaitBeforeTheStartLeavesTheRecordToBeWaitedForAfterIt) {
  overtaking_state s;
  callthrd_thread_t t = callthrd_thread_create(watch_the_wait, &s);
  ASSERT_NE(t, nullptr);
  for (const bool started : {false, true}) {
    if (started) callthrd_thread_start(t);
    callthrd_thread_wait_for(t);
    EXPECT_EQ(callthrd_thread_is_finished(t), started ? 1 : 0) << (started ? "started" : "not started");
  }
  s.waited = true;
  EXPECT_TRUE(s.ended && !s.overtaken) << "the wait returned before the body";
  EXPECT_EQ(callthrd_thread_is_succeeded(t), 1);
  callthrd_thread_destroy(t);
}

struct polling_state {
  std::atomic<int> saw_request{0};
  std::atomic<int> create_from_worker{-1};
};

int poll_until_terminated(callthrd_thread_t self, void* data) {
  auto* s = static_cast<polling_state*>(data);
  // Only the main thread may create threads.
  s->create_from_worker = callthrd_thread_create(count_calls, nullptr) == nullptr ? 0 : 1;
  for (int i = 0; i < 10000 && !callthrd_thread_is_terminated(self); ++i) callthrd_sleep(1);
  s->saw_request = callthrd_thread_is_terminated(self);
  callthrd_thread_sync_enter(self);  // the worker may use its own lock
  callthrd_thread_sync_leave(self);
  return 1;
}

TEST_F(Threads, WorkerSeesTheTerminationRequest) {
  polling_state s;
  callthrd_thread_t t = callthrd_thread_create(poll_until_terminated, &s);
  ASSERT_NE(t, nullptr);
  callthrd_thread_start(t);
  // A thread terminated before its body runs never runs it: wait for the body.
  for (int i = 0; i < 5000 && s.create_from_worker.load() == -1; ++i) callthrd_sleep(1);
  ASSERT_NE(s.create_from_worker.load(), -1);
  callthrd_thread_terminate(t);
  ASSERT_TRUE(wait_finished(t));
  EXPECT_EQ(s.saw_request, 1);
  EXPECT_EQ(s.create_from_worker, 0);
  callthrd_thread_destroy(t);
}

TEST_F(Threads, RefusesThe129thThreadAndCallsFromOtherThreads) {
  std::vector<callthrd_thread_t> threads;
  body_state s;
  for (int i = 0; i < callthrd_max_threads; ++i) {
    callthrd_thread_t t = callthrd_thread_create(count_calls, &s);
    ASSERT_NE(t, nullptr) << i;
    threads.push_back(t);
  }
  EXPECT_EQ(callthrd_thread_create(count_calls, &s), nullptr);
  EXPECT_EQ(callthrd_thread_create(nullptr, &s), nullptr);
  // A foreign thread can neither start nor read flags of a record.
  std::thread([&] {
    callthrd_thread_start(threads[0]);
    EXPECT_EQ(callthrd_thread_is_started(threads[0]), 0);
    EXPECT_EQ(callthrd_thread_is_terminated(threads[0]), 0);
  }).join();
  EXPECT_EQ(callthrd_thread_is_started(threads[0]), 0);
  for (callthrd_thread_t t : threads) callthrd_thread_destroy(t);
  EXPECT_EQ(s.calls, 0);
}

TEST_F(Threads, MutexesAreRecursiveAndOwnedByTheirCreator) {
  callthrd_mutex_t m = callthrd_mutex_create();
  ASSERT_NE(m, nullptr);
  callthrd_mutex_enter(m);
  callthrd_mutex_enter(m);
  callthrd_mutex_leave(m);
  callthrd_mutex_leave(m);
  std::thread([&] { callthrd_mutex_destroy(m); }).join();  // not the creator: kept
  callthrd_mutex_enter(m);
  callthrd_mutex_leave(m);
  callthrd_mutex_destroy(m);
  callthrd_mutex_enter(nullptr);
  callthrd_mutex_leave(nullptr);
}

// Only a condition's creator destroys it: another thread's destroy keeps it
// whole (a waiter of the creator's may still use it), and a destroy of none,
// like every call on none, does nothing.
TEST_F(Threads, ConditionsAreDestroyedByTheirCreatorOnly) {
  callthrd_condition_destroy(nullptr);
  callthrd_condition_signal(nullptr);
  callthrd_condition_broadcast(nullptr);
  callthrd_condition_t c = callthrd_condition_create();
  ASSERT_NE(c, nullptr);
  const uint64_t made = testkit_heap_bytes();
  std::thread([&] { callthrd_condition_destroy(c); }).join();
  ASSERT_EQ(testkit_heap_bytes(), made) << "another thread's destroy freed the condition";
  callthrd_condition_signal(c);
  callthrd_condition_destroy(c);
}

// The calling thread's kernel id.
long kernel_id() { return syscall(SYS_gettid); }

// Whether thread `tid` of this process sleeps in the kernel waiting on the
// futex word at `word`, as its system call and first argument show.
bool waits_on(long tid, const void* word) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string address;
  if (!(in >> number >> address) || number != SYS_futex) return false;
  return std::stoull(address, nullptr, 16) == reinterpret_cast<uintptr_t>(word);
}

// A mutex held, once or re-entered and left once, keeps another thread out
// until its last leave: the other thread either gets in, which fails at
// once, or sleeps on the mutex's own futex word, which the test waits for.
// The system mutex is the record's first member, its futex word the mutex's.
TEST_F(Threads, AHeldMutexKeepsOtherThreadsOutUntilItsLastLeave) {
  static_assert(std::is_standard_layout_v<callthrd_mutex_record>);
  for (const int depth : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "entered " << depth << " times");
    callthrd_mutex_t m = callthrd_mutex_create();
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < depth; ++i) callthrd_mutex_enter(m);
    for (int i = 1; i < depth; ++i) callthrd_mutex_leave(m);
    std::atomic<long> other_id{0};
    std::atomic<bool> entered{false};
    std::thread other([&] {
      other_id = kernel_id();
      callthrd_mutex_enter(m);
      entered = true;
      callthrd_mutex_leave(m);
    });
    bool waits = false;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!entered && !waits && std::chrono::steady_clock::now() < bound) {
      waits = other_id != 0 && waits_on(other_id, m);
      if (!waits) std::this_thread::yield();
    }
    EXPECT_FALSE(entered) << "another thread took the mutex this one holds";
    EXPECT_TRUE(waits || entered) << "the other thread neither took the mutex nor waited on it within 30 s";
    callthrd_mutex_leave(m);
    other.join();
    EXPECT_TRUE(entered);
    callthrd_mutex_destroy(m);
  }
}

TEST_F(Threads, ConditionWakesAWaiter) {
  callthrd_mutex_t m = callthrd_mutex_create();
  callthrd_condition_t c = callthrd_condition_create();
  bool ready = false;  // guarded by m
  std::thread waiter([&] {
    callthrd_lock hold(m);
    while (!ready) callthrd_condition_wait(c, m);
  });
  {
    callthrd_lock hold(m);
    ready = true;
    callthrd_condition_broadcast(c);
  }
  waiter.join();
  callthrd_condition_destroy(c);
  callthrd_mutex_destroy(m);
}

struct handoff_state {
  int given = 0;  // both under the record's lock
  int done = 0;
};

// Serves each piece of work it is given, sleeping on its record between.
int serve_until_terminated(callthrd_thread_t self, void* data) {
  auto* s = static_cast<handoff_state*>(data);
  callthrd_thread_sync_enter(self);
  for (;;) {
    while (s->given == s->done && !callthrd_thread_is_terminated(self)) callthrd_thread_wait(self);
    if (callthrd_thread_is_terminated(self)) break;
    ++s->done;
    callthrd_thread_wake(self);
  }
  callthrd_thread_sync_leave(self);
  return 1;
}

int return_at_once(callthrd_thread_t, void*) { return 1; }

// Work given wakes the worker, its answer wakes the main thread, and the
// end of the thread (terminated while it sleeps, or a body that returns)
// wakes whoever waits; nobody sleeps a period to look again.
TEST_F(Threads, WaitersAreWokenByWorkAnswersAndTheEnd) {
  sleep_counter counter;
  handoff_state s;
  callthrd_thread_t t = callthrd_thread_create(serve_until_terminated, &s);
  ASSERT_NE(t, nullptr);
  callthrd_thread_start(t);
  for (int i = 1; i <= 3; ++i) {
    callthrd_thread_sync_enter(t);
    s.given = i;
    callthrd_thread_wake(t);
    while (s.done != i) callthrd_thread_wait(t);
    callthrd_thread_sync_leave(t);
  }
  callthrd_thread_terminate(t);
  callthrd_thread_wait_for(t);
  EXPECT_EQ(callthrd_thread_is_succeeded(t), 1);
  EXPECT_EQ(s.done, 3);
  callthrd_thread_destroy(t);

  t = callthrd_thread_create(return_at_once, nullptr);
  ASSERT_NE(t, nullptr);
  callthrd_thread_sync_enter(t);
  callthrd_thread_start(t);
  while (!callthrd_thread_is_finished(t)) callthrd_thread_wait(t);
  callthrd_thread_sync_leave(t);
  callthrd_thread_destroy(t);
  EXPECT_EQ(sleep_counter::sleeps.load(), 0);
}

// Kernel thread ids are not reused soon, unlike pthread handles, whose
// stacks the C library recycles.
int note_kernel_id(callthrd_thread_t, void* data) {
  *static_cast<long*>(data) = syscall(SYS_gettid);
  return 1;
}

// Runs `n` records side by side to their ends and destroys them; the kernel
// ids of their threads.
std::vector<long> run_records(int n) {
  std::vector<long> ids(n, 0);
  std::vector<callthrd_thread_t> records;
  for (long& id : ids) {
    records.push_back(callthrd_thread_create(note_kernel_id, &id));
    EXPECT_NE(records.back(), nullptr);
  }
  for (callthrd_thread_t t : records) callthrd_thread_start(t);
  for (callthrd_thread_t t : records) {
    callthrd_thread_wait_for(t);
    callthrd_thread_destroy(t);
  }
  return ids;
}

// How many of `ids` the kernel still lists among the process's threads.
int listed(const std::vector<long>& ids) {
  return static_cast<int>(std::count_if(ids.begin(), ids.end(), [](long id) {
    return id > 0 && std::filesystem::exists("/proc/self/task/" + std::to_string(id));
  }));
}

// The kernel lists a joined thread until it has reaped it, which a busy
// machine may put off: waits, within a bound, for at most `most` of `ids`.
int listed_once_reaped(const std::vector<long>& ids, int most) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int n = listed(ids);
  for (; n > most && std::chrono::steady_clock::now() < limit; n = listed(ids)) callthrd_sleep(1);
  return n;
}

// An ended record's thread waits parked and serves a record made later, up
// to sixteen of them; the rest end with their records.
TEST_F(Threads, EndedRecordsLeaveSixteenThreadsParkedForLaterRecords) {
  const std::vector<long> first = run_records(20);
  EXPECT_EQ(listed_once_reaped(first, 16), 16);
  const std::vector<long> second = run_records(20);
  const auto reused = std::count_if(second.begin(), second.end(), [&](long id) {
    return std::find(first.begin(), first.end(), id) != first.end();
  });
  EXPECT_EQ(reused, 16);
  std::vector<long> either = first;
  for (long id : second)
    if (std::find(first.begin(), first.end(), id) == first.end()) either.push_back(id);
  EXPECT_EQ(listed_once_reaped(either, 16), 16);
}

long main_thread_waits() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// A record terminated before its start ends on the main thread: its worker
// stays parked, so neither side waits for the other.
TEST_F(Threads, ARecordThatNeverStartsWakesNoThread) {
  body_state s;
  callthrd_thread_destroy(callthrd_thread_create(count_calls, &s));  // one worker parked
  const long before = main_thread_waits();
  for (int i = 0; i < 20; ++i) {
    callthrd_thread_t t = callthrd_thread_create(count_calls, &s);
    ASSERT_NE(t, nullptr);
    if (i % 2 == 0) {
      callthrd_thread_terminate(t);
      callthrd_thread_wait_for(t);
      EXPECT_EQ(callthrd_thread_is_finished(t), 1);
    }
    callthrd_thread_destroy(t);
  }
  EXPECT_LE(main_thread_waits() - before, 2);
  EXPECT_EQ(s.calls, 0);
}

// Where the record stands at the fork: its thread parked, its body ended, the
// record made only, or its body still running with the record's lock free,
// holding it, or waiting on the record's condition.
enum class at_fork { parked, ended, unstarted, running, holding_lock, waiting };
struct fork_body {
  at_fork where;
  std::atomic<bool> in_place{false};
  std::atomic<bool> release{false};
};

// Runs until released (or, waiting, until terminated).
int stand_at_fork(callthrd_thread_t t, void* data) {
  auto* b = static_cast<fork_body*>(data);
  if (b->where == at_fork::waiting) {
    callthrd_thread_sync_enter(t);
    b->in_place = true;
    while (!callthrd_thread_is_terminated(t)) callthrd_thread_wait(t);
    callthrd_thread_sync_leave(t);
    return 1;
  }
  if (b->where == at_fork::holding_lock) callthrd_thread_sync_enter(t);
  b->in_place = true;
  while (!b->release) callthrd_sleep(1);
  if (b->where == at_fork::holding_lock) callthrd_thread_sync_leave(t);
  return 1;
}

// A forked child has none of the parent's worker threads: no record of its
// own waits on one, whether the thread was parked, served a record that has
// ended but was not waited for (as a processor polls its record), or was held
// by a record not yet started. A record whose body still ran at the fork
// reads there as finished and not succeeded, and its destroy returns, whether
// the body ran with the record's lock free (is_finished would read 0 for
// ever), held it (is_finished and destroy would wait on it for ever), or
// waited on the record's condition (destroy would wait for ever on the
// condition's vanished waiter). The parent kills a child past its bound, and
// the case fails.
TEST_F(Threads, AForkedChildRunsRecordsOnThreadsOfItsOwn) {
  struct case_t {
    const char* name;
    at_fork state;
  };
  const case_t cases[] = {
      {"a thread parked", at_fork::parked},
      {"a record ended, not waited for", at_fork::ended},
      {"a record made, not started", at_fork::unstarted},
      {"a body running, its lock free", at_fork::running},
      {"a body holding its record's lock", at_fork::holding_lock},
      {"a body waiting on its record's condition", at_fork::waiting},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body_state before;
    fork_body body{c.state};
    const bool in_body = c.state == at_fork::running || c.state == at_fork::holding_lock || c.state == at_fork::waiting;
    callthrd_thread_t t = nullptr;
    if (c.state == at_fork::parked) {
      run_records(1);
    } else {
      t = in_body ? callthrd_thread_create(stand_at_fork, &body) : callthrd_thread_create(count_calls, &before);
      ASSERT_NE(t, nullptr);
    }
    if (c.state == at_fork::ended) {
      callthrd_thread_start(t);
      ASSERT_TRUE(wait_finished(t));
    }
    if (in_body) {
      callthrd_thread_start(t);
      for (int i = 0; i < 5000 && !body.in_place; ++i) callthrd_sleep(1);
      ASSERT_TRUE(body.in_place);
      if (c.state == at_fork::waiting) {  // its lock is free again once it waits on the condition
        callthrd_thread_sync_enter(t);
        callthrd_thread_sync_leave(t);
      }
    }
    const int code = testkit_run_child(
        [&] {
          if (c.state == at_fork::unstarted) {
            callthrd_thread_start(t);
            callthrd_thread_wait_for(t);
            if (before.calls != 1 || callthrd_thread_is_succeeded(t) != 1) return 4;
          }
          if (in_body && (callthrd_thread_is_finished(t) != 1 || callthrd_thread_is_succeeded(t) != 0)) return 5;
          callthrd_thread_destroy(t);
          body_state s;
          callthrd_thread_t again = callthrd_thread_create(count_calls, &s);
          if (again == nullptr) return 2;
          callthrd_thread_start(again);
          callthrd_thread_wait_for(again);
          const int succeeded = callthrd_thread_is_succeeded(again);
          callthrd_thread_destroy(again);
          return s.calls == 1 && succeeded == 1 ? 0 : 3;
        },
        20000);
    EXPECT_EQ(code, 0) << "5: a running body's record not finished and failed, -2: overstayed its bound, "
                          "-1: ended by a signal";
    body.release = true;
    callthrd_thread_destroy(t);
    EXPECT_EQ(before.calls, c.state == at_fork::ended ? 1 : 0);
  }
  // The parent's parked threads still serve it: the record runs on a thread
  // the kernel listed already.
  const std::vector<long> before = testkit_thread_ids();
  const long served_by = run_records(1)[0];
  EXPECT_TRUE(std::find(before.begin(), before.end(), served_by) != before.end())
      << "served by thread " << served_by << ", which is new";
}

TEST_F(Threads, SleepZeroReturnsAtOnce) {
  callthrd_sleep(0);
  uint32_t a, b;
  calltime_tick_now(&a);
  callthrd_sleep(20);
  calltime_tick_now(&b);
  EXPECT_GE(b - a, 19u);
}

// A takeoff whose fork hold the C library refuses fails and leaves the unit
// down: a fork would not hold the pool's lock, and a child forked while a
// worker held it would wait on it for ever. The next takeoff flies.
TEST(ThreadTakeoff, ARefusedForkHoldFailsTheTakeoff) {
  testkit_units below{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime)};
  ASSERT_TRUE(below.ok());
  platform_fork_test_refuse(1);
  EXPECT_EQ(callthrd_unit_takeoff(), 0);
  platform_fork_test_refuse(0);
  EXPECT_EQ(callthrd_unit_is_cruising(), 0);
  EXPECT_EQ(callthrd_thread_create(count_calls, nullptr), nullptr);
  ASSERT_EQ(callthrd_unit_takeoff(), 1);
  callthrd_unit_landing();
}

TEST(ThreadLanding, JoinsFinishedThreads) {
  body_state s;
  {
    testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                        TESTKIT_UNIT(callthrd)};
    ASSERT_TRUE(units.ok());
    ASSERT_NE(callthrd_thread_create(count_calls, &s), nullptr);  // left to the landing
  }
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
  EXPECT_EQ(s.calls, 0);
}

// No thread outlives the unit: the parked ones end at its landing.
TEST(ThreadLanding, EndsTheParkedThreads) {
  std::vector<long> parked;
  {
    testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime),
                        TESTKIT_UNIT(callthrd)};
    ASSERT_TRUE(units.ok());
    parked = run_records(3);
    EXPECT_EQ(listed(parked), 3);
  }
  EXPECT_EQ(listed_once_reaped(parked, 0), 0);
}

}  // namespace
