// Every test of a program under a testkit_hang_bound, for the programs that
// fork or wait on threads: a lock a fork's handler left held, or a wait that
// never ends, then fails its test with the test's name and every thread's
// stack within the bound, not silently at ctest's limit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "testkit.h"

// Each such test takes a few seconds at most, under the sanitizers too.
constexpr int testkit_hang_seconds = 90;

// Bounds each test from its start to its end, its fixture's set-up and
// tear-down with it.
class testkit_hang_listener : public ::testing::EmptyTestEventListener {
 public:
  explicit testkit_hang_listener(int seconds) : seconds_(seconds) {}
  void OnTestStart(const ::testing::TestInfo& test) override {
    bound_ = std::make_unique<testkit_hang_bound>(std::string(test.test_suite_name()) + "." + test.name(), seconds_);
  }
  void OnTestEnd(const ::testing::TestInfo&) override { bound_.reset(); }

 private:
  int seconds_;
  std::unique_ptr<testkit_hang_bound> bound_;
};

// Bounds every test of the program; once, at namespace scope of one of its
// sources.
#define TESTKIT_BOUND_EVERY_TEST()                                                                     \
  [[maybe_unused]] const bool testkit_every_test_bounded =                                             \
      (::testing::UnitTest::GetInstance()->listeners().Append(new testkit_hang_listener(testkit_hang_seconds)), \
       true)
