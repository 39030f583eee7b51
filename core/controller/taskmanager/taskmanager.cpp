/*
 * Keeps, per manager object, an array of site tasks and takes them through jobs of one or two
 * steps that run on processors lent by the caller. A turn has fixed phases: a freeze reads the
 * running steps and settles collisions, the caller then walks the ended steps, the terminated rows
 * and the waiting rows, and the launch starts the assigned ones and returns to idle. Calls tied to
 * a phase are refused in another. Rows own the copies of their start records; processors stay the
 * caller's. The code takes no lock.
 */
#include "taskmanager/taskmanager.h"

#include <algorithm>

#include "calltime/calltime.h"
#include "genznsl/genznsl.h"
#include "genzsdl/genzsdl.h"
#include "platform/unit.h"
#include "taskmanager/taskmanager_internal.h"

namespace {

// The first count rows are live and their order matters: a task is added at the end and so counts
// as newer than the rows before it, until a takeover moves it forward.
struct internal_record {
  int32_t initialised;
  int32_t phase;
  int32_t next_task_id;
  int32_t count;
  taskmanager_task_t rows[taskmanager_max_tasks];
  // Shared by the walks of internal_next_index, so one walk has to reach its end, where this
  // returns to 0, before another can start at the first row.
  int32_t cursor;
};

// Per type, its steps and the generator of each.
struct internal_definition {
  int32_t step_count;
  int32_t generators[2];
};
// Indexed by type - 1. Types 1 and 2 look up an address before their slide, types 3 to 5 go
// straight to the slide; the 0 fills a slot that step_count keeps out of reach.
constexpr internal_definition task_definition_table[5] = {
    {2, {gen_type_address_lookup, gen_type_slide}},
    {2, {gen_type_address_lookup, gen_type_slide}},
    {1, {gen_type_slide, 0}},
    {1, {gen_type_slide, 0}},
    {1, {gen_type_slide, 0}},
};

// The rule for a new task (row: its type) against an older task of its site
// (column): 2 cancels the new one, 3 cancels the older one.
constexpr int32_t internal_rule_cancel_new = 2;
constexpr int32_t internal_rule_cancel_older = 3;
// Indexed by new type - 1, then older type - 1. A new type 3 against an older type 1 reads 2 and
// is itself cancelled; against an older type 3 it reads 3 and the older one goes.
constexpr int32_t collision_new_vs_in_progress_table[5][5] = {
    {3, 3, 3, 3, 3}, {3, 3, 3, 3, 3}, {2, 2, 3, 3, 3}, {2, 2, 3, 3, 3}, {2, 2, 2, 2, 3},
};

unit_flag internal_flag;
rootclass_family<internal_record> internal_class;
// Tables in place of the generators' own, for tests; kind 0 unset.
gen_interface_t internal_test_tables[2];
bool internal_test_table_set[2];

bool internal_valid_type(int32_t type) { return type >= 1 && type <= 5; }

// Gives 0 for a bad type or a step beyond the type's own count: type 3, step 1 is 0.
int32_t internal_generator(int32_t type, int32_t step) {
  if (!internal_valid_type(type) || step < 0 || step >= task_definition_table[type - 1].step_count) return 0;
  return task_definition_table[type - 1].generators[step];
}

// Indexes without a check. Stored rows are fine because taskmanager_task_add refuses types outside
// 1 to 5.
int32_t internal_step_count(int32_t type) { return task_definition_table[type - 1].step_count; }

// The record, only in the phase required (any phase for -1).
internal_record* internal_get(taskmanager_object_t tm, int32_t phase = -1) {
  internal_record* r = internal_class.get(tm);
  if (r == nullptr || (phase >= 0 && r->phase != phase)) return nullptr;
  return r;
}

// Takes a null record, so the result of internal_get can be passed straight in. The pointer names
// a slot, not a task: a takeover or a removal can put another task there.
taskmanager_task_t* internal_row(internal_record* r, int32_t row) {
  return r != nullptr && row >= 0 && row < r->count ? &r->rows[row] : nullptr;
}

// The generator of the current step decides how the record is freed, so this has to run before
// step moves on.
void internal_free_row_record(taskmanager_task_t* t) {
  internal_taskmanager_free_start_record(internal_generator(t->type, t->step), t->start_record);
  t->start_record = nullptr;
}

// Task ids start again from 0 afterwards. Processors held by the rows are neither stopped nor
// destroyed here.
void internal_empty(internal_record* r, int32_t phase) {
  for (int32_t i = 0; i < r->count; ++i) internal_free_row_record(&r->rows[i]);
  *r = internal_record{};
  r->initialised = phase != taskmanager_phase_none ? 1 : 0;
  r->phase = phase;
}

// Cancels row c; row o, when not -1, is the task that replaces it.
bool internal_taskmanager_collision_cancel_task(internal_record* r, int32_t c, int32_t o) {
  taskmanager_task_t* cancelled = &r->rows[c];
  // An abort is only a request, which the worker sees before its next slice, so the run may go on
  // for a while after the row is marked cancelled. If the request is refused, the row keeps its
  // status.
  if (processor_is_started(cancelled->processor) && !processor_is_aborted(cancelled->processor) &&
      !processor_abort(cancelled->processor)) {
    return false;
  }
  cancelled->status = taskmanager_cancelled;
  if (o < 0) return true;
  taskmanager_task_t* other = &r->rows[o];
  // A chain of cancelled waiting tasks leads to the one processor still running.
  if (other->processor == 0) {
    // If task 8 waits for running task 7 and new task 9 cancels 8, then 9 waits for 7. Waiting for
    // 8 would release it too early, as 8 has no run of its own to end.
    other->blocking_task_id = cancelled->blocking_task_id != -1 ? cancelled->blocking_task_id : cancelled->task_id;
  }
  // Older rows are visited last, so when a new task cancels several, the lowest row number is the
  // one that stays here.
  if (c < o) other->takeover_row = c;
  return true;
}

bool internal_taskmanager_apply_collision_rules(internal_record* r) {
  // Goes from the newest row back, so of several new tasks for one site the latest is judged
  // first, and those it cancels are skipped when their turn comes.
  for (int32_t k = r->count - 1; k >= 0; --k) {
    if (r->rows[k].status != taskmanager_added) continue;
    for (int32_t j = k - 1; j >= 0; --j) {
      const taskmanager_task_t& older = r->rows[j];
      // The range test leans on the declared order of the status values: a new status placed
      // between these two would take part in collisions.
      if (older.site_id != r->rows[k].site_id || older.status < taskmanager_added ||
          older.status > taskmanager_result_taken) {
        continue;
      }
      const int32_t rule = collision_new_vs_in_progress_table[r->rows[k].type - 1][older.type - 1];
      if (rule == internal_rule_cancel_new && !internal_taskmanager_collision_cancel_task(r, k, j)) return false;
      if (rule == internal_rule_cancel_older && !internal_taskmanager_collision_cancel_task(r, j, k)) return false;
    }
    if (r->rows[k].status == taskmanager_added) r->rows[k].status = taskmanager_waiting;
  }
  return true;
}

void internal_apply_takeovers(internal_record* r) {
  for (int32_t i = 0; i < r->count; ++i) {
    const int32_t t = r->rows[i].takeover_row;
    if (t < 0) continue;
    // Cleared before the move, because afterwards index i holds another row.
    r->rows[i].takeover_row = -1;
    // Moves row i to t and shifts the rows between by one: with t 0 and i 2, A B C becomes C A B.
    // Rows after i keep their places, so the walk can go on upwards.
    if (t < i) std::rotate(&r->rows[t], &r->rows[i], &r->rows[i + 1]);
  }
}

// The status pass of a freeze for one running row.
bool internal_freeze_running(taskmanager_task_t* t) {
  const processor_object_t p = t->processor;
  // The worker sets achieved before finished, under its lock, so achieved is final once finished
  // reads 1. A run that ends just after this test is picked up by the next freeze.
  if (processor_is_finished(p)) {
    if (!processor_is_achieved(p)) {
      t->status = taskmanager_step_failed;
    } else if (processor_is_succeeded(p)) {
      t->status = t->step >= internal_step_count(t->type) - 1 ? taskmanager_last_step_succeeded
                                                              : taskmanager_step_succeeded;
    } else {
      t->status = taskmanager_step_error;
    }
  }
  int32_t progress = 0;
  // The processor copies as many bytes as the launch gave it, so taskmanager_progress_size must
  // not exceed the size of progress.
  if (internal_generator(t->type, t->step) == 0 || !processor_get_progress(p, &progress)) return false;
  // Each step has an equal share of 0..100; 64-bit so no progress value wraps.
  const uint64_t n = static_cast<uint64_t>(internal_step_count(t->type));
  const uint64_t p64 = static_cast<uint32_t>(progress);
  // With two steps, progress 50 in step 1 gives (1600 + 3200) >> 6 = 75, and in step 0 it gives
  // 25. A negative progress turns into a huge unsigned number and ends at the cap of 100.
  const uint64_t value = ((64 * p64) / n + 64 * (100 / n) * static_cast<uint64_t>(t->step)) >> 6;
  t->progression = static_cast<int32_t>(std::min<uint64_t>(100, value));
  return true;
}

bool internal_freeze_status_pass(internal_record* r) {
  for (int32_t i = 0; i < r->count; ++i) {
    taskmanager_task_t* t = &r->rows[i];
    if (t->status == taskmanager_cancelled) {
      const processor_object_t p = t->processor;
      // The processor of a cancelled task cannot be stopped and handed back before its run has
      // finished, so the row is left for a later freeze. A row that never got a processor passes
      // at once.
      if (p != 0 && processor_is_started(p) && !processor_is_finished(p)) continue;
      t->status = taskmanager_terminated;
      for (int32_t j = 0; j < r->count; ++j) {
        if (r->rows[j].blocking_task_id == t->task_id) {
          // The task that waited for this one can now be given a processor in the same turn.
          r->rows[j].blocking_task_id = -1;
          break;
        }
      }
    } else if (t->status == taskmanager_running) {
      if (!internal_freeze_running(t)) return false;
    } else if (t->status == taskmanager_waiting) {
      t->progression = 0;
    }
  }
  return true;
}

// The shared cursor walk: the next row at or after the cursor that `match`
// accepts; at the end the cursor returns to 0 and the phase becomes `next`.
template <class Match>
int32_t internal_next_index(taskmanager_object_t tm, int32_t phase, int32_t next, Match&& match) {
  // A bad handle or a wrong phase also gives -1, but then neither the cursor nor the phase
  // changes.
  internal_record* r = internal_get(tm, phase);
  if (r == nullptr) return -1;
  for (int32_t i = r->cursor; i < r->count; ++i) {
    if (match(r->rows[i])) {
      r->cursor = i + 1;
      return i;
    }
  }
  r->cursor = 0;
  r->phase = next;
  return -1;
}

bool internal_has_ended_step(int32_t status) {
  return status == taskmanager_step_succeeded || status == taskmanager_last_step_succeeded ||
         status == taskmanager_step_failed || status == taskmanager_step_error;
}

// The operations of a generator type for a launch.
bool internal_operations(int32_t generator_type, gen_interface_t* table) {
  // A test table goes before the generator's own. The index needs the two generator types to be 1
  // and 2.
  if (internal_test_table_set[generator_type - 1]) {
    return gen_initialize_interface(table, &internal_test_tables[generator_type - 1]) == 1;
  }
  return (generator_type == gen_type_address_lookup ? genznsl_get_interface_functions(table)
                                                    : genzsdl_get_interface_functions(table)) == 1;
}

}  // namespace

int taskmanager_unit_takeoff() {
  return internal_flag.takeoff(
      [] { return internal_class.register_class("taskmanager", taskmanager_max_instances); });
}
void taskmanager_unit_landing() {
  internal_flag.landing([] {
    internal_class.unregister_class();
    // The test tables belong to the unit and not to a manager, so destroying managers leaves them
    // set.
    for (bool& set : internal_test_table_set) set = false;
  });
}
int taskmanager_unit_is_cruising() { return internal_flag.is_cruising(); }

taskmanager_object_t taskmanager_object_create() { return internal_class.create(); }

int taskmanager_object_destroy(taskmanager_object_t tm) {
  internal_record* r = internal_get(tm);
  if (r == nullptr) return 0;
  internal_empty(r, taskmanager_phase_none);
  return internal_class.destroy(tm);
}

int taskmanager_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int taskmanager_init(taskmanager_object_t tm) {
  internal_record* r = internal_get(tm);
  if (r == nullptr) return 0;
  internal_empty(r, taskmanager_phase_idle);
  return 1;
}

int taskmanager_clear(taskmanager_object_t tm) {
  internal_record* r = internal_get(tm);
  if (r == nullptr) return 0;
  internal_empty(r, taskmanager_phase_none);
  return 1;
}

// The idle phase is required so that no row appears in the middle of a turn. The row owns the copy
// of the start record, and the caller keeps its own.
int taskmanager_task_add(taskmanager_object_t tm, int32_t site_id, int32_t type, const void* start_record) {
  internal_record* r = internal_get(tm, taskmanager_phase_idle);
  if (r == nullptr || !internal_valid_type(type) || r->count >= taskmanager_max_tasks) return 0;
  void* copy = internal_taskmanager_copy_start_record(internal_generator(type, 0), start_record);
  if (copy == nullptr) return 0;
  r->rows[r->count] = taskmanager_task_t{r->next_task_id, site_id, type, 0, taskmanager_added, 0, copy, -1, -1, -1, 0};
  ++r->next_task_id;
  ++r->count;
  return 1;
}

// Moves a task to its next step on the same processor. The status result_taken is reached only
// from a step that is not the last, so step + 1 exists in the table.
int taskmanager_task_update(taskmanager_object_t tm, int32_t row, const void* start_record) {
  taskmanager_task_t* t = internal_row(internal_get(tm, taskmanager_phase_frozen), row);
  if (t == nullptr || t->status != taskmanager_result_taken) return 0;
  const int32_t generator = internal_generator(t->type, t->step + 1);
  // Copied before the processor is stopped, so a failed copy leaves the row and its run as they
  // were.
  void* copy = internal_taskmanager_copy_start_record(generator, start_record);
  if (copy == nullptr) return 0;
  if (processor_is_started(t->processor) && !processor_stop(t->processor)) {
    internal_taskmanager_free_start_record(generator, copy);
    return 0;
  }
  internal_free_row_record(t);
  t->step += 1;
  t->status = taskmanager_assigned;
  t->start_record = copy;
  return 1;
}

int taskmanager_get_task_type_and_step(taskmanager_object_t tm, int32_t row, int32_t* site_id, int32_t* type,
                                       int32_t* step) {
  const taskmanager_task_t* t = internal_row(internal_get(tm), row);
  if (t == nullptr || site_id == nullptr || type == nullptr || step == nullptr) return 0;
  *site_id = t->site_id;
  *type = t->type;
  *step = t->step;
  return 1;
}

// The start_record in the copy still points at the row's own record, which is freed when the step
// advances or the row is removed.
int taskmanager_get_task(taskmanager_object_t tm, int32_t row, taskmanager_task_t* task) {
  const taskmanager_task_t* t = internal_row(internal_get(tm), row);
  if (t == nullptr || task == nullptr) return 0;
  *task = *t;
  return 1;
}

int32_t taskmanager_get_task_count(taskmanager_object_t tm) {
  const internal_record* r = internal_get(tm);
  return r != nullptr ? r->count : -1;
}

int32_t taskmanager_get_phase(taskmanager_object_t tm) {
  const internal_record* r = internal_get(tm);
  return r != nullptr ? r->phase : -1;
}

// Cancelled rows are found too until they are removed. After a freeze a replacement stands ahead
// of the task it cancelled, so of two with the same type the newer one is returned.
int32_t taskmanager_get_task_from_site_and_type(taskmanager_object_t tm, int32_t site_id, int32_t type) {
  const internal_record* r = internal_get(tm);
  if (r == nullptr) return -1;
  for (int32_t i = 0; i < r->count; ++i) {
    if (r->rows[i].site_id == site_id && r->rows[i].type == type) return i;
  }
  return -1;
}

// Rows count whatever their status, so a cancelled or terminated task still reads as in progress
// until its row is gone.
int taskmanager_is_task_in_progress(taskmanager_object_t tm) {
  const internal_record* r = internal_get(tm);
  return r != nullptr && r->count > 0 ? 1 : 0;
}

int taskmanager_is_task_for_site(taskmanager_object_t tm, int32_t site_id) {
  const internal_record* r = internal_get(tm);
  if (r == nullptr) return 0;
  for (int32_t i = 0; i < r->count; ++i) {
    if (r->rows[i].site_id == site_id) return 1;
  }
  return 0;
}

int32_t taskmanager_get_task_step_generator_type(taskmanager_object_t tm, int32_t type, int32_t step) {
  return internal_get(tm) != nullptr ? internal_generator(type, step) : 0;
}

// Works in any phase. Passing -1 names no replacement, so no other task is blocked or moved.
int taskmanager_site_cancel_task(taskmanager_object_t tm, int32_t row) {
  internal_record* r = internal_get(tm);
  if (internal_row(r, row) == nullptr) return 0;
  return internal_taskmanager_collision_cancel_task(r, row, -1) ? 1 : 0;
}

int taskmanager_site_cancel_all_task(taskmanager_object_t tm, int32_t site_id) {
  internal_record* r = internal_get(tm);
  if (r == nullptr) return 0;
  for (int32_t i = 0; i < r->count; ++i) {
    // The first refused abort ends the loop, and the rows before it stay cancelled.
    if (r->rows[i].site_id == site_id && !internal_taskmanager_collision_cancel_task(r, i, -1)) return 0;
  }
  return 1;
}

int taskmanager_freeze_task_status(taskmanager_object_t tm) {
  internal_record* r = internal_get(tm, taskmanager_phase_idle);
  // The order matters: the status pass first releases tasks whose blocker has ended, the collision
  // rules then judge the updated statuses, and the takeovers come last because the rules work with
  // row numbers. On failure the phase stays idle, but row changes already made remain.
  if (r == nullptr || !internal_freeze_status_pass(r) || !internal_taskmanager_apply_collision_rules(r)) return 0;
  internal_apply_takeovers(r);
  r->cursor = 0;
  r->phase = taskmanager_phase_frozen;
  return 1;
}

// Ends in the phase it began in, so it can be repeated. It should reach -1 before the walk of the
// ended steps begins, since both use the same cursor.
int32_t taskmanager_get_animated_task_next_index(taskmanager_object_t tm) {
  return internal_next_index(tm, taskmanager_phase_frozen, taskmanager_phase_frozen, [](const taskmanager_task_t& t) {
    return t.status >= taskmanager_added && t.status <= taskmanager_result_taken && t.progression != -1;
  });
}

int taskmanager_get_animated_task_progression(taskmanager_object_t tm, int32_t row, int32_t* progression) {
  const taskmanager_task_t* t = internal_row(internal_get(tm, taskmanager_phase_frozen), row);
  if (t == nullptr || progression == nullptr || t->progression == -1) return 0;
  *progression = t->progression;
  return 1;
}

int32_t taskmanager_get_ended_step_task_next_index(taskmanager_object_t tm) {
  return internal_next_index(tm, taskmanager_phase_frozen, taskmanager_phase_ended_done,
                             [](const taskmanager_task_t& t) { return internal_has_ended_step(t.status); });
}

int taskmanager_get_ended_step_task_status(taskmanager_object_t tm, int32_t row, int32_t* status) {
  const taskmanager_task_t* t = internal_row(internal_get(tm, taskmanager_phase_frozen), row);
  if (t == nullptr || status == nullptr) return 0;
  switch (t->status) {
    case taskmanager_step_succeeded:
    case taskmanager_last_step_succeeded:
      *status = taskmanager_ended_result;
      return 1;
    case taskmanager_step_error:
      *status = taskmanager_ended_error;
      return 1;
    // Neither the error nor the result call accepts a failed step, so such a row stays until it is
    // cancelled and a later freeze makes it terminated.
    case taskmanager_step_failed:
      *status = taskmanager_ended_failed;
      return 1;
    default:
      return 0;
  }
}

int taskmanager_get_ended_step_task_error(taskmanager_object_t tm, int32_t row, void* error) {
  taskmanager_task_t* t = internal_row(internal_get(tm, taskmanager_phase_frozen), row);
  if (t == nullptr || error == nullptr || t->status != taskmanager_step_error ||
      !processor_get_error(t->processor, error)) {
    return 0;
  }
  // The error can be taken once; the row now waits for the terminated walk.
  t->status = taskmanager_terminated;
  return 1;
}

int taskmanager_get_ended_step_task_result(taskmanager_object_t tm, int32_t row, void* result) {
  taskmanager_task_t* t = internal_row(internal_get(tm, taskmanager_phase_frozen), row);
  if (t == nullptr || result == nullptr ||
      (t->status != taskmanager_step_succeeded && t->status != taskmanager_last_step_succeeded) ||
      !processor_get_result(t->processor, result)) {
    return 0;
  }
  // A middle step stays open for taskmanager_task_update, while a last step goes on to the
  // terminated walk. Either way the result cannot be taken twice.
  t->status = t->status == taskmanager_step_succeeded ? taskmanager_result_taken : taskmanager_terminated;
  return 1;
}

int32_t taskmanager_get_terminated_task_next_index(taskmanager_object_t tm) {
  return internal_next_index(tm, taskmanager_phase_ended_done, taskmanager_phase_terminated_done,
                             [](const taskmanager_task_t& t) { return t.status == taskmanager_terminated; });
}

// A return of 0 has two meanings that only failed tells apart: with failed 0 the row was removed
// and had no processor, with failed 1 no row was removed.
processor_object_t taskmanager_get_terminated_task_processor(taskmanager_object_t tm, int32_t row, int32_t* failed) {
  if (failed == nullptr) return 0;
  internal_record* r = internal_get(tm, taskmanager_phase_ended_done);
  taskmanager_task_t* t = internal_row(r, row);
  *failed = 1;
  if (t == nullptr || t->status != taskmanager_terminated) return 0;
  const processor_object_t p = t->processor;
  if (processor_is_started(p) && !processor_stop(p)) return 0;
  internal_free_row_record(t);
  // Closes the gap and keeps the order of the rows. With A B C and A just returned by the walk, B
  // moves to row 0 and the cursor goes from 1 back to 0, so B is not skipped.
  std::move(&r->rows[row + 1], &r->rows[r->count], &r->rows[row]);
  --r->count;
  // The row after the removed one now stands where the cursor already passed.
  if (row < r->cursor) --r->cursor;
  *failed = 0;
  return p;
}

int32_t taskmanager_get_wait_task_next_index(taskmanager_object_t tm) {
  return internal_next_index(tm, taskmanager_phase_terminated_done, taskmanager_phase_waiting_done,
                             [](const taskmanager_task_t& t) {
                               return t.status == taskmanager_waiting && t.blocking_task_id == -1;
                             });
}

int taskmanager_set_wait_task_processor(taskmanager_object_t tm, int32_t row, processor_object_t processor) {
  taskmanager_task_t* t = internal_row(internal_get(tm, taskmanager_phase_terminated_done), row);
  if (t == nullptr || t->status != taskmanager_waiting) return 0;
  // Having no processor to give is not an error: the task stays waiting and is offered again in a
  // later turn.
  if (processor == 0) return 1;
  if (!processor_object_is(processor) || processor_is_started(processor)) return 0;
  t->processor = processor;
  t->status = taskmanager_assigned;
  return 1;
}

int taskmanager_launch_task(taskmanager_object_t tm) {
  internal_record* r = internal_get(tm, taskmanager_phase_waiting_done);
  if (r == nullptr) return 0;
  // A clock that fails leaves the steps looking old, which only asks for
  // slower turns.
  uint32_t now = 0;
  calltime_tick_now(&now);
  for (int32_t i = 0; i < r->count; ++i) {
    taskmanager_task_t* t = &r->rows[i];
    // If a start fails, the rows launched before it are already running and the phase does not
    // change, so a repeated call tries only those still assigned.
    if (t->status != taskmanager_assigned) continue;
    const int32_t generator = internal_generator(t->type, t->step);
    gen_interface_t table{};
    if (generator == 0 || !internal_operations(generator, &table) ||
        !processor_start(t->processor, &table, taskmanager_progress_size, t->start_record)) {
      return 0;
    }
    t->status = taskmanager_running;
    t->launch_tick = now;
  }
  r->phase = taskmanager_phase_idle;
  return 1;
}

int taskmanager_get_running_step_age(taskmanager_object_t tm, uint32_t* age_ms) {
  const internal_record* r = internal_get(tm);
  uint32_t now = 0;
  if (r == nullptr || age_ms == nullptr || !calltime_tick_now(&now)) return 0;
  bool running = false;
  uint32_t youngest = 0;
  for (int32_t i = 0; i < r->count; ++i) {
    if (r->rows[i].status != taskmanager_running) continue;
    // Unsigned subtraction stays right when the tick wraps: now 5 and launch_tick 4294967290 give
    // 11.
    const uint32_t age = now - r->rows[i].launch_tick;
    if (!running || age < youngest) youngest = age;
    running = true;
  }
  // With nothing running the output is left untouched and the call returns 0.
  if (running) *age_ms = youngest;
  return running ? 1 : 0;
}

// Acts on later launches of every manager; a run already started keeps the operations it was
// given. A null table brings the generator's own back.
int taskmanager_test_set_interface(int32_t generator_type, const gen_interface_t* table) {
  if (generator_type != gen_type_address_lookup && generator_type != gen_type_slide) return 0;
  if (table == nullptr) {
    internal_test_table_set[generator_type - 1] = false;
    return 1;
  }
  if (!gen_initialize_interface(&internal_test_tables[generator_type - 1], table)) return 0;
  internal_test_table_set[generator_type - 1] = true;
  return 1;
}
