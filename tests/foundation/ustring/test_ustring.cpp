/*
 * Exercises the ustring unit through its handle functions: which code points a string admits, how
 * limits and capacity behave, and what searching, copying, filtering and converting do at their
 * edges. Strings made with make() are recorded and destroyed in TearDown, which then compares the
 * heap with its size at SetUp, so a leak fails the test that caused it. Values go in through set()
 * and come back through get() for comparison. Tables of small cases drive many of the tests, and
 * the last one repeats the changing operations while successive allocations fail.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "release_watch.h"
#include "rootclass/rootclass.h"
#include "testkit.h"
#include "ustring/ustring.h"

namespace {

using text = std::u32string;

class Ustring : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(ustring)};
  // Handles given out by make(). TearDown expects each destroy to return 1, so a test must not
  // destroy one of these itself; a test that needs a dead handle creates it directly.
  std::vector<ustring_object_t> made_;
  uint64_t heap_at_start_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Read once the units are up, so their own memory is not counted as a leak.
    heap_at_start_ = testkit_heap_bytes();
  }
  void TearDown() override {
    // The strings must go before the heap is compared, or their memory would count as leaked.
    for (ustring_object_t s : made_) EXPECT_EQ(ustring_object_destroy(s), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_at_start_);
  }

  // The string lives until TearDown, so make(U"x") can stand directly in an argument list without
  // being kept. The check is an EXPECT because a function that returns a value cannot use ASSERT.
  ustring_object_t make(const text& value = U"") {
    const ustring_object_t s = ustring_object_create();
    EXPECT_NE(s, 0u);
    made_.push_back(s);
    set(s, value);
    return s;
  }
  // Replaces the whole value. An empty text has to go through ustring_clear, because loading a
  // buffer of zero items is refused; that path also resets the minimum capacity to 0.
  static void set(ustring_object_t s, const text& value) {
    if (value.empty()) {
      ASSERT_EQ(ustring_clear(s), 1);
      return;
    }
    std::vector<uint32_t> items(value.begin(), value.end());
    // The last argument chooses the mode: 0 replaces the value, 1 appends to it.
    ASSERT_EQ(ustring_load_from_buffer(s, {static_cast<uint32_t>(items.size()), items.data()}, 0), 1);
  }
  // Copies the items out, so a snapshot stays valid while the string changes. A null pointer means
  // a bad handle and yields a marker text, which makes the comparison fail readably instead of
  // crashing.
  static text get(ustring_object_t s) {
    int32_t n = 0;
    const uint32_t* items = ustring_get_data(s, &n);
    if (items == nullptr) return U"<bad>";
    return text(items, items + n);
  }
};

// Makes a text printable for failure messages. ASCII stays as it is; other code points become U+
// and their decimal value, so U+00E9 prints as U+233.
std::string utf8(const text& t) {
  std::string out;
  for (char32_t c : t) {
    if (c < 0x80) out += static_cast<char>(c);
    else out += "U+" + std::to_string(static_cast<uint32_t>(c));
  }
  return out;
}

TEST_F(Ustring, AcceptsOnlyTheAllowedCharacters) {
  // The values sit on the edges of the gaps: 0xD7FF and 0xE000 enclose the surrogates, 0xFDCF and
  // 0xFDF0 the noncharacters 0xFDD0 to 0xFDEF, and 0xFFFD, 0x1FFFD and 0x10FFFD come just before
  // the last two code points of their planes.
  const uint32_t accepted[] = {0x09,   0x0A,   0x0D,    0x20,    0xD7FF,  0xE000,   0xFDCF,
                               0xFDF0, 0xFFFD, 0x10000, 0x1FFFD, 0xFFFFD, 0x10FFFD, 0xF8FF};
  const uint32_t refused[] = {0x00,   0x08,   0x0B,    0x1F,    0xD800,   0xDFFF,   0xFDD0,      0xFDEF,
                              0xFFFE, 0xFFFF, 0x1FFFE, 0x1FFFF, 0x10FFFE, 0x10FFFF, 0x110000, 0xFFFFFFFF,
                              0x80000000};
  const ustring_object_t s = make();
  for (uint32_t c : accepted) {
    EXPECT_EQ(ustring_is_unicode_char(c), 1) << std::hex << c;
    EXPECT_EQ(ustring_char_extend(s, c), 1) << std::hex << c;
  }
  // The snapshot holds the 14 accepted code points; the refused calls below must leave exactly
  // these.
  const text before = get(s);
  for (uint32_t c : refused) {
    EXPECT_EQ(ustring_is_unicode_char(c), 0) << std::hex << c;
    EXPECT_EQ(ustring_char_extend(s, c), 0) << std::hex << c;
  }
  EXPECT_EQ(get(s), before);
  // All or nothing for several code points.
  EXPECT_EQ(ustring_multi_char_extend3(s, 'a', 'b', 0xFFFE), 0);
  // The bad code point is last in the call above and first here, so a check that runs while
  // appending would leave a stray 'a' in one of them.
  EXPECT_EQ(ustring_multi_char_extend2(s, 0xD800, 'a'), 0);
  EXPECT_EQ(get(s), before);
  EXPECT_EQ(ustring_multi_char_extend2(s, 'a', 'b'), 1);
  EXPECT_EQ(ustring_multi_char_extend3(s, 'c', 'd', 'e'), 1);
  EXPECT_EQ(get(s), before + U"abcde");
  // The valid 'x' comes first, so the buffer must be checked as a whole before anything is stored.
  // Both modes are tried, since replacing could also lose the old value.
  std::vector<uint32_t> bad = {'x', 0x0B};
  EXPECT_EQ(ustring_load_from_buffer(s, {2, bad.data()}, 1), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, {2, bad.data()}, 0), 0);
  EXPECT_EQ(get(s), before + U"abcde");
}

TEST_F(Ustring, PrivateAndDigitTests) {
  // Edges of the three private ranges: 0xE000 to 0xF8FF, 0xF0000 to 0xFFFFD and 0x100000 to
  // 0x10FFFD. The neighbours 0xDFFF, 0xF900 and 0xEFFFF must not count.
  struct {
    uint32_t c;
    int is_private;
  } privates[] = {{0xE000, 1}, {0xF8FF, 1}, {0xF900, 0}, {0xDFFF, 0}, {0xF0000, 1}, {0xFFFFD, 1},
                  {0xEFFFF, 0}, {0x100000, 1}, {0x10FFFD, 1}, {'a', 0}};
  for (const auto& c : privates) EXPECT_EQ(ustring_is_private_char(c.c), c.is_private) << std::hex << c.c;
  EXPECT_EQ(ustring_int_to_hexadecimal_char(11), U'B');
  // A number that is no single digit gives '0' rather than an error, here 16 and -1 for
  // hexadecimal and 10 for decimal.
  EXPECT_EQ(ustring_int_to_hexadecimal_char(16), U'0');
  EXPECT_EQ(ustring_int_to_hexadecimal_char(-1), U'0');
  EXPECT_EQ(ustring_int_to_decimal_char(9), U'9');
  EXPECT_EQ(ustring_int_to_decimal_char(10), U'0');
  EXPECT_EQ(ustring_hexadecimal_char_to_int('f'), 15);
  EXPECT_EQ(ustring_hexadecimal_char_to_int('F'), 15);
  // A character that is no digit gives 0, the same as '0' does, so a caller who must tell them
  // apart has to ask the matching ustring_is_ function first.
  EXPECT_EQ(ustring_hexadecimal_char_to_int('g'), 0);
  EXPECT_EQ(ustring_decimal_char_to_int('x'), 0);
  EXPECT_EQ(ustring_decimal_char_to_int('7'), 7);
  EXPECT_EQ(ustring_is_hexadecimal_char('G'), 0);
  EXPECT_EQ(ustring_is_hexadecimal_char('a'), 1);
  EXPECT_EQ(ustring_is_alpha_char('Z'), 1);
  // '[' follows 'Z' and '@' precedes 'A' in ASCII, just as '/' and ':' enclose the decimal digits
  // below; an off-by-one range would accept one of them.
  EXPECT_EQ(ustring_is_alpha_char('['), 0);
  EXPECT_EQ(ustring_is_alpha_char('@'), 0);
  EXPECT_EQ(ustring_is_line_feed_char(0x0A), 1);
  EXPECT_EQ(ustring_is_line_feed_char(0x0D), 0);
  EXPECT_EQ(ustring_is_decimal_char('/'), 0);
  EXPECT_EQ(ustring_is_decimal_char(':'), 0);
}

TEST_F(Ustring, BadHandlesGiveZeroOrMinusOne) {
  const ustring_object_t good = make(U"abc");
  // Created directly and not through make(), because TearDown would otherwise destroy it a second
  // time and fail.
  const ustring_object_t dead = ustring_object_create();
  ASSERT_EQ(ustring_object_destroy(dead), 1);
  // Three kinds of bad handle: zero, one that was valid and is destroyed, and a number that was
  // not handed out here.
  for (ustring_object_t bad : {ustring_object_t{0}, dead, ustring_object_t{0x12345}}) {
    EXPECT_EQ(ustring_object_is(bad), 0);
    EXPECT_EQ(ustring_object_destroy(bad), 0);
    // Functions that return a length, position or count answer -1, since 0 is a real result for
    // them. Yes-or-no questions and changes answer 0, so a 0 from ustring_is_empty does not prove
    // that the string has content.
    EXPECT_EQ(ustring_length(bad), -1);
    EXPECT_EQ(ustring_is_empty(bad), 0);
    EXPECT_EQ(ustring_can_extend(bad, 0), 0);
    EXPECT_EQ(ustring_get_min_capacity(bad), -1);
    EXPECT_EQ(ustring_set_min_capacity(bad, 1), 0);
    EXPECT_EQ(ustring_clear(bad), 0);
    EXPECT_EQ(ustring_char_pos('a', bad), -1);
    EXPECT_EQ(ustring_char_pos_last('a', bad), -1);
    EXPECT_EQ(ustring_char_count('a', bad), -1);
    EXPECT_EQ(ustring_private_char_count(bad), -1);
    EXPECT_EQ(ustring_pos(good, bad), -1);
    EXPECT_EQ(ustring_pos(bad, good), -1);
    EXPECT_EQ(ustring_pos_last(bad, good), -1);
    EXPECT_EQ(ustring_pos_string("a", bad), -1);
    EXPECT_EQ(ustring_same_value(good, bad), 0);
    EXPECT_EQ(ustring_full_copy(good, bad), 0);
    // The bad handle is tried as target and as source. good is the target in several of these
    // calls and must still read "abc" after the loop.
    EXPECT_EQ(ustring_full_copy(bad, good), 0);
    EXPECT_EQ(ustring_concat(good, bad), 0);
    EXPECT_EQ(ustring_char(bad, 1), 0u);
    EXPECT_EQ(ustring_ascii_log_buffer_size(bad), -1);
    EXPECT_EQ(ustring_lcase(good, bad), 0);
    EXPECT_EQ(ustring_trim_spaces(bad, good), 0);
    EXPECT_EQ(ustring_shell_expression_match(bad, good), 0);
    // The two output parameters differ on failure: ustring_get_data sets the count to -1, while
    // ustring_is_ascii leaves the index untouched.
    int32_t n = 7;
    EXPECT_EQ(ustring_get_data(bad, &n), nullptr);
    EXPECT_EQ(n, -1);
    int32_t index = 42;
    EXPECT_EQ(ustring_is_ascii(bad, &index), 0);
    EXPECT_EQ(index, 42);
  }
  EXPECT_EQ(get(good), U"abc");
}

TEST_F(Ustring, HoldsAtMostTheLimit) {
  const ustring_object_t s = make();
  std::vector<uint32_t> full(ustring_max_length, 'a');
  // A different last item shows after the refused calls that the end of the string is still in
  // place.
  full.back() = 'z';
  ASSERT_EQ(ustring_load_from_buffer(s, {static_cast<uint32_t>(full.size()), full.data()}, 0), 1);
  const ustring_object_t one = make(U"b");
  // A full string can still be extended by 0 code points but not by 1, and a negative count is
  // refused even where there is room.
  EXPECT_EQ(ustring_can_extend(s, 0), 1);
  EXPECT_EQ(ustring_can_extend(s, 1), 0);
  EXPECT_EQ(ustring_can_extend(one, -1), 0);
  EXPECT_EQ(ustring_char_extend(s, 'b'), 0);
  EXPECT_EQ(ustring_multi_char_extend2(s, 'b', 'c'), 0);
  EXPECT_EQ(ustring_concat(s, one), 0);
  EXPECT_EQ(ustring_concat(s, make()), 1);  // an empty source always fits
  EXPECT_EQ(ustring_concat_copy(s, one, 1, 1), 0);
  EXPECT_EQ(ustring_from_string(s, "x", 1), 0);
  EXPECT_EQ(ustring_from_int32(s, 5, 1), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, {1, full.data()}, 1), 0);
  EXPECT_EQ(ustring_trunc(s, ustring_max_length - 2, 1), 0);  // n + 3 passes the limit
  EXPECT_EQ(ustring_length(s), ustring_max_length);
  EXPECT_EQ(ustring_char(s, ustring_max_length), U'z');
  // Doubling a half-full string lands exactly on the limit.
  const ustring_object_t half = make();
  // Source and target are the same handle here, so the limit has to be checked against twice the
  // old length. The first doubling just fits and the second must be refused.
  ASSERT_EQ(ustring_load_from_buffer(half, {ustring_max_length / 2, full.data()}, 0), 1);
  EXPECT_EQ(ustring_concat(half, half), 1);
  EXPECT_EQ(ustring_length(half), ustring_max_length);
  EXPECT_EQ(ustring_concat(half, half), 0);
  // One item over the limit. This is a replacement, so the old value "b" must survive the refusal.
  std::vector<uint32_t> too_long(ustring_max_length + 1, 'a');
  EXPECT_EQ(ustring_load_from_buffer(one, {static_cast<uint32_t>(too_long.size()), too_long.data()}, 0), 0);
  EXPECT_EQ(get(one), U"b");
}

TEST_F(Ustring, CapacityMovesInStepsOf32) {
  const ustring_object_t s = make();
  // The string exists but holds no array yet, so differences from this point measure the array
  // alone.
  const uint64_t empty = testkit_heap_bytes();
  auto array = [&] { return testkit_heap_bytes() - empty; };
  struct {
    int32_t length;
    uint64_t bytes;
  } steps[] = {{1, 128}, {32, 128}, {33, 256}, {64, 256}, {65, 384}, {32, 128}, {0, 0}};
  // Four bytes a code point, with the length rounded up to a multiple of 32: 33 becomes 64 code
  // points, or 256 bytes. Going from 65 down to 32 shows the array shrinking, and length 0 gives
  // it back altogether.
  for (const auto& step : steps) {
    set(s, text(step.length, U'x'));
    EXPECT_EQ(array(), step.bytes) << step.length;
  }
  // The minimum is rounded up as well, 100 to 128, and the array of 512 bytes is allocated at once
  // although the string is empty.
  EXPECT_EQ(ustring_set_min_capacity(s, 100), 1);
  EXPECT_EQ(ustring_get_min_capacity(s), 128);
  EXPECT_EQ(array(), 512u);
  set(s, text(200, U'x'));
  EXPECT_EQ(array(), 896u);  // 224 code points
  // This clear falls back to the reserved 128 code points, 512 bytes, instead of giving the array
  // back.
  EXPECT_EQ(ustring_clear_keep_min_capacity(s), 1);
  EXPECT_EQ(ustring_length(s), 0);
  EXPECT_EQ(array(), 512u);
  EXPECT_EQ(ustring_get_min_capacity(s), 128);
  EXPECT_EQ(ustring_set_min_capacity(s, 128), 1);
  // A minimum over the limit is refused, and the earlier one of 128 stays.
  EXPECT_EQ(ustring_set_min_capacity(s, ustring_max_length + 1), 0);
  EXPECT_EQ(ustring_get_min_capacity(s), 128);
  // Lowering the minimum shrinks the array at once: 1 rounds up to 32 code points, 128 bytes.
  EXPECT_EQ(ustring_set_min_capacity(s, 1), 1);
  EXPECT_EQ(ustring_get_min_capacity(s), 32);
  EXPECT_EQ(array(), 128u);
  // The ordinary clear drops the reservation together with the array.
  EXPECT_EQ(ustring_clear(s), 1);
  EXPECT_EQ(ustring_get_min_capacity(s), 0);
  EXPECT_EQ(array(), 0u);
}

// A secret clear overwrites the whole array: the spare capacity past the
// length keeps what a longer earlier value left there. The watch shows the
// array as the heap gets it back; a plain clear shows what it would keep.
TEST_F(Ustring, ClearSecureWipesTheWholeArray) {
  const text secret = U"Kx9rT4vQ2mZ8pL6wN3jH7cY5bF1dG0sA\u00e9\U0001F512";
  // The pattern begins at the ninth code point, past the 4 that one variant keeps, so shortening
  // the string leaves it whole in the spare capacity.
  std::vector<std::string> patterns = testkit_release_watch::forms("2mZ8pL6wN3jH7cY5");
  struct row {
    const char* name;
    int (*clear)(ustring_object_t);
    int holding;
  };
  // The plain row is the control: it expects the text to be found in the released array, which
  // proves that the watch would see it if the secure clear left it there.
  const row rows[] = {{"secure", ustring_clear_secure, 0}, {"plain", ustring_clear, 1}};
  for (const row& r : rows) {
    for (const int32_t kept : {0, 4}) {
      const ustring_object_t s = make();
      // A minimum of 96 holds the 34 code points and keeps the array in place when the string is
      // cut to 4. Without it the cut could move the value to a smaller array, and the tail would
      // leave the heap before the watch starts.
      ASSERT_EQ(ustring_set_min_capacity(s, 96), 1);
      set(s, secret);
      // Shortened in place: the secret's tail stays in the spare capacity.
      if (kept > 0) {
        ASSERT_EQ(ustring_copy(s, s, 1, kept), 1);
      }
      // Started only now, so that the single release it counts is the one made by the clear.
      const testkit_release_watch watch(patterns);
      EXPECT_EQ(r.clear(s), 1);
      EXPECT_EQ(ustring_length(s), 0);
      EXPECT_EQ(ustring_get_min_capacity(s), 0);
      EXPECT_EQ(watch.released(), 1) << r.name << " " << kept;
      EXPECT_EQ(watch.holding(1), r.holding) << r.name << ", " << kept << " kept: the array went back holding the secret";
    }
  }
  EXPECT_EQ(ustring_clear_secure(0), 0);
  // A string without an array has nothing to wipe, and the clear still succeeds.
  EXPECT_EQ(ustring_clear_secure(make()), 1);
}

TEST_F(Ustring, CopyClampsItsRange) {
  // Positions count from 1. A start below 1 fails and changes nothing; a start past the end, or a
  // count of 0 or less, succeeds with an empty range. A count that runs over is cut, so {4, 100}
  // on "abcde" gives "de".
  struct {
    int32_t start, count;
    int result;
    text expected;
  } cases[] = {
      {0, 1, 0, U"old"},  {-1, 1, 0, U"old"}, {4, 100, 1, U"de"}, {6, 1, 1, U""},  {1, 0, 1, U""},
      {1, -3, 1, U""},    {2, 2, 1, U"bc"},   {1, 5, 1, U"abcde"}, {5, 1, 1, U"e"},
  };
  const ustring_object_t src = make(U"abcde");
  const ustring_object_t empty = make();
  for (const auto& c : cases) {
    const ustring_object_t d = make(U"old");
    EXPECT_EQ(ustring_copy(d, src, c.start, c.count), c.result) << c.start << "," << c.count;
    EXPECT_EQ(get(d), c.expected) << c.start << "," << c.count;
    // The same range appended.
    const ustring_object_t a = make(U"old");
    EXPECT_EQ(ustring_concat_copy(a, src, c.start, c.count), c.result) << c.start << "," << c.count;
    // An empty range appends nothing and still returns 1, so "old" stays whether the call failed
    // or had nothing to add.
    EXPECT_EQ(get(a), c.result ? U"old" + c.expected : U"old") << c.start << "," << c.count;
    // Onto itself: the range moves down in place.
    const ustring_object_t self = make(U"abcde");
    // With {4, 100} the "de" moves to the front of the same array, so the code must handle source
    // and target in one block.
    EXPECT_EQ(ustring_copy(self, self, c.start, c.count), c.result);
    EXPECT_EQ(get(self), c.result ? c.expected : U"abcde");
  }
  const ustring_object_t d = make(U"old");
  EXPECT_EQ(ustring_copy(d, empty, 1, 1), 1);
  EXPECT_EQ(get(d), U"");
  // Appending a range of the string to itself.
  const ustring_object_t self = make(text(40, U'a') + U"xyz");
  // Position 41 is the 'x' after the forty a's. The three items are read from the string that is
  // growing, and must be the ones it held before the call.
  EXPECT_EQ(ustring_concat_copy(self, self, 41, 3), 1);
  EXPECT_EQ(get(self), text(40, U'a') + U"xyzxyz");
}

TEST_F(Ustring, CopiesAndJoins) {
  const ustring_object_t a = make(U"ab");
  const ustring_object_t b = make(U"cd");
  EXPECT_EQ(ustring_full_copy(a, a), 1);
  EXPECT_EQ(ustring_concat(a, b), 1);
  EXPECT_EQ(get(a), U"abcd");
  // Appending a string to itself must stop at the old length of 4, giving 8, and not follow the
  // length as it grows.
  EXPECT_EQ(ustring_concat(a, a), 1);
  EXPECT_EQ(get(a), U"abcdabcd");
  EXPECT_EQ(ustring_full_copy(b, a), 1);
  EXPECT_EQ(get(b), U"abcdabcd");
  // Copying an empty string succeeds and empties the target, unlike loading an empty buffer, which
  // is refused.
  EXPECT_EQ(ustring_full_copy(b, make()), 1);
  EXPECT_EQ(ustring_is_empty(b), 1);
  EXPECT_EQ(ustring_is_empty(a), 0);
}

TEST_F(Ustring, ComparesValues) {
  // '[' and '{' differ by 0x20, just as 'A' and 'a' do, so folding by that bit alone would wrongly
  // make them equal.
  struct {
    text a, b;
    int same, same_lcase;
  } cases[] = {
      {U"", U"", 1, 1},       {U"abc", U"abc", 1, 1}, {U"Abc", U"aBC", 0, 1}, {U"ab", U"abc", 0, 0},
      {U"\u00C9", U"\u00E9", 0, 0},  // only A-Z fold
      {U"[", U"{", 0, 0},
  };
  for (const auto& c : cases) {
    const ustring_object_t a = make(c.a), b = make(c.b);
    EXPECT_EQ(ustring_same_value(a, b), c.same) << utf8(c.a) << " vs " << utf8(c.b);
    EXPECT_EQ(ustring_same_value_lcase(a, b), c.same_lcase) << utf8(c.a) << " vs " << utf8(c.b);
  }
  const ustring_object_t a = make(U"x");
  EXPECT_EQ(ustring_same_value(a, a), 1);
}

TEST_F(Ustring, ComparesWithCStrings) {
  // The C string is not decoded as UTF-8: the two bytes of an e with acute accent do not equal the
  // single code point U+00E9. Prefixes are tried in both directions, so the comparison must check
  // that both sides end together, and a null pointer equals nothing.
  struct {
    text s;
    const char* c;
    int same, same_lcase;
  } cases[] = {
      {U"", "", 1, 1},          {U"a", "", 0, 0},         {U"", "a", 0, 0},
      {U"Abc", "aBC", 0, 1},    {U"abc", "abc", 1, 1},    {U"ab", "abc", 0, 0},
      {U"abc", "ab", 0, 0},     {U"a\tb", "a\tb", 1, 1},  {U"\u00E9", "\xC3\xA9", 0, 0},
      {U"a", "a\x01", 0, 0},
      {U"ab", nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    const ustring_object_t s = make(c.s);
    EXPECT_EQ(ustring_same_string(s, c.c), c.same) << utf8(c.s);
    EXPECT_EQ(ustring_same_string_lcase(s, c.c), c.same_lcase) << utf8(c.s);
  }
}

TEST_F(Ustring, SearchesCharacters) {
  // Eight code points, the last two private, one of them beyond 0xFFFF.
  const ustring_object_t s = make(U"abcabc\uE000\U0010FFFD");
  const ustring_object_t empty = make();
  EXPECT_EQ(ustring_char_pos('b', s), 2);
  EXPECT_EQ(ustring_char_pos_last('b', s), 5);
  // Positions count from 1, which leaves 0 free for "not found"; -1 is kept for a bad handle.
  EXPECT_EQ(ustring_char_pos('z', s), 0);
  EXPECT_EQ(ustring_char_pos_last('z', s), 0);
  EXPECT_EQ(ustring_char_count('c', s), 2);
  EXPECT_EQ(ustring_private_char_count(s), 2);
  EXPECT_EQ(ustring_char_pos_last('a', empty), 0);
  EXPECT_EQ(ustring_char_count('a', empty), 0);
  // Index 0 and index 9, one past the end, both give 0. That cannot be mistaken for content,
  // because the code point 0 is not allowed in a string.
  EXPECT_EQ(ustring_char(s, 0), 0u);
  EXPECT_EQ(ustring_char(s, 1), U'a');
  EXPECT_EQ(ustring_char(s, 8), 0x10FFFDu);
  EXPECT_EQ(ustring_char(s, 9), 0u);
}

TEST_F(Ustring, SearchesStrings) {
  // Matches may overlap when looking from the end: "aa" in "aaaa" is first at 1 and last at 3,
  // which is 4 - 2 + 1. An empty needle is not found, even though it would fit anywhere.
  struct {
    text needle, hay;
    int32_t first, last;
  } cases[] = {
      {U"", U"abc", 0, 0},    {U"abc", U"", 0, 0},     {U"abcd", U"abc", 0, 0},  {U"aa", U"aaaa", 1, 3},
      {U"bc", U"abcbc", 2, 4}, {U"x", U"abc", 0, 0},    {U"abc", U"abc", 1, 1},   {U"c", U"abc", 3, 3},
      {U"ab", U"aab", 2, 2},
  };
  for (const auto& c : cases) {
    const ustring_object_t n = make(c.needle), h = make(c.hay);
    EXPECT_EQ(ustring_pos(n, h), c.first) << utf8(c.needle) << " in " << utf8(c.hay);
    EXPECT_EQ(ustring_pos_last(n, h), c.last) << utf8(c.needle) << " in " << utf8(c.hay);
  }
  const ustring_object_t s = make(U"abc");
  // A string contains itself at position 1, so the same handle may be given as needle and as text.
  EXPECT_EQ(ustring_pos(s, s), 1);
  EXPECT_EQ(ustring_pos_last(s, s), 1);
  // -1 marks a needle that cannot be used, null or with a character outside the allowed ASCII, and
  // 0 one that does not occur. The byte 0xC3 gives 0 in an empty text but -1 in "abc".
  struct {
    const char* needle;
    text hay;
    int32_t result;
  } cstrings[] = {
      {nullptr, U"abc", -1}, {"", U"abc", 0},     {"a", U"", 0},      {"\xC3", U"", 0},  // emptiness first
      {"\xC3", U"abc", -1},  {"\x01", U"abc", -1}, {"bc", U"abcbc", 2}, {"abcd", U"abc", 0},
      {"zz", U"abc", 0},
  };
  for (const auto& c : cstrings) {
    EXPECT_EQ(ustring_pos_string(c.needle, make(c.hay)), c.result) << (c.needle ? c.needle : "null");
  }
}

TEST_F(Ustring, TellsAscii) {
  int32_t index = -5;
  EXPECT_EQ(ustring_is_ascii(make(U"ab\u00E9"), &index), 0);
  // This index counts from 0, unlike the positions of the search functions: the third code point
  // gives 2.
  EXPECT_EQ(index, 2);
  EXPECT_EQ(ustring_is_ascii(make(U"ab\u00E9"), nullptr), 0);
  index = -5;
  EXPECT_EQ(ustring_is_ascii(make(U"ab\x7F"), &index), 1);
  EXPECT_EQ(ustring_is_ascii(make(), &index), 1);
  // An all-ASCII or empty string leaves the index unwritten, so it means something only after a
  // result of 0.
  EXPECT_EQ(index, -5);
}

TEST_F(Ustring, ExchangesWithBuffers) {
  const ustring_object_t s = make(U"abc");
  uint32_t out[4] = {0, 0, 0, 0};
  uint32_t written = 99;
  // A buffer of 2 for three code points is refused outright rather than filled in part, and the
  // count stays at 99.
  EXPECT_EQ(ustring_save_to_buffer(s, {2, out}, &written), 0);
  EXPECT_EQ(ustring_save_to_buffer(s, {0, out}, &written), 0);
  EXPECT_EQ(ustring_save_to_buffer(s, {4, nullptr}, &written), 0);
  EXPECT_EQ(ustring_save_to_buffer(s, {4, out}, nullptr), 0);
  EXPECT_EQ(written, 99u);
  EXPECT_EQ(ustring_save_to_buffer(s, {3, out}, &written), 1);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(out[2], U'c');
  // An empty string saves successfully with a count of 0; only the loading side refuses zero
  // items.
  EXPECT_EQ(ustring_save_to_buffer(make(), {4, out}, &written), 1);
  EXPECT_EQ(written, 0u);

  uint32_t in[2] = {'x', 'y'};
  // Zero items are refused in both modes, which is why set() clears the string for an empty text.
  EXPECT_EQ(ustring_load_from_buffer(s, {0, in}, 0), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, {0, in}, 1), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, {2, nullptr}, 1), 0);
  EXPECT_EQ(ustring_load_from_buffer(s, {2, in}, 1), 1);
  EXPECT_EQ(get(s), U"abcxy");
  EXPECT_EQ(ustring_load_from_buffer(s, {1, in + 1}, 0), 1);
  EXPECT_EQ(get(s), U"y");

  // Handing a string its own data back, after the array may have moved.
  set(s, text(40, U'q') + U"tail");
  int32_t n = 0;
  const uint32_t* own = ustring_get_data(s, &n);
  // The source lies inside the string's own array. Appending 44 code points to 44 needs 88, more
  // than the 64 the array holds, so it must grow, and the items have to be read correctly although
  // the old address may be gone.
  EXPECT_EQ(ustring_load_from_buffer(s, {static_cast<uint32_t>(n), const_cast<uint32_t*>(own)}, 1), 1);
  EXPECT_EQ(get(s), text(40, U'q') + U"tail" + text(40, U'q') + U"tail");
  // Fetched again, because the append may have moved the array and left the earlier pointer stale.
  own = ustring_get_data(s, &n);
  // Replaces the string by a part of itself: the source starts at offset 40, the "tail" of the
  // first half, and overlaps the place it is written to.
  EXPECT_EQ(ustring_load_from_buffer(s, {4, const_cast<uint32_t*>(own) + 40}, 0), 1);
  EXPECT_EQ(get(s), U"tail");
}

TEST_F(Ustring, ResizesForWritersAndKeepsThePrefix) {
  const ustring_object_t s = make(U"abc");
  uint32_t* items = nullptr;
  // Each refusal, for a missing output pointer, a length out of range or a bad handle, must leave
  // the value alone.
  EXPECT_EQ(ustring_resize_for_write(s, 5, nullptr), 0);
  EXPECT_EQ(ustring_resize_for_write(s, -1, &items), 0);
  EXPECT_EQ(ustring_resize_for_write(s, ustring_max_length + 1, &items), 0);
  EXPECT_EQ(ustring_resize_for_write(0, 5, &items), 0);
  EXPECT_EQ(get(s), U"abc");
  ASSERT_EQ(ustring_resize_for_write(s, 40, &items), 1);
  // Growing keeps the first three items; the caller has to write the new ones, 3 to 39, before the
  // string is read.
  for (int i = 3; i < 40; ++i) items[i] = 'x';
  EXPECT_EQ(get(s), U"abc" + text(37, U'x'));
  ASSERT_EQ(ustring_resize_for_write(s, 2, &items), 1);
  EXPECT_EQ(get(s), U"ab");
  ASSERT_EQ(ustring_resize_for_write(s, 0, &items), 1);
  // A size of 0 hands out no array to write to, so a writer must not use the pointer then.
  EXPECT_EQ(items, nullptr);
  int32_t n = -5;
  EXPECT_NE(ustring_get_data(s, &n), nullptr);  // an empty string still gives a pointer
  EXPECT_EQ(n, 0);
}

// What a fill writer is told to do: scribble over the whole room, then
// hand back `result` code points of `text` (or fail with a negative result).
struct fill_order {
  text value;
  int32_t result;
  // From here on the fields are the writer's report: how often it was called, the room it was
  // offered and whether the pointer was null.
  int calls = 0;
  int32_t room_seen = -1;
  bool items_null = false;
};

// The context pointer carries the fill_order, so the order must outlive the call to ustring_fill.
int32_t fill_writer(uint32_t* items, int32_t room, void* context) {
  auto* order = static_cast<fill_order*>(context);
  ++order->calls;
  order->room_seen = room;
  order->items_null = items == nullptr;
  // Marks the whole room, so that a fill which keeps more than the reported number of items shows
  // '#' in the string.
  for (int32_t i = 0; i < room; ++i) items[i] = '#';
  // Bounded by the room, so an order may report a result of 11 for a room of 10 without writing
  // past the array.
  for (size_t i = 0; i < order->value.size() && static_cast<int32_t>(i) < room; ++i) items[i] = order->value[i];
  return order->result;
}

TEST_F(Ustring, FillsInOneCallAndDropsTheReservation) {
  // after and min_after hold whether the fill succeeds or not: once the writer has run, the old
  // value and the reservation are gone. With a room of 100 and a result of 3, just "abc" remains;
  // a result of -1, or 11 for a room of 10, leaves the string empty and returns 0.
  const struct {
    const char* name;
    text before;
    uint32_t min_capacity;
    int32_t room;
    text value;
    int32_t result;
    int expected;
    text after;
    int32_t min_after;
  } cases[] = {
      {"whole room", U"", 0, 40, text(40, U'x'), 40, 1, text(40, U'x'), 0},
      {"cut to what was written", U"old text", 0, 100, U"abc", 3, 1, U"abc", 0},
      {"reservation dropped", U"old", 300, 70, U"new", 3, 1, U"new", 0},
      {"room of zero", U"old", 64, 0, U"", 0, 1, U"", 0},
      {"failure empties", U"old", 64, 10, U"abc", -1, 0, U"", 0},
      {"more than the room is a failure", U"old", 0, 10, U"abc", 11, 0, U"", 0},
      {"largest room", U"", 0, ustring_max_length, U"z", 1, 1, U"z", 0},
  };
  for (const auto& c : cases) {
    const ustring_object_t s = make(c.before);
    ASSERT_EQ(ustring_set_min_capacity(s, c.min_capacity), 1) << c.name;
    fill_order order{c.value, c.result};
    EXPECT_EQ(ustring_fill(s, c.room, fill_writer, &order), c.expected) << c.name;
    EXPECT_EQ(order.calls, 1) << c.name;
    EXPECT_EQ(order.room_seen, c.room) << c.name;
    // With a room of 0 the writer is still called once, but gets a null pointer.
    EXPECT_EQ(order.items_null, c.room == 0) << c.name;
    EXPECT_EQ(get(s), c.after) << c.name;
    EXPECT_EQ(ustring_get_min_capacity(s), c.min_after) << c.name;
  }
}

TEST_F(Ustring, RefusedFillsNeverCallTheWriter) {
  const ustring_object_t s = make(U"kept");
  // 50 is rounded up to 64, the value that must still be there after each refusal. Unlike a writer
  // that fails, a refusal here keeps both the text and the reservation.
  ASSERT_EQ(ustring_set_min_capacity(s, 50), 1);
  const struct {
    const char* name;
    ustring_object_t string;
    int32_t room;
    ustring_fill_t fill;
  } cases[] = {
      {"bad handle", 0, 5, fill_writer},
      {"unknown handle", 0x7FFFFFFF, 5, fill_writer},
      {"no writer", s, 5, nullptr},
      {"negative room", s, -1, fill_writer},
      {"room over the limit", s, ustring_max_length + 1, fill_writer},
  };
  for (const auto& c : cases) {
    fill_order order{U"abc", 3};
    EXPECT_EQ(ustring_fill(c.string, c.room, c.fill, &order), 0) << c.name;
    EXPECT_EQ(order.calls, 0) << c.name;
    EXPECT_EQ(get(s), U"kept") << c.name;
    EXPECT_EQ(ustring_get_min_capacity(s), 64) << c.name;
  }
}

TEST_F(Ustring, ConvertsCStrings) {
  const ustring_object_t s = make(U"keep");
  EXPECT_EQ(ustring_from_string(s, nullptr, 0), 0);
  // An empty C string is valid input: appending it changes nothing, and replacing with it, as at
  // the end of the test, empties the string.
  EXPECT_EQ(ustring_from_string(s, "", 1), 1);
  EXPECT_EQ(get(s), U"keep");
  EXPECT_EQ(ustring_from_string(s, "\xC3\xA9", 0), 0);
  // The control character comes after "ok", and neither letter may be appended.
  EXPECT_EQ(ustring_from_string(s, "ok\x01", 1), 0);
  EXPECT_EQ(ustring_from_string(s, "\x7F", 1), 1);  // DEL is an allowed character
  EXPECT_EQ(ustring_from_string(s, "\t\r\n", 1), 1);
  EXPECT_EQ(get(s), U"keep\x7F\t\r\n");
  EXPECT_EQ(ustring_from_string(s, "new", 0), 1);
  EXPECT_EQ(get(s), U"new");
  EXPECT_EQ(ustring_from_string(s, "", 0), 1);
  EXPECT_EQ(get(s), U"");
}

TEST_F(Ustring, FindsAndReplacesInOnePass) {
  // The search runs from the left without overlap, so "aaa" with "aa" replaced by "b" gives "ba".
  // "aaaa" with "aa" replaced by "a" gives "aa", which is not searched again. An empty pattern
  // counts as absent and leaves the string as it is.
  struct {
    text s, pattern, replacement;
    text expected;
  } cases[] = {
      {U"Error {%code%} at {%code%}", U"{%code%}", U"42", U"Error 42 at 42"},
      {U"aaaa", U"aa", U"a", U"aa"},
      {U"x", U"x", U"xx", U"xx"},
      {U"axbxc", U"x", U"", U"abc"},
      {U"abc", U"z", U"q", U"abc"},
      {U"", U"a", U"b", U""},
      {U"abc", U"", U"b", U"abc"},
      {U"{%a%}{%b%}", U"{%a%}", U"{%a%}{%a%}", U"{%a%}{%a%}{%b%}"},  // inserted text not searched again
      {U"aaa", U"aa", U"b", U"ba"},
  };
  for (const auto& c : cases) {
    const ustring_object_t s = make(c.s);
    EXPECT_EQ(ustring_find_and_replace(s, make(c.pattern), make(c.replacement)), 1) << utf8(c.s);
    EXPECT_EQ(get(s), c.expected) << utf8(c.s);
  }
  // A pattern that does not occur: 1 even with a bad replacement.
  const ustring_object_t s = make(U"abc");
  EXPECT_EQ(ustring_find_and_replace(s, make(U"z"), 0), 1);
  // Here the pattern does occur, so the replacement is needed and the bad handle makes the call
  // fail.
  EXPECT_EQ(ustring_find_and_replace(s, make(U"b"), 0), 0);
  EXPECT_EQ(ustring_find_and_replace(s, 0, make(U"q")), 0);
  EXPECT_EQ(get(s), U"abc");
  // The same handle in several roles.
  EXPECT_EQ(ustring_find_and_replace(s, s, make(U"x")), 1);
  EXPECT_EQ(get(s), U"x");
  const ustring_object_t t = make(U"ab");
  // The string is its own replacement: the 'b' of "ab" becomes the old value "ab", giving "aab".
  // The replacement must therefore be read as it was before the change.
  EXPECT_EQ(ustring_find_and_replace(t, make(U"b"), t), 1);
  EXPECT_EQ(get(t), U"aab");
  // A result over the limit fails before anything changes.
  const ustring_object_t big = make(text(1000, U'a'));
  // 1000 matches of 1049 code points would make 1049000, over the limit. With 1048 the result is
  // 1048000 and fits, so the total must be worked out before the string is touched.
  EXPECT_EQ(ustring_find_and_replace(big, make(U"a"), make(text(1049, U'b'))), 0);
  EXPECT_EQ(get(big), text(1000, U'a'));
  EXPECT_EQ(ustring_find_and_replace(big, make(U"a"), make(text(1048, U'b'))), 1);
  EXPECT_EQ(ustring_length(big), 1048000);
}

TEST_F(Ustring, ReplacesCodePoints) {
  const ustring_object_t s = make(U"a_b_c");
  // One code point is exchanged for another, so the length stays the same.
  EXPECT_EQ(ustring_char_find_and_replace(s, '_', '-'), 1);
  EXPECT_EQ(get(s), U"a-b-c");
  // The invariant holds: a new code point outside the set is refused.
  EXPECT_EQ(ustring_char_find_and_replace(s, '-', 0xFFFE), 0);
  EXPECT_EQ(ustring_char_find_and_replace(s, '-', 0xD800), 0);
  EXPECT_EQ(get(s), U"a-b-c");
  EXPECT_EQ(ustring_char_find_and_replace(make(), 'a', 'b'), 1);
}

TEST_F(Ustring, MapsCase) {
  // '@' and '[' enclose the capitals, and '`' and '{' the small letters; a range too wide by one
  // would change them. The accented capital stays as it is in both directions, since only ASCII
  // letters are mapped.
  const ustring_object_t s = make(U"AbZ@[`{\u00C9");
  const ustring_object_t d = make(U"junk");
  EXPECT_EQ(ustring_lcase(d, s), 1);
  EXPECT_EQ(get(d), U"abz@[`{\u00C9");
  EXPECT_EQ(ustring_ucase(d, s), 1);
  EXPECT_EQ(get(d), U"ABZ@[`{\u00C9");
  EXPECT_EQ(ustring_lcase(s, s), 1);
  EXPECT_EQ(get(s), U"abz@[`{\u00C9");
  // An empty source empties the target instead of leaving the previous result in it.
  EXPECT_EQ(ustring_ucase(d, make()), 1);
  EXPECT_EQ(get(d), U"");
}

TEST_F(Ustring, Filters) {
  using filter = int (*)(ustring_object_t, ustring_object_t);
  // Trimming and collapsing act on the space alone, so tabs stay. Collapsing leaves one space of
  // each run, also at the ends, and the end-of-line filter removes carriage returns as well as
  // line feeds. U+F900 lies just past a private range and is kept.
  struct {
    const char* name;
    filter f;
    text in, out;
  } cases[] = {
      {"trim", ustring_trim_spaces, U"  a b  ", U"a b"},
      {"trim", ustring_trim_spaces, U"    ", U""},
      {"trim", ustring_trim_spaces, U"\t a ", U"\t a"},
      {"trim", ustring_trim_spaces, U"", U""},
      {"collapse", ustring_collapse_spaces, U"  a   b ", U" a b "},
      {"collapse", ustring_collapse_spaces, U"a\t\tb", U"a\t\tb"},
      {"collapse", ustring_collapse_spaces, U"   ", U" "},
      {"eol", ustring_remove_eol, U"a\r\nb\n", U"ab"},
      {"eol", ustring_remove_eol, U"\n", U""},
      {"private", ustring_remove_private_chars, U"a\uE000b\U000F0000\U0010FFFDc\uF900", U"abc\uF900"},
  };
  for (const auto& c : cases) {
    const ustring_object_t src = make(c.in);
    const ustring_object_t dst = make(U"previous content");
    // A large reservation on the target, so that the check for 0 below shows the filter dropping
    // it along with the old content.
    ASSERT_EQ(ustring_set_min_capacity(dst, 500), 1);
    EXPECT_EQ(c.f(dst, src), 1) << c.name << " " << utf8(c.in);
    EXPECT_EQ(get(dst), c.out) << c.name << " " << utf8(c.in);
    EXPECT_EQ(ustring_get_min_capacity(dst), 0) << c.name;
    EXPECT_EQ(get(src), c.in);
    // In place, also from a string long enough to shrink its array.
    const text longer = text(40, U' ') + c.in + text(40, U'x');
    const ustring_object_t self = make(c.in);
    EXPECT_EQ(c.f(self, self), 1);
    EXPECT_EQ(get(self), c.out) << c.name << " in place";
    set(self, longer);
    set(dst, U"");
    // The two-string form supplies the expected value. It must run first, because the next call
    // overwrites its source.
    EXPECT_EQ(c.f(dst, self), 1);
    EXPECT_EQ(c.f(self, self), 1);
    EXPECT_EQ(get(self), get(dst)) << c.name << " in place, long";
  }
}

TEST_F(Ustring, Truncates) {
  // The ellipsis is added only when something is cut, and on top of n: 7 of 8 gives "abcdefg...",
  // ten code points, longer than the original. 8 leaves the text whole, 0 gives just the dots, and
  // a negative n fails without a change.
  struct {
    int32_t n;
    int ellipsis;
    int result;
    text expected;
  } cases[] = {
      {6, 0, 1, U"abcdef"}, {6, 1, 1, U"abcdef..."}, {7, 1, 1, U"abcdefg..."}, {8, 1, 1, U"abcdefgh"},
      {99, 0, 1, U"abcdefgh"}, {-1, 0, 0, U"abcdefgh"}, {-1, 1, 0, U"abcdefgh"}, {0, 0, 1, U""},
      {0, 1, 1, U"..."},
  };
  for (const auto& c : cases) {
    const ustring_object_t s = make(U"abcdefgh");
    EXPECT_EQ(ustring_trunc(s, c.n, c.ellipsis), c.result) << c.n << "," << c.ellipsis;
    EXPECT_EQ(get(s), c.expected) << c.n << "," << c.ellipsis;
  }
  const ustring_object_t s = make(text(40, U'a'));
  // 30 kept and 3 dots make 33 code points, so the result no longer fits in an array of 32.
  EXPECT_EQ(ustring_trunc(s, 30, 1), 1);
  EXPECT_EQ(get(s), text(30, U'a') + U"...");
}

TEST_F(Ustring, MatchesWildcards) {
  // '?' stands for exactly one code point and '*' for a run that may be empty, yet an empty string
  // matches nothing, not even "*" or an empty pattern. Brackets and backslashes are ordinary
  // characters. "*ab*cd" on "xabcdcd" needs the second star to stretch past the first "cd", so a
  // matcher that settles on the first hit would fail.
  struct {
    text pattern, s;
    int match, match_lc;
  } cases[] = {
      {U"a?c", U"abc", 1, 1},      {U"a?c", U"ac", 0, 0},        {U"a*", U"a", 1, 1},
      {U"*", U"x", 1, 1},          {U"*", U"", 0, 0},            {U"", U"", 0, 0},
      {U"", U"a", 0, 0},           {U"*.png", U"a.png", 1, 1},   {U"*.png", U"a.pngx", 0, 0},
      {U"*b", U"ab", 1, 1},        {U"*b", U"b", 1, 1},          {U"ab*b", U"ab", 0, 0},
      {U"*a*b*", U"abaa", 0, 0},   {U"*a*b*", U"xaxbx", 1, 1},   {U"A?C", U"abc", 0, 1},
      {U"[a]", U"[a]", 1, 1},      {U"\\*", U"\\x", 1, 1},      {U"a**?", U"ab", 1, 1},
      {U"*?", U"z", 1, 1},         {U"a*c", U"abbbc", 1, 1},     {U"a*c", U"abbbd", 0, 0},
      {U"*x*", U"abc", 0, 0},      {U"?", U"ab", 0, 0},          {U"ab", U"a", 0, 0},
      {U"*ab*cd", U"xabcd", 1, 1}, {U"*ab*cd", U"xabcdcd", 1, 1}, {U"a*b*c", U"aXbYc", 1, 1},
      {U"*?*?*", U"ab", 1, 1},     {U"*?*?*", U"a", 0, 0},
  };
  for (const auto& c : cases) {
    const ustring_object_t p = make(c.pattern), s = make(c.s);
    EXPECT_EQ(ustring_shell_expression_match(p, s), c.match) << utf8(c.pattern) << " ~ " << utf8(c.s);
    EXPECT_EQ(ustring_shell_expression_match_lc(p, s), c.match_lc) << utf8(c.pattern) << " ~ " << utf8(c.s);
  }
}

TEST_F(Ustring, WritesNumbers) {
  struct {
    // 64 bits hold both the signed and the unsigned range, and is_signed picks the function. The
    // smallest int32 has no positive counterpart in 32 bits, so its digits cannot be had by simply
    // negating it.
    int64_t value;
    bool is_signed;
    text expected;
  } cases[] = {
      {-2147483648LL, true, U"-2147483648"}, {0, true, U"0"},       {7, true, U"7"},
      {2147483647, true, U"2147483647"},      {-1, true, U"-1"},     {4294967295LL, false, U"4294967295"},
      {0, false, U"0"},                       {100, false, U"100"},
  };
  for (const auto& c : cases) {
    const ustring_object_t s = make(U"x");
    const int r = c.is_signed ? ustring_from_int32(s, static_cast<int32_t>(c.value), 0)
                              : ustring_from_uint32(s, static_cast<uint32_t>(c.value), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(get(s), c.expected) << c.value;
  }
  const ustring_object_t s = make(U"x");
  // Appending adds no separator: "x", then 7, then 12 gives "x712".
  EXPECT_EQ(ustring_from_int32(s, 7, 1), 1);
  EXPECT_EQ(ustring_from_uint32(s, 12, 1), 1);
  EXPECT_EQ(get(s), U"x712");
}

TEST_F(Ustring, ReadsUnsignedNumbers) {
  // The largest value passes and one more fails. Overflow depends on the value and not on the
  // number of digits, so leading zeros are harmless. An empty string reads as 0 with success,
  // while signs, spaces and trailing letters are refused.
  struct {
    text in;
    int result;
    uint32_t value;
  } cases[] = {
      {U"4294967295", 1, 4294967295u}, {U"4294967296", 0, 0},   {U"007", 1, 7},  {U"", 1, 0},
      {U"-1", 0, 0},                   {U"+1", 0, 0},           {U" 1", 0, 0},   {U"1a", 0, 0},
      {U"99999999999999999999", 0, 0}, {U"0000000000004294967295", 1, 4294967295u},
      {U"\uFF11", 0, 0},  // a full-width digit is not a digit here
  };
  for (const auto& c : cases) {
    // 12345 is a sentinel: a failed conversion must leave the caller's variable alone.
    uint32_t value = 12345;
    EXPECT_EQ(ustring_to_uint32(make(c.in), &value), c.result) << utf8(c.in);
    EXPECT_EQ(value, c.result ? c.value : 12345u) << utf8(c.in);
  }
  EXPECT_EQ(ustring_to_uint32(make(U"1"), nullptr), 0);
}

TEST_F(Ustring, WritesTheLogForm) {
  const ustring_object_t s = make(U"a\t\u00E9\u20AC\U0001F600\r");
  // A tab stays as it is, while the carriage return and the non-ASCII code points are written in
  // quotes with an even number of hex digits, so 1F600 becomes 01F600 and D becomes 0D. The
  // lengths 1 + 1 + 6 + 8 + 10 + 6 make the 32 expected below.
  const std::string full = "a\t'U+E9''U+20AC''U+01F600''U+0D'";
  EXPECT_EQ(ustring_ascii_log_buffer_size(s), 32);
  EXPECT_EQ(static_cast<size_t>(ustring_ascii_log_buffer_size(s)), full.size());
  char buffer[64];
  uint32_t written = 0;
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(sizeof buffer, buffer, s, &written), 1);
  EXPECT_EQ(std::string(buffer, written), full);
  // Unlike ustring_save_to_buffer, a short buffer is filled as far as it goes and counts as
  // success. Ten characters end inside the second escape, after its quote and U.
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(10, buffer, s, &written), 1);
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(std::string(buffer, written), full.substr(0, 10));
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(0, buffer, s, &written), 0);
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(10, nullptr, s, &written), 0);
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(10, buffer, s, nullptr), 0);
  EXPECT_EQ(ustring_ascii_log_buffer_size(make()), 0);
  // An empty string needs no room and still succeeds with a count of 0; a buffer size of 0 is
  // refused above.
  EXPECT_EQ(ustring_ascii_log_save_to_buffer(10, buffer, make(), &written), 1);
  EXPECT_EQ(written, 0u);
}

// Every operation that changes a string, run with the n-th allocation failing
// for n = 1, 2, ... until one runs clean: a call that fails must leave the
// string exactly as it was, and none may leak.
TEST_F(Ustring, FailedAllocationsLeaveStringsAsTheyWere) {
  // 64 code points: the array is full, so every growth needs the heap.
  const text start = text(56, U'a') + U"  b  c\r\n";
  struct op {
    const char* name;
    // Receives the string under test and a second one of 74 code points, which an operation may
    // use as its source or ignore.
    std::function<int(ustring_object_t, ustring_object_t)> run;
    bool grows = true;  // needs the heap, so some n must make it fail
  };
  const op ops[] = {
      {"char_extend", [](ustring_object_t s, ustring_object_t) { return ustring_char_extend(s, 'z'); }},
      {"multi3", [](ustring_object_t s, ustring_object_t) { return ustring_multi_char_extend3(s, 'x', 'y', 'z'); }},
      {"concat", [](ustring_object_t s, ustring_object_t o) { return ustring_concat(s, o); }},
      {"concat self", [](ustring_object_t s, ustring_object_t) { return ustring_concat(s, s); }},
      {"full_copy", [](ustring_object_t s, ustring_object_t o) { return ustring_full_copy(s, o); }},
      {"copy", [](ustring_object_t s, ustring_object_t o) { return ustring_copy(s, o, 2, 60); }, false},
      {"copy self", [](ustring_object_t s, ustring_object_t) { return ustring_copy(s, s, 3, 2); }, false},
      {"concat_copy", [](ustring_object_t s, ustring_object_t o) { return ustring_concat_copy(s, o, 1, 50); }},
      {"set_min", [](ustring_object_t s, ustring_object_t) { return ustring_set_min_capacity(s, 300); }},
      {"set_min down", [](ustring_object_t s, ustring_object_t) { return ustring_set_min_capacity(s, 0); }, false},
      {"clear_keep", [](ustring_object_t s, ustring_object_t) { return ustring_clear_keep_min_capacity(s); }, false},
      {"load", [](ustring_object_t s, ustring_object_t) {
         uint32_t items[40];
         for (auto& c : items) c = 'q';
         return ustring_load_from_buffer(s, {40, items}, 1);
       }},
      {"from_string", [](ustring_object_t s, ustring_object_t) {
         return ustring_from_string(s, "0123456789012345678901234567890123456789012345678901234567890123456789", 0);
       }},
      {"find_and_replace", [](ustring_object_t s, ustring_object_t o) {
         return ustring_find_and_replace(s, s, o);
       }},
      {"replace a", [&](ustring_object_t s, ustring_object_t o) {
         // p and r are created while the failure is armed, so it may hit them instead of the
         // replacement. The call can then still return 1, since an empty pattern is accepted,
         // which is why the loop below goes by whether the failure fired. Both are destroyed here,
         // or they would show up as a leak.
         ustring_object_t p = ustring_object_create(), r = ustring_object_create();
         ustring_from_string(p, "a", 0);
         ustring_from_string(r, "xyz", 0);
         const int result = ustring_find_and_replace(s, p, r);
         ustring_object_destroy(p);
         ustring_object_destroy(r);
         return result;
       }},
      {"lcase", [](ustring_object_t s, ustring_object_t o) { return ustring_lcase(s, o); }},
      {"ucase self", [](ustring_object_t s, ustring_object_t) { return ustring_ucase(s, s); }, false},
      {"remove_eol", [](ustring_object_t s, ustring_object_t o) { return ustring_remove_eol(s, o); }},
      {"remove_eol self", [](ustring_object_t s, ustring_object_t) { return ustring_remove_eol(s, s); }, false},
      {"trim", [](ustring_object_t s, ustring_object_t o) { return ustring_trim_spaces(s, o); }},
      {"collapse self", [](ustring_object_t s, ustring_object_t) { return ustring_collapse_spaces(s, s); }, false},
      {"private", [](ustring_object_t s, ustring_object_t o) { return ustring_remove_private_chars(s, o); }},
      {"trunc", [](ustring_object_t s, ustring_object_t) { return ustring_trunc(s, 3, 0); }, false},
      {"trunc ellipsis", [](ustring_object_t s, ustring_object_t) { return ustring_trunc(s, 31, 1); }, false},
      {"from_int32", [](ustring_object_t s, ustring_object_t) { return ustring_from_int32(s, -5, 1); }},
      {"from_uint32", [](ustring_object_t s, ustring_object_t) { return ustring_from_uint32(s, 5, 0); }, false},
      {"fill", [](ustring_object_t s, ustring_object_t) {
         // The failing allocation comes before the writer has run, so the old value must survive,
         // unlike after a writer that reports failure.
         fill_order order{text(100, U'f'), 100};
         return ustring_fill(s, 100, fill_writer, &order);
       }},
  };
  for (const op& o : ops) {
    bool failed_once = false;
    for (uint32_t n = 1;; ++n) {
      // Stops an operation that would go on failing from looping forever.
      ASSERT_LT(n, 50u) << o.name;
      // Fresh strings for each n, since a run that succeeded has changed the previous ones.
      const ustring_object_t s = make(start);
      const ustring_object_t other = make(text(70, U'O') + U"  x ");
      // Rounded up to 64, exactly the array's present size. Operations that shorten the string
      // then keep their array, so those marked as not growing have no reason to ask the heap.
      ASSERT_EQ(ustring_set_min_capacity(s, 40), 1);
      // Armed only after the setup, so that n counts the allocations of the operation alone.
      callmem_test_fail_nth(n);
      const int result = o.run(s, other);
      // Must be read before the next line disarms the hook. Nothing pending means that the n-th
      // allocation was reached and made to fail.
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      if (result == 0) {
        EXPECT_EQ(get(s), start) << o.name << " n=" << n;
        EXPECT_EQ(ustring_get_min_capacity(s), 64) << o.name << " n=" << n;
        failed_once = true;
      }
      // The operation finished with fewer than n allocations, so each of them has had its turn at
      // failing. This undisturbed run has to succeed.
      if (!fired) {
        EXPECT_EQ(result, 1) << o.name;
        break;
      }
    }
    // Checks both directions: an operation marked as growing must have failed at least once, and
    // one that is not must have managed without a failure.
    EXPECT_EQ(failed_once, o.grows) << o.name;
  }
}

}  // namespace
