// Layouts on several threads at once, as the slide and lookup tasks run them:
// each thread its own strings and bitmaps, all sharing the font-table cache,
// the faces the font unit lends, the shaping faces the paragraph layout
// keeps, the pack and the Unicode library.
#include <atomic>
#include <thread>

#include "libicuext_testing.h"

namespace {

using LayoutThreads = TextFixture;

// The locales that runs carry (a script variant's, through a later font) are
// first met on the threads themselves: the shaper's process-wide list of
// languages must not grow while they shape.
TEST_F(LayoutThreads, LocalesFirstMetOnThreadsShapeAsOnOneThread) {
  const std::u32string cyrillic = U"\u041F\u0440\u0438\u0432\u0435\u0442 \u0431\u0431", arabic = U"\u0645\u0631\u062D\u0628\u0627";
  const struct {
    int32_t variant, id;
    const std::u32string& text;
  } jobs[] = {
      {401, pfont::dejavu_sans, cyrillic}, {402, pfont::dejavu_sans, cyrillic}, {701, pfont::naskh, arabic},
      {702, pfont::naskh, arabic},         {703, pfont::naskh, arabic},
  };
  constexpr int kJobs = 5;
  constexpr int kThreads = 6;
  blist_object_t lists[kThreads][kJobs] = {};
  bmp_rgba_object_t bitmaps[kThreads][kJobs] = {};
  for (int t = 0; t < kThreads; ++t) {
    for (int j = 0; j < kJobs; ++j) {
      const uint32_t fonts[] = {font(200, pfont::dejavu_sans), font(jobs[j].variant, jobs[j].id)};
      lists[t][j] = list({styled(jobs[j].text, {fonts[0], fonts[1]}, 1, 3)});
      bitmaps[t][j] = bitmap(60, 40);
    }
  }
  std::atomic<int> failures{0}, ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      // All in the same order, so that threads meet each locale together.
      for (int j = 0; j < kJobs; ++j) {
        if (libicuext_block_layout_rgba(bitmaps[t][j], lists[t][j], 1) != 1) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int j = 0; j < kJobs; ++j) {
    const bmp_rgba_object_t alone = bitmap(60, 40);
    ASSERT_EQ(libicuext_block_layout_rgba(alone, lists[0][j], 1), 1);
    const picture expected = read(alone);
    for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(read(bitmaps[t][j]).px == expected.px) << t << " " << j;
  }
}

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
