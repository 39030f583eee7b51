#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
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
#include <sys/mman.h>
#include <unistd.h>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include "libmm/libmm_keeper.h"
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
void scribble(void* p) { *static_cast<volatile char*>(p) = 0x77; }

// Whether the page of `p` holds memory.
bool resident(const void* p) {
#ifdef TEST_LIBMM_ASAN
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  unsigned char in = 0;
  return mincore(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(page - 1)), 1, &in) == 0 && (in & 1) != 0;
#else
  return p != nullptr;
#endif
}

}  // namespace

// A freed small block is kept for the next request of its size on its
// thread: of its sixteen bytes, the first and last included, and never for a
// request of the next sixteen, which it would not hold. The sanitizer build
// keeps none.
TEST(LibmmSmallKept, AFreedBlockServesTheNextRequestOfItsSixteenOnly) {
#ifdef TEST_LIBMM_ASAN
  GTEST_SKIP() << "the sanitizer build keeps no small block";
#endif
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm)};
  ASSERT_TRUE(units.ok());
  // With the 32-byte header: 48, 64, 256, 272 and 4096 bytes, and one past.
  for (const size_t size : {1, 16, 17, 208, 224, 225, 240, 241, 4048, 4064}) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    void* freed = libmm_mspace_malloc(heap, size);
    ASSERT_NE(freed, nullptr);
    libmm_mspace_free(heap, freed);
    const size_t same_sixteen = (size + 15) / 16 * 16;
    void* again = libmm_mspace_malloc(heap, same_sixteen);
    EXPECT_EQ(again, freed);
    libmm_mspace_free(heap, again);
    void* larger = libmm_mspace_malloc(heap, same_sixteen + 1);
    ASSERT_NE(larger, nullptr);
    EXPECT_NE(larger, freed);
    memset(larger, 0x5A, same_sixteen + 1);
    libmm_mspace_free(heap, larger);
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
}

// Under AddressSanitizer freed large blocks are kept for reuse: a render done
// again gets every canvas back from the blocks renders before freed, once
// enough bytes of large blocks have been freed after them, while a size not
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

TEST_F(LibmmLargeKept, RenderAgainReusesItsBlocksOnceOutOfQuarantine) {
  struct case_t {
    const char* name;
    std::vector<size_t> sizes;
  };
  const case_t cases[] = {
      {"two sizes", {3 * step, 5 * step}},
      {"four sizes", {4 * step, 2 * step + 100, 9 * step, 7 * step - 16}},
      {"a size twice in a render", {6 * step, 3 * step, 6 * step, 11 * step}},
      {"a size twice in a row", {6 * step, 6 * step, 3 * step}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    uint64_t per_render = 0;
    for (size_t size : c.sizes) per_render += libmm_sanitizer_large_size(size);
    // From this render on, every block a render asks for has served its
    // quarantine in a render before: by a place's request, the bytes freed
    // after its block in a render n renders before are n renders' less its own.
    size_t warm = 0;
    for (size_t size : c.sizes) {
      warm = std::max<size_t>(
          warm, (libmm_sanitizer_quarantine_bytes + libmm_sanitizer_large_size(size) + per_render - 1) / per_render);
    }
    // The blocks freed so far and not handed out again, oldest first, with
    // the bytes freed up to their free: a request gets the oldest of its size
    // out of quarantine, so a render done again gets its blocks back in the
    // order it freed them; a fresh block only when none is.
    struct kept_t {
      const void* block;
      size_t size;
      uint64_t freed_at;
    };
    std::deque<kept_t> kept;
    std::set<const void*> seen;
    uint64_t freed = 0;
    size_t fresh_when_warm = 0;
    auto request = [&](size_t size, size_t r) {
      const size_t stepped = libmm_sanitizer_large_size(size);
      const auto due = std::find_if(kept.begin(), kept.end(), [&](const kept_t& k) {
        return k.size == stepped && freed - k.freed_at >= libmm_sanitizer_quarantine_bytes;
      });
      void* block = libmm_mspace_malloc(heap, size);
      ASSERT_NE(block, nullptr);
      memset(block, 0x5A, size);
      if (due != kept.end()) {
        EXPECT_EQ(block, due->block) << "render " << r;
        kept.erase(due);
      } else {
        EXPECT_TRUE(seen.insert(block).second) << "render " << r << ": a kept block in quarantine";
        fresh_when_warm += r >= warm;
      }
      libmm_mspace_free(heap, block);
      freed += stepped;
      kept.push_back({block, stepped, freed});
    };
    for (size_t r = 0; r < 2 * warm; ++r) {
      for (size_t size : c.sizes) request(size, r);
    }
    // Frames of another size until every block kept is out of quarantine: a
    // render done then finds several blocks of each of its sizes, and gets
    // them in the order it freed them.
    const uint64_t paused_until = freed + libmm_sanitizer_quarantine_bytes;
    while (freed < paused_until) request(20 * step, 0);
    for (size_t size : c.sizes) request(size, 2 * warm);
    EXPECT_EQ(fresh_when_warm, 0u);
    EXPECT_EQ(libmm_mspace_live_blocks(heap, nullptr), 0u);
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
}

TEST_F(LibmmLargeKept, StaleSizeGoesBackOnAMiss) {
  // Sizes whose block with its header fills its mapping's steps and sizes
  // that do not; read or write through the stale pointer.
  struct case_t {
    size_t size;
    bool write;
  };
  const case_t cases[] = {{3 * step, false}, {1 << 20, true}, {1228800, false}, {196576, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes");
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    void* old = render(heap, {c.size}).front();
    // Many requests of one other size.
    for (int i = 0; i < 300; ++i) render(heap, {c.size + 2 * step});
    void* recent = render(heap, {c.size + 2 * step}).front();
    // A miss now gives back the block of the size no one asked for since,
    // its memory with it, and keeps the one asked for lately.
    render(heap, {c.size + 5 * step});
    EXPECT_FALSE(resident(old));
    EXPECT_TRUE(resident(recent));
    // Given back, the block is still reported, also once blocks of its size
    // are mapped afresh, none of them at its address.
    for (const void* fresh : render(heap, std::vector<size_t>(8, c.size))) EXPECT_NE(fresh, old);
    if (c.write) {
      EXPECT_DEATH(scribble(old), "heap-use-after-free");
    } else {
      EXPECT_DEATH(touch(old), "heap-use-after-free");
    }
    if (&c == cases) {
      EXPECT_DEATH(touch(recent), "heap-use-after-free");
    }
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
}

// A freed block that does not fit beside the blocks kept makes room by giving
// back the oldest of them out of quarantine, its memory with it, and is kept.
TEST_F(LibmmLargeKept, AFreeBeyondTheKeptLimitGivesBackTheOldestKeptBlock) {
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  // Together above the 256 MiB kept at most; the second block's free is the
  // quarantine's 64 MiB after the first's.
  void* old = libmm_mspace_malloc(heap, 192 << 20);
  ASSERT_NE(old, nullptr);
  scribble(old);
  libmm_mspace_free(heap, old);
  void* newer = libmm_mspace_malloc(heap, 65 << 20);
  ASSERT_NE(newer, nullptr);
  scribble(newer);
  libmm_mspace_free(heap, newer);
  EXPECT_FALSE(resident(old)) << "the oldest kept block still holds its memory";
  EXPECT_TRUE(resident(newer)) << "the block freed last was not kept";
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}

#ifdef TEST_LIBMM_ASAN
namespace {
// The C library's allocations and frees while `counting`, as a fuzzer counts
// them for each input.
std::atomic<bool> counting{false};
std::atomic<long> c_allocations{0}, c_frees{0};
void count_allocation(const volatile void*, size_t) {
  if (counting) ++c_allocations;
}
void count_free(const volatile void*) {
  if (counting) ++c_frees;
}
}  // namespace
#endif

// Under AddressSanitizer the large blocks the heap keeps are none of the C
// library's: a loop that makes and frees a canvas a frame, also while the
// quarantine fills, neither allocates nor frees through the library (a fuzzer
// takes an input with more allocations than frees for a leak), and the
// library's bytes, which a leak check scans, do not grow with the blocks kept.
TEST_F(LibmmLargeKept, KeptBlocksAreNoneOfTheCLibrarys) {
#ifdef TEST_LIBMM_ASAN
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(count_allocation, count_free) != 0;
  ASSERT_TRUE(hooked);
  constexpr size_t canvas = 640 * 480 * 4;
  const int frames = static_cast<int>(3 * libmm_sanitizer_quarantine_bytes / libmm_sanitizer_large_size(canvas));
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  const size_t library_bytes = __sanitizer_get_current_allocated_bytes();
  int calling = 0;
  for (int frame = 0; frame < frames; ++frame) {
    c_allocations = c_frees = 0;
    counting = true;
    void* block = libmm_mspace_malloc(heap, canvas);
    if (block != nullptr) memset(block, 0x5A, canvas);
    libmm_mspace_free(heap, block);
    counting = false;
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(__sanitizer_get_ownership(block), 0);
    calling += c_allocations != 0 || c_frees != 0;
  }
  EXPECT_EQ(calling, 0);
  EXPECT_LT(__sanitizer_get_current_allocated_bytes(), library_bytes + canvas);
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
#endif
}

#ifdef TEST_LIBMM_ASAN
namespace {
// Makes a C library block whose one pointer is kept in `holder`, and returns
// a copy of that pointer hidden from a leak check.
__attribute__((noinline)) uintptr_t hide_in(void** holder) {
  void* block = malloc(64);
  *holder = block;
  return ~reinterpret_cast<uintptr_t>(block);
}
// Overwrites the stack a call below it used, so that no stale copy of a
// pointer there keeps a block reachable.
__attribute__((noinline)) void clear_stack() {
  volatile char bytes[16384];
  for (volatile char& b : bytes) b = 0;
}
}  // namespace
#endif

// Under AddressSanitizer a leak check reads a live large block for pointers
// as it reads the C library's own blocks: a block whose one pointer lies in a
// live large block is not taken for a leak, and one whose one pointer lies in
// a freed large block, kept by the heap, is.
TEST_F(LibmmLargeKept, ALeakCheckReadsLiveLargeBlocks) {
#ifdef TEST_LIBMM_ASAN
  for (const bool freed : {false, true}) {
    SCOPED_TRACE(freed ? "freed" : "live");
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    auto** large = static_cast<void**>(libmm_mspace_malloc(heap, 4 * step));
    ASSERT_NE(large, nullptr);
    memset(large, 0, 4 * step);
    const uintptr_t hidden = hide_in(&large[1000]);
    if (freed) libmm_mspace_free(heap, large);
    clear_stack();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), freed ? 1 : 0);
    free(reinterpret_cast<void*>(~hidden));
    if (!freed) libmm_mspace_free(heap, large);
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
#endif
}

// The keeper learns that a leak check begins from the checker's hook, which
// the runtime's header does not bind it to call: each check, the exit one as
// the recoverable ones the fuzzers run, calls it once before it reads.
TEST(LibmmLeakCheck, EachCheckCallsTheHookOnce) {
#ifdef TEST_LIBMM_ASAN
  for (int i = 0; i < 3; ++i) {
    const uint64_t before = libmm_keeper_checks_begun();
    __lsan_do_recoverable_leak_check();
    EXPECT_EQ(libmm_keeper_checks_begun(), before + 1) << "check " << i;
  }
#endif
}

// Under AddressSanitizer a read through a stale pointer to a large block is
// reported also while its size is asked for again frame after frame, as a
// render loop does with its canvas: at the next frame and fifty frames on.
using LibmmSanitizer = LibmmLargeKept;
TEST_F(LibmmSanitizer, StaleReadOfALargeBlockIsReportedWhileItsSizeIsAskedAgain) {
  constexpr size_t canvas = 640 * 480 * 4;
  struct case_t {
    size_t size;
    int frames;
  };
  const case_t cases[] = {{canvas, 1}, {canvas, 5}, {canvas, 50}, {128 * 1024, 50}, {4 << 20, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, " << c.frames << " frames");
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    auto* stale = static_cast<char*>(libmm_mspace_malloc(heap, c.size));
    ASSERT_NE(stale, nullptr);
    memset(stale, 0x5A, c.size);
    libmm_mspace_free(heap, stale);
    // Frames each drawing on a canvas of the size; the last one's is still in
    // use when the stale pointer is read.
    std::vector<void*> taken;
    for (int frame = 1; frame <= c.frames; ++frame) {
      if (!taken.empty()) libmm_mspace_free(heap, taken.back());
      void* block = libmm_mspace_malloc(heap, c.size);
      ASSERT_NE(block, nullptr);
      memset(block, 0x33, c.size);
      taken.push_back(block);
    }
    EXPECT_EQ(std::count(taken.begin(), taken.end(), stale), 0);
    for (const char* p : {stale, stale + c.size - 1}) EXPECT_DEATH(touch(p), "use-after-poison|heap-use-after-free");
    libmm_mspace_free(heap, taken.back());
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
}

// Under AddressSanitizer a read or write one byte past a large block, or
// below its header, is reported as an overflow of a heap block at every size:
// the smallest large one, those whose block and header fill whole steps of
// their mapping (where an overrun would meet the next mapping), one whose
// mapping has one byte to spare, and a canvas.
TEST_F(LibmmSanitizer, OverrunAndUnderrunOfALargeBlockAreReportedAtEverySize) {
  constexpr size_t header = 32;
  const size_t guard = libmm_sanitizer_large_guard;
  enum op_t { read_at, write_at };
  struct access_t {
    op_t op;
    ptrdiff_t past_end;  // from the block's end; 0 for its first byte after
    ptrdiff_t below;     // else bytes below the block's start
  };
  const access_t every[] = {{read_at, 0, 0}, {write_at, 0, 0},  {read_at, -1, 33},    {write_at, -1, 33},
                            {read_at, -1, 64}, {write_at, -1, 64}, {read_at, -1, 4096}, {write_at, -1, 4096}};
  const access_t some[] = {{write_at, 0, 0}, {read_at, -1, 33}};
  struct case_t {
    size_t size;
    bool every_access;
  };
  const case_t cases[] = {
      {128 * 1024 - header, false},                         // the smallest large block
      {196576, true},                                       // with its header, three steps
      {(1 << 20) - header, true},                           // with its header, sixteen steps
      {5 * step - header - guard, false},                   // with header and guard, five steps
      {3 * step - header - guard - 1, false},               // one byte to spare
      {640 * 480 * 4, false},                               // a canvas
  };
  for (const auto& c : cases) {
    libmm_mspace heap = libmm_create_mspace(0, 0);
    ASSERT_NE(heap, nullptr);
    // Blocks of the size on either side of it, so that no access meets an
    // unmapped page instead.
    void* before = libmm_mspace_malloc(heap, c.size);
    auto* block = static_cast<char*>(libmm_mspace_malloc(heap, c.size));
    void* after = libmm_mspace_malloc(heap, c.size);
    ASSERT_NE(block, nullptr);
    memset(block, 0x5A, c.size);
    for (const access_t& a : c.every_access ? std::vector<access_t>(std::begin(every), std::end(every))
                                            : std::vector<access_t>(std::begin(some), std::end(some))) {
      char* p = a.past_end >= 0 ? block + c.size + a.past_end : block - a.below;
      SCOPED_TRACE(testing::Message() << c.size << " bytes, " << (a.op == read_at ? "read " : "write ")
                                      << (p - block) << " from the start");
      if (a.op == read_at) {
        EXPECT_DEATH(touch(p), "heap-buffer-overflow");
      } else {
        EXPECT_DEATH(scribble(p), "heap-buffer-overflow");
      }
    }
    for (void* b : {before, static_cast<void*>(block), after}) libmm_mspace_free(heap, b);
    EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
  }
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
