// A lock on one word for sections of a few loads and stores that are rarely
// contended (the heap's shards, the object registry): far cheaper to take than
// a mutex. A waiter spins, then sleeps in short naps, since the holder may
// have been preempted and the platform offers no yield. Every spin lock of
// the runtime is held across a fork, so only platform_fork_ranked takes one.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/fork.h"
#include "platform/platform.h"

class platform_spin_lock {
  template <platform_fork_rank, class>
  friend class platform_fork_ranked;

  void lock() {
    if (held_.exchange(1, std::memory_order_acquire) != 0) wait();
  }
  // Takes the lock when it is free, without waiting; true when taken.
  bool try_lock() { return held_.exchange(1, std::memory_order_acquire) == 0; }
  void unlock() { held_.store(0, std::memory_order_release); }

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
