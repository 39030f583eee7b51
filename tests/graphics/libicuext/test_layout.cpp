// The block layout in the horizontal orientations.
#include "libicuext_testing.h"

namespace {

class Layout : public TextFixture {
 protected:
  libicuext_logicalfont_object_t latin() { return font(200, pfont::dejavu_sans); }
  libicuext_logicalfont_object_t coloured(int32_t script, int32_t id, bmp_color_t colour, int32_t underline = 0,
                                          int32_t strikeout = 0, int32_t opacity = 100) {
    libicuext_logicalfont_props_t p = props();
    p.colour = colour;
    p.underline = underline;
    p.strikeout = strikeout;
    p.opacity = opacity;
    return font(script, id, p);
  }
  static bool same(const picture& a, const picture& b) { return a.w == b.w && a.h == b.h && a.px == b.px; }
};

const std::u32string lorem =
    U"The quick brown fox jumps over the lazy dog while five wizards box quickly and pack my bag.";

TEST_F(Layout, RefusesBadArguments) {
  const libicuext_string_object_t s = styled(U"a", {latin()});
  const bmp_rgba_object_t b = bitmap(20, 20, {1, 2, 3, 4});
  const blist_object_t strings = list({s});
  EXPECT_EQ(libicuext_block_layout_rgba(strings, strings, 1), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, b, 1), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, strings, 0), 0);
  EXPECT_EQ(libicuext_block_layout_rgba(b, strings, 9), 0);
  // Refused before anything is touched.
  EXPECT_EQ(read(b).at(0, 0), (rgba_px{1, 2, 3, 4}));
  const bmp_rgba_object_t uninitialised = bmp_rgba_object_create();
  EXPECT_EQ(libicuext_block_layout_rgba(uninitialised, strings, 1), 0);
  bmp_rgba_object_destroy(uninitialised);

  // An empty list and a later item that is not an initialised string fail
  // after the target was cleared; so does an uninitialised first string.
  const libicuext_string_object_t fresh = libicuext_string_object_create();
  for (const std::vector<uint32_t>& items :
       {std::vector<uint32_t>{}, std::vector<uint32_t>{s, fresh}, std::vector<uint32_t>{s, 12345},
        std::vector<uint32_t>{fresh}}) {
    int r = -1;
    const picture p = layout(20, 20, items, 1, &r);
    EXPECT_EQ(r, 0) << items.size();
    EXPECT_TRUE(p.blank());
  }
  libicuext_string_object_destroy(fresh);
}

TEST_F(Layout, EmptyStringsLeaveTheTargetCleared) {
  const libicuext_logicalfont_object_t f = latin();
  const picture p =
      layout(30, 30, {styled(U"", {f}), styled(U"\n\r", {f}, 1), styled(U"skipped", {}, 2)}, 1);
  for (const rgba_px& px : p.px) ASSERT_EQ(px, (rgba_px{0, 0, 0, 0}));
}

TEST_F(Layout, JoinsFormParagraphs) {
  const libicuext_logicalfont_object_t f = latin();
  const picture spaced = layout(100, 60, {styled(U"a b", {f})}, 1);
  const picture direct = layout(100, 60, {styled(U"ab", {f})}, 1);
  EXPECT_FALSE(same(spaced, direct));
  // The first string's join has no effect.
  for (int32_t first_join : {1, 2, 3}) {
    EXPECT_TRUE(same(layout(100, 60, {styled(U"a", {f}, first_join), styled(U"b", {f}, 2)}, 1), spaced));
    EXPECT_TRUE(same(layout(100, 60, {styled(U"a", {f}, first_join), styled(U"b", {f}, 3)}, 1), direct));
  }
  const picture two = layout(100, 60, {styled(U"a", {f}), styled(U"b", {f}, 1)}, 1);
  EXPECT_EQ(two.ink_row_bands().size(), 2u);
  // A line feed does not break the line: it is removed.
  EXPECT_TRUE(same(layout(100, 60, {styled(U"a\nb", {f})}, 1), direct));
  // A tab draws nothing (no missing-glyph box) and takes no room.
  EXPECT_TRUE(same(layout(100, 60, {styled(U"a\tb", {f})}, 1), direct));
  // A paragraph made only of an empty string leaves no blank line.
  EXPECT_TRUE(same(layout(100, 60, {styled(U"a", {f}), styled(U"", {f}, 1), styled(U"b", {f}, 1)}, 1), two));
  // A string without fonts is not laid out, and brings no joining space.
  EXPECT_TRUE(same(layout(100, 60, {styled(U"a", {f}), styled(U"zz", {}, 2), styled(U"b", {f}, 3)}, 1), direct));
}

TEST_F(Layout, LatinWrapsWithinTheWidth) {
  // Lines spaced apart, so that each line is a band of inked rows.
  const libicuext_string_object_t s = styled(lorem, {latin()}, 1, 1, 60);
  size_t previous_lines = 1000;
  for (int32_t width : {90, 150, 260, 900}) {
    const picture p = layout(width, 400, {s}, 1);
    const auto lines = p.ink_row_bands();
    EXPECT_LE(lines.size(), previous_lines) << width;
    previous_lines = lines.size();
    EXPECT_EQ(p.ink().x0, 0) << width;  // align begin: ink starts at x 0
    EXPECT_LE(p.ink().x1, width) << width;
  }
  EXPECT_EQ(previous_lines, 1u);
  expect_golden(layout(150, 150, {styled(lorem, {latin()})}, 1), "latin_wrap_150");
}

TEST_F(Layout, AlignmentPerOrientation) {
  const libicuext_logicalfont_object_t f = latin();
  const struct {
    int32_t orientation, align;
    bool at_left, at_right;
  } cases[] = {
      {1, 1, true, false}, {1, 2, false, true}, {2, 1, false, true}, {2, 2, true, false},
      {3, 1, true, false}, {4, 1, false, true}, {1, 4, true, false},
  };
  for (const auto& c : cases) {
    const picture p = layout(200, 80, {styled(U"wrap me", {f}, 1, c.align)}, c.orientation);
    const picture::box ink = p.ink();
    EXPECT_EQ(ink.x0 == 0, c.at_left) << c.orientation << "/" << c.align;
    EXPECT_EQ(ink.x1 == 200, c.at_right) << c.orientation << "/" << c.align;
  }
  const picture::box centred = layout(201, 80, {styled(U"wrap me", {f}, 1, 3)}, 1).ink();
  EXPECT_LE(std::abs(centred.x0 - (201 - centred.x1)), 1);
  const picture::box centred_rtl = layout(201, 80, {styled(U"wrap me", {f}, 1, 3)}, 2).ink();
  EXPECT_EQ(centred_rtl.x0, centred.x0);
}

TEST_F(Layout, JustifyFillsEveryLineButTheLast) {
  const picture p = layout(220, 200, {styled(lorem, {latin()}, 1, libicuext_align_justify, 60)}, 1);
  const auto lines = p.ink_row_bands();
  ASSERT_GE(lines.size(), 3u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const picture::box ink = p.ink(0, lines[i].first, p.w, lines[i].second);
    EXPECT_EQ(ink.x0, 0) << i;
    if (i + 1 < lines.size()) {
      EXPECT_EQ(ink.x1, 220) << i;
    } else {
      EXPECT_LT(ink.x1, 220) << i;
    }
  }
  // A line without spaces is aligned as begin.
  const picture word = layout(220, 60, {styled(U"Unbreakable", {latin()}, 1, libicuext_align_justify)}, 1);
  EXPECT_EQ(word.ink().x0, 0);
  EXPECT_LT(word.ink().x1, 220);
  expect_golden(p, "latin_justify_220");
}

TEST_F(Layout, LineSpacingScalesTheAdvance) {
  const libicuext_logicalfont_object_t f = latin();
  // A full stop on every line: small marks, line advances apart.
  const std::u32string words = U". . .";
  const auto advance = [&](int32_t spacing, int32_t orientation) {
    const picture p = layout(24, 300, {styled(words, {f}, 1, 1, spacing)}, orientation);
    const auto lines = p.ink_row_bands();
    EXPECT_EQ(lines.size(), 3u) << spacing;
    return lines.size() < 2 ? 0 : lines[1].first - lines[0].first;
  };
  const int32_t h = advance(0, 1);
  ASSERT_GT(h, 10);
  EXPECT_EQ(advance(50, 1), static_cast<int32_t>(1.5 * h + 0.5));
  EXPECT_EQ(advance(-50, 1), static_cast<int32_t>(0.75 * h + 0.5));
  EXPECT_EQ(advance(100, 1), 2 * h);
  EXPECT_EQ(advance(-100, 1), static_cast<int32_t>(0.5 * h + 0.5));
  // Bottom to top: the same advance upwards.
  EXPECT_EQ(advance(50, 3), static_cast<int32_t>(1.5 * h + 0.5));
}

TEST_F(Layout, BottomToTopStartsAtTheBottom) {
  const libicuext_logicalfont_object_t f = latin();
  const picture down = layout(60, 100, {styled(U"A", {f}), styled(U"B", {f}, 1)}, 1);
  const picture up = layout(60, 100, {styled(U"A", {f}), styled(U"B", {f}, 1)}, 3);
  const auto down_lines = down.ink_row_bands();
  const auto up_lines = up.ink_row_bands();
  ASSERT_EQ(down_lines.size(), 2u);
  ASSERT_EQ(up_lines.size(), 2u);
  // The first paragraph is the bottom line, above the block's last rows.
  EXPECT_LT(up_lines[1].second, 100);
  EXPECT_GT(up_lines[1].first, 60);
  EXPECT_LT(down_lines[0].first, 10);
  // A (first) is at the bottom going up, at the top going down: the ink of
  // the bottom line of `up` equals the ink of the top line of `down`.
  const picture::box a_down = down.ink(0, down_lines[0].first, 60, down_lines[0].second);
  const picture::box a_up = up.ink(0, up_lines[1].first, 60, up_lines[1].second);
  EXPECT_EQ(a_down.x1 - a_down.x0, a_up.x1 - a_up.x0);
}

TEST_F(Layout, AFullBlockStopsWithoutFailing) {
  const libicuext_string_object_t s = styled(lorem, {latin()});
  // Shallower than one line: nothing is drawn.
  for (int32_t o : {1, 3}) {
    int r = 0;
    EXPECT_TRUE(layout(400, 12, {s}, o, &r).blank()) << o;
    EXPECT_EQ(r, 1);
  }
  // Only the lines that fit; the next paragraph is not laid out.
  const picture tall = layout(100, 400, {s}, 1);
  const picture short_block = layout(100, 50, {s, styled(U"next", {latin()}, 1)}, 1);
  // The rows of the lines that fit are those of the tall block; a line that
  // would not fit whole is not drawn.
  const int32_t drawn = short_block.ink().y1;
  EXPECT_GT(drawn, 20);
  EXPECT_LT(drawn, 50);
  EXPECT_FALSE(tall.ink(0, drawn, 100, 50).empty());
  for (int32_t y = 0; y < drawn; ++y) {
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(short_block.at(x, y), tall.at(x, y)) << x << "," << y;
  }
}

TEST_F(Layout, LeadingSpacesIndentOnlyTheFirstLine) {
  const libicuext_logicalfont_object_t f = latin();
  const picture indented = layout(120, 300, {styled(U"  " + lorem, {f}, 1, 1, 60)}, 1);
  const picture plain = layout(120, 300, {styled(lorem, {f}, 1, 1, 60)}, 1);
  const auto lines = indented.ink_row_bands();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_GT(indented.ink(0, lines[0].first, 120, lines[0].second).x0, 5);
  EXPECT_EQ(indented.ink(0, lines[1].first, 120, lines[1].second).x0, 0);
  EXPECT_EQ(plain.ink(0, lines[0].first, 120, lines[0].second).x0, 0);
  // Trailing spaces never count for alignment.
  for (int32_t align : {2, 3}) {
    EXPECT_TRUE(same(layout(120, 40, {styled(U"ab   ", {f}, 1, align)}, 1),
                     layout(120, 40, {styled(U"ab", {f}, 1, align)}, 1)))
        << align;
  }
}

TEST_F(Layout, ColourAndOpacityComeFromTheFont) {
  const picture p = layout(60, 40, {styled(U"Mg", {coloured(200, pfont::dejavu_sans, {200, 30, 10}, 0, 0, 50)})}, 1);
  int max_alpha = 0;
  for (const rgba_px& px : p.px) {
    if (px.a == 0) continue;
    max_alpha = std::max<int>(max_alpha, px.a);
    ASSERT_EQ(px.r, 200);
    ASSERT_EQ(px.g, 30);
    ASSERT_EQ(px.b, 10);
  }
  EXPECT_GT(max_alpha, 100);
  EXPECT_LE(max_alpha, 128);
}

TEST_F(Layout, UnderlineJoinsAcrossColours) {
  const libicuext_logicalfont_object_t red = coloured(200, pfont::dejavu_sans, {255, 0, 0}, 1);
  const libicuext_logicalfont_object_t blue = coloured(200, pfont::dejavu_serif, {0, 0, 255}, 1);
  const picture p = layout(160, 40, {styled(U"Red", {red}), styled(U"Blue", {blue}, 3)}, 1);
  // The underline is the lowest inked row: continuous from the first ink to
  // the last, red then blue.
  const picture::box ink = p.ink();
  const int32_t y = ink.y1 - 1;
  int32_t switch_x = -1;
  for (int32_t x = ink.x0 + 1; x < ink.x1 - 1; ++x) {
    ASSERT_GT(p.at(x, y).a, 0) << "gap at " << x;
    if (p.at(x, y).b == 255 && switch_x < 0) switch_x = x;
    if (switch_x < 0) {
      EXPECT_EQ(p.at(x, y).r, 255) << x;
    } else {
      EXPECT_EQ(p.at(x, y).b, 255) << x;
    }
  }
  EXPECT_GT(switch_x, ink.x0);
  expect_golden(p, "underline_two_colours");

  // Strikeout goes through the middle of the letters, in each font's colour.
  const libicuext_logicalfont_object_t struck = coloured(200, pfont::dejavu_sans, {0, 128, 0}, 0, 1);
  const picture s = layout(160, 40, {styled(U"o o", {struck})}, 1);
  const picture plain = layout(160, 40, {styled(U"o o", {coloured(200, pfont::dejavu_sans, {0, 128, 0})})}, 1);
  const picture::box o = plain.ink();
  const int32_t middle = (o.y0 + o.y1) / 2;
  int32_t covered = 0;
  for (int32_t x = o.x0; x < o.x1; ++x) covered += s.at(x, middle).a == 255 ? 1 : 0;
  EXPECT_EQ(covered, o.x1 - o.x0) << "the strikeout spans the space between the letters";
  // Upright text underlined and struck: the alpha variant draws neither.
  const bmp_a_object_t a = bmp_a_object_create();
  const bmp_dim_t size{160, 40};
  ASSERT_EQ(bmp_a_init(a, &size, 1, 7), 1);
  EXPECT_EQ(libicuext_block_layout_a(a, list({styled(U"o o", {struck})}), 1), 1);
  uint8_t* plane = nullptr;
  ASSERT_EQ(bmp_a_get_data(a, nullptr, nullptr, &plane), 1);
  int32_t a_covered = 0;
  for (int32_t x = o.x0; x < o.x1; ++x) a_covered += plane[middle * 160 + x] != 0 ? 1 : 0;
  EXPECT_LT(a_covered, o.x1 - o.x0);
  EXPECT_GT(a_covered, 0);
  EXPECT_EQ(plane[0], 0);
  bmp_a_object_destroy(a);
}

// The line under a line of letters as it must be drawn: each font's colour
// from its letters' first ink, the gap or overlap between two fonts' letters
// split halfway (`letters` is upright, its fonts in distinct colours, fully
// opaque); alpha 0 where no line goes.
std::vector<rgba_px> expected_underline(const picture& letters) {
  struct group {
    rgba_px colour;
    int32_t first, end;  // ink columns [first, end)
  };
  const auto holds = [&letters](int32_t x, const rgba_px& colour) {
    for (int32_t y = 0; y < letters.h; ++y) {
      const rgba_px& p = letters.at(x, y);
      if (p.a != 0 && p.r == colour.r && p.g == colour.g && p.b == colour.b) return true;
    }
    return false;
  };
  std::vector<group> groups;
  for (int32_t x = 0; x < letters.w; ++x) {
    if (!groups.empty() && holds(x, groups.back().colour)) {
      groups.back().end = x + 1;
      continue;
    }
    for (int32_t y = 0; y < letters.h; ++y) {
      const rgba_px& p = letters.at(x, y);
      if (p.a == 0) continue;
      group g{{p.r, p.g, p.b, 255}, x, x + 1};
      // Letters of two fonts may overlap: this font's ink may start earlier.
      const int32_t floor = groups.empty() ? 0 : groups.back().first;
      while (g.first > floor && holds(g.first - 1, g.colour)) --g.first;
      groups.push_back(g);
      break;
    }
  }
  std::vector<rgba_px> row(static_cast<size_t>(letters.w), rgba_px{0, 0, 0, 0});
  for (size_t i = 0; i < groups.size(); ++i) {
    const int32_t from = i == 0 ? groups[i].first : (groups[i - 1].end + groups[i].first) / 2;
    const int32_t to = i + 1 == groups.size() ? groups[i].end : (groups[i].end + groups[i + 1].first) / 2;
    for (int32_t x = from; x < to; ++x) row[static_cast<size_t>(x)] = groups[i].colour;
  }
  return row;
}

// An override, embedding or isolate left open between two script runs has no
// glyph and takes no part in the lines: in every orientation the underline
// runs from the first letter's ink to the last letter's, in each font's
// colour, the two fonts meeting halfway between their letters, and the
// drawing is the same with the kept faces cold or warm.
TEST_F(Layout, OpenDirectionalControlsTakeNoPartInTheLines) {
  libicuext_logicalfont_props_t p = props();
  p.colour = {255, 0, 0};
  const uint32_t latin_plain = font(200, pfont::dejavu_sans, p);
  p.colour = {0, 0, 255};
  const uint32_t hebrew_plain = font(600, pfont::sans_hebrew, p);
  p.underline = p.strikeout = 1;
  const uint32_t hebrew_lined = font(600, pfont::sans_hebrew, p);
  p.colour = {255, 0, 0};
  const uint32_t latin_lined = font(200, pfont::dejavu_sans, p);
  const char32_t controls[] = {0x202A, 0x202B, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068};  // LRE RLE LRO RLO LRI RLI FSI
  for (const char32_t control : controls) {
    const std::u32string c(1, control);
    for (const std::u32string& text : {U"ace " + c + U"\u05D0\u05D1\u05D3", U"ace" + c + U" \u05D0\u05D1\u05D3",
                                       U"ace" + c + U"\u05D0\u05D1\u05D3 xe"}) {
      for (const int32_t style : {libicuext_vertical_natural, libicuext_vertical_opposite}) {
        const libicuext_string_object_t lined = styled(text, {latin_lined, hebrew_lined}, 1, 1, 0, style);
        const libicuext_string_object_t plain = styled(text, {latin_plain, hebrew_plain}, 1, 1, 0, style);
        for (int32_t o = style == libicuext_vertical_natural ? 1 : 5; o <= 8; ++o) {
          SCOPED_TRACE(testing::Message()
                       << "control U+" << std::hex << static_cast<uint32_t>(control) << std::dec << " at "
                       << text.find(control) << ", orientation " << o << ", style " << style);
          const bool vertical = o >= 5;
          const int32_t w = vertical ? 40 : 120;
          const int32_t h = vertical ? 120 : 40;
          libicu_pl_releaseFaces();
          libftext_close_idle_faces();
          const picture cold = layout(w, h, {lined}, o);
          EXPECT_TRUE(same(cold, layout(w, h, {lined}, o))) << "warm";
          // Upright, lines horizontal: the rows above and below the letters
          // hold the underline only.
          const bool turn_back = o == 6 || o == 8;
          const picture drawn = vertical ? cold.turned(turn_back) : cold;
          const picture letters = vertical ? layout(w, h, {plain}, o).turned(turn_back) : layout(w, h, {plain}, o);
          const picture::box ink = letters.ink();
          ASSERT_FALSE(ink.empty());
          const std::vector<rgba_px> underline = expected_underline(letters);
          int32_t rows = 0;
          for (int32_t y = 0; y < drawn.h; ++y) {
            if ((y >= ink.y0 && y < ink.y1) || drawn.ink(0, y, drawn.w, y + 1).empty()) continue;
            ++rows;
            int32_t wrong = 0;
            for (int32_t x = 0; x < drawn.w; ++x) wrong += drawn.at(x, y) == underline[static_cast<size_t>(x)] ? 0 : 1;
            EXPECT_EQ(wrong, 0) << "pixels of row " << y;
          }
          EXPECT_GT(rows, 0);
        }
      }
    }
  }
}

TEST_F(Layout, ComplexScriptsIgnoreSpacingBoldAndSlant) {
  libicuext_logicalfont_props_t heavy = props();
  heavy.spacing = 60;
  heavy.stretching = 40;
  heavy.xbold = 50;
  heavy.xitalic = 30;
  const struct {
    int32_t script, id;
    std::u32string text;
    bool changes;
  } cases[] = {
      {700, pfont::naskh, U"\u0633\u0644\u0627\u0645", false},
      {1000, pfont::sans_devanagari, U"\u0928\u092E\u0938\u094D\u0924\u0947", false},
      {2000, pfont::sans_thai, U"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", false},
      {200, pfont::dejavu_sans, U"Hello", true},
  };
  for (const auto& c : cases) {
    const picture plain = layout(200, 60, {styled(c.text, {font(c.script, c.id)})}, 1);
    const picture styled_p = layout(200, 60, {styled(c.text, {font(c.script, c.id, heavy)})}, 1);
    EXPECT_FALSE(plain.blank()) << c.script;
    EXPECT_EQ(!same(plain, styled_p), c.changes) << c.script;
  }
}

TEST_F(Layout, FontChoiceFollowsScriptsAndLocales) {
  const libicuext_logicalfont_object_t f = latin();
  const libicuext_logicalfont_object_t han_jp = font(3603, pfont::cjk_sans_jp);
  const libicuext_logicalfont_object_t han_cn = font(3601, pfont::cjk_sans_jp);
  const std::u32string han = U"\u76F4\u9AA8";
  // A later font serves the runs of its script, with the locale of its script
  // code; the default font serves with the locale of the run's own script
  // (zh_CN for Han). These ideographs differ between Japanese and Simplified
  // Chinese, in the same face.
  const picture chinese = layout(120, 40, {styled(han, {han_jp})}, 1);
  const picture japanese = layout(120, 40, {styled(han, {f, han_jp})}, 1);
  EXPECT_FALSE(same(japanese, chinese));
  EXPECT_TRUE(same(layout(120, 40, {styled(han, {f, han_cn})}, 1), chinese));
  EXPECT_TRUE(same(layout(120, 40, {styled(han, {han_cn})}, 1), chinese));
  EXPECT_FALSE(chinese.blank());
  // Latin text in a list whose later font is for Han uses the default font.
  EXPECT_TRUE(same(layout(120, 40, {styled(U"Ab", {f, han_jp})}, 1), layout(120, 40, {styled(U"Ab", {f})}, 1)));
}

TEST_F(Layout, ArabicRunsRightToLeft) {
  const libicuext_logicalfont_object_t arabic = font(700, pfont::naskh);
  // Alef, then lam-alef and meem-ba: in a left-to-right paragraph the Arabic
  // words are still read from the right.
  const std::u32string first = U"\u0645\u0631\u062D\u0628\u0627";  // marhaba
  const std::u32string second = U"\u0628\u0643";                    // bk
  const picture both = layout(200, 60, {styled(first + U" " + second, {latin(), arabic})}, 1);
  const picture alone1 = layout(200, 60, {styled(first, {latin(), arabic})}, 1);
  const picture alone2 = layout(200, 60, {styled(second, {latin(), arabic})}, 1);
  // The second word stands at the left: its width matches the left part.
  const picture::box w1 = alone1.ink();
  const picture::box w2 = alone2.ink();
  const picture::box b = both.ink();
  EXPECT_EQ(b.x0, 0);
  const auto columns = both.ink_column_bands();
  ASSERT_GE(columns.size(), 2u);
  EXPECT_NEAR(columns.front().second - columns.front().first, w2.x1 - w2.x0, 2);
  EXPECT_NEAR(columns.back().second - columns.back().first, w1.x1 - w1.x0, 2);
  expect_golden(both, "arabic_words");
  // Right-to-left paragraphs (orientation 2) end at the block's right edge.
  EXPECT_EQ(layout(200, 60, {styled(first, {arabic})}, 2).ink().x1, 200);
}

TEST_F(Layout, DevanagariPreBaseVowelStandsBeforeItsConsonant) {
  const libicuext_logicalfont_object_t deva = font(1000, pfont::sans_devanagari);
  // ki: the vowel sign i (U+093F) follows ka in the text and is drawn to its left.
  const picture ki = layout(100, 60, {styled(U"\u0915\u093F", {deva})}, 1);
  const picture ka = layout(100, 60, {styled(U"\u0915", {deva})}, 1);
  EXPECT_GT(ki.ink().x1 - ki.ink().x0, ka.ink().x1 - ka.ink().x0);
  // ka is drawn to the right of where it stands alone: something (the sign)
  // comes first. The sign's hook may cover ka, so ki's coverage is at least ka's.
  int32_t shift = -1;
  for (int32_t dx = 1; dx < 20 && shift < 0; ++dx) {
    bool covers = true;
    for (int32_t y = 0; y < ka.h && covers; ++y) {
      for (int32_t x = 0; x + dx < ki.w && covers; ++x) covers = ki.at(x + dx, y).a >= ka.at(x, y).a;
    }
    if (covers) shift = dx;
  }
  EXPECT_GT(shift, 2);
  EXPECT_EQ(ki.ink().x0, 0);
  expect_golden(layout(160, 60, {styled(U"\u0928\u092E\u0938\u094D\u0924\u0947 \u0915\u093F\u0924\u093E\u092C", {deva})}, 1),
                "devanagari");
}

TEST_F(Layout, ThaiBreaksBetweenWordsWithoutSpaces) {
  const libicuext_logicalfont_object_t thai = font(2000, pfont::sans_thai);
  // "I like to eat Thai food" without spaces.
  const std::u32string text = U"\u0E09\u0E31\u0E19\u0E0A\u0E2D\u0E1A\u0E01\u0E34\u0E19\u0E2D\u0E32\u0E2B\u0E32\u0E23"
                              U"\u0E44\u0E17\u0E22\u0E21\u0E32\u0E01";
  const picture one = layout(400, 60, {styled(text, {thai})}, 1);
  EXPECT_EQ(one.ink_row_bands().size(), 1u);
  const picture wrapped = layout(90, 200, {styled(text, {thai})}, 1);
  const auto lines = wrapped.ink_row_bands();
  EXPECT_GE(lines.size(), 2u);
  for (const auto& line : lines) EXPECT_LE(wrapped.ink(0, line.first, 90, line.second).x1, 90);
  expect_golden(wrapped, "thai_wrapped");
}

TEST_F(Layout, MixedDirectionsInOneLine) {
  const libicuext_logicalfont_object_t hebrew = font(600, pfont::sans_hebrew);
  const std::u32string text = U"abc \u05D0\u05D1\u05D2 def";
  const picture p = layout(200, 40, {styled(text, {latin(), hebrew})}, 1);
  const picture rtl = layout(200, 40, {styled(text, {latin(), hebrew})}, 2);
  EXPECT_EQ(p.ink().x0, 0);
  EXPECT_EQ(rtl.ink().x1, 200);
  expect_golden(p, "mixed_ltr_rtl");
  expect_golden(rtl, "mixed_ltr_rtl_o2");
}

// One font serving runs of several scripts and several pieces, and one face
// in two colours: each run draws, underlines and strikes out as its own, and
// pieces are shaped apart.
TEST_F(Layout, RunsOfOneFontStayTheirOwn) {
  libicuext_logicalfont_props_t p = props();
  p.underline = p.strikeout = 1;
  p.opacity = 60;
  p.colour = {200, 0, 0};
  const libicuext_logicalfont_object_t red = font(200, pfont::dejavu_sans, p);
  p.colour = {0, 0, 200};
  const libicuext_logicalfont_object_t blue = font(200, pfont::dejavu_sans, p);
  const std::vector<uint32_t> strings = {
      styled(U"Lat \u03B1\u03B2\u03B3 \u0436\u0437 AWAY A", {red}, libicuext_join_paragraph, libicuext_align_justify),
      styled(U"V ok", {red}, libicuext_join_direct), styled(U" AV AV", {blue}, libicuext_join_direct)};
  expect_golden(layout(120, 90, strings, 1), "one_font_runs");
  expect_golden(layout(90, 120, strings, 7), "one_font_runs_o7");

  // No kerning pulls the V of a second piece under the A of the first.
  const picture joined = layout(60, 30, {styled(U"AV", {latin()})}, 1);
  const picture split = layout(60, 30, {styled(U"A", {latin()}), styled(U"V", {latin()}, libicuext_join_direct)}, 1);
  EXPECT_LT(joined.ink().x1, split.ink().x1);
}

TEST_F(Layout, MarksSitAboveTheirBase) {
  const libicuext_logicalfont_object_t f = latin();
  const picture e = layout(60, 50, {styled(U"e", {f})}, 1);
  const picture marked = layout(60, 50, {styled(U"e\u0301", {f})}, 1);
  const picture::box eb = e.ink();
  const picture::box mb = marked.ink();
  EXPECT_LT(mb.y0, eb.y0);  // the acute rises above the e
  EXPECT_EQ(mb.y1, eb.y1);
  EXPECT_GE(mb.x0, eb.x0 - 1);  // and stays over it
  EXPECT_LE(mb.x1, eb.x1 + 1);
  EXPECT_TRUE(same(marked, layout(60, 50, {styled(U"\u00E9", {f})}, 1)) ||
              mb.x1 - mb.x0 <= eb.x1 - eb.x0 + 2);
}

// Each allocation of a layout may fail: the layout then fails or stops, and
// gives back everything it took (the faces it borrowed wait idle, closed here
// before the heap is counted).
TEST_F(Layout, AllocationFailuresLeakNothing) {
  const libicuext_logicalfont_object_t red = coloured(200, pfont::dejavu_sans, {255, 0, 0}, 1, 1);
  const std::vector<uint32_t> strings = {styled(U"Ab \u05D0\u05D1 cd", {red, font(600, pfont::sans_hebrew)}),
                                         styled(U"ef", {red}, 1, 4), styled(U"eeffe", {red}, 3)};
  const bmp_rgba_object_t b = bitmap(60, 60);
  const blist_object_t l = list(strings);
  ASSERT_EQ(libicuext_block_layout_rgba(b, l, 1), 1);  // fills the font table cache
  const picture good = read(b);
  libftext_close_idle_faces();
  const uint64_t before = testkit_heap_bytes();
  bool done = false;
  for (uint32_t n = 1; n < 2000 && !done; ++n) {
    callmem_test_fail_nth(n);
    const int r = libicuext_block_layout_rgba(b, l, 1);
    done = callmem_test_fail_pending() == 1;
    callmem_test_fail_nth(0);
    EXPECT_TRUE(r == 0 || r == 1);
    libftext_close_idle_faces();
    EXPECT_EQ(testkit_heap_bytes(), before) << n;
    if (done) {
      EXPECT_TRUE(same(read(b), good));
    }
  }
  EXPECT_TRUE(done);
}

}  // namespace
