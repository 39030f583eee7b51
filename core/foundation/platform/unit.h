// The cruising flag every unit keeps, and the boilerplate of units that have
// nothing else to set up.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

// A unit's cruising flag. Takeoff and landing run on the main thread only, but
// other threads may ask whether a unit cruises, hence the atomic.
class unit_flag {
 public:
  // Runs `start_work` unless the unit already cruises; cruises when it returns
  // true. `start_work` must undo its own partial work before it returns false.
  template <class StartWork>
  int takeoff(StartWork&& start_work) {
    if (cruising_.load(std::memory_order_acquire)) return 0;
    if (!start_work()) return 0;
    cruising_.store(1, std::memory_order_release);
    return 1;
  }
  int takeoff() {
    return takeoff([] { return true; });
  }

  // Runs `stop_work` only while the unit cruises, then stops cruising.
  template <class StopWork>
  void landing(StopWork&& stop_work) {
    if (!cruising_.load(std::memory_order_acquire)) return;
    stop_work();
    cruising_.store(0, std::memory_order_release);
  }
  void landing() {
    landing([] {});
  }

  int is_cruising() const { return cruising_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint8_t> cruising_{0};
};

// Defines the three unit functions of a unit whose takeoff and landing only
// set its flag.
#define ZPRT_DEFINE_FLAG_ONLY_UNIT(name)                       \
  namespace {                                                  \
  unit_flag internal_##name##_flag;                            \
  }                                                            \
  int name##_unit_takeoff() { return internal_##name##_flag.takeoff(); } \
  void name##_unit_landing() { internal_##name##_flag.landing(); }      \
  int name##_unit_is_cruising() { return internal_##name##_flag.is_cruising(); }
