#include "callthrd/callthrd.h"

#include <atomic>
#include <cerrno>

#include "callmem/callmem.h"
#include "platform/unit.h"

struct callthrd_mutex_record {
  pthread_mutex_t mutex;
  pthread_t creator;
};

struct callthrd_condition_record {
  pthread_cond_t cond;
  pthread_t creator;
};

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
};

namespace {

unit_flag internal_flag;
callthrd_thread_t internal_table[callthrd_max_threads];
int internal_count = 0;
bool internal_main_known = false;
pthread_t internal_main{};

constexpr size_t internal_stack_size = 0x800000;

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

void* internal_thread_procedure(void* argument) {
  auto* t = static_cast<callthrd_thread_t>(argument);
  int started = 0;
  {
    callthrd_lock hold(t->lock);
    while (!t->terminated && !t->started) {
      if (platform_pthread_cond_wait(&t->wake->cond, &t->lock->mutex) != 0) break;
    }
    started = t->started;
  }
  int succeeded = 0;
  if (started) succeeded = t->function(t, t->user_data) != 0 ? 1 : 0;
  {
    callthrd_lock hold(t->lock);
    t->finished = 1;
    t->succeeded = succeeded;
    callthrd_condition_broadcast(t->wake);
  }
  return nullptr;
}

void internal_join(callthrd_thread_t t) {
  if (t->joined) return;
  if (platform_pthread_join(t->system_thread, nullptr) == 0) t->joined = 1;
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
      internal_raise(t, &callthrd_thread_record::terminated);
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
    internal_main_known = false;
  });
}

int callthrd_unit_is_cruising() { return internal_flag.is_cruising(); }

callthrd_mutex_t callthrd_mutex_create() {
  auto* m = callmem_allocate_array<callthrd_mutex_record>(1);
  if (m == nullptr) return nullptr;
  pthread_mutexattr_t attr;
  if (platform_pthread_mutexattr_init(&attr) != 0) {
    callmem_deallocate(m);
    return nullptr;
  }
  bool ok = platform_pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            platform_pthread_mutex_init(&m->mutex, &attr) == 0;
  platform_pthread_mutexattr_destroy(&attr);
  if (!ok) {
    callmem_deallocate(m);
    return nullptr;
  }
  m->creator = pthread_self();
  return m;
}

void callthrd_mutex_enter(callthrd_mutex_t m) {
  if (m != nullptr) platform_pthread_mutex_lock(&m->mutex);
}

void callthrd_mutex_leave(callthrd_mutex_t m) {
  if (m != nullptr) platform_pthread_mutex_unlock(&m->mutex);
}

void callthrd_mutex_destroy(callthrd_mutex_t m) {
  if (m == nullptr || !pthread_equal(m->creator, pthread_self())) return;
  platform_pthread_mutex_destroy(&m->mutex);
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
  if (c != nullptr && m != nullptr) platform_pthread_cond_wait(&c->cond, &m->mutex);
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
  t->wake = callthrd_condition_create();
  t->lock = t->wake != nullptr ? callthrd_mutex_create() : nullptr;
  pthread_attr_t attr;
  bool attr_ok = t->lock != nullptr && platform_pthread_attr_init(&attr) == 0;
  bool ok = false;
  if (attr_ok) {
    struct sched_param param {};
    param.sched_priority = 0;
    ok = platform_pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
         platform_pthread_attr_setschedparam(&attr, &param) == 0 &&
         platform_pthread_attr_setstacksize(&attr, internal_stack_size) == 0;
    t->function = fn;
    t->user_data = data;
    // The record is complete before the thread exists; the new thread reads it
    // only under its lock.
    if (ok) {
      callthrd_lock hold(t->lock);
      pthread_t system_thread{};
      ok = platform_pthread_create(&system_thread, &attr, internal_thread_procedure, t) == 0;
      if (ok) t->system_thread = system_thread;
    }
    platform_pthread_attr_destroy(&attr);
  }
  if (!ok) {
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
  if (t != nullptr && internal_is_main()) internal_raise(t, &callthrd_thread_record::started);
}

void callthrd_thread_terminate(callthrd_thread_t t) {
  if (t != nullptr && internal_is_main()) internal_raise(t, &callthrd_thread_record::terminated);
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
  internal_raise(t, &callthrd_thread_record::terminated);
  internal_join(t);
  internal_remove_from_table(t);
  internal_free_record(t);
}

int callthrd_thread_count() { return internal_count; }
