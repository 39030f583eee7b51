/*
 * Reads the system clocks and does UTC calendar arithmetic on plain records the caller owns. Day,
 * hour, minute and second steps turn the record into one count of that unit, move the count, clamp
 * it and write it back; month and year steps change the fields directly and cut the day to fit.
 * Both paths then work the weekday out again, so a stepped record stays consistent. The steps take
 * a valid record and do not check it first. The only shared state is the pair of atomic test
 * hooks, which the tick and timestamp readers consult before the real clock.
 */
#include "calltime/calltime.h"

#include "platform/unit.h"

#include <atomic>

// None of the functions below tests whether the unit has taken off.
ZPRT_DEFINE_FLAG_ONLY_UNIT(calltime)

namespace {

constexpr uint32_t internal_first_year = 1970;
constexpr uint32_t internal_last_year = 9999;
// February stands at 28 here; internal_month_length puts in the 29.
constexpr uint8_t internal_month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool internal_leap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `month` must be 1 to 12, since it indexes the table; callers check it or derive it first.
int internal_month_length(uint32_t month, uint32_t year) {
  return month == 2 && internal_leap(year) ? 29 : internal_month_days[month - 1];
}

// Days since 1970-01-01 of a valid date (Howard Hinnant's days_from_civil).
int64_t internal_days_from_civil(int64_t y, uint32_t m, uint32_t d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  y -= m <= 2;
  // Rounds down for negative years too, where plain division would round towards zero.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: (153 * mp + 2) / 5 gives the days before month mp, so March is 0, April 31
  // and May 61.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days, and 719468 moves day 0 from 1 March of year 0 to 1970-01-01. That
  // date gives era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Inverse of internal_days_from_civil; writes the date fields only, leaving the time and the
// weekday to the caller.
void internal_civil_from_days(int64_t z, calltime_datetime_t* rec) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out so that 365 divides evenly. The last term matters on an era's final
  // day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Back from March-based months: mp 0 to 9 are March to December, 10 and 11 are January and
  // February, which fall in the next calendar year, hence the (m <= 2) added to the year.
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  rec->year = static_cast<uint16_t>(yoe + era * 400 + (m <= 2));
  rec->month = static_cast<uint16_t>(m);
  rec->day = static_cast<uint16_t>(d);
}

// The date must already be in range: calltime_day_of_week answers -1 otherwise, which the unsigned
// field cannot hold.
void internal_set_weekday(calltime_datetime_t* rec) {
  rec->day_of_week = static_cast<uint16_t>(calltime_day_of_week(rec->day, rec->month, rec->year));
}

// The units a record can be stepped in, from the day down.
enum class internal_unit { day, hour, minute, second };

// Units since 1970-01-01 00:00, ignoring the fields below the unit. In minutes, 1970-01-02 03:04
// is (1 * 24 + 3) * 60 + 4 = 1624.
int64_t internal_serial(const calltime_datetime_t* rec, internal_unit unit) {
  int64_t v = internal_days_from_civil(rec->year, rec->month, rec->day);
  if (unit == internal_unit::day) return v;
  v = v * 24 + rec->hour;
  if (unit == internal_unit::hour) return v;
  v = v * 60 + rec->minute;
  if (unit == internal_unit::minute) return v;
  return v * 60 + rec->second;
}

// Writes serial `v` back, keeping the fields below the unit.
void internal_from_serial(calltime_datetime_t* rec, internal_unit unit, int64_t v) {
  // Peels off the smallest field first and falls through to the larger ones, undoing
  // internal_serial: 1624 minutes leave minute 4, then 27 hours leave hour 3 and day 1. `v` must
  // not be negative, or the remainders would be too; internal_step's lower clamp sees to that.
  switch (unit) {
    case internal_unit::second:
      rec->second = static_cast<uint16_t>(v % 60);
      v /= 60;
      [[fallthrough]];
    case internal_unit::minute:
      rec->minute = static_cast<uint16_t>(v % 60);
      v /= 60;
      [[fallthrough]];
    case internal_unit::hour:
      rec->hour = static_cast<uint16_t>(v % 24);
      v /= 24;
      [[fallthrough]];
    case internal_unit::day:
      internal_civil_from_days(v, rec);
  }
  internal_set_weekday(rec);
}

// Steps by `delta` units; at a bound the record stops there and the result is 0.
int internal_step(calltime_datetime_t* rec, internal_unit unit, int64_t delta) {
  if (rec == nullptr) return 0;
  // Returns before the clamp and the write back, so a zero step leaves every field alone.
  if (delta == 0) return 1;
  calltime_datetime_t first = *rec, last = *rec;
  first.year = internal_first_year, first.month = 1, first.day = 1;
  last.year = internal_last_year, last.month = 12, last.day = 31;
  // The bound keeps the fields below the unit, as repeated single steps would.
  if (unit != internal_unit::day) first.hour = 0, last.hour = 23;
  // Without these resets the limits would carry the record's own time: stepping hours back from
  // 1970-01-01 05:30 would stop at 05:30 and not at 00:30.
  if (unit == internal_unit::minute || unit == internal_unit::second) first.minute = 0, last.minute = 59;
  if (unit == internal_unit::second) first.second = 0, last.second = 59;
  const int64_t low = internal_serial(&first, unit);
  const int64_t high = internal_serial(&last, unit);
  const int64_t now = internal_serial(rec, unit);
  // Cannot overflow: the callers' deltas have at most 32 bits of magnitude and the serials lie far
  // below the 64-bit limit.
  int64_t target = now + delta;
  int ok = 1;
  if (target > high) target = high, ok = 0;
  if (target < low) target = low, ok = 0;
  internal_from_serial(rec, unit, target);
  return ok;
}

// Moves to year/month, cutting the day to the month's length.
int internal_move_month(calltime_datetime_t* rec, int64_t months) {
  if (rec == nullptr) return 0;
  // Months counted from year 0, with January as 0. 2024-01-31 plus one month is 24289, which gives
  // year 2024 and remainder 1, February, and the day is then cut to 29.
  const int64_t index = static_cast<int64_t>(rec->year) * 12 + (rec->month - 1) + months;
  const int64_t year = index / 12;
  // Tested before any field is written, so a refused move leaves the record whole. A negative
  // index is refused as well, as its remainder would not be a month.
  if (index < 0 || year < internal_first_year || year > internal_last_year) return 0;
  const uint32_t month = static_cast<uint32_t>(index % 12) + 1;
  rec->year = static_cast<uint16_t>(year);
  rec->month = static_cast<uint16_t>(month);
  const int length = internal_month_length(month, static_cast<uint32_t>(year));
  if (rec->day > length) rec->day = static_cast<uint16_t>(length);
  internal_set_weekday(rec);
  return 1;
}

int internal_move_years(calltime_datetime_t* rec, int64_t years) {
  if (rec == nullptr) return 0;
  // Added in 64 bits, so a large `years` cannot wrap back into the accepted range.
  const int64_t year = rec->year + years;
  if (year < internal_first_year || year > internal_last_year) return 0;
  rec->year = static_cast<uint16_t>(year);
  // 29 February is the one date that can vanish when only the year changes.
  if (rec->month == 2 && rec->day == 29 && !internal_leap(rec->year)) rec->day = 28;
  internal_set_weekday(rec);
  return 1;
}

// struct tm counts years from 1900 and months from 0; its weekday already starts at Sunday as 0.
void internal_fill_from_tm(calltime_datetime_t* rec, const struct tm& t) {
  rec->year = static_cast<uint16_t>(t.tm_year + 1900);
  rec->month = static_cast<uint16_t>(t.tm_mon + 1);
  rec->day = static_cast<uint16_t>(t.tm_mday);
  rec->day_of_week = static_cast<uint16_t>(t.tm_wday);
  rec->hour = static_cast<uint16_t>(t.tm_hour);
  rec->minute = static_cast<uint16_t>(t.tm_min);
  rec->second = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);  // a leap second is stored as 59
}

}  // namespace

namespace {

// Null means the real clock. Readers load a hook once into a local, so the pointer they test is
// the one they call.
std::atomic<int (*)(uint32_t*)> internal_test_tick{nullptr};
std::atomic<int (*)(uint64_t*)> internal_test_seconds{nullptr};

}  // namespace

void calltime_test_set_clock(int (*tick)(uint32_t* out), int (*seconds)(uint64_t* out)) {
  // One null argument drops both hooks, so a test never mixes a false tick with real seconds.
  const bool both = tick != nullptr && seconds != nullptr;
  internal_test_tick.store(both ? tick : nullptr);
  internal_test_seconds.store(both ? seconds : nullptr);
}

int calltime_tick_now(uint32_t* out) {
  if (out == nullptr) return 0;
  if (const auto hook = internal_test_tick.load(); hook != nullptr) return hook(out) != 0 ? 1 : 0;
  platform_timebase_t base;
  // A zero denominator would make the division below fault.
  if (platform_mach_timebase_info(&base) != 0 || base.denom == 0) return 0;
  const uint64_t now = platform_mach_absolute_time();
  // The timebase fraction turns clock units into nanoseconds; the product may pass 64 bits, hence
  // the 128-bit type. With a fraction of 125/3, 24000000 units are 1000000000 ns, stored as 1000
  // ms.
  const unsigned __int128 scaled = static_cast<unsigned __int128>(now) * base.numer / base.denom;
  *out = static_cast<uint32_t>(static_cast<uint64_t>(scaled / 1000000u));
  return 1;
}

int calltime_timestamp_now(uint64_t* out) {
  if (out == nullptr) return 0;
  // The hook's value goes out as it is, without the clamp below.
  if (const auto hook = internal_test_seconds.load(); hook != nullptr) return hook(out) != 0 ? 1 : 0;
  struct timeval tv;
  if (platform_gettimeofday(&tv) != 0) return 0;
  // Kept signed so that a clock set before 1970 gives 0; cast first, it would look huge and clamp
  // to the maximum.
  const int64_t s = tv.tv_sec;
  *out = s < 0 ? 0 : (static_cast<uint64_t>(s) > calltime_timestamp_max ? calltime_timestamp_max : static_cast<uint64_t>(s));
  return 1;
}

int calltime_timestamp_inc(uint64_t* ts, uint32_t n) {
  if (ts == nullptr) return 0;
  // The sum is 64 bits wide, so a timestamp within the limit plus any `n` cannot wrap before the
  // clamp.
  const uint64_t v = *ts + n;
  *ts = v > calltime_timestamp_max ? calltime_timestamp_max : v;
  return 1;
}

// Compares before subtracting, since the unsigned difference would wrap: 5 less 10 gives 0.
int calltime_timestamp_dec(uint64_t* ts, uint32_t n) {
  if (ts == nullptr) return 0;
  *ts = *ts < n ? 0 : *ts - n;
  return 1;
}

int calltime_datetime_now(calltime_datetime_t* rec) {
  if (rec == nullptr) return 0;
  uint64_t ts;
  if (!calltime_timestamp_now(&ts)) return 0;
  return calltime_datetime_from_timestamp(rec, ts);
}

int calltime_datetime_from_timestamp(calltime_datetime_t* rec, uint64_t ts) {
  if (rec == nullptr) return 0;
  const time_t t = static_cast<time_t>(ts > calltime_timestamp_max ? calltime_timestamp_max : ts);
  // Broken down into a local first, so a failed conversion leaves `rec` untouched.
  struct tm parts;
  if (platform_gmtime_r(&t, &parts) == nullptr) return 0;
  internal_fill_from_tm(rec, parts);
  return 1;
}

// Does not validate the record: timegm carries fields that are out of range, so 31 February 2023
// counts as 3 March. Dates past the limit, such as 2100-01-01, give calltime_timestamp_max.
int calltime_timestamp_from_datetime(uint64_t* ts, const calltime_datetime_t* rec) {
  if (ts == nullptr || rec == nullptr) return 0;
  struct tm parts {};
  parts.tm_year = rec->year - 1900;
  parts.tm_mon = rec->month - 1;
  parts.tm_mday = rec->day;
  parts.tm_hour = rec->hour;
  parts.tm_min = rec->minute;
  parts.tm_sec = rec->second;
  const time_t t = platform_timegm(&parts);
  *ts = t < 0 ? 0 : (static_cast<uint64_t>(t) > calltime_timestamp_max ? calltime_timestamp_max : static_cast<uint64_t>(t));
  return 1;
}

// Reads the system clock directly; the test hooks have no effect here.
int calltime_local_shift_now(int32_t* out) {
  if (out == nullptr) return 0;
  struct timeval tv;
  if (platform_gettimeofday(&tv) != 0) return 0;
  const time_t now = tv.tv_sec;
  struct tm utc, local;
  if (platform_gmtime_r(&now, &utc) == nullptr || platform_localtime_r(&now, &local) == nullptr) return 0;
  int utc_hour = utc.tm_hour, local_hour = local.tm_hour;
  // The days are compared only for equality, because at a month's turn the later day has the
  // smaller number. UTC 23:00 on the 31st against local 01:00 on the 1st lifts 1 to 25, giving
  // 7200; UTC 02:00 against local 21:00 the day before lifts 2 to 26, giving -18000.
  if (utc.tm_mday != local.tm_mday) {
    // The two sides stand on different days: the one on the earlier day has the
    // smaller hour once the day turned, so lift the smaller hour by a day.
    if (utc_hour < local_hour) utc_hour += 24; else local_hour += 24;
  }
  *out = (local_hour - utc_hour) * 3600 + (local.tm_min - utc.tm_min) * 60;
  return 1;
}

int calltime_datetime_is_valid(const calltime_datetime_t* rec) {
  if (rec == nullptr) return 0;
  if (rec->year < internal_first_year || rec->year > internal_last_year) return 0;
  // Must precede the length check, which indexes the month table.
  if (rec->month < 1 || rec->month > 12 || rec->day < 1) return 0;
  if (rec->day > internal_month_length(rec->month, rec->year)) return 0;
  if (rec->hour > 23 || rec->minute > 59 || rec->second > 59) return 0;
  return calltime_day_of_week(rec->day, rec->month, rec->year) == rec->day_of_week ? 1 : 0;
}

int calltime_datetime_compare_value(const calltime_datetime_t* a, const calltime_datetime_t* b) {
  // -2 is no ordering: a caller that tests for a result below zero must rule out null first.
  if (a == nullptr || b == nullptr) return -2;
  // Most significant field first, so the first difference decides. The weekday cannot decide
  // between valid records, as equal dates have equal weekdays.
  const uint16_t av[7] = {a->year, a->month, a->day, a->day_of_week, a->hour, a->minute, a->second};
  const uint16_t bv[7] = {b->year, b->month, b->day, b->day_of_week, b->hour, b->minute, b->second};
  for (int i = 0; i < 7; ++i) {
    if (av[i] != bv[i]) return av[i] < bv[i] ? -1 : 1;
  }
  return 0;
}

// Also 0 for leap years outside the range, such as 1968.
int calltime_is_leap_year(uint32_t year) {
  return year >= internal_first_year && year <= internal_last_year && internal_leap(year) ? 1 : 0;
}

int calltime_max_days_of_month(uint32_t month, uint32_t year) {
  if (month < 1 || month > 12 || year < internal_first_year || year > internal_last_year) return 0;
  return internal_month_length(month, year);
}

int calltime_day_of_week(uint32_t day, uint32_t month, uint32_t year) {
  if (year < internal_first_year || year > internal_last_year || month < 1 || month > 12) return -1;
  if (day < 1 || static_cast<int>(day) > internal_month_length(month, year)) return -1;
  // Counts days with 0001-01-01, a Monday, as day 1, so the remainder by 7 is 0 on Sundays. For
  // 1970-01-01: 718685 + 492 - 19 + 4 + 1 = 719163, remainder 4, Thursday.
  const uint64_t y = year - 1;
  uint64_t days = 365 * y + y / 4 - y / 100 + y / 400 + day;
  for (uint32_t m = 1; m < month; ++m) days += internal_month_length(m, year);
  return static_cast<int>(days % 7);
}

// Not always undone by the opposite step: 2024-02-29 goes to 2025-02-28 and back to 2024-02-28.
int calltime_datetime_inc_year(calltime_datetime_t* rec) { return internal_move_years(rec, 1); }
int calltime_datetime_dec_year(calltime_datetime_t* rec) { return internal_move_years(rec, -1); }
int calltime_datetime_inc_month(calltime_datetime_t* rec) { return internal_move_month(rec, 1); }
int calltime_datetime_dec_month(calltime_datetime_t* rec) { return internal_move_month(rec, -1); }

// A failed single step leaves the record as it was; at a bound the clamped
// serial equals the current one, so internal_step changes nothing.
int calltime_datetime_inc_day(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::day, 1); }
int calltime_datetime_dec_day(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::day, -1); }
int calltime_datetime_inc_hour(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::hour, 1); }
int calltime_datetime_dec_hour(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::hour, -1); }
int calltime_datetime_inc_minute(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::minute, 1); }
int calltime_datetime_dec_minute(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::minute, -1); }
int calltime_datetime_inc_second(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::second, 1); }
int calltime_datetime_dec_second(calltime_datetime_t* rec) { return internal_step(rec, internal_unit::second, -1); }

int calltime_datetime_inc_years(calltime_datetime_t* rec, uint32_t n) { return internal_move_years(rec, n); }
// Widened before negating, here and in the other dec functions: negated as uint32_t, 1 would
// become a step of 4294967295 forward.
int calltime_datetime_dec_years(calltime_datetime_t* rec, uint32_t n) { return internal_move_years(rec, -static_cast<int64_t>(n)); }
// The day is cut once, at the final month: 2023-01-31 plus 2 months is 31 March, while two single
// steps pass through 28 February and end on 28 March.
int calltime_datetime_inc_months(calltime_datetime_t* rec, uint32_t n) { return internal_move_month(rec, n); }
int calltime_datetime_dec_months(calltime_datetime_t* rec, uint32_t n) { return internal_move_month(rec, -static_cast<int64_t>(n)); }

// Unlike the month and year moves, a step too far still moves the record: 9999-12-30 plus 5 days
// returns 0 and leaves 9999-12-31.
int calltime_datetime_inc_days(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::day, n); }
int calltime_datetime_dec_days(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::day, -static_cast<int64_t>(n)); }
int calltime_datetime_inc_hours(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::hour, n); }
int calltime_datetime_dec_hours(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::hour, -static_cast<int64_t>(n)); }
int calltime_datetime_inc_minutes(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::minute, n); }
int calltime_datetime_dec_minutes(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::minute, -static_cast<int64_t>(n)); }
int calltime_datetime_inc_seconds(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::second, n); }
int calltime_datetime_dec_seconds(calltime_datetime_t* rec, uint32_t n) { return internal_step(rec, internal_unit::second, -static_cast<int64_t>(n)); }
