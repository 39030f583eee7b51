/*
 * Checks the number and pointer formatters, the string-to-integer parser, the null-refusing string
 * wrappers and the character classes. Formatter tests pass a lambda to a common helper, which
 * supplies a buffer of the exact size under test and verifies the returned pointer, the length
 * and, on refusal, that nothing was touched. Expected values sit mostly in tables, and the table
 * loops name the failing row through SCOPED_TRACE.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "callstr/callstr.h"
#include "libma/libma.h"
#include "testkit.h"

namespace {

class CallstrTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(units_.ok()); }
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(callstr)};
};

using formatter = std::function<char*(char* buffer, uint32_t size, uint32_t* length)>;

// Formats into a buffer of exactly `size` bytes (so that sanitizers see any
// write past it) and returns the text, or "<null>".
std::string format(const formatter& f, uint32_t size) {
  // A size of 0 still gets one byte, so that buffer[0] can be read in the refusal check.
  std::vector<char> buffer(size == 0 ? 1 : size, '#');
  // The value 999 is a marker that no expected text is long enough to produce, so a refusal that
  // writes the length is noticed.
  uint32_t length = 999;
  char* r = f(buffer.data(), size, &length);
  if (r == nullptr) {
    EXPECT_EQ(length, 999u);
    EXPECT_EQ(buffer[0], '#');  // nothing written on refusal
    return "<null>";
  }
  EXPECT_EQ(r, buffer.data());
  EXPECT_EQ(length, std::strlen(r));
  return std::string(r, length);
}

TEST_F(CallstrTest, Formatters) {
  struct format_case {
    const char* what;
    formatter f;
    uint32_t minimum;
    const char* text;
  };
  // Being static, the object can be used by a lambda without a capture.
  static int object = 0;
  // The minimum belongs to the type and not to the value: "-2147483648" takes 11 characters and a
  // terminator, so int32 needs 12 bytes even to print "0". For the uint32 hex form it is 11, more
  // than the nine bytes its text fills.
  const format_case cases[] = {
      {"int16 min", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_int16(INT16_MIN, b, s, l); }, 7,
       "-32768"},
      {"uint16 max", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_uint16(65535, b, s, l); }, 6,
       "65535"},
      {"int32 min", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_int32(INT32_MIN, b, s, l); }, 12,
       "-2147483648"},
      {"int32 zero", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_int32(0, b, s, l); }, 12, "0"},
      {"int32 positive", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_int32(42, b, s, l); }, 12,
       "42"},
      {"uint32 max", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_uint32(UINT32_MAX, b, s, l); },
       11, "4294967295"},
      {"int64 min", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_int64(INT64_MIN, b, s, l); }, 21,
       "-9223372036854775808"},
      {"uint64 max", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_uint64(UINT64_MAX, b, s, l); },
       21, "18446744073709551615"},
      {"size", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_size(1024, b, s, l); }, 21, "1024"},
      {"uint32 hex", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_uint32_hex(0xABC, b, s, l); },
       11, "00000ABC"},
      {"uint64 hex 0", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_uint64_hex(0, b, s, l); }, 21,
       "0000000000000000"},
      {"uint64 hex", [](char* b, uint32_t s, uint32_t* l) {
         return callstr_format_uint64_hex(0xFEDCBA9876543210ull, b, s, l);
       }, 21, "FEDCBA9876543210"},
      {"pvoid null", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_pvoid(nullptr, b, s, l); }, 21,
       "NULL"},
      {"cpvoid", [](char* b, uint32_t s, uint32_t* l) {
         // The address is padded to 16 digits after the prefix, so these eight significant digits
         // are preceded by eight zeros.
         return callstr_format_cpvoid(reinterpret_cast<const void*>(0x1234ABCDull), b, s, l);
       }, 21, "0x000000001234ABCD"},
      {"byte", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_byte(0x0F, b, s, l); }, 3, "0F"},
      {"char A", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_char('A', b, s, l); }, 4, "A"},
      {"char E9", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_char(0xE9, b, s, l); }, 4, "\\E9"},
      {"char LF", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_char('\n', b, s, l); }, 4, "\\0A"},
      {"char DEL", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_char(0x7F, b, s, l); }, 4, "\\7F"},
      {"bool 0", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_bool(0, b, s, l); }, 6, "False"},
      {"bool 1", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_bool(1, b, s, l); }, 6, "True"},
      {"bool 2", [](char* b, uint32_t s, uint32_t* l) { return callstr_format_bool(2, b, s, l); }, 6, "?"},
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(format(c.f, c.minimum), c.text);
    // One byte below the minimum must be refused outright, even where the text itself would fit.
    EXPECT_EQ(format(c.f, c.minimum - 1), "<null>");
    EXPECT_EQ(c.f(nullptr, 64, nullptr), nullptr);
  }
  // The length pointer is optional.
  char buffer[12];
  EXPECT_STREQ(callstr_format_int32(-7, buffer, sizeof buffer, nullptr), "-7");
  // The address changes from run to run, so only its form is checked: "0x" and 16 digits make 18
  // characters.
  const std::string pointer = format([](char* b, uint32_t s, uint32_t* l) { return callstr_format_pvoid(&object, b, s, l); }, 21);
  EXPECT_EQ(pointer.size(), 18u);
  EXPECT_EQ(pointer.substr(0, 2), "0x");
}

TEST_F(CallstrTest, FloatingForms) {
  struct float_case {
    float value;
    const char* exact;
  };
  // A normal value is printed as its full 24-bit integer mantissa times a power of two, without
  // reducing it: 1.0 is 2^23 * 2^-23, and -2.5 is -10485760 / 2^22. Zeros keep their sign, and
  // denormals get a fixed text instead of digits.
  const float_case floats[] = {
      {1.0f, "8388608*2^-23"},
      {-2.5f, "-10485760*2^-22"},
      {0.0f, "+0"},
      {-0.0f, "-0"},
      {std::numeric_limits<float>::infinity(), "+Inf"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::denorm_min(), "[IEEE 754 unnormalized]"},
      {FLT_MAX, "16777215*2^104"},
      {FLT_MIN, "8388608*2^-149"},
      {16777216.0f, "8388608*2^1"},
      {8388608.0f, "8388608*2^0"},
  };
  for (const float_case& c : floats) {
    SCOPED_TRACE(c.exact);
    // 24 bytes is the smallest accepted size; the denormal text, at 23 characters and a
    // terminator, fills it exactly.
    EXPECT_EQ(format([&](char* b, uint32_t s, uint32_t* l) { return callstr_format_float(c.value, b, s, l); }, 24),
              c.exact);
  }
  EXPECT_EQ(format([](char* b, uint32_t s, uint32_t* l) { return callstr_format_float(1.0f, b, s, l); }, 23),
            "<null>");

  struct double_case {
    double value;
    // A null here skips the exact comparison for that row.
    const char* exact;
    const char* approximate;
  };
  // The exact form uses a 53-bit mantissa, so 1.5 is 1.5 * 2^52 = 6755399441055744 times 2^-52.
  // The approximate form rounds to eight decimals, and the carry may reach the exponent:
  // 9.9999999999 becomes +1.00000000e+01. Exponents have at least two digits and grow to three
  // when needed.
  const double_case doubles[] = {
      {1.0, "4503599627370496*2^-52", "+1.00000000e+00"},
      {1.5, "6755399441055744*2^-52", "+1.50000000e+00"},
      {12345.678, "6787108256889176*2^-39", "+1.23456780e+04"},
      {-0.00012, "-8854437155380585*2^-66", "-1.20000000e-04"},
      {1e-300, nullptr, "+1.00000000e-300"},
      {9.9999999999, nullptr, "+1.00000000e+01"},
      {1000.0, nullptr, "+1.00000000e+03"},
      {0.001, nullptr, "+1.00000000e-03"},
      {DBL_MAX, "9007199254740991*2^971", "+1.79769313e+308"},
      {DBL_MIN, "4503599627370496*2^-1074", "+2.22507386e-308"},
      {0.0, "+0", "+0.00000000e+00"},
      {-0.0, "-0", "-0.00000000e+00"},
      {std::numeric_limits<double>::infinity(), "+Inf", "+Inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
      {std::numeric_limits<double>::denorm_min(), "[IEEE 754 unnormalized]", "[IEEE 754 unnormalized]"},
  };
  for (const double_case& c : doubles) {
    SCOPED_TRACE(c.approximate);
    if (c.exact != nullptr) {
      EXPECT_EQ(
          format([&](char* b, uint32_t s, uint32_t* l) { return callstr_format_double(c.value, b, s, l); }, 26),
          c.exact);
    }
    EXPECT_EQ(format([&](char* b, uint32_t s, uint32_t* l) { return callstr_format_double_approx(c.value, b, s, l); },
                     26),
              c.approximate);
  }
  EXPECT_EQ(format([](char* b, uint32_t s, uint32_t* l) { return callstr_format_double(-DBL_MAX, b, s, l); }, 26),
            "-9007199254740991*2^971");
  // The approximate form has the same 26-byte minimum, although this result is only 15 characters
  // long.
  EXPECT_EQ(format([](char* b, uint32_t s, uint32_t* l) { return callstr_format_double_approx(1.0, b, s, l); }, 25),
            "<null>");
}

// The exact form reads back as exactly the value it was made from.
TEST_F(CallstrTest, ExactFormIsExact) {
  // These are finite, normal and non-zero, so each prints with a mantissa and a '*'; special
  // values would have none.
  const double values[] = {0.1, 1.0 / 3.0, -123456.789, 6.02214076e23, 1e-200, M_PI};
  for (double v : values) {
    char buffer[26];
    ASSERT_NE(callstr_format_double(v, buffer, sizeof buffer, nullptr), nullptr);
    const char* star = std::strchr(buffer, '*');
    ASSERT_NE(star, nullptr);
    // strtod stops at the '*', and an integer of at most 53 bits converts to double without
    // rounding.
    const double mantissa = std::strtod(buffer, nullptr);
    // Adding 3 steps over "*2^" to the signed exponent.
    const int exponent = static_cast<int>(std::strtol(star + 3, nullptr, 10));
    // Scaling by a power of two loses nothing for normal results, so plain equality is the right
    // check here and no tolerance is needed.
    EXPECT_EQ(std::ldexp(mantissa, exponent), v) << buffer;
  }
}

TEST_F(CallstrTest, ToLong) {
  struct tolong_case {
    const char* text;
    int base;
    int32_t value;
    int end;  // offset of *end from the text; -1: untouched
  };
  // On overflow the value is clamped and the end stays at the digit that did not fit: "2147483648"
  // stops at offset 9, after 214748364. In octal, ten sevens are 2^30 - 1 and the eleventh
  // overflows, so the end is 10. Unlike strtol, the remaining digits are not consumed. With base
  // 0, "08" selects octal, reads the "0" and stops at the 8. Text without digits gives end 0, even
  // after spaces or a sign.
  const tolong_case cases[] = {
      {"  -0x1F", 0, -31, 7},         {"2147483648", 10, INT32_MAX, 9}, {"-2147483648", 10, INT32_MIN, 11},
      {"-2147483649", 10, INT32_MIN, 10}, {"xyz", 10, 0, 0},           {"z", 36, 35, 1},
      {"Z", 36, 35, 1},               {"g", 16, 0, 0},                  {"ff", 16, 255, 2},
      {"0x1A", 16, 26, 4},            {"0X1a", 0, 26, 4},               {"017", 0, 15, 3},
      {"0", 0, 0, 1},                 {"08", 0, 0, 1},                  {"0F", 16, 15, 2},
      {"  42abc", 10, 42, 4},         {"+7", 10, 7, 2},                 {"\t\n\v\f\r 9", 0, 9, 7},
      {"-", 10, 0, 0},                {"  ", 10, 0, 0},                 {"101", 2, 5, 3},
      {"12", 1, 0, -1},               {"12", 37, 0, -1},                {"12", -5, 0, -1},
      {"777777777777", 8, INT32_MAX, 10},
  };
  for (const tolong_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " base " << c.base);
    // The marker lies outside the text, so an end pointer left alone for a bad base can be told
    // from one set to the start.
    const char sentinel = 0;
    const char* end = &sentinel;
    EXPECT_EQ(callstr_tolong(c.text, &end, c.base), c.value);
    if (c.end < 0) {
      EXPECT_EQ(end, &sentinel);
    } else {
      EXPECT_EQ(end - c.text, c.end);
    }
  }
  EXPECT_EQ(callstr_tolong(nullptr, nullptr, 10), 0);
  EXPECT_EQ(callstr_tolong("123", nullptr, 10), 123);
}

TEST_F(CallstrTest, WrappersRefuseNull) {
  // The starting content "ab" lets the check after the copy and append calls prove that the
  // refused ones left the buffer unchanged.
  char buffer[16] = "ab";
  EXPECT_EQ(callstr_cpy(nullptr, "a"), nullptr);
  EXPECT_EQ(callstr_cpy(buffer, nullptr), nullptr);
  EXPECT_EQ(callstr_ncpy(nullptr, "a", 1), nullptr);
  EXPECT_EQ(callstr_cat(buffer, nullptr), nullptr);
  EXPECT_EQ(callstr_ncat(nullptr, "a", 1), nullptr);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(callstr_len(nullptr), -1);
  // Null gives -2, which stays apart from the -1, 0 and 1 of real comparisons. Two nulls give it
  // too and do not count as equal.
  EXPECT_EQ(callstr_cmp(nullptr, "a"), -2);
  EXPECT_EQ(callstr_ncmp("a", nullptr, 1), -2);
  EXPECT_EQ(callstr_casecmp(nullptr, nullptr), -2);
  EXPECT_EQ(callstr_ncasecmp("a", nullptr, 1), -2);
  EXPECT_EQ(callstr_chr(nullptr, 'a'), nullptr);
  EXPECT_EQ(callstr_rchr(nullptr, 'a'), nullptr);
  EXPECT_EQ(callstr_str(nullptr, "a"), nullptr);
  EXPECT_EQ(callstr_str("a", nullptr), nullptr);

  EXPECT_EQ(callstr_cpy(buffer, "xy"), buffer);
  EXPECT_EQ(callstr_cat(buffer, "z"), buffer);
  // At most two characters of the source are appended, followed by a terminator, which turns "xyz"
  // into "xyz12".
  EXPECT_EQ(callstr_ncat(buffer, "1234", 2), buffer);
  EXPECT_STREQ(buffer, "xyz12");
  EXPECT_EQ(callstr_len(buffer), 5);
  // The result is exactly -1 or 1, whereas strcmp promises only the sign.
  EXPECT_EQ(callstr_cmp("abc", "abd"), -1);
  EXPECT_EQ(callstr_cmp("b", "a"), 1);
  EXPECT_EQ(callstr_cmp("", ""), 0);
  EXPECT_EQ(callstr_ncmp("abc", "abd", 2), 0);
  EXPECT_EQ(callstr_casecmp("HeLLo", "hello"), 0);
  // Without folding, 'a' (0x61) would sort after 'B' (0x42) and give 1.
  EXPECT_EQ(callstr_casecmp("a", "B"), -1);
  EXPECT_EQ(callstr_casecmp("\xC9", "\xE9"), -1);  // only ASCII letters fold
  EXPECT_EQ(callstr_ncasecmp("ABx", "aby", 2), 0);
  // The shorter text ends inside the three compared characters, and its terminator sorts before
  // 'c'.
  EXPECT_EQ(callstr_ncasecmp("AB", "abc", 3), -1);
  const char* text = "a.b.c";
  EXPECT_EQ(callstr_chr(text, '.'), text + 1);
  EXPECT_EQ(callstr_rchr(text, '.'), text + 3);
  EXPECT_EQ(callstr_chr(text, 'z'), nullptr);
  EXPECT_EQ(callstr_str(text, "b.c"), text + 2);
}

TEST_F(CallstrTest, CharacterClasses) {
  // The range runs past one byte to show that larger codes belong to no class and are not cut down
  // to their low byte.
  for (uint32_t c = 0; c < 0x200; ++c) {
    SCOPED_TRACE(c);
    const bool ascii = c < 0x80;
    EXPECT_EQ(callstr_isspace(c), ascii && (c == ' ' || (c >= 9 && c <= 13)) ? 1 : 0);
    EXPECT_EQ(callstr_isdigit(c), ascii && c >= '0' && c <= '9' ? 1 : 0);
    // The ascii test comes first and short-circuits, which keeps codes above 255 away from
    // std::isxdigit, where they would be undefined behaviour.
    EXPECT_EQ(callstr_isxdigit(c), ascii && std::isxdigit(static_cast<int>(c)) ? 1 : 0);
    EXPECT_EQ(callstr_isalpha(c), ascii && std::isalpha(static_cast<int>(c)) ? 1 : 0);
    EXPECT_EQ(callstr_isalnum(c), ascii && std::isalnum(static_cast<int>(c)) ? 1 : 0);
    EXPECT_EQ(callstr_isprint(c), c >= 0x20 && c <= 0x7E ? 1 : 0);
    EXPECT_EQ(callstr_isupper(c), c >= 'A' && c <= 'Z' ? 1 : 0);
    // Codes outside A to Z come back unchanged, including those above 0xFF.
    EXPECT_EQ(callstr_tolower(c), c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  // 0x161 has the low byte of 'a', so a routine that truncated its argument would answer 1.
  EXPECT_EQ(callstr_isalpha(0x100 + 'a'), 0);
}

}  // namespace
