/*
 * Exercises an error record through its handle: it holds one error as a raised flag, code, line
 * and column. A shared fixture creates a fresh record before each test and destroys it afterwards,
 * comparing heap bytes on both sides. The tests raise, read and clear errors, pinning that the
 * first error sticks, which codes are accepted, and how null outputs and destroyed handles behave.
 */
#include <gtest/gtest.h>

#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "testkit.h"
#include "xmlerr/xmlerr.h"

namespace {

class XmlerrTest : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd),  TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(xmlerr)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // The baseline must precede creation, so that TearDown sees the record's own allocation
    // returned as well as anything a test leaked.
    heap_ = testkit_heap_bytes();
    err_ = xmlerr_object_create();
    ASSERT_NE(err_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(xmlerr_object_destroy(err_), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  void expect_info(int32_t raised, int32_t code, int32_t line, int32_t column) {
    // No test expects -1, so an output the getter leaves unwritten fails the comparison.
    int32_t r = -1, c = -1, l = -1, k = -1;
    ASSERT_EQ(xmlerr_get_error_info(err_, &r, &c, &l, &k), 1);
    EXPECT_EQ(r, raised);
    EXPECT_EQ(c, code);
    EXPECT_EQ(l, line);
    EXPECT_EQ(k, column);
  }
  uint64_t heap_ = 0;
  xmlerr_object_t err_ = 0;
};

TEST_F(XmlerrTest, FreshRecordIsClear) {
  expect_info(0, 100000, 0, 0);
  EXPECT_EQ(xmlerr_error_raised(err_), 0);
}

TEST_F(XmlerrTest, FirstErrorWinsUntilCleared) {
  EXPECT_EQ(xmlerr_raise_error(err_, 101002, 0, 0), 1);
  // The refused raise must leave the stored 101002 at 0, 0 intact rather than replace it with 3,
  // 4.
  EXPECT_EQ(xmlerr_raise_error(err_, 101001, 3, 4), 0);
  expect_info(1, 101002, 0, 0);
  EXPECT_EQ(xmlerr_error_raised(err_), 1);
  EXPECT_EQ(xmlerr_clear(err_), 1);
  expect_info(0, 100000, 0, 0);
  EXPECT_EQ(xmlerr_raise_error(err_, 107004, 2, 9), 1);
  expect_info(1, 107004, 2, 9);
}

TEST_F(XmlerrTest, AcceptedCodeSet) {
  struct {
    int32_t code;
    int accepted;
  } const cases[] = {
      {100000, 1}, {101001, 1}, {101015, 1}, {101016, 0}, {101000, 0}, {102001, 1}, {102002, 0},
      {103013, 1}, {103014, 0}, {104002, 1}, {104003, 0}, {105004, 1}, {105005, 0}, {106001, 1},
      {106002, 0}, {107006, 1}, {107007, 0}, {108010, 1}, {108011, 0}, {109011, 1}, {109012, 0},
      {110002, 1}, {110003, 0}, {111003, 1}, {111004, 0}, {112008, 1}, {112009, 0}, {113001, 0},
      {120000, 0}, {120001, 1}, {129998, 1}, {129999, 0}, {201, 0},    {0, 0},      {-101001, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Without this, the error kept from an earlier accepted code would make the next valid raise
    // return 0.
    ASSERT_EQ(xmlerr_clear(err_), 1);
    EXPECT_EQ(xmlerr_is_known_code(c.code), c.accepted);
    EXPECT_EQ(xmlerr_raise_error(err_, c.code, 5, 6), c.accepted);
    if (c.accepted) {
      expect_info(1, c.code, 5, 6);
    } else {
      expect_info(0, 100000, 0, 0);
    }
  }
}

TEST_F(XmlerrTest, NullOutputsAndBadHandles) {
  ASSERT_EQ(xmlerr_raise_error(err_, 105003, 1, 2), 1);
  EXPECT_EQ(xmlerr_get_error_info(err_, nullptr, nullptr, nullptr, nullptr), 1);
  int32_t code = 0;
  EXPECT_EQ(xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr), 1);
  EXPECT_EQ(code, 105003);

  const xmlerr_object_t gone = xmlerr_object_create();
  ASSERT_NE(gone, 0u);
  ASSERT_EQ(xmlerr_object_destroy(gone), 1);
  int32_t raised = 7;
  EXPECT_EQ(xmlerr_get_error_info(gone, &raised, nullptr, nullptr, nullptr), 0);
  // A failed call leaves the caller's output untouched, so the preset 7 survives.
  EXPECT_EQ(raised, 7);
  EXPECT_EQ(xmlerr_raise_error(gone, 101001, 0, 0), 0);
  EXPECT_EQ(xmlerr_error_raised(gone), 0);
  EXPECT_EQ(xmlerr_clear(gone), 0);
  EXPECT_EQ(xmlerr_object_destroy(gone), 0);
  EXPECT_EQ(xmlerr_object_is(gone), 0);
  EXPECT_EQ(xmlerr_object_is(err_), 1);
  EXPECT_EQ(xmlerr_object_is(0), 0);
}

}  // namespace
