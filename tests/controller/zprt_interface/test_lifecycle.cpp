/*
 * Checks how the library starts and stops: the three numbers its state consists of, what is
 * refused in which state, and that a failed start leaves no unit cruising. The state belongs to
 * the whole process, so the tests lean on their order: the first needs a library never
 * initialised, and those that initialise it finalise it again for the next. Results are confirmed
 * by reading the state and scanning the fleet, not by return values alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "callmem/callmem.h"
#include "fleet.h"
#include "zprt.h"

namespace {

struct library_state {
  int32_t state, init_error, final_error;
};
library_state read_state() {
  library_state s{0, 0, 0};
  EXPECT_EQ(zprt_library_get_state(&s.state, &s.init_error, &s.final_error), 1);
  return s;
}
bool same(const library_state& a, const library_state& b) {
  return a.state == b.state && a.init_error == b.init_error && a.final_error == b.final_error;
}

bool nothing_cruises() {
  for (uint32_t i = 0; i < internal_fct_fleet_count; ++i) {
    if (internal_fct_fleet_selection[i].is_cruising()) return false;
  }
  return true;
}

// Runs first: the state of a library never initialised.
TEST(LifeCycle, AFreshLibraryAndItsRefusals) {
  EXPECT_TRUE(same(read_state(), {100000001, 101000002, 102000002}));
  EXPECT_EQ(zprt_library_finalize(), 0);
  EXPECT_EQ(zprt_library_free_allocated_arguments(0), 0);
  EXPECT_TRUE(same(read_state(), {100000001, 101000002, 102000002}));
  int32_t state = 0, init_error = 0;
  // Outputs are filled as far as the pointers allow, with numbers that report the bad call:
  // 100000000 and 101000001 here, where the complete read just above gave 100000001 and 101000002.
  EXPECT_EQ(zprt_library_get_state(&state, nullptr, nullptr), 0);
  EXPECT_EQ(state, 100000000);
  EXPECT_EQ(zprt_library_get_state(&state, &init_error, nullptr), 0);
  EXPECT_EQ(init_error, 101000001);
  EXPECT_EQ(zprt_library_get_state(nullptr, &init_error, &state), 0);
}

// Nine bytes are compared, case included, and the length must be 9. Text after the ninth byte is
// ignored, so "demo1.5.8 and more" passes with 9, while the right text with 8 or 10 is refused.
TEST(LifeCycle, TheVersionTextIsNineExactBytes) {
  struct {
    int32_t length;
    const char* text;
    int accepted;
  } const cases[] = {
      {9, "demo1.5.8", 1},   {9, "demo1.5.8 and more", 1}, {10, "demo1.5.8", 0}, {8, "demo1.5.8", 0},
      {9, "demo1.5.9", 0},   {9, "Demo1.5.8", 0},          {9, nullptr, 0},      {-9, "demo1.5.8", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zprt_library_initialize(c.length, c.text), c.accepted) << c.length << " " << (c.text ? c.text : "null");
    if (c.accepted) {
      EXPECT_TRUE(same(read_state(), {100000003, 101000002, 102000002}));
      // Finalising lets the next row start from a stopped library; a second initialisation on a
      // running one would be refused whatever its text.
      EXPECT_EQ(zprt_library_finalize(), 1);
      EXPECT_TRUE(same(read_state(), {100000005, 101000002, 102000002}));
    } else {
      EXPECT_EQ(read_state().state, 100000002);
      EXPECT_EQ(read_state().init_error, 101000003);
      EXPECT_TRUE(nothing_cruises());
    }
  }
}

TEST(LifeCycle, InitialiseTwiceFinaliseInitialiseAgain) {
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
  EXPECT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 0);
  EXPECT_TRUE(same(read_state(), {100000003, 101000002, 102000002}));
  // Pool 0 is accepted while the library runs, though the same call was refused before it was
  // initialised; an unknown pool is refused even now.
  EXPECT_EQ(zprt_library_free_allocated_arguments(0), 1);
  EXPECT_EQ(zprt_library_free_allocated_arguments(12345), 0);
  ASSERT_EQ(zprt_library_finalize(), 1);
  EXPECT_TRUE(nothing_cruises());
  EXPECT_EQ(zprt_library_finalize(), 0);
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
  ASSERT_EQ(zprt_library_finalize(), 1);
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
}

// Finalised by the main thread, the library still refuses an initialisation
// from another thread, and the main thread may initialise it again.
TEST(LifeCycle, AnotherThreadCannotInitialiseAfterTheMainOneFinalised) {
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
  ASSERT_EQ(zprt_library_finalize(), 1);
  int result = -1;
  library_state after{};
  std::thread other([&] {
    result = zprt_library_initialize(9, ZPRT_INTERFACE_VERSION);
    // The state is read on the other thread straight after its refusal, and join makes both
    // results visible to the main thread without a lock.
    after = read_state();
  });
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(after.init_error, 101000102);
  EXPECT_TRUE(nothing_cruises());
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
  ASSERT_EQ(zprt_library_finalize(), 1);
}

// A unit that fails to take off lands every unit already up, in reverse; a
// later initialisation may try again.
TEST(LifeCycle, AUnitFailingMidTakeoffLandsTheRest) {
  // The failing row lies near the start, further in and at the end of the table, to vary how many
  // units are already up.
  for (int row : {1, 14, static_cast<int>(internal_fct_fleet_count) - 1}) {
    fleet_test_set_failing_row(row);
    EXPECT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 0) << row;
    EXPECT_EQ(read_state().state, 100000002);
    EXPECT_EQ(read_state().init_error, 101000102);
    EXPECT_TRUE(nothing_cruises()) << row;
  }
  fleet_test_set_failing_row(-1);
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
  ASSERT_EQ(zprt_library_finalize(), 1);
}

TEST(LifeCycle, UnfreedArgumentsCheckTheirOutputs) {
  // The 7s make the zero written by a refused call visible. With all pointers given, 1040002 is
  // the answer until the library is initialised.
  int32_t bytes = 7, pools = 7, status = 0;
  EXPECT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, nullptr), 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(zprt_library_get_unfreed_arguments(nullptr, &pools, &status), 0);
  EXPECT_EQ(status, 1040001);
  EXPECT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 0);
  EXPECT_EQ(status, 1040002);
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
  EXPECT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 1);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(pools, 0);
  ASSERT_EQ(zprt_library_finalize(), 1);
}

}  // namespace
