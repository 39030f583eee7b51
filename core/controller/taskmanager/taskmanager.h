// The task manager: the background work of the site windows. A task opens a
// site, goes to another slide, reloads, or follows a slide's timed next
// slide; it has one or two steps, each run by a generator on a processor.
//
// The table is used only on the front-end's thread and takes no lock, so a
// forked child finds none held. Adding and cancelling
// happen between beats (phase 5); each beat walks one fixed cycle: freeze
// (phase 1: animated and ended-step queries), ended steps exhausted (phase 2:
// terminated tasks and their removal), terminated exhausted (phase 3: waiting
// tasks and processors), waiting exhausted (phase 4), launch (phase 5 again).
//
// Every operation takes the task manager first, refuses another class's
// handle, returns 1 on success and 0 on failure unless it names a result,
// and changes nothing when refused (but for the rows a freeze or a launch had
// already done).
#pragma once

#include <cstdint>

#include "gen/gen.h"
#include "processor/processor.h"
#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(taskmanager);

using taskmanager_object_t = rootclass_object_t;

constexpr uint32_t taskmanager_max_instances = 1024;
constexpr int32_t taskmanager_max_tasks = 50;

// Task types.
constexpr int32_t taskmanager_type_open_address = 1;
constexpr int32_t taskmanager_type_open_button = 2;
constexpr int32_t taskmanager_type_slide = 3;
constexpr int32_t taskmanager_type_reload = 4;
constexpr int32_t taskmanager_type_timed_next = 5;

// Cycle phases.
constexpr int32_t taskmanager_phase_none = 0;
constexpr int32_t taskmanager_phase_frozen = 1;
constexpr int32_t taskmanager_phase_ended_done = 2;
constexpr int32_t taskmanager_phase_terminated_done = 3;
constexpr int32_t taskmanager_phase_waiting_done = 4;
constexpr int32_t taskmanager_phase_idle = 5;

// Task statuses.
enum taskmanager_status : int32_t {
  taskmanager_added = 1,
  taskmanager_waiting = 2,
  taskmanager_assigned = 3,
  taskmanager_running = 4,
  taskmanager_step_succeeded = 5,
  taskmanager_result_taken = 6,
  taskmanager_cancelled = 7,
  taskmanager_last_step_succeeded = 8,
  taskmanager_step_failed = 9,
  taskmanager_step_error = 10,
  taskmanager_terminated = 11,
};

// Ended-step statuses as the controller sees them.
constexpr int32_t taskmanager_ended_result = 101;
constexpr int32_t taskmanager_ended_error = 102;
constexpr int32_t taskmanager_ended_failed = 103;

// The size of the progress record a processor keeps for a task: an int32
// percentage.
constexpr uint32_t taskmanager_progress_size = 4;

// One row of the table, as the tests and traces read it.
struct taskmanager_task_t {
  int32_t task_id;
  int32_t site_id;
  int32_t type;
  int32_t step;
  int32_t status;
  processor_object_t processor;  // 0 none
  void* start_record;            // the manager's own copy for the current step
  int32_t progression;           // 0..100, -1 none
  int32_t takeover_row;          // -1 none
  int32_t blocking_task_id;      // -1 none
  uint32_t launch_tick;          // monotonic milliseconds of the current step's launch
};

// A new empty manager, not initialised (phase 0); 0 on failure.
taskmanager_object_t taskmanager_object_create();
// Frees every start record and the object. 1/0.
int taskmanager_object_destroy(taskmanager_object_t tm);
// 1 for a live task manager.
int taskmanager_object_is(rootclass_object_t handle);
// Frees every start record and empties the table: counter and cursor 0,
// phase 5. Processors held by rows are the caller's. 1/0.
int taskmanager_init(taskmanager_object_t tm);
// As init, but leaves the object not initialised (phase 0). 1/0.
int taskmanager_clear(taskmanager_object_t tm);

// Phase 5 only. Appends a task of `type` (1..5) for `site_id` with a copy of
// the start record of its first step (genznsl_input_t or genzsdl_input_t):
// status 1, the next task id, no processor, no progression. 0 when the table
// already holds 50 tasks or the copy fails.
int taskmanager_task_add(taskmanager_object_t tm, int32_t site_id, int32_t type, const void* start_record);
// Phase 1, a row in status 6 with a next step: replaces its start record by a
// copy of `start_record` for that step, moves to it (status 3, same
// processor) and stops the processor if it is started. 0, the row unchanged,
// when the copy fails; 0 when the stop fails (the processor is idle).
int taskmanager_task_update(taskmanager_object_t tm, int32_t row, const void* start_record);
// The site, type and step of a row in use (all three outputs required).
int taskmanager_get_task_type_and_step(taskmanager_object_t tm, int32_t row, int32_t* site_id, int32_t* type,
                                       int32_t* step);
// Copies a row in use (tests and traces).
int taskmanager_get_task(taskmanager_object_t tm, int32_t row, taskmanager_task_t* task);
// The number of rows in use; -1 for a bad handle.
int32_t taskmanager_get_task_count(taskmanager_object_t tm);
// The phase, 0..5; -1 for a bad handle.
int32_t taskmanager_get_phase(taskmanager_object_t tm);
// The first row of the site with the type; -1 when none (or a bad handle).
int32_t taskmanager_get_task_from_site_and_type(taskmanager_object_t tm, int32_t site_id, int32_t type);
// 1 when any row is in use.
int taskmanager_is_task_in_progress(taskmanager_object_t tm);
// 1 when a row belongs to the site.
int taskmanager_is_task_for_site(taskmanager_object_t tm, int32_t site_id);
// The generator of a type's step: 1 lookup, 2 slide, 0 for a type outside
// 1..5, a step beyond its count or a bad handle.
int32_t taskmanager_get_task_step_generator_type(taskmanager_object_t tm, int32_t type, int32_t step);

// Cancel a row, or every row of a site: a started processor not yet told is
// asked to abort, and the status becomes 7. 0 when an abort is refused.
int taskmanager_site_cancel_task(taskmanager_object_t tm, int32_t row);
int taskmanager_site_cancel_all_task(taskmanager_object_t tm, int32_t site_id);

// Phase 5 to 1: reads what the processors did (ended steps, progressions),
// applies the collision rules to the new tasks and moves the replacing tasks
// into the places of those they cancelled. 0, phase still 5, when a
// running task's progress cannot be read.
int taskmanager_freeze_task_status(taskmanager_object_t tm);

// The next-index queries share one cursor: each gives the first matching row
// at or after it and moves past it; when none is left they give -1, put the
// cursor back to 0 and (but for the animated one) move to the next phase. A
// refused call (bad handle, wrong phase) gives -1 and changes nothing.

// Phase 1: rows with status 1..6 and a progression.
int32_t taskmanager_get_animated_task_next_index(taskmanager_object_t tm);
// Phase 1: the row's progression; 0 when it has none.
int taskmanager_get_animated_task_progression(taskmanager_object_t tm, int32_t row, int32_t* progression);
// Phase 1 (then 2): rows whose step ended (status 5, 8, 9 or 10).
int32_t taskmanager_get_ended_step_task_next_index(taskmanager_object_t tm);
// Phase 1: 101 for a result, 102 for an error record, 103 for a step that
// failed without one; 0 for a row whose step has not ended.
int taskmanager_get_ended_step_task_status(taskmanager_object_t tm, int32_t row, int32_t* status);
// Phase 1, status 10: copies the generator's error record; status 11.
int taskmanager_get_ended_step_task_error(taskmanager_object_t tm, int32_t row, void* error);
// Phase 1, status 5 or 8: copies the generator's result record; 5 becomes 6
// (the next step's record is awaited), 8 becomes 11.
int taskmanager_get_ended_step_task_result(taskmanager_object_t tm, int32_t row, void* result);
// Phase 2 (then 3): rows in status 11.
int32_t taskmanager_get_terminated_task_next_index(taskmanager_object_t tm);
// Phase 2, status 11: stops the row's processor if it is started, frees the
// start record and removes the row. The processor it held (0 none), now
// free; 0 with *failed 1 when refused or when the stop fails (the row stays).
processor_object_t taskmanager_get_terminated_task_processor(taskmanager_object_t tm, int32_t row, int32_t* failed);
// Phase 3 (then 4): rows in status 2 that wait on no cancelled task.
int32_t taskmanager_get_wait_task_next_index(taskmanager_object_t tm);
// Phase 3, status 2: 0 leaves the task waiting; otherwise `processor` must be
// a processor that is not started: it is assigned and the status becomes 3.
int taskmanager_set_wait_task_processor(taskmanager_object_t tm, int32_t row, processor_object_t processor);
// Phase 4 to 5: starts every row in status 3 on its processor with its
// step's generator (status 4). The first failure stops the launch, fails the
// call and leaves phase 4.
int taskmanager_launch_task(taskmanager_object_t tm);

// Milliseconds since the most recent launch among the steps still running
// (status 4) on the monotonic clock, wrap-safe. 1 with *age_ms; 0 when no
// step runs, the clock fails or for a bad handle or null output.
int taskmanager_get_running_step_age(taskmanager_object_t tm, uint32_t* age_ms);

// Test seam: launches of `generator_type` (1 lookup, 2 slide) use `table` in
// place of the generator's own operations; null restores them. 1, or 0 for
// another type or an incomplete table. Not a setting: nothing else sets it.
int taskmanager_test_set_interface(int32_t generator_type, const gen_interface_t* table);
