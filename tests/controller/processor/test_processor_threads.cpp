/*
 * Runs real processor worker threads over scripted fake generators and checks what each run
 * reports, which calls are refused and that nothing is left behind. The fixture makes one
 * processor, start() hands it a script, and finished() polls until the worker has ended the run. A
 * run goes from start to finished to stop, and only the stop makes the processor idle for another
 * start. The fake's global counters of live, aborted and stopped generators are the shared state,
 * reset before each test and compared with the processor's own answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../foundation/callthrd/runtime_hooks.h"
#include "fakegen.h"
#include "processor/processor.h"
#include "testkit.h"

namespace {

constexpr gen_interface_t plain_table = fakegen_table<fakegen_plain_script>();

// Polls `done` until it holds or 10 s pass (sleeping outside the runtime,
// so that a test can count the runtime's own sleeps).
template <class Done>
bool eventually(Done&& done) {
  // The steady clock keeps the limit right if the system time is changed during a test.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class Processor : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(gen), TESTKIT_UNIT(processor)};
  uint64_t baseline_ = 0;
  int threads_ = 0;
  processor_object_t p_ = 0;
  int32_t script_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    fakegen_reset();
    // Both baselines are taken before the processor exists, so TearDown can compare them exactly
    // once it is destroyed. Anything created earlier than this line would not be counted.
    baseline_ = testkit_heap_bytes();
    threads_ = callthrd_thread_count();
    p_ = processor_object_create();
    ASSERT_NE(p_, 0u);
  }
  void TearDown() override {
    // A test may end with a blocked run, as RefusedStartsKeepNothing does. The release comes
    // before the destroy so that even a fake deaf to aborts could end.
    fakegen.released = 1;
    EXPECT_EQ(processor_object_destroy(p_), 1);
    EXPECT_EQ(fakegen.live.load(), 0);
    EXPECT_EQ(callthrd_thread_count(), threads_);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }
  int start(int32_t script) {
    // Kept in a member so that the record's address stays valid after this call returns, while the
    // worker runs.
    script_ = script;
    return processor_start(p_, &plain_table, 4, &script_);
  }
  bool finished() {
    return eventually([&] { return processor_is_finished(p_) == 1; });
  }
};

TEST_F(Processor, RunsToEachEndAndReportsItOnce) {
  struct row {
    int32_t script;
    int achieved, succeeded;  // records are read only from an achieved run
    int32_t progress;
  };
  // The expected progress is the last one read, 100 * done / n. A failure at slice 2 of 2 leaves
  // the 50 of slice 1, and a progress call that fails after the first slice leaves the initial 0.
  const row rows[] = {
      {fakegen_script(fakegen_succeed, 3), 1, 1, 100},
      {fakegen_script(fakegen_error, 2), 1, 0, 100},
      {fakegen_script(fakegen_fail, 2), 0, 0, 50},
      {fakegen_script(fakegen_progress_fails, 1), 0, 0, 0},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(start(c.script), 1);
    EXPECT_EQ(processor_is_started(p_), 1);
    ASSERT_TRUE(finished());
    EXPECT_EQ(processor_is_achieved(p_), c.achieved);
    EXPECT_EQ(processor_is_succeeded(p_), c.succeeded);
    int32_t progress = -1, result = 0, error = 0;
    EXPECT_EQ(processor_get_progress(p_, &progress), 1);
    EXPECT_EQ(progress, c.progress);
    EXPECT_EQ(processor_get_result(p_, &result), c.achieved);
    // Both records follow achieved and not succeeded, since the fake uses one function for the
    // two. A run that ended in an error therefore hands out its script as a result too.
    EXPECT_EQ(processor_get_error(p_, &error), c.achieved);
    EXPECT_EQ(result, c.achieved ? c.script : 0);
    EXPECT_EQ(processor_stop(p_), 1);
    // Idle again: the same processor takes the next run.
    EXPECT_EQ(processor_is_started(p_), 0);
    EXPECT_EQ(processor_is_finished(p_), 0);
    EXPECT_EQ(processor_get_progress(p_, &progress), 0);
    EXPECT_EQ(fakegen.live.load(), 0);
  }
  // One stop for each row: a generator that failed in its zone or its progress call is stopped
  // like one that completed.
  EXPECT_EQ(fakegen.stops.load(), 4);
}

TEST_F(Processor, RefusedStartsKeepNothing) {
  gen_interface_t missing = plain_table;
  missing.get_progress = nullptr;
  int32_t script = fakegen_script(fakegen_succeed, 1);
  EXPECT_EQ(processor_start(p_, &missing, 4, &script), 0);
  EXPECT_EQ(processor_start(p_, nullptr, 4, &script), 0);
  EXPECT_EQ(processor_start(p_, &plain_table, 4, nullptr), 0);
  EXPECT_EQ(processor_start(p_, &plain_table, 0, &script), 0);
  EXPECT_EQ(processor_start(0, &plain_table, 4, &script), 0);
  EXPECT_EQ(start(fakegen_script(fakegen_start_fails, 1)), 0);
  // The fake consumes this flag at its next create, so just the following start fails and later
  // ones work again.
  fakegen.fail_next_create = 1;
  EXPECT_EQ(start(fakegen_script(fakegen_succeed, 1)), 0);
  EXPECT_EQ(processor_is_started(p_), 0);
  EXPECT_EQ(fakegen.live.load(), 0);
  // Nothing was started, so nothing can be stopped or aborted.
  EXPECT_EQ(processor_stop(p_), 0);
  EXPECT_EQ(processor_abort(p_), 0);
  EXPECT_EQ(processor_abort_and_wait(p_), 0);

  ASSERT_EQ(start(fakegen_script(fakegen_block, 7)), 1);
  EXPECT_EQ(start(fakegen_script(fakegen_succeed, 1)), 0);  // already started
  EXPECT_EQ(processor_stop(p_), 0);                         // not finished
  int32_t result = 0;
  EXPECT_EQ(processor_get_result(p_, &result), 0);
  // The refused second start must neither create a generator nor disturb the blocked one, which
  // TearDown then has to end.
  EXPECT_EQ(fakegen.live.load(), 1);
}

TEST_F(Processor, ProgressIsReadWhileTheRunGoesOn) {
  ASSERT_EQ(start(fakegen_script(fakegen_block, 42)), 1);
  int32_t progress = 0;
  // The worker publishes progress on its own thread, so an early read may still miss the 42.
  EXPECT_TRUE(eventually([&] { return processor_get_progress(p_, &progress) == 1 && progress == 42; }));
  EXPECT_EQ(processor_is_finished(p_), 0);
  fakegen.released = 1;
  ASSERT_TRUE(finished());
  EXPECT_EQ(processor_is_succeeded(p_), 1);
  EXPECT_EQ(processor_stop(p_), 1);
}

TEST_F(Processor, AnAbortedRunReportsNothing) {
  ASSERT_EQ(start(fakegen_script(fakegen_block, 5)), 1);
  EXPECT_EQ(processor_abort_and_wait(p_), 1);
  EXPECT_EQ(processor_is_aborted(p_), 1);
  EXPECT_EQ(processor_is_finished(p_), 1);
  EXPECT_EQ(fakegen.aborts.load(), 1);
  EXPECT_EQ(processor_stop(p_), 1);
  EXPECT_EQ(processor_is_aborted(p_), 0);

  // Even a run that completed before the abort reaches it says nothing.
  ASSERT_EQ(start(fakegen_script(fakegen_succeed, 1)), 1);
  ASSERT_TRUE(finished());
  // The abort comes after the end, so achieved stays 1, but success and both records are withheld.
  EXPECT_EQ(processor_abort(p_), 1);
  int32_t record = 0;
  EXPECT_EQ(processor_is_achieved(p_), 1);
  EXPECT_EQ(processor_is_succeeded(p_), 0);
  EXPECT_EQ(processor_get_result(p_, &record), 0);
  EXPECT_EQ(processor_get_error(p_, &record), 0);
  EXPECT_EQ(processor_stop(p_), 1);
}

TEST_F(Processor, ClearEndsARunningThreadAndLeavesAProcessorThatStillWorks) {
  ASSERT_EQ(start(fakegen_script(fakegen_block, 1)), 1);
  // Seeing progress 1 proves that the worker is inside the run, so the clear below meets a busy
  // thread and not one about to start.
  ASSERT_TRUE(eventually([&] {
    int32_t progress = 0;
    return processor_get_progress(p_, &progress) == 1 && progress == 1;
  }));
  EXPECT_EQ(processor_clear(p_), 1);
  EXPECT_EQ(processor_is_started(p_), 0);
  EXPECT_EQ(fakegen.live.load(), 0);
  // The count was taken before the processor existed, so the one extra thread is its worker, which
  // survives the clear and takes the next run.
  EXPECT_EQ(callthrd_thread_count(), threads_ + 1);
  ASSERT_EQ(start(fakegen_script(fakegen_succeed, 2)), 1);
  ASSERT_TRUE(finished());
  EXPECT_EQ(processor_is_succeeded(p_), 1);
  EXPECT_EQ(processor_stop(p_), 1);
}

// The worker sleeps on its condition: a start wakes it (the first run and
// the next on the same processor, as an open's two steps), and so does the
// end of the processor while it is idle. It never sleeps to look again.
TEST_F(Processor, WorkGivenWakesTheWorkerAndSoDoesTheEnd) {
  // Only succeeding scripts are used here, because the blocking fakes call the runtime's sleep
  // themselves and would spoil the count of 0 checked at the end.
  sleep_counter counter;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(start(fakegen_script(fakegen_succeed, 2)), 1);
    ASSERT_TRUE(finished());
    EXPECT_EQ(processor_is_succeeded(p_), 1);
    EXPECT_EQ(processor_stop(p_), 1);
  }
  const processor_object_t other = processor_object_create();
  ASSERT_NE(other, 0u);
  int32_t script = fakegen_script(fakegen_succeed, 1);
  ASSERT_EQ(processor_start(other, &plain_table, 4, &script), 1);
  ASSERT_TRUE(eventually([&] { return processor_is_finished(other) == 1; }));
  EXPECT_EQ(processor_stop(other), 1);
  // Idle and started: its end wakes it.
  EXPECT_EQ(processor_object_destroy(other), 1);
  EXPECT_EQ(processor_clear(p_), 1);
  EXPECT_EQ(sleep_counter::sleeps.load(), 0);
}

TEST_F(Processor, DestroyEndsARunningGenerator) {
  const processor_object_t other = processor_object_create();
  ASSERT_NE(other, 0u);
  // No wait for progress here: the destroy may meet the worker before its first slice or in the
  // middle of one, and must end the generator either way.
  int32_t script = fakegen_script(fakegen_block, 0);
  ASSERT_EQ(processor_start(other, &plain_table, 4, &script), 1);
  EXPECT_EQ(processor_object_destroy(other), 1);
  EXPECT_EQ(processor_object_is(other), 0);
  EXPECT_EQ(fakegen.live.load(), 0);
  EXPECT_EQ(processor_is_started(other), 0);
}

TEST_F(Processor, TenProcessorsRunSideBySide) {
  processor_object_t ps[10];
  int32_t scripts[10];
  for (int i = 0; i < 10; ++i) {
    ps[i] = processor_object_create();
    ASSERT_NE(ps[i], 0u);
    // Each script is different, 50 for the first and 3051 for the second, so a record that came
    // from another processor's generator would show.
    scripts[i] = fakegen_script(i % 2 == 0 ? fakegen_succeed : fakegen_error, 50 + i);
    ASSERT_EQ(processor_start(ps[i], &plain_table, 4, &scripts[i]), 1);
  }
  // The first round restarts each processor as soon as it is stopped, while others may still be
  // running. The second round only collects.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(eventually([&] { return processor_is_finished(ps[i]) == 1; }));
      int32_t record = 0;
      if (i % 2 == 0) {
        EXPECT_EQ(processor_get_result(ps[i], &record), 1);
      } else {
        EXPECT_EQ(processor_get_error(ps[i], &record), 1);
      }
      EXPECT_EQ(record, scripts[i]);
      EXPECT_EQ(processor_stop(ps[i]), 1);
      if (round == 0) {
        ASSERT_EQ(processor_start(ps[i], &plain_table, 4, &scripts[i]), 1);
      }
    }
  }
  for (processor_object_t p : ps) EXPECT_EQ(processor_object_destroy(p), 1);
}

}  // namespace
