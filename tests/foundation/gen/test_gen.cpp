/*
 * Tests the generator interface with a small counter that implements it and a processor that
 * drives it. The counter keeps its state in a record behind a handle, and its functions are
 * reached through a table. The processor copies the table, creates and starts the object on the
 * calling thread, then lets a worker call zone until no more work is reported. Progress, the abort
 * request and the end flag pass between the threads under the thread's lock. Results are read
 * after the worker has ended, and only then is the object stopped and destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gen/gen.h"
#include "testkit.h"

namespace {

// A generator that counts to its input in slices of one.
struct counter_record {
  // Set by start and cleared by stop; while it is set, a second start is refused.
  int started;
  int target;
  int count;
  // Only a request; the next slice acts on it.
  int aborted;
  // Set by reaching the target and by an abort alike; further slices are then refused.
  int ended;
  int succeeded;
};

// Shared by all tests here. SetUp registers it before any object is created, and TearDown
// unregisters it when none is left.
rootclass_family<counter_record> counter_class;

// The table holds plain function pointers, so the family's member functions are wrapped in free
// functions.
rootclass_object_t counter_create() { return counter_class.create(); }
int counter_destroy(rootclass_object_t h) { return counter_class.destroy(h); }
int counter_is(rootclass_object_t h) { return counter_class.is(h); }
int counter_clear(rootclass_object_t h) {
  counter_record* r = counter_class.get(h);
  if (r == nullptr) return 0;
  *r = counter_record{};
  return 1;
}
// Wipes the previous run's count and flags, then reads the input at once; the pointer is not kept,
// so the caller's int may go away afterwards.
int counter_start(rootclass_object_t h, const void* input) {
  counter_record* r = counter_class.get(h);
  if (r == nullptr || r->started || input == nullptr) return 0;
  *r = counter_record{};
  r->started = 1;
  r->target = *static_cast<const int*>(input);
  // For a target of zero or less, started goes back to 0 and that 0 is also the return value, so a
  // later start with good input can succeed.
  return r->target > 0 ? 1 : (r->started = 0);
}
int counter_abort(rootclass_object_t h) {
  counter_record* r = counter_class.get(h);
  return r == nullptr ? 0 : (r->aborted = 1);
}
// One slice of work. The abort is looked at first, so an aborted slice does not count. With target
// 2 the first call sets more to 1 and the second sets it to 0. An aborted slice returns 1 too; 0
// means that the call was refused and more was not written.
int counter_zone(rootclass_object_t h, int* more) {
  counter_record* r = counter_class.get(h);
  if (r == nullptr || !r->started || r->ended) return 0;
  if (r->aborted) {
    r->ended = 1;
  } else if (++r->count == r->target) {
    r->ended = 1;
    r->succeeded = 1;
  }
  *more = r->ended ? 0 : 1;
  return 1;
}
int counter_progress(rootclass_object_t h, void* record) {
  counter_record* r = counter_class.get(h);
  if (r == nullptr) return 0;
  *static_cast<int32_t*>(record) = r->ended ? 100 : r->count * 100 / r->target;
  return 1;
}
int counter_is_succeeded(rootclass_object_t h) {
  counter_record* r = counter_class.get(h);
  return r != nullptr && r->succeeded;
}
int counter_get_error(rootclass_object_t h, void* record) {
  counter_record* r = counter_class.get(h);
  if (r == nullptr) return 0;
  *static_cast<int*>(record) = r->aborted ? 1 : 0;
  return 1;
}
// Gives the count reached so far, finished or not, so a caller asks counter_is_succeeded first.
int counter_get_result(rootclass_object_t h, void* record) {
  counter_record* r = counter_class.get(h);
  if (r == nullptr) return 0;
  *static_cast<int*>(record) = r->count;
  return 1;
}
// Clears started alone; count and flags stay readable until the next start or clear.
int counter_stop(rootclass_object_t h) {
  counter_record* r = counter_class.get(h);
  if (r == nullptr || !r->started) return 0;
  r->started = 0;
  return 1;
}

// Entries are matched by position. Several share one signature, so the compiler would not notice
// if two of them changed places.
constexpr gen_interface_t counter_table = {counter_create, counter_destroy, counter_is,     counter_clear,
                                           counter_start,  counter_abort,   counter_zone,   counter_progress,
                                           counter_is_succeeded, counter_get_error, counter_get_result, counter_stop};

// The calling order a processor follows: create and start on the main thread,
// slices on a worker, results and stop back on the main thread.
struct processor {
  gen_interface_t table{};
  rootclass_object_t handle = 0;
  int32_t progress = 0;     // guarded by the thread's lock
  int abort_requested = 0;  // guarded by the thread's lock
  int achieved = 0;         // guarded by the thread's lock
  callthrd_thread_t thread = nullptr;
};

// Returns 1 when a slice reports the end, and 0 when the thread is terminated or a call is
// refused.
int processor_body(callthrd_thread_t self, void* data) {
  auto* p = static_cast<processor*>(data);
  // Local to the worker, so a request that stays set is passed on just once.
  bool abort_sent = false;
  for (;;) {
    if (callthrd_thread_is_terminated(self)) return 0;
    callthrd_thread_sync_enter(self);
    const bool abort_now = p->abort_requested && !abort_sent;
    callthrd_thread_sync_leave(self);
    // The lock covers the reading of the flag; abort itself runs outside it, on the same thread as
    // the slices.
    if (abort_now) {
      p->table.abort(p->handle);
      abort_sent = true;
    }
    int more = 0;
    if (!p->table.zone(p->handle, &more)) return 0;
    callthrd_thread_sync_enter(self);
    // Reset and refill happen under one lock, so a reader of progress does not see the 0 in
    // between.
    p->progress = 0;
    const int progressed = p->table.get_progress(p->handle, &p->progress);
    // Marks the end of the work, also after an abort; success has to be asked of the object.
    if (more == 0) p->achieved = 1;
    callthrd_thread_sync_leave(self);
    if (!progressed) return 0;
    if (more == 0) return 1;
  }
}

// The worker keeps the pointer p, so the processor must outlive the thread.
int processor_start(processor* p, const gen_interface_t* table, const void* input) {
  if (!gen_initialize_interface(&p->table, table)) return 0;
  p->handle = p->table.object_create();
  if (p->handle == 0) return 0;
  // A refused start releases the object again, so the caller has nothing to clean up in that case.
  if (!p->table.start(p->handle, input)) {
    p->table.object_destroy(p->handle);
    p->handle = 0;
    return 0;
  }
  p->thread = callthrd_thread_create(processor_body, p);
  if (p->thread == nullptr) return 0;
  callthrd_thread_start(p->thread);
  return 1;
}

// The wait comes first because the worker uses both the handle and p until its body returns.
void processor_finish(processor* p) {
  callthrd_thread_wait_for(p->thread);
  callthrd_thread_destroy(p->thread);
  p->table.stop(p->handle);
  p->table.object_destroy(p->handle);
}

class Generator : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(gen)};
  uint64_t baseline_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    ASSERT_TRUE(counter_class.register_class("test-counter", 16));
    // Taken after the class is registered, and compared before it is unregistered, so the class's
    // own memory does not count.
    baseline_ = testkit_heap_bytes();
  }
  void TearDown() override {
    EXPECT_EQ(counter_class.count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
    counter_class.unregister_class();
  }
};

TEST_F(Generator, InterfaceTableIsAllOrNothing) {
  gen_interface_t dst{};
  // Treats the table as an array of twelve pointers and blanks one at a time, so that each missing
  // function is tried on its own.
  for (size_t slot = 0; slot < 12; ++slot) {
    gen_interface_t broken = counter_table;
    reinterpret_cast<void**>(&broken)[slot] = nullptr;
    EXPECT_EQ(gen_initialize_interface(&dst, &broken), 0) << slot;
    EXPECT_EQ(dst.object_create, nullptr) << slot;  // unchanged
  }
  ASSERT_EQ(gen_initialize_interface(&dst, &counter_table), 1);
  EXPECT_EQ(memcmp(&dst, &counter_table, sizeof dst), 0);
  EXPECT_EQ(gen_initialize_interface(nullptr, &counter_table), 0);
  ASSERT_EQ(gen_finalize_interface(&dst), 1);
  EXPECT_EQ(gen_interface_is_complete(&dst), 0);
  processor p;
  const int input = 3;
  // Refused at the first step, before an object or a thread exists, so p needs no finish.
  EXPECT_EQ(processor_start(&p, &dst, &input), 0);  // a finalised table is refused
  EXPECT_EQ(gen_finalize_interface(nullptr), 0);
}

TEST_F(Generator, WorkerRunsSlicesToTheEnd) {
  // Target 1 ends within the first slice; 50 goes through the repeated path.
  for (int target : {1, 50}) {
    processor p;
    ASSERT_EQ(processor_start(&p, &counter_table, &target), 1);
    callthrd_thread_wait_for(p.thread);
    EXPECT_EQ(callthrd_thread_is_succeeded(p.thread), 1);
    callthrd_thread_sync_enter(p.thread);
    EXPECT_EQ(p.achieved, 1);
    EXPECT_EQ(p.progress, 100);
    callthrd_thread_sync_leave(p.thread);
    ASSERT_EQ(p.table.is_succeeded(p.handle), 1);
    int result = 0;
    ASSERT_EQ(p.table.get_result(p.handle, &result), 1);
    EXPECT_EQ(result, target);
    processor_finish(&p);
  }
}

TEST_F(Generator, AbortEndsTheWorkWithoutAResult) {
  processor p;
  const int target = 1 << 30;
  ASSERT_EQ(processor_start(&p, &counter_table, &target), 1);
  callthrd_sleep(5);
  // The test thread sets the request under the lock and does not call abort itself; the worker
  // picks it up before a slice.
  callthrd_thread_sync_enter(p.thread);
  p.abort_requested = 1;
  callthrd_thread_sync_leave(p.thread);
  callthrd_thread_wait_for(p.thread);
  EXPECT_EQ(p.table.is_succeeded(p.handle), 0);
  int error = 0;
  ASSERT_EQ(p.table.get_error(p.handle, &error), 1);
  EXPECT_EQ(error, 1);
  processor_finish(&p);
}

TEST_F(Generator, StartStopCycle) {
  rootclass_object_t h = counter_table.object_create();
  const int input = 2, bad = 0;
  // The refused input 0 must not leave the object marked as started, or the next start would fail.
  EXPECT_EQ(counter_table.start(h, &bad), 0);
  ASSERT_EQ(counter_table.start(h, &input), 1);
  EXPECT_EQ(counter_table.start(h, &input), 0);  // already started
  EXPECT_EQ(counter_table.stop(h), 1);
  EXPECT_EQ(counter_table.stop(h), 0);  // not started
  EXPECT_EQ(counter_table.start(h, &input), 1);
  counter_table.object_destroy(h);
}

// Built by hand because processor_start would start the thread as well. Here the thread is
// terminated without having been started, and processor_finish must still return.
TEST_F(Generator, TerminatedProcessorNeverSlices) {
  processor p;
  ASSERT_EQ(gen_initialize_interface(&p.table, &counter_table), 1);
  p.handle = p.table.object_create();
  const int input = 5;
  ASSERT_EQ(p.table.start(p.handle, &input), 1);
  p.thread = callthrd_thread_create(processor_body, &p);
  ASSERT_NE(p.thread, nullptr);
  callthrd_thread_terminate(p.thread);  // before start
  processor_finish(&p);
}

}  // namespace
