// A monotonic stopwatch; the animation timer, the wheel grab and the
// controller use it.
#include "chrono.h"

#include <climits>

int Chrono::elapsed(int unit) const {
  const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count();
  const long long v = unit == milliseconds ? ns / 1000000 : unit == microseconds ? ns / 1000 : ns;
  return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}
