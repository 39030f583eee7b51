// The fork registry, which holds every fork-held lock of the runtime across a
// fork in the order of platform/fork.h, and the order's witness.
#include "platform/fork.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>

#if ZPRT_FORK_WITNESS
// The sanitizers' stack printer and where it prints, in the builds that have one.
extern "C" __attribute__((weak)) void __sanitizer_print_stack_trace();
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);
#endif

namespace {

// The handlers of every lock held across a fork, by rank; a slot once filled
// stays so for the process's life, as its handlers' locks do.
std::atomic<const platform_fork_handlers*> internal_fork_slots[platform_fork_rank_count];
// The handlers the fork under way took, by rank, for its parent and child
// handlers (a slot filled meanwhile is none of theirs), and their order.
const platform_fork_handlers* internal_fork_taken[platform_fork_rank_count];
platform_fork_rank internal_fork_order[platform_fork_rank_count];
int internal_fork_order_count = 0;
// 0: not registered, 1: a thread registers now, 2: registered for good.
std::atomic<int> internal_fork_state{0};
std::atomic<int> internal_fork_refusals{0};

#if ZPRT_FORK_WITNESS
// The fork-held locks this thread holds, oldest first (a recursive one once
// for each time taken), and the rank whose handlers it runs during a fork
// (count when none) and on which side. The handlers' own locks are counted
// apart, by rank, with their sites' addresses folded by exclusive or, which
// is the site of the one lock a handler left held. No heap: the heap's locks
// are witnessed too.
constexpr int internal_witness_depth = 64;
enum class internal_fork_side : uint8_t { prepare, parent, child };
struct internal_witness_record {
  const platform_fork_site* locks[internal_witness_depth];
  platform_fork_rank ranks[internal_witness_depth];
  int count;
  platform_fork_rank forking = platform_fork_rank::count;
  internal_fork_side side = internal_fork_side::prepare;
  int fork_held[platform_fork_rank_count];
  uintptr_t fork_sites[platform_fork_rank_count];
};
thread_local internal_witness_record internal_witness;
// Made on a thread's first take of a fork-held lock, so that its end is
// checked: a lock it still held would stay held for ever.
struct internal_witness_end {
  ~internal_witness_end() { platform_fork_witness_ends("a thread"); }
};
thread_local internal_witness_end internal_witness_ending;

// A rank's name in a report; a lock no fork holds has none.
const char* internal_witness_name(platform_fork_rank rank) {
  return rank == platform_fork_rank::count ? "unranked" : platform_fork_rank_name(rank);
}

// The process's standard error as it started, and the process: a death
// test points standard error at a file of its own before it forks, which a
// report of the fork's handlers in that same process would die in unread.
// Set before any other initialiser could take a lock.
int internal_witness_first_error = -1;
pid_t internal_witness_first_process = 0;
__attribute__((constructor(101))) void internal_witness_keep_error() {
  internal_witness_first_error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  internal_witness_first_process = getpid();
}
// Where a report reaches the test's output besides standard error: the first
// standard error, when this process has since pointed it elsewhere; else -1.
// A forked child's standard error is its parent's to show.
int internal_witness_other_output() {
  if (internal_witness_first_error < 0 || getpid() != internal_witness_first_process) return -1;
  struct stat now {}, first {};
  if (fstat(STDERR_FILENO, &now) == 0 && fstat(internal_witness_first_error, &first) == 0 &&
      now.st_dev == first.st_dev && now.st_ino == first.st_ino) {
    return -1;
  }
  return internal_witness_first_error;
}

// One line written at once, then the stack that took the lock: the
// sanitizer's, named, or else the C library's unwinder's straight to the
// descriptor (no heap of the runtime's either way).
[[noreturn, gnu::format(printf, 1, 2)]] void internal_witness_abort(const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = vsnprintf(line, sizeof line - 1, format, arguments);
  va_end(arguments);
  const int other = internal_witness_other_output();
  if (length > 0) {
    const size_t size = static_cast<size_t>(length) < sizeof line - 1 ? static_cast<size_t>(length) : sizeof line - 2;
    line[size] = '\n';
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line, size + 1);
    if (other >= 0) written = write(other, line, size + 1);
  }
  const int stack_output = other >= 0 ? other : STDERR_FILENO;
  if (__sanitizer_print_stack_trace != nullptr) {
    if (other >= 0 && __sanitizer_set_report_fd != nullptr) {
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<uintptr_t>(other)));
    }
    __sanitizer_print_stack_trace();  // with the functions' names and lines
  } else {
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), stack_output);
  }
  abort();
}
// Taking `lock` of `rank` against `held`, the lock of `held_rank`.
[[noreturn]] void internal_witness_nesting(const char* what, platform_fork_rank rank, const platform_fork_site* lock,
                                           platform_fork_rank held_rank, const platform_fork_site* held) {
  internal_witness_abort("fork order: %s the %s lock declared at %s:%u while holding the %s lock declared at %s:%u",
                         what, internal_witness_name(rank), lock->file, lock->line, internal_witness_name(held_rank),
                         held->file, held->line);
}
const char* const internal_fork_side_names[] = {"prepare", "parent", "child"};
void internal_witness_forking(platform_fork_rank rank, internal_fork_side side) {
  internal_witness.forking = rank;
  internal_witness.side = side;
}
// The fork's locks of `rank` one of its handlers took or let go of.
void internal_witness_count(platform_fork_rank rank, const platform_fork_site* lock, int change) {
  const int index = static_cast<int>(rank);
  internal_witness.fork_held[index] += change;
  internal_witness.fork_sites[index] ^= reinterpret_cast<uintptr_t>(lock);
}
// After the parent or child handler of `rank`: each lock its prepare handler
// took is let go, or made anew in the child, or the next fork (or the child's
// first call that needs it) waits on it for ever.
void internal_witness_handled(platform_fork_rank rank) {
  const internal_witness_record& w = internal_witness;
  const int index = static_cast<int>(rank);
  const int held = w.fork_held[index];
  if (held == 1) {
    const auto* lock = reinterpret_cast<const platform_fork_site*>(w.fork_sites[index]);
    internal_witness_abort("fork order: the %s handler of the %s rank leaves the %s lock declared at %s:%u held",
                           internal_fork_side_names[static_cast<int>(w.side)], internal_witness_name(rank),
                           internal_witness_name(rank), lock->file, lock->line);
  }
  if (held != 0) {
    internal_witness_abort("fork order: the %s handler of the %s rank leaves %d of its locks held",
                           internal_fork_side_names[static_cast<int>(w.side)], internal_witness_name(rank), held);
  }
}
#else
enum class internal_fork_side : uint8_t { prepare, parent, child };
void internal_witness_forking(platform_fork_rank, internal_fork_side) {}
void internal_witness_handled(platform_fork_rank) {}
#endif

void internal_fork_prepare() {
  int taken = 0;
  for (int rank = 0; rank < platform_fork_rank_count; ++rank) {
    const platform_fork_handlers* handlers = internal_fork_slots[rank].load(std::memory_order_acquire);
    internal_fork_taken[rank] = handlers;
    if (handlers == nullptr) continue;
    internal_witness_forking(static_cast<platform_fork_rank>(rank), internal_fork_side::prepare);
    handlers->prepare();
    internal_fork_order[taken++] = static_cast<platform_fork_rank>(rank);
  }
  internal_fork_order_count = taken;
  internal_witness_forking(platform_fork_rank::count, internal_fork_side::prepare);
}
// Each handler of the fork, in reverse.
void internal_fork_after(void (*platform_fork_handlers::*handler)(), internal_fork_side side) {
  for (int rank = platform_fork_rank_count; rank-- > 0;) {
    if (internal_fork_taken[rank] == nullptr) continue;
    internal_witness_forking(static_cast<platform_fork_rank>(rank), side);
    (internal_fork_taken[rank]->*handler)();
    internal_witness_handled(static_cast<platform_fork_rank>(rank));
  }
  internal_witness_forking(platform_fork_rank::count, internal_fork_side::prepare);
}
void internal_fork_parent() { internal_fork_after(&platform_fork_handlers::parent, internal_fork_side::parent); }
void internal_fork_child() {
  internal_fork_after(&platform_fork_handlers::child, internal_fork_side::child);
  // The handlers ran, so they are registered, also when the parent's thread
  // that registered them had not said so yet.
  internal_fork_state.store(2, std::memory_order_release);
}

// Registers the handlers with the C library unless done; a refusal is not
// kept, so a later takeoff tries again. A call meeting another thread's
// registration under way is refused rather than waiting (takeoffs run on the
// main thread, so only a stray one meets it).
bool internal_fork_register() {
  // A test's refusal meets any hold, also once registered, so that every
  // unit's takeoff can be shown to fail on it.
  if (internal_fork_refusals.load(std::memory_order_relaxed) > 0) {
    internal_fork_refusals.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  int state = 0;
  if (!internal_fork_state.compare_exchange_strong(state, 1, std::memory_order_acq_rel)) return state == 2;
  const bool registered = pthread_atfork(internal_fork_prepare, internal_fork_parent, internal_fork_child) == 0;
  internal_fork_state.store(registered ? 2 : 0, std::memory_order_release);
  return registered;
}

constexpr const char* internal_rank_names[] = {
#define PLATFORM_FORK_RANK_NAME(name) #name,
    PLATFORM_FORK_RANKS(PLATFORM_FORK_RANK_NAME)
#undef PLATFORM_FORK_RANK_NAME
};
static_assert(sizeof internal_rank_names / sizeof *internal_rank_names == platform_fork_rank_count);

}  // namespace

int platform_fork_hold(platform_fork_rank rank, const platform_fork_handlers& handlers) {
  const int index = static_cast<int>(rank);
  if (index < 0 || index >= platform_fork_rank_count || !internal_fork_register()) return 0;
  internal_fork_slots[index].store(&handlers, std::memory_order_release);
  return 1;
}

#if ZPRT_FORK_WITNESS
void platform_fork_witness_take(platform_fork_rank rank, const platform_fork_site* lock, bool recursive) {
  internal_witness_record& w = internal_witness;
  if (w.forking != platform_fork_rank::count) {
    // A lock the handlers of one rank take is of that rank, or a fork that
    // would need it is not ordered by it.
    if (rank != w.forking) {
      internal_witness_abort("fork order: the %s handler of a fork takes the %s lock declared at %s:%u",
                             internal_witness_name(w.forking), internal_witness_name(rank), lock->file, lock->line);
    }
    internal_witness_count(rank, lock, 1);
    return;
  }
  if (rank == platform_fork_rank::count) return;  // no fork holds it
  [[maybe_unused]] const internal_witness_end& ending = internal_witness_ending;
  for (int i = 0; i < w.count; ++i) {
    if (w.locks[i] == lock) {
      if (!recursive) internal_witness_nesting("taking again", rank, lock, w.ranks[i], w.locks[i]);
      break;  // re-entered: its place in the order was checked when first taken
    }
    if (w.ranks[i] >= rank) internal_witness_nesting("taking", rank, lock, w.ranks[i], w.locks[i]);
  }
  if (w.count == internal_witness_depth) {
    internal_witness_nesting("too deep: taking", rank, lock, w.ranks[w.count - 1], w.locks[w.count - 1]);
  }
  w.locks[w.count] = lock;
  w.ranks[w.count] = rank;
  ++w.count;
}

void platform_fork_witness_leave(platform_fork_rank rank, const platform_fork_site* lock) {
  internal_witness_record& w = internal_witness;
  if (rank == platform_fork_rank::count) return;
  if (w.forking != platform_fork_rank::count) {
    if (rank != w.forking) return;  // taking it would have been reported
    if (w.fork_held[static_cast<int>(rank)] == 0) {
      internal_witness_abort("fork order: the %s handler of the %s rank lets go of the %s lock declared at %s:%u, "
                             "which the fork does not hold",
                             internal_fork_side_names[static_cast<int>(w.side)], internal_witness_name(rank),
                             internal_witness_name(rank), lock->file, lock->line);
    }
    internal_witness_count(rank, lock, -1);
    return;
  }
  // The latest hold of `lock`.
  for (int i = w.count; i-- > 0;) {
    if (w.locks[i] != lock) continue;
    for (--w.count; i < w.count; ++i) {
      w.locks[i] = w.locks[i + 1];
      w.ranks[i] = w.ranks[i + 1];
    }
    return;
  }
  internal_witness_abort("fork order: letting go of the %s lock declared at %s:%u, which this thread does not hold",
                         internal_witness_name(rank), lock->file, lock->line);
}

void platform_fork_witness_renew(platform_fork_rank rank, const platform_fork_site* lock) {
  const internal_witness_record& w = internal_witness;
  // Outside a fork, and in the parent or before the fork, the lock's holder
  // is a live thread; a ranked lock is the child handler's of its own rank.
  if (w.forking == platform_fork_rank::count) {
    internal_witness_abort("fork order: the %s lock declared at %s:%u is made anew outside a fork's child handler",
                           internal_witness_name(rank), lock->file, lock->line);
  }
  if (w.side != internal_fork_side::child || (rank != w.forking && rank != platform_fork_rank::count)) {
    internal_witness_abort("fork order: the %s handler of the %s rank makes the %s lock declared at %s:%u anew",
                           internal_fork_side_names[static_cast<int>(w.side)], internal_witness_name(w.forking),
                           internal_witness_name(rank), lock->file, lock->line);
  }
  // A lock no fork holds is made anew for a holder the fork left behind.
  if (rank == w.forking && w.fork_held[static_cast<int>(rank)] > 0) internal_witness_count(rank, lock, -1);
}

void platform_fork_witness_ends(const char* what) {
  const internal_witness_record& w = internal_witness;
  if (w.count == 0) return;
  const platform_fork_site* lock = w.locks[w.count - 1];
  internal_witness_abort("fork order: %s ends holding the %s lock declared at %s:%u", what,
                         internal_witness_name(w.ranks[w.count - 1]), lock->file, lock->line);
}
#endif

const char* platform_fork_rank_name(platform_fork_rank rank) {
  const int index = static_cast<int>(rank);
  return index >= 0 && index < platform_fork_rank_count ? internal_rank_names[index] : "?";
}

int platform_fork_test_taken(platform_fork_rank* ranks, int capacity) {
  for (int i = 0; i < internal_fork_order_count && i < capacity; ++i) ranks[i] = internal_fork_order[i];
  return internal_fork_order_count;
}

void platform_fork_test_handlers() {
  internal_fork_prepare();
  internal_fork_parent();
}

void platform_fork_test_refuse(int count) { internal_fork_refusals.store(count, std::memory_order_relaxed); }
