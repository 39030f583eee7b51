/*
 * Exercises the mstring_* calls on byte strings reached through handles: life cycle, capacity
 * steps, length limit, copying, searching, replacing, encodings, caller buffers and refused
 * allocations. The tests share the MstringTest fixture, which starts the units, notes the heap
 * figure, and afterwards destroys the strings handed out by make() and compares the figure again,
 * so a leak fails the test that caused it. Many tests walk a table of cases and check both the
 * result code and the content read back by text(), because a refused call has to be told apart
 * from one that changed something. Byte positions count from 1, while the offset of
 * mstring_save_to_buffer_part counts from 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

// Fixture that owns the strings of a test. Strings created directly with mstring_object_create are
// not in made_, so the test itself has to destroy them or the heap comparison in TearDown fails.
class MstringTest : public ::testing::Test {
 protected:
  // The units are already started here, since units_ is built with the fixture object. The heap
  // figure is taken after that, so what the units hold for themselves is part of the baseline.
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_before_ = testkit_heap_bytes();
  }
  // The strings go first and the figure is compared after. units_ is still alive at this point, as
  // members are destroyed after TearDown returns.
  void TearDown() override {
    for (mstring_object_t s : made_) mstring_object_destroy(s);
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
  }

  // Takes a std::string and passes its size, so zero bytes inside the text are kept. The checks
  // are EXPECT and not ASSERT because a fatal gtest assertion returns without a value, which a
  // function with a result cannot do.
  mstring_object_t make(const std::string& text = "") {
    mstring_object_t s = mstring_object_create();
    EXPECT_NE(s, 0u);
    EXPECT_EQ(mstring_load_from_buffer(s, static_cast<uint32_t>(text.size()), text.data()), 1);
    made_.push_back(s);
    return s;
  }

  // Copies the content out, so the result stays valid when the string is changed or its array
  // moves. A refused handle gives "<bad>", which makes a comparison fail with a readable message.
  static std::string text(mstring_object_t s) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!mstring_get_view(s, &bytes, &length)) return "<bad>";
    return std::string(reinterpret_cast<const char*>(bytes), length);
  }

  // Heap bytes held by the string's array: the heap's figure less what the
  // same string holds while empty without a reservation.
  uint64_t array_bytes() const { return testkit_heap_bytes() - heap_before_ - record_bytes_; }
  // Call this while the strings made so far are empty and without a reservation. A string created
  // later would have its record counted as array bytes by array_bytes().
  void measure_records() { record_bytes_ = testkit_heap_bytes() - heap_before_; }

  // Declared ahead of the other members, so it is constructed first and destroyed last.
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring)};
  uint64_t heap_before_ = 0;
  uint64_t record_bytes_ = 0;
  std::vector<mstring_object_t> made_;
};

// Uses mstring_object_create directly because the string is destroyed inside the test. The second
// destroy of the same handle must return 0 and do no harm to the heap figure.
TEST_F(MstringTest, LifeCycleAndUnit) {
  EXPECT_EQ(mstring_unit_is_cruising(), 1);
  EXPECT_EQ(mstring_unit_takeoff(), 0);  // already cruising
  mstring_object_t s = mstring_object_create();
  EXPECT_EQ(mstring_object_is(s), 1);
  EXPECT_EQ(mstring_length(s), 0);
  EXPECT_EQ(mstring_is_empty(s), 1);
  EXPECT_EQ(mstring_object_destroy(s), 1);
  EXPECT_EQ(mstring_object_is(s), 0);
  EXPECT_EQ(mstring_object_destroy(s), 0);
}

TEST_F(MstringTest, BadHandlesAreRefused) {
  // Slots are reused last-in first-out: destroy the other one last.
  mstring_object_t good = make("ab");
  // No string is created after this one is destroyed, so its slot stays vacant and the old handle
  // stays dead for the whole loop.
  mstring_object_t gone = mstring_object_create();
  mstring_object_destroy(gone);
  uint8_t buffer[8];
  uint32_t count = 0;
  const uint8_t* view = nullptr;
  // Two refusal values are in use. Calls that return a length, position, count or size give -1,
  // since 0 is a real answer there; calls that return success or a yes/no give 0. A 0 from
  // mstring_is_empty therefore does not prove that there is content.
  for (mstring_object_t bad : {0u, gone, 0xFFC00001u}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(mstring_length(bad), -1);
    EXPECT_EQ(mstring_is_empty(bad), 0);
    EXPECT_EQ(mstring_can_extend(bad, 0), 0);
    EXPECT_EQ(mstring_get_min_capacity(bad), -1);
    EXPECT_EQ(mstring_set_min_capacity(bad, 10), 0);
    EXPECT_EQ(mstring_clear(bad), 0);
    EXPECT_EQ(mstring_clear_secure(bad), 0);
    EXPECT_EQ(mstring_full_copy(good, bad), 0);
    EXPECT_EQ(mstring_concat(bad, good), 0);
    EXPECT_EQ(mstring_same_value(bad, good), 0);
    EXPECT_EQ(mstring_pos(bad, good), -1);
    EXPECT_EQ(mstring_pos_last(good, bad), -1);
    EXPECT_EQ(mstring_byte_pos('a', bad), -1);
    EXPECT_EQ(mstring_byte_pos_last('a', bad), -1);
    EXPECT_EQ(mstring_byte_count('a', bad), -1);
    EXPECT_EQ(mstring_byte_count_range('a', bad, 1, 2), -1);
    EXPECT_EQ(mstring_byte(bad, 1), 0);
    EXPECT_EQ(mstring_byte_extend(bad, 'a'), 0);
    EXPECT_EQ(mstring_is_ascii(bad), 0);
    EXPECT_EQ(mstring_is_hex_str(bad), 0);
    EXPECT_EQ(mstring_save_to_buffer(8, buffer, bad, &count), 0);
    EXPECT_EQ(mstring_save_to_buffer_part(8, buffer, bad, 0, &count), 0);
    EXPECT_EQ(mstring_base64_from_mstring(good, bad), 0);
    EXPECT_EQ(mstring_ascii_log_buffer_size(bad, 1), -1);
    EXPECT_EQ(mstring_get_view(bad, &view, &count), 0);
    EXPECT_EQ(mstring_find_and_replace(bad, good, good), 0);
  }
  // The good string was the destination of the refused full copy and Base64 calls, and must have
  // come through them unchanged.
  EXPECT_EQ(text(good), "ab");
}

// Capacity follows the length in steps of 128 in both directions, and never
// below the reservation.
TEST_F(MstringTest, CapacitySteps) {
  mstring_object_t s = make();
  measure_records();
  struct step {
    uint32_t length;
    uint32_t min_capacity;
    uint64_t array;
  };
  const step steps[] = {{1, 0, 128}, {128, 0, 128}, {129, 0, 256}, {128, 0, 128}, {0, 0, 0},
                        {0, 1, 128}, {0, 100, 128}, {300, 100, 384}, {5, 100, 128}, {0, 0, 0}};
  // The reservation is set first and the content loaded second, so the expected array is the
  // larger of the two rounded up to 128. With length 300 and reservation 100 that is 3 * 128 =
  // 384; with length 5 and reservation 100 it is 128. Both zero means no array at all.
  for (const step& st : steps) {
    SCOPED_TRACE(st.length);
    ASSERT_EQ(mstring_set_min_capacity(s, st.min_capacity), 1);
    const std::string bytes(st.length, 'x');
    ASSERT_EQ(mstring_load_from_buffer(s, st.length, bytes.data()), 1);
    EXPECT_EQ(array_bytes(), st.array);
  }
  ASSERT_EQ(mstring_set_min_capacity(s, 100), 1);
  // The reservation reads back rounded up to its step, so 100 becomes 128. The refused request
  // above the limit must leave that 128 in place.
  EXPECT_EQ(mstring_get_min_capacity(s), 128);
  EXPECT_EQ(mstring_set_min_capacity(s, mstring_max_length + 1), 0);
  EXPECT_EQ(mstring_get_min_capacity(s), 128);
  // The two clears differ in the reservation: this one keeps it along with its 128 bytes, the
  // plain clear drops both.
  EXPECT_EQ(mstring_clear_keep_min_capacity(s), 1);
  EXPECT_EQ(array_bytes(), 128u);
  EXPECT_EQ(mstring_clear(s), 1);
  EXPECT_EQ(mstring_get_min_capacity(s), 0);
  EXPECT_EQ(array_bytes(), 0u);
}

TEST_F(MstringTest, LimitRefusesGrowthAndKeepsContent) {
  mstring_object_t s = make(std::string(mstring_max_length, 'z'));
  mstring_object_t one = make("a");
  EXPECT_EQ(mstring_can_extend(s, 0), 1);
  EXPECT_EQ(mstring_can_extend(s, 1), 0);
  // A negative extension is refused even on a short string with plenty of room.
  EXPECT_EQ(mstring_can_extend(one, -1), 0);
  EXPECT_EQ(mstring_byte_extend(s, 'a'), 0);
  EXPECT_EQ(mstring_multi_byte_extend2(s, 'a', 'b'), 0);
  EXPECT_EQ(mstring_concat(s, one), 0);
  EXPECT_EQ(mstring_concat_buffer(s, 1, "a"), 0);
  EXPECT_EQ(mstring_concat_copy(s, one, 1, 1), 0);
  // Appending a string to itself doubles the length, so the limit has to be checked against the
  // sum and not against the handle's own length.
  EXPECT_EQ(mstring_concat(s, s), 0);
  EXPECT_EQ(mstring_length(s), static_cast<int32_t>(mstring_max_length));
  EXPECT_EQ(mstring_byte(s, mstring_max_length), 'z');
  // 3 MiB + 1 byte would give a Base64 form above the limit.
  mstring_object_t big = make(std::string(3145729, 0));
  mstring_object_t dst = make("keep");
  // 3,145,729 bytes make 1,048,577 groups of three, the last one partial, and each group gives 4
  // characters: 4,194,308, which is 4 more than 4 MiB. The destination keeps its content on this
  // refusal.
  EXPECT_EQ(mstring_base64_from_mstring(dst, big), 0);
  EXPECT_EQ(text(dst), "keep");
  // The count stays inside readable memory: std::string holds mstring_max_length characters here
  // plus its terminating zero.
  EXPECT_EQ(mstring_load_from_buffer(dst, mstring_max_length + 1, text(s).data()), 0);
  EXPECT_EQ(text(dst), "keep");
}

TEST_F(MstringTest, MultiByteExtendAppendsAllOrNothing) {
  // Leaves room for exactly two bytes. Three must be refused as a whole, with no partial append,
  // and the two that follow fill the string to the limit.
  mstring_object_t s = make(std::string(mstring_max_length - 2, 'z'));
  EXPECT_EQ(mstring_multi_byte_extend3(s, 1, 2, 3), 0);
  EXPECT_EQ(mstring_length(s), static_cast<int32_t>(mstring_max_length - 2));
  EXPECT_EQ(mstring_multi_byte_extend2(s, 0x141, 0xFF), 1);  // low 8 bits only
  EXPECT_EQ(mstring_byte(s, mstring_max_length - 1), 0x41);
  EXPECT_EQ(mstring_byte(s, mstring_max_length), 0xFF);
}

TEST_F(MstringTest, CopyClampsItsRange) {
  // One range applied in two ways: mstring_copy replaces the destination, mstring_concat_copy
  // appends to it. A start below 1 is an error and leaves the destination alone. A start past the
  // end or a count of zero or less is a successful empty range, which empties the destination of
  // mstring_copy. A count that is too large is cut, so start 4 and count 100 on "abcde" give "de".
  struct copy_case {
    int32_t start;
    int32_t count;
    int result;
    const char* copy;         // destination after mstring_copy
    const char* concat_copy;  // "x" after mstring_concat_copy
  };
  // The last case has start 5 and count 0x7FFFFFFF. Their sum does not fit in an int32, so the end
  // of the range cannot be found by simply adding the two; the result must still be "e".
  const copy_case cases[] = {
      {0, 1, 0, "old", "x"},     {-3, 1, 0, "old", "x"},   {4, 100, 1, "de", "xde"}, {6, 1, 1, "", "x"},
      {1, 0, 1, "", "x"},        {2, -1, 1, "", "x"},      {1, 5, 1, "abcde", "xabcde"},
      {2, 2, 1, "bc", "xbc"},    {5, 0x7FFFFFFF, 1, "e", "xe"}};
  mstring_object_t src = make("abcde");
  for (const copy_case& c : cases) {
    SCOPED_TRACE(c.start);
    mstring_object_t d = make("old");
    EXPECT_EQ(mstring_copy(d, src, c.start, c.count), c.result);
    EXPECT_EQ(text(d), c.copy);
    mstring_object_t x = make("x");
    EXPECT_EQ(mstring_concat_copy(x, src, c.start, c.count), c.result);
    EXPECT_EQ(text(x), c.concat_copy);
  }
  // Onto itself: the range moves to the front.
  mstring_object_t self = make("abcde");
  // With the source also the destination, the range has to be read from the old content. Copying 2
  // bytes from position 2 of "abcde" gives "bc", and the next calls append the string's own bytes
  // to it, doubling it each time.
  EXPECT_EQ(mstring_copy(self, self, 2, 2), 1);
  EXPECT_EQ(text(self), "bc");
  EXPECT_EQ(mstring_concat_copy(self, self, 1, 2), 1);
  EXPECT_EQ(text(self), "bcbc");
  EXPECT_EQ(mstring_concat(self, self), 1);
  EXPECT_EQ(text(self), "bcbcbcbc");
  EXPECT_EQ(mstring_full_copy(self, self), 1);
  EXPECT_EQ(text(self), "bcbcbcbc");
  mstring_object_t empty = make();
  EXPECT_EQ(mstring_full_copy(self, empty), 1);
  EXPECT_EQ(mstring_is_empty(self), 1);
}

TEST_F(MstringTest, SearchAndCompare) {
  // Expected positions of the first and last match, counted from 1, with 0 for no match. Matches
  // may overlap, so "aa" in "aaaa" is found first at 1 and last at 3. An empty needle counts as
  // not found.
  struct search_case {
    std::string needle;
    std::string searched;
    int32_t first;
    int32_t last;
  };
  // The last case passes explicit lengths because a std::string built from a plain literal would
  // stop at the zero byte. In a, 0, b, 0, b the pair of zero and b starts at 2 and at 4.
  const search_case cases[] = {{"aa", "aaaa", 1, 3},   {"", "abc", 0, 0},     {"abcd", "abc", 0, 0},
                               {"b", "", 0, 0},        {"c", "abcabc", 3, 6}, {"x", "abc", 0, 0},
                               {"abc", "abc", 1, 1},   {std::string("\0b", 2), std::string("a\0b\0b", 5), 2, 4}};
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.needle);
    mstring_object_t n = make(c.needle);
    mstring_object_t s = make(c.searched);
    EXPECT_EQ(mstring_pos(n, s), c.first);
    EXPECT_EQ(mstring_pos_last(n, s), c.last);
  }
  mstring_object_t s = make("a-b-c");
  EXPECT_EQ(mstring_pos(s, s), 1);
  EXPECT_EQ(mstring_pos_last(s, s), 1);
  mstring_object_t empty = make();
  // Two empty strings have the same value, as checked at the end of this test, yet one is not
  // found in the other.
  EXPECT_EQ(mstring_pos(empty, empty), 0);
  EXPECT_EQ(mstring_byte_pos('-', s), 2);
  EXPECT_EQ(mstring_byte_pos(0x100 + '-', s), 2);  // low 8 bits only
  EXPECT_EQ(mstring_byte_pos_last('-', s), 4);
  EXPECT_EQ(mstring_byte_pos('z', s), 0);
  EXPECT_EQ(mstring_byte_pos_last('z', empty), 0);
  EXPECT_EQ(mstring_byte_count('-', s), 2);
  // Positions outside 1 to 5 read as 0. A stored zero byte looks the same, so a caller who must
  // tell them apart has to compare with the length.
  EXPECT_EQ(mstring_byte(s, 0), 0);
  EXPECT_EQ(mstring_byte(s, 5), 'c');
  EXPECT_EQ(mstring_byte(s, 6), 0);
  EXPECT_EQ(mstring_same_value(s, s), 1);
  EXPECT_EQ(mstring_same_value(s, make("a-b-c")), 1);
  EXPECT_EQ(mstring_same_value(s, make("a-b-d")), 0);
  EXPECT_EQ(mstring_same_value(empty, make()), 1);
}

TEST_F(MstringTest, ByteCountRange) {
  struct range_case {
    int32_t first;
    int32_t last;
    int32_t count;
  };
  // Both bounds are inclusive and count from 1. A bound below 1 gives -1, while a range that is
  // reversed or lies past the end gives 0. In "a-b-c" the dashes are at 2 and 4, so 3 to 99 is cut
  // to 3 to 5 and counts one.
  const range_case cases[] = {{3, 99, 1}, {0, 5, -1}, {1, 0, -1}, {1, 5, 2}, {5, 2, 0}, {2, 2, 1}, {6, 9, 0}};
  mstring_object_t s = make("a-b-c");
  for (const range_case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(mstring_byte_count_range('-', s, c.first, c.last), c.count);
  }
  EXPECT_EQ(mstring_byte_count_range('-', make(), 1, 1), 0);
  // The bounds are checked even when the string is empty, so a first position of 0 is an error
  // here and not a count of zero.
  EXPECT_EQ(mstring_byte_count_range('-', make(), 0, 1), -1);
}

TEST_F(MstringTest, FindAndReplace) {
  struct replace_case {
    const char* string;
    const char* pattern;
    const char* replacement;
    const char* result;
  };
  // Matches are taken from left to right without overlap, so "aaaa" holds two of "aa" and becomes
  // "aa". Inserted text is not searched again, or replacing "x" with "xx" would not end. No match
  // and an empty pattern both return 1 with the string unchanged.
  const replace_case cases[] = {
      {"Error {%code%} at {%code%}", "{%code%}", "42", "Error 42 at 42"},
      {"aaaa", "aa", "a", "aa"},
      {"x", "x", "xx", "xx"},
      {"a-b-c", "-", "", "abc"},
      {"abc", "z", "q", "abc"},
      {"", "a", "b", ""},
      {"abc", "", "b", "abc"},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(c.string);
    mstring_object_t s = make(c.string);
    EXPECT_EQ(mstring_find_and_replace(s, make(c.pattern), make(c.replacement)), 1);
    EXPECT_EQ(text(s), c.result);
  }
  // The replacement handle is looked at only when something is replaced.
  mstring_object_t s = make("abc");
  EXPECT_EQ(mstring_find_and_replace(s, make("z"), 0), 1);
  EXPECT_EQ(mstring_find_and_replace(s, make("b"), 0), 0);
  EXPECT_EQ(text(s), "abc");
  // The string as its own pattern and replacement.
  EXPECT_EQ(mstring_find_and_replace(s, s, make("X")), 1);
  EXPECT_EQ(text(s), "X");
  mstring_object_t t = make("ab");
  // The replacement is the target itself, so its bytes must be those from before the call: "a" is
  // kept and "b" becomes "ab", giving "aab".
  EXPECT_EQ(mstring_find_and_replace(t, make("b"), t), 1);
  EXPECT_EQ(text(t), "aab");
  // A result above the limit is refused before anything changes.
  mstring_object_t big = make(std::string(mstring_max_length / 2 + 1, 'a'));
  // One byte more than half the limit, doubled, is two bytes above it.
  EXPECT_EQ(mstring_find_and_replace(big, make("a"), make("aa")), 0);
  EXPECT_EQ(mstring_length(big), static_cast<int32_t>(mstring_max_length / 2 + 1));
  mstring_object_t b = make("abca");
  // Just the low 8 bits of each argument count: 0x161 is 'a' and 0x17A is 'z'.
  EXPECT_EQ(mstring_byte_find_and_replace(b, 0x161, 0x17A), 1);
  EXPECT_EQ(text(b), "zbcz");
}

TEST_F(MstringTest, CallerBuffers) {
  mstring_object_t s = make("abc");
  EXPECT_EQ(mstring_load_from_buffer(s, 0, "x"), 1);
  EXPECT_EQ(mstring_is_empty(s), 1);
  ASSERT_EQ(mstring_load_from_buffer(s, 3, "abc"), 1);
  // A null buffer is treated like a count of 0: loading empties the string and returns 1. For
  // mstring_concat_buffer the same input appends nothing and also returns 1.
  EXPECT_EQ(mstring_load_from_buffer(s, 3, nullptr), 1);
  EXPECT_EQ(mstring_is_empty(s), 1);
  ASSERT_EQ(mstring_load_from_buffer(s, 3, "abc"), 1);
  EXPECT_EQ(mstring_concat_buffer(s, 0, "x"), 1);
  EXPECT_EQ(mstring_concat_buffer(s, 2, nullptr), 1);
  EXPECT_EQ(mstring_concat_buffer(s, 0x80000000u, "x"), 0);  // negative as int32
  EXPECT_EQ(mstring_concat_buffer(s, 3, "def"), 1);
  EXPECT_EQ(text(s), "abcdef");

  char buffer[16] = {};
  // 99 marks the count as untouched, which shows that the refused call for a buffer one byte too
  // small did not write it.
  uint32_t count = 99;
  EXPECT_EQ(mstring_save_to_buffer(5, buffer, s, &count), 0);
  EXPECT_EQ(count, 99u);
  EXPECT_EQ(mstring_save_to_buffer(6, nullptr, s, &count), 0);
  EXPECT_EQ(mstring_save_to_buffer(6, buffer, s, nullptr), 0);
  EXPECT_EQ(mstring_save_to_buffer(6, buffer, s, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "abcdef");
  EXPECT_EQ(mstring_save_to_buffer(0, buffer, make(), &count), 1);
  EXPECT_EQ(count, 0u);

  struct part_case {
    uint32_t size;
    uint32_t offset;
    const char* copied;
  };
  // Unlike mstring_save_to_buffer, the part call accepts a buffer that is too small and copies
  // what fits. An offset at or past the end is a success with a count of 0, so a caller can read
  // in pieces until nothing comes back.
  const part_case parts[] = {{4, 3, "def"}, {4, 6, ""}, {4, 99, ""}, {0, 0, ""}, {2, 1, "bc"}, {16, 0, "abcdef"}};
  for (const part_case& p : parts) {
    SCOPED_TRACE(p.offset);
    count = 99;
    EXPECT_EQ(mstring_save_to_buffer_part(p.size, buffer, s, p.offset, &count), 1);
    EXPECT_EQ(std::string(buffer, count), p.copied);
  }
  EXPECT_EQ(mstring_save_to_buffer_part(4, nullptr, s, 0, &count), 0);
  EXPECT_EQ(mstring_save_to_buffer_part(4, buffer, s, 0, nullptr), 0);
}

// The last argument selects replace (0) or append (1). Bytes above 0x7F refuse the whole call,
// even after a valid first character, and the old content stays. Control characters are accepted.
TEST_F(MstringTest, FromCString) {
  mstring_object_t s = make("keep");
  EXPECT_EQ(mstring_from_string(s, nullptr, 0), 0);
  EXPECT_EQ(mstring_from_string(s, "a\xC3\xA9", 0), 0);
  EXPECT_EQ(mstring_from_string(s, "\xC3", 1), 0);
  EXPECT_EQ(text(s), "keep");
  EXPECT_EQ(mstring_from_string(s, "", 1), 1);
  EXPECT_EQ(text(s), "keep");
  EXPECT_EQ(mstring_from_string(s, "\t\x01x", 1), 1);
  EXPECT_EQ(text(s), "keep\t\x01x");
  EXPECT_EQ(mstring_from_string(s, "z", 0), 1);
  EXPECT_EQ(text(s), "z");
  EXPECT_EQ(mstring_from_string(s, "", 0), 1);
  EXPECT_EQ(mstring_is_empty(s), 1);
}

TEST_F(MstringTest, AsciiAndHexTests) {
  struct test_case {
    std::string bytes;
    int ascii;
    int hex;
  };
  // A hex string needs an even number of digits of either case, so "0aF" fails by its length and
  // "0g" by its letter. The empty string passes both tests. 0x7F is the last value that counts as
  // ASCII.
  const test_case cases[] = {{"", 1, 1},          {"0aF9", 1, 1}, {"0aF", 1, 0}, {"0g", 1, 0},
                             {"\x7F", 1, 0},      {"\x80", 0, 0}, {"ab\xE9", 0, 0},
                             {std::string("\0\0", 2), 1, 0}};
  for (const test_case& c : cases) {
    SCOPED_TRACE(c.bytes);
    mstring_object_t s = make(c.bytes);
    EXPECT_EQ(mstring_is_ascii(s), c.ascii);
    EXPECT_EQ(mstring_is_hex_str(s), c.hex);
  }
}

TEST_F(MstringTest, Base64RoundTrips) {
  struct b64 {
    const char* plain;
    const char* encoded;
  };
  const b64 cases[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                       {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  mstring_object_t out = make();
  mstring_object_t back = make();
  for (const b64& c : cases) {
    SCOPED_TRACE(c.plain);
    ASSERT_EQ(mstring_base64_from_mstring(out, make(c.plain)), 1);
    EXPECT_EQ(text(out), c.encoded);
    ASSERT_EQ(mstring_from_mstring_base64(back, out), 1);
    EXPECT_EQ(text(back), c.plain);
  }
  // Every byte value, and the same handle as both ends.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  mstring_object_t s = make(all);
  ASSERT_EQ(mstring_base64_from_mstring(s, s), 1);
  // 256 bytes are 85 full groups of three and one byte over, so 86 groups of 4 characters: 344.
  EXPECT_EQ(mstring_length(s), 344);
  ASSERT_EQ(mstring_from_mstring_base64(s, s), 1);
  EXPECT_EQ(text(s), all);
}

TEST_F(MstringTest, Base64DecodingIsStrict) {
  // Unused bits must be zero: "Zg==" is the form of "f", and "Zh==" differs from it just in bits
  // that decoding drops. "Zm9=" fails for the same reason next to "Zm8=". The others break the
  // length in fours, the place or number of the padding, or the alphabet, including the '-' of the
  // URL variant.
  const char* bad[] = {"Zh==", "Zg=",      "Zg==Zg==", "Zm9v\n",   "Zm9v YmFy", "Zm9=",
                       "Z===", "x=x=",     "====",     "Zm9v====", "Zm-v",      "Zm9\x80"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    mstring_object_t d = make("previous");
    EXPECT_EQ(mstring_from_mstring_base64(d, make(b)), 0);
    // Malformed text empties the destination, whereas the encoders leave it alone when they
    // refuse. An empty source is valid and also ends with an empty destination, so the result code
    // is what tells the two apart.
    EXPECT_EQ(mstring_is_empty(d), 1);
  }
  mstring_object_t d = make("previous");
  EXPECT_EQ(mstring_from_mstring_base64(d, make()), 1);
  EXPECT_EQ(mstring_is_empty(d), 1);
}

TEST_F(MstringTest, UrlEncoding) {
  mstring_object_t d = make("old");
  // A space becomes '+', letters, digits and "-._~" pass unchanged, and the remaining bytes become
  // '%' with two upper-case hex digits. The two bytes C3 A9 are encoded one by one.
  EXPECT_EQ(mstring_url_encoded_from_mstring(d, make("a b~c/\xC3\xA9")), 1);
  EXPECT_EQ(text(d), "a+b~c%2F%C3%A9");
  EXPECT_EQ(mstring_url_encoded_from_mstring(d, make("AZaz09-._~")), 1);
  EXPECT_EQ(text(d), "AZaz09-._~");
  EXPECT_EQ(mstring_url_encoded_from_mstring(d, make(std::string("\0+%", 3))), 1);
  EXPECT_EQ(text(d), "%00%2B%25");
  // Encoding in place a second time turns each '%' into "%25", so "%00" becomes "%2500".
  EXPECT_EQ(mstring_url_encoded_from_mstring(d, d), 1);
  EXPECT_EQ(text(d), "%2500%252B%2525");
  EXPECT_EQ(mstring_url_encoded_from_mstring(d, make()), 1);
  EXPECT_EQ(mstring_is_empty(d), 1);
  // A form of more than 4 MiB is refused: 1,398,102 bytes give 4,194,306.
  mstring_object_t big = make(std::string(1398102, '/'));
  mstring_object_t keep = make("keep");
  EXPECT_EQ(mstring_url_encoded_from_mstring(keep, big), 0);
  EXPECT_EQ(text(keep), "keep");
}

TEST_F(MstringTest, LogForms) {
  mstring_object_t s = make(std::string("A\0\xFF", 3));
  // Form 0 writes two hex digits per byte, 3 * 2 = 6. Form 1 writes printable characters as they
  // are and others as a quoted escape of 6 characters, here 1 + 6 + 6 = 13.
  EXPECT_EQ(mstring_ascii_log_buffer_size(s, 0), 6);
  EXPECT_EQ(mstring_ascii_log_buffer_size(s, 1), 13);
  char buffer[32];
  uint32_t count = 0;
  ASSERT_EQ(mstring_ascii_log_save_to_buffer(sizeof buffer, buffer, s, 0, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "4100FF");
  ASSERT_EQ(mstring_ascii_log_save_to_buffer(sizeof buffer, buffer, s, 1, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "A'0x00''0xFF'");
  // Cut at the buffer's size, in the middle of an escape.
  ASSERT_EQ(mstring_ascii_log_save_to_buffer(4, buffer, s, 1, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "A'0x");
  mstring_object_t t = make("\t\n\r~");
  // Tab and line feed stay as they are but carriage return is escaped, so the size is 1 + 1 + 6 +
  // 1 = 9.
  EXPECT_EQ(mstring_ascii_log_buffer_size(t, 1), 9);
  ASSERT_EQ(mstring_ascii_log_save_to_buffer(sizeof buffer, buffer, t, 1, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "\t\n'0x0D'~");
  EXPECT_EQ(mstring_ascii_log_buffer_size(make(), 1), 0);
  EXPECT_EQ(mstring_ascii_log_save_to_buffer(sizeof buffer, nullptr, s, 1, &count), 0);
  EXPECT_EQ(mstring_ascii_log_save_to_buffer(sizeof buffer, buffer, s, 1, nullptr), 0);
}

TEST_F(MstringTest, ClearSecureReleasesEverything) {
  mstring_object_t s = make("secret");
  ASSERT_EQ(mstring_set_min_capacity(s, 512), 1);
  EXPECT_EQ(mstring_clear_secure(s), 1);
  EXPECT_EQ(mstring_length(s), 0);
  EXPECT_EQ(mstring_get_min_capacity(s), 0);
  // Both outputs start with values that an empty string cannot give, so the checks below prove
  // that the call wrote them.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(1);
  uint32_t length = 1;
  ASSERT_EQ(mstring_get_view(s, &bytes, &length), 1);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
}

TEST_F(MstringTest, ResizeForWriteZeroesNewBytes) {
  mstring_object_t s = make("abcdef");
  uint8_t* bytes = nullptr;
  // Shrinking to 2 and growing again must not bring back the old "cdef": the bytes from index 2 on
  // have to read as zero. The pointer is fetched anew with each resize, since the array may have
  // moved.
  ASSERT_EQ(mstring_resize_for_write(s, 2, &bytes), 1);
  ASSERT_EQ(mstring_resize_for_write(s, 200, &bytes), 1);
  EXPECT_EQ(bytes[0], 'a');
  for (int i = 2; i < 200; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(mstring_resize_for_write(s, mstring_max_length + 1, &bytes), 0);
  EXPECT_EQ(mstring_length(s), 200);
  EXPECT_EQ(mstring_resize_for_write(s, 0, &bytes), 1);
  EXPECT_EQ(bytes, nullptr);
}

TEST_F(MstringTest, ResizeForOverwriteKeepsTheBytesBeforeAndRefusesAsResizeForWrite) {
  mstring_object_t s = make("abcdef");
  uint8_t* bytes = nullptr;
  ASSERT_EQ(mstring_resize_for_overwrite(s, 3, &bytes), 1);
  ASSERT_EQ(mstring_resize_for_overwrite(s, 300, &bytes), 1);
  // The bytes gained by this resize have no defined content, so the test fills all 297 of them
  // before reading the string. The first three must have survived the growth.
  std::memset(bytes + 3, 'z', 297);
  EXPECT_EQ(text(s), "abc" + std::string(297, 'z'));
  EXPECT_EQ(mstring_resize_for_overwrite(s, mstring_max_length + 1, &bytes), 0);
  EXPECT_EQ(mstring_resize_for_overwrite(s, 1, nullptr), 0);
  EXPECT_EQ(mstring_resize_for_overwrite(0, 1, &bytes), 0);
  EXPECT_EQ(mstring_length(s), 300);
  EXPECT_EQ(mstring_resize_for_overwrite(s, 0, &bytes), 1);
  EXPECT_EQ(bytes, nullptr);
}

// Every mutating operation, run with the n-th allocation failing for n = 1, 2,
// ... until it succeeds: each failure must leave every string as it was.
TEST_F(MstringTest, AllocationFailureLeavesStringsUnchanged) {
  // One operation to run under a failing heap. The content is set before the failure is armed, and
  // std::function allows lambdas that capture long_text next to ones that capture nothing.
  struct op_case {
    const char* name;
    std::string start;  // content of the target before the call
    std::function<int(mstring_object_t target, mstring_object_t other)> op;
  };
  // 300 bytes need an array of 384, so operations that put this text into a short string have to
  // grow it. As a starting content it makes copy_self_shrinks go down to a smaller array.
  const std::string long_text(300, 'q');
  const op_case ops[] = {
      {"byte_extend", "abc", [](auto t, auto) { return mstring_byte_extend(t, 'x'); }},
      {"multi3", "", [](auto t, auto) { return mstring_multi_byte_extend3(t, 1, 2, 3); }},
      {"full_copy", "abc", [](auto t, auto o) { return mstring_full_copy(t, o); }},
      {"concat", "abc", [](auto t, auto o) { return mstring_concat(t, o); }},
      {"concat_self", "abc", [](auto t, auto) { return mstring_concat(t, t); }},
      {"copy", "abc", [](auto t, auto o) { return mstring_copy(t, o, 2, 200); }},
      {"copy_self_shrinks", long_text, [](auto t, auto) { return mstring_copy(t, t, 2, 3); }},
      {"concat_copy", "abc", [](auto t, auto o) { return mstring_concat_copy(t, o, 1, 150); }},
      {"set_min_capacity", "abc", [](auto t, auto) { return mstring_set_min_capacity(t, 1000); }},
      {"load", "abc", [&](auto t, auto) { return mstring_load_from_buffer(t, 300, long_text.data()); }},
      {"concat_buffer", "abc", [&](auto t, auto) { return mstring_concat_buffer(t, 300, long_text.data()); }},
      {"from_string", "abc", [&](auto t, auto) { return mstring_from_string(t, long_text.c_str(), 1); }},
      {"find_and_replace", "a-b-c", [](auto t, auto o) { return mstring_find_and_replace(t, o, o); }},
      {"base64", "abc", [](auto t, auto o) { return mstring_base64_from_mstring(t, o); }},
      {"base64_decode", "abc", [](auto t, auto) {
         mstring_object_t src = mstring_object_create();
         mstring_from_string(src, "Zm9vYmFy", 0);
         const int r = mstring_from_mstring_base64(t, src);
         mstring_object_destroy(src);
         return r;
       }},
      {"url", "abc", [](auto t, auto o) { return mstring_url_encoded_from_mstring(t, o); }},
      {"resize_for_write", "abc", [](auto t, auto) {
         uint8_t* b = nullptr;
         return mstring_resize_for_write(t, 1000, &b);
       }},
      {"resize_for_overwrite", "abc", [](auto t, auto) {
         uint8_t* b = nullptr;
         const int r = mstring_resize_for_overwrite(t, 1000, &b);
         if (r == 1) std::memset(b + 3, '-', 997);
         return r;
       }},
  };
  for (const op_case& c : ops) {
    SCOPED_TRACE(c.name);
    bool succeeded = false;
    // Each round moves the failure one allocation further, until the operation needs fewer than n
    // allocations and succeeds. Fresh strings per round keep one failure from affecting the next.
    for (uint32_t n = 1; n < 20 && !succeeded; ++n) {
      mstring_object_t target = mstring_object_create();
      mstring_object_t other = mstring_object_create();
      ASSERT_EQ(mstring_from_string(target, c.start.c_str(), 0), 1);
      ASSERT_EQ(mstring_from_string(other, std::string(200, '-').c_str(), 0), 1);
      const std::string before = text(target);
      const int32_t min_before = mstring_get_min_capacity(target);
      // Armed after the strings are set up and the old state is read, so the setup does not use up
      // the count.
      callmem_test_fail_nth(n);
      const int result = c.op(target, other);
      // Nothing pending means that the refusal took place. It has to be read before the next line
      // disarms it, and the disarming has to come before further calls that may allocate.
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      if (result == 1) {
        succeeded = true;
      } else {
        // A failure without a heap refusal would be an error of the operation itself, and the
        // unchanged strings below would prove nothing.
        EXPECT_TRUE(fired) << "failed without a heap refusal, n=" << n;
        EXPECT_EQ(text(target), before) << "n=" << n;
        EXPECT_EQ(mstring_get_min_capacity(target), min_before);
        EXPECT_EQ(text(other), std::string(200, '-'));
      }
      mstring_object_destroy(target);
      mstring_object_destroy(other);
    }
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
