// One beat of the task manager: freeze, the animated, ended-step, terminated
// and waiting queries, and the launch, with ten tasks running on ten
// processors (fake generators that block). The peer reads ten records of
// flags and progress, each under its own std::mutex, as the freeze reads the
// processors: the floor of the beat's work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>

#include "entry/entry.h"
#include "fakegen.h"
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

// The fake generator takes its script from the cache field of the input, where the benchmark below
// stores the result of fakegen_script.
int32_t slide_script(const void* input) { return static_cast<const genzsdl_input_t*>(input)->cache; }
constexpr gen_interface_t slide_table = fakegen_table<slide_script>();

// Widens each byte to one 32-bit item; the cast through unsigned char keeps a byte above 127 from
// being sign-extended. If the resize is refused, the string comes back without the text. The
// caller destroys it.
ustring_object_t text(const char* ascii) {
  const ustring_object_t s = ustring_object_create();
  uint32_t* items = nullptr;
  const int32_t n = static_cast<int32_t>(std::strlen(ascii));
  if (ustring_resize_for_write(s, n, &items)) {
    for (int32_t i = 0; i < n; ++i) items[i] = static_cast<unsigned char>(ascii[i]);
  }
  return s;
}

// The freeze comes first because the queries after it read the frozen status, and the launch
// closes the beat. The result is false when the freeze is refused or the launch returns anything
// but 1.
bool beat(taskmanager_object_t tm) {
  if (!taskmanager_freeze_task_status(tm)) return false;
  int32_t sum = 0;
  // Each query hands out one index per call and ends with -1, so it is called until then.
  for (int32_t i; (i = taskmanager_get_animated_task_next_index(tm)) != -1;) {
    int32_t p = 0;
    taskmanager_get_animated_task_progression(tm, i, &p);
    sum += p;
  }
  benchmark::DoNotOptimize(sum);
  // The bodies are empty because only the cost of the queries counts; the indexes are not needed.
  while (taskmanager_get_ended_step_task_next_index(tm) != -1) {
  }
  while (taskmanager_get_terminated_task_next_index(tm) != -1) {
  }
  while (taskmanager_get_wait_task_next_index(tm) != -1) {
  }
  return taskmanager_launch_task(tm) == 1;
}

void BM_beat_ten_running_tasks(benchmark::State& state) {
  testkit_units units{TESTKIT_SPINE,         TESTKIT_UNIT(nlist),      TESTKIT_UNIT(mstring),   TESTKIT_UNIT(mstream),
                      TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash),      TESTKIT_UNIT(unorm),
                      TESTKIT_UNIT(manizap), TESTKIT_UNIT(gen),        TESTKIT_UNIT(processor), TESTKIT_UNIT(entry),
                      TESTKIT_UNIT(setdata), TESTKIT_UNIT(taskmanager)};
  fakegen_reset();
  // The slide type gets the fake table before any task is added, so no real generator has to run.
  taskmanager_test_set_interface(gen_type_slide, &slide_table);
  const taskmanager_object_t tm = taskmanager_object_create();
  taskmanager_init(tm);
  processor_object_t ps[10];
  genzsdl_input_t slide{};
  slide.network = text("FS");
  slide.file_name = text("home.zsdl");
  slide.cache = fakegen_script(fakegen_block, 50);
  for (int32_t site = 0; site < 10; ++site) {
    ps[site] = processor_object_create();
    // All ten tasks are added from the same input, so its two strings are kept until the manager
    // is destroyed.
    taskmanager_task_add(tm, site, taskmanager_type_slide, &slide);
  }
  // First beat: every task gets its processor and starts.
  taskmanager_freeze_task_status(tm);
  while (taskmanager_get_ended_step_task_next_index(tm) != -1) {
  }
  while (taskmanager_get_terminated_task_next_index(tm) != -1) {
  }
  int next = 0;
  for (int32_t i; (i = taskmanager_get_wait_task_next_index(tm)) != -1;) {
    // Processors are handed out in order of the waiting indexes. There are ten of each, so next
    // must not go past the end of ps.
    taskmanager_set_wait_task_processor(tm, i, ps[next++]);
  }
  // The tasks start here, outside the timed loop, so the measured beats find them already running.
  taskmanager_launch_task(tm);
  for (auto _ : state) {
    if (!beat(tm)) {
      state.SkipWithError("beat refused");
      break;
    }
  }
  // The blocked generators are released before their processors are destroyed, so that they can
  // come to an end.
  fakegen.released = 1;
  for (processor_object_t p : ps) processor_object_destroy(p);
  taskmanager_object_destroy(tm);
  ustring_object_destroy(slide.network);
  ustring_object_destroy(slide.file_name);
}
BENCHMARK(BM_beat_ten_running_tasks);

struct peer_record {
  std::mutex lock;
  int started = 1, finished = 0, achieved = 0;
  int32_t progress = 50;
};

void BM_peer_ten_locked_reads(benchmark::State& state) {
  peer_record records[10];
  int32_t shown[10] = {};
  for (auto _ : state) {
    for (int i = 0; i < 10; ++i) {
      // The lock covers the flags and the progress together, so they are read as one consistent
      // state.
      std::lock_guard<std::mutex> hold(records[i].lock);
      // With a progress of 50 this is 3200 >> 6 = 50: the scaling costs a multiplication and a
      // shift but leaves the value as it was.
      if (records[i].started && !records[i].finished) shown[i] = (64 * records[i].progress) >> 6;
    }
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_peer_ten_locked_reads);

}  // namespace

BENCHMARK_MAIN();
