// A step that did not happen: thrown with a message saying which, caught by
// the driver's main, which then shows the trace and stops the player.
#pragma once

#include <stdexcept>
#include <string>

namespace e2e {

struct Failure : std::runtime_error {
  explicit Failure(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace e2e
