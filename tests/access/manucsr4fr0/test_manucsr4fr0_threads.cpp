#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fetchtest.h"

namespace {

using Fr0Threads = fetchtest_fixture;

// Tasks fetch on one open path at once, each driving its own fetches: every
// fetch reads its own file whole, and slots are taken and given back under
// the object's lock.
TEST_F(Fr0Threads, SeveralTasksOnOnePath) {
  constexpr int kThreads = 6;
  constexpr int kFetches = 25;
  for (int t = 0; t < kThreads; ++t) put("f" + std::to_string(t) + ".xml", std::string(100 + t, 'a' + t));
  ASSERT_EQ(open(".", kThreads), 200);
  std::atomic<int> wrong{0};
  std::vector<std::thread> tasks;
  for (int t = 0; t < kThreads; ++t) {
    tasks.emplace_back([&, t] {
      const std::string want(100 + t, 'a' + t);
      for (int i = 0; i < kFetches; ++i) {
        const fetchtest_run run = fetchtest_fetch(manager_, "/f" + std::to_string(t) + ".xml", dir_.c_str());
        if (run.body != want || run.states.empty() || run.states.back() != 107) ++wrong;
      }
    });
  }
  for (std::thread& t : tasks) t.join();
  EXPECT_EQ(wrong, 0);
  int32_t code = 0;
  EXPECT_EQ(manucsr_path_close(manager_, &code), 1);
}

}  // namespace
