#include "processor/processor.h"

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "platform/unit.h"

namespace {

// Every field but `thread` is read and written under the thread's lock.
struct internal_processor {
  callthrd_thread_t thread;
  gen_interface_t ops;
  rootclass_object_t generator;
  uint32_t progress_size;
  void* progress;
  int started;
  int abort_requested;
  int achieved;
  int finished;
};

unit_flag internal_flag;
rootclass_family<internal_processor> internal_class;

// Holds a worker thread's recursive lock for a scope.
class internal_sync {
 public:
  explicit internal_sync(callthrd_thread_t t) : t_(t) { callthrd_thread_sync_enter(t_); }
  ~internal_sync() { callthrd_thread_sync_leave(t_); }
  internal_sync(const internal_sync&) = delete;
  internal_sync& operator=(const internal_sync&) = delete;

 private:
  callthrd_thread_t t_;
};

// Back to idle; the caller holds the lock and has dealt with the generator.
void internal_reset_run(internal_processor* r) {
  callmem_deallocate(r->progress);
  const callthrd_thread_t thread = r->thread;
  *r = internal_processor{};
  r->thread = thread;
}

// The worker: sleeps until it is given a run, then slices it until it ends,
// fails or the thread is told to terminate.
int internal_processor_task_proc(callthrd_thread_t self, void* data) {
  auto* r = static_cast<internal_processor*>(data);
  for (;;) {
    int (*abort_fn)(rootclass_object_t) = nullptr;
    int (*zone_fn)(rootclass_object_t, int*) = nullptr;
    int (*progress_fn)(rootclass_object_t, void*) = nullptr;
    rootclass_object_t generator = 0;
    {
      internal_sync hold(self);
      // A start and the thread's end both wake it; an idle worker costs nothing.
      while (!r->started || r->finished) {
        if (callthrd_thread_is_terminated(self)) return 1;
        callthrd_thread_wait(self);
      }
      abort_fn = r->ops.abort;
      zone_fn = r->ops.zone;
      progress_fn = r->ops.get_progress;
      generator = r->generator;
    }
    bool abort_seen = false;
    bool achieved = false;
    for (;;) {
      if (callthrd_thread_is_terminated(self)) return 1;
      if (!abort_seen) {
        int requested = 0;
        {
          internal_sync hold(self);
          requested = r->abort_requested;
        }
        if (requested) {
          abort_seen = true;
          abort_fn(generator);
        }
      }
      int more = 0;
      if (!zone_fn(generator, &more)) break;
      {
        internal_sync hold(self);
        callmem_set(r->progress, 0, r->progress_size);
        if (!progress_fn(generator, r->progress)) break;
        if (more == 0) {
          r->achieved = 1;
          achieved = true;
        }
      }
      if (achieved) break;
    }
    internal_sync hold(self);
    r->finished = 1;
    // A caller may be waiting for the end of an aborted run.
    callthrd_thread_wake(self);
  }
}

// The record of a live processor; null refuses the call.
internal_processor* internal_get(processor_object_t p) { return internal_class.get(p); }

// Destroys the generator a run left behind and frees the run's fields.
void internal_drop_run(internal_processor* r) {
  internal_sync hold(r->thread);
  if (r->generator != 0 && r->ops.object_destroy != nullptr) r->ops.object_destroy(r->generator);
  internal_reset_run(r);
}

// Ends a thread that ran; a parked thread is left as it is.
void internal_end_thread(internal_processor* r) {
  if (!callthrd_thread_is_started(r->thread)) return;
  callthrd_thread_terminate(r->thread);
  callthrd_thread_wait_for(r->thread);
}

// Reads one flag of a started run.
int internal_flag_of_run(processor_object_t p, int internal_processor::*flag) {
  internal_processor* r = internal_get(p);
  if (r == nullptr) return 0;
  internal_sync hold(r->thread);
  return r->started && r->*flag ? 1 : 0;
}

}  // namespace

int processor_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("processor", processor_max_instances); });
}
void processor_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int processor_unit_is_cruising() { return internal_flag.is_cruising(); }

processor_object_t processor_object_create() {
  const processor_object_t p = internal_class.create();
  internal_processor* r = internal_get(p);
  if (r == nullptr) return 0;
  r->thread = callthrd_thread_create(internal_processor_task_proc, r);
  if (r->thread == nullptr) {
    internal_class.destroy(p);
    return 0;
  }
  return p;
}

int processor_object_destroy(processor_object_t p) {
  internal_processor* r = internal_get(p);
  if (r == nullptr) return 0;
  internal_end_thread(r);
  internal_drop_run(r);
  callthrd_thread_destroy(r->thread);
  return internal_class.destroy(p);
}

int processor_object_is(rootclass_object_t handle) { return internal_class.is(handle); }

int processor_clear(processor_object_t p) {
  internal_processor* r = internal_get(p);
  if (r == nullptr) return 0;
  const bool ran = callthrd_thread_is_started(r->thread) != 0;
  internal_end_thread(r);
  internal_drop_run(r);
  if (!ran) return 1;
  // An ended thread never runs again: a fresh parked one keeps the processor usable.
  callthrd_thread_destroy(r->thread);
  r->thread = callthrd_thread_create(internal_processor_task_proc, r);
  return r->thread != nullptr ? 1 : 0;
}

int processor_start(processor_object_t p, const gen_interface_t* table, uint32_t progress_size,
                    const void* start_record) {
  internal_processor* r = internal_get(p);
  if (r == nullptr || r->thread == nullptr || !gen_interface_is_complete(table) || start_record == nullptr ||
      progress_size == 0) {
    return 0;
  }
  {
    internal_sync hold(r->thread);
    if (r->started) return 0;
    gen_initialize_interface(&r->ops, table);
    r->generator = r->ops.object_create();
    if (r->generator == 0) {
      internal_reset_run(r);
      return 0;
    }
    r->progress = callmem_allocate(1, progress_size);
    if (r->progress == nullptr || !r->ops.start(r->generator, start_record)) {
      r->ops.object_destroy(r->generator);
      internal_reset_run(r);
      return 0;
    }
    callmem_set(r->progress, 0, progress_size);
    r->progress_size = progress_size;
    r->started = 1;
    callthrd_thread_wake(r->thread);
  }
  if (!callthrd_thread_is_started(r->thread)) callthrd_thread_start(r->thread);
  return 1;
}

int processor_is_started(processor_object_t p) { return internal_flag_of_run(p, &internal_processor::started); }

int processor_abort(processor_object_t p) {
  internal_processor* r = internal_get(p);
  if (r == nullptr) return 0;
  internal_sync hold(r->thread);
  if (!r->started) return 0;
  r->abort_requested = 1;
  return 1;
}

int processor_abort_and_wait(processor_object_t p) {
  if (!processor_abort(p)) return 0;
  internal_processor* r = internal_get(p);
  internal_sync hold(r->thread);
  // The worker wakes us as the run ends; a thread that ended wakes us too.
  while (!r->finished && !callthrd_thread_is_finished(r->thread)) callthrd_thread_wait(r->thread);
  return 1;
}

int processor_is_aborted(processor_object_t p) {
  return internal_flag_of_run(p, &internal_processor::abort_requested);
}

int processor_is_finished(processor_object_t p) { return internal_flag_of_run(p, &internal_processor::finished); }

int processor_is_achieved(processor_object_t p) { return internal_flag_of_run(p, &internal_processor::achieved); }

int processor_get_progress(processor_object_t p, void* record) {
  internal_processor* r = internal_get(p);
  if (r == nullptr || record == nullptr) return 0;
  internal_sync hold(r->thread);
  if (!r->started) return 0;
  callmem_copy(record, r->progress, r->progress_size);
  return 1;
}

namespace {

// Asks the generator of a run that ended on its own, never of an aborted one.
template <class Ask>
int internal_ask_ended_run(processor_object_t p, Ask&& ask) {
  internal_processor* r = internal_get(p);
  if (r == nullptr) return 0;
  internal_sync hold(r->thread);
  if (!r->started || !r->achieved || r->abort_requested) return 0;
  return ask(r) ? 1 : 0;
}

}  // namespace

int processor_is_succeeded(processor_object_t p) {
  return internal_ask_ended_run(p, [](internal_processor* r) { return r->ops.is_succeeded(r->generator); });
}

int processor_get_error(processor_object_t p, void* record) {
  if (record == nullptr) return 0;
  return internal_ask_ended_run(p, [record](internal_processor* r) { return r->ops.get_error(r->generator, record); });
}

int processor_get_result(processor_object_t p, void* record) {
  if (record == nullptr) return 0;
  return internal_ask_ended_run(p,
                                [record](internal_processor* r) { return r->ops.get_result(r->generator, record); });
}

int processor_stop(processor_object_t p) {
  internal_processor* r = internal_get(p);
  if (r == nullptr) return 0;
  internal_sync hold(r->thread);
  if (!r->started || !r->finished) return 0;
  const int stopped = r->ops.stop(r->generator);
  const int destroyed = r->ops.object_destroy(r->generator);
  internal_reset_run(r);
  return stopped && destroyed ? 1 : 0;
}
