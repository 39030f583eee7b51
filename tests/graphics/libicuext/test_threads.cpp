// Layouts on several threads at once, as the slide and lookup tasks run them:
// each thread its own strings and bitmaps, all sharing the font-table cache,
// the faces the font unit lends, the shaping faces the paragraph layout
// keeps, the pack and the Unicode library.
#include <atomic>
#include <thread>

#include "libicuext_testing.h"

namespace {

using LayoutThreads = TextFixture;

TEST_F(LayoutThreads, ConcurrentLayoutsDrawWhatOneThreadDraws) {
  // Small faces, so that the test stays quick under the thread sanitizer.
  const struct {
    int32_t script, id;
    std::u32string text;
    int32_t orientation;
  } jobs[] = {
      {600, pfont::sans_hebrew, U"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", 2},
      {2000, pfont::sans_thai, U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A", 1},
      {700, pfont::naskh, U"\u0645\u0631\u062D\u0628\u0627 \u0628\u0643", 7},
      {200, pfont::dejavu_sans, U"Threads (in parallel)", 5},
  };
  constexpr int kThreads = 4;
  constexpr int kJobs = 4;
  constexpr int kRounds = 2;
  std::vector<picture> expected;
  blist_object_t lists[kThreads][kJobs] = {};
  bmp_rgba_object_t bitmaps[kThreads][kJobs] = {};
  for (int j = 0; j < kJobs; ++j) {
    libicuext_logicalfont_props_t p = props();
    p.underline = 1;
    for (int t = 0; t < kThreads; ++t) {
      const std::vector<uint32_t> strings = {styled(jobs[j].text, {font(jobs[j].script, jobs[j].id, p)}, 1, 3)};
      if (t == 0) expected.push_back(layout(90, 90, strings, jobs[j].orientation));
      lists[t][j] = list(strings);
      bitmaps[t][j] = bitmap(90, 90);
    }
  }

  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // Every thread lays out every job, from a job of its own: the same
      // physical fonts on several threads at once.
      for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < kJobs; ++k) {
          const int j = (t + k) % kJobs;
          if (libicuext_block_layout_rgba(bitmaps[t][j], lists[t][j], jobs[j].orientation) != 1) ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int j = 0; j < kJobs; ++j) EXPECT_TRUE(read(bitmaps[t][j]).px == expected[j].px) << t << " " << j;
  }
}

}  // namespace
