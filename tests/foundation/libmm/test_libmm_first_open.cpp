// The process's first heap, opened while a leak check runs and a fork
// begins. Its own program: only the first heap reserves the large blocks'
// arena, and the leak-check hook here is the program's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include "libmm/libmm.h"
#include "testkit.h"

// The keeper is the AddressSanitizer build's (LIBMM_KEEPER_ON).
#include "libmm/libmm_keeper.h"
#ifdef LIBMM_KEEPER_ON
#include <sanitizer/lsan_interface.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::atomic<bool> staging{false};
std::atomic<bool> in_check{false};
std::atomic<bool> forked{false};
std::atomic<bool> check_gave_up{false};

#ifdef LIBMM_KEEPER_ON
// The process's address space, in bytes.
uint64_t address_space() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmSize: %" SCNu64, &kib) == 1) break;
  }
  std::fclose(f);
  return kib * 1024;
}

// Whether thread `tid` of this process waits in a futex, as one waiting for
// the leak checker's lock does.
bool waits_in_futex(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", static_cast<int>(tid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return false;
  long number = -1;
  const bool read = std::fscanf(f, "%ld", &number) == 1;
  std::fclose(f);
  return read && number == SYS_futex;
}
#endif

}  // namespace

// While the test stages its threads, the check waits here, holding the leak
// checker's lock, until the fork is made: the heap's own hook waits likewise
// for the keeper's shares, which a fork's prepare holds.
extern "C" int __lsan_is_turned_off() {
  if (!staging.load()) return 1;
  in_check = true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!forked.load() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  check_gave_up = !forked.load();
  return 1;
}

// The first heap's open registers the arena with the leak checker, and waits
// for the check that holds the checker's lock; a fork made meanwhile is
// not held up by that open, so the check, which waits for the fork, ends.
TEST(LibmmFirstOpen, AForkIsNotHeldUpByAnOpenThatWaitsForALeakCheck) {
#ifdef LIBMM_KEEPER_ON
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm)};
  ASSERT_TRUE(units.ok());
  const uint64_t space_before = address_space();
  staging = true;
  std::thread check([] { __lsan_do_recoverable_leak_check(); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!in_check.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  ASSERT_TRUE(in_check.load());
  std::atomic<pid_t> opener{0};
  std::atomic<bool> opened{false};
  libmm_mspace heap = nullptr;
  std::thread open([&] {
    opener = static_cast<pid_t>(syscall(SYS_gettid));
    heap = libmm_create_mspace(0, 0);
    opened = true;
  });
  while (!opened.load() && (opener.load() == 0 || !waits_in_futex(opener.load())) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(opened.load()) << "the open met no leak check: a heap was opened before";
  const pid_t child = fork();
  if (child == 0) _exit(0);
  forked = true;
  int status = -1;
  if (child > 0) waitpid(child, &status, 0);
  check.join();
  open.join();
  staging = false;
  // The arena is a terabyte of addresses, reserved once: a smaller one after
  // a refusal takes the place of the larger, never sits beside it.
  EXPECT_LT(address_space() - space_before, (uint64_t{1} << 40) + (uint64_t{1} << 30));
  EXPECT_GT(child, 0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(check_gave_up.load()) << "the fork waited on the open, which waited on the leak check";
  ASSERT_NE(heap, nullptr);
  void* large = libmm_mspace_malloc(heap, 1 << 20);
  EXPECT_NE(large, nullptr);
  libmm_mspace_free(heap, large);
  EXPECT_EQ(libmm_destroy_mspace(heap), 0u);
#else
  GTEST_SKIP() << "the large blocks' arena is the AddressSanitizer build's";
#endif
}

// A block given back to the system leaves its range free, once as many bytes
// were given back after it as the hold-back keeps, for a block of its size:
// between two live blocks the range fits it exactly. This program's arena
// holds no free range before.
TEST(LibmmFirstOpen, AGivenBackRangeServesABlockOfItsSizeAgain) {
#ifdef LIBMM_KEEPER_ON
  testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm)};
  ASSERT_TRUE(units.ok());
  libmm_mspace fences = libmm_create_mspace(0, 0);
  libmm_mspace held = libmm_create_mspace(0, 0);
  ASSERT_NE(fences, nullptr);
  ASSERT_NE(held, nullptr);
  constexpr size_t size = 2 << 20;
  const ptrdiff_t system = static_cast<ptrdiff_t>(libmm_sanitizer_large_size(size));
  auto* below = static_cast<char*>(libmm_mspace_malloc(fences, size));
  auto* block = static_cast<char*>(libmm_mspace_malloc(held, size));
  auto* above = static_cast<char*>(libmm_mspace_malloc(fences, size));
  ASSERT_EQ(block - below, system);  // carved from the arena's top, one after another
  ASSERT_EQ(above - block, system);
  libmm_mspace_free(held, block);
  EXPECT_EQ(libmm_destroy_mspace(held), 0u);  // gives the kept block back
  // Above the largest size kept: given back at its free.
  void* after = libmm_mspace_malloc(fences, libmm_sanitizer_released_bytes);
  ASSERT_NE(after, nullptr);
  libmm_mspace_free(fences, after);
  void* again = libmm_mspace_malloc(fences, size);
  EXPECT_EQ(again, block) << "the range given back was not handed out again";
  for (void* b : {static_cast<void*>(below), static_cast<void*>(above), again}) libmm_mspace_free(fences, b);
  EXPECT_EQ(libmm_destroy_mspace(fences), 0u);
#else
  GTEST_SKIP() << "the large blocks' arena is the AddressSanitizer build's";
#endif
}
