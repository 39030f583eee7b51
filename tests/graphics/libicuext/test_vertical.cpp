// The block layout in the vertical orientations 5 to 8.
#include "libicuext_testing.h"

#include <algorithm>
#include <random>

#include "libicuext/libicuext_private.h"

namespace {

class Vertical : public TextFixture {
 protected:
  libicuext_logicalfont_object_t latin() { return font(200, pfont::dejavu_sans); }
  libicuext_logicalfont_object_t han() { return font(3603, pfont::cjk_sans_jp); }
  static bool same(const picture& a, const picture& b) { return a.w == b.w && a.h == b.h && a.px == b.px; }
};

TEST_F(Vertical, TheTargetKeepsItsSize) {
  const libicuext_string_object_t s = styled(U"Vertical \u65E5\u672C", {latin(), han()});
  for (int32_t o = 5; o <= 8; ++o) {
    const picture p = layout(70, 180, {s}, o);
    EXPECT_EQ(p.w, 70) << o;
    EXPECT_EQ(p.h, 180) << o;
    EXPECT_FALSE(p.blank()) << o;
  }
}

// Runs that keep their glyphs unturned lay out as horizontal text in the
// working bitmap, which is then turned: a vertical block is a horizontal one
// of the turned size, turned.
TEST_F(Vertical, UnturnedRunsAreHorizontalTextTurned) {
  const libicuext_logicalfont_object_t f = latin();
  const struct {
    int32_t vertical_orientation, style, horizontal_orientation;
    bool clockwise;
  } cases[] = {
      {7, libicuext_vertical_natural, 1, true},   {6, libicuext_vertical_natural, 1, false},
      {5, libicuext_vertical_opposite, 3, true},  {8, libicuext_vertical_opposite, 3, false},
  };
  for (const auto& c : cases) {
    const std::vector<uint32_t> strings = {styled(U"Along the line", {f}, 1, 1, 0, c.style),
                                           styled(U"then next", {f}, 1, 2, 0, c.style)};
    const picture vertical = layout(60, 150, strings, c.vertical_orientation);
    const picture horizontal = layout(150, 60, strings, c.horizontal_orientation);
    EXPECT_TRUE(same(vertical, horizontal.turned(c.clockwise))) << c.vertical_orientation;
  }
  // Orientation 7: the first line lies along the right edge.
  const picture p = layout(60, 150, {styled(U"First", {f}), styled(U"Second", {f}, 1)}, 7);
  const picture first = layout(60, 150, {styled(U"First", {f})}, 7);
  const auto columns = p.ink_column_bands();
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(first.ink_column_bands().front(), columns.back());
  expect_golden(p, "o7_latin_natural");
}

TEST_F(Vertical, NaturalAndOppositeTurnRunsBothWays) {
  const libicuext_logicalfont_object_t f = latin();
  for (int32_t o : {5, 8}) {
    const picture natural = layout(40, 120, {styled(U"Rotated", {f}, 1, 1, 0, libicuext_vertical_natural)}, o);
    const picture opposite = layout(40, 120, {styled(U"Rotated", {f}, 1, 1, 0, libicuext_vertical_opposite)}, o);
    // The same glyphs, the other way round: the picture turned a half.
    const picture::box a = natural.ink();
    const picture::box b = opposite.ink();
    EXPECT_EQ(a.x1 - a.x0, b.x1 - b.x0) << o;
    EXPECT_EQ(a.y1 - a.y0, b.y1 - b.y0) << o;
    EXPECT_FALSE(same(natural, opposite)) << o;
    // Compare the inked rectangles pixel by pixel; the rasteriser's coverage
    // of a turned outline may differ by a few levels.
    const picture half = natural.turned(true).turned(true);
    const picture::box h = half.ink();
    int32_t differing = 0;
    for (int32_t y = 0; y < h.y1 - h.y0; ++y) {
      for (int32_t x = 0; x < h.x1 - h.x0; ++x) {
        differing += std::abs(half.at(h.x0 + x, h.y0 + y).a - opposite.at(b.x0 + x, b.y0 + y).a) > 8 ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0) << o;
  }
  expect_golden(layout(40, 120, {styled(U"Rotated", {f}, 1, 1, 0, libicuext_vertical_natural)}, 5),
                "o5_latin_natural");
}

TEST_F(Vertical, HanStandsUprightOneLineHeightApart) {
  const libicuext_logicalfont_object_t h = han();
  const picture p = layout(60, 200, {styled(U"\u4E00\u4E00\u4E00", {h}), styled(U"\u4E00", {h}, 1)}, 5);
  const auto columns = p.ink_column_bands();
  ASSERT_EQ(columns.size(), 2u);
  // The first line is the left column.
  const picture alone = layout(60, 200, {styled(U"\u4E00", {h})}, 5);
  EXPECT_EQ(alone.ink_column_bands().front(), columns.front());
  // "One" is a wide, flat stroke: upright it stays wide.
  const picture::box first = p.ink(columns.front().first, 0, columns.front().second, p.h);
  const auto rows = p.ink_row_bands();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_GT(columns.front().second - columns.front().first, 4 * (rows[0].second - rows[0].first));
  // One line height of the font apart, top to bottom.
  const libftext_context_object_t context = libftext_context_object_create();
  ASSERT_EQ(libftext_context_init(context), 1);
  const libftext_object_t object = libftext_object_create();
  const libicuext_logicalfont_props_t properties = props();
  ASSERT_EQ(libftext_init(object, context, pfont::cjk_sans_jp, &properties, 1), 1);
  float advance = 0.0f;
  float unused = 0.0f;
  ASSERT_EQ(libftext_get_glyph_advance(object, &advance, &unused, 100), 1);
  const int32_t line_height = static_cast<int32_t>(advance);
  libftext_object_destroy(object);
  libftext_context_object_destroy(context);
  EXPECT_EQ(rows[1].first - rows[0].first, line_height);
  EXPECT_EQ(rows[2].first - rows[1].first, line_height);
  EXPECT_LT(first.y0, rows[1].first);
  // Han and Hiragana stand upright whatever the style.
  for (const std::u32string& text : {std::u32string(U"\u65E5\u672C"), std::u32string(U"\u3072\u3089")}) {
    const picture natural = layout(60, 200, {styled(text, {h}, 1, 1, 0, libicuext_vertical_natural)}, 7);
    EXPECT_TRUE(same(natural, layout(60, 200, {styled(text, {h}, 1, 1, 0, libicuext_vertical_opposite)}, 7)));
    EXPECT_TRUE(same(natural, layout(60, 200, {styled(text, {h}, 1, 1, 0, libicuext_vertical_upright)}, 7)));
  }
  // Katakana and Hangul follow the style.
  for (const std::u32string& text : {std::u32string(U"\u30AB\u30BF"), std::u32string(U"\uD55C\uAE00")}) {
    const picture natural = layout(60, 200, {styled(text, {h}, 1, 1, 0, libicuext_vertical_natural)}, 7);
    EXPECT_FALSE(same(natural, layout(60, 200, {styled(text, {h}, 1, 1, 0, libicuext_vertical_upright)}, 7)));
  }
  // Upright style with Arabic falls back to natural.
  const libicuext_logicalfont_object_t arabic = font(700, pfont::naskh);
  const std::u32string salam = U"\u0633\u0644\u0627\u0645";
  EXPECT_TRUE(same(layout(60, 200, {styled(salam, {arabic}, 1, 1, 0, libicuext_vertical_upright)}, 7),
                   layout(60, 200, {styled(salam, {arabic}, 1, 1, 0, libicuext_vertical_natural)}, 7)));
  expect_golden(layout(80, 240, {styled(U"\u65E5\u672C\u8A9E\u3001\u300C\u7E26\u300D\u3002", {h}),
                                 styled(U"\u3072\u3089\u304C\u306A\uFF08\u30AB\uFF09", {h}, 1)},
                       5),
                "o5_han");
}

TEST(VerticalCharacters, FormsAndMirrorPairs) {
  const struct {
    uint32_t c, form, mirror;
  } cases[] = {
      {0x0028, 0xFE35, 0x0029}, {0x0029, 0xFE36, 0x0028}, {0xFE59, 0xFE35, 0xFE5A}, {0xFF08, 0xFE35, 0xFF09},
      {0x002C, 0xFE10, 0x002C}, {0x3001, 0xFE11, 0x3001}, {0x2026, 0xFE19, 0x2026}, {0x005B, 0xFE47, 0x005D},
      {0xFF3D, 0xFE48, 0xFF3B}, {0xFF63, 0xFE42, 0xFF62}, {0x300C, 0xFE41, 0x300D}, {0xFE35, 0, 0xFE36},
      {0xFE48, 0, 0xFE47},      {0x0041, 0, 0x0041},      {0x20000, 0, 0x20000},   {0xFE18, 0, 0xFE17},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libicuext_private::internal_vertical_form(c.c), c.form) << std::hex << c.c;
    EXPECT_EQ(libicuext_private::internal_mirror(c.c), c.mirror) << std::hex << c.c;
  }
  // Every form and every mirror partner is itself mirrored back.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    EXPECT_EQ(libicuext_private::internal_mirror(libicuext_private::internal_mirror(c)), c);
  }
}

TEST_F(Vertical, UprightRunsTakeVerticalFormsAndMirrorBrackets) {
  // The CJK face has U+FE35 and U+FE36; DejaVu Sans has neither.
  const libicuext_logicalfont_object_t h = han();
  const libicuext_logicalfont_object_t f = latin();
  const auto upright = [&](const std::u32string& text, libicuext_logicalfont_object_t font, int32_t o) {
    return layout(50, 160, {styled(text, {font}, 1, 1, 0, libicuext_vertical_upright)}, o);
  };
  for (int32_t o : {5, 7}) {
    EXPECT_TRUE(same(upright(U"\u65E5(", h, o), upright(U"\u65E5\uFE35", h, o))) << o;
    EXPECT_TRUE(same(upright(U"\u65E5\u3001", h, o), upright(U"\u65E5\uFE11", h, o))) << o;
    EXPECT_FALSE(same(upright(U"\u65E5(", h, o), upright(U"\u65E5)", h, o))) << o;
    // Without the form the character stays.
    EXPECT_FALSE(same(upright(U"a(", f, o), upright(U"a)", f, o))) << o;
  }
  for (int32_t o : {6, 8}) {
    // Read bottom to top: the form, then its mirror partner (which the form
    // itself becomes too).
    EXPECT_TRUE(same(upright(U"\u65E5(", h, o), upright(U"\u65E5\uFE35", h, o))) << o;
    EXPECT_TRUE(same(upright(U"\u65E5\u300C", h, o), upright(U"\u65E5\uFE41", h, o))) << o;
    EXPECT_FALSE(same(upright(U"\u65E5(", h, o), upright(U"\u65E5\uFE36", h, o))) << o;
  }
  // (Without the form the bracket itself is mirrored: see FormsAndMirrorPairs.)
  // Runs that are not upright keep their characters.
  EXPECT_FALSE(same(layout(50, 160, {styled(U"a(", {f}, 1, 1, 0, libicuext_vertical_natural)}, 6),
                    layout(50, 160, {styled(U"a)", {f}, 1, 1, 0, libicuext_vertical_natural)}, 6)));
}

TEST_F(Vertical, HalfTurnedGroupsMirrorWithinTheirOwnSpan) {
  const libicuext_logicalfont_object_t f = latin();
  const libicuext_logicalfont_object_t h = han();
  // In orientation 5 natural Latin is half turned; the ideograph between the
  // two Latin runs stands upright and splits them into two groups.
  const std::vector<uint32_t> mixed = {styled(U"ab\u65E5cd", {f, h}, 1, 1, 0, libicuext_vertical_natural)};
  const picture p = layout(50, 200, mixed, 5);
  // The ideograph keeps its place: it is drawn where it is drawn when the
  // Latin runs are not turned at all.
  const picture unturned =
      layout(50, 200, {styled(U"ab\u65E5cd", {f, h}, 1, 1, 0, libicuext_vertical_opposite)}, 5);
  const picture alone = layout(50, 200, {styled(U"\u65E5", {h})}, 5);
  const auto han_rows = alone.ink_row_bands();
  ASSERT_FALSE(han_rows.empty());
  const auto p_rows = p.ink_row_bands();
  const auto u_rows = unturned.ink_row_bands();
  ASSERT_GE(p_rows.size(), 3u);
  ASSERT_EQ(p_rows.size(), u_rows.size());
  // Each group mirrored within its span: the groups cover the same rows.
  for (size_t i = 0; i < p_rows.size(); ++i) {
    EXPECT_NEAR(p_rows[i].first, u_rows[i].first, 3) << i;
    EXPECT_NEAR(p_rows[i].second, u_rows[i].second, 3) << i;
  }
  expect_golden(p, "o5_two_groups");
  // Underlines and strikeouts of half-turned Latin move to the mirrored side,
  // and upright Han runs get none.
  libicuext_logicalfont_props_t lined = props();
  lined.underline = 1;
  const libicuext_logicalfont_object_t lined_han = font(3603, pfont::cjk_sans_jp, lined);
  EXPECT_TRUE(same(layout(50, 200, {styled(U"\u65E5\u672C", {lined_han})}, 5),
                   layout(50, 200, {styled(U"\u65E5\u672C", {h})}, 5)));
  const libicuext_logicalfont_object_t lined_latin = font(200, pfont::dejavu_sans, lined);
  const picture underlined =
      layout(50, 200, {styled(U"ab\u65E5cd", {lined_latin, h}, 1, 1, 0, libicuext_vertical_natural)}, 5);
  EXPECT_FALSE(same(underlined, p));
  expect_golden(underlined, "o5_two_groups_underlined");
}

TEST_F(Vertical, CharactersBeyondThePlaneAreLaidOutAsAnyOther) {
  const libicuext_logicalfont_object_t h = han();
  for (int32_t o = 5; o <= 8; ++o) {
    int r = 0;
    const picture p = layout(50, 200, {styled(U"\U00020000\u65E5\U0002000B", {h})}, o, &r);
    EXPECT_EQ(r, 1) << o;
    EXPECT_EQ(p.ink_row_bands().size(), 3u) << o;
  }
}

TEST_F(Vertical, AFailedLayoutKeepsTheTarget) {
  const bmp_rgba_object_t b = bitmap(30, 40, {1, 2, 3, 4});
  const libicuext_string_object_t fresh = libicuext_string_object_create();
  const libicuext_string_object_t s = styled(U"x", {latin()});
  EXPECT_EQ(libicuext_block_layout_rgba(b, list({s, fresh}), 6), 0);
  const picture p = read(b);
  for (const rgba_px& px : p.px) ASSERT_EQ(px, (rgba_px{1, 2, 3, 4}));
  libicuext_string_object_destroy(fresh);
  // The coverage variant turns its working plane too.
  const bmp_a_object_t a = bmp_a_object_create();
  const bmp_dim_t size{30, 60};
  ASSERT_EQ(bmp_a_init(a, &size, 1, 0), 1);
  EXPECT_EQ(libicuext_block_layout_a(a, list({s}), 7), 1);
  bmp_dim_t after{};
  uint8_t* plane = nullptr;
  ASSERT_EQ(bmp_a_get_data(a, &after, nullptr, &plane), 1);
  EXPECT_EQ(after.width, 30);
  EXPECT_EQ(after.height, 60);
  int32_t inked = 0;
  for (int32_t i = 0; i < 30 * 60; ++i) inked += plane[i] != 0;
  EXPECT_GT(inked, 0);
  bmp_a_object_destroy(a);
}

// The re-sort of a line with half-turned runs is stable: the order of
// std::stable_sort by x, then run, on records with many ties.
TEST(VerticalSort, IsStableByXThenRun) {
  std::mt19937 random(7);
  for (uint32_t count : {0u, 1u, 2u, 3u, 17u, 64u, 1000u}) {
    std::vector<libicuext_private::internal_glyph> records(count);
    for (uint32_t i = 0; i < count; ++i) {
      records[i] = {};
      records[i].x = static_cast<int32_t>(random() % 8) - 4;
      records[i].run = static_cast<int32_t>(random() % 3) + 1;
      records[i].glyph = static_cast<int32_t>(i);  // the original order
    }
    std::vector<libicuext_private::internal_glyph> expected = records;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return a.x < b.x || (a.x == b.x && a.run < b.run);
    });
    std::vector<libicuext_private::internal_glyph> scratch(count);
    libicuext_private::internal_sort_records(records.data(), scratch.data(), count);
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(records[i].glyph, expected[i].glyph) << count << " " << i;
  }
}

}  // namespace
