#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "libmm/libmm.h"
#include "testkit.h"

#if defined(__SANITIZE_ADDRESS__)
#define TEST_LIBMM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_LIBMM_ASAN 1
#endif
#endif
#ifdef TEST_LIBMM_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t step = 64 * 1024;

// A render's canvases: a few large sizes of different steps, each made, drawn
// on and freed before the next, in the same order every time.
std::vector<void*> render(libmm_mspace heap, const std::vector<size_t>& sizes) {
  std::vector<void*> blocks;
  for (size_t size : sizes) {
    void* block = libmm_mspace_malloc(heap, size);
    EXPECT_NE(block, nullptr);
    if (block == nullptr) continue;
    memset(block, 0x5A, size);
    blocks.push_back(block);
    libmm_mspace_free(heap, block);
  }
  return blocks;
}

void touch(const void* p) { static_cast<void>(*static_cast<const volatile char*>(p)); }

}  // namespace

// Under AddressSanitizer freed large blocks are kept for reuse: a render done
// again gets every canvas back from the blocks a render before freed, once
// enough blocks of its size have been freed after them, while a size not
// asked for in a long while goes back on a miss.
class LibmmLargeKept : public testing::Test {
 protected:
  void SetUp() override {
#ifndef TEST_LIBMM_ASAN
    GTEST_SKIP() << "AddressSanitizer builds only";
#endif
    ASSERT_TRUE(units.ok());
  }
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm)};
};

TEST_F(LibmmLargeKept, RenderAgainReusesItsBlocks) {
  struct case_t {
    const char* name;
    std::vector<size_t> sizes;
    size_t steps;  // sizes of different 64 KiB steps, headers included
  };
  const case_t cases[] = {
      {"two sizes", {3 * step, 5 * step}, 2},
      {"four sizes", {4 * step, 2 * step + 100, 9 * step, 7 * step - 16}, 4},
      {"a size twice in a render", {6 * step, 3 * step, 6 * step, 11 * step}, 3},
  };
  constexpr size_t cycle = libmm_sanitizer_quarantine + 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    std::vector<std::vector<void*>> renders;
    for (size_t r = 0; r < 3 * cycle; ++r) renders.push_back(render(heap, c.sizes));
    // Each step goes round its quarantine and one block more, in order.
    std::set<void*> blocks;
    for (const auto& r : renders) blocks.insert(r.begin(), r.end());
    EXPECT_EQ(blocks.size(), c.steps * cycle);
    for (size_t r = cycle; r < renders.size(); ++r) EXPECT_EQ(renders[r], renders[r - cycle]) << r;
    EXPECT_EQ(libmm_mspace_live_blocks(heap, nullptr), 0u);
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
}

TEST_F(LibmmLargeKept, StaleSizeGoesBackOnAMiss) {
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  const void* old = render(heap, {3 * step}).front();
  // Many requests of one other size.
  for (int i = 0; i < 300; ++i) render(heap, {5 * step});
  const void* recent = render(heap, {5 * step}).front();
  // A miss now gives back the block of the size no one asked for since, and
  // keeps the one asked for lately.
  render(heap, {8 * step});
  EXPECT_DEATH(touch(old), "heap-use-after-free");
  EXPECT_DEATH(touch(recent), "use-after-poison");
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}

// Under AddressSanitizer a read through a stale pointer to a large block is
// reported also once its size has been asked for again, as a render loop does
// with its canvases at the very next allocation.
using LibmmSanitizer = LibmmLargeKept;
TEST_F(LibmmSanitizer, StaleReadOfALargeBlockIsReportedAfterItsSizeIsAskedAgain) {
  const size_t sizes[] = {128 * 1024, 640 * 480 * 4, 4 << 20};
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    auto* stale = static_cast<char*>(libmm_mspace_malloc(heap, size));
    ASSERT_NE(stale, nullptr);
    memset(stale, 0x5A, size);
    libmm_mspace_free(heap, stale);
    // Frames each drawing on a canvas of the size; the last one's is still in
    // use when the stale pointer is read.
    std::vector<void*> taken;
    for (uint64_t frame = 1; frame <= libmm_sanitizer_quarantine; ++frame) {
      if (!taken.empty()) libmm_mspace_free(heap, taken.back());
      void* block = libmm_mspace_malloc(heap, size);
      ASSERT_NE(block, nullptr);
      memset(block, 0x33, size);
      taken.push_back(block);
    }
    EXPECT_EQ(std::count(taken.begin(), taken.end(), stale), 0);
    for (const char* p : {stale, stale + size - 1}) EXPECT_DEATH(touch(p), "use-after-poison|heap-use-after-free");
    libmm_mspace_free(heap, taken.back());
  }
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}

// Under AddressSanitizer a write one byte past any block is reported, also
// past a small one whose size is not a multiple of 16 and after a resize.
TEST_F(LibmmSanitizer, OverrunOfAnyBlockIsReported) {
#ifdef TEST_LIBMM_ASAN
  struct case_t {
    const char* name;
    size_t size;
    size_t resized;  // 0: not resized
  };
  const case_t cases[] = {
      {"one byte", 1, 0},
      {"a handle's record", 24, 0},
      {"odd small", 1000, 0},
      {"last small", 4064, 0},
      {"medium", 5000, 0},
      {"large", 3 * step + 7, 0},
      {"small grown within its sixteen", 17, 30},
      {"small shrunk within its sixteen", 30, 17},
      {"small grown to large", 40, 2 * step + 3},
  };
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* block = static_cast<char*>(libmm_mspace_malloc(heap, c.size));
    ASSERT_NE(block, nullptr);
    size_t size = c.size;
    if (c.resized != 0) {
      block = static_cast<char*>(libmm_mspace_realloc(heap, block, c.resized));
      ASSERT_NE(block, nullptr);
      size = c.resized;
    }
    memset(block, 0x5A, size);
    EXPECT_TRUE(__asan_address_is_poisoned(block + size));
    libmm_mspace_free(heap, block);
  }
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
#endif
}
