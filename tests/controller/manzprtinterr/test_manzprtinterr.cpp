/*
 * Drives the error latch through its C handle interface, on a fresh object for each test. The
 * fixture creates that object once the units are up and destroys it after the body, and info()
 * reads the flag and the code together in one checked call. An object with nothing raised reads 0
 * and 301, which is also what a clear must bring back.
 */
#include <gtest/gtest.h>

#include "manzprtinterr/manzprtinterr.h"
#include "testkit.h"

namespace {

class InternalError : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(manzprtinterr)};
  manzprtinterr_object_t r_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    r_ = manzprtinterr_object_create();
    ASSERT_NE(r_, 0u);
  }
  void TearDown() override { EXPECT_EQ(manzprtinterr_object_destroy(r_), 1); }
  std::pair<int32_t, int32_t> info() {
    int32_t raised = -1, code = -1;
    EXPECT_EQ(manzprtinterr_get_error_info(r_, &raised, &code), 1);
    return {raised, code};
  }
};

TEST_F(InternalError, KeepsOnlyTheFirstCodeInRangeUntilCleared) {
  EXPECT_EQ(info(), std::make_pair(0, 301));
  // Order matters: the first three codes are refused on their value while nothing is held, 317 is
  // taken, and 320 and 538 are then refused because it is held. 538 is accepted after the clear.
  struct {
    int32_t code;
    int accepted;
  } const cases[] = {{300, 0}, {539, 0}, {-317, 0}, {317, 1}, {320, 0}, {538, 0}};
  for (const auto& c : cases) EXPECT_EQ(manzprtinterr_raise_error(r_, c.code), c.accepted) << c.code;
  EXPECT_EQ(manzprtinterr_error_raised(r_), 1);
  EXPECT_EQ(info(), std::make_pair(1, 317));
  ASSERT_EQ(manzprtinterr_clear(r_), 1);
  EXPECT_EQ(info(), std::make_pair(0, 301));
  EXPECT_EQ(manzprtinterr_raise_error(r_, 538), 1);
  EXPECT_EQ(info(), std::make_pair(1, 538));
}

TEST_F(InternalError, OutputsMayBeNullAndBadHandlesFail) {
  int32_t code = 0;
  EXPECT_EQ(manzprtinterr_get_error_info(r_, nullptr, &code), 1);
  EXPECT_EQ(code, 301);
  EXPECT_EQ(manzprtinterr_get_error_info(r_, nullptr, nullptr), 1);
  const manzprtinterr_object_t bad = r_ + 1;
  // A failed read must leave its outputs alone, so the 7 has to survive.
  int32_t raised = 7;
  EXPECT_EQ(manzprtinterr_get_error_info(bad, &raised, &code), 0);
  EXPECT_EQ(raised, 7);
  EXPECT_EQ(manzprtinterr_raise_error(bad, 317), 0);
  EXPECT_EQ(manzprtinterr_clear(bad), 0);
  EXPECT_EQ(manzprtinterr_error_raised(bad), 0);
  EXPECT_EQ(manzprtinterr_object_is(r_), 1);
  EXPECT_EQ(manzprtinterr_object_is(bad), 0);
}

}  // namespace
