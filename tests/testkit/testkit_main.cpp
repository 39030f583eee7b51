// The main of every test program: each test runs under a testkit_hang_bound,
// so that a lock a fork's handler left held, or a wait that never ends, fails
// its test with the test's name and every thread's stack within the bound,
// not silently at ctest's limit. No program can leave it out: zprt_test links
// this main in place of GoogleTest's.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "testkit.h"
#include "testkit_bound.h"

namespace {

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

// The bound, shortened by ZPRT_TEST_HANG_SECONDS (a test of the bound
// itself); never lengthened.
int testkit_bound_seconds() {
  const char* text = std::getenv("ZPRT_TEST_HANG_SECONDS");
  const int seconds = text == nullptr ? 0 : std::atoi(text);
  return seconds > 0 && seconds < testkit_hang_seconds ? seconds : testkit_hang_seconds;
}

// The test a death test's child runs (GoogleTest tells its listeners nothing
// there), from its filter; empty in any other program.
std::string testkit_death_test_child(int argc, char** argv) {
  std::string filter;
  bool child = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--gtest_internal_run_death_test=", 0) == 0) child = true;
    if (word.rfind("--gtest_filter=", 0) == 0) filter = word.substr(15);
  }
  return child ? filter : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  // An orphan of a test's child becomes this program's child, not init's,
  // so that the bound can end it with the rest of the test's family (a
  // process group would lose one that made a session of its own). A death
  // test's child runs this main again, and is one in turn.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const std::string death_test = testkit_death_test_child(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int seconds = testkit_bound_seconds();
  if (!death_test.empty()) {
    const testkit_hang_bound whole(death_test, seconds);
    return RUN_ALL_TESTS();
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new testkit_hang_listener(seconds));
  return RUN_ALL_TESTS();
}
