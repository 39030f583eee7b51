/*
 * Checks the elemva value functions: URIs, signed and hexadecimal integers, decimals, character
 * classes, length, emptiness, joining and line/column lookup. For URIs and numbers a table row
 * becomes one parameterised test, which builds a ustring from the row, calls the function and
 * compares the return value and the outputs. Those outputs start at values that no accepted row
 * expects, so an unwanted write shows up. The fixtures open the units, note the heap size and,
 * after the test, destroy the strings and compare the size again, so strings have to be made
 * through the fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "elemva/elemva.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xmlsource/xmlsource.h"

namespace {

using text = std::u32string;

// Makes a value readable in failure messages: printable ASCII is copied, other characters become a
// numbered mark.
std::string show(const text& t) {
  std::string out;
  for (char32_t c : t) {
    if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else out += "<U+" + std::to_string(static_cast<uint32_t>(c)) + ">";
  }
  // At most 80 characters come out: a longer text keeps its first 77 and gets three dots. The cut
  // may fall inside a numbered mark.
  return out.size() > 80 ? out.substr(0, 77) + "..." : out;
}

// The units and a few strings every test here needs; checks the heap at the end.
class ElemvaBase {
 protected:
  // Declared first, so it is destroyed last, after the other members of the fixture are gone.
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(ustring),  TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(elemva)};
  // Handles made by str(), in order of creation. finish() expects to destroy each of them itself,
  // so a test must not destroy one earlier.
  std::vector<ustring_object_t> made_;
  uint64_t heap_at_start_ = 0;

  // The assertion leaves just this helper, but a fatal failure during SetUp makes GoogleTest skip
  // the test body. TearDown still runs.
  void start() {
    ASSERT_TRUE(units_.ok());
    // Taken after the units are up, so what they already hold counts as part of the baseline and
    // not as a leak.
    heap_at_start_ = testkit_heap_bytes();
  }
  // Order matters: the strings have to be gone before the heap size is compared with the baseline.
  void finish() {
    // A test that left early may still have an allocation failure armed; 0 disarms it before the
    // clean-up.
    callmem_test_fail_nth(0);
    for (ustring_object_t s : made_) EXPECT_EQ(ustring_object_destroy(s), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_at_start_);
  }
  // Uses EXPECT and not ASSERT because GoogleTest's ASSERT macros need a function that returns
  // void.
  ustring_object_t str(const text& value) {
    const ustring_object_t s = ustring_object_create();
    EXPECT_NE(s, 0u);
    // Recorded before the load, so the string is destroyed at the end even when loading fails.
    made_.push_back(s);
    // An empty text stays as created, without a load, so no empty buffer is passed.
    if (!value.empty()) {
      // char32_t and uint32_t are distinct types, so the characters are copied into an array of
      // the type the loader takes.
      std::vector<uint32_t> items(value.begin(), value.end());
      EXPECT_EQ(ustring_load_from_buffer(s, {static_cast<uint32_t>(items.size()), items.data()}, 0), 1)
          << show(value);
    }
    return s;
  }
  // Returns U"<bad>" for a null data pointer, which matches no expected text here. An empty string
  // must therefore give a non-null pointer: the URI table has a U"" row that is read back this
  // way.
  static text get(ustring_object_t s) {
    int32_t n = 0;
    const uint32_t* items = ustring_get_data(s, &n);
    return items == nullptr ? U"<bad>" : text(items, items + n);
  }
};

// Fixture for the plain TEST_F cases; the shared work stays in ElemvaBase so that the table
// fixture can use it too.
class Elemva : public ::testing::Test, protected ElemvaBase {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { finish(); }
};

// The same set-up for table tests. Case is the row type, and GetParam() hands the running test its
// row.
template <class Case>
class ElemvaTable : public ::testing::TestWithParam<Case>, protected ElemvaBase {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { finish(); }
};

// --- URIs ----------------------------------------------------------------------------

struct uri_case {
  // Also read back after the call, to see that the check left the string as it was.
  text value;
  int32_t kind;      // when valid
  int32_t code;      // 0: valid
  // Zero-based index into value: in U"http: //h.ab" the space at index 5 is reported.
  int32_t position;  // when refused
};

// GoogleTest finds this by argument type and uses it to print the row; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const uri_case& c, std::ostream* os) { *os << '"' << show(c.value) << '"'; }

// repeat(U'a', 3) gives U"aaa". The boundary rows use it to reach an exact length.
text repeat(char32_t c, size_t n) { return text(n, c); }

const uri_case uri_cases[] = {
    // Accepted.
    {U"http://h.ab/a/b?x=1#top", 401, 0, 0},
    {U"https://h.ab:8443", 402, 0, 0},
    {U"mailto:user@example.com?subject=Hi", 403, 0, 0},
    {U"http://h.ab", 401, 0, 0},
    {U"http://h.ab/", 401, 0, 0},
    {U"http://h.ab//x/", 401, 0, 0},  // empty segments
    {U"http://h.ab?", 401, 0, 0},
    {U"http://h.ab#", 401, 0, 0},
    {U"http://h.ab#frag?x/y", 401, 0, 0},
    {U"http://h.ab?q=1/2?3#f/?", 401, 0, 0},
    {U"http://a.b:1", 401, 0, 0},
    {U"http://a.b:65535/x", 401, 0, 0},
    {U"http://a1.b-c.de/%41%2f;x=y,z*'()!$&+@:~_", 401, 0, 0},
    {U"http://www.b\u00FCcher.example/stra\u00DFe?q=\u00FC#\u4E2D", 401, 0, 0},
    {U"http://h.ab?\uE000\U000F0000", 401, 0, 0},  // private use in the query only
    {U"http://a.b/...x/x..", 401, 0, 0},
    {U"mailto:first.last@sub.example.org", 403, 0, 0},
    {U"mailto:a!b{c}~@example.org", 403, 0, 0},
    {U"mailto:ab@x9.example?subject=" + repeat(U'a', 78), 403, 0, 0},
    {U"mailto:ab@example.org?subject=%20(re):x", 403, 0, 0},
    {U"mailto:" + repeat(U'a', 116) + U"@example.org", 403, 0, 0},  // 128 characters

    // Whole value and scheme.
    {U"", 0, 510, 0},
    {repeat(U'a', 2049), 0, 511, 0},
    {U"http://h.ab/" + repeat(U'a', 2037), 0, 511, 0},
    {U"http: //h.ab", 0, 516, 5},
    {U"http://h.ab/a b", 0, 516, 13},
    {U"http://a.b/c%2", 0, 517, 12},
    {U"http://a.b/c%2g", 0, 517, 12},
    {U"%zz:x", 0, 517, 0},
    {U"abc", 0, 512, 0},
    {U":abc", 0, 513, 0},
    {U":", 0, 513, 0},
    {U"http:", 0, 515, 4},
    {U"ab!:x", 0, 514, 2},
    {U"1ab:x", 0, 514, 0},
    {U"a+b-c.d:x", 0, 518, 0},
    {U"HTTP://h.ab", 0, 518, 0},
    {U"ftp://h.ab", 0, 518, 0},
    {U"httpx://h.ab", 0, 518, 0},
    {repeat(U'!', 25) + U":x", 0, 518, 0},  // length is checked before the characters
    {repeat(U'!', 24) + U":x", 0, 514, 0},

    // Hier-part, authority and port.
    {U"http:?q", 0, 519, 5},
    {U"http:#f", 0, 519, 5},
    {U"http:h.ab", 0, 520, 5},
    {U"http:/x", 0, 520, 6},
    {U"http:/", 0, 520, 6},
    {U"http:///", 0, 521, 7},
    {U"http://", 0, 521, 7},
    {U"http://?q", 0, 521, 7},
    {U"http://:80", 0, 522, 7},
    {U"http://:", 0, 522, 7},
    {U"http://10.0.0.1/", 0, 523, 14},
    {U"http://[::1]/", 0, 523, 7},
    {U"http://user@h.ab/", 0, 523, 11},
    {U"http://.a.b", 0, 523, 7},
    {U"http://a..b", 0, 523, 9},
    {U"http://a.b./", 0, 523, 11},
    {U"http://-a.b", 0, 523, 7},
    {U"http://a-.b", 0, 523, 8},
    {U"http://a.b-", 0, 523, 10},
    {U"http://a.b:", 0, 524, 10},
    {U"http://a.b:0", 0, 526, 11},
    {U"http://a.b:080", 0, 525, 11},
    {U"http://a.b:8a", 0, 525, 11},
    {U"http://a.b:80:90", 0, 525, 11},
    {U"http://a.b:4294967296", 0, 525, 11},
    {U"http://a.b:99999999999999999999", 0, 525, 11},
    {U"http://a.b:4294967295", 0, 527, 11},
    {U"http://a.b:65536", 0, 527, 11},

    // Path, query, fragment.
    {U"http://a.b/./c", 0, 528, 11},
    {U"http://a.b/c/../d", 0, 528, 13},
    {U"http://a.b/c/..", 0, 528, 13},
    {U"http://a.b/c\"d", 0, 528, 12},
    {U"http://a.b/\uE000", 0, 528, 11},
    {U"http://a.b?q<", 0, 529, 12},
    {U"http://a.b?q=\\", 0, 529, 13},
    {U"http://a.b#f#", 0, 530, 12},
    {U"http://a.b#\uE000", 0, 530, 11},

    // Mail address.
    {U"mailto:a@b.c", 0, 532, 7},
    {U"mailto:abc.ab.fg", 0, 534, 7},
    {U"mailto:a..b@example.com", 0, 536, 9},
    {U"mailto:.ab@example.com", 0, 536, 7},
    {U"mailto:ab.@example.com", 0, 536, 10},
    {U"mailto:a(b@example.com", 0, 536, 8},
    {U"mailto:ab?x@example.com", 0, 536, 9},  // a '?' before the '@' stays in the address
    {U"mailto:@example.com", 0, 535, 7},
    {U"mailto:abcdef@", 0, 537, 13},
    {U"mailto:ab@exa_mple.com", 0, 538, 13},
    {U"mailto:ab@example.123", 0, 538, 18},
    {U"mailto:ab@-example.com", 0, 538, 10},
    {U"mailto:ab@example..com", 0, 538, 18},
    {U"mailto:user@example.com#x", 0, 538, 23},  // '#' has no meaning in mail
    {U"mailto:" + repeat(U'a', 117) + U"@example.org", 0, 533, 7},

    // Mail header.
    {U"mailto:user@example.com?", 0, 539, 23},
    {U"mailto:user@example.com?subject", 0, 540, 23},
    {U"mailto:user@example.com?=x", 0, 541, 24},
    {U"mailto:user@example.com?body=x", 0, 541, 24},
    {U"mailto:user@example.com?Subject=x", 0, 541, 24},
    {U"mailto:user@example.com?subject=", 0, 542, 31},
    {U"mailto:user@example.com?subject=" + repeat(U'a', 79), 0, 543, 32},
    {U"mailto:user@example.com?subject=a&cc=b", 0, 544, 33},
    {U"mailto:user@example.com?subject=a=b", 0, 544, 33},
};

using ElemvaUri = ElemvaTable<uri_case>;

// An accepted value writes kind alone; a refused one writes code and position and leaves kind as
// it was.
TEST_P(ElemvaUri, GivesKindOrCodeAndPosition) {
  const uri_case& c = GetParam();
  const ustring_object_t value = str(c.value);
  // No row expects -1 for any of these, so an output that still holds -1 was not written.
  int32_t kind = -1, code = -1, position = -1;
  const int result = elemva_value_is_uri(value, &kind, &code, &position);
  if (c.code == 0) {
    EXPECT_EQ(result, 1);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(position, -1);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(kind, -1);
  }
  // The check has to leave its input unchanged, whether it accepts or refuses.
  EXPECT_EQ(get(value), c.value);
}

// Makes one test per row; without this line the body above would run for no row at all.
INSTANTIATE_TEST_SUITE_P(Table, ElemvaUri, ::testing::ValuesIn(uri_cases));

// The value itself is a valid URI, so a refusal can come only from the null pointer or the zero
// handle. The outputs that were passed must keep their -1 through all four calls.
TEST_F(Elemva, UriBadArgumentsWriteNothing) {
  const ustring_object_t value = str(U"http://h.ab");
  int32_t kind = -1, code = -1, position = -1;
  EXPECT_EQ(elemva_value_is_uri(value, nullptr, &code, &position), 0);
  EXPECT_EQ(elemva_value_is_uri(value, &kind, nullptr, &position), 0);
  EXPECT_EQ(elemva_value_is_uri(value, &kind, &code, nullptr), 0);
  EXPECT_EQ(elemva_value_is_uri(0, &kind, &code, &position), 0);
  EXPECT_EQ(kind, -1);
  EXPECT_EQ(code, -1);
  EXPECT_EQ(position, -1);
}

// --- integers ------------------------------------------------------------------------

struct number_case {
  text value;
  bool valid;
  // 64 bits wide so that one row type serves both tables: -2147483647 needs a sign, and 0xFFFFFFFF
  // does not fit in an int32_t.
  int64_t number;    // int32 for is_num, uint32 for is_hexanum
  int32_t position;  // -1: refused without a position
};

void PrintTo(const number_case& c, std::ostream* os) { *os << '"' << show(c.value) << '"'; }

// Accepted values run from -2147483647 to 2147483647; -2147483648 is refused at its last digit,
// index 10. U"99999999999" is refused at index 9, because nine digits still fit and the tenth
// passes the limit. U"4294967297" would wrap to 1 in 32 bits, so it shows that overflow is
// noticed. U"123456789012" gives 11, its last index, although its value is already too large at
// index 10: the length is judged first.
const number_case num_cases[] = {
    {U"640", true, 640, 0},
    {U"-100", true, -100, 0},
    {U"0", true, 0, 0},
    {U"7", true, 7, 0},
    {U"2147483647", true, 2147483647, 0},
    {U"-2147483647", true, -2147483647, 0},
    {U"", false, 0, -1},
    {U"007", false, 0, 0},
    {U"-0", false, 0, 1},
    {U"-07", false, 0, 1},
    {U"12-3", false, 0, 2},
    {U"-", false, 0, 0},
    {U"--1", false, 0, 1},
    {U"+1", false, 0, 0},
    {U" 1", false, 0, 0},
    {U"1.5", false, 0, 1},
    {U"12\u0663", false, 0, 2},
    {U"123456789012", false, 0, 11},
    {U"-2147483648", false, 0, 10},
    {U"2147483648", false, 0, 9},
    {U"4294967297", false, 0, 9},
    {U"99999999999", false, 0, 9},
};

using ElemvaNum = ElemvaTable<number_case>;

// A refusal must leave number at -12345. The empty string is refused with position still -1, so a
// caller has to look at the return value and not at the position.
TEST_P(ElemvaNum, ReadsSignedIntegers) {
  const number_case& c = GetParam();
  int32_t number = -12345, position = -1;
  EXPECT_EQ(elemva_value_is_num(str(c.value), &number, &position), c.valid ? 1 : 0);
  EXPECT_EQ(number, c.valid ? c.number : -12345);
  EXPECT_EQ(position, c.valid ? -1 : c.position);
}

INSTANTIATE_TEST_SUITE_P(Table, ElemvaNum, ::testing::ValuesIn(num_cases));

// Unlike the signed reader, this one takes the empty string as 0 and allows leading zeros. Too
// long a text is reported at its last index before its characters are looked at: ten letters G
// give 9, not 0, and U"123456789" gives 8.
const number_case hex_cases[] = {
    {U"FF8000", true, 0xFF8000, 0}, {U"fF", true, 255, 0},        {U"", true, 0, 0},
    {U"FFFFFFFF", true, 0xFFFFFFFF, 0}, {U"00000001", true, 1, 0}, {U"123456789", false, 0, 8},
    {U"12G4", false, 0, 2},         {U"#FF", false, 0, 0},       {U"GGGGGGGGGG", false, 0, 9},
};

using ElemvaHex = ElemvaTable<number_case>;

// This fixture is the same type as the one for signed integers; the suite name keeps the two sets
// of rows apart.
TEST_P(ElemvaHex, ReadsUpToEightHexDigits) {
  const number_case& c = GetParam();
  uint32_t number = 12345;
  int32_t position = -1;
  EXPECT_EQ(elemva_value_is_hexanum(str(c.value), &number, &position), c.valid ? 1 : 0);
  // The cast brings the 64-bit column down to the output's type; the accepted rows fit in 32
  // unsigned bits.
  EXPECT_EQ(number, c.valid ? static_cast<uint32_t>(c.number) : 12345u);
  EXPECT_EQ(position, c.valid ? -1 : c.position);
}

INSTANTIATE_TEST_SUITE_P(Table, ElemvaHex, ::testing::ValuesIn(hex_cases));

// --- decimals ------------------------------------------------------------------------

struct float_case {
  text value;
  // Most digits allowed after the point. With 1, U"8.55" is refused at index 3, the second
  // decimal; with 0, U"8.5" is refused at the point itself, index 1.
  uint32_t max_decimals;
  bool valid;
  double number;
  int32_t position;
};

// Prints the limit as well, because the same text occurs with different limits: U"8.5" passes with
// 1 and fails with 0.
void PrintTo(const float_case& c, std::ostream* os) { *os << '"' << show(c.value) << "\" / " << c.max_decimals; }

// The digits are bounded as if the point were absent: 214748364.7 reads as 2147483647 and passes,
// 214748364.8 reads as 2147483648 and is refused at index 10. Twenty-five ones fail at index 10,
// where the eleventh digit passes that bound, while twenty-six fail at index 25, the last one, on
// length. U"0" is accepted, but U"0.5" is refused at its zero.
const float_case float_cases[] = {
    {U"8.5", 1, true, 8.5, 0},
    {U"72", 1, true, 72.0, 0},
    {U"", 1, true, 0.0, 0},
    {U"0", 1, true, 0.0, 0},
    {U"-8.5", 1, true, -8.5, 0},
    {U"12.345", 3, true, 12.345, 0},
    {U"214748364.7", 1, true, 214748364.7, 0},
    {U"72", 0, true, 72.0, 0},
    {U"8.55", 1, false, 0, 3},
    {U"8.", 1, false, 0, 1},
    {U".5", 1, false, 0, 0},
    {U"0.5", 1, false, 0, 0},
    {U"8..5", 1, false, 0, 2},
    {U"8.5.1", 2, false, 0, 3},
    {U"-.5", 1, false, 0, 1},
    {U"-0.5", 1, false, 0, 1},
    {U"-", 1, false, 0, 0},
    {U"8.5", 0, false, 0, 1},
    {U"8,5", 1, false, 0, 1},
    {U"1-", 1, false, 0, 1},
    {U"214748364.8", 1, false, 0, 10},
    {U"1" + repeat(U'1', 24), 1, false, 0, 10},
    {U"1" + repeat(U'1', 25), 1, false, 0, 25},
};

using ElemvaFloat = ElemvaTable<float_case>;

// The start value -1.25 occurs in no row, and it differs from the 0.0 that the empty string gives.
TEST_P(ElemvaFloat, ReadsDecimalsWithAFraction) {
  const float_case& c = GetParam();
  double number = -1.25;
  int32_t position = -1;
  EXPECT_EQ(elemva_value_is_float(str(c.value), c.max_decimals, &number, &position), c.valid ? 1 : 0);
  EXPECT_DOUBLE_EQ(number, c.valid ? c.number : -1.25);
  EXPECT_EQ(position, c.valid ? -1 : c.position);
}

INSTANTIATE_TEST_SUITE_P(Table, ElemvaFloat, ::testing::ValuesIn(float_cases));

// The text U"12" suits all three readers, so the null output or the zero handle is what causes the
// refusal. A refusal of this kind must not write the position either.
TEST_F(Elemva, NumberChecksRefuseNullOutputsAndBadHandles) {
  const ustring_object_t v = str(U"12");
  int32_t i = 0, p = -1;
  uint32_t u = 0;
  double d = 0;
  EXPECT_EQ(elemva_value_is_num(v, nullptr, &p), 0);
  EXPECT_EQ(elemva_value_is_num(v, &i, nullptr), 0);
  EXPECT_EQ(elemva_value_is_num(0, &i, &p), 0);
  EXPECT_EQ(elemva_value_is_float(v, 1, nullptr, &p), 0);
  EXPECT_EQ(elemva_value_is_float(v, 1, &d, nullptr), 0);
  EXPECT_EQ(elemva_value_is_float(0, 1, &d, &p), 0);
  EXPECT_EQ(elemva_value_is_hexanum(v, nullptr, &p), 0);
  EXPECT_EQ(elemva_value_is_hexanum(v, &u, nullptr), 0);
  EXPECT_EQ(elemva_value_is_hexanum(0, &u, &p), 0);
  EXPECT_EQ(p, -1);
}

// --- character classes, length, emptiness --------------------------------------------

TEST_F(Elemva, CharacterClassesReportTheFirstOtherCharacter) {
  // One row feeds four checks. U"[" comes right after 'Z' in ASCII and before 'a', so it catches a
  // letter test that treats 'A' to 'z' as one range; U+007F is ASCII but neither letter nor digit.
  struct {
    text value;
    int ascii, alpha, alnum, range;  // -1: passes, else the expected position
  } cases[] = {
      {U"", -1, -1, -1, -1},
      {U"abcXYZ", -1, -1, -1, 3},
      {U"ab1", -1, 2, -1, 2},
      {U"a-b", -1, 1, 1, 1},
      {U"ab\u00E9", 2, 2, 2, 2},
      {U"\u007F", -1, 0, 0, 0},
      {U"[", -1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ustring_object_t v = str(c.value);
    // The -1 in a row serves twice: it means that the call returns 1, and it is also the value the
    // untouched position must still have.
    const auto check = [&](const char* what, auto&& call, int expected) {
      int32_t position = -1;
      EXPECT_EQ(call(&position), expected < 0 ? 1 : 0) << what << " " << show(c.value);
      EXPECT_EQ(position, expected) << what << " " << show(c.value);
    };
    check("ascii", [&](int32_t* p) { return elemva_value_is_ascii(v, p); }, c.ascii);
    check("alpha", [&](int32_t* p) { return elemva_value_is_alpha(v, p); }, c.alpha);
    check("alnum", [&](int32_t* p) { return elemva_value_is_alpha_num(v, p); }, c.alnum);
    check("range", [&](int32_t* p) { return elemva_value_is_in_range(v, 'a', 'z', p); }, c.range);
  }
  int32_t p = -1;
  // The text would pass, so the missing position pointer alone causes the refusal.
  EXPECT_EQ(elemva_value_is_ascii(str(U"a"), nullptr), 0);
  EXPECT_EQ(elemva_value_is_alpha(0, &p), 0);
  EXPECT_EQ(elemva_value_is_in_range(str(U"b"), 'c', 'a', &p), 0);  // an empty range refuses everything
  EXPECT_EQ(p, 0);
}

TEST_F(Elemva, LengthAndEmptiness) {
  const ustring_object_t abc = str(U"abc");
  // Both bounds are inclusive: length 3 passes 3 to 3, but fails 0 to 2 and 4 to 10.
  EXPECT_EQ(elemva_value_check_length(abc, 3, 3), 1);
  EXPECT_EQ(elemva_value_check_length(abc, 0, 2), 0);
  EXPECT_EQ(elemva_value_check_length(abc, 4, 10), 0);
  EXPECT_EQ(elemva_value_check_length(str(U""), 0, 0), 1);
  // Length 0 would lie within 0 to 10, so a bad handle is not treated as an empty string.
  EXPECT_EQ(elemva_value_check_length(0, 0, 10), 0);

  EXPECT_EQ(elemva_value_is_empty(str(U"")), 1);
  // Space, tab, line feed and carriage return count as empty; the no-break space U+00A0 below does
  // not.
  EXPECT_EQ(elemva_value_is_empty(str(U" \t\n\r  \n")), 1);
  EXPECT_EQ(elemva_value_is_empty(str(U"\u00A0")), 0);
  EXPECT_EQ(elemva_value_is_empty(str(U"  x ")), 0);
  // A bad handle also gives 0, so 0 does not prove that there is content.
  EXPECT_EQ(elemva_value_is_empty(0), 0);
}

// --- join and positions ----------------------------------------------------------------

TEST_F(Elemva, TrimConcatAppendsAllButWhiteSpace) {
  const ustring_object_t destination = str(U"x");
  EXPECT_EQ(elemva_value_trim_concat(destination, str(U" a b\n")), 1);
  EXPECT_EQ(get(destination), U"xab");
  // A source of nothing but white space is a success that adds nothing.
  EXPECT_EQ(elemva_value_trim_concat(destination, str(U" \t\r\n")), 1);
  EXPECT_EQ(elemva_value_trim_concat(destination, str(U"\u00A0c")), 1);
  EXPECT_EQ(get(destination), U"xab\u00A0c");
  // Source and destination must be different strings; this call and the two after it must leave
  // the text as it was.
  EXPECT_EQ(elemva_value_trim_concat(destination, destination), 0);
  EXPECT_EQ(elemva_value_trim_concat(destination, 0), 0);
  EXPECT_EQ(elemva_value_trim_concat(0, str(U"a")), 0);
  EXPECT_EQ(get(destination), U"xab\u00A0c");
}

// Arms a failure at the first allocation, then the second and so on, until the call gets through
// without meeting one. Both strings are made before the loop, so their own allocations are not
// hit.
TEST_F(Elemva, TrimConcatLeavesTheDestinationWhenTheHeapRefuses) {
  const ustring_object_t destination = str(U"keep");
  const ustring_object_t source = str(repeat(U'q', 300) + U" " + repeat(U'r', 300));
  bool succeeded = false;
  for (uint32_t n = 1; n < 10 && !succeeded; ++n) {
    callmem_test_fail_nth(n);
    succeeded = elemva_value_trim_concat(destination, source) == 1;
    // Disarmed before the result is read, so the failure cannot reach anything but the call under
    // test.
    callmem_test_fail_nth(0);
    // Nothing in between is allowed: either the old four characters or the full 604.
    EXPECT_EQ(get(destination), succeeded ? U"keep" + repeat(U'q', 300) + repeat(U'r', 300) : U"keep") << n;
  }
  EXPECT_TRUE(succeeded);
  // The result may not grow past the string limit.
  const ustring_object_t big = str(repeat(U'z', ustring_max_length - 2));
  // Two characters of room are left and three remain once the spaces are dropped, so the result
  // would be one too long.
  EXPECT_EQ(elemva_value_trim_concat(big, str(U"a b c")), 0);
  EXPECT_EQ(ustring_length(big), ustring_max_length - 2);
}

TEST_F(Elemva, LineAndColumnFromAnIndex) {
  const ustring_object_t t = str(U"ab\ncd");
  const elemva_line_record_t one[] = {{0, 3, 5}};
  struct {
    int32_t index;
    int ok;
    int32_t line, column;
  } cases[] = {{0, 1, 3, 5}, {2, 1, 3, 7}, {3, 1, 4, 1}, {4, 1, 4, 2}, {5, 1, 4, 3}, {6, 0, 0, 0}, {-1, 0, 0, 0}};
  for (const auto& c : cases) {
    elemva_pos_t out{-9, -9};
    EXPECT_EQ(elemva_get_freetext_content_pos_from_index(t, one, 1, c.index, &out), c.ok) << c.index;
    if (c.ok) {
      EXPECT_EQ(out.line, c.line) << c.index;
      EXPECT_EQ(out.column, c.column) << c.index;
    } else {
      EXPECT_EQ(out.line, -9) << c.index;
    }
  }

  // Several pieces: the text "abcdef" where "def" comes from line 10, column 2.
  const ustring_object_t t2 = str(U"abcdef");
  const elemva_line_record_t pieces[] = {{0, 1, 1}, {3, 10, 2}};
  elemva_pos_t out{};
  ASSERT_EQ(elemva_get_freetext_content_pos_from_index(t2, pieces, 2, 2, &out), 1);
  EXPECT_EQ(out.line, 1);
  EXPECT_EQ(out.column, 3);
  ASSERT_EQ(elemva_get_freetext_content_pos_from_index(t2, pieces, 2, 5, &out), 1);
  EXPECT_EQ(out.line, 10);
  EXPECT_EQ(out.column, 4);
  // A first record beyond the index is still the starting point.
  const elemva_line_record_t late[] = {{4, 7, 7}};
  // Index 1 lies before the record's 4, and the position is the record's own, not moved back by
  // three columns.
  ASSERT_EQ(elemva_get_freetext_content_pos_from_index(t2, late, 1, 1, &out), 1);
  EXPECT_EQ(out.line, 7);
  EXPECT_EQ(out.column, 7);

  EXPECT_EQ(elemva_get_freetext_content_pos_from_index(t, one, 0, 1, &out), 0);
  EXPECT_EQ(elemva_get_freetext_content_pos_from_index(t, nullptr, 1, 1, &out), 0);
  EXPECT_EQ(elemva_get_freetext_content_pos_from_index(t, one, 1, 1, nullptr), 0);
  EXPECT_EQ(elemva_get_freetext_content_pos_from_index(0, one, 1, 1, &out), 0);
}

}  // namespace
