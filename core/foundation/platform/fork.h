// The runtime's locks across a fork. A fork copies only the calling thread,
// so a lock another thread held at that moment would stay held in the child
// for ever: every lock a thread may hold while a host thread forks is taken
// before the fork and is free again on both sides after it.
#pragma once

#include <cstdint>

#ifndef ZPRT_FORK_WITNESS
#define ZPRT_FORK_WITNESS 0
#endif

// Every such lock, in the order a fork takes them: a unit's lock before
// those of the units beneath it, which it may call while holding it, and
// never the other way round. The only statement of this order; after the
// fork the locks are let go in reverse.
enum class platform_fork_rank : uint8_t {
  vuipastille,      // the frames set: a decoding runs under it (objects, the heap)
  vuizsite,         // the pictures set, as vuipastille's
  vuiabout,         // the logos set, as vuipastille's
  genznsl,          // the test seam's server paths, read by a worker: strings and lists under it
  manucsr4fr0,      // the chain of objects, then each object's mutex: a fetch reads files, strings under it
  ucsrswitch,       // the network table: strings and the heap under it
  zpuit,            // the shared label table: its built-in text is parsed under it (strings, XML)
  libicu_spares,    // the spare line breakers and bidi objects (ICU only under it)
  libicu_faces,     // the kept shaping faces: HarfBuzz reads libftext's tables under it
  libftext_faces,   // the idle faces: FreeType reads the pack's windows under it
  libftext_tables,  // the font tables: objects and the heap under it
  packfile,         // the pack cache: the root paths and files under it
  callfile,         // the resource-folder override: the heap under it
  srvrootpaths,     // the root paths: objects and the heap under it
  ctxlib_contexts,  // the contexts' registry: random numbers and the heap under it
  ctxlib_pools,     // the argument pools' registry: pools (objects) under it; never held with the contexts'
  rootclass,        // the registry's spin lock: registration allocates under it
  random,           // the generator: nothing under it
  callthrd,         // the worker pool: system threads only under it
  callmem,          // the heap mutex: nothing under it (the usage figures are the shards' atomics)
  libmm,            // the records lock, then every heap's shards: nothing under them; under AddressSanitizer
                    // then each heap's share of the large-block keeper, whose lock takes the keeper's arena
                    // lock and maps and protects memory under it, and the keeper's own locks
  platform,         // the main-thread record: nothing under it
  count
};
constexpr int platform_fork_rank_count = static_cast<int>(platform_fork_rank::count);

// A lock's handlers: `prepare` takes it before the fork, `parent` and `child`
// let it go (or make it anew) after it. Static storage: a slot keeps them for
// the process's life, and a fork may run them at any moment, also while their
// unit lands or takes off on another thread.
struct platform_fork_handlers {
  void (*prepare)();
  void (*parent)();
  void (*child)();
};

// Holds the lock of `rank` across every fork from now on, through `handlers`;
// called at a unit's takeoff (again at each, which changes nothing). The first
// call registers the runtime's one set of fork handlers with the C library,
// and a call after a refusal tries again. 1, or 0 when the C library refuses.
int platform_fork_hold(platform_fork_rank rank, const platform_fork_handlers& handlers);

// platform_fork_hold with the three handlers kept in static storage.
template <void (*Prepare)(), void (*Parent)(), void (*Child)()>
constexpr platform_fork_handlers platform_fork_handlers_of{Prepare, Parent, Child};
template <void (*Prepare)(), void (*Parent)(), void (*Child)()>
int platform_fork_hold_with(platform_fork_rank rank) {
  return platform_fork_hold(rank, platform_fork_handlers_of<Prepare, Parent, Child>);
}

// The order's witness, in the test builds (ZPRT_FORK_WITNESS, which the
// sanitizer builds define) and compiled away in the shipped library: each
// thread keeps the ranks of the fork-held locks it holds, and taking one whose
// rank is not later than one held, but for re-entering a recursive lock it
// holds, prints both names and aborts, so that every test running a nesting
// checks it against this order. A fork's own handlers are not witnessed: they
// walk the order itself. `lock` names the lock; `recursive` when its holder
// may take it again.
#if ZPRT_FORK_WITNESS
void platform_fork_witness_take(platform_fork_rank rank, const void* lock, bool recursive);
void platform_fork_witness_leave(const void* lock);
#else
inline void platform_fork_witness_take(platform_fork_rank, const void*, bool) {}
inline void platform_fork_witness_leave(const void*) {}
#endif
// A rank's name, as the enum spells it; "?" out of range.
const char* platform_fork_rank_name(platform_fork_rank rank);

// `Lock` (lock(), unlock(), optionally try_lock(); never recursive) held
// across a fork at `Rank`, which it states for its unit's registration and
// for the witness.
template <platform_fork_rank Rank, class Lock>
class platform_fork_ranked {
 public:
  static constexpr platform_fork_rank rank = Rank;
  void lock() {
    platform_fork_witness_take(Rank, this, false);
    lock_.lock();
  }
  bool try_lock() {
    if (!lock_.try_lock()) return false;
    platform_fork_witness_take(Rank, this, false);
    return true;
  }
  void unlock() {
    platform_fork_witness_leave(this);
    lock_.unlock();
  }

 private:
  Lock lock_;
};

// Holds `Lock`, anything with lock(), unlock() and a constant `rank` that a
// thread may leave again in the child (unlike a recursive mutex), at its rank.
template <auto& Lock>
void platform_fork_lock() {
  Lock.lock();
}
template <auto& Lock>
void platform_fork_unlock() {
  Lock.unlock();
}
template <auto& Lock>
int platform_fork_hold_lock() {
  return platform_fork_hold_with<platform_fork_lock<Lock>, platform_fork_unlock<Lock>, platform_fork_unlock<Lock>>(
      Lock.rank);
}

// Test hook: the ranks whose locks the last fork took, in the order taken,
// into `ranks` (room for `capacity`); how many there were.
int platform_fork_test_taken(platform_fork_rank* ranks, int capacity);
// Test hook: the next `count` holds fail as a refusal of the C library
// would, also once the handlers are registered.
void platform_fork_test_refuse(int count);
