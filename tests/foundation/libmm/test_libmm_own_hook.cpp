// A program with a leak-check hook of its own, as a fuzz harness that turns
// leak checks off has, beside the heap, whose sanitizer build has one too.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libmm/libmm.h"
#include "testkit.h"

// The keeper is the AddressSanitizer build's (LIBMM_KEEPER_ON).
#include "libmm/libmm_keeper.h"
#ifdef LIBMM_KEEPER_ON
#include <sanitizer/lsan_interface.h>
#endif

extern "C" int __lsan_is_turned_off() { return 1; }

#ifdef LIBMM_KEEPER_ON
namespace {
// Makes a C library block and returns its one pointer hidden from a leak check.
__attribute__((noinline)) uintptr_t leak_one() {
  void* block = malloc(64);
  memset(block, 0, 64);
  return ~reinterpret_cast<uintptr_t>(block);
}
}  // namespace
#endif

// The program links, and its hook is the one the checker calls: a block
// whose one pointer is hidden is not reported, the keeper is never told of a
// check, and the heap's large blocks work as ever.
TEST(LibmmOwnHook, AProgramsOwnLeakCheckHookTakesThePlaceOfTheHeaps) {
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm)};
  ASSERT_TRUE(units.ok());
  libmm_mspace heap = libmm_create_mspace(0, 0);
  ASSERT_NE(heap, nullptr);
  for (int i = 0; i < 2; ++i) {
    void* large = libmm_mspace_malloc(heap, 1 << 20);
    ASSERT_NE(large, nullptr);
    memset(large, 0x5A, 1 << 20);
    libmm_mspace_free(heap, large);
  }
#ifdef LIBMM_KEEPER_ON
  const uintptr_t hidden = leak_one();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
  EXPECT_EQ(libmm_keeper_checks_begun(), 0u);
  free(reinterpret_cast<void*>(~hidden));
#endif
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
}
