#include "callmem/callmem.h"

#include <atomic>
#include <cstring>

#include "libmm/libmm.h"
#include "platform/fork.h"
#include "platform/unit.h"

namespace {

unit_flag internal_flag;
// Both are set at takeoff and cleared at landing; calls that find them null
// (before takeoff, or a late worker after landing) do nothing.
using internal_mutex_t = platform_fork_ranked<platform_fork_rank::callmem, platform_fork_mutex<true>>;
std::atomic<internal_mutex_t*> internal_lock{nullptr};
// What internal_lock points at while the heap is up. It lives as long as the
// process: a late worker may still wait on it after a landing that left live
// blocks, and a fork on another thread may take it while the heap lands.
constinit internal_mutex_t internal_mutex;
void internal_mutex_enter() { internal_mutex.lock(); }
void internal_mutex_leave() { internal_mutex.unlock(); }
std::atomic<libmm_mspace> internal_heap{nullptr};
std::atomic<uint64_t> internal_leaked{0};
std::atomic<uint32_t> internal_fail_countdown{0};
std::atomic<callmem_release_watch_t> internal_release_watch{nullptr};
// Live wipe scopes of every thread, plus one while a test watches: the one
// word a free reads before it looks for either.
std::atomic<uint32_t> internal_release_checks{0};
thread_local uint64_t internal_refused = 0;
thread_local uint32_t internal_wipe_depth = 0;

void* internal_counted(void* block) {
  if (block == nullptr) ++internal_refused;
  return block;
}

constexpr uint64_t internal_max_product = 0x7FFFFFFE;

// Holds the heap mutex, which keeps the heap from landing while it is held.
// The allocation calls do not take it: the allocator layer locks its own
// shards and stops changing anything once landing has destroyed the heap.
class internal_heap_lock {
 public:
  internal_heap_lock() : lock_(internal_lock.load(std::memory_order_acquire)) {
    if (lock_ != nullptr) internal_mutex_enter();
  }
  ~internal_heap_lock() {
    if (lock_ != nullptr) internal_mutex_leave();
  }
  internal_heap_lock(const internal_heap_lock&) = delete;
  internal_heap_lock& operator=(const internal_heap_lock&) = delete;
  libmm_mspace heap() const { return lock_ == nullptr ? nullptr : internal_heap.load(std::memory_order_acquire); }

 private:
  internal_mutex_t* lock_;
};

// The heap for one allocation call; null before takeoff and after landing.
libmm_mspace internal_current_heap() { return internal_heap.load(std::memory_order_acquire); }

// True when the armed failure fires on this call.
bool internal_injected_failure() {
  uint32_t n = internal_fail_countdown.load(std::memory_order_relaxed);
  while (n != 0) {
    if (internal_fail_countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
  }
  return false;
}

// Any thread may read the figures under the heap mutex (the shards' atomics:
// no lock of the heap's under it): a fork holds it, left in the parent and
// made anew in the child, where a recursive mutex held at the fork cannot be
// left.
void internal_before_fork() { internal_mutex.lock(); }
void internal_after_fork_parent() { internal_mutex.unlock(); }
void internal_after_fork_child() { internal_mutex.renew(); }

}  // namespace

int callmem_unit_takeoff() {
  return internal_flag.takeoff([] {
    // No heap unless a fork holds its mutex.
    libmm_mspace heap =
        platform_fork_hold_with<internal_before_fork, internal_after_fork_parent, internal_after_fork_child>(
            internal_mutex.rank) == 1
            ? libmm_create_mspace(0, 0)
            : nullptr;
    if (heap == nullptr) return false;
    internal_heap.store(heap, std::memory_order_release);
    internal_lock.store(&internal_mutex, std::memory_order_release);
    return true;
  });
}

void callmem_unit_landing() {
  internal_flag.landing([] {
    libmm_mspace heap;
    {
      internal_mutex_enter();
      heap = internal_heap.exchange(nullptr, std::memory_order_acq_rel);
      internal_lock.store(nullptr, std::memory_order_release);
      internal_mutex_leave();
    }
    internal_leaked.store(libmm_destroy_mspace(heap), std::memory_order_relaxed);
  });
}

int callmem_unit_is_cruising() { return internal_flag.is_cruising(); }

void* callmem_allocate_func(uint32_t count, uint32_t size, const char*, int) {
  uint64_t product = static_cast<uint64_t>(count) * size;
  if (product == 0 || product > internal_max_product) return nullptr;
  if (internal_injected_failure()) return internal_counted(nullptr);
  return internal_counted(libmm_mspace_malloc(internal_current_heap(), product));
}

namespace {

bool internal_checks_release() { return internal_release_checks.load(std::memory_order_relaxed) != 0; }

// A live block about to go back: wiped in this thread's wipe scope, then
// shown to a test's watch.
__attribute__((noinline)) void internal_releasing(void* block) {
  const callmem_release_watch_t watch = internal_release_watch.load(std::memory_order_acquire);
  if (internal_wipe_depth == 0 && watch == nullptr) return;
  const size_t size = libmm_mspace_block_size(block);
  if (internal_wipe_depth != 0) callmem_zero_secure(block, static_cast<uint32_t>(size));
  if (watch != nullptr) watch(block, static_cast<uint32_t>(size));
}

// Whether a resize must move its block, for the old one to be wiped or seen.
__attribute__((noinline)) bool internal_resize_moves() {
  return internal_wipe_depth != 0 || internal_release_watch.load(std::memory_order_acquire) != nullptr;
}

// A resize in a wipe scope or while a test watches releases: always a move,
// so that the old block is wiped or seen as a move would leave it.
void* internal_moving_resize(void* block, uint32_t product) {
  libmm_mspace heap = internal_current_heap();
  if (heap == nullptr) return nullptr;
  const size_t old = libmm_mspace_block_size(block);
  void* moved = product == 0 ? nullptr : libmm_mspace_malloc(heap, product);
  if (product != 0 && moved == nullptr) return internal_counted(nullptr);
  if (moved != nullptr) platform_memcpy(moved, block, old < product ? old : product);
  internal_releasing(block);
  libmm_mspace_free(heap, block);
  return moved;
}

}  // namespace

callmem_wipe_scope::callmem_wipe_scope() {
  ++internal_wipe_depth;
  internal_release_checks.fetch_add(1, std::memory_order_relaxed);
}
callmem_wipe_scope::~callmem_wipe_scope() {
  internal_release_checks.fetch_sub(1, std::memory_order_relaxed);
  --internal_wipe_depth;
}

void* callmem_reallocate_func(void* block, uint32_t count, uint32_t size, const char*, int) {
  uint64_t product = static_cast<uint64_t>(count) * size;
  if (product > internal_max_product) return nullptr;
  if (block == nullptr && product == 0) return nullptr;
  const bool moving = block != nullptr && internal_checks_release() && internal_resize_moves();
  if (product == 0) {
    if (moving) return internal_moving_resize(block, 0);
    return libmm_mspace_realloc(internal_current_heap(), block, 0);
  }
  if (internal_injected_failure()) return internal_counted(nullptr);
  if (moving) return internal_moving_resize(block, static_cast<uint32_t>(product));
  return internal_counted(libmm_mspace_realloc(internal_current_heap(), block, product));
}

void callmem_deallocate_func(void* block, const char*, int) {
  if (block == nullptr) return;
  libmm_mspace heap = internal_current_heap();
  if (internal_checks_release() && heap != nullptr) internal_releasing(block);
  libmm_mspace_free(heap, block);
}

void* callmem_set(void* buffer, int value, uint32_t length) {
  if (buffer == nullptr) return nullptr;
  return platform_memset(buffer, value & 0xFF, length);
}

void callmem_zero_secure(void* buffer, uint32_t length) {
  if (buffer == nullptr) return;
  explicit_bzero(buffer, length);
}

void* callmem_copy(void* destination, const void* source, uint32_t length) {
  if (destination == nullptr || source == nullptr) return nullptr;
  return platform_memcpy(destination, source, length);
}

void* callmem_move(void* destination, const void* source, uint32_t length) {
  if (destination == nullptr || source == nullptr) return nullptr;
  return platform_memmove(destination, source, length);
}

int callmem_compare(const void* a, const void* b, uint32_t length) {
  if (a == nullptr || b == nullptr) return -2;
  int c = platform_memcmp(a, b, length);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void callmem_get_usage(callmem_usage_t* usage) {
  if (usage == nullptr) return;
  internal_heap_lock lock;
  size_t bytes = 0;
  size_t max_system = 0, system = 0, in_use = 0;
  usage->blocks_in_use = libmm_mspace_live_blocks(lock.heap(), &bytes);
  usage->bytes_in_use = bytes;
  libmm_mspace_malloc_stats_extra(lock.heap(), &max_system, &system, &in_use);
  usage->peak_system_bytes = max_system;
}

uint64_t callmem_get_leaked_blocks_at_landing() { return internal_leaked.load(std::memory_order_relaxed); }

uint64_t callmem_refused_on_thread() { return internal_refused; }

void callmem_test_fail_nth(uint32_t n) { internal_fail_countdown.store(n, std::memory_order_relaxed); }
void callmem_test_watch_releases(callmem_release_watch_t watch) {
  const callmem_release_watch_t before = internal_release_watch.exchange(watch, std::memory_order_acq_rel);
  if (before == nullptr && watch != nullptr) internal_release_checks.fetch_add(1, std::memory_order_relaxed);
  if (before != nullptr && watch == nullptr) internal_release_checks.fetch_sub(1, std::memory_order_relaxed);
}
int callmem_test_fail_pending() { return internal_fail_countdown.load(std::memory_order_relaxed) != 0 ? 1 : 0; }
