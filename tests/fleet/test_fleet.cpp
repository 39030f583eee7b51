/*
 * Tests the table of units that the fleet starts and stops: its order, a full and a partial
 * takeoff, landing, and recovery when a row fails. All tests work on the same global table, so
 * they depend on the fixture to land whatever they leave flying. A takeoff count of 0 stands for
 * the whole table.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "callmem/callmem.h"
#include "fleet.h"

namespace {

bool nothing_cruises() {
  for (uint32_t i = 0; i < internal_fct_fleet_count; ++i) {
    if (internal_fct_fleet_selection[i].is_cruising()) return false;
  }
  return true;
}

class Fleet : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a row set to fail or a flying unit does not reach the
  // next test.
  void TearDown() override {
    fleet_test_set_failing_row(-1);
    fleet_landing();
  }
};

TEST_F(Fleet, TableIsOrderedAndStartsWithTheSpine) {
  ASSERT_GE(internal_fct_fleet_count, 12u);
  const char* spine[] = {"platform", "gotolabel", "libma", "libmm", "callmem", "calltime",
                         "callthrd", "callseed", "random", "rootclass", "mempool"};
  for (const char* name : spine) EXPECT_GE(fleet_find(name), 0) << name;
  EXPECT_EQ(fleet_find("platform"), 0);
  EXPECT_LT(fleet_find("callmem"), fleet_find("rootclass"));
  EXPECT_EQ(fleet_find("no-such-unit"), -1);
  for (uint32_t i = 1; i < internal_fct_fleet_count; ++i) {
    EXPECT_LT(internal_fct_fleet_numbers[i - 1], internal_fct_fleet_numbers[i]);
  }
}

TEST_F(Fleet, TakesOffInOrderAndLandsInReverse) {
  ASSERT_EQ(fleet_takeoff(0), 1);
  for (uint32_t i = 0; i < internal_fct_fleet_count; ++i) {
    EXPECT_EQ(internal_fct_fleet_selection[i].is_cruising(), 1) << internal_fct_fleet_selection[i].name;
  }
  EXPECT_EQ(fleet_takeoff(0), 0);  // the platform refuses a second main thread
  fleet_landing();
  EXPECT_TRUE(nothing_cruises());
  EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
}

TEST_F(Fleet, APrefixCanFlyAlone) {
  const int rootclass = fleet_find("rootclass");
  // The index becomes a count by adding one: a unit at row 9 needs 10 rows, 0 to 9.
  ASSERT_EQ(fleet_takeoff(static_cast<uint32_t>(rootclass + 1)), 1);
  EXPECT_EQ(internal_fct_fleet_selection[rootclass].is_cruising(), 1);
  if (static_cast<uint32_t>(rootclass + 1) < internal_fct_fleet_count) {
    EXPECT_EQ(internal_fct_fleet_selection[rootclass + 1].is_cruising(), 0);
  }
}

TEST_F(Fleet, AFailureAtAnyRowLandsEveryUnitAgain) {
  const int callmem = fleet_find("callmem");
  // There is no landing between passes, so each takeoff also shows that the failed one before it
  // left nothing in the way.
  for (uint32_t row = 1; row < internal_fct_fleet_count; ++row) {
    fleet_test_set_failing_row(static_cast<int>(row));
    EXPECT_EQ(fleet_takeoff(0), 0) << internal_fct_fleet_selection[row].name;
    EXPECT_TRUE(nothing_cruises()) << internal_fct_fleet_selection[row].name;
    // Every block the flying units took was given back before the heap landed.
    if (static_cast<int>(row) > callmem) {
      EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u) << internal_fct_fleet_selection[row].name;
    }
  }
  fleet_test_set_failing_row(-1);
  ASSERT_EQ(fleet_takeoff(0), 1);
}

TEST_F(Fleet, OnlyTheMainThreadMayTakeOff) {
  // A count of 1 starts row 0 alone, which is then called directly from another thread.
  ASSERT_EQ(fleet_takeoff(1), 1);  // this thread is now the main thread
  int from_other = -1;
  std::thread([&] {
    from_other = internal_fct_fleet_selection[0].takeoff();
  }).join();
  EXPECT_EQ(from_other, 0);
}

}  // namespace
