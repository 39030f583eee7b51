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
std::atomic<pthread_mutex_t*> internal_lock{nullptr};
// Mutexes kept at a landing that left live blocks (see callmem_unit_landing).
struct internal_kept_lock {
  pthread_mutex_t mutex;  // first member: the record's address is the mutex's
  internal_kept_lock* next;
};
internal_kept_lock* internal_kept_locks = nullptr;
std::atomic<libmm_mspace> internal_heap{nullptr};
std::atomic<uint64_t> internal_leaked{0};
std::atomic<uint32_t> internal_fail_countdown{0};

constexpr uint64_t internal_max_product = 0x7FFFFFFE;

// Holds the heap mutex, which keeps the heap from landing while it is held.
// The allocation calls do not take it: the allocator layer locks its own
// shards and stops changing anything once landing has destroyed the heap.
class internal_heap_lock {
 public:
  internal_heap_lock() : lock_(internal_lock.load(std::memory_order_acquire)) {
    if (lock_ != nullptr) platform_pthread_mutex_lock(lock_);
  }
  ~internal_heap_lock() {
    if (lock_ != nullptr) platform_pthread_mutex_unlock(lock_);
  }
  internal_heap_lock(const internal_heap_lock&) = delete;
  internal_heap_lock& operator=(const internal_heap_lock&) = delete;
  libmm_mspace heap() const { return lock_ == nullptr ? nullptr : internal_heap.load(std::memory_order_acquire); }

 private:
  pthread_mutex_t* lock_;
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

pthread_mutex_t* internal_create_recursive_mutex() {
  auto* record = static_cast<internal_kept_lock*>(platform_malloc(sizeof(internal_kept_lock)));
  if (record == nullptr) return nullptr;
  record->next = nullptr;
  pthread_mutex_t* m = &record->mutex;
  if (platform_pthread_mutex_init_recursive(m) != 0) {
    platform_free(m);
    return nullptr;
  }
  return m;
}

// Any thread may read the figures under the heap mutex, which then takes the
// heap's locks: a fork holds it (before them, see platform_fork_rank), left
// in the parent and made anew in the child, where a recursive mutex held at
// the fork cannot be left.
void internal_before_fork() {
  if (pthread_mutex_t* m = internal_lock.load(std::memory_order_acquire)) platform_pthread_mutex_lock(m);
}
void internal_after_fork_parent() {
  if (pthread_mutex_t* m = internal_lock.load(std::memory_order_acquire)) platform_pthread_mutex_unlock(m);
}
void internal_after_fork_child() {
  if (pthread_mutex_t* m = internal_lock.load(std::memory_order_acquire)) platform_pthread_mutex_init_recursive(m);
}

}  // namespace

int callmem_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (platform_fork_hold_with<internal_before_fork, internal_after_fork_parent, internal_after_fork_child>(
            platform_fork_rank::callmem) == 0) {
      return false;
    }
    pthread_mutex_t* m = internal_create_recursive_mutex();
    if (m == nullptr) return false;
    libmm_mspace heap = libmm_create_mspace(0, 0);
    if (heap == nullptr) {
      platform_pthread_mutex_destroy(m);
      platform_free(m);
      return false;
    }
    internal_heap.store(heap, std::memory_order_release);
    internal_lock.store(m, std::memory_order_release);
    return true;
  });
}

void callmem_unit_landing() {
  internal_flag.landing([] {
    pthread_mutex_t* m = internal_lock.load(std::memory_order_acquire);
    libmm_mspace heap;
    {
      platform_pthread_mutex_lock(m);
      heap = internal_heap.exchange(nullptr, std::memory_order_acq_rel);
      internal_lock.store(nullptr, std::memory_order_release);
      platform_pthread_mutex_unlock(m);
    }
    size_t leaked = libmm_destroy_mspace(heap);
    internal_leaked.store(leaked, std::memory_order_relaxed);
    // With live blocks left, a worker that overstayed may still be waiting on
    // the mutex to read the figures: keep it as the heap keeps its blocks.
    if (leaked == 0) {
      platform_pthread_mutex_destroy(m);
      platform_free(m);
    } else {
      auto* record = reinterpret_cast<internal_kept_lock*>(m);
      record->next = internal_kept_locks;
      internal_kept_locks = record;
    }
  });
}

int callmem_unit_is_cruising() { return internal_flag.is_cruising(); }

void* callmem_allocate_func(uint32_t count, uint32_t size, const char*, int) {
  uint64_t product = static_cast<uint64_t>(count) * size;
  if (product == 0 || product > internal_max_product) return nullptr;
  if (internal_injected_failure()) return nullptr;
  return libmm_mspace_malloc(internal_current_heap(), product);
}

void* callmem_reallocate_func(void* block, uint32_t count, uint32_t size, const char*, int) {
  uint64_t product = static_cast<uint64_t>(count) * size;
  if (product > internal_max_product) return nullptr;
  if (block == nullptr && product == 0) return nullptr;
  if (product != 0 && internal_injected_failure()) return nullptr;
  return libmm_mspace_realloc(internal_current_heap(), block, product);
}

void callmem_deallocate_func(void* block, const char*, int) {
  if (block == nullptr) return;
  libmm_mspace_free(internal_current_heap(), block);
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

void callmem_test_fail_nth(uint32_t n) { internal_fail_countdown.store(n, std::memory_order_relaxed); }
int callmem_test_fail_pending() { return internal_fail_countdown.load(std::memory_order_relaxed) != 0 ? 1 : 0; }
