// Recursive mutexes, condition variables, worker threads run under the main
// thread's control, and sleeping.
#pragma once

#include <cstdint>

#include "platform/fork.h"
#include "platform/platform.h"

ZPRT_UNIT_DECLARE(callthrd);

// A recursive mutex; its system mutex is reached only through the functions
// below, which show each take and release to the fork order's witness.
class callthrd_mutex_record {
 public:
  constexpr explicit callthrd_mutex_record(platform_fork_rank rank, platform_fork_site where)
      : site_(where), rank_(rank) {}
  callthrd_mutex_record(const callthrd_mutex_record&) = delete;
  callthrd_mutex_record& operator=(const callthrd_mutex_record&) = delete;
  // In the fork order, when its unit holds it across a fork; else count.
  constexpr platform_fork_rank rank() const { return rank_; }

 private:
  friend struct callthrd_mutex_access;
  pthread_mutex_t mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
  pthread_t creator_{};
  [[no_unique_address]] platform_fork_site site_;
  platform_fork_rank rank_;
};
struct callthrd_condition_record;
struct callthrd_thread_record;
using callthrd_mutex_t = callthrd_mutex_record*;
using callthrd_condition_t = callthrd_condition_record*;
using callthrd_thread_t = callthrd_thread_record*;
using callthrd_thread_id_t = pthread_t;

// A thread's body; a non-zero result means success.
using callthrd_thread_fn = int (*)(callthrd_thread_t thread, void* user_data);

// Most threads the table holds at once.
constexpr int callthrd_max_threads = 128;

// --- mutexes and conditions (every function ignores a null record) -----------

// A new recursive mutex owned by the calling thread; null on failure. `rank`:
// its place in the fork order when its unit holds it across a fork, which a
// fork's handler may take only then; `where`, for the witness, the caller.
callthrd_mutex_t callthrd_mutex_create(platform_fork_rank rank = platform_fork_rank::count,
                                       platform_fork_site where = {});
// Lock / unlock; the owner may re-enter and must leave as often.
void callthrd_mutex_enter(callthrd_mutex_t m);
void callthrd_mutex_leave(callthrd_mutex_t m);
// Destroys and frees the record when called by its creating thread; from any
// other thread it does nothing.
void callthrd_mutex_destroy(callthrd_mutex_t m);
// For a fork handler only, in the child: makes `m` anew and free. A mutex
// held across a fork cannot be left there, its holder being a parent's thread.
void callthrd_mutex_renew(callthrd_mutex_t m);

// A free recursive mutex for a static record that a unit keeps for the
// process's life (its callthrd_mutex_t is the record's address) and holds
// across a fork at `rank`: never destroyed, so a fork handler may take it at
// any moment, even while its unit lands on another thread;
// callthrd_mutex_destroy leaves it alone.
constexpr callthrd_mutex_record callthrd_kept_mutex(platform_fork_rank rank, platform_fork_site where = {}) {
  return callthrd_mutex_record(rank, where);
}

// Holds such a record across every fork from now on, at its rank: left in the
// parent and made anew in the child (its holder there was a parent's
// thread). Called at a unit's takeoff; 1/0 as platform_fork_hold.
template <callthrd_mutex_record& Kept>
void callthrd_fork_enter() {
  callthrd_mutex_enter(&Kept);
}
template <callthrd_mutex_record& Kept>
void callthrd_fork_leave() {
  callthrd_mutex_leave(&Kept);
}
template <callthrd_mutex_record& Kept>
void callthrd_fork_renew() {
  callthrd_mutex_renew(&Kept);
}
template <callthrd_mutex_record& Kept>
int callthrd_fork_hold() {
  return platform_fork_hold_with<callthrd_fork_enter<Kept>, callthrd_fork_leave<Kept>, callthrd_fork_renew<Kept>>(
      Kept.rank());
}

callthrd_condition_t callthrd_condition_create();
// Waits on `c`, releasing `m` (held once) meanwhile; nothing when either is
// null.
void callthrd_condition_wait(callthrd_condition_t c, callthrd_mutex_t m);
void callthrd_condition_signal(callthrd_condition_t c);
void callthrd_condition_broadcast(callthrd_condition_t c);
void callthrd_condition_destroy(callthrd_condition_t c);

callthrd_thread_id_t callthrd_get_current_thread_id();

// Sleeps `ms` milliseconds; 0 returns at once. Long delays are computed in 64
// bits and slept in pieces, so no delay overflows.
void callthrd_sleep(uint32_t ms);
// Test hook: callthrd_sleep calls `hook` with the milliseconds in place of
// sleeping (null sleeps again), so a test can see who sleeps.
void callthrd_test_set_sleep(void (*hook)(uint32_t ms));
// Gives the rest of the caller's time slice to another ready thread, such as
// a worker whose result the caller is waiting for on the same core.
void callthrd_yield();

// Holds a mutex record for a scope (a null record holds nothing).
class callthrd_lock {
 public:
  explicit callthrd_lock(callthrd_mutex_t m) : m_(m) { callthrd_mutex_enter(m_); }
  ~callthrd_lock() { callthrd_mutex_leave(m_); }
  callthrd_lock(const callthrd_lock&) = delete;
  callthrd_lock& operator=(const callthrd_lock&) = delete;

 private:
  callthrd_mutex_t m_;
};

// --- worker threads ------------------------------------------------------------
// "main only" functions do nothing (0, null) unless called from the thread that
// took the unit off; "main or self" also accept the record's own thread.

// main only. A parked thread that will run fn(record, data) once started; null
// when fn is null, 128 threads are live, or any system call fails. The system
// thread beneath is one the unit kept from an ended record when it has one,
// else a new one; up to 16 are kept parked until the unit lands. A child
// process forked from the host has none of its threads: a record made before
// the fork and started in the child starts a new one, one that had ended is
// waited for without a thread, and one whose body was still running is
// finished there and not succeeded, with a new lock and condition, so that
// it reads as ended and its destroy returns. A child forked from inside a
// body must exit or exec before that body returns: its thread would then
// wait for ever for the next record, and the child never end.
callthrd_thread_t callthrd_thread_create(callthrd_thread_fn fn, void* data);
// main only. Sets started / terminated and wakes the thread.
void callthrd_thread_start(callthrd_thread_t t);
void callthrd_thread_terminate(callthrd_thread_t t);
// main only. Waits until the record's thread has ended, unless it already did;
// a record neither started nor terminated has nothing to wait for. A record
// terminated before its start ends at once, its thread never woken.
void callthrd_thread_wait_for(callthrd_thread_t t);
// main only, except is_terminated (main or self). The flags, read under the lock.
int callthrd_thread_is_started(callthrd_thread_t t);
int callthrd_thread_is_terminated(callthrd_thread_t t);
int callthrd_thread_is_finished(callthrd_thread_t t);
int callthrd_thread_is_succeeded(callthrd_thread_t t);
// main or self. Lock / unlock the record's own recursive mutex.
void callthrd_thread_sync_enter(callthrd_thread_t t);
void callthrd_thread_sync_leave(callthrd_thread_t t);
// main or self, holding the record's lock once (sync_enter): waits until the
// record is woken, the lock released meanwhile. A wake may be meant for the
// other side, so callers test what they wait for again.
void callthrd_thread_wait(callthrd_thread_t t);
// main or self. Wakes every waiter on the record; called holding the lock
// after changing what they wait for. Start, terminate and the body's end
// wake them too.
void callthrd_thread_wake(callthrd_thread_t t);
// main only. Terminates, joins, and frees the record.
void callthrd_thread_destroy(callthrd_thread_t t);

// Number of live thread records (for tests and leak checks).
int callthrd_thread_count();
