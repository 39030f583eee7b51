#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace

// Under AddressSanitizer freed large blocks are kept for reuse: a render done
// again gets every canvas back from the blocks the one before freed, while a
// size not asked for in a long while still goes back on a miss.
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
  };
  const case_t cases[] = {
      {"two sizes", {3 * step, 5 * step}},
      {"four sizes", {4 * step, 2 * step + 100, 9 * step, 7 * step - 16}},
      {"a size twice in a render", {6 * step, 3 * step, 6 * step, 11 * step}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    const std::vector<void*> first = render(heap, c.sizes);
    for (int again = 0; again < 3; ++again) EXPECT_EQ(render(heap, c.sizes), first);
    EXPECT_EQ(libmm_mspace_live_blocks(heap, nullptr), 0u);
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
}

TEST_F(LibmmLargeKept, StaleSizeGoesBackOnAMiss) {
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  void* old = render(heap, {3 * step}).front();
  // Many requests of one other size, all served by one kept block after the first.
  for (int i = 0; i < 300; ++i) render(heap, {5 * step});
  // A miss now gives back the block of the size no one asked for since.
  const void* fresh = render(heap, {8 * step}).front();
  EXPECT_NE(render(heap, {3 * step}).front(), old);
  EXPECT_EQ(render(heap, {8 * step}).front(), fresh);
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}

// Under AddressSanitizer a write one byte past any block is reported, also
// past a small one whose size is not a multiple of 16 and after a resize.
using LibmmSanitizer = LibmmLargeKept;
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
