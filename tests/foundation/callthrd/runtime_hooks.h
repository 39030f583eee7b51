// The runtime's clock and sleep, taken over by a test for the scope of an
// object and given back at its end.
#pragma once

#include <atomic>
#include <cstdint>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"

// The millisecond tick is `tick`, moved by the test; the seconds stand still.
struct test_clock {
  static inline std::atomic<uint32_t> tick{0};
  static int read_tick(uint32_t* out) { return *out = tick.load(), 1; }
  static int read_seconds(uint64_t* out) { return *out = 1700000000, 1; }
  test_clock() { calltime_test_set_clock(read_tick, read_seconds); }
  ~test_clock() { calltime_test_set_clock(nullptr, nullptr); }
  test_clock(const test_clock&) = delete;
  test_clock& operator=(const test_clock&) = delete;
};

// Counts the sleeps asked for instead of sleeping: a thread that polled
// would sleep between its looks.
struct sleep_counter {
  static inline std::atomic<int> sleeps{0};
  static void count(uint32_t) { ++sleeps; }
  sleep_counter() {
    sleeps = 0;
    callthrd_test_set_sleep(count);
  }
  ~sleep_counter() { callthrd_test_set_sleep(nullptr); }
  sleep_counter(const sleep_counter&) = delete;
  sleep_counter& operator=(const sleep_counter&) = delete;
};
