/*
 * Exercises the calendar arithmetic and clock reads of calltime with GoogleTest. The calendar
 * tests run tables of cases: make builds the start and expected records, a function pointer
 * applies one operation to a copy, and same judges the outcome, so no real clock is involved. The
 * clock tests read real time and check it against bounds. The last test swaps in fake readers,
 * which stay in force across calls and so have to be taken out again before it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "calltime/calltime.h"

namespace {

// The weekday sits fourth in the record, between day and hour, so it is filled with 0 first and
// then computed from the date. An impossible date would give -1, which the cast turns into 65535,
// so callers must pass real dates.
calltime_datetime_t make(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0) {
  calltime_datetime_t r{y, mo, d, 0, h, mi, s};
  r.day_of_week = static_cast<uint16_t>(calltime_day_of_week(d, mo, y));
  return r;
}

::testing::AssertionResult same(const calltime_datetime_t& a, const calltime_datetime_t& b) {
  // The validity check also covers the weekday, so a step that moves the date but keeps the old
  // weekday fails here. Only a is validated, so the computed record has to be the first argument.
  if (calltime_datetime_compare_value(&a, &b) == 0 && calltime_datetime_is_valid(&a)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a.year << "-" << a.month << "-" << a.day << " " << a.hour << ":" << a.minute
                                       << ":" << a.second << " dow " << a.day_of_week << " vs " << b.year << "-"
                                       << b.month << "-" << b.day << " " << b.hour << ":" << b.minute << ":"
                                       << b.second;
}

TEST(Calendar, DayOfWeekAndMonthLengths) {
  // Weekdays count from Sunday as 0, so Thursday 1 January 1970 is 4. A date that does not exist
  // gives -1: 2100 divides by 100 but not by 400, so it has no 29 February, while 2000 has one.
  struct {
    uint32_t d, m, y;
    int dow;
  } cases[] = {{1, 1, 1970, 4}, {29, 2, 2000, 2}, {29, 2, 1900, -1}, {29, 2, 2100, -1}, {31, 12, 9999, 5},
               {1, 13, 2000, -1}, {0, 1, 2000, -1}, {1, 1, 10000, -1}, {14, 12, 2026, 1}};
  for (const auto& c : cases) EXPECT_EQ(calltime_day_of_week(c.d, c.m, c.y), c.dow) << c.y << "-" << c.m << "-" << c.d;
  EXPECT_EQ(calltime_max_days_of_month(2, 2024), 29);
  EXPECT_EQ(calltime_max_days_of_month(2, 2100), 28);
  EXPECT_EQ(calltime_max_days_of_month(2, 2000), 29);
  // Zero means there is no such month, whether the month number or the year is out of range.
  EXPECT_EQ(calltime_max_days_of_month(13, 2000), 0);
  EXPECT_EQ(calltime_max_days_of_month(1, 1969), 0);
  EXPECT_EQ(calltime_is_leap_year(1968), 0);  // out of range
}

using step_fn = int (*)(calltime_datetime_t*);
using count_fn = int (*)(calltime_datetime_t*, uint32_t);

TEST(Calendar, SingleSteps) {
  // A step returns 1 when it moved and 0 when it would leave the years 1970 to 9999, in which case
  // the record stays as it was. Month and year steps cut the day to fit the target month, so 31
  // January 2023 becomes 28 February. Smaller units carry upwards: 23:59:07 on 30 June plus one
  // minute is 00:00:07 on 1 July.
  struct {
    const char* label;
    step_fn step;
    calltime_datetime_t from, to;
    int result;
  } cases[] = {
      {"inc_year 29 Feb", calltime_datetime_inc_year, make(2024, 2, 29), make(2025, 2, 28), 1},
      {"inc_year at 9999", calltime_datetime_inc_year, make(9999, 5, 1), make(9999, 5, 1), 0},
      {"dec_year at 1970", calltime_datetime_dec_year, make(1970, 5, 1), make(1970, 5, 1), 0},
      {"inc_month cut", calltime_datetime_inc_month, make(2023, 1, 31), make(2023, 2, 28), 1},
      {"inc_month leap", calltime_datetime_inc_month, make(2024, 1, 31), make(2024, 2, 29), 1},
      {"inc_month year end", calltime_datetime_inc_month, make(2024, 12, 15), make(2025, 1, 15), 1},
      {"dec_month year start", calltime_datetime_dec_month, make(2024, 1, 15), make(2023, 12, 15), 1},
      {"dec_month 1970-01", calltime_datetime_dec_month, make(1970, 1, 15), make(1970, 1, 15), 0},
      {"inc_month 9999-12", calltime_datetime_inc_month, make(9999, 12, 1), make(9999, 12, 1), 0},
      {"inc_day month end", calltime_datetime_inc_day, make(2023, 2, 28), make(2023, 3, 1), 1},
      {"dec_day month start", calltime_datetime_dec_day, make(2024, 3, 1), make(2024, 2, 29), 1},
      {"inc_day last day", calltime_datetime_inc_day, make(9999, 12, 31, 5), make(9999, 12, 31, 5), 0},
      {"inc_second carries", calltime_datetime_inc_second, make(1999, 12, 31, 23, 59, 59), make(2000, 1, 1), 1},
      {"dec_second borrows", calltime_datetime_dec_second, make(2000, 1, 1), make(1999, 12, 31, 23, 59, 59), 1},
      {"dec_second first", calltime_datetime_dec_second, make(1970, 1, 1), make(1970, 1, 1), 0},
      {"inc_hour last", calltime_datetime_inc_hour, make(9999, 12, 31, 23, 10), make(9999, 12, 31, 23, 10), 0},
      {"inc_minute", calltime_datetime_inc_minute, make(2020, 6, 30, 23, 59, 7), make(2020, 7, 1, 0, 0, 7), 1},
  };
  for (const auto& c : cases) {
    // Steps edit the record in place and the table is read through a const reference, so each case
    // works on a copy.
    calltime_datetime_t r = c.from;
    EXPECT_EQ(c.step(&r), c.result) << c.label;
    EXPECT_TRUE(same(r, c.to)) << c.label;
  }
  calltime_datetime_t r = make(1999, 12, 31, 23, 59, 59);
  calltime_datetime_inc_second(&r);
  // The table takes its expected weekdays from calltime_day_of_week itself. This literal is
  // independent of it: 1 January 2000 was a Saturday.
  EXPECT_EQ(r.day_of_week, 6);
}

TEST(Calendar, CountedSteps) {
  // Years and months are all or nothing: 15 months back from March 1971 would reach December 1969,
  // so nothing changes. Days and hours go as far as they can and then return 0: 03:30 on the first
  // day less 10 hours stops at 00:30. Years are not repeated single steps, since those would cut
  // 29 February 2024 to the 28th in 2025 and never regain the 29th in 2028.
  struct {
    const char* label;
    count_fn step;
    calltime_datetime_t from;
    uint32_t n;
    calltime_datetime_t to;
    int result;
  } cases[] = {
      {"inc_years leap to leap", calltime_datetime_inc_years, make(2024, 2, 29), 4, make(2028, 2, 29), 1},
      {"inc_years to common", calltime_datetime_inc_years, make(2024, 2, 29), 1, make(2025, 2, 28), 1},
      {"inc_years past 9999", calltime_datetime_inc_years, make(9990, 1, 1), 10, make(9990, 1, 1), 0},
      {"dec_years below 1970", calltime_datetime_dec_years, make(2000, 1, 1), 31, make(2000, 1, 1), 0},
      {"dec_years to 1970", calltime_datetime_dec_years, make(2000, 1, 1), 30, make(1970, 1, 1), 1},
      {"inc_months 14", calltime_datetime_inc_months, make(2023, 12, 31), 14, make(2025, 2, 28), 1},
      {"dec_months into 1970", calltime_datetime_dec_months, make(1971, 3, 10), 14, make(1970, 1, 10), 1},
      {"dec_months below 1970", calltime_datetime_dec_months, make(1971, 3, 10), 15, make(1971, 3, 10), 0},
      {"inc_months past 9999", calltime_datetime_inc_months, make(9999, 11, 1), 2, make(9999, 11, 1), 0},
      {"inc_days", calltime_datetime_inc_days, make(2024, 2, 28), 366, make(2025, 2, 28), 1},
      {"inc_days stops at bound", calltime_datetime_inc_days, make(9999, 12, 30, 7), 5, make(9999, 12, 31, 7), 0},
      {"dec_hours stops at bound", calltime_datetime_dec_hours, make(1970, 1, 1, 3, 30), 10, make(1970, 1, 1, 0, 30), 0},
      {"inc_seconds big", calltime_datetime_inc_seconds, make(1970, 1, 1), 0xFFFFFFFF, make(2106, 2, 7, 6, 28, 15), 1},
      {"dec_minutes", calltime_datetime_dec_minutes, make(2000, 3, 1), 1, make(2000, 2, 29, 23, 59), 1},
      {"zero count", calltime_datetime_inc_days, make(2000, 3, 1), 0, make(2000, 3, 1), 1},
  };
  for (const auto& c : cases) {
    calltime_datetime_t r = c.from;
    // A count of 0 succeeds without moving the record, and 0xFFFFFFFF must be taken as a large
    // positive count, not as -1.
    EXPECT_EQ(c.step(&r, c.n), c.result) << c.label;
    EXPECT_TRUE(same(r, c.to)) << c.label;
  }
}

TEST(Calendar, TimestampsAndRecords) {
  // Only 15 seconds remain before 0x7FFFFFFF, so adding 100 stops at that limit. Subtracting 20
  // from 10 likewise stops at 0 instead of wrapping.
  uint64_t ts = 0x7FFFFFF0;
  calltime_timestamp_inc(&ts, 100);
  EXPECT_EQ(ts, 0x7FFFFFFFu);
  ts = 10;
  calltime_timestamp_dec(&ts, 20);
  EXPECT_EQ(ts, 0u);
  calltime_datetime_t r{};
  ASSERT_EQ(calltime_datetime_from_timestamp(&r, 0), 1);
  EXPECT_TRUE(same(r, make(1970, 1, 1)));
  EXPECT_EQ(r.day_of_week, 4);
  ASSERT_EQ(calltime_datetime_from_timestamp(&r, 0xFFFFFFFFFull), 1);  // clamped
  EXPECT_TRUE(same(r, make(2038, 1, 19, 3, 14, 7)));
  // This date lies past the last timestamp, which falls in January 2038, yet the conversion
  // reports success and yields the limit.
  calltime_datetime_t later = make(2040, 1, 1);
  ASSERT_EQ(calltime_timestamp_from_datetime(&ts, &later), 1);
  EXPECT_EQ(ts, 0x7FFFFFFFu);
  calltime_datetime_t a = make(2000, 1, 1, 0, 0, 1), b = make(2000, 1, 1, 0, 0, 2);
  EXPECT_EQ(calltime_datetime_compare_value(&a, &b), -1);
  EXPECT_EQ(calltime_datetime_compare_value(&b, &a), 1);
  EXPECT_EQ(calltime_datetime_compare_value(&a, &a), 0);
  // The value -2 keeps a null record distinct from the ordering results -1, 0 and 1.
  EXPECT_EQ(calltime_datetime_compare_value(&a, nullptr), -2);
  calltime_datetime_t bad = a;
  // Modulo 7 keeps the weekday in range, here turning 6 into 0, so the rejection comes from the
  // mismatch with the date.
  bad.day_of_week = (bad.day_of_week + 1) % 7;
  EXPECT_EQ(calltime_datetime_is_valid(&bad), 0);
}

TEST(Clock, TicksAdvanceWithTime) {
  using steady = std::chrono::steady_clock;
  auto ms = [](steady::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // Each read is bracketed by the test's own clock (the same monotonic one):
  // the tick moves at least the time that passed between the two reads and
  // at most the time around them. A loaded machine stretches both bounds
  // alike; the window between them is only the reads' own time, so a tick a
  // few per cent slow or fast misses it however long the wait.
  uint32_t t0 = 0, t1 = 0;
  const auto before = steady::now();
  ASSERT_EQ(calltime_tick_now(&t0), 1);
  const auto after_first = steady::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto before_second = steady::now();
  ASSERT_EQ(calltime_tick_now(&t1), 1);
  const auto after = steady::now();
  const uint32_t elapsed = t1 - t0;  // unsigned difference survives the wrap
  EXPECT_GE(static_cast<int64_t>(elapsed), ms(before_second - after_first));  // whole milliseconds
  // The extra 1 allows for ticks being whole numbers: reads at 10.9 and 61.1 ms are 50.2 ms apart,
  // but the ticks 10 and 61 differ by 51.
  EXPECT_LE(static_cast<int64_t>(elapsed), ms(after - before) + 1);
  uint64_t now = 0;
  ASSERT_EQ(calltime_timestamp_now(&now), 1);
  EXPECT_GT(now, 1700000000u);
  // The start value breaks both checks below, so a call that reports success without writing the
  // shift is caught.
  int32_t shift = 99999;
  ASSERT_EQ(calltime_local_shift_now(&shift), 1);
  EXPECT_LE(std::abs(shift), 14 * 3600);
  EXPECT_EQ(shift % 60, 0);
  EXPECT_EQ(calltime_tick_now(nullptr), 0);
}

TEST(Clock, TestHookReplacesBothClocksUntilRestored) {
  // Static storage lets the lambdas read the flag without capturing it, and only captureless
  // lambdas convert to plain function pointers. The comma expression stores the value and then
  // yields 1.
  static int fail = 0;
  auto tick = [](uint32_t* out) { return fail ? 0 : (*out = 0xFFFFFFF0u, 1); };
  auto seconds = [](uint64_t* out) { return fail ? 0 : (*out = 60, 1); };
  calltime_test_set_clock(tick, seconds);
  uint32_t t = 0;
  uint64_t s = 0;
  ASSERT_EQ(calltime_tick_now(&t), 1);
  ASSERT_EQ(calltime_timestamp_now(&s), 1);
  EXPECT_EQ(t, 0xFFFFFFF0u);
  EXPECT_EQ(s, 60u);
  fail = 1;
  EXPECT_EQ(calltime_tick_now(&t), 0);
  EXPECT_EQ(calltime_timestamp_now(&s), 0);
  fail = 0;
  calltime_test_set_clock(tick, nullptr);  // one alone restores both
  ASSERT_EQ(calltime_timestamp_now(&s), 1);
  EXPECT_GT(s, 1700000000u);
  calltime_test_set_clock(tick, seconds);
  // The real seconds must come back this way too, which the large lower bound shows because the
  // fake reader gives 60.
  calltime_test_set_clock(nullptr, nullptr);
  ASSERT_EQ(calltime_timestamp_now(&s), 1);
  EXPECT_GT(s, 1700000000u);
}

}  // namespace
