/*
 * Checks the escaping done by callout_format_piece byte by byte, then calls the tracing routines
 * just to see that they return. The piece tests go through a helper that hands over a buffer of
 * callout_area_size bytes and keeps as much of it as the returned count says. The fixture builds
 * its units as a member before SetUp runs, and a failed ok() there keeps the test body from
 * running.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <string>
#include <vector>

#include "callout/callout.h"
#include "callstr/callstr.h"
#include "libma/libma.h"
#include "testkit.h"

namespace {

class CalloutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(units_.ok()); }
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libma), TESTKIT_UNIT(callstr), TESTKIT_UNIT(callout)};
};

// The '#' fill and the use of the returned count, not a terminator, make a count that is too large
// show up as stray '#' characters.
std::string piece(const std::string& text, int raw) {
  std::vector<char> area(callout_area_size, '#');
  const uint32_t n = callout_format_piece(text.c_str(), raw, area.data());
  EXPECT_LE(n, callout_area_size);
  return std::string(area.data(), n);
}

TEST_F(CalloutTest, EscapeRules) {
  struct escape_case {
    std::string text;
    const char* escaped;
    const char* raw;
  };
  // Raw 0 keeps tab and line feed as they are, while raw 1 turns them into 'x09' and 'x0A'.
  // Carriage return is escaped in both modes, and UTF-8 text is escaped byte by byte.
  const escape_case cases[] = {
      {"plain text ~!", "plain text ~!", "plain text ~!"},
      {"a\tb\nc", "a\tb\nc", "a'x09'b'x0A'c"},
      {"\r", "'x0D'", "'x0D'"},
      {"\x7F", "'x7F'", "'x7F'"},
      {"\x01\x1F", "'x01''x1F'", "'x01''x1F'"},
      {"\xC3\xA9", "'xC3''xA9'", "'xC3''xA9'"},
      {"'", "'", "'"},
      {"", "", ""},
  };
  for (const escape_case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(piece(c.text, 0), c.escaped);
    EXPECT_EQ(piece(c.text, 1), c.raw);
  }
  char area[8];
  EXPECT_EQ(callout_format_piece(nullptr, 0, area), 0u);
  EXPECT_EQ(callout_format_piece("x", 0, nullptr), 0u);
}

TEST_F(CalloutTest, PiecesAreCutAt1024Bytes) {
  const std::string long_text(3000, 'a');
  EXPECT_EQ(piece(long_text, 0), std::string(1024, 'a'));
  // The widest piece fills the area exactly.
  const std::string binary(2000, '\x80');
  // An escape takes five characters, so 1024 input bytes become 5120, which must equal
  // callout_area_size.
  const std::string escaped = piece(binary, 0);
  EXPECT_EQ(escaped.size(), callout_area_size);
  EXPECT_EQ(escaped.substr(0, 10), "'x80''x80'");
  // The cut counts input bytes: 1023 letters and the 0x01 make 1024, so the escape comes out whole
  // and "cc" is dropped.
  EXPECT_EQ(piece(std::string(1023, 'b') + "\x01" + "cc", 0), std::string(1023, 'b') + "'x01'");
}

// Nothing is observable from the routines themselves: they must accept every
// argument, null and oversized ones included, without harm.
TEST_F(CalloutTest, RoutinesAcceptAnyArgument) {
  const std::string long_text(5000, '\xFF');
  callout_string(nullptr, 1);
  callout_string("", 0);
  callout_string(long_text.c_str(), 1);
  callout_string_raw(nullptr);
  callout_string_raw(long_text.c_str());
  callout_int16(INT16_MIN, 0);
  callout_uint16(UINT16_MAX, 0);
  callout_int32(INT32_MIN, 0);
  callout_uint32(UINT32_MAX, 0);
  callout_int64(INT64_MIN, 0);
  callout_uint64(UINT64_MAX, 0);
  callout_size(UINT64_MAX, 0);
  callout_pvoid(nullptr, 0);
  callout_cpvoid(&long_text, 0);
  callout_bool(7, 0);
  callout_float(-FLT_MAX, 0);
  callout_float(std::numeric_limits<float>::denorm_min(), 0);
  callout_double(-DBL_MAX, 0);
  callout_double(std::numeric_limits<double>::quiet_NaN(), 0);
  callout_char('x', 0);
  callout_byte(0xFF, 0);
  callout_quote();
  callout_space();
  callout_eol();
  callout_sequence_enter();
  callout_sequence_leave();
  callout_critical_error("core/module/module", "function", long_text.c_str());
  callout_critical_error(nullptr, "f", "m");
  callout_critical_error("m", nullptr, "m");
  callout_critical_error("m", "f", nullptr);
  SUCCEED();
}

}  // namespace
