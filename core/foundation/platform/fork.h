// The runtime's locks across a fork. A fork copies only the calling thread,
// so a lock another thread held at that moment would stay held in the child
// for ever: every lock a thread may hold while a host thread forks is taken
// before the fork and is free again on both sides after it.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#ifndef ZPRT_FORK_WITNESS
#define ZPRT_FORK_WITNESS 0
#endif

// Every such lock, in the order a fork takes them: a unit's lock before
// those of the units beneath it, which it may call while holding it, and
// never the other way round. The only statement of this order, from which
// the enum and the ranks' names are made; after the fork the locks are let
// go in reverse.
#define PLATFORM_FORK_RANKS(X)                                                                                   \
  X(vuipastille)     /* the frames set: a decoding runs under it (objects, the heap) */                          \
  X(vuizsite)        /* the pictures set, as vuipastille's */                                                    \
  X(vuiabout)        /* the logos set, as vuipastille's */                                                       \
  X(genznsl)         /* the test seam's server paths, read by a worker: strings and lists under it */            \
  X(manucsr4fr0)     /* the chain of objects, then each object's mutex: a fetch reads files, strings under it */ \
  X(ucsrswitch)      /* the network table: strings and the heap under it */                                      \
  X(zpuit)           /* the shared label table: its built-in text is parsed under it (strings, XML) */           \
  X(libicu_spares)   /* the spare line breakers and bidi objects (ICU only under it) */                          \
  X(libicu_faces)    /* the kept shaping faces: HarfBuzz reads libftext's tables under it */                     \
  X(libftext_faces)  /* the idle faces: FreeType reads the pack's windows under it */                            \
  X(libftext_tables) /* the font tables: objects and the heap under it */                                        \
  X(packfile)        /* the pack cache: the root paths and files under it */                                     \
  X(callfile)        /* the resource-folder override: the heap under it */                                       \
  X(srvrootpaths)    /* the root paths: objects and the heap under it */                                         \
  X(ctxlib_contexts) /* the contexts' registry: random numbers and the heap under it */                          \
  X(ctxlib_pools)    /* the argument pools' registry: pools (objects) under it; never with the contexts' */      \
  X(rootclass)       /* the registry's spin lock: registration allocates under it */                             \
  X(random)          /* the generator: nothing under it */                                                       \
  X(callthrd)        /* the worker pool: system threads only under it */                                         \
  X(callmem)         /* the heap mutex: nothing under it (the usage figures are the shards' atomics) */          \
  X(libmm)           /* the records lock, then every heap's shards: nothing under them */                        \
  X(libmm_keeper)    /* each heap's share of the large-block keeper (AddressSanitizer): the arena under it */    \
  X(libmm_arena)     /* the keeper's arena: maps and protects memory, nothing of the runtime's under it */       \
  X(platform)        /* the main-thread record: nothing under it */

enum class platform_fork_rank : uint8_t {
#define PLATFORM_FORK_RANK_ENUM(name) name,
  PLATFORM_FORK_RANKS(PLATFORM_FORK_RANK_ENUM)
#undef PLATFORM_FORK_RANK_ENUM
      count
};
constexpr int platform_fork_rank_count = static_cast<int>(platform_fork_rank::count);

// A rank's name, as the list spells it; "?" out of range.
const char* platform_fork_rank_name(platform_fork_rank rank);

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

// Where a fork-held lock is declared, for the witness's report: taken from
// the declaration by default (a member names its own line when it has an
// initialiser, `lock_{}`). Empty in the shipped library.
#if ZPRT_FORK_WITNESS
struct platform_fork_site {
  const char* file = __builtin_FILE();
  uint32_t line = __builtin_LINE();
};
#else
struct platform_fork_site {};
#endif

// The order's witness, in the test builds (ZPRT_FORK_WITNESS, which the
// sanitizer builds define) and compiled away in the shipped library: each
// thread keeps the fork-held locks it holds, and taking one whose rank is not
// later than one held, but for re-entering a recursive lock it holds, or
// letting go of one it does not hold, prints both locks' declarations and
// the stack and aborts, so that every test running a nesting checks it
// against this order. A fork's handlers walk the order themselves: they are
// checked only to take locks of their own rank. `lock` is the lock's site,
// which stands for the lock; `count` is the rank of a lock no fork holds,
// which only a fork's handlers may not take.
//
// A fork's handlers must leave each lock their rank's prepare handler took:
// a parent or child handler that returns with one held, or lets go of one
// the fork does not hold, is reported naming it, as is a lock made anew
// (`renew`) anywhere but in the child handler of its rank (one no fork holds,
// in any child handler). A thread that ends holding a fork-held lock is
// reported at its end naming the lock, as is a worker's body that returns
// holding one (platform_fork_witness_ends, with what ends). A report goes to
// standard error, and also to standard error as the process started with
// when the process has pointed it elsewhere since (a death test's capture).
#if ZPRT_FORK_WITNESS
void platform_fork_witness_take(platform_fork_rank rank, const platform_fork_site* lock, bool recursive);
void platform_fork_witness_leave(platform_fork_rank rank, const platform_fork_site* lock);
void platform_fork_witness_renew(platform_fork_rank rank, const platform_fork_site* lock);
void platform_fork_witness_ends(const char* what);
#else
inline void platform_fork_witness_take(platform_fork_rank, const platform_fork_site*, bool) {}
inline void platform_fork_witness_leave(platform_fork_rank, const platform_fork_site*) {}
inline void platform_fork_witness_renew(platform_fork_rank, const platform_fork_site*) {}
inline void platform_fork_witness_ends(const char*) {}
#endif

template <class Lock>
concept platform_fork_recursive = requires { requires Lock::recursive; };

// `Lock` (lock(), unlock(), optionally try_lock(); `recursive` when its
// holder may take it again) held across a fork at `Rank`, which it states for
// its unit's registration and for the witness. The only way to take a
// fork-held lock: the runtime's own lock types below open to it alone.
template <platform_fork_rank Rank, class Lock>
class platform_fork_ranked {
 public:
  static constexpr platform_fork_rank rank = Rank;
  constexpr platform_fork_ranked(platform_fork_site where = {}) : site_(where) {}
  platform_fork_ranked(const platform_fork_ranked&) = delete;
  platform_fork_ranked& operator=(const platform_fork_ranked&) = delete;

  void lock() {
    platform_fork_witness_take(Rank, &site_, platform_fork_recursive<Lock>);
    lock_.lock();
  }
  bool try_lock() {
    if (!lock_.try_lock()) return false;
    platform_fork_witness_take(Rank, &site_, platform_fork_recursive<Lock>);
    return true;
  }
  void unlock() {
    platform_fork_witness_leave(Rank, &site_);
    lock_.unlock();
  }
  // Waits on `condition`, the lock let go meanwhile and taken again, as the
  // witness sees it too; held once.
  int wait(pthread_cond_t& condition) {
    platform_fork_witness_leave(Rank, &site_);
    const int result = platform_pthread_cond_wait(&condition, lock_.native());
    platform_fork_witness_take(Rank, &site_, platform_fork_recursive<Lock>);
    return result;
  }
  // For a fork's child handler only: the lock anew and free.
  void renew() {
    platform_fork_witness_renew(Rank, &site_);
    lock_.renew();
  }

 private:
  [[no_unique_address]] platform_fork_site site_;
  Lock lock_;
};

// A system mutex that only platform_fork_ranked takes; plain or recursive.
template <bool Recursive>
class platform_fork_mutex {
  template <platform_fork_rank, class>
  friend class platform_fork_ranked;

 public:
  static constexpr bool recursive = Recursive;

 private:
  void lock() { platform_pthread_mutex_lock(&mutex_); }
  void unlock() { platform_pthread_mutex_unlock(&mutex_); }
  pthread_mutex_t* native() { return &mutex_; }
  void renew() {
    if constexpr (Recursive) {
      platform_pthread_mutex_init_recursive(&mutex_);
    } else {
      platform_pthread_mutex_init(&mutex_, nullptr);
    }
  }

  static constexpr pthread_mutex_t initial() {
    if constexpr (Recursive) {
      pthread_mutex_t mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
      return mutex;
    } else {
      pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
      return mutex;
    }
  }

  pthread_mutex_t mutex_ = initial();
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
// Test hook: the handlers of a fork, before and in the parent, without the
// fork, for a build whose allocator forbids forking a threaded process.
void platform_fork_test_handlers();
// Test hook: the next `count` holds fail as a refusal of the C library
// would, also once the handlers are registered.
void platform_fork_test_refuse(int count);
