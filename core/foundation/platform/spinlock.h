// A lock on one word for sections of a few loads and stores that are rarely
// contended (the heap's shards, the object registry): far cheaper to take than
// a mutex. A waiter spins, then sleeps in short naps, since the holder may
// have been preempted and the platform offers no yield.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

class platform_spin_lock {
 public:
  void lock() {
    if (held_.exchange(1, std::memory_order_acquire) != 0) wait();
  }
  // Takes the lock when it is free, without waiting; true when taken.
  bool try_lock() { return held_.exchange(1, std::memory_order_acquire) == 0; }
  void unlock() { held_.store(0, std::memory_order_release); }

 private:
  // Out of line, so that the uncontended path keeps its registers.
  __attribute__((noinline, cold)) void wait() {
    do {
      for (int spins = 0; held_.load(std::memory_order_relaxed) != 0; ++spins) {
        if (spins >= 256) platform_usleep(1);
      }
    } while (held_.exchange(1, std::memory_order_acquire) != 0);
  }

  std::atomic<uint32_t> held_{0};
};

// Holds a spin lock for its scope.
class platform_spin_guard {
 public:
  explicit platform_spin_guard(platform_spin_lock& lock) : lock_(lock) { lock_.lock(); }
  ~platform_spin_guard() { lock_.unlock(); }
  platform_spin_guard(const platform_spin_guard&) = delete;
  platform_spin_guard& operator=(const platform_spin_guard&) = delete;

 private:
  platform_spin_lock& lock_;
};
