/*
 * Checks conversions between strings of code points and their encoded forms: UTF-8, UTF-16, ASCII,
 * base64, base-36 names and plain code-point lists. A shared fixture brings the units up, hands
 * out strings, byte strings, streams and lists, and at the end destroys them and compares heap use
 * with the start. Most tests walk a table of inputs, run a converter and read the destination back
 * as a standard container. What a failed call leaves behind matters as much as its result:
 * depending on the call it is the old content, nothing, or the part taken before the bad input.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "rootclass/rootclass.h"
#include "stringconv/stringconv.h"
#include "testkit.h"

namespace {

using text = std::u32string;
using bytes = std::string;

// The helpers record each handle they create in the vector of its type, and TearDown destroys what
// is recorded. A test must not destroy such a handle itself, because TearDown would then try to
// destroy it again and expect 1.
class Stringconv : public ::testing::Test {
 protected:
  // As a member this is built before SetUp and torn down after TearDown, so the handles are
  // destroyed while the units they belong to are still up.
  testkit_units units_{TESTKIT_UNIT(platform),  TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime),  TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(nlist),     TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
                       TESTKIT_UNIT(ustring),   TESTKIT_UNIT(stringconv)};
  // One vector for each kind of handle, because each kind has its own destroy call.
  std::vector<rootclass_object_t> strings_, byte_strings_, streams_, lists_;
  uint64_t heap_at_start_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken once the units are up, so memory they hold for their own use is part of the baseline
    // and does not look like a leak.
    heap_at_start_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (auto h : strings_) EXPECT_EQ(ustring_object_destroy(h), 1);
    for (auto h : byte_strings_) EXPECT_EQ(mstring_object_destroy(h), 1);
    for (auto h : streams_) EXPECT_EQ(mstream_object_destroy(h), 1);
    for (auto h : lists_) EXPECT_EQ(nlist_int32_object_destroy(h), 1);
    // This has to follow the four loops: a handle still alive would count as leaked memory.
    EXPECT_EQ(testkit_heap_bytes(), heap_at_start_);
  }

  // Returns a recorded string holding the given code points. They are copied into uint32_t first
  // because the loader takes that type rather than char32_t.
  ustring_object_t ustr(const text& value = U"") {
    const ustring_object_t s = ustring_object_create();
    strings_.push_back(s);
    // An empty value skips the load, so the string stays just as it was created.
    if (!value.empty()) {
      std::vector<uint32_t> items(value.begin(), value.end());
      EXPECT_EQ(ustring_load_from_buffer(s, {static_cast<uint32_t>(items.size()), items.data()}, 0), 1);
    }
    return s;
  }
  // Unlike ustr, this loads even an empty value and expects a load of 0 bytes to succeed.
  mstring_object_t mstr(const bytes& value = "") {
    const mstring_object_t s = mstring_object_create();
    byte_strings_.push_back(s);
    EXPECT_EQ(mstring_load_from_buffer(s, static_cast<uint32_t>(value.size()), value.data()), 1);
    return s;
  }
  // Returns a recorded stream with the given content. Tests that depend on the stream position set
  // it themselves after this call.
  mstream_object_t stream(const bytes& value = "") {
    const mstream_object_t s = mstream_object_create();
    streams_.push_back(s);
    EXPECT_EQ(mstream_write_from_buffer(s, static_cast<uint32_t>(value.size()), value.data()), 1);
    return s;
  }
  // Returns a recorded list. The items must fit one list, at most nlist_int32_max_count of them,
  // or the expectation below fails.
  nlist_int32_object_t list(const std::vector<int32_t>& items = {}) {
    const nlist_int32_object_t l = nlist_int32_object_create();
    lists_.push_back(l);
    // At once: the base-36 test lists every code point.
    EXPECT_EQ(nlist_int32_add_items(l, items.data(), static_cast<uint32_t>(items.size())), 1);
    return l;
  }
  // Copies the string out. A null data pointer gives the text <bad>, so an unreadable string shows
  // up as an ordinary mismatch in the caller's comparison.
  static text get(ustring_object_t s) {
    int32_t n = 0;
    const uint32_t* items = ustring_get_data(s, &n);
    return items == nullptr ? U"<bad>" : text(items, items + n);
  }
  // Copies the bytes out, or gives <bad> when no view can be had. With a length of 0 the pointer
  // is not used at all, so it may be null then.
  static bytes get_bytes(mstring_object_t s) {
    const uint8_t* b = nullptr;
    uint32_t n = 0;
    if (mstring_get_view(s, &b, &n) != 1) return "<bad>";
    return n == 0 ? bytes() : bytes(reinterpret_cast<const char*>(b), n);
  }
  // Returns the whole content from the first byte, wherever the stream position stands; tests
  // check the position separately.
  static bytes get_stream(mstream_object_t s) {
    const uint8_t* b = nullptr;
    uint32_t size = 0, position = 0;
    if (mstream_get_view(s, &b, &size, &position) != 1) return "<bad>";
    return size == 0 ? bytes() : bytes(reinterpret_cast<const char*>(b), size);
  }
  static std::vector<int32_t> get_list(nlist_int32_object_t l) {
    uint32_t n = 0;
    const int32_t* items = nlist_int32_get_data(l, &n);
    return std::vector<int32_t>(items, items + n);
  }
};

// Makes a text printable for failure messages and comparisons: printable ASCII stays, anything
// else becomes its decimal number in angle brackets. For example, a followed by U+00E9 gives
// a<233>, and a line feed gives <10>.
std::string show(const text& t) {
  std::string out;
  for (char32_t c : t) {
    if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else out += "<" + std::to_string(static_cast<uint32_t>(c)) + ">";
  }
  return out;
}

// Writes each byte as two hex digits and a space, so binary content can be read in a failure
// message.
std::string hex(const bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: 0xC3 gives the indexes 12 and 3, while a signed char would be
  // negative and index outside the digits.
  for (unsigned char c : b) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// The sample has one code point for each UTF-8 length, 1 + 2 + 3 + 4 = 10 bytes. In UTF-16 it
// takes three single units and one surrogate pair, also 10 bytes. The pair for U+1F600 comes from
// 0xF600 after subtracting 0x10000: the upper ten bits 0x3D give 0xD83D, the lower ten 0x200 give
// 0xDE00.
TEST_F(Stringconv, EncodesUtf8AndUtf16) {
  const text sample = U"a\u00E9\u20AC\U0001F600";
  // For UTF-16 the third argument chooses big-endian order and the fourth adds the mark. Expected
  // values that contain zero bytes are built with an explicit length, since a plain literal would
  // end at the first zero.
  struct {
    const char* name;
    std::function<int(mstring_object_t, ustring_object_t)> encode;
    bytes expected;
    size_t mark;  // bytes of mark that lead the form
  } cases[] = {
      {"utf8", [](auto d, auto s) { return stringconv_mstring_utf8_from_ustring(d, s, 0); },
       "\x61\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 0},
      {"utf8 mark", [](auto d, auto s) { return stringconv_mstring_utf8_from_ustring(d, s, 1); },
       "\xEF\xBB\xBF\x61\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 3},
      {"utf16le", [](auto d, auto s) { return stringconv_mstring_utf16_from_ustring(d, s, 0, 0); },
       bytes("\x61\x00\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 10), 0},
      {"utf16le mark", [](auto d, auto s) { return stringconv_mstring_utf16_from_ustring(d, s, 0, 1); },
       bytes("\xFF\xFE\x61\x00\xE9\x00\xAC\x20\x3D\xD8\x00\xDE", 12), 2},
      {"utf16be mark", [](auto d, auto s) { return stringconv_mstring_utf16_from_ustring(d, s, 1, 1); },
       bytes("\xFE\xFF\x00\x61\x00\xE9\x20\xAC\xD8\x3D\xDE\x00", 12), 2},
  };
  for (const auto& c : cases) {
    const mstring_object_t d = mstr("old");
    // A reservation far above the longest result, 13 bytes, so the check for 0 below shows that
    // the conversion drops it.
    ASSERT_EQ(mstring_set_min_capacity(d, 1000), 1);
    EXPECT_EQ(c.encode(d, ustr(sample)), 1) << c.name;
    EXPECT_EQ(hex(get_bytes(d)), hex(c.expected)) << c.name;
    EXPECT_EQ(mstring_get_min_capacity(d), 0) << c.name;
    // An empty string gives nothing, or the mark alone.
    EXPECT_EQ(c.encode(d, ustr()), 1) << c.name;
    // The destination still holds the earlier result here, so this also shows that converting an
    // empty string replaces old content.
    EXPECT_EQ(get_bytes(d), c.expected.substr(0, c.mark)) << c.name;
    // A zero handle on either side is refused.
    EXPECT_EQ(c.encode(d, 0), 0);
    EXPECT_EQ(c.encode(0, ustr(sample)), 0);
  }
}

// Encoding into a stream replaces its whole content instead of adding to it, and leaves the
// position at the end. The mark, a and U+00E9 take 3 + 1 + 2 = 6 bytes; in UTF-16, a and a
// surrogate pair take 2 + 4 = 6.
TEST_F(Stringconv, EncodesIntoStreams) {
  const mstream_object_t s = stream("previous content");
  EXPECT_EQ(stringconv_mstream_utf8_from_ustring(s, ustr(U"a\u00E9"), 1), 1);
  EXPECT_EQ(get_stream(s), "\xEF\xBB\xBF\x61\xC3\xA9");
  EXPECT_EQ(mstream_get_position(s), 6);
  EXPECT_EQ(stringconv_mstream_utf16_from_ustring(s, ustr(U"a\U0001F600"), 0, 0), 1);
  EXPECT_EQ(hex(get_stream(s)), hex(bytes("\x61\x00\x3D\xD8\x00\xDE", 6)));
  EXPECT_EQ(mstream_get_position(s), 6);
  // An empty string without a mark leaves the stream empty.
  EXPECT_EQ(stringconv_mstream_utf16_from_ustring(s, ustr(), 1, 0), 1);
  EXPECT_EQ(get_stream(s), "");
  EXPECT_EQ(stringconv_mstream_utf8_from_ustring(s, 0, 0), 0);
  EXPECT_EQ(stringconv_mstream_utf8_from_ustring(0, ustr(U"a"), 0), 0);
}

// Takes the longest string through each encoder and gives the decoders input at or just over their
// limits. A result that would be too long is refused with the destination unchanged.
TEST_F(Stringconv, ReservationsBoundTheLongestString) {
  const ustring_object_t full = ustr();
  // Letters of one UTF-8 byte each, so the plain UTF-8 form is exactly as long as the string.
  std::vector<uint32_t> items(ustring_max_length, 'a');
  ASSERT_EQ(ustring_load_from_buffer(full, {static_cast<uint32_t>(items.size()), items.data()}, 0), 1);
  const mstring_object_t d = mstr("keep");
  // The mark would add 3 bytes to a result that already fills the limit, and UTF-16 would double
  // it. Both fail, and the byte string keeps its content.
  EXPECT_EQ(stringconv_mstring_utf8_from_ustring(d, full, 1), 0);
  EXPECT_EQ(stringconv_mstring_utf16_from_ustring(d, full, 0, 0), 0);
  EXPECT_EQ(get_bytes(d), "keep");
  const mstream_object_t s = stream("keep");
  EXPECT_EQ(stringconv_mstream_utf8_from_ustring(s, full, 1), 0);
  EXPECT_EQ(get_stream(s), "keep");
  // Without the mark the same string fits exactly.
  EXPECT_EQ(stringconv_mstring_utf8_from_ustring(d, full, 0), 1);
  EXPECT_EQ(mstring_length(d), ustring_max_length);
  EXPECT_EQ(stringconv_mstring_ascii_from_ustring(d, full), 1);
  EXPECT_EQ(stringconv_mstream_utf8_from_ustring(s, full, 0), 1);
  // Decoding: at most 1,048,576 bytes (UTF-8) or units (UTF-16) of input.
  const ustring_object_t u = ustr(U"keep");
  const mstring_object_t over = mstr(bytes(ustring_max_length + 1, 'a'));
  EXPECT_EQ(stringconv_ustring_from_mstring_utf8(u, over), 0);
  EXPECT_EQ(stringconv_ustring_from_mstring_ascii(u, over), 0);
  EXPECT_EQ(get(u), U"keep");
  // The byte count is above the limit, but UTF-16 input is measured in units. Each pair of letters
  // reads as 0x6161, an ordinary ideograph, so nothing but the length is put to the test.
  const mstring_object_t units = mstr(bytes(ustring_max_length + 2, 'a'));
  EXPECT_EQ(stringconv_ustring_from_mstring_utf16(u, units), 1);  // 524,289 units
  EXPECT_EQ(ustring_length(u), ustring_max_length / 2 + 1);
  // Escapes can make a protected result too long: it fails and empties.
  const mstring_object_t bad = mstr(bytes(ustring_max_length / 2, '\xFF'));
  // Each of the 524,288 bytes turns into three characters, %FF, which makes 1,572,864 and passes
  // the limit of 1,048,576.
  EXPECT_EQ(stringconv_ustring_from_mstring_utf8_protected(u, bad), 0);
  EXPECT_EQ(get(u), U"");
}

// One input with the outcome of both decoders. strict is the return value expected from the strict
// one; when it is 0 the tests expect an empty string and ignore strict_out. The protected decoder
// is expected to return 1 throughout, so it needs no result field.
struct decode_case {
  bytes in;
  int strict;
  text strict_out;  // when strict succeeds
  // Bytes that the strict decoder refuses appear here as a percent sign and two upper-case hex
  // digits.
  text protected_out;
};

// The strict decoder fails on the first bad sequence and empties the destination, while the
// protected one writes the bad bytes as escapes and goes on.
TEST_F(Stringconv, DecodesUtf8StrictlyOrWithEscapes) {
  // A mark is dropped only at the very start; later it is the character U+FEFF. Refused are
  // overlong forms, surrogates, values above U+10FFFF, noncharacters, stray or cut-off sequences,
  // and control characters such as 0x01, but not tab, CR, LF or 0x7F. Decoding resumes right after
  // the bad part: in 61 C3 28 62 only C3 is escaped, and 28 is still read as an opening bracket.
  const decode_case cases[] = {
      {"\x61\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 1, U"a\u00E9\u20AC\U0001F600", U"a\u00E9\u20AC\U0001F600"},
      {"\xEF\xBB\xBF\x61", 1, U"a", U"a"},
      {"\x61\xEF\xBB\xBF", 1, U"a\uFEFF", U"a\uFEFF"},
      {"\xEF\xBB\xBF", 1, U"", U""},
      {bytes("\xC0\x80", 2), 0, U"", U"%C0%80"},
      {bytes("\xC1\xBF", 2), 0, U"", U"%C1%BF"},
      {"\xE0\x80\x80", 0, U"", U"%E0%80%80"},
      {"\xED\xA0\x80", 0, U"", U"%ED%A0%80"},
      {"\xF4\x90\x80\x80", 0, U"", U"%F4%90%80%80"},
      {"\xF0\x80\x80\x80", 0, U"", U"%F0%80%80%80"},
      {"\xF4\x8F\xBF\xBD", 1, U"\U0010FFFD", U"\U0010FFFD"},
      {"\xEF\xBF\xBE", 0, U"", U"%EF%BF%BE"},
      {"\xEF\xB7\x90", 0, U"", U"%EF%B7%90"},  // U+FDD0
      {"\x01", 0, U"", U"%01"},
      {"\x80", 0, U"", U"%80"},
      {"\xC3", 0, U"", U"%C3"},
      {"\xF8\x88\x80\x80\x80", 0, U"", U"%F8%88%80%80%80"},
      {"\x61\xC3\x28\x62", 0, U"", U"a%C3(b"},
      {"\xE2\x82", 0, U"", U"%E2%82"},
      {"\t\r\n\x7F", 1, U"\t\r\n\x7F", U"\t\r\n\x7F"},
  };
  for (const auto& c : cases) {
    const ustring_object_t d = ustr(U"previous");
    EXPECT_EQ(stringconv_ustring_from_mstring_utf8(d, mstr(c.in)), c.strict) << hex(c.in);
    EXPECT_EQ(get(d), c.strict ? c.strict_out : U"") << hex(c.in);
    // A reservation set between the two calls, so that the protected decoder is also seen to drop
    // it.
    ASSERT_EQ(ustring_set_min_capacity(d, 500), 1);
    EXPECT_EQ(stringconv_ustring_from_mstring_utf8_protected(d, mstr(c.in)), 1) << hex(c.in);
    EXPECT_EQ(show(get(d)), show(c.protected_out)) << hex(c.in);
    EXPECT_EQ(ustring_get_min_capacity(d), 0);
  }
}

// Long runs of printable ASCII are taken in blocks: whatever stands at any
// offset of a block, and however a run ends, every code point comes out as
// one at a time would give it.
TEST_F(Stringconv, DecodesOddBytesAtEveryOffsetOfLongAsciiRuns) {
  const struct {
    bytes in;
    bool strict;
    text out;  // protected form
  } odd[] = {{"\xC3\xA9", true, U"\u00E9"}, {"\t", true, U"\t"},     {"\x7F", true, U"\x7F"},
             {"\x1F", false, U"%1F"},       {"\x80", false, U"%80"}, {"\xE2\x82\xAC", true, U"\u20AC"},
             {"\n", true, U"\n"},            {"\r\n", true, U"\r\n"}, {"\x0B", false, U"%0B"},
             {"\x01", false, U"%01"},       {"\x08", false, U"%08"}, {"\x0E", false, U"%0E"},
             // Fewer code points than bytes: the string has no room to spare.
             {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", true, U"\U0001F600\U0001F600\U0001F600"}};
  // Offsets over two and a half of the widest blocks, with tails that end
  // the text inside the block of the odd bytes or in one after it.
  for (const auto& o : odd) {
    // Each offset gets two tail lengths, both at most 40. At offset 20, for example, they are 20 %
    // 19 = 1 and 140 % 41 = 17.
    for (size_t at = 0; at < 80; ++at) {
      for (const size_t tail : {at % 19, (at * 7) % 41}) {
        bytes in;
        text expected;
        // Steps of 7 through the 95 printable characters repeat none within 80 positions, so a
        // block copied to the wrong place or taken twice changes the text.
        for (size_t i = 0; i < at; ++i) in += static_cast<char>(' ' + (i * 7) % 95);
        expected.assign(in.begin(), in.end());
        in += o.in;
        expected += o.out;
        // The tail counts down from the tilde; with at most 40 characters it goes no lower than W
        // and stays printable.
        for (size_t i = 0; i < tail; ++i) {
          in += static_cast<char>('~' - i);
          expected += static_cast<char32_t>('~' - i);
        }
        const ustring_object_t d = ustr();
        EXPECT_EQ(stringconv_ustring_from_mstring_utf8(d, mstr(in)), o.strict ? 1 : 0) << hex(in);
        // One bad sequence anywhere makes the strict call give nothing, even after a long run that
        // was fine.
        EXPECT_EQ(show(get(d)), o.strict ? show(expected) : "") << hex(in);
        EXPECT_EQ(stringconv_ustring_from_mstring_utf8_protected(d, mstr(in)), 1) << hex(in);
        EXPECT_EQ(show(get(d)), show(expected)) << hex(in);
      }
    }
  }
}

// A plain run is taken in whole blocks and a last one that overlaps them:
// every length around the block widths, at the start, after a mark or after
// a letter outside ASCII, into a destination with content and a reservation,
// comes out whole and leaves no reservation.
TEST_F(Stringconv, DecodesPlainTextsOfEveryLengthAroundTheBlocks) {
  const struct {
    bytes in;
    text out;
  } leads[] = {{"", U""}, {"\xEF\xBB\xBF", U""}, {"\xC3\xA9", U"\u00E9"}};
  for (const auto& lead : leads) {
    for (size_t length = 1; length <= 140; ++length) {
      bytes in = lead.in;
      text expected = lead.out;
      for (size_t i = 0; i < length; ++i) {
        // Plain text here includes line feeds, tabs and 0x7F, not just printable characters. Index
        // 22 gives a line feed, index 28 a tab, and index 61 gives 671 % 96 = 95, which is 0x7F.
        const char c = i % 23 == 22 ? '\n' : i % 29 == 28 ? '\t' : static_cast<char>(' ' + (i * 11) % 96);
        in += c;
        expected += static_cast<char32_t>(static_cast<unsigned char>(c));
      }
      const ustring_object_t d = ustr(U"previous content");
      ASSERT_EQ(ustring_set_min_capacity(d, 400), 1);
      EXPECT_EQ(stringconv_ustring_from_mstring_utf8(d, mstr(in)), 1) << hex(in);
      EXPECT_EQ(show(get(d)), show(expected)) << hex(in);
      EXPECT_EQ(ustring_get_min_capacity(d), 0) << hex(in);
      // The same text ending in a byte that cannot be taken fails whole.
      EXPECT_EQ(stringconv_ustring_from_mstring_utf8(d, mstr(in + "\x80")), 0) << hex(in);
      EXPECT_EQ(get(d), U"") << hex(in);
    }
  }
}

// Input without a mark is read as little-endian, and FE FF at the start switches to big-endian.
// Escapes keep the bytes in their input order, so a lone 0xD800 comes out as %00%D8 or %D8%00
// depending on the byte order. A pair that encodes a noncharacter, such as 3F D8 FE DF for
// U+1FFFE, has all four bytes escaped, and an odd last byte is escaped alone.
TEST_F(Stringconv, DecodesUtf16StrictlyOrWithEscapes) {
  const decode_case cases[] = {
      {bytes("\xFF\xFE\x61\x00", 4), 1, U"a", U"a"},
      {bytes("\xFE\xFF\x00\x61", 4), 1, U"a", U"a"},
      {bytes("\x61\x00", 2), 1, U"a", U"a"},
      {bytes("\xFF\xFE", 2), 1, U"", U""},
      {bytes("\xFE\xFF", 2), 1, U"", U""},
      {bytes("\x3D\xD8\x00\xDE", 4), 1, U"\U0001F600", U"\U0001F600"},
      {bytes("\xFE\xFF\xD8\x3D\xDE\x00", 6), 1, U"\U0001F600", U"\U0001F600"},
      {bytes("\x00\xD8\x61\x00", 4), 0, U"", U"%00%D8a"},
      {bytes("\x00\xD8", 2), 0, U"", U"%00%D8"},
      {bytes("\x00\xDC\x61\x00", 4), 0, U"", U"%00%DCa"},
      {bytes("\x61\x00\x62", 3), 0, U"", U"a%62"},
      {bytes("\x62", 1), 0, U"", U"%62"},
      {bytes("\x61\x00\xFE\xFF", 4), 0, U"", U"a%FE%FF"},  // U+FFFE after the start
      {bytes("\xFF\xFE\xFF\xFE", 4), 1, U"\uFEFF", U"\uFEFF"},  // a second mark is a character
      {bytes("\xD0\xFD", 2), 0, U"", U"%D0%FD"},                  // U+FDD0
      {bytes("\xFE\xFF\xD8\x00\x00\x41", 6), 0, U"", U"%D8%00A"}, // big-endian: bytes in their order
      {bytes("\x00\xDE\x3D\xD8", 4), 0, U"", U"%00%DE%3D%D8"},    // a pair in the wrong order
      {bytes("\x3F\xD8\xFE\xDF", 4), 0, U"", U"%3F%D8%FE%DF"},    // U+1FFFE
      {bytes("\x09\x00\x0B\x00", 4), 0, U"", U"\t%0B%00"},
  };
  for (const auto& c : cases) {
    const ustring_object_t d = ustr(U"previous");
    EXPECT_EQ(stringconv_ustring_from_mstring_utf16(d, mstr(c.in)), c.strict) << hex(c.in);
    EXPECT_EQ(get(d), c.strict ? c.strict_out : U"") << hex(c.in);
    EXPECT_EQ(stringconv_ustring_from_mstring_utf16_protected(d, mstr(c.in)), 1) << hex(c.in);
    EXPECT_EQ(show(get(d)), show(c.protected_out)) << hex(c.in);
  }
}

// With no input bytes these four decoders return 1 and do not touch the destination, whereas the
// ASCII decoder empties it. Input made of a mark alone is a different case: the decoding tests
// above expect it to empty the destination.
TEST_F(Stringconv, EmptyInputLeavesTheDestinationExceptForAscii) {
  using decoder = int (*)(ustring_object_t, mstring_object_t);
  for (decoder f : {stringconv_ustring_from_mstring_utf8, stringconv_ustring_from_mstring_utf8_protected,
                    stringconv_ustring_from_mstring_utf16, stringconv_ustring_from_mstring_utf16_protected}) {
    const ustring_object_t d = ustr(U"kept");
    EXPECT_EQ(f(d, mstr()), 1);
    EXPECT_EQ(get(d), U"kept");
    EXPECT_EQ(f(d, 0), 0);
    EXPECT_EQ(f(0, mstr("a")), 0);
  }
  const ustring_object_t d = ustr(U"emptied");
  EXPECT_EQ(stringconv_ustring_from_mstring_ascii(d, mstr()), 1);
  EXPECT_EQ(get(d), U"");
}

// Both directions accept plain ASCII text and, on a character they cannot take, return 0 and empty
// the destination.
TEST_F(Stringconv, ConvertsAscii) {
  const ustring_object_t u = ustr(U"old");
  EXPECT_EQ(stringconv_ustring_from_mstring_ascii(u, mstr("GET /a\t\r\n~")), 1);
  EXPECT_EQ(get(u), U"GET /a\t\r\n~");
  // The explicit length of 2 used below keeps the zero byte of the third case, which would
  // otherwise be lost as a terminator.
  for (const char* refused : {"a\x1B", "a\xE9", "\x7F\x00"}) {
    // Filled again for each case, so the emptiness checked below is the work of the failed call
    // and not left over from the one before.
    ustring_from_string(u, "old", 0);
    EXPECT_EQ(stringconv_ustring_from_mstring_ascii(u, mstr(bytes(refused, 2))), 0) << hex(refused);
    EXPECT_EQ(get(u), U"");
  }
  const mstring_object_t m = mstr("old");
  EXPECT_EQ(stringconv_mstring_ascii_from_ustring(m, ustr(U"host:80")), 1);
  EXPECT_EQ(get_bytes(m), "host:80");
  // The h before the bad character is not kept either.
  EXPECT_EQ(stringconv_mstring_ascii_from_ustring(m, ustr(U"h\u00E9")), 0);
  EXPECT_EQ(get_bytes(m), "");
  EXPECT_EQ(stringconv_mstring_ascii_from_ustring(m, ustr()), 1);
}

// The list decoders check only the encoding, not whether a value is a character: U+D800, 0xFFFE
// and even 0x1FFFFF from F7 BF BF BF are stored. Overlong forms, cut-off sequences and an
// unfinished surrogate pair still fail, and then the list keeps the items decoded before them. One
// leading mark is dropped, a second is stored.
TEST_F(Stringconv, DecodesIntoListsWithoutCharacterTests) {
  struct {
    bool utf16;
    bytes in;
    int result;
    std::vector<int32_t> items;
  } cases[] = {
      {false, "\xED\xA0\x80", 1, {0xD800}},
      {false, "\xF7\xBF\xBF\xBF", 1, {0x1FFFFF}},
      {false, "\x61\xC3", 0, {0x61}},
      {false, "\xEF\xBB\xBF", 1, {}},
      {false, "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBF\xBE\x01", 1, {0xFEFF, 0xFFFE, 1}},
      {false, "\xC0\x80", 0, {}},
      {true, bytes("\x00\xDC", 2), 1, {0xDC00}},
      {true, bytes("\xFE\xFF\x00\x61\xFF\xFE", 6), 1, {0x61, 0xFFFE}},
      {true, bytes("\xFF\xFE", 2), 1, {}},
      {true, bytes("\x61\x00\x00\xD8", 4), 0, {0x61}},
      {true, bytes("\x61\x00\x62", 3), 0, {0x61}},
      {true, bytes("\x3D\xD8\x00\xDE", 4), 1, {0x1F600}},
  };
  for (const auto& c : cases) {
    const nlist_int32_object_t l = list();
    const auto f = c.utf16 ? stringconv_nlist_from_buffer_utf16 : stringconv_nlist_from_buffer_utf8;
    EXPECT_EQ(f(l, static_cast<uint32_t>(c.in.size()), c.in.data()), c.result) << hex(c.in);
    EXPECT_EQ(get_list(l), c.items) << hex(c.in);
    // The list must be empty; a length of 0 or a null pointer is refused.
    if (!c.items.empty()) {
      EXPECT_EQ(f(l, static_cast<uint32_t>(c.in.size()), c.in.data()), 0);
    }
    EXPECT_EQ(get_list(l), c.items);
    // Fresh lists, so the refusal can only come from the length or the pointer.
    EXPECT_EQ(f(list(), 0, c.in.data()), 0);
    EXPECT_EQ(f(list(), 1, nullptr), 0);
  }
  // A full list stops the decoder with what it took.
  const nlist_int32_object_t l = list();
  const bytes many(nlist_int32_max_count + 5, 'a');
  EXPECT_EQ(stringconv_nlist_from_buffer_utf8(l, static_cast<uint32_t>(many.size()), many.data()), 0);
  EXPECT_EQ(nlist_int32_get_count(l), 65536);
}

// Each code point becomes exactly four base-36 digits. 0x61 is 97 = 2 * 36 + 25, which gives 002p,
// and 0x10FFFF gives nvnj. Four digits reach 1,679,615, so the whole code space fits.
TEST_F(Stringconv, WritesBase36Names) {
  struct {
    std::vector<int32_t> items;
    int result;
    bytes expected;
  } cases[] = {
      {{0x61, 0x2A}, 1, "002p0016"},
      {{0x61}, 1, "002p"},
      {{0xE9}, 1, "006h"},
      {{0x4E2D}, 1, "0ffx"},
      {{0x10FFFF}, 1, "nvnj"},
      {{0}, 1, "0000"},
      {{}, 1, ""},
      {{0x110000}, 0, ""},
      {{0x61, -1}, 0, ""},  // a negative item never indexes the digit table
      {{INT32_MIN}, 0, ""},
  };
  for (const auto& c : cases) {
    const mstring_object_t d = mstr("previous");
    EXPECT_EQ(stringconv_mstring_base36_from_codepoints(d, list(c.items)), c.result) << c.expected;
    EXPECT_EQ(get_bytes(d), c.expected);
    // The buffer form writes the same digits, or nothing at all.
    bytes out(4 * c.items.size(), '#');
    const auto count = static_cast<uint32_t>(c.items.size());
    EXPECT_EQ(stringconv_base36_from_buffer(c.items.data(), count, reinterpret_cast<uint8_t*>(out.data())),
              c.result)
        << c.expected;
    // On refusal the filler must be intact from the first byte. In the case of 0x61 and -1, even
    // the digits of the valid first item may not have been written.
    EXPECT_EQ(out, c.result == 1 ? c.expected : bytes(4 * c.items.size(), '#'));
  }
  EXPECT_EQ(stringconv_mstring_base36_from_codepoints(mstr(), 0), 0);
  const int32_t one = 'a';
  uint8_t four[4] = {};
  EXPECT_EQ(stringconv_base36_from_buffer(nullptr, 1, four), 0);
  EXPECT_EQ(stringconv_base36_from_buffer(&one, 1, nullptr), 0);
  // With a count of 0 there is nothing to read or write, so null pointers are accepted.
  EXPECT_EQ(stringconv_base36_from_buffer(nullptr, 0, nullptr), 1);

  // Every code point spells its four digits, most significant first.
  const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Blocks of 65,536 are as much as one list can hold; 17 of them cover the code space.
  for (int32_t first = 0; first <= 0x10FFFF; first += 65536) {
    std::vector<int32_t> items;
    bytes expected;
    for (int32_t c = first; c < first + 65536 && c <= 0x10FFFF; ++c) {
      items.push_back(c);
      // The divisors are 36 to the powers 3, 2, 1 and 0, so the highest digit comes first.
      for (int32_t d : {46656, 1296, 36, 1}) expected += digits[(c / d) % 36];
    }
    const mstring_object_t d = mstr();
    ASSERT_EQ(stringconv_mstring_base36_from_codepoints(d, list(items)), 1);
    // Comparing inside EXPECT_TRUE makes a failure name the first code point of the block instead
    // of printing 262,144 digits twice.
    EXPECT_TRUE(get_bytes(d) == expected) << first;
    bytes out(expected.size(), '#');
    const auto count = static_cast<uint32_t>(items.size());
    ASSERT_EQ(stringconv_base36_from_buffer(items.data(), count, reinterpret_cast<uint8_t*>(out.data())), 1);
    EXPECT_TRUE(out == expected) << first;
  }
}

// Both directions need an empty destination and otherwise leave it as it is. A move that fails
// partway keeps what it had already copied.
TEST_F(Stringconv, MovesBetweenListsAndStrings) {
  const ustring_object_t u = ustr();
  EXPECT_EQ(stringconv_ustring_from_nlist(u, list({0x61, 0x1F600})), 1);
  EXPECT_EQ(get(u), U"a\U0001F600");
  EXPECT_EQ(stringconv_ustring_from_nlist(u, list({0x62})), 0);  // not empty
  EXPECT_EQ(get(u), U"a\U0001F600");
  // A control character, a surrogate, a negative value, one above U+10FFFF and a noncharacter: a
  // string takes none of them, although a list may hold them.
  for (int32_t refused : {0x0B, 0xD800, -1, 0x110000, 0xFFFE}) {
    const ustring_object_t v = ustr();
    EXPECT_EQ(stringconv_ustring_from_nlist(v, list({0x61, 0x62, refused, 0x63})), 0) << refused;
    EXPECT_EQ(get(v), U"ab") << refused;
  }
  const nlist_int32_object_t l = list();
  EXPECT_EQ(stringconv_nlist_from_ustring(l, ustr(U"a\U0010FFFD")), 1);
  EXPECT_EQ(get_list(l), (std::vector<int32_t>{0x61, 0x10FFFD}));
  EXPECT_EQ(stringconv_nlist_from_ustring(l, ustr(U"b")), 0);
  const nlist_int32_object_t full = list();
  // One code point more than a list can hold: the call fails with the list full.
  EXPECT_EQ(stringconv_nlist_from_ustring(full, ustr(text(nlist_int32_max_count + 1, U'x'))), 0);
  EXPECT_EQ(nlist_int32_get_count(full), 65536);
  EXPECT_EQ(stringconv_nlist_from_ustring(list(), ustr()), 1);
}

// Each input goes to a byte string and to a stream. Padding must be complete and final, and the
// bits it leaves unused must be zero: in Zg== the g is 100000 and its last four bits are clear,
// while the h in Zh== is 100001 and is refused. Line breaks, spaces and the URL-style characters -
// and _ are refused too.
TEST_F(Stringconv, DecodesStrictBase64) {
  struct {
    text in;
    int result;
    bytes out;
  } cases[] = {
      // RFC 4648, section 10.
      {U"", 1, ""},
      {U"Zg==", 1, "f"},
      {U"Zm8=", 1, "fo"},
      {U"Zm9v", 1, "foo"},
      {U"Zm9vYg==", 1, "foob"},
      {U"Zm9vYmE=", 1, "fooba"},
      {U"Zm9vYmFy", 1, "foobar"},
      {U"+/+/", 1, "\xFB\xFF\xBF"},
      {U"AA==", 1, bytes(1, '\0')},
      // Rejections.
      {U"Zh==", 0, ""},
      {U"Zm9=", 0, ""},
      {U"Zg=", 0, ""},
      {U"Zg", 0, ""},
      {U"Zg==Zg==", 0, ""},
      {U"Zm9v\n", 0, ""},
      {U"Zm9v YmFy", 0, ""},
      {U"Z=g=", 0, ""},
      {U"Zg=a", 0, ""},
      {U"====", 0, ""},
      {U"Zm9-", 0, ""},
      {U"Zm9_", 0, ""},
      {U"Zm9\u0176", 0, ""},  // 0x76 in the low byte: still refused
      {U"Zm9\U00010076", 0, ""},
  };
  for (const auto& c : cases) {
    const mstring_object_t d = mstr();
    EXPECT_EQ(stringconv_mstring_from_ustring_base64(d, ustr(c.in)), c.result) << show(c.in);
    EXPECT_EQ(hex(get_bytes(d)), hex(c.out)) << show(c.in);
    const mstream_object_t s = stream("ab");
    // With the position at 0 and content already present, the check below shows that the decoded
    // bytes go to the end of the content, not to the position.
    mstream_set_position(s, 0);
    EXPECT_EQ(stringconv_mstream_from_ustring_base64(s, ustr(c.in)), c.result) << show(c.in);
    EXPECT_EQ(hex(get_stream(s)), hex("ab" + c.out)) << show(c.in);
    // The position moves to the new end only when something was decoded. A refused or empty input
    // leaves it at 0.
    EXPECT_EQ(mstream_get_position(s), c.result && !c.in.empty() ? static_cast<int32_t>(2 + c.out.size()) : 0);
  }
  EXPECT_EQ(stringconv_mstring_from_ustring_base64(mstr("x"), ustr(U"Zg==")), 0);  // must be empty
}

// Encoding then decoding gives back the text, in every form.
TEST_F(Stringconv, RoundTripsRandomText) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  auto random_char = [&] {
    // Draws again until the value is a character the string accepts. Choosing the range first
    // gives the four UTF-8 lengths about equal weight; a single draw over the whole code space
    // would almost always need four bytes.
    for (;;) {
      const uint32_t ranges[][2] = {{0x20, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x10000, 0x10FFFF}};
      const auto& r = ranges[rng() % 4];
      const uint32_t c = r[0] + rng() % (r[1] - r[0] + 1);
      if (ustring_is_unicode_char(c)) return static_cast<char32_t>(c);
    }
  };
  for (int round = 0; round < 50; ++round) {
    text t;
    const int n = static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) t += random_char();
    if (!t.empty() && t[0] == 0xFEFF) t[0] = 'x';  // a leading U+FEFF is read as a mark
    const ustring_object_t source = ustr(t);
    const mstring_object_t encoded = mstr();
    const ustring_object_t back = ustr();
    for (int form = 0; form < 5; ++form) {
      // Forms 0 and 1 are UTF-8, 2 to 4 UTF-16. Big-endian appears only with its mark, because the
      // decoder reads unmarked input as little-endian.
      switch (form) {
        case 0: ASSERT_EQ(stringconv_mstring_utf8_from_ustring(encoded, source, 0), 1); break;
        case 1: ASSERT_EQ(stringconv_mstring_utf8_from_ustring(encoded, source, 1), 1); break;
        case 2: ASSERT_EQ(stringconv_mstring_utf16_from_ustring(encoded, source, 0, 0), 1); break;
        case 3: ASSERT_EQ(stringconv_mstring_utf16_from_ustring(encoded, source, 1, 1), 1); break;
        case 4: ASSERT_EQ(stringconv_mstring_utf16_from_ustring(encoded, source, 0, 1), 1); break;
      }
      // Without this, a decoder that returned 1 but wrote nothing could pass on the text left by
      // the form before.
      ustring_clear(back);
      const auto decode = form < 2 ? stringconv_ustring_from_mstring_utf8 : stringconv_ustring_from_mstring_utf16;
      ASSERT_EQ(decode(back, encoded), 1) << form;
      EXPECT_EQ(get(back), t) << form;
    }
  }
}

// Every conversion run with the n-th allocation failing: a failed call leaves
// its destination as it was (or empty, where a conversion fails on its input),
// and nothing leaks.
TEST_F(Stringconv, FailedAllocationsLeaveDestinationsAsTheyWere) {
  const text sample = text(150, U'a') + U"\u00E9\U0001F600";
  // One conversion, with a function that renders its destination so that the states before and
  // after a failed call can be compared as strings.
  struct op {
    const char* name;
    std::function<int()> run;
    std::function<std::string()> state;
  };
  const ustring_object_t u = ustr();
  const mstring_object_t m = mstr();
  const mstream_object_t s = stream();
  const nlist_int32_object_t l = list();
  // Ends in a byte that is not valid UTF-8, so it suits only the protected decoder, which also has
  // to grow the string for the escape.
  const mstring_object_t utf8_in = mstr("\xEF\xBB\xBF" + bytes(200, 'x') + "\xC3\xA9\xFF");
  const mstring_object_t utf16_in = mstr(bytes("\xFF\xFE", 2) + bytes(300, 'y'));
  const ustring_object_t source = ustr(sample);
  const ustring_object_t base64 = ustr(U"Zm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFyZm9vYmFy");
  const ustring_object_t ascii = ustr(text(200, U'q'));
  const mstring_object_t ascii_in = mstr(bytes(100, 'k'));
  auto ustate = [&] { return show(get(u)); };
  auto mstate = [&] { return hex(get_bytes(m)); };
  // The position is part of a stream's state, since a failed call may not move it either.
  auto sstate = [&] { return hex(get_stream(s)) + std::to_string(mstream_get_position(s)); };
  const op ops[] = {
      {"utf8 out", [&] { return stringconv_mstring_utf8_from_ustring(m, source, 1); }, mstate},
      {"utf16 out", [&] { return stringconv_mstring_utf16_from_ustring(m, source, 1, 1); }, mstate},
      {"ascii out", [&] { return stringconv_mstring_ascii_from_ustring(m, ascii); }, mstate},
      {"stream utf8", [&] { return stringconv_mstream_utf8_from_ustring(s, source, 0); }, sstate},
      {"stream utf16", [&] { return stringconv_mstream_utf16_from_ustring(s, source, 0, 1); }, sstate},
      {"utf8 in", [&] { return stringconv_ustring_from_mstring_utf8_protected(u, utf8_in); }, ustate},
      {"utf16 in", [&] { return stringconv_ustring_from_mstring_utf16(u, utf16_in); }, ustate},
      {"ascii in", [&] { return stringconv_ustring_from_mstring_ascii(u, ascii_in); }, ustate},
      {"base36", [&] { return stringconv_mstring_base36_from_codepoints(m, l); }, mstate},
      {"base64 stream", [&] { return stringconv_mstream_from_ustring_base64(s, base64); }, sstate},
  };
  for (int32_t i = 0; i < 100; ++i) nlist_int32_add(l, i);
  for (const op& o : ops) {
    bool failed_once = false;
    // Raises n until the call finishes without reaching the n-th allocation, which means each of
    // its allocations has failed once.
    for (uint32_t n = 1;; ++n) {
      ASSERT_LT(n, 50u) << o.name;
      ustring_from_string(u, "short", 0);
      mstring_from_string(m, "short", 0);
      mstream_clear(s);
      mstream_write_from_buffer(s, 5, "short");
      // Position 2 is neither the start nor the end of the 5 bytes, so a change in either
      // direction shows.
      mstream_set_position(s, 2);
      // Read before the failure is armed, so that it can only strike inside the conversion.
      const std::string before = o.state();
      callmem_test_fail_nth(n);
      const int result = o.run();
      // Must be read before the next line disarms the counter; 0 means the planned failure took
      // place.
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      if (result == 0) {
        EXPECT_EQ(o.state(), before) << o.name << " n=" << n;
        failed_once = true;
      }
      if (!fired) {
        EXPECT_EQ(result, 1) << o.name;
        break;
      }
    }
    // Requires at least one failed call for each conversion; otherwise the unchanged-state check
    // would never have run for it.
    EXPECT_TRUE(failed_once) << o.name;
  }
}

}  // namespace
