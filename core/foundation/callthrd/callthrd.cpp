#include "callthrd/callthrd.h"

#include <atomic>
#include <cerrno>
#include <new>

#include "callmem/callmem.h"
#include "platform/unit.h"

struct callthrd_condition_record {
  pthread_cond_t cond;
  pthread_t creator;
};

// The record's own fields, for this unit only. Every mutex is shown to the
// witness, which checks a ranked one's order and that a fork's handler takes
// no mutex made without its rank.
struct callthrd_mutex_access {
  static pthread_mutex_t* mutex(callthrd_mutex_t m) { return &m->mutex_; }
  static pthread_t& creator(callthrd_mutex_t m) { return m->creator_; }
  static void taken(callthrd_mutex_t m) { platform_fork_witness_take(m->rank_, &m->site_, true); }
  static void let_go(callthrd_mutex_t m) { platform_fork_witness_leave(m->rank_, &m->site_); }
  static void renewed(callthrd_mutex_t m) { platform_fork_witness_renew(m->rank_, &m->site_); }
  // Waits on `cond`, `m` let go meanwhile and taken again.
  static int wait(pthread_cond_t& cond, callthrd_mutex_t m) {
    let_go(m);
    const int result = platform_pthread_cond_wait(&cond, mutex(m));
    taken(m);
    return result;
  }
};
using internal_access = callthrd_mutex_access;

struct internal_worker;

struct callthrd_thread_record {
  callthrd_thread_fn function;
  void* user_data;
  callthrd_mutex_t lock;
  callthrd_condition_t wake;
  int started;
  int terminated;
  int finished;
  int succeeded;
  int joined;
  pthread_t system_thread;
  internal_worker* worker;
  int handed;  // main only: the worker was given the record at its start
};

// A system thread that serves one record at a time. Between records it is
// parked, so that a record made later takes it instead of starting a thread:
// under the sanitizers a thread's start and end cost far more than its work.
// A record holds its worker from its creation but hands itself over only when
// started, so one that never starts wakes no thread.
// Every field but `system_thread` is read and written under internal_pool_lock;
// `record` and `retire` are set by the main thread, `body_done` by the worker.
struct internal_worker {
  pthread_t system_thread;
  pthread_cond_t wake;
  callthrd_thread_t record;  // served until the main thread takes it back
  int body_done;             // the worker no longer touches `record`
  int retire;
  bool used;                 // main only: a system thread exists
};

namespace {

unit_flag internal_flag;
callthrd_thread_t internal_table[callthrd_max_threads];
int internal_count = 0;
bool internal_main_known = false;
pthread_t internal_main{};

constexpr size_t internal_stack_size = 0x800000;

// Records always have a worker; at most this many more wait parked.
constexpr int internal_parked_max = 16;
platform_fork_ranked<platform_fork_rank::callthrd, platform_fork_mutex<false>> internal_pool_lock;
void internal_pool_enter() { internal_pool_lock.lock(); }
void internal_pool_leave() { internal_pool_lock.unlock(); }
internal_worker internal_workers[callthrd_max_threads + internal_parked_max];
// Main only: the parked workers, the latest parked last.
internal_worker* internal_parked[internal_parked_max];
int internal_parked_count = 0;

std::atomic<void (*)(uint32_t)> internal_sleep_hook{nullptr};

bool internal_is_main() { return internal_main_known && pthread_equal(internal_main, pthread_self()); }
bool internal_is_main_or_self(callthrd_thread_t t) {
  return internal_is_main() || pthread_equal(t->system_thread, pthread_self());
}

// Reads one flag under the record's lock.
int internal_read(callthrd_thread_t t, int callthrd_thread_record::*flag) {
  callthrd_lock hold(t->lock);
  return t->*flag;
}

// Both the record's thread and the main thread may wait on its condition.
void internal_raise(callthrd_thread_t t, int callthrd_thread_record::*flag) {
  callthrd_lock hold(t->lock);
  t->*flag = 1;
  callthrd_condition_broadcast(t->wake);
}

// One record's life on its worker: parked until started or terminated, then
// the body, then finished.
void internal_serve(callthrd_thread_t t) {
  int started = 0;
  {
    callthrd_lock hold(t->lock);
    while (!t->terminated && !t->started) {
      if (internal_access::wait(t->wake->cond, t->lock) != 0) break;
    }
    started = t->started;
  }
  int succeeded = 0;
  if (started) {
    succeeded = t->function(t, t->user_data) != 0 ? 1 : 0;
    platform_fork_witness_ends("a thread's body");  // its worker serves on
  }
  callthrd_lock hold(t->lock);
  t->finished = 1;
  t->succeeded = succeeded;
  callthrd_condition_broadcast(t->wake);
}

void* internal_worker_procedure(void* argument) {
  auto* w = static_cast<internal_worker*>(argument);
  internal_pool_enter();
  for (;;) {
    while ((w->record == nullptr || w->body_done) && !w->retire) {
      internal_pool_lock.wait(w->wake);
    }
    if (w->retire) break;
    callthrd_thread_t t = w->record;
    internal_pool_leave();
    internal_serve(t);
    internal_pool_enter();
    w->body_done = 1;
    platform_pthread_cond_broadcast(&w->wake);
  }
  internal_pool_leave();
  return nullptr;
}

// Ends a worker's system thread; it holds no record.
void internal_retire(internal_worker* w) {
  internal_pool_enter();
  w->retire = 1;
  platform_pthread_cond_broadcast(&w->wake);
  internal_pool_leave();
  platform_pthread_join(w->system_thread, nullptr);
  platform_pthread_cond_destroy(&w->wake);
  w->used = false;
}

// A worker held for `t`: a parked one, else a new system thread, which parks.
bool internal_hold_worker(callthrd_thread_t t) {
  if (internal_parked_count > 0) {
    internal_worker* w = internal_parked[--internal_parked_count];
    t->worker = w;
    t->system_thread = w->system_thread;
    return true;
  }
  internal_worker* w = nullptr;
  for (auto& slot : internal_workers) {
    if (!slot.used) {
      w = &slot;
      break;
    }
  }
  if (w == nullptr || platform_pthread_cond_init(&w->wake, nullptr) != 0) return false;
  pthread_attr_t attr;
  if (platform_pthread_attr_init(&attr) != 0) {
    platform_pthread_cond_destroy(&w->wake);
    return false;
  }
  struct sched_param param {};
  param.sched_priority = 0;
  bool ok = platform_pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
            platform_pthread_attr_setschedparam(&attr, &param) == 0 &&
            platform_pthread_attr_setstacksize(&attr, internal_stack_size) == 0;
  if (ok) {
    internal_pool_enter();
    w->record = nullptr;
    w->body_done = 0;
    w->retire = 0;
    pthread_t system_thread{};
    ok = platform_pthread_create(&system_thread, &attr, internal_worker_procedure, w) == 0;
    if (ok) {
      w->system_thread = system_thread;
      w->used = true;
      t->worker = w;
      t->system_thread = system_thread;
    }
    internal_pool_leave();
  }
  platform_pthread_attr_destroy(&attr);
  if (!ok) platform_pthread_cond_destroy(&w->wake);
  return ok;
}

// The record to its worker, which the pool's lock shows it whole. A record
// whose worker a fork dropped takes a new one; when none can be had, it ends
// here with its body skipped, so that nobody waits for it.
void internal_hand_over(callthrd_thread_t t) {
  if (t->worker == nullptr && !internal_hold_worker(t)) {
    internal_raise(t, &callthrd_thread_record::finished);
    return;
  }
  internal_worker* w = t->worker;
  t->handed = 1;
  internal_pool_enter();
  w->record = t;
  platform_pthread_cond_broadcast(&w->wake);
  internal_pool_leave();
}

// Terminated before its start, a record ends here: its worker never sees it.
void internal_terminate(callthrd_thread_t t) {
  callthrd_lock hold(t->lock);
  t->terminated = 1;
  if (!t->handed) t->finished = 1;
  callthrd_condition_broadcast(t->wake);
}

// Waits until the record's worker has let it go, then parks the worker or,
// when enough are parked, ends its thread. A record neither started nor
// terminated has nothing to wait for yet; one whose worker a fork dropped has
// no thread to wait for.
void internal_join(callthrd_thread_t t) {
  if (t->joined || (!t->handed && !internal_read(t, &callthrd_thread_record::finished))) return;
  internal_worker* w = t->worker;
  t->joined = 1;
  t->worker = nullptr;
  if (w == nullptr) return;
  if (t->handed) {
    internal_pool_enter();
    while (!w->body_done) internal_pool_lock.wait(w->wake);
    w->record = nullptr;
    w->body_done = 0;
    internal_pool_leave();
  }
  if (internal_parked_count < internal_parked_max) {
    internal_parked[internal_parked_count++] = w;
  } else {
    internal_retire(w);
  }
}

// A fork copies the calling thread only: no worker runs in the child, so
// every worker is forgotten there, parked or held by a record (their
// conditions are made afresh when the slot is used again). A record that
// held one is never joined on it: one not yet started takes a new worker at
// its start, and one handed over has nothing left to wait for. One whose
// body had not ended is finished and failed in the child, with a new lock
// and condition: its worker may have held the lock, or waited on the
// condition, which a destroy would then wait for for ever. The record of a
// worker that forked itself runs on in the child. The pool's lock is held
// across the fork so the child gets it free and the workers' fields whole.
void internal_before_fork() { internal_pool_lock.lock(); }
void internal_after_fork_parent() { internal_pool_lock.unlock(); }
void internal_after_fork_child() {
  const pthread_t self = pthread_self();
  for (internal_worker& w : internal_workers) {
    callthrd_thread_t t = w.record;
    if (!w.used || t == nullptr || w.body_done || pthread_equal(w.system_thread, self)) continue;
    callthrd_mutex_renew(t->lock);
    platform_pthread_cond_init(&t->wake->cond, nullptr);
    if (!t->finished) t->succeeded = 0;
    t->finished = 1;
  }
  internal_pool_lock.unlock();
  internal_parked_count = 0;
  for (internal_worker& w : internal_workers) w.used = false;
  for (callthrd_thread_t t : internal_table) {
    if (t == nullptr) continue;
    t->worker = nullptr;
    t->system_thread = pthread_t{};  // the child's own threads may reuse its handle
  }
}

void internal_free_record(callthrd_thread_t t) {
  callthrd_condition_destroy(t->wake);
  callthrd_mutex_destroy(t->lock);
  callmem_deallocate(t);
}

void internal_remove_from_table(callthrd_thread_t t) {
  for (auto& entry : internal_table) {
    if (entry == t) {
      entry = nullptr;
      --internal_count;
      return;
    }
  }
}

}  // namespace

int callthrd_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (platform_fork_hold_with<internal_before_fork, internal_after_fork_parent, internal_after_fork_child>(
            internal_pool_lock.rank) == 0) {
      return false;
    }
    for (auto& entry : internal_table) entry = nullptr;
    internal_count = 0;
    internal_main = pthread_self();
    internal_main_known = true;
    return true;
  });
}

void callthrd_unit_landing() {
  internal_flag.landing([] {
    for (auto& t : internal_table) {
      if (t == nullptr) continue;
      internal_terminate(t);
      platform_usleep(1000000);
      if (internal_read(t, &callthrd_thread_record::finished)) {
        callthrd_thread_t done = t;
        internal_join(done);
        t = nullptr;
        --internal_count;
        internal_free_record(done);
      }
      // A thread that overstayed its second keeps its record, lock and condition.
    }
    // Parked workers end with the unit, so no thread outlives the library.
    while (internal_parked_count > 0) internal_retire(internal_parked[--internal_parked_count]);
    internal_main_known = false;
  });
}

int callthrd_unit_is_cruising() { return internal_flag.is_cruising(); }

callthrd_mutex_t callthrd_mutex_create(platform_fork_rank rank, platform_fork_site where) {
  void* block = callmem_allocate(1, sizeof(callthrd_mutex_record));
  if (block == nullptr) return nullptr;
  auto* m = new (block) callthrd_mutex_record(rank, where);
  if (platform_pthread_mutex_init_recursive(internal_access::mutex(m)) != 0) {
    callmem_deallocate(m);
    return nullptr;
  }
  internal_access::creator(m) = pthread_self();
  return m;
}

void callthrd_mutex_enter(callthrd_mutex_t m) {
  if (m == nullptr) return;
  internal_access::taken(m);
  platform_pthread_mutex_lock(internal_access::mutex(m));
}

void callthrd_mutex_leave(callthrd_mutex_t m) {
  if (m == nullptr) return;
  internal_access::let_go(m);
  platform_pthread_mutex_unlock(internal_access::mutex(m));
}

void callthrd_mutex_renew(callthrd_mutex_t m) {
  if (m == nullptr) return;
  internal_access::renewed(m);
  platform_pthread_mutex_init_recursive(internal_access::mutex(m));
}

void callthrd_mutex_destroy(callthrd_mutex_t m) {
  if (m == nullptr || !pthread_equal(internal_access::creator(m), pthread_self())) return;
  platform_pthread_mutex_destroy(internal_access::mutex(m));
  callmem_deallocate(m);
}

callthrd_condition_t callthrd_condition_create() {
  auto* c = callmem_allocate_array<callthrd_condition_record>(1);
  if (c == nullptr) return nullptr;
  if (platform_pthread_cond_init(&c->cond, nullptr) != 0) {
    callmem_deallocate(c);
    return nullptr;
  }
  c->creator = pthread_self();
  return c;
}

void callthrd_condition_wait(callthrd_condition_t c, callthrd_mutex_t m) {
  if (c != nullptr && m != nullptr) internal_access::wait(c->cond, m);
}

void callthrd_condition_signal(callthrd_condition_t c) {
  if (c != nullptr) platform_pthread_cond_signal(&c->cond);
}

void callthrd_condition_broadcast(callthrd_condition_t c) {
  if (c != nullptr) platform_pthread_cond_broadcast(&c->cond);
}

void callthrd_condition_destroy(callthrd_condition_t c) {
  if (c == nullptr || !pthread_equal(c->creator, pthread_self())) return;
  platform_pthread_cond_destroy(&c->cond);
  callmem_deallocate(c);
}

callthrd_thread_id_t callthrd_get_current_thread_id() { return platform_pthread_self(); }

void callthrd_yield() { platform_sched_yield(); }

void callthrd_sleep(uint32_t ms) {
  if (void (*hook)(uint32_t) = internal_sleep_hook.load(); hook != nullptr) {
    hook(ms);
    return;
  }
  // usleep takes at most a second's worth of microseconds portably.
  uint64_t remaining = static_cast<uint64_t>(ms) * 1000u;
  while (remaining > 0) {
    uint32_t piece = remaining > 999999u ? 999999u : static_cast<uint32_t>(remaining);
    platform_usleep(piece);
    remaining -= piece;
  }
}

void callthrd_test_set_sleep(void (*hook)(uint32_t ms)) { internal_sleep_hook.store(hook); }

callthrd_thread_t callthrd_thread_create(callthrd_thread_fn fn, void* data) {
  if (!internal_is_main() || fn == nullptr || internal_count >= callthrd_max_threads) return nullptr;
  auto* t = callmem_allocate_array<callthrd_thread_record>(1);
  if (t == nullptr) return nullptr;
  platform_memset(t, 0, sizeof *t);
  t->function = fn;
  t->user_data = data;
  t->wake = callthrd_condition_create();
  t->lock = t->wake != nullptr ? callthrd_mutex_create() : nullptr;
  if (t->lock == nullptr || !internal_hold_worker(t)) {
    callthrd_mutex_destroy(t->lock);
    callthrd_condition_destroy(t->wake);
    callmem_deallocate(t);
    return nullptr;
  }
  for (auto& entry : internal_table) {
    if (entry == nullptr) {
      entry = t;
      ++internal_count;
      break;
    }
  }
  return t;
}

void callthrd_thread_start(callthrd_thread_t t) {
  if (t == nullptr || !internal_is_main()) return;
  internal_raise(t, &callthrd_thread_record::started);
  if (!t->handed && !internal_read(t, &callthrd_thread_record::finished)) internal_hand_over(t);
}

void callthrd_thread_terminate(callthrd_thread_t t) {
  if (t != nullptr && internal_is_main()) internal_terminate(t);
}

void callthrd_thread_wait_for(callthrd_thread_t t) {
  if (t != nullptr && internal_is_main()) internal_join(t);
}

int callthrd_thread_is_started(callthrd_thread_t t) {
  return t != nullptr && internal_is_main() ? internal_read(t, &callthrd_thread_record::started) : 0;
}

int callthrd_thread_is_terminated(callthrd_thread_t t) {
  return t != nullptr && internal_is_main_or_self(t) ? internal_read(t, &callthrd_thread_record::terminated) : 0;
}

int callthrd_thread_is_finished(callthrd_thread_t t) {
  return t != nullptr && internal_is_main() ? internal_read(t, &callthrd_thread_record::finished) : 0;
}

int callthrd_thread_is_succeeded(callthrd_thread_t t) {
  return t != nullptr && internal_is_main() ? internal_read(t, &callthrd_thread_record::succeeded) : 0;
}

void callthrd_thread_sync_enter(callthrd_thread_t t) {
  if (t != nullptr && internal_is_main_or_self(t)) callthrd_mutex_enter(t->lock);
}

void callthrd_thread_sync_leave(callthrd_thread_t t) {
  if (t != nullptr && internal_is_main_or_self(t)) callthrd_mutex_leave(t->lock);
}

void callthrd_thread_wait(callthrd_thread_t t) {
  if (t != nullptr && internal_is_main_or_self(t)) callthrd_condition_wait(t->wake, t->lock);
}

void callthrd_thread_wake(callthrd_thread_t t) {
  if (t != nullptr && internal_is_main_or_self(t)) callthrd_condition_broadcast(t->wake);
}

void callthrd_thread_destroy(callthrd_thread_t t) {
  if (t == nullptr || !internal_is_main()) return;
  internal_terminate(t);
  internal_join(t);
  internal_remove_from_table(t);
  internal_free_record(t);
}

int callthrd_thread_count() { return internal_count; }
