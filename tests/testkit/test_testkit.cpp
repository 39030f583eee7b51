// The test kit's main bounds every test of every test program: a test that
// never ends fails at the bound, naming itself, with the stacks of its
// process and of the children it waits for, which it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "testkit.h"

namespace {

// Longer than the shortened bound below, and short of ctest's limit: without
// the bound, the death test fails rather than hangs.
constexpr auto never = std::chrono::seconds(60);

void wait_for_what_never_comes() {
  std::mutex mutex;
  std::condition_variable changed;
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait_for(lock, never, [] { return false; });
}

// Where the forking case writes its child's id: the parent's file, which the
// death test's child, running the test again, finds in its environment.
constexpr const char* child_record = "ZPRT_TESTKIT_CHILD_RECORD";

// Waits for a child that never ends, as a fork whose child is stuck would.
void wait_for_a_child_that_never_ends() {
  const pid_t child = fork();
  if (child == 0) {
    std::this_thread::sleep_for(never);
    _exit(0);
  }
  std::ofstream(std::getenv(child_record)) << child << std::endl;
  int status = 0;
  waitpid(child, &status, 0);
}

// Whether `pid` has ended (gone, or a zombie left to be reaped), waiting for
// it up to `limit`.
bool ended_within(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t name_end = stat.rfind(')');
    if (!in || name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class TestkitBound : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test's child runs this test again, under a short bound.
    setenv("ZPRT_TEST_HANG_SECONDS", "2", 1);
  }
  void TearDown() override {
    unsetenv("ZPRT_TEST_HANG_SECONDS");
    unsetenv(child_record);
  }
  // The bound's report of this test, then its process's stacks.
  static std::string report() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "\\." + test->name() +
           " still runs after 2 s: a wait or a loop never ends\n(.|\n)*stacks of process [0-9]+:";
  }
};

TEST_F(TestkitBound, ATestThatNeverEndsFailsAtTheBoundNamingItselfWithItsStacks) {
  EXPECT_DEATH(wait_for_what_never_comes(), report());
}

TEST_F(TestkitBound, AChildTheTestWaitsForIsShownAndEndedAtTheBound) {
  if (std::getenv(child_record) != nullptr) wait_for_a_child_that_never_ends();  // the death test's child
  testkit_temp_folder folder;
  ASSERT_FALSE(folder.path().empty());
  setenv(child_record, folder.file("child").c_str(), 1);
  EXPECT_DEATH(wait_for_a_child_that_never_ends(), report() + "(.|\n)*stacks of process [0-9]+:");
  pid_t child = 0;
  std::ifstream(folder.file("child")) >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ended_within(child, std::chrono::seconds(30))) << "the child " << child << " runs on";
  if (!ended_within(child, std::chrono::seconds(0))) kill(child, SIGKILL);
}

}  // namespace
