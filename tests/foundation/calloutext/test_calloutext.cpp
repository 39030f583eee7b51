/*
 * Checks the date text and the tracing of streams, strings and other handles, with allocation
 * failures forced on the way. The fixture records the heap size once its units are up and compares
 * it again after the test body, so a test has to destroy the objects it creates. Stream tests also
 * watch the position, which the output must not move.
 */
#include <gtest/gtest.h>

#include <string>

#include "callmem/callmem.h"
#include "callout/callout.h"
#include "calloutext/calloutext.h"
#include "callstr/callstr.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libma/libma.h"
#include "libmm/libmm.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"
#include "ustring/ustring.h"

namespace {

class CalloutextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // The baseline is taken after the units are checked, so memory they already hold does not
    // count as a leak.
    heap_before_ = testkit_heap_bytes();
  }
  void TearDown() override { EXPECT_EQ(testkit_heap_bytes(), heap_before_); }

  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libma),    TESTKIT_UNIT(callstr),
                       TESTKIT_UNIT(callout),  TESTKIT_UNIT(libmm),    TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(mstring),  TESTKIT_UNIT(mstream),  TESTKIT_UNIT(ustring),
                       TESTKIT_UNIT(calloutext)};
  uint64_t heap_before_ = 0;
};

// The weekday is computed from the date because a mismatch is refused; tests that want a bad date
// change a field afterwards.
calltime_datetime_t date(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  calltime_datetime_t r{};
  r.year = y;
  r.month = mo;
  r.day = d;
  r.day_of_week = static_cast<uint16_t>(calltime_day_of_week(d, mo, y));
  r.hour = h;
  r.minute = mi;
  r.second = s;
  return r;
}

TEST_F(CalloutextTest, DateTimeText) {
  struct date_case {
    calltime_datetime_t when;
    int utc;
    const char* text;  // null: refused as input error
  };
  calltime_datetime_t wrong_weekday = date(1970, 1, 1, 0, 0, 0);
  wrong_weekday.day_of_week = 5;
  calltime_datetime_t bad_month = date(2024, 3, 7, 9, 5, 3);
  bad_month.month = 13;
  // Zero selects "(Local)", while both 1 and 7 give "(UTC)", so the flag is not compared with 1.
  const date_case cases[] = {
      {date(2024, 3, 7, 9, 5, 3), 1, "07-Mar-2024 09:05:03 (UTC)"},
      {date(1970, 1, 1, 0, 0, 0), 0, "01-Jan-1970 00:00:00 (Local)"},
      {date(9999, 12, 31, 23, 59, 59), 7, "31-Dec-9999 23:59:59 (UTC)"},
      {date(2000, 2, 29, 12, 0, 0), 1, "29-Feb-2000 12:00:00 (UTC)"},
      {wrong_weekday, 0, nullptr},
      {bad_month, 1, nullptr},
  };
  for (const date_case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "refused" : c.text);
    char buffer[32];
    uint32_t length = 0;
    const int ok = calloutext_format_datetime(&c.when, c.utc, buffer, sizeof buffer, &length);
    EXPECT_EQ(ok, c.text != nullptr ? 1 : 0);
    if (ok) {
      EXPECT_EQ(std::string(buffer, length), c.text);
      EXPECT_EQ(buffer[length], '\0');
    }
    // The tracing call also runs for the refused dates, which it has to survive.
    calloutext_datetime(&c.when, c.utc, 1);
  }
  char buffer[32];
  const calltime_datetime_t d = date(2024, 3, 7, 9, 5, 3);
  EXPECT_EQ(calloutext_format_datetime(nullptr, 1, buffer, sizeof buffer, nullptr), 0);
  EXPECT_EQ(calloutext_format_datetime(&d, 1, nullptr, sizeof buffer, nullptr), 0);
  // The limit is a fixed 32 bytes and does not follow the text: this date needs only 26 characters
  // and a terminator, yet 31 is refused.
  EXPECT_EQ(calloutext_format_datetime(&d, 1, buffer, 31, nullptr), 0);
  calloutext_datetime(nullptr, 0, 0);
}

// The stream output copies the whole content, leaves the position alone and
// reports 0 only for a non-stream or an uncopiable content.
TEST_F(CalloutextTest, StreamOutput) {
  mstream_object_t s = mstream_object_create();
  ASSERT_EQ(mstream_write_from_buffer(s, 6, "ab\r\ncd"), 1);
  // A position in the middle exposes an output that starts there, rewinds, or leaves the stream at
  // its end.
  ASSERT_EQ(mstream_set_position(s, 3), 1);
  EXPECT_EQ(calloutext_mstream_ascii_text(s, 1), 1);
  EXPECT_EQ(mstream_get_position(s), 3);
  EXPECT_EQ(mstream_get_size(s), 6);

  mstring_object_t str = mstring_object_create();
  EXPECT_EQ(calloutext_mstream_ascii_text(str, 1), 0);
  EXPECT_EQ(calloutext_mstream_ascii_text(0, 1), 0);
  mstream_object_t empty = mstream_object_create();
  EXPECT_EQ(calloutext_mstream_ascii_text(empty, 1), 1);

  // One byte more than a string may hold makes the copy impossible, so the result is 0 and
  // position 17 must survive the failure.
  ASSERT_EQ(mstream_set_size(s, mstring_max_length + 1), 1);
  ASSERT_EQ(mstream_set_position(s, 17), 1);
  EXPECT_EQ(calloutext_mstream_ascii_text(s, 0), 0);
  EXPECT_EQ(mstream_get_position(s), 17);

  // Each allocation refused in turn: 0 when the copy could not be made, and
  // never a leak or a moved position.
  ASSERT_EQ(mstream_set_size(s, 300), 1);
  // The first two allocations are needed for the copy, so refusing either gives 0. From the third
  // on the result is 1, whether or not that allocation is reached.
  for (uint32_t n = 1; n < 6; ++n) {
    callmem_test_fail_nth(n);
    const int r = calloutext_mstream_ascii_text(s, 1);
    // Zero disarms the forced failure before the checks and the next round.
    callmem_test_fail_nth(0);
    EXPECT_EQ(r, n <= 2 ? 0 : 1) << n;  // the copy's record, then its array
    EXPECT_EQ(mstream_get_position(s), 17);
  }
  mstream_object_destroy(s);
  mstream_object_destroy(empty);
  mstring_object_destroy(str);
}

// The object outputs only trace; they must take any handle, of any class,
// with or without memory, and leave the heap as they found it.
TEST_F(CalloutextTest, ObjectOutputsTakeAnyHandle) {
  ustring_object_t u = ustring_object_create();
  ASSERT_EQ(ustring_from_string(u, "text\twith\nbreaks", 0), 1);
  mstring_object_t m = mstring_object_create();
  // The literal is split because "\xFFa1" would be read as one long hex escape. The length is
  // passed explicitly since the content starts with a zero byte.
  ASSERT_EQ(mstring_load_from_buffer(m, 4, "\x00\xFF" "a1"), 1);
  mstring_object_t hex = mstring_object_create();
  ASSERT_EQ(mstring_from_string(hex, "0aF9", 0), 1);
  mstring_object_t empty = mstring_object_create();
  // Round 0 runs with no forced failure; rounds 1 and 2 refuse the first and the second
  // allocation.
  for (uint32_t fail = 0; fail < 3; ++fail) {
    // The braced list needs a single element type, hence 0u and not 0 for the null handle.
    for (rootclass_object_t h : {u, m, hex, empty, 0u}) {
      // The failure is armed again before each output, so every one of the four meets it from a
      // fresh count.
      callmem_test_fail_nth(fail);
      calloutext_ustring(h, 1);
      callmem_test_fail_nth(fail);
      calloutext_mstring_bit_str(h, 0);
      callmem_test_fail_nth(fail);
      calloutext_mstring_ascii_text(h, 1);
      callmem_test_fail_nth(fail);
      calloutext_mstring_hex_str(h, 1);
      callmem_test_fail_nth(0);
    }
  }
  EXPECT_EQ(mstring_length(m), 4);
  ustring_object_destroy(u);
  mstring_object_destroy(m);
  mstring_object_destroy(hex);
  mstring_object_destroy(empty);
}

}  // namespace
