/*
 * Builds small character-map tables byte by byte and checks how CMAPMapper and the external font
 * instance turn characters into glyphs. The put helpers append big-endian fields, the format
 * builders make one subtable each, and the table builder wraps subtables in encoding records.
 * Tests give the result to createUnicodeMapper, query it and destroy the mapper while the bytes
 * are still alive. The last fixture test instead feeds a real font's table through callbacks and
 * compares the answers with FreeType's.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <vector>

#include "libicu/libicu.h"
#include "testkit.h"

namespace {

using bytes = std::vector<uint8_t>;

// Appends the high byte first, as font tables are big-endian, and keeps only the low 16 bits of
// the value: 0x0102 becomes 01 02.
void put16(bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void put32(bytes& b, uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

// One character range. With range_offset 0 the glyph is the character plus delta, modulo 65,536;
// otherwise range_offset counts bytes from its own place in the table to the glyph id for start.
// Segments must be listed by ascending end and finish with the 0xFFFF one.
struct segment {
  uint16_t start, end, delta, range_offset;
};

// A format 4 subtable; the glyph id array follows the segment arrays.
bytes format4(const std::vector<segment>& segments, const std::vector<uint16_t>& glyph_ids = {}) {
  const uint16_t n = static_cast<uint16_t>(segments.size());
  // Feeds the search fields below. For 3 segments the bit is 1, so the four fields hold 6, 4, 1
  // and 2: doubled count, search range, selector and the remainder.
  const int selector = highBit(n);
  bytes b;
  put16(b, 4);
  // 16 bytes cover the seven header fields and the padding word between the end and start arrays;
  // each segment adds four 2-byte fields. The latin4 table gives 16 + 24 + 6 = 46.
  put16(b, static_cast<uint16_t>(16 + 8 * n + 2 * glyph_ids.size()));
  put16(b, 0);
  put16(b, 2 * n);
  put16(b, 2 << selector);
  put16(b, selector);
  put16(b, 2 * n - (2 << selector));
  for (const segment& s : segments) put16(b, s.end);
  put16(b, 0);
  for (const segment& s : segments) put16(b, s.start);
  for (const segment& s : segments) put16(b, s.delta);
  for (const segment& s : segments) put16(b, s.range_offset);
  for (uint16_t g : glyph_ids) put16(b, g);
  return b;
}

// The glyph belongs to start, and later characters in the group take the glyph ids that follow it.
struct group {
  uint32_t start, end, glyph;
};

bytes format12(const std::vector<group>& groups) {
  bytes b;
  put16(b, 12);
  put16(b, 0);
  // A 16-byte header plus 12 bytes for each group. The group count lands in bytes 12 to 15, which
  // the damaged-table test relies on.
  put32(b, static_cast<uint32_t>(16 + 12 * groups.size()));
  put32(b, 0);
  put32(b, static_cast<uint32_t>(groups.size()));
  for (const group& g : groups) {
    put32(b, g.start);
    put32(b, g.end);
    put32(b, g.glyph);
  }
  return b;
}

struct encoding {
  uint16_t platform, id;
  bytes subtable;
};

bytes cmap(const std::vector<encoding>& encodings) {
  bytes b;
  put16(b, 0);
  put16(b, static_cast<uint16_t>(encodings.size()));
  // Subtables begin right after the 4-byte header and the 8-byte records, in record order. With
  // two records the first lies at offset 20 and the second at 20 plus the first one's size.
  uint32_t offset = static_cast<uint32_t>(4 + 8 * encodings.size());
  for (const encoding& e : encodings) {
    put16(b, e.platform);
    put16(b, e.id);
    put32(b, offset);
    offset += static_cast<uint32_t>(e.subtable.size());
  }
  for (const encoding& e : encodings) b.insert(b.end(), e.subtable.begin(), e.subtable.end());
  return b;
}

// Compares the heap count after each test with the one taken at its start, so a test that leaves a
// mapper or font instance undestroyed can fail here even when its lookups pass.
class Cmap : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(libicu)};
  uint64_t baseline_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken only once the units are known to be loaded, so that what they hold is not counted
    // against the test.
    baseline_ = testkit_heap_bytes();
  }
  void TearDown() override { EXPECT_EQ(testkit_heap_bytes(), baseline_); }
};

// Segments: 'A'..'Z' by delta; 'a'..'c' through the glyph array; the end marker.
const bytes latin4 = format4({{0x41, 0x5A, static_cast<uint16_t>(100 - 0x41), 0},
                              {0x61, 0x63, 0, 4},  // 4 bytes past its own field: 2 fields later
                              {0xFFFF, 0xFFFF, 1, 0}},
                             {7, 0, 9});

// 'A' is glyph 100 in the format 4 table and 500 in the format 12 one, so the answer shows which
// subtable was chosen. An unsupported 3,10 subtable yields no mapper at all, even with a usable
// 3,1 beside it.
TEST_F(Cmap, ChoosesTheWindowsSubtable) {
  const bytes groups = format12({{0x41, 0x41, 500}});
  struct {
    const char* label;
    bytes table;
    bool reader;
    LEGlyphID glyph_of_A;
  } cases[] = {
      {"3,1 only", cmap({{3, 1, latin4}}), true, 100},
      {"3,10 wins over 3,1", cmap({{3, 1, latin4}, {3, 10, groups}}), true, 500},
      {"3,10 first in the table", cmap({{3, 10, groups}, {3, 1, latin4}}), true, 500},
      {"only platforms 0 and 1", cmap({{0, 3, latin4}, {1, 0, latin4}}), false, 0},
      {"3,10 in format 6", cmap({{3, 1, latin4}, {3, 10, bytes{0, 6, 0, 10, 0, 0, 0, 0, 0, 0}}}), false, 0},
      {"no records", cmap({}), false, 0},
  };
  for (const auto& c : cases) {
    CMAPMapper* m = CMAPMapper::createUnicodeMapper(c.table.data(), c.table.size());
    EXPECT_EQ(m != nullptr, c.reader) << c.label;
    if (m != nullptr) {
      EXPECT_EQ(m->unicodeToGlyph('A'), c.glyph_of_A) << c.label;
    }
    // Also reached with null for the cases that give no mapper.
    CMAPMapper::destroy(m);
  }
}

// Probes both edges of each range and the characters just outside. 'A' is 65 + 35 = 100 and 'Z' is
// 90 + 35 = 125; 'b' lies inside a segment, but its entry in the glyph array is 0, meaning no
// glyph.
TEST_F(Cmap, Format4Lookups) {
  const bytes table = cmap({{3, 1, latin4}});
  CMAPMapper* m = CMAPMapper::createUnicodeMapper(table.data(), table.size());
  ASSERT_NE(m, nullptr);
  struct {
    LEUnicode32 c;
    LEGlyphID glyph;
  } cases[] = {{'A', 100}, {'Z', 125}, {'[', 0}, {'@', 0}, {'a', 7}, {'b', 0}, {'c', 9}, {'d', 0},
               {0xFFFF, 0},  // the end marker maps to 0 by its delta
               {0x10000, 0}};
  for (const auto& c : cases) EXPECT_EQ(m->unicodeToGlyph(c.c), c.glyph) << std::hex << c.c;
  CMAPMapper::destroy(m);

  // idDelta 65,535 maps the character 1 to glyph 0.
  const bytes wrap = cmap({{3, 1, format4({{1, 2, 0xFFFF, 0}, {0xFFFF, 0xFFFF, 1, 0}})}});
  m = CMAPMapper::createUnicodeMapper(wrap.data(), wrap.size());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->unicodeToGlyph(1), 0u);
  // The sum wraps at 16 bits: 2 + 65,535 = 65,537, which leaves 1.
  EXPECT_EQ(m->unicodeToGlyph(2), 1u);
  CMAPMapper::destroy(m);
}

TEST_F(Cmap, Format12Lookups) {
  const bytes one = cmap({{3, 10, format12({{0x20000, 0x20010, 40}})}});
  CMAPMapper* m = CMAPMapper::createUnicodeMapper(one.data(), one.size());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->unicodeToGlyph(0x20000), 40u);
  // 40 + (0x20010 - 0x20000) = 56, the last character of the group.
  EXPECT_EQ(m->unicodeToGlyph(0x20010), 56u);
  EXPECT_EQ(m->unicodeToGlyph(0x20011), 0u);
  EXPECT_EQ(m->unicodeToGlyph(0x1FFFF), 0u);
  CMAPMapper::destroy(m);
  std::vector<group> groups;
  for (uint32_t i = 0; i < 5; ++i) groups.push_back({0x100 * i + 0x40, 0x100 * i + 0x4F, 10 * i + 1});
  const bytes five = cmap({{3, 10, format12(groups)}});
  m = CMAPMapper::createUnicodeMapper(five.data(), five.size());
  ASSERT_NE(m, nullptr);
  for (uint32_t i = 0; i < 5; ++i) {
    // For i = 3 the group starts at 0x340 with glyph 31, so 0x345 gives 31 + 5 = 36.
    EXPECT_EQ(m->unicodeToGlyph(0x100 * i + 0x45), 10 * i + 6) << i;
    EXPECT_EQ(m->unicodeToGlyph(0x100 * i + 0x60), 0u) << i;  // between two groups
  }
  CMAPMapper::destroy(m);
  // A subtable with no groups is still valid: a mapper is made, and it answers 0.
  const bytes none = cmap({{3, 10, format12({})}});
  m = CMAPMapper::createUnicodeMapper(none.data(), none.size());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->unicodeToGlyph('A'), 0u);
  CMAPMapper::destroy(m);
}

// Each case breaks one length, count or offset. Those visible from the headers must give no
// mapper; a bad range offset shows only at lookup, so there the mapper exists and must answer 0.
TEST_F(Cmap, DamagedTablesAreReadWithinTheirBounds) {
  bytes big_groups = format12({{1, 2, 3}});
  big_groups[15] = 0xFF;  // claims 255 groups
  bytes seg_count = latin4;
  // Byte 7 is the low half of the doubled segment count: 0x7E is 126, or 63 segments, which would
  // need 520 bytes where 46 exist.
  seg_count[7] = 0x7E;  // 63 segments in a short table
  bytes far_range = format4({{0x61, 0x63, 0, 0x7FF0}, {0xFFFF, 0xFFFF, 1, 0}});
  bytes far_offset = cmap({{3, 1, latin4}});
  // Bytes 8 to 11 hold the first record's offset. It moves from 12 to 240 in a table of 58 bytes.
  far_offset[11] = 0xF0;  // subtable offset past the end
  bytes short_records = cmap({{3, 1, latin4}});
  short_records[3] = 50;  // 50 encoding records
  struct {
    const char* label;
    bytes table;
    bool reader;
  } cases[] = {{"group count", cmap({{3, 10, big_groups}}), false},
               {"segment count", cmap({{3, 1, seg_count}}), false},
               {"range offset", cmap({{3, 1, far_range}}), true},
               {"subtable offset", far_offset, false},
               {"record count", short_records, false},
               {"truncated", bytes{0, 0}, false}};
  for (const auto& c : cases) {
    CMAPMapper* m = CMAPMapper::createUnicodeMapper(c.table.data(), c.table.size());
    EXPECT_EQ(m != nullptr, c.reader) << c.label;
    if (m != nullptr) {
      // The range takes in 0x61 to 0x63, whose glyph ids would lie 0x7FF0 bytes beyond the range
      // offset field, far outside the table.
      for (LEUnicode32 ch = 0; ch < 0x200; ++ch) EXPECT_EQ(m->unicodeToGlyph(ch), 0u) << c.label;
    }
    CMAPMapper::destroy(m);
  }
}

// Zero has no set bit, yet gives 0 just as 1 does; format4 depends on these values for its search
// fields.
TEST(HighBit, Values) {
  struct {
    le_uint32 v;
    le_int32 bit;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {65536, 16}, {0xFFFFFFFF, 31}};
  for (const auto& c : cases) EXPECT_EQ(highBit(c.v), c.bit) << c.v;
}

// Callbacks over a FreeType face, to check the reader against FreeType's own mapping.
struct ft_user {
  FT_Face face;
  std::vector<FT_Byte> cmap;
};
// Hands out a pointer into the vector, not a copy, so the vector must not be resized while a font
// instance uses it.
const void* ft_table(uintptr_t u, LETag tag, size_t* length) {
  auto* user = reinterpret_cast<ft_user*>(u);
  if (tag != le_make_tag('c', 'm', 'a', 'p')) return nullptr;
  *length = user->cmap.size();
  return user->cmap.data();
}
le_int32 ft_upem(uintptr_t u) { return reinterpret_cast<ft_user*>(u)->face->units_per_EM; }
le_int32 ft_ascent(uintptr_t) { return 12; }

TEST_F(Cmap, InstanceMapsLikeFreeType) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ft_user user{};
  ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &user.face), 0);
  FT_ULong size = 0;
  // With a null buffer and a size of 0, FreeType only reports the table's length; the second call
  // fills the buffer.
  ASSERT_EQ(FT_Load_Sfnt_Table(user.face, FT_MAKE_TAG('c', 'm', 'a', 'p'), 0, nullptr, &size), 0);
  user.cmap.resize(size);
  FT_Load_Sfnt_Table(user.face, FT_MAKE_TAG('c', 'm', 'a', 'p'), 0, user.cmap.data(), &size);
  ExternalCallBack table{};
  table.user_data = reinterpret_cast<uintptr_t>(&user);
  table.get_font_table = ft_table;
  table.get_units_per_em = ft_upem;
  table.get_ascent = ft_ascent;
  // Starts as an error, so reading LE_NO_ERROR afterwards proves that the call wrote it.
  LEErrorCode status = LE_ILLEGAL_ARGUMENT_ERROR;
  LEFontInstance* font = libicu_le_extfontCreate(&table, &status);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(status, LE_NO_ERROR);
  EXPECT_EQ(font->getUnitsPerEM(), 2048);
  EXPECT_EQ(font->getAscent(), 12);
  // Tries every character below 0x3000, then each 97th, to reach the higher planes without a long
  // run.
  for (LEUnicode32 c = 0; c < 0x30000; c += (c < 0x3000 ? 1 : 97)) {
    ASSERT_EQ(font->mapCharToGlyph(c), FT_Get_Char_Index(user.face, c)) << std::hex << c;
  }
  // Starts at 1, so an fX of 0 must have been written by the call.
  LEPoint advance{1, 1};
  font->getGlyphAdvance(5, advance);  // no advance callback: (0, 0)
  EXPECT_EQ(advance.fX, 0);
  libicu_le_extfontDestroy(font);

  // Without a usable character map the instance answers 0 to everything.
  table.get_font_table = nullptr;
  font = libicu_le_extfontCreate(&table, &status);
  EXPECT_EQ(status, LE_MISSING_FONT_TABLE_ERROR);
  // The units and ascent callbacks are still set here, so 0 shows that they are not consulted once
  // the character map is missing.
  EXPECT_EQ(font->getUnitsPerEM(), 0);
  EXPECT_EQ(font->getAscent(), 0);
  EXPECT_EQ(font->mapCharToGlyph('A'), 0u);
  libicu_le_extfontDestroy(font);
  font = libicu_le_extfontCreate(nullptr, &status);
  EXPECT_EQ(status, LE_ILLEGAL_ARGUMENT_ERROR);
  libicu_le_extfontDestroy(font);
  libicu_le_extfontDestroy(nullptr);
  // The face goes after the font instances, whose callbacks read it, and before the library that
  // owns it.
  FT_Done_Face(user.face);
  FT_Done_FreeType(library);
}

}  // namespace
