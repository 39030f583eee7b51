// A fixture for the tests of one class of objects: it flies the units the
// test needs and destroys the objects the test kept, after which the heap
// must hold what it held before the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rootclass/rootclass.h"
#include "testkit.h"

// `destroy` is the class's destroy function.
template <int (*destroy)(rootclass_object_t)>
class testkit_object_test : public ::testing::Test {
 protected:
  // `units` in table order, as for testkit_units.
  explicit testkit_object_test(std::initializer_list<testkit_unit> units) : units_(units) {}

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_before_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (rootclass_object_t h : kept_) destroy(h);
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
  }

  // Hands `h` back after checking that it was made; it is destroyed at the
  // end of the test.
  rootclass_object_t keep(rootclass_object_t h) {
    EXPECT_NE(h, 0u);
    kept_.push_back(h);
    return h;
  }

 private:
  testkit_units units_;
  uint64_t heap_before_ = 0;
  std::vector<rootclass_object_t> kept_;
};
