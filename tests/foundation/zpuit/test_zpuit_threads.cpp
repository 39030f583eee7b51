#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zpuittest.h"

namespace {

class ZpuitThreads : public ::testing::Test {
 protected:
  testkit_units units_{ZPUITTEST_UNITS};
};

// With no holder left between them, threads parse the shared table, look a
// label up and drop it again at once: each sees a whole table, and the last
// holder's free leaves nothing behind.
TEST_F(ZpuitThreads, ThreadsTakeAndGiveUpTheTableTogether) {
  ASSERT_TRUE(units_.ok());
  const uint64_t heap_at_start = testkit_heap_bytes();
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&found] {
      const ustring_object_t text = ustring_object_create();
      for (int i = 0; i < 20; ++i) {
        const zpuit_object_t labels = zpuit_object_create();
        if (zpuit_init(labels, 1) == 1 && zpuit_get_label_text_value(labels, 100, text) == 1 &&
            xmltest_text(text) == "OK") {
          ++found;
        }
        zpuit_object_destroy(labels);
      }
      ustring_object_destroy(text);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found.load(), 80);
  EXPECT_EQ(testkit_heap_bytes(), heap_at_start);
}

}  // namespace
