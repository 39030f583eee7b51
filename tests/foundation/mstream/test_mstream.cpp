/*
 * Exercises the byte stream object through its C interface: handle checks, position and size
 * rules, reading, writing, limits, copying, exchange with byte strings, searching, and behaviour
 * when allocations fail. Tests mostly build objects through the fixture's helpers, which record
 * the handles so that teardown can destroy them before comparing heap use with the count taken at
 * setup. Content is checked through a view that leaves the stream position alone, so a check can
 * sit between two steps without changing the outcome. Objects created directly, not through the
 * helpers, have to be destroyed by the test itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

class MstreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Read after the units are up. Since units_ is a member, it outlives TearDown, so both heap
    // counts are taken with the same units running.
    heap_before_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (mstream_object_t s : streams_) mstream_object_destroy(s);
    for (mstring_object_t s : strings_) mstring_object_destroy(s);
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
  }

  // A stream holding `content`, its position at `position`.
  mstream_object_t make(const std::string& content = "", uint32_t position = 0) {
    mstream_object_t s = mstream_object_create();
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns a handle.
    EXPECT_NE(s, 0u);
    EXPECT_EQ(mstream_write_from_buffer(s, static_cast<uint32_t>(content.size()), content.data()), 1);
    // The write leaves the position at the end of the content, so it has to be set afterwards,
    // even for the default of 0.
    EXPECT_EQ(mstream_set_position(s, position), 1);
    streams_.push_back(s);
    return s;
  }
  mstring_object_t make_string(const std::string& content) {
    mstring_object_t s = mstring_object_create();
    EXPECT_EQ(mstring_load_from_buffer(s, static_cast<uint32_t>(content.size()), content.data()), 1);
    strings_.push_back(s);
    return s;
  }

  static std::string content(mstream_object_t s) {
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    // A refused view yields a marker text instead of an empty string, so a bad handle cannot pass
    // for an empty stream in a comparison.
    if (!mstream_get_view(s, &bytes, &size, &position)) return "<bad>";
    return std::string(reinterpret_cast<const char*>(bytes), size);
  }
  static std::string string_text(mstring_object_t s) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!mstring_get_view(s, &bytes, &length)) return "<bad>";
    return std::string(reinterpret_cast<const char*>(bytes), length);
  }

  // The mstring unit is needed besides mstream because the fixture and several tests create byte
  // strings too.
  testkit_units units_{TESTKIT_UNIT(platform),  TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(callthrd),  TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring),
                       TESTKIT_UNIT(mstream)};
  uint64_t heap_before_ = 0;
  std::vector<mstream_object_t> streams_;
  std::vector<mstring_object_t> strings_;
};

TEST_F(MstreamTest, LifeCycleAndBadHandles) {
  EXPECT_EQ(mstream_unit_takeoff(), 0);
  mstream_object_t good = make("abc");
  mstream_object_t gone = mstream_object_create();
  EXPECT_EQ(mstream_object_is(gone), 1);
  EXPECT_EQ(mstream_object_destroy(gone), 1);
  mstring_object_t str = make_string("x");
  uint8_t buffer[4];
  uint32_t count = 0;
  // Three kinds of bad handle: zero, a stream already destroyed, and a live object of another
  // class. The last one shows that being a valid object is not enough.
  for (mstream_object_t bad : {0u, gone, str}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(mstream_object_is(bad), 0);
    // The getters report a bad handle as -1, since 0 is a valid size, position and remainder.
    EXPECT_EQ(mstream_get_size(bad), -1);
    EXPECT_EQ(mstream_get_position(bad), -1);
    EXPECT_EQ(mstream_get_remaining_size(bad), -1);
    EXPECT_EQ(mstream_set_size(bad, 1), 0);
    EXPECT_EQ(mstream_can_extend(bad, 0), 0);
    EXPECT_EQ(mstream_set_position(bad, 0), 0);
    EXPECT_EQ(mstream_seek_from_current(bad, 0), 0);
    EXPECT_EQ(mstream_read_to_buffer(bad, 1, buffer, &count), 0);
    EXPECT_EQ(mstream_write_from_buffer(bad, 1, "a"), 0);
    EXPECT_EQ(mstream_extend_byte(bad, 1), 0);
    EXPECT_EQ(mstream_extend(good, bad), 0);
    EXPECT_EQ(mstream_full_copy(bad, good), 0);
    EXPECT_EQ(mstream_same_value(bad, good), 0);
    EXPECT_EQ(mstream_save_to_mstring(str, 0, bad), 0);
    EXPECT_EQ(mstream_load_from_mstring(bad, 0, str), 0);
    // The search needs a separate code for bad arguments, -2, because -1 already means that
    // nothing was found.
    EXPECT_EQ(mstream_buffer_pos(bad, 1, "a"), -2);
    EXPECT_EQ(mstream_clear(bad), 0);
    uint8_t* array = nullptr;
    EXPECT_EQ(mstream_set_size_for_overwrite(bad, 1, &array), 0);
    EXPECT_EQ(array, nullptr);
  }
  EXPECT_EQ(mstream_load_from_mstring(good, 0, good), 0);  // a stream is no byte string
  // good took part in several refused calls above, as source and as destination, and must have
  // come through them unchanged.
  EXPECT_EQ(content(good), "abc");
  EXPECT_EQ(mstream_clear(good), 1);
  EXPECT_EQ(mstream_get_size(good), 0);
  EXPECT_EQ(mstream_get_position(good), 0);
}

// One scripted run over the position rules: each step acts and then states
// the size and position that must follow.
TEST_F(MstreamTest, PositionSemantics) {
  mstream_object_t s = make();
  uint8_t* array = nullptr;
  // The size and position are those expected after act has run, whether it succeeded or was
  // refused.
  struct step {
    const char* what;
    std::function<int()> act;
    int result;
    int32_t size;
    int32_t position;
  };
  // The steps share one stream and build on each other, so inserting or reordering one changes the
  // numbers after it. Writing 10 bytes at position 2 gives size 12, the larger of 5 and 2 + 10.
  // Cutting to 4 pulls the position from 12 back to 4. Setting position 100 is clamped to the
  // size, whereas a seek outside 0 to size is refused. A null write succeeds and changes nothing.
  const step steps[] = {
      {"write 5", [&] { return mstream_write_from_buffer(s, 5, "abcde"); }, 1, 5, 5},
      {"position 2", [&] { return mstream_set_position(s, 2); }, 1, 5, 2},
      {"write 10", [&] { return mstream_write_from_buffer(s, 10, "0123456789"); }, 1, 12, 12},
      {"size 4", [&] { return mstream_set_size(s, 4); }, 1, 4, 4},
      {"position 100", [&] { return mstream_set_position(s, 100); }, 1, 4, 4},
      {"seek -5", [&] { return mstream_seek_from_current(s, -5); }, 0, 4, 4},
      {"seek -4", [&] { return mstream_seek_from_current(s, -4); }, 1, 4, 0},
      {"seek 0", [&] { return mstream_seek_from_current(s, 0); }, 1, 4, 0},
      {"seek +4", [&] { return mstream_seek_from_current(s, 4); }, 1, 4, 4},
      {"seek +1 at end", [&] { return mstream_seek_from_current(s, 1); }, 0, 4, 4},
      {"position 1", [&] { return mstream_set_position(s, 1); }, 1, 4, 1},
      {"overwrite inside", [&] { return mstream_write_from_buffer(s, 2, "XY"); }, 1, 4, 3},
      {"byte at 3", [&] { return mstream_extend_byte(s, 0x15A); }, 1, 4, 4},
      {"byte at end", [&] { return mstream_extend_byte(s, '!'); }, 1, 5, 5},
      {"null write", [&] { return mstream_write_from_buffer(s, 3, nullptr); }, 1, 5, 5},
      {"grow keeps position", [&] { return mstream_set_size(s, 300); }, 1, 300, 5},
      {"same size", [&] { return mstream_set_size(s, 300); }, 1, 300, 5},
      {"too big", [&] { return mstream_set_size(s, mstream_max_size + 1); }, 0, 300, 5},
      {"size 0", [&] { return mstream_set_size(s, 0); }, 1, 0, 0},
      {"position 0", [&] { return mstream_set_position(s, 0); }, 1, 0, 0},
      {"overwrite size 200", [&] { return mstream_set_size_for_overwrite(s, 200, &array); }, 1, 200, 0},
      {"position 150", [&] { return mstream_set_position(s, 150); }, 1, 200, 150},
      {"overwrite size 100", [&] { return mstream_set_size_for_overwrite(s, 100, &array); }, 1, 100, 100},
      {"overwrite too big", [&] { return mstream_set_size_for_overwrite(s, mstream_max_size + 1, &array); }, 0,
       100, 100},
      {"overwrite no out-pointer", [&] { return mstream_set_size_for_overwrite(s, 50, nullptr); }, 0, 100, 100},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.what);
    EXPECT_EQ(st.act(), st.result);
    EXPECT_EQ(mstream_get_size(s), st.size);
    EXPECT_EQ(mstream_get_position(s), st.position);
    EXPECT_EQ(mstream_get_remaining_size(s), st.size - st.position);
    // By now the cut to 4 bytes left "ab01", XY at 1 made "aXY1", and 0x15A was stored as its low
    // byte 0x5A, the letter Z, before the exclamation mark was appended.
    if (std::string(st.what) == "byte at end") {
      EXPECT_EQ(content(s), "aXYZ!");
    }
  }
}

TEST_F(MstreamTest, ReadCopiesWhatIsLeft) {
  mstream_object_t s = make("abcdefgh", 5);
  char buffer[16] = {};
  // Starts at a value no read here can produce, so the check below proves that the call wrote it.
  uint32_t count = 99;
  EXPECT_EQ(mstream_read_to_buffer(s, 10, buffer, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "fgh");
  EXPECT_EQ(mstream_get_position(s), 8);
  // Reading at the end is a success with a count of 0, not a failure. Callers therefore have to
  // look at the count to notice the end.
  EXPECT_EQ(mstream_read_to_buffer(s, 10, buffer, &count), 1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(mstream_read_to_buffer(s, 10, nullptr, &count), 0);
  EXPECT_EQ(mstream_read_to_buffer(s, 10, buffer, nullptr), 0);
  ASSERT_EQ(mstream_set_position(s, 0), 1);
  EXPECT_EQ(mstream_read_to_buffer(s, 3, buffer, &count), 1);
  EXPECT_EQ(std::string(buffer, count), "abc");
  EXPECT_EQ(mstream_get_position(s), 3);
}

// Growing must never expose old heap contents or bytes cut off earlier.
TEST_F(MstreamTest, GrowingZeroesNewBytes) {
  mstream_object_t s = make(std::string(100, '\xAA'));
  // Bytes 10 to 99 still hold 0xAA after this cut, so the later growth has to zero from the
  // current size of 10, not from the end of the old array.
  ASSERT_EQ(mstream_set_size(s, 10), 1);       // same array, stale bytes behind
  ASSERT_EQ(mstream_set_size(s, 5000), 1);     // and a reallocated one
  const std::string c = content(s);
  EXPECT_EQ(c.substr(0, 10), std::string(10, '\xAA'));
  EXPECT_EQ(c.substr(10), std::string(4990, '\0'));
}

// The writer's fast path: the array handed back is the content, kept bytes
// survive, and a size of 0 releases the array.
TEST_F(MstreamTest, SizeForOverwriteHandsBackTheContent) {
  mstream_object_t s = make("keep", 2);
  uint8_t* array = nullptr;
  ASSERT_EQ(mstream_set_size_for_overwrite(s, 5000, &array), 1);
  ASSERT_NE(array, nullptr);
  // Fills the whole new part before anything reads it, so the test does not depend on what those
  // bytes held after the call. Index 4 gets 'e' and index 5 gets 'f', which is why the check
  // further down expects "ef" after the overwritten bytes.
  for (uint32_t i = 4; i < 5000; ++i) array[i] = static_cast<uint8_t>('a' + i % 26);
  std::string expected = "keep";
  for (uint32_t i = 4; i < 5000; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_EQ(content(s), expected);
  EXPECT_EQ(mstream_get_position(s), 2);
  EXPECT_EQ(mstream_write_from_buffer(s, 2, "EE"), 1);  // writes at the position, inside the size
  EXPECT_EQ(content(s).substr(0, 6), "keEEef");
  EXPECT_EQ(mstream_get_size(s), 5000);
  ASSERT_EQ(mstream_set_size_for_overwrite(s, 3, &array), 1);
  EXPECT_EQ(content(s), "keE");
  ASSERT_EQ(mstream_set_size_for_overwrite(s, 0, &array), 1);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(mstream_get_size(s), 0);
}

TEST_F(MstreamTest, Limits) {
  mstream_object_t s = make();
  ASSERT_EQ(mstream_set_size(s, mstream_max_size), 1);
  EXPECT_EQ(mstream_can_extend(s, 0), 1);
  // The position is still 0 here, yet one more byte is refused: the room is counted from the size,
  // not from the position.
  EXPECT_EQ(mstream_can_extend(s, 1), 0);
  ASSERT_EQ(mstream_set_position(s, mstream_max_size - 1), 1);
  EXPECT_EQ(mstream_extend_byte(s, 'a'), 1);  // overwrites the last byte
  EXPECT_EQ(mstream_extend_byte(s, 'b'), 0);  // the position is at the limit
  EXPECT_EQ(mstream_get_position(s), static_cast<int32_t>(mstream_max_size));
  ASSERT_EQ(mstream_set_position(s, mstream_max_size - 2), 1);
  // One byte too many: the write is refused as a whole, not shortened to the two bytes that would
  // fit, and the position stays put.
  EXPECT_EQ(mstream_write_from_buffer(s, 3, "xyz"), 0);
  // In 32-bit arithmetic, max - 2 plus 0xFFFFFFFF comes out as max - 3, which would look like it
  // fits. The length has to be compared in a way that cannot overflow.
  EXPECT_EQ(mstream_write_from_buffer(s, 0xFFFFFFFFu, "xyz"), 0);  // no wrap-around
  EXPECT_EQ(mstream_get_position(s), static_cast<int32_t>(mstream_max_size - 2));
  EXPECT_EQ(mstream_write_from_buffer(s, 2, "xy"), 1);
  EXPECT_EQ(mstream_get_size(s), static_cast<int32_t>(mstream_max_size));
  // More than a byte string can take.
  mstring_object_t str = make_string("keep");
  EXPECT_EQ(mstream_save_to_mstring(str, 0, s), 0);
  EXPECT_EQ(string_text(str), "keep");
  mstream_object_t small = make("abc");
  // Appending 4 bytes to a full stream is refused by the stream's own limit.
  EXPECT_EQ(mstream_load_from_mstring(s, 1, str), 0);
  EXPECT_EQ(mstream_extend(s, small), 0);  // no room left at the destination's position
  // The source is read from its position, so a refused extend must not have consumed anything from
  // it.
  EXPECT_EQ(mstream_get_position(small), 0);
}

TEST_F(MstreamTest, ExtendAndCopy) {
  mstream_object_t src = make("abcde", 2);
  mstream_object_t dst = make("XYZ", 1);
  // Takes the unread part of src, "cde", and writes it at position 1 of dst. It overwrites "YZ"
  // and adds one byte, so dst ends at 4 and src at its end, 5.
  EXPECT_EQ(mstream_extend(dst, src), 1);
  EXPECT_EQ(content(dst), "Xcde");
  EXPECT_EQ(mstream_get_position(dst), 4);
  EXPECT_EQ(mstream_get_position(src), 5);
  EXPECT_EQ(mstream_extend(dst, src), 1);  // nothing unread
  EXPECT_EQ(content(dst), "Xcde");
  // A stream cannot be extended by itself, whereas copying it onto itself below is allowed and
  // does nothing, not even to the position.
  EXPECT_EQ(mstream_extend(dst, dst), 0);

  mstream_object_t copy = make("old", 1);
  // Moves src off its end to show that a full copy ignores the source position: all of "abcde"
  // replaces "old", and both streams finish at position 5.
  ASSERT_EQ(mstream_set_position(src, 1), 1);
  EXPECT_EQ(mstream_full_copy(copy, src), 1);
  EXPECT_EQ(content(copy), "abcde");
  EXPECT_EQ(mstream_get_position(copy), 5);
  EXPECT_EQ(mstream_get_position(src), 5);
  EXPECT_EQ(mstream_same_value(copy, src), 1);
  ASSERT_EQ(mstream_set_position(copy, 0), 1);
  EXPECT_EQ(mstream_full_copy(copy, copy), 1);
  EXPECT_EQ(mstream_get_position(copy), 0);
  // Two near misses: the same length with a different last byte, and a shorter stream that is a
  // prefix of the copy.
  EXPECT_EQ(mstream_same_value(copy, make("abcdf")), 0);
  EXPECT_EQ(mstream_same_value(copy, make("abcd")), 0);
  EXPECT_EQ(mstream_same_value(make(), make()), 1);
  EXPECT_EQ(mstream_full_copy(copy, make()), 1);
  EXPECT_EQ(mstream_get_size(copy), 0);
  EXPECT_EQ(mstream_get_position(copy), 0);
}

TEST_F(MstreamTest, WritingBytesOfItsOwnView) {
  mstream_object_t s = make(std::string(128, 'a') + "tail", 132);
  const uint8_t* bytes = nullptr;
  uint32_t size = 0;
  uint32_t position = 0;
  ASSERT_EQ(mstream_get_view(s, &bytes, &size, &position), 1);
  // The write grows the array, which may move while the source lies in it.
  EXPECT_EQ(mstream_write_from_buffer(s, 4, bytes + 128), 1);
  EXPECT_EQ(content(s), std::string(128, 'a') + "tailtail");
}

TEST_F(MstreamTest, ExchangeWithByteStrings) {
  mstream_object_t s = make("0123456789", 3);
  mstring_object_t str = make_string("ab");
  EXPECT_EQ(mstream_load_from_mstring(s, 1, str), 1);  // appends at the end, not at 3
  EXPECT_EQ(content(s), "0123456789ab");
  EXPECT_EQ(mstream_get_position(s), 12);
  EXPECT_EQ(mstream_load_from_mstring(s, 0, str), 1);
  EXPECT_EQ(content(s), "ab");
  EXPECT_EQ(mstream_get_position(s), 2);
  mstring_object_t empty = make_string("");
  ASSERT_EQ(mstream_set_position(s, 1), 1);
  // Appending nothing succeeds and leaves the position at 1, unlike a real append, which moves it
  // to the end.
  EXPECT_EQ(mstream_load_from_mstring(s, 1, empty), 1);
  EXPECT_EQ(content(s), "ab");
  EXPECT_EQ(mstream_get_position(s), 1);
  EXPECT_EQ(mstream_load_from_mstring(s, 0, empty), 1);
  EXPECT_EQ(mstream_get_size(s), 0);

  mstream_object_t t = make("xyz", 1);
  // Saves the whole "xyz" although the position is 1, and does not move that position. With 1 the
  // text is added to the string, with 0 it replaces it.
  EXPECT_EQ(mstream_save_to_mstring(str, 1, t), 1);
  EXPECT_EQ(string_text(str), "abxyz");
  EXPECT_EQ(mstream_save_to_mstring(str, 0, t), 1);
  EXPECT_EQ(string_text(str), "xyz");
  EXPECT_EQ(mstream_get_position(t), 1);
  EXPECT_EQ(mstream_save_to_mstring(str, 0, make()), 1);
  EXPECT_EQ(string_text(str), "");
  EXPECT_EQ(mstream_save_to_mstring(0, 0, t), 0);
}

TEST_F(MstreamTest, Search) {
  mstream_object_t s = make("ab\r\ncd\r\n");
  const char crlf[] = "\r\n";
  struct search_case {
    uint32_t from;
    int32_t result;
  };
  // The pair \r\n sits at offsets 2 and 6, and results count from the start offset: from 3 the
  // match at 6 gives 3. From 7 only one byte is left, so nothing matches. Starting at the end or
  // past it also gives -1, not the -2 of bad arguments.
  const search_case cases[] = {{0, 2}, {2, 0}, {3, 3}, {4, 2}, {6, 0}, {7, -1}, {8, -1}, {9, -1}};
  for (const search_case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(mstream_buffer_pos_from(s, 2, crlf, c.from), c.result);
  }
  EXPECT_EQ(mstream_buffer_pos(s, 2, crlf), 2);
  EXPECT_EQ(mstream_buffer_pos(s, 1, "d"), 5);
  EXPECT_EQ(mstream_buffer_pos(s, 2, "zz"), -1);
  // A pattern of 9 bytes is longer than the 8-byte stream, so it must be reported as not found
  // without reading past the content. The 8-byte pattern below is the longest that can match.
  EXPECT_EQ(mstream_buffer_pos(s, 9, "ab\r\ncd\r\nx"), -1);
  EXPECT_EQ(mstream_buffer_pos(s, 8, "ab\r\ncd\r\n"), 0);
  EXPECT_EQ(mstream_buffer_pos(s, 0, crlf), -2);
  EXPECT_EQ(mstream_buffer_pos(s, 2, nullptr), -2);
  EXPECT_EQ(mstream_buffer_pos_from(s, 0, crlf, 0), -2);
  EXPECT_EQ(mstream_buffer_pos(make(), 1, "a"), -1);
}

// Every growing operation with the n-th allocation failing, n = 1, 2, ...:
// each failure must leave both objects exactly as they were.
TEST_F(MstreamTest, AllocationFailureLeavesStreamsUnchanged) {
  struct op_case {
    const char* name;
    // Each operation gets all three objects and ignores those it does not need. Saving changes str
    // rather than target, so the check on the string matters most there.
    std::function<int(mstream_object_t target, mstream_object_t other, mstring_object_t str)> op;
  };
  const std::string data(300, 'd');
  // Most lengths are chosen to outgrow the starting 128 bytes: writing 300 at position 7 ends at
  // 307, extending by the 197 unread bytes of other ends at 204, and appending the 250-byte string
  // gives 378. The byte is written at position 128, the end, because inside the content it would
  // only overwrite. Shrinking is the case that may need no allocation at all.
  const op_case ops[] = {
      {"set_size grow", [](auto t, auto, auto) { return mstream_set_size(t, 1000); }},
      {"set_size shrink", [](auto t, auto, auto) { return mstream_set_size(t, 10); }},
      {"set_size_for_overwrite grow", [](auto t, auto, auto) {
         uint8_t* array = nullptr;
         return mstream_set_size_for_overwrite(t, 1000, &array);
       }},
      {"write", [&](auto t, auto, auto) { return mstream_write_from_buffer(t, 300, data.data()); }},
      {"extend_byte", [](auto t, auto, auto) {
         mstream_set_position(t, 128);
         return mstream_extend_byte(t, 'x');
       }},
      {"extend", [](auto t, auto o, auto) { return mstream_extend(t, o); }},
      {"full_copy", [](auto t, auto o, auto) { return mstream_full_copy(t, o); }},
      {"load append", [](auto t, auto, auto s) { return mstream_load_from_mstring(t, 1, s); }},
      {"load replace", [](auto t, auto, auto s) { return mstream_load_from_mstring(t, 0, s); }},
      {"save append", [](auto t, auto, auto s) { return mstream_save_to_mstring(s, 1, t); }},
  };
  for (const op_case& c : ops) {
    SCOPED_TRACE(c.name);
    bool succeeded = false;
    // Raises n until the operation makes fewer than n allocations and so succeeds, which means
    // each earlier allocation has failed once. Fresh objects are built every round so that no
    // round inherits array room from the one before.
    for (uint32_t n = 1; n < 20 && !succeeded; ++n) {
      mstream_object_t target = mstream_object_create();
      mstream_object_t other = mstream_object_create();
      mstring_object_t str = mstring_object_create();
      ASSERT_EQ(mstream_write_from_buffer(target, 128, data.data()), 1);
      ASSERT_EQ(mstream_set_position(target, 7), 1);
      ASSERT_EQ(mstream_write_from_buffer(other, 200, data.data()), 1);
      ASSERT_EQ(mstream_set_position(other, 3), 1);
      ASSERT_EQ(mstring_load_from_buffer(str, 250, data.data()), 1);
      const std::string before_target = content(target);
      const std::string before_other = content(other);
      const std::string before_str = string_text(str);
      // Armed only after the objects are built and the expected contents saved, because building
      // them allocates too and would use up the count.
      callmem_test_fail_nth(n);
      const int result = c.op(target, other, str);
      const bool fired = callmem_test_fail_pending() == 0;
      // Disarms a failure that was not reached. Otherwise it would strike an allocation of a later
      // round.
      callmem_test_fail_nth(0);
      if (result == 1) {
        succeeded = true;
      } else {
        // A refusal while the failure is still pending had some other cause, so it must not count
        // as a handled allocation failure.
        EXPECT_TRUE(fired) << "n=" << n;
        EXPECT_EQ(content(target), before_target);
        EXPECT_EQ(content(other), before_other);
        EXPECT_EQ(mstream_get_position(other), 3);
        EXPECT_EQ(string_text(str), before_str);
        // extend_byte moved the position itself before the write was refused.
        EXPECT_EQ(mstream_get_position(target), std::string(c.name) == "extend_byte" ? 128 : 7);
      }
      // These objects are not recorded in the fixture, so they are destroyed here, in success and
      // failure rounds alike. Teardown then notices anything a failed operation left on the heap.
      mstream_object_destroy(target);
      mstream_object_destroy(other);
      mstring_object_destroy(str);
    }
    // Catches an operation that keeps failing up to n = 19, which would otherwise end the loop
    // without notice.
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
