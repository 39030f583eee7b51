// Clocks and a small Gregorian calendar (UTC, years 1970 to 9999).
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(calltime);

// A UTC date and time. Valid when the year is 1970..9999, every field is in
// range, the day fits its month and day_of_week (0 Sunday) agrees with the date.
struct calltime_datetime_t {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t day_of_week;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};

// Largest timestamp: 2038-01-19 03:14:07.
constexpr uint64_t calltime_timestamp_max = 0x7FFFFFFF;

// Milliseconds of the monotonic clock, wrapping at 2^32; compare ticks by
// unsigned difference. 1, or 0 with `out` untouched when the clock fails.
int calltime_tick_now(uint32_t* out);
// Test hook: replaces the millisecond tick and the seconds of
// calltime_timestamp_now together (both functions, or neither: null restores
// the clocks). Each returns 1 with its value, or 0 when the clock fails.
void calltime_test_set_clock(int (*tick)(uint32_t* out), int (*seconds)(uint64_t* out));

// Seconds since 1970 now, clamped to 0..0x7FFFFFFF. 1/0.
int calltime_timestamp_now(uint64_t* out);
// Add / subtract n seconds, clamping at 0x7FFFFFFF / 0. 1, 0 for null.
int calltime_timestamp_inc(uint64_t* ts, uint32_t n);
int calltime_timestamp_dec(uint64_t* ts, uint32_t n);
int calltime_datetime_now(calltime_datetime_t* rec);
// Fills `rec` from ts (clamped) in UTC. 1/0.
int calltime_datetime_from_timestamp(calltime_datetime_t* rec, uint64_t ts);
// UTC seconds of the record (day_of_week unused), clamped. 1, 0 for null.
int calltime_timestamp_from_datetime(uint64_t* ts, const calltime_datetime_t* rec);
// Local offset from UTC now, in seconds east, to the minute. 1/0.
int calltime_local_shift_now(int32_t* out);

int calltime_datetime_is_valid(const calltime_datetime_t* rec);
// -1, 0 or 1 over the fields in record order; -2 for a null pointer.
int calltime_datetime_compare_value(const calltime_datetime_t* a, const calltime_datetime_t* b);
// 1 for a leap year in 1970..9999, else 0.
int calltime_is_leap_year(uint32_t year);
// The month's length; 0 for a month or year out of range.
int calltime_max_days_of_month(uint32_t month, uint32_t year);
// 0 (Sunday) to 6; -1 for a date out of range.
int calltime_day_of_week(uint32_t day, uint32_t month, uint32_t year);

// Single steps on a valid record: 1, or 0 with the record unchanged at the
// range's bound (1970-01-01 00:00:00 .. 9999-12-31 23:59:59).
int calltime_datetime_inc_year(calltime_datetime_t* rec);
int calltime_datetime_dec_year(calltime_datetime_t* rec);
int calltime_datetime_inc_month(calltime_datetime_t* rec);
int calltime_datetime_dec_month(calltime_datetime_t* rec);
int calltime_datetime_inc_day(calltime_datetime_t* rec);
int calltime_datetime_dec_day(calltime_datetime_t* rec);
int calltime_datetime_inc_hour(calltime_datetime_t* rec);
int calltime_datetime_dec_hour(calltime_datetime_t* rec);
int calltime_datetime_inc_minute(calltime_datetime_t* rec);
int calltime_datetime_dec_minute(calltime_datetime_t* rec);
int calltime_datetime_inc_second(calltime_datetime_t* rec);
int calltime_datetime_dec_second(calltime_datetime_t* rec);

// n years / months at once; 29 February stays when the new year allows it,
// the day is cut to the new month's length. 0 with the record unchanged when
// the result would leave 1970..9999. n = 0 returns 1.
int calltime_datetime_inc_years(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_dec_years(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_inc_months(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_dec_months(calltime_datetime_t* rec, uint32_t n);

// The single step n times; when a step fails the record stays at the bound it
// reached and the result is 0. n = 0 returns 1.
int calltime_datetime_inc_days(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_dec_days(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_inc_hours(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_dec_hours(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_inc_minutes(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_dec_minutes(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_inc_seconds(calltime_datetime_t* rec, uint32_t n);
int calltime_datetime_dec_seconds(calltime_datetime_t* rec, uint32_t n);
