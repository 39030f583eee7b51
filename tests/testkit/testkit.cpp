#include "testkit.h"

#include <filesystem>

testkit_units::testkit_units(std::initializer_list<testkit_unit> units) {
  for (const testkit_unit& u : units) {
    if (!u.takeoff()) {
      ok_ = false;
      break;
    }
    flying_.push_back(u);
  }
  if (!ok_) {
    for (auto it = flying_.rbegin(); it != flying_.rend(); ++it) it->landing();
    flying_.clear();
  }
}

testkit_units::~testkit_units() {
  for (auto it = flying_.rbegin(); it != flying_.rend(); ++it) it->landing();
}

uint64_t testkit_heap_bytes() {
  callmem_usage_t usage{};
  callmem_get_usage(&usage);
  return usage.bytes_in_use;
}

size_t testkit_open_descriptors() {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}
