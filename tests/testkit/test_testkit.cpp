// The test kit's main bounds every test of every test program: a test that
// never ends fails at the bound, naming itself, with the stacks of its
// process and of the children it waits for, which it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The running test's name, as the bound gives it.
std::string running_test() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "." + test->name();
}

// Waits for a child that never ends, as a fork whose child is stuck would,
// under a bound of 1 s from the fork on: a start slowed by a busy machine
// cannot end the test before its child is there to be ended.
void wait_for_a_child_that_never_ends() {
  const pid_t child = fork();
  if (child == 0) {
    std::this_thread::sleep_for(never);
    _exit(0);
  }
  std::ofstream(std::getenv(child_record)) << child << std::endl;
  const testkit_hang_bound bound(running_test(), 1);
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

// Where the family's case writes its members: the checking test's file,
// which the program it runs, running the test again, finds in its
// environment.
constexpr const char* family_record = "ZPRT_TESTKIT_FAMILY_RECORD";

// The processes of a test's family, each a way one escapes an end of the
// test's children alone, or of its process group.
constexpr const char* family_shapes[] = {
    "the child the test waits for",
    "a grandchild under its living parent",
    "an orphan of another child, in a session of its own",
};

struct family_member {
  int shape;
  pid_t pid;
};

// In a forked member: tells the test who it is, then outlives any reader's
// wait, holding the test's output open.
[[noreturn]] void live_as_member(int ready, int shape) {
  const family_member me{shape, getpid()};
  if (write(ready, &me, sizeof me) == sizeof me) sleep(300);
  _exit(0);
}

// The program the family's case runs: once its family is whole, a bound of
// 1 s fires while it waits for a child that never ends.
void hold_a_family_past_the_bound(const char* record) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  fflush(nullptr);
  const pid_t waited = fork();
  if (waited == 0) {
    if (fork() == 0) live_as_member(ready[1], 1);
    live_as_member(ready[1], 0);
  }
  const pid_t parent = fork();
  if (parent == 0) {
    if (fork() == 0 && setsid() > 0) live_as_member(ready[1], 2);
    _exit(0);
  }
  ASSERT_EQ(waitpid(parent, nullptr, 0), parent);  // its child is an orphan now
  std::ofstream out(record);
  for (size_t i = 0; i < std::size(family_shapes); ++i) {
    family_member member{};
    ASSERT_EQ(read(ready[0], &member, sizeof member), static_cast<ssize_t>(sizeof member));
    out << member.shape << ' ' << member.pid << std::endl;
  }
  const testkit_hang_bound bound("the family's test", 1);
  waitpid(waited, nullptr, 0);
}

// The program of process `pid`, or empty when it has ended.
std::string program_of(pid_t pid) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
}

// Ends process `pid`, a test's, where it runs on still (the bound's fault),
// and reaps it once ended: orphaned, it is this program's.
void end_and_reap(pid_t pid) {
  if (program_of(pid) == program_of(getpid())) kill(pid, SIGKILL);
  if (ended_within(pid, std::chrono::seconds(30))) waitpid(pid, nullptr, WNOHANG);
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
    unsetenv(family_record);
  }
  // The report of a bound of `seconds` over this test, then its process's
  // stacks.
  static std::string report(int seconds = 2) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "\\." + test->name() + " still runs after " +
           std::to_string(seconds) + " s: a wait or a loop never ends\n(.|\n)*stacks of process [0-9]+:";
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
  unsetenv("ZPRT_TEST_HANG_SECONDS");  // the bound from the fork on fires
  EXPECT_DEATH(wait_for_a_child_that_never_ends(), report(1) + "(.|\n)*stacks of process [0-9]+:");
  pid_t child = 0;
  std::ifstream(folder.file("child")) >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ended_within(child, std::chrono::seconds(30))) << "the child " << child << " runs on";
  end_and_reap(child);
}

// A grandchild left running, or an orphan in a session of its own, would
// hold the test's output, and ctest, open past the bound.
TEST_F(TestkitBound, ItsWholeFamilyIsEndedAtTheBoundSoThatItsOutputCloses) {
  if (const char* record = std::getenv(family_record)) return hold_a_family_past_the_bound(record);
  unsetenv("ZPRT_TEST_HANG_SECONDS");  // the family's own bound fires, once the family is whole
  testkit_temp_folder folder;
  ASSERT_FALSE(folder.path().empty());
  setenv(family_record, folder.file("family").c_str(), 1);
  std::string output;
  // Read until every process holding the program's output has closed it.
  const int result = testkit_run_program({"/proc/self/exe", "--gtest_filter=" + running_test()}, 45000, &output, true);
  std::vector<family_member> family;
  std::ifstream in(folder.file("family"));
  for (family_member member{}; in >> member.shape >> member.pid;) family.push_back(member);

  EXPECT_EQ(result, -1) << output;
  EXPECT_NE(output.find("the family's test still runs after 1 s"), std::string::npos) << output;
  EXPECT_EQ(family.size(), std::size(family_shapes)) << output;
  // Its output closed, each has ended or is ending.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const family_member& member : family) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(end - std::chrono::steady_clock::now());
    EXPECT_TRUE(ended_within(member.pid, left))
        << family_shapes[member.shape] << ", process " << member.pid << ", runs on past the bound";
  }
  for (const family_member& member : family) end_and_reap(member.pid);
}

}  // namespace

namespace {

// A child that waits for a signal, and its start as /proc tells it.
struct waiting_child {
  pid_t pid = -1;
  unsigned long long start = 0;
};

waiting_child start_waiting_child() {
  waiting_child child;
  fflush(nullptr);
  child.pid = fork();
  if (child.pid == 0) {
    for (;;) pause();
  }
  if (child.pid > 0 && !testkit_process_start(child.pid, &child.start)) child.start = 0;
  return child;
}

// How the child ended: the signal that ended it, once this program ends it
// with SIGKILL, which a signal already sent goes before.
int ending_signal(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFSIGNALED(status)) return 0;
  return WTERMSIG(status);
}

constexpr struct {
  testkit_signal_way way;
  const char* name;
} signal_ways[] = {
    {testkit_signal_way::process_handle, "a process handle"},
    {testkit_signal_way::folder_handle, "its /proc folder as the handle"},
    {testkit_signal_way::checked_kill, "kill, its start checked before and after"},
};

// The bound signals a process it saw by its id only while that process is the
// one seen: never one that started at another time, whichever way the kernel
// offers.
TEST(TestkitSignal, OnlyTheProcessSeenIsSignalledEachWay) {
  for (const auto& way : signal_ways) {
    SCOPED_TRACE(way.name);
    const waiting_child seen = start_waiting_child();
    ASSERT_GT(seen.pid, 0);
    ASSERT_NE(seen.start, 0u);
    if (!testkit_signal_process(seen.pid, seen.start, SIGTERM, way.way) && errno == ENOSYS) {
      ending_signal(seen.pid);
      continue;  // the kernel lacks it; a later way stands in
    }
    EXPECT_EQ(ending_signal(seen.pid), SIGTERM) << "the process seen was not signalled";

    const waiting_child other = start_waiting_child();
    ASSERT_GT(other.pid, 0);
    EXPECT_FALSE(testkit_signal_process(other.pid, other.start + 1, SIGTERM, way.way));
    EXPECT_EQ(ending_signal(other.pid), SIGKILL) << "a process that started at another time was signalled";

    const waiting_child gone = start_waiting_child();
    ASSERT_GT(gone.pid, 0);
    ending_signal(gone.pid);  // reaped: its id is free for another
    EXPECT_FALSE(testkit_signal_process(gone.pid, gone.start, SIGTERM, way.way));
  }
}

}  // namespace
