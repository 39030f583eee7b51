/*
 * Drives the task table beat by beat, with fakes in place of the lookup and slide generators, and
 * checks what each task reports, which one gives way and where its row stands. add() writes a
 * script into a start record, and beat() then walks one cycle: freeze, progressions, ended steps,
 * terminated rows, waiting rows, launch. Processors travel from free_ into rows and back again,
 * and what the beats saw is kept by task id, because rows move and ids do not. Ids count up from 0
 * in the order of accepted adds, which the tests use to name tasks. The passes of a cycle must run
 * in that order, since calls out of their phase are refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string_view>
#include <vector>

#include "../../foundation/callthrd/runtime_hooks.h"
#include "entry/entry.h"
#include "fakegen.h"
#include "genznsl/genznsl.h"
#include "genzsdl/genzsdl.h"
#include "hash/hash.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "setdata/setdata.h"
#include "stringconv/stringconv.h"
#include "taskmanager/taskmanager.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"

namespace {

// The fakes read their script from a word each start record carries through.
int32_t lookup_script(const void* input) { return static_cast<const genznsl_input_t*>(input)->scale; }
int32_t slide_script(const void* input) { return static_cast<const genzsdl_input_t*>(input)->cache; }
constexpr gen_interface_t lookup_table = fakegen_table<lookup_script>();
constexpr gen_interface_t slide_table = fakegen_table<slide_script>();

constexpr int32_t succeed1 = fakegen_script(fakegen_succeed, 1);

// Builds a string with one 32-bit item for each byte. The cast to unsigned char keeps a byte above
// 127 from being sign-extended. Empty text leaves the string as created, and the caller destroys
// the result.
ustring_object_t text(std::string_view ascii) {
  const ustring_object_t s = ustring_object_create();
  uint32_t* items = nullptr;
  if (!ascii.empty() && ustring_resize_for_write(s, static_cast<int32_t>(ascii.size()), &items)) {
    for (size_t i = 0; i < ascii.size(); ++i) items[i] = static_cast<unsigned char>(ascii[i]);
  }
  return s;
}

// The first check comes before any sleep. When the condition includes a beat, each poll runs a
// whole cycle, so polling is also what moves the tasks on.
template <class Done>
bool eventually(Done&& done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    callthrd_sleep(1);
  }
  return true;
}

class TaskManager : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE,          TESTKIT_UNIT(nlist),   TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
                       TESTKIT_UNIT(ustring),  TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm),
                       TESTKIT_UNIT(manizap),  TESTKIT_UNIT(gen),     TESTKIT_UNIT(processor), TESTKIT_UNIT(entry),
                       TESTKIT_UNIT(setdata),  TESTKIT_UNIT(taskmanager)};
  uint64_t baseline_ = 0;
  taskmanager_object_t tm_ = 0;
  std::vector<processor_object_t> all_;
  std::vector<processor_object_t> free_;
  genznsl_input_t lookup_{};
  genzsdl_input_t slide_{};
  int32_t next_slide_script_ = succeed1;
  // What the beats saw: ended-step statuses and records by task id, the last
  // progression shown.
  std::map<int32_t, std::vector<int32_t>> ended_;
  std::map<int32_t, int32_t> records_;
  std::map<int32_t, int32_t> shown_;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    fakegen_reset();
    ASSERT_EQ(taskmanager_test_set_interface(gen_type_address_lookup, &lookup_table), 1);
    ASSERT_EQ(taskmanager_test_set_interface(gen_type_slide, &slide_table), 1);
    // Taken before the manager, the processors and the record strings are made. TearDown has to
    // free all of them before it compares, or the difference would look like a leak.
    baseline_ = testkit_heap_bytes();
    tm_ = taskmanager_object_create();
    ASSERT_EQ(taskmanager_init(tm_), 1);
    for (int i = 0; i < 10; ++i) all_.push_back(processor_object_create());
    // all_ keeps every handle for the final destroy, while free_ holds just those that no row has
    // at the moment.
    free_ = all_;
    const nlist_int32_object_t list = nlist_int32_object_create();
    for (char c : std::string_view("test*demo")) nlist_int32_add(list, c);
    lookup_ = {manizap_zivaron_address_object_create(), 0, genznsl_network_unclassified, 0, genznsl_picture_fixed};
    int32_t status = 0;
    ASSERT_EQ(manizap_zivaron_address_parse(lookup_.address, list, &status), 1) << status;
    nlist_int32_object_destroy(list);
    slide_.network = text("FS");
    slide_.file_name = text("home.zsdl");
    slide_.file_kind = genzsdl_kind_static;
    slide_.navigation = genzsdl_navigation_open;
    slide_.site_name = text("demo");
  }

  void TearDown() override {
    // Every task ends: blocked ones are let go, the rest cancelled.
    fakegen.released = 1;
    // Covers the sites on which tests leave tasks behind. The collision test also uses sites from
    // 100 up, but drains those itself.
    for (int32_t site = 0; site < 64; ++site) taskmanager_site_cancel_all_task(tm_, site);
    EXPECT_TRUE(eventually([&] { return beat() && taskmanager_get_task_count(tm_) == 0; }));
    // Each processor handed to a row must have come back through the terminated pass. A test that
    // takes one out by hand has to return it to free_ itself.
    EXPECT_EQ(free_.size(), all_.size());
    for (processor_object_t p : all_) EXPECT_EQ(processor_object_destroy(p), 1);
    EXPECT_EQ(taskmanager_object_destroy(tm_), 1);
    manizap_zivaron_address_object_destroy(lookup_.address);
    for (ustring_object_t s : {slide_.network, slide_.file_name, slide_.site_name}) ustring_object_destroy(s);
    EXPECT_EQ(fakegen.live.load(), 0);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }

  // A task whose first step runs `script`.
  int add(int32_t site, int32_t type, int32_t script) {
    if (type == taskmanager_type_open_address || type == taskmanager_type_open_button) {
      // The script goes into the field that the matching fake reads, scale for a lookup and cache
      // for a slide. Types outside the valid range take the slide branch below, which lets tests
      // offer them to the manager.
      lookup_.scale = script;
      return taskmanager_task_add(tm_, site, type, &lookup_);
    }
    slide_.cache = script;
    return taskmanager_task_add(tm_, site, type, &slide_);
  }

  // A failed read is recorded as a test failure and gives a zeroed task, so callers need no check
  // of their own.
  taskmanager_task_t row(int32_t index) {
    taskmanager_task_t t{};
    EXPECT_EQ(taskmanager_get_task(tm_, index, &t), 1) << index;
    return t;
  }
  // The row of a task id, -1 when gone.
  int32_t find(int32_t task_id) {
    // A row index holds only until a takeover or a removal shifts the table, so tests that run
    // beats look the row up again by its id.
    for (int32_t i = 0; i < taskmanager_get_task_count(tm_); ++i) {
      if (row(i).task_id == task_id) return i;
    }
    return -1;
  }
  std::vector<int32_t> order() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < taskmanager_get_task_count(tm_); ++i) ids.push_back(row(i).task_id);
    return ids;
  }

  // One cycle as the controller drives it; a step that failed is cancelled at once.
  bool beat() {
    // A false from here on leaves the cycle half done. The next freeze is then refused, so a
    // caller that polls beats fails at its time limit.
    if (taskmanager_freeze_task_status(tm_) != 1) return false;
    // This pass is optional. It leaves the phase at frozen, so the tests that drive a cycle by
    // hand go straight to the ended steps.
    for (int32_t i; (i = taskmanager_get_animated_task_next_index(tm_)) != -1;) {
      int32_t p = -1;
      if (taskmanager_get_animated_task_progression(tm_, i, &p) != 1) return false;
      shown_[row(i).task_id] = p;
    }
    if (taskmanager_get_phase(tm_) != taskmanager_phase_frozen) return false;
    for (int32_t i; (i = taskmanager_get_ended_step_task_next_index(tm_)) != -1;) {
      const int32_t id = row(i).task_id;
      int32_t status = 0;
      int32_t record[64] = {};
      if (taskmanager_get_ended_step_task_status(tm_, i, &status) != 1) return false;
      ended_[id].push_back(status);
      if (status == taskmanager_ended_result) {
        if (taskmanager_get_ended_step_task_result(tm_, i, record) != 1) return false;
        records_[id] = record[0];
        // Reading the result moves the row on. If it now reads result_taken, another step follows
        // and needs its start record within this pass. A task in its last step does not get here,
        // so it is not given a second slide.
        if (row(i).status == taskmanager_result_taken) {
          slide_.cache = next_slide_script_;
          if (taskmanager_task_update(tm_, i, &slide_) != 1) return false;
        }
      } else if (status == taskmanager_ended_error) {
        if (taskmanager_get_ended_step_task_error(tm_, i, record) != 1) return false;
        records_[id] = record[0];
      } else if (taskmanager_site_cancel_task(tm_, i) != 1) {
        return false;
      }
    }
    for (int32_t i; (i = taskmanager_get_terminated_task_next_index(tm_)) != -1;) {
      // Starts at 1 so that a call that does not write it counts as a failure. A processor of 0
      // with failed at 0 is a valid answer: the task was cancelled before it ever got one.
      int32_t failed = 1;
      const processor_object_t p = taskmanager_get_terminated_task_processor(tm_, i, &failed);
      if (failed) return false;
      if (p != 0) free_.push_back(p);
    }
    for (int32_t i; (i = taskmanager_get_wait_task_next_index(tm_)) != -1;) {
      // The walk goes on to its end even with no processor left, and the rows it passes stay
      // waiting for a later beat.
      if (free_.empty()) continue;
      if (taskmanager_set_wait_task_processor(tm_, i, free_.front()) != 1) return false;
      // Handed out oldest first. A processor collected in the terminated pass above can already go
      // to a waiting row in this beat.
      free_.erase(free_.begin());
    }
    return taskmanager_launch_task(tm_) == 1 && taskmanager_get_phase(tm_) == taskmanager_phase_idle;
  }

  // Beats until `done` holds.
  template <class Done>
  bool beat_until(Done&& done) {
    // The condition is looked at only after a complete beat, so it sees the table in the idle
    // phase.
    return eventually([&] { return beat() && done(); });
  }
};

TEST_F(TaskManager, StepGeneratorsByTypeAndStep) {
  // Columns are shifted by one so that step -1 has a place: type 1 at step 1 reads expected[1][2],
  // which is 2. Types 1 and 2 have two steps, 3 to 5 have one, and 0 and 6 lie just outside the
  // range.
  const int32_t expected[7][4] = {
      // step -1, 0, 1, 2
      {0, 0, 0, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}, {0, 2, 0, 0}, {0, 2, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 0},
  };
  for (int32_t type = 0; type <= 6; ++type) {
    for (int32_t step = -1; step <= 2; ++step) {
      EXPECT_EQ(taskmanager_get_task_step_generator_type(tm_, type, step), expected[type][step + 1])
          << type << " " << step;
    }
  }
  EXPECT_EQ(taskmanager_get_task_step_generator_type(0, 1, 0), 0);
}

TEST_F(TaskManager, EachEndedStepReachesTheBeatOnce) {
  struct row_case {
    int32_t script;
    std::vector<int32_t> statuses;
    bool record;
  };
  const row_case cases[] = {
      {fakegen_script(fakegen_succeed, 3), {taskmanager_ended_result}, true},
      {fakegen_script(fakegen_error, 2), {taskmanager_ended_error}, true},
      {fakegen_script(fakegen_fail, 2), {taskmanager_ended_failed}, false},
      {fakegen_script(fakegen_progress_fails, 1), {taskmanager_ended_failed}, false},
  };
  // One task is added for each case on a fresh manager, so this counter matches the ids.
  int32_t id = 0;
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(add(1, taskmanager_type_slide, c.script), 1);
    ASSERT_TRUE(beat_until([&] { return taskmanager_get_task_count(tm_) == 0; }));
    // Comparing the whole list, and not just its last entry, proves that the step was reported
    // once, although several beats may run before the row is gone.
    EXPECT_EQ(ended_[id], c.statuses);
    EXPECT_EQ(records_.count(id) == 1, c.record);
    if (c.record) {
      EXPECT_EQ(records_[id], c.script);
    }
    ++id;
  }
  EXPECT_EQ(free_.size(), 10u);
}

TEST_F(TaskManager, TwoStepsRunLookupThenSlideOnOneProcessor) {
  next_slide_script_ = fakegen_script(fakegen_succeed, 2);
  ASSERT_EQ(add(7, taskmanager_type_open_address, fakegen_script(fakegen_succeed, 1)), 1);
  ASSERT_TRUE(beat_until([&] { return taskmanager_get_task_count(tm_) == 0; }));
  EXPECT_EQ(ended_[0], (std::vector<int32_t>{taskmanager_ended_result, taskmanager_ended_result}));
  // Both steps write their record under the same id, so the slide's 2 must have replaced the
  // lookup's 1.
  EXPECT_EQ(records_[0], next_slide_script_);
  EXPECT_EQ(free_.size(), 10u);
}

TEST_F(TaskManager, ProgressionSharesHundredBetweenSteps) {
  struct row_case {
    int32_t type;
    int32_t first;   // script of step 0
    int32_t second;  // script of step 1 (two-step types)
    int32_t step;    // the step whose running progression is read
    int32_t shown;
  };
  // With two steps each gets half: 60 in step 0 shows 60 / 2 = 30, and 100 in step 1 shows 50 + 50
  // = 100. With one step the value is shown as it is, cut at 100, so 150 gives 100. The huge value
  // must be cut before it is scaled, as 64 times it is 2^32 + 64, which wraps to 64.
  const row_case cases[] = {
      {1, fakegen_script(fakegen_block, 0), 0, 0, 0},
      {1, fakegen_script(fakegen_block, 100), 0, 0, 50},
      {2, fakegen_script(fakegen_block, 60), 0, 0, 30},
      {1, succeed1, fakegen_script(fakegen_block, 0), 1, 50},
      {1, succeed1, fakegen_script(fakegen_block, 100), 1, 100},
      {3, fakegen_script(fakegen_block, 40), 0, 0, 40},
      {4, fakegen_script(fakegen_block, 150), 0, 0, 100},
      {5, fakegen_script(fakegen_block, 999), 0, 0, 100},
      {3, fakegen_script(fakegen_huge_progress, 0), 0, 0, 100},
  };
  int32_t site = 0;
  for (const row_case& c : cases) {
    SCOPED_TRACE(site);
    next_slide_script_ = c.second;
    ASSERT_EQ(add(site, c.type, c.first), 1);
    // Each case adds one task at a new site, so site and id run together. Earlier tasks stay
    // blocked, and the nine cases fit within the ten processors.
    const int32_t id = site;
    // The step has to be checked with the value: a finished lookup also shows 100 / 2 = 50, the
    // same as a slide that has just begun.
    ASSERT_TRUE(beat_until([&] {
      const int32_t r = find(id);
      return r >= 0 && row(r).status == taskmanager_running && row(r).step == c.step && shown_[id] == c.shown;
    }));
    ++site;
  }
}

// Types 1 and 2 replace whatever is there. Types 3 and 4 give way to an older 1 or 2 but replace 3
// to 5, and type 5 replaces only another 5.
TEST_F(TaskManager, CollisionMatrix) {
  // New task (row) against an older running task of the same site (column):
  // 2 the new one is cancelled, 3 the older one.
  const int32_t matrix[5][5] = {
      {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, {2, 2, 3, 3, 3}, {2, 2, 3, 3, 3}, {2, 2, 2, 2, 3},
  };
  int32_t site = 0;
  for (int32_t fresh = 1; fresh <= 5; ++fresh) {
    for (int32_t older = 1; older <= 5; ++older, ++site) {
      SCOPED_TRACE(testing::Message() << fresh << " vs " << older);
      // Another site's task in between must not matter.
      ASSERT_EQ(add(site, older, fakegen_script(fakegen_stubborn, 1)), 1);
      ASSERT_EQ(add(site + 100, 3, fakegen_script(fakegen_stubborn, 1)), 1);
      ASSERT_TRUE(beat());
      // Three tasks are added for each case, so the ids follow from the case number: type 2
      // against type 3 is site 7, with ids 21, 22 and 23.
      const int32_t base = 3 * site;  // ids: older, the other site's, new
      const int32_t at = find(base);
      ASSERT_GE(at, 0);
      const processor_object_t running = row(at).processor;
      ASSERT_EQ(row(at).status, taskmanager_running);
      ASSERT_EQ(add(site, fresh, fakegen_script(fakegen_stubborn, 1)), 1);
      // Collisions are settled by the freeze, so the rows are read right after it, before a later
      // pass can remove one. The fakes are deaf to aborts, which keeps the older task's processor
      // running meanwhile.
      ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
      const taskmanager_task_t a = row(find(base));
      const taskmanager_task_t b = row(find(base + 2));
      EXPECT_EQ(row(find(base + 1)).status, taskmanager_running);
      if (matrix[fresh - 1][older - 1] == 2) {
        EXPECT_EQ(b.status, taskmanager_cancelled);
        EXPECT_EQ(a.status, taskmanager_running);
        EXPECT_EQ(processor_is_aborted(running), 0);
        EXPECT_EQ(order(), (std::vector<int32_t>{base, base + 1, base + 2}));
      } else {
        EXPECT_EQ(a.status, taskmanager_cancelled);
        EXPECT_EQ(processor_is_aborted(running), 1);
        EXPECT_EQ(b.status, taskmanager_waiting);
        EXPECT_EQ(b.blocking_task_id, base);
        // The new task stands in the place of the one it cancelled.
        EXPECT_EQ(order(), (std::vector<int32_t>{base + 2, base, base + 1}));
      }
      // Finish the cycle and let every task of the case go.
      while (taskmanager_get_ended_step_task_next_index(tm_) != -1) {
      }
      // Walking a cursor without acting on its rows removes none and hands out no processor. The
      // full beats below do that work.
      while (taskmanager_get_terminated_task_next_index(tm_) != -1) {
      }
      while (taskmanager_get_wait_task_next_index(tm_) != -1) {
      }
      ASSERT_EQ(taskmanager_launch_task(tm_), 1);
      fakegen.released = 1;
      ASSERT_EQ(taskmanager_site_cancel_all_task(tm_, site), 1);
      ASSERT_EQ(taskmanager_site_cancel_all_task(tm_, site + 100), 1);
      ASSERT_TRUE(beat_until([&] { return taskmanager_get_task_count(tm_) == 0; }));
      // Blocks the fakes again, or the next case's older task would end before the collision.
      fakegen.released = 0;
    }
  }
}

TEST_F(TaskManager, ACancelledWaitingChainWaitsOnTheOneRunningProcessor) {
  // Three slide tasks of one site in three turns while the first runs on.
  ASSERT_EQ(add(1, taskmanager_type_slide, fakegen_script(fakegen_stubborn, 1)), 1);
  ASSERT_TRUE(beat());
  const processor_object_t first = row(0).processor;
  ASSERT_EQ(add(1, taskmanager_type_slide, succeed1), 1);
  ASSERT_TRUE(beat());
  ASSERT_EQ(add(1, taskmanager_type_slide, succeed1), 1);
  ASSERT_TRUE(beat());
  // The second never had a processor: cancelled now, gone at the next beat.
  EXPECT_EQ(order(), (std::vector<int32_t>{2, 1, 0}));
  EXPECT_EQ(row(1).status, taskmanager_cancelled);
  EXPECT_EQ(row(1).processor, 0u);
  ASSERT_TRUE(beat());
  // The third waits on the first, whose processor still runs.
  EXPECT_EQ(order(), (std::vector<int32_t>{2, 0}));
  EXPECT_EQ(row(0).status, taskmanager_waiting);
  // The third displaced task 1, yet it must now name task 0, since only that one still holds a
  // processor.
  EXPECT_EQ(row(0).blocking_task_id, 0);
  EXPECT_EQ(processor_is_aborted(first), 1);
  EXPECT_EQ(free_.size(), 9u);
  // Further beats must not start the waiting task while the aborted generator ignores its abort.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(beat());
  EXPECT_EQ(row(0).status, taskmanager_waiting);
  fakegen.released = 1;
  ASSERT_TRUE(beat_until([&] { return taskmanager_get_task_count(tm_) == 0; }));
  // Neither cancelled task may reach the ended pass, not even the first, whose generator ends with
  // success once it is released.
  EXPECT_EQ(ended_.count(0), 0u);
  EXPECT_EQ(ended_.count(1), 0u);
  EXPECT_EQ(ended_[2], std::vector<int32_t>{taskmanager_ended_result});
}

TEST_F(TaskManager, TakeoverKeepsServiceOrderAndAnEleventhTaskWaits) {
  // Ten blocked tasks on ten sites use up every processor, so the two added next can only wait.
  for (int32_t site = 0; site < 10; ++site) ASSERT_EQ(add(site, 3, fakegen_script(fakegen_block, 1)), 1);
  ASSERT_EQ(add(10, 1, succeed1), 1);  // id 10
  ASSERT_EQ(add(11, 1, succeed1), 1);  // id 11
  ASSERT_TRUE(beat());
  EXPECT_TRUE(free_.empty());
  EXPECT_EQ(row(10).status, taskmanager_waiting);
  EXPECT_EQ(row(11).status, taskmanager_waiting);
  // A new task of site 10 replaces its waiting one, in its place: ahead of site 11's.
  ASSERT_EQ(add(10, 1, succeed1), 1);  // id 12
  ASSERT_TRUE(beat());
  EXPECT_EQ(order(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 10, 11}));
  // The next processor given back goes to it, but only once the task it
  // replaced is gone: one back in the takeover's own beat would go to site
  // 11's. So row 0 is cancelled after that beat.
  const processor_object_t freed = row(0).processor;
  ASSERT_EQ(taskmanager_site_cancel_task(tm_, 0), 1);
  // Waits on the processor itself and not through beats, so that the single beat below must both
  // collect it and pass it on.
  ASSERT_TRUE(eventually([&] { return processor_is_finished(freed) == 1; }));
  ASSERT_TRUE(beat());
  EXPECT_EQ(row(find(12)).status, taskmanager_running);
  // free_ was empty, so the freed processor is the only one there is. Task 12 getting it shows
  // that the takeover kept its turn ahead of task 11.
  EXPECT_EQ(row(find(12)).processor, freed);
  EXPECT_EQ(row(find(11)).status, taskmanager_waiting);
  EXPECT_EQ(find(0), -1);
  EXPECT_EQ(find(10), -1);
}

TEST_F(TaskManager, AnAbortedTaskReportsNothing) {
  // One cancelled while it runs, one whose generator had already completed.
  ASSERT_EQ(add(1, taskmanager_type_reload, fakegen_script(fakegen_block, 1)), 1);
  ASSERT_EQ(add(2, taskmanager_type_slide, succeed1), 1);
  ASSERT_TRUE(beat());
  const processor_object_t done = row(1).processor;
  // The second generator must have completed before the cancel, but no beat may run in between, or
  // its result would be reported.
  ASSERT_TRUE(eventually([&] { return processor_is_finished(done) == 1; }));
  ASSERT_EQ(taskmanager_site_cancel_all_task(tm_, 1), 1);
  ASSERT_EQ(taskmanager_site_cancel_all_task(tm_, 2), 1);
  ASSERT_TRUE(beat_until([&] { return taskmanager_get_task_count(tm_) == 0; }));
  EXPECT_TRUE(ended_.empty());
  EXPECT_TRUE(records_.empty());
  EXPECT_EQ(fakegen.aborts.load(), 1);  // the completed one is not told
  // Both generators were started, so both are stopped, whether or not an abort reached them.
  EXPECT_EQ(fakegen.stops.load(), 2);
}

TEST_F(TaskManager, RemovalAtTheCursorSkipsNothing) {
  for (int32_t site = 0; site < 3; ++site) ASSERT_EQ(add(site, 3, succeed1), 1);
  ASSERT_TRUE(beat());
  // Polls the processors and runs no beat, so that one freeze finds all three steps ended
  // together.
  ASSERT_TRUE(eventually([&] {
    for (int32_t i = 0; i < 3; ++i) {
      if (!processor_is_finished(row(i).processor)) return false;
    }
    return true;
  }));
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  std::vector<int32_t> ended;
  for (int32_t i; (i = taskmanager_get_ended_step_task_next_index(tm_)) != -1;) {
    int32_t record = 0;
    ASSERT_EQ(taskmanager_get_ended_step_task_result(tm_, i, &record), 1);
    ended.push_back(i);
  }
  EXPECT_EQ(ended, (std::vector<int32_t>{0, 1, 2}));
  std::vector<int32_t> removed;
  for (int32_t i; (i = taskmanager_get_terminated_task_next_index(tm_)) != -1;) {
    int32_t failed = 1;
    const processor_object_t p = taskmanager_get_terminated_task_processor(tm_, i, &failed);
    ASSERT_EQ(failed, 0);
    EXPECT_EQ(processor_is_started(p), 0);
    free_.push_back(p);
    removed.push_back(i);
  }
  // Taking the processor removes the row, so the next one slides down to index 0 and the cursor
  // must look there again. In the ended pass rows stay in place, hence 0, 1, 2 above.
  EXPECT_EQ(removed, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(taskmanager_get_task_count(tm_), 0);
  EXPECT_EQ(taskmanager_get_phase(tm_), taskmanager_phase_terminated_done);
  EXPECT_EQ(taskmanager_get_wait_task_next_index(tm_), -1);
  // Completes the cycle, as the beats in TearDown need an idle table to freeze.
  EXPECT_EQ(taskmanager_launch_task(tm_), 1);
}

TEST_F(TaskManager, CallsOutOfTheirPhaseOrStatusChangeNothing) {
  ASSERT_EQ(add(1, 3, fakegen_script(fakegen_block, 1)), 1);
  int32_t out = 0;
  int32_t failed = 0;
  // Phase 5.
  EXPECT_EQ(taskmanager_task_update(tm_, 0, &slide_), 0);
  EXPECT_EQ(taskmanager_get_ended_step_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_get_terminated_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_get_wait_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_get_animated_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_get_terminated_task_processor(tm_, 0, &failed), 0u);
  // A refusal sets failed to 1, which tells this 0 from that of a row that never had a processor.
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(taskmanager_launch_task(tm_), 0);
  EXPECT_EQ(taskmanager_get_phase(tm_), taskmanager_phase_idle);
  // Bad types, records and rows.
  EXPECT_EQ(add(1, 0, succeed1), 0);
  EXPECT_EQ(add(1, 6, succeed1), 0);
  EXPECT_EQ(taskmanager_task_add(tm_, 1, 3, nullptr), 0);
  // The handle is saved and put back after the refused add, since later adds and TearDown still
  // use it.
  const ustring_object_t name = slide_.file_name;
  slide_.file_name = 0;
  EXPECT_EQ(add(1, 3, succeed1), 0);
  slide_.file_name = name;
  const manizap_zivaron_address_object_t address = lookup_.address;
  lookup_.address = 0;
  EXPECT_EQ(add(1, 1, succeed1), 0);
  lookup_.address = address;
  EXPECT_EQ(taskmanager_task_add(0, 1, 3, &slide_), 0);
  int32_t site = 0, type = 0, step = 0;
  EXPECT_EQ(taskmanager_get_task_type_and_step(tm_, 1, &site, &type, &step), 0);
  EXPECT_EQ(taskmanager_get_task_type_and_step(tm_, 0, &site, &type, nullptr), 0);
  EXPECT_EQ(taskmanager_site_cancel_task(tm_, 1), 0);
  EXPECT_EQ(taskmanager_get_task_count(tm_), 1);
  // Phase 1: no adds, no second freeze; a running row has no ended step.
  ASSERT_EQ(taskmanager_freeze_task_status(tm_), 1);
  EXPECT_EQ(add(2, 3, succeed1), 0);
  EXPECT_EQ(taskmanager_freeze_task_status(tm_), 0);
  EXPECT_EQ(taskmanager_get_ended_step_task_status(tm_, 0, &out), 0);
  EXPECT_EQ(taskmanager_task_update(tm_, 0, &slide_), 0);
  EXPECT_EQ(taskmanager_get_animated_task_progression(tm_, 0, &out), 0);  // none yet
  EXPECT_EQ(taskmanager_get_task_count(tm_), 1);
  // The row is waiting: a started processor cannot be given to it.
  while (taskmanager_get_ended_step_task_next_index(tm_) != -1) {
  }
  while (taskmanager_get_terminated_task_next_index(tm_) != -1) {
  }
  ASSERT_EQ(taskmanager_get_wait_task_next_index(tm_), 0);
  // A processor of 0 is accepted and means none for now: the row goes on waiting.
  ASSERT_EQ(taskmanager_set_wait_task_processor(tm_, 0, 0), 1);
  EXPECT_EQ(row(0).status, taskmanager_waiting);
  // The manager's own handle is a live object but not a processor, so it must be refused and the
  // row left as it was.
  EXPECT_EQ(taskmanager_set_wait_task_processor(tm_, 0, tm_), 0);
  EXPECT_EQ(row(0).status, taskmanager_waiting);
  EXPECT_EQ(taskmanager_get_wait_task_next_index(tm_), -1);
  EXPECT_EQ(taskmanager_launch_task(tm_), 1);
  EXPECT_EQ(row(0).status, taskmanager_waiting);
}

// The age of the latest launch among the running steps, across the clock's
// wrap; a step that ended or waits for a processor has none.
TEST_F(TaskManager, TheRunningStepAgeIsThatOfTheLatestLaunch) {
  test_clock clock;
  uint32_t age = 7;
  EXPECT_EQ(taskmanager_get_running_step_age(tm_, &age), 0);
  // Launched 0x10 ticks before the wrap and read 0x10 after it: the unsigned difference 0x10 -
  // 0xFFFFFFF0 is 0x20.
  test_clock::tick = 0xFFFFFFF0u;
  ASSERT_EQ(add(1, taskmanager_type_slide, fakegen_script(fakegen_block, 1)), 1);
  ASSERT_TRUE(beat());
  test_clock::tick = 0x10;
  EXPECT_EQ(taskmanager_get_running_step_age(tm_, &age), 1);
  EXPECT_EQ(age, 0x20u);
  ASSERT_EQ(add(2, taskmanager_type_slide, fakegen_script(fakegen_block, 1)), 1);
  ASSERT_TRUE(beat());
  test_clock::tick = 0x15;
  EXPECT_EQ(taskmanager_get_running_step_age(tm_, &age), 1);
  // Counted from the second launch, 0x15 - 0x10. The older step still runs and would give 0x25.
  EXPECT_EQ(age, 5u);
  EXPECT_EQ(taskmanager_get_running_step_age(tm_, nullptr), 0);
  EXPECT_EQ(taskmanager_get_running_step_age(0, &age), 0);
  fakegen.released = 1;
  ASSERT_TRUE(beat_until([&] { return taskmanager_get_task_count(tm_) == 0; }));
  // Set again to show that a refused read leaves the output as it was.
  age = 7;
  EXPECT_EQ(taskmanager_get_running_step_age(tm_, &age), 0);
  EXPECT_EQ(age, 7u);
}

TEST_F(TaskManager, AFullTableRefusesTheNextTask) {
  // Each task has a site of its own, so no collision cancels one and the table really fills.
  for (int32_t i = 0; i < taskmanager_max_tasks; ++i) ASSERT_EQ(add(i, 3, succeed1), 1) << i;
  const uint64_t full = testkit_heap_bytes();
  EXPECT_EQ(add(99, 3, succeed1), 0);
  EXPECT_EQ(add(99, 1, succeed1), 0);
  EXPECT_EQ(taskmanager_get_task_count(tm_), taskmanager_max_tasks);
  // Both kinds of start record were refused, and neither may leave part of a copy on the heap.
  EXPECT_EQ(testkit_heap_bytes(), full);
  EXPECT_EQ(taskmanager_is_task_for_site(tm_, 99), 0);
  // Only ten run at once; the rest wait their turn and all end.
  ASSERT_TRUE(beat());
  EXPECT_TRUE(free_.empty());
  ASSERT_TRUE(beat_until([&] { return taskmanager_get_task_count(tm_) == 0; }));
  // One entry for each id means that no waiting task was lost, though they shared ten processors
  // over many beats.
  EXPECT_EQ(ended_.size(), static_cast<size_t>(taskmanager_max_tasks));
}

TEST_F(TaskManager, StartRecordsAreTheManagersOwnCopies) {
  const setdata_object_t fields = setdata_object_create();
  ASSERT_EQ(setdata_init(fields, 1), 1);
  const ustring_object_t key = text("k");
  const ustring_object_t value = text("v");
  ASSERT_EQ(setdata_add_data(fields, key, value), 1);
  slide_.file_fields = fields;
  ASSERT_EQ(add(4, 4, fakegen_script(fakegen_block, 1)), 1);
  // The source set is destroyed right after the add, so the count of 1 read below can only come
  // from a copy. The field is zeroed so that no later add uses the dead handle.
  slide_.file_fields = 0;
  setdata_object_destroy(fields);
  for (ustring_object_t s : {key, value}) ustring_object_destroy(s);
  const auto* copy = static_cast<const genzsdl_input_t*>(row(0).start_record);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->file_name, slide_.file_name);
  EXPECT_EQ(ustring_same_string(copy->file_name, "home.zsdl"), 1);
  EXPECT_EQ(ustring_same_string(copy->site_name, "demo"), 1);
  EXPECT_EQ(setdata_get_count(copy->file_fields), 1);
  EXPECT_EQ(setdata_get_count(copy->session), -1);  // none given: an empty set
  EXPECT_EQ(entry_is_initialized(copy->entry), 0);
  ASSERT_EQ(add(5, 1, succeed1), 1);
  const auto* lookup = static_cast<const genznsl_input_t*>(row(1).start_record);
  // A different handle with identical content shows that the address was copied too.
  EXPECT_NE(lookup->address, lookup_.address);
  int32_t same = 0, status = 0;
  EXPECT_EQ(manizap_zivaron_address_check_identical(lookup->address, lookup_.address, &same, &status), 1);
  EXPECT_EQ(same, 3);
  EXPECT_EQ(lookup->origin_network_type, genznsl_network_unclassified);
  int32_t site = 0, type = 0, step = 0;
  EXPECT_EQ(taskmanager_get_task_type_and_step(tm_, 1, &site, &type, &step), 1);
  EXPECT_EQ((std::vector<int32_t>{site, type, step}), (std::vector<int32_t>{5, 1, 0}));
  EXPECT_EQ(taskmanager_get_task_from_site_and_type(tm_, 5, 1), 1);
  EXPECT_EQ(taskmanager_get_task_from_site_and_type(tm_, 5, 3), -1);
  EXPECT_EQ(taskmanager_is_task_in_progress(tm_), 1);
  // Init forgets the rows and frees their copies.
  ASSERT_EQ(taskmanager_init(tm_), 1);
  EXPECT_EQ(taskmanager_is_task_in_progress(tm_), 0);
  // No beat has run, so the tasks never got a processor and no generator was created. Only the
  // copied records had to be freed, which TearDown's heap check confirms.
  EXPECT_EQ(fakegen.live.load(), 0);
}

}  // namespace
