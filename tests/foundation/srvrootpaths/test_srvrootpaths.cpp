#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <latch>
#include <thread>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "platform/fork.h"
#include "rootclass/rootclass.h"
#include "srvrootpaths/srvrootpaths.h"
#include "testkit.h"

namespace {

class SrvRootPaths : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(srvrootpaths)};
  uint64_t heap_before_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_before_ = testkit_heap_bytes();
  }
  void TearDown() override {
    srvrootpaths_clear();
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
  }
  static srvrootpaths_paths_t get() {
    srvrootpaths_paths_t out{};
    EXPECT_EQ(srvrootpaths_get_paths(&out), 1);
    return out;
  }
  static constexpr const char* kKept = "/res/";
  static constexpr const char* kNext = "/other/res/";
  static int setup_slot0(const char* text) {
    const srvrootpaths_paths_t in{{text, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
    return srvrootpaths_setup(&in);
  }
  // A reader's call, and whether it answered: a copy of slot 0 is whole,
  // the text set before or after, or nothing once cleared.
  static bool read_pointers() {
    srvrootpaths_paths_t out{};
    return srvrootpaths_get_paths(&out) == 1;
  }
  static bool read_copy() {
    char buffer[32] = "#";
    uint32_t length = 0;
    if (srvrootpaths_copy_path(0, sizeof buffer, buffer, &length) == 0) return buffer[0] == '#';
    return length == std::strlen(buffer) && (std::strcmp(buffer, kKept) == 0 || std::strcmp(buffer, kNext) == 0);
  }
};

TEST_F(SrvRootPaths, StartsEmptyAndRefusesNull) {
  const srvrootpaths_paths_t out = get();
  for (const char* p : out.path) EXPECT_EQ(p, nullptr);
  EXPECT_EQ(srvrootpaths_get_paths(nullptr), 0);
  EXPECT_EQ(srvrootpaths_setup(nullptr), 0);
}

TEST_F(SrvRootPaths, SetupCopiesAndKeepsUnsetSlots) {
  char res[] = "/res/";
  char out[] = "/out/";
  srvrootpaths_paths_t in{{res, out, out, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&in), 1);
  res[1] = 'X';  // the unit keeps its own copies
  srvrootpaths_paths_t got = get();
  EXPECT_STREQ(got.path[0], "/res/");
  EXPECT_STREQ(got.path[1], "/out/");
  EXPECT_STREQ(got.path[2], "/out/");
  EXPECT_NE(got.path[1], got.path[2]);
  EXPECT_EQ(got.path[3], nullptr);

  // Only slot 3 set: it changes, the other six stay, pointers included.
  srvrootpaths_paths_t only3{};
  only3.path[3] = "/out/config";
  ASSERT_EQ(srvrootpaths_setup(&only3), 1);
  const srvrootpaths_paths_t after = get();
  EXPECT_STREQ(after.path[3], "/out/config");
  for (uint32_t i : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(after.path[i], got.path[i]) << i;

  // Handing back a kept string is safe: it is copied before the old one goes.
  srvrootpaths_paths_t back{};
  back.path[0] = after.path[0];
  ASSERT_EQ(srvrootpaths_setup(&back), 1);
  EXPECT_STREQ(get().path[0], "/res/");

  srvrootpaths_clear();
  for (const char* p : get().path) EXPECT_EQ(p, nullptr);
}

TEST_F(SrvRootPaths, AllocationFailureClearsEverySlot) {
  srvrootpaths_paths_t in{{"/a/", "/b/", nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&in), 1);
  srvrootpaths_paths_t again{{"/c/", "/d/", "/e/", nullptr, nullptr, nullptr, nullptr}};
  for (uint32_t n = 1; n <= 3; ++n) {
    callmem_test_fail_nth(n);
    EXPECT_EQ(srvrootpaths_setup(&again), 0) << n;
    callmem_test_fail_nth(0);
    for (const char* p : get().path) EXPECT_EQ(p, nullptr) << n;
    ASSERT_EQ(srvrootpaths_setup(&in), 1);
  }
}

TEST_F(SrvRootPaths, LandingFreesTheStringsAndRefusesAfterwards) {
  srvrootpaths_paths_t set{{"/a/", "/b/", nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&set), 1);
  EXPECT_EQ(srvrootpaths_unit_takeoff(), 0);
  srvrootpaths_unit_landing();
  // The strings, the record, the mutex and the class tables are all gone.
  EXPECT_LT(testkit_heap_bytes(), heap_before_);
  heap_before_ = testkit_heap_bytes();
  srvrootpaths_paths_t out{};
  EXPECT_EQ(srvrootpaths_get_paths(&out), 0);
  srvrootpaths_paths_t in{{"/a/", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  EXPECT_EQ(srvrootpaths_setup(&in), 0);
  srvrootpaths_clear();
}

TEST_F(SrvRootPaths, ConcurrentReadersSeeWholeRecords) {
  srvrootpaths_paths_t in{{"/r/", "/o/", "/o/", "/o/config", "/o/config", nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&in), 1);
  std::atomic<int> bad{0};
  auto reader = [&bad] {
    for (int i = 0; i < 2000; ++i) {
      srvrootpaths_paths_t out{};
      if (srvrootpaths_get_paths(&out) != 1 || out.path[0] == nullptr) ++bad;
    }
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(SrvRootPaths, CopyPathCopiesWholeStringsOrNothing) {
  srvrootpaths_paths_t in{{"/res/", nullptr, nullptr, "/out/config", nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&in), 1);
  struct copy_case {
    uint32_t slot;
    uint32_t capacity;
    bool buffer;
    int result;
    const char* text;
  };
  const copy_case cases[] = {
      {0, 16, true, 1, "/res/"},  {0, 6, true, 1, "/res/"},      {0, 5, true, 0, nullptr},  // no room for the NUL
      {3, 12, true, 1, "/out/config"}, {3, 11, true, 0, nullptr}, {1, 16, true, 0, nullptr},  // unset
      {6, 16, true, 0, nullptr},  {7, 16, true, 0, nullptr},     {0, 16, false, 0, nullptr},
      {0, 0, true, 0, nullptr},
  };
  for (const copy_case& c : cases) {
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    uint32_t length = 99;
    EXPECT_EQ(srvrootpaths_copy_path(c.slot, c.capacity, c.buffer ? buffer : nullptr, &length), c.result) << c.slot;
    if (c.result == 1) {
      EXPECT_STREQ(buffer, c.text);
      EXPECT_EQ(length, std::strlen(c.text));
    } else {
      EXPECT_EQ(buffer[0], '#') << c.slot;
      EXPECT_EQ(length, 99u) << c.slot;
    }
  }
  char buffer[16];
  EXPECT_EQ(srvrootpaths_copy_path(0, sizeof buffer, buffer, nullptr), 1);
  EXPECT_STREQ(buffer, "/res/");
}

// A reader on another thread never sees a string half-freed or half-replaced
// while the slot is set again and again.
TEST_F(SrvRootPaths, CopiesStayWholeWhileTheSlotIsSetAgain) {
  const char* const texts[2] = {"/short/", "/a/much/longer/resource/folder/path/"};
  srvrootpaths_paths_t in{{texts[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&in), 1);
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread setter([&] {
    for (int i = 0; i < 200000 && !done.load(); ++i) {
      srvrootpaths_paths_t again{{texts[i % 2], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
      if (srvrootpaths_setup(&again) != 1) ++bad;
    }
  });
  auto reader = [&] {
    for (int i = 0; i < 3000; ++i) {
      char buffer[64];
      uint32_t length = 0;
      if (srvrootpaths_copy_path(0, sizeof buffer, buffer, &length) != 1 ||
          (std::strcmp(buffer, texts[0]) != 0 && std::strcmp(buffer, texts[1]) != 0) || length != std::strlen(buffer)) {
        ++bad;
      }
    }
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  done = true;
  setter.join();
  EXPECT_EQ(bad.load(), 0);
}

// Each call's lock alone orders it against the others: a setup or a clear on
// one thread and a reader on another, with nothing else between them (no
// allocation on the reader's side, whose heap lock would order them, and both
// threads alive until both calls are done). The ThreadSanitizer build reports
// the race of a call left without its lock, whichever thread runs first.
TEST_F(SrvRootPaths, EachCallIsOrderedByTheLockAlone) {
  struct pair_case {
    const char* name;
    int (*write)();
    bool (*read)();
  };
  const pair_case cases[] = {
      {"setup, get_paths", [] { return setup_slot0(kNext); }, read_pointers},
      {"setup, copy_path", [] { return setup_slot0(kNext); }, read_copy},
      {"clear, get_paths", [] { return srvrootpaths_clear(), 1; }, read_pointers},
      {"clear, copy_path", [] { return srvrootpaths_clear(), 1; }, read_copy},
  };
  for (const pair_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(setup_slot0(kKept), 1);
    std::latch done{2};
    int wrote = 0;
    bool read = false;
    std::thread writer([&] {
      wrote = c.write();
      done.arrive_and_wait();
    });
    std::thread reader([&] {
      read = c.read();
      done.arrive_and_wait();
    });
    writer.join();
    reader.join();
    EXPECT_EQ(wrote, 1);
    EXPECT_TRUE(read);
  }
}

// The unit's own takeoff and landing, under the units beneath it: a takeoff
// whose fork hold is refused fails and leaves nothing behind, the next one
// succeeds, and a landing gives back all that takeoff took, its class too.
#define SRVROOTPATHS_BELOW                                                                                 \
  TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), \
      TESTKIT_UNIT(rootclass)

TEST(SrvRootPathsUnit, ARefusedForkHoldFailsTheTakeoffAndALandingGivesBackAll) {
  testkit_units below{SRVROOTPATHS_BELOW};
  ASSERT_TRUE(below.ok());
  const uint64_t before = testkit_heap_bytes();
  platform_fork_test_refuse(1);
  EXPECT_EQ(srvrootpaths_unit_takeoff(), 0);
  platform_fork_test_refuse(0);
  EXPECT_EQ(srvrootpaths_unit_is_cruising(), 0);
  EXPECT_EQ(testkit_heap_bytes(), before);
  srvrootpaths_paths_t none{};
  EXPECT_EQ(srvrootpaths_get_paths(&none), 0);
  ASSERT_EQ(srvrootpaths_unit_takeoff(), 1);
  srvrootpaths_paths_t set{{"/a/", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
  ASSERT_EQ(srvrootpaths_setup(&set), 1);
  EXPECT_GT(testkit_heap_bytes(), before);
  srvrootpaths_unit_landing();
  EXPECT_EQ(srvrootpaths_unit_is_cruising(), 0);
  EXPECT_EQ(testkit_heap_bytes(), before);
}

// Each allocation of a takeoff failing in turn, under units just flown (a
// class name once registered stays taken until the class registry lands): the
// takeoff fails, keeps nothing and leaves the unit down; the first that can
// allocate all it needs flies a unit that keeps paths.
TEST(SrvRootPathsUnit, AFailedTakeoffKeepsNothing) {
  for (uint32_t n = 1;; ++n) {
    ASSERT_LE(n, 20u);
    testkit_units below{SRVROOTPATHS_BELOW};
    ASSERT_TRUE(below.ok());
    const uint64_t before = testkit_heap_bytes();
    callmem_test_fail_nth(n);
    const int flew = srvrootpaths_unit_takeoff();
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (flew == 1) {
      EXPECT_GT(n, 2u);  // the class's tables and the record
      srvrootpaths_paths_t set{{"/a/", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}};
      EXPECT_EQ(srvrootpaths_setup(&set), 1);
      char buffer[8];
      EXPECT_EQ(srvrootpaths_copy_path(0, sizeof buffer, buffer, nullptr), 1);
      EXPECT_STREQ(buffer, "/a/");
      srvrootpaths_unit_landing();
      EXPECT_EQ(testkit_heap_bytes(), before);
      return;
    }
    ASSERT_TRUE(fired) << n;
    EXPECT_EQ(srvrootpaths_unit_is_cruising(), 0) << n;
    EXPECT_EQ(testkit_heap_bytes(), before) << n;
  }
}

}  // namespace
