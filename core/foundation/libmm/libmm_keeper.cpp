#include "libmm/libmm_keeper.h"

#ifdef LIBMM_KEEPER_ON

#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "libmm/libmm.h"
#include "platform/fork.h"
#include "platform/spinlock.h"

// The leak checker's hook at the end of this file leans on what the runtime
// of clang 14 does, beyond what its header promises: a new runtime is checked
// against the tests named there before this line admits it.
#if !defined(__clang__) || __clang_major__ != 14
#error "the keeper's leak-check hook is checked with clang 14's sanitizer runtime only; see __lsan_is_turned_off"
#endif

namespace {

constexpr size_t internal_header = 32;
constexpr size_t internal_step = libmm_sanitizer_large_step;
constexpr size_t internal_guard = libmm_sanitizer_large_guard;
constexpr size_t internal_floor = 128 * 1024;
static_assert(libmm_keeper_takes(internal_floor) && !libmm_keeper_takes(internal_floor - 1));
// The smallest mapping there is.
constexpr size_t internal_smallest = libmm_sanitizer_large_size(internal_floor - internal_header);
// Blocks above this size are never kept.
constexpr size_t internal_limit = 256 * 1024 * 1024;
// A kept block waits in quarantine, poisoned, until large blocks of this many
// bytes have been freed after it, as the sanitizer's own quarantine holds back
// freed blocks by their bytes: a read through a stale pointer to a canvas is
// still reported in the frames that ask for its size again after its free,
// for as many frames as the bytes cover. The sanitizer keeps 256 MiB; ours
// keeps what covers fifty frames of a slide's canvas and little more: each
// block in it is one more to map and fault in before any reuse begins.
constexpr uint64_t internal_quarantine = libmm_sanitizer_quarantine_bytes;
// Room for a full quarantine of the smallest large blocks, and as many again
// served out of it and waiting for their size.
constexpr size_t internal_slots = 2 * internal_quarantine / internal_floor;
// A slide asks for the same sizes in the same order each time, so giving back
// the oldest kept block on a miss would give back the very block its next
// request wants. A miss gives back only a block of a size not asked for
// within this many large requests; sizes are told apart by their steps, and
// those above the limit, which are never kept, count as never asked for.
constexpr size_t internal_window = 256;
constexpr size_t internal_steps = internal_limit / internal_step;

// The sanitizer's shadow bytes for a heap block's redzone and a freed block:
// its reports name them heap-buffer-overflow and heap-use-after-free.
constexpr uint8_t internal_redzone_shadow = 0xfa;
constexpr uint8_t internal_freed_shadow = 0xfd;
constexpr size_t internal_granule = 8;

// Address space costs no memory, so the arena is large; it is reserved
// without access, a range made accessible when first carved (or just before)
// and without access again, its memory gone, once given back.
constexpr size_t internal_arena_bytes = size_t{1} << 40;
// Fresh memory at the top of the arena is made accessible a large page of
// the system at a time, ahead of its use, so that the system can back it with
// large pages: faulting a block in a small page at a time costs many times as
// much in some virtual machines.
constexpr size_t internal_huge = 2 << 20;
char* internal_huge_up(char* at) {
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(at) + internal_huge - 1) & ~uintptr_t{internal_huge - 1});
}
constexpr size_t internal_arena_least = size_t{4} << 30;
// Given-back ranges wait here before their addresses are mapped again; the
// bytes given back after a waiting range stay below the hold-back, so at most
// this many wait at once.
constexpr size_t internal_held_slots = libmm_sanitizer_released_bytes / internal_smallest + 2;
// Free ranges of the arena below its top; one that finds no room stays
// reserved and poisoned for ever, which costs address space only.
constexpr size_t internal_free_slots = 4096;

struct internal_range {
  char* at;
  size_t bytes;
};

// A range and the bytes counted up to it in its queue, its own included.
struct internal_dated_range {
  internal_range range;
  uint64_t counted;
};

// The arena, shared by every heap, behind its own lock; a heap's share may
// take it while holding its own.
struct internal_arena_t {
  platform_fork_ranked<platform_fork_rank::libmm_arena, platform_spin_lock> lock{};
  char* base = nullptr;   // null until the first large block
  size_t bytes = 0;       // 0 when the system refused it
  char* top = nullptr;    // the arena above is never handed out
  char* ready = nullptr;  // [top, ready) is accessible, poisoned; above is untouched
  internal_range free[internal_free_slots] = {};  // by address, none touching another or the top
  size_t free_count = 0;
  // Given-back ranges, oldest first in a ring, with the bytes given back up
  // to each, its own included.
  internal_dated_range held[internal_held_slots] = {};
  size_t held_first = 0;
  size_t held_count = 0;
  uint64_t given = 0;
};
internal_arena_t internal_arena;

// Writes `value` into the shadow of [from, to), both on granules. Out of the
// sanitizer's sight, which would take the shadow for a wild address; by
// volatile words, which the compiler does not turn into a (checked) memset.
__attribute__((no_sanitize("address"))) void internal_shadow_fill(const char* from, const char* to, uint8_t value) {
  size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  auto* at = reinterpret_cast<volatile uint8_t*>((reinterpret_cast<uintptr_t>(from) >> scale) + offset);
  auto* end = reinterpret_cast<volatile uint8_t*>((reinterpret_cast<uintptr_t>(to) >> scale) + offset);
  for (; at < end && (reinterpret_cast<uintptr_t>(at) & 7) != 0; ++at) *at = value;
  const uint64_t word = 0x0101010101010101ull * value;
  for (; at + 8 <= end; at += 8) *reinterpret_cast<volatile uint64_t*>(at) = word;
  for (; at < end; ++at) *at = value;
}

// A live block of `gross` bytes in a mapping of `system` bytes at `m`: the
// guard and the tail read as a heap block's redzone, the block as addressable
// up to its last byte, a partial granule included.
void internal_shadow_live(char* m, size_t system, size_t gross) {
  char* block = m + internal_guard;
  char* whole = block + gross / internal_granule * internal_granule;
  internal_shadow_fill(m, block, internal_redzone_shadow);
  ASAN_UNPOISON_MEMORY_REGION(block, static_cast<size_t>(whole - block));
  char* tail = whole;
  if (gross % internal_granule != 0) {
    internal_shadow_fill(whole, whole + internal_granule, static_cast<uint8_t>(gross % internal_granule));
    tail += internal_granule;
  }
  internal_shadow_fill(tail, m + system, internal_redzone_shadow);
}

// Under the arena's lock: puts a range back among the free ones, joined with
// its neighbours and the top.
void internal_free_range(internal_range range) {
  internal_arena_t& a = internal_arena;
  size_t i = 0;
  while (i < a.free_count && a.free[i].at < range.at) ++i;
  if (i > 0 && a.free[i - 1].at + a.free[i - 1].bytes == range.at) {
    range.at = a.free[i - 1].at;
    range.bytes += a.free[i - 1].bytes;
    for (size_t k = i; k < a.free_count; ++k) a.free[k - 1] = a.free[k];
    --a.free_count;
    --i;
  }
  if (i < a.free_count && range.at + range.bytes == a.free[i].at) {
    range.bytes += a.free[i].bytes;
    for (size_t k = i + 1; k < a.free_count; ++k) a.free[k - 1] = a.free[k];
    --a.free_count;
  }
  if (range.at + range.bytes == a.top) {
    a.top = range.at;
    a.ready = a.top;
    return;
  }
  if (a.free_count == internal_free_slots) return;
  for (size_t k = a.free_count; k > i; --k) a.free[k] = a.free[k - 1];
  a.free[i] = range;
  ++a.free_count;
}

// Reserves the arena and registers it with the leak checker as one root
// region, of which a leak check reads the accessible parts only, in one pass
// over the process's mappings (a region for each live block would cost a pass
// each). Done by the first share to open, with no lock of the keeper held: a
// leak check holds the checker's own lock, which registration takes, while it
// calls the hook below, and the hook waits for shares a fork's prepare holds,
// so no call into the checker may be made under any lock a fork holds. Two
// first shares opening at once both reserve; the one that does not publish
// its arena gives it back. A refused arena is not asked for again.
std::atomic<bool> internal_reserved{false};

void internal_arena_reserve() {
  if (internal_reserved.load(std::memory_order_acquire)) return;
  char* base = nullptr;
  size_t bytes = 0;
  void* memory = MAP_FAILED;
  size_t mapped = internal_arena_bytes;
  for (; mapped >= internal_arena_least; mapped /= 2) {
    memory = platform_mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory != MAP_FAILED) break;
  }
  if (memory != MAP_FAILED) {
    base = internal_huge_up(static_cast<char*>(memory));
    bytes = mapped - internal_huge;
    madvise(base, bytes, MADV_HUGEPAGE);
    __lsan_register_root_region(base, bytes);
  }
  bool published = false;
  {
    internal_arena_t& a = internal_arena;
    const std::lock_guard guard(a.lock);
    if (base != nullptr && a.base == nullptr) {
      a.base = a.top = a.ready = base;
      a.bytes = bytes;
      published = true;
    }
  }
  if (base != nullptr && !published) {
    __lsan_unregister_root_region(base, bytes);
    platform_munmap(memory, mapped);
  }
  internal_reserved.store(true, std::memory_order_release);
}

// A range of `system` bytes of the arena, accessible when `accessible` is
// set; null when full.
char* internal_carve(size_t system, bool* accessible) {
  internal_arena_t& a = internal_arena;
  const std::lock_guard guard(a.lock);
  if (a.base == nullptr) return nullptr;
  for (size_t i = 0; i < a.free_count; ++i) {
    if (a.free[i].bytes < system) continue;
    char* m = a.free[i].at;
    a.free[i].at += system;
    a.free[i].bytes -= system;
    if (a.free[i].bytes == 0) {
      for (size_t k = i + 1; k < a.free_count; ++k) a.free[k - 1] = a.free[k];
      --a.free_count;
    }
    return m;
  }
  if (static_cast<size_t>(a.base + a.bytes - a.top) < system) return nullptr;
  char* m = a.top;
  if (m + system > a.ready) {
    char* to = internal_huge_up(m + system);
    if (mprotect(a.ready, static_cast<size_t>(to - a.ready), PROT_READ | PROT_WRITE) != 0) return nullptr;
    internal_shadow_fill(a.ready, to, internal_redzone_shadow);
    a.ready = to;
  }
  a.top += system;
  *accessible = true;
  return m;
}

// Gives a mapping's memory back to the system, its addresses kept reserved,
// unreadable and poisoned as freed until enough bytes were given back after it.
void internal_give_back(char* m, size_t system) {
  platform_mmap(m, system, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  madvise(m, system, MADV_HUGEPAGE);  // as the rest of the arena, so that the mappings join again
  internal_arena_t& a = internal_arena;
  const std::lock_guard guard(a.lock);
  a.given += system;
  if (a.held_count == internal_held_slots) {  // not reached: see internal_held_slots
    internal_free_range(a.held[a.held_first].range);
    a.held_first = (a.held_first + 1) % internal_held_slots;
    --a.held_count;
  }
  a.held[(a.held_first + a.held_count++) % internal_held_slots] = {{m, system}, a.given};
  while (a.held_count > 0 && a.given - a.held[a.held_first].counted >= libmm_sanitizer_released_bytes) {
    internal_free_range(a.held[a.held_first].range);
    a.held_first = (a.held_first + 1) % internal_held_slots;
    --a.held_count;
  }
}

}  // namespace

// Freed large blocks kept for reuse, oldest first, with their mappings'
// sizes and the bytes of large frees up to their own, theirs included, and
// whether a leak check has made them inaccessible since their free.
struct libmm_keeper_state {
  platform_fork_ranked<platform_fork_rank::libmm_keeper, platform_spin_lock> lock{};
  internal_dated_range kept[internal_slots] = {};
  bool hidden[internal_slots] = {};
  size_t count = 0;
  size_t bytes = 0;
  // Large requests so far, and the count at the last request of each step.
  uint64_t requests = 0;
  uint64_t asked[internal_steps] = {};
  uint64_t freed = 0;   // bytes of large frees so far, kept or not
  bool closed = false;  // the heap was destroyed: a late free is not kept
  libmm_keeper_state* next = nullptr;  // chain of every share, newest first
};

namespace {
std::atomic<libmm_keeper_state*> internal_states{nullptr};
}  // namespace

namespace {

// Under the share's lock: takes entry `i` out, keeping the others oldest
// first; accessible again when `reveal`.
char* internal_unkeep(libmm_keeper_state* s, size_t i, bool reveal) {
  char* m = s->kept[i].range.at;
  s->bytes -= s->kept[i].range.bytes;
  if (reveal && s->hidden[i] && mprotect(m, s->kept[i].range.bytes, PROT_READ | PROT_WRITE) != 0) platform_abort();
  for (size_t k = i + 1; k < s->count; ++k) {
    s->kept[k - 1] = s->kept[k];
    s->hidden[k - 1] = s->hidden[k];
  }
  --s->count;
  return m;
}

// Under the share's lock: gives back kept entry `i`.
void internal_give_back_kept(libmm_keeper_state* s, size_t i) {
  const size_t system = s->kept[i].range.bytes;
  internal_give_back(internal_unkeep(s, i, false), system);
}

// Under the share's lock: when the step of `system` bytes was last asked for,
// 0 for never.
uint64_t internal_asked(const libmm_keeper_state* s, size_t system) {
  const size_t step = system / internal_step;
  return step < internal_steps ? s->asked[step] : 0;
}

// Under the share's lock: whether kept block `i` has served its quarantine.
bool internal_served(const libmm_keeper_state* s, size_t i) {
  return s->freed - s->kept[i].counted >= internal_quarantine;
}

// A kept mapping of `system` bytes; null when none is
// kept. A miss gives back the kept block out of quarantine whose size was
// asked for longest ago, if not within the window, so that sizes no longer
// asked for hold no memory.
char* internal_take_kept(libmm_keeper_state* s, size_t system) {
  const std::lock_guard guard(s->lock);
  const uint64_t now = ++s->requests;
  if (system / internal_step < internal_steps) s->asked[system / internal_step] = now;
  // Blocks are kept in the order of their frees, so those out of quarantine
  // come first; the oldest of them that fits is taken, so that a render done
  // again gets its blocks in the order it freed them.
  size_t served = 0;
  for (; served < s->count && internal_served(s, served); ++served) {
    if (s->kept[served].range.bytes == system) return internal_unkeep(s, served, true);
  }
  size_t stale = s->count;
  uint64_t stale_asked = now;
  for (size_t i = 0; i < served; ++i) {
    const uint64_t asked = internal_asked(s, s->kept[i].range.bytes);
    if (asked < stale_asked) {
      stale = i;
      stale_asked = asked;
    }
  }
  if (stale < s->count && now - stale_asked > internal_window) internal_give_back_kept(s, stale);
  return nullptr;
}

// Keeps a freed mapping, already poisoned, when there is room,
// making room by giving back the oldest kept blocks out of quarantine; false
// when the caller is to give it back.
bool internal_keep(libmm_keeper_state* s, char* m, size_t system) {
  const std::lock_guard guard(s->lock);
  s->freed += system;
  if (s->closed || system / internal_step >= internal_steps) return false;
  const auto full = [&] { return s->count == internal_slots || s->bytes + system > internal_limit; };
  while (full() && s->count > 0 && internal_served(s, 0)) internal_give_back_kept(s, 0);
  if (full()) return false;
  s->hidden[s->count] = false;
  s->kept[s->count++] = {{m, system}, s->freed};
  s->bytes += system;
  return true;
}

}  // namespace

int libmm_keeper_open(libmm_keeper& keeper) {
  internal_arena_reserve();
  void* memory = platform_malloc(sizeof(libmm_keeper_state));
  if (memory == nullptr) return 0;
  keeper.state = new (memory) libmm_keeper_state;
  keeper.state->next = internal_states.load(std::memory_order_relaxed);
  while (!internal_states.compare_exchange_weak(keeper.state->next, keeper.state, std::memory_order_release)) {
  }
  return 1;
}

namespace {
std::atomic<uint64_t> internal_checks_begun{0};
}  // namespace

// A kept block is made inaccessible as a check begins rather than at its
// free: changing a mapping's access costs each of its pages a fault on its
// next use in some virtual machines, and most kept blocks are used again
// before any check.
void libmm_keeper_check_begins() {
  internal_checks_begun.fetch_add(1, std::memory_order_relaxed);
  for (libmm_keeper_state* s = internal_states.load(std::memory_order_acquire); s != nullptr; s = s->next) {
    const std::lock_guard guard(s->lock);
    for (size_t i = 0; i < s->count; ++i) {
      if (!s->hidden[i]) s->hidden[i] = mprotect(s->kept[i].range.at, s->kept[i].range.bytes, PROT_NONE) == 0;
    }
  }
}

uint64_t libmm_keeper_checks_begun() { return internal_checks_begun.load(std::memory_order_relaxed); }

// The leak checker's hook, used as the notice that a check begins, which its
// header does not promise: the hook is to return a constant, "any behavior
// beyond that is unsupported". The runtime we build with (see the check at
// the top of this file) calls it once as each check begins, with the
// checker's own lock held: at exit and at each recoverable check, which the
// fuzzers run after each input. A runtime that stops calling it, or calls it
// elsewhere, fails LibmmLeakCheck.EachCheckCallsTheHookOnce.
//
// Weak, so that a program with a hook of its own (a fuzz harness that turns
// leak checks off) links and keeps its own; one that lets checks run calls
// libmm_keeper_check_begins from its hook, or kept blocks are read by them.
extern "C" __attribute__((weak)) int __lsan_is_turned_off() {
  libmm_keeper_check_begins();
  return 0;
}

void* libmm_keeper_take(libmm_keeper& keeper, size_t gross) {
  libmm_keeper_state* s = keeper.state;
  const size_t system = libmm_sanitizer_large_size(gross - internal_header);
  char* m = internal_take_kept(s, system);
  if (m == nullptr) {
    // Never used, or given back: the system fills it with zeros.
    bool accessible = false;
    m = internal_carve(system, &accessible);
    if (m == nullptr) return nullptr;
    if (!accessible && mprotect(m, system, PROT_READ | PROT_WRITE) != 0) {
      internal_give_back(m, system);
      return nullptr;
    }
  }
  internal_shadow_live(m, system, gross);
  return m + internal_guard;
}

void libmm_keeper_give(libmm_keeper& keeper, void* block, size_t gross) {
  libmm_keeper_state* s = keeper.state;
  const size_t system = libmm_sanitizer_large_size(gross - internal_header);
  char* m = static_cast<char*>(block) - internal_guard;
  internal_shadow_fill(m + internal_guard, m + system, internal_freed_shadow);
  if (!internal_keep(s, m, system)) internal_give_back(m, system);
}

void libmm_keeper_drop(libmm_keeper& keeper, bool closed) {
  libmm_keeper_state* s = keeper.state;
  const std::lock_guard guard(s->lock);
  s->closed = closed;
  while (s->count > 0) internal_give_back_kept(s, s->count - 1);
  s->freed = 0;
  s->requests = 0;
  for (uint64_t& asked : s->asked) asked = 0;
}

namespace {
// The shares a fork holds: those on the chain as it began, which only grows
// at its head, so that both sides let go of exactly those.
libmm_keeper_state* internal_fork_shares = nullptr;
void internal_shares_before_fork() {
  internal_fork_shares = internal_states.load(std::memory_order_acquire);
  for (libmm_keeper_state* s = internal_fork_shares; s != nullptr; s = s->next) s->lock.lock();
}
void internal_shares_after_fork() {
  for (libmm_keeper_state* s = internal_fork_shares; s != nullptr; s = s->next) s->lock.unlock();
}
void internal_arena_before_fork() { internal_arena.lock.lock(); }
void internal_arena_after_fork() { internal_arena.lock.unlock(); }
}  // namespace

int libmm_keeper_fork_hold() {
  return platform_fork_hold_with<internal_shares_before_fork, internal_shares_after_fork, internal_shares_after_fork>(
             platform_fork_rank::libmm_keeper) == 1 &&
                 platform_fork_hold_with<internal_arena_before_fork, internal_arena_after_fork,
                                         internal_arena_after_fork>(platform_fork_rank::libmm_arena) == 1
             ? 1
             : 0;
}

#endif
