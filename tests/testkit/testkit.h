// Taking off the units a test needs, and checking that the heap got back what
// a test took.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "callmem/callmem.h"
#include "platform/platform.h"

// A unit's three functions, for a test's own list of units.
struct testkit_unit {
  const char* name;
  int (*takeoff)();
  void (*landing)();
  int (*is_cruising)();
};

#define TESTKIT_UNIT(name) \
  testkit_unit { #name, name##_unit_takeoff, name##_unit_landing, name##_unit_is_cruising }

// Takes off the listed units in order (the list must follow the unit table's
// order and start with the platform) and lands them in reverse on destruction.
// ok() tells whether every takeoff succeeded; a failure lands what flew.
class testkit_units {
 public:
  testkit_units(std::initializer_list<testkit_unit> units);
  ~testkit_units();
  testkit_units(const testkit_units&) = delete;
  testkit_units& operator=(const testkit_units&) = delete;
  bool ok() const { return ok_; }

 private:
  std::vector<testkit_unit> flying_;
  bool ok_ = true;
};

// Payload bytes the heap holds now.
uint64_t testkit_heap_bytes();
