// A stopwatch on the monotonic clock.
#pragma once

#include <chrono>

class Chrono {
 public:
  enum Unit { milliseconds = 0, microseconds = 1, ticks = 2 };

  // A new stopwatch is started.
  Chrono() { start(); }
  void start() { start_ = std::chrono::steady_clock::now(); }
  void restart() { start(); }
  // Time since the last start in `unit` (ticks are nanoseconds), truncated
  // toward zero and capped at the int range.
  int elapsed(int unit) const;

 private:
  std::chrono::steady_clock::time_point start_;
};
