// Font objects over the player's pack: every physical font, the property
// limits, metrics, glyph placement, the missing-glyph box, outlines and the
// font-table cache.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "libftext_testing.h"

namespace {

// The PostScript name in a face's name table (name id 6), or "".
std::string PostScriptName(const void* data, uint32_t length) {
  // Name table fields are big-endian. The header gives the record count at byte 2 and the start of
  // the string area at byte 4; records of 12 bytes follow from byte 6.
  const auto* b = static_cast<const uint8_t*>(data);
  // A read beyond the table gives 0, so a truncated table ends in skipped records instead of an
  // access out of bounds.
  auto u16 = [&](uint32_t at) { return at + 2 <= length ? uint32_t(b[at] << 8 | b[at + 1]) : 0u; };
  const uint32_t count = u16(2), strings = u16(4);
  for (uint32_t i = 0; i < count; ++i) {
    // Record 2, for example, starts at 6 + 24 = 30, with its platform at 30, name id at 36, string
    // length at 38 and string offset at 40. That offset counts from the string area, hence the
    // addition below.
    const uint32_t r = 6 + 12 * i;
    const uint32_t platform = u16(r), name_id = u16(r + 6), size = u16(r + 8), offset = strings + u16(r + 10);
    if (name_id != 6 || offset + size > length) continue;
    std::string out;
    if (platform == 3) {
      // Platform 3 stores two bytes per character, high byte first. Keeping the low byte is enough
      // because PostScript names are plain ASCII.
      for (uint32_t k = 0; k + 1 < size; k += 2) out += static_cast<char>(b[offset + k + 1]);
    } else if (platform == 1) {
      out.assign(reinterpret_cast<const char*>(b + offset), size);
    } else {
      // Records of other platforms are passed over rather than ending the search, since a later
      // record may hold the same name in an encoding read here.
      continue;
    }
    return out;
  }
  return "";
}

// Taking an array of exactly five chars admits only four-letter literals. The first letter lands
// in the top byte, so "name" gives 0x6E616D65, and the uint8_t casts keep a negative char from
// spreading its sign bits.
constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
         uint32_t(uint8_t(t[3]));
}

using Fonts = FontFixture;

TEST_F(Fonts, EveryPhysicalFontOpensItsFaceAndMapsItsSamples) {
  // Pins the size of the generated sample table, so a table that lost records fails here instead
  // of quietly testing fewer fonts.
  ASSERT_EQ(fontpack_sample_count, 91u);
  // One object is initialised again for each font without a clear in between, so the loop also
  // covers replacing one open face by another.
  const libftext_object_t f = NewFont();
  const libicuext_logicalfont_props_t p = TestProps();
  for (const fontpack_sample_record& r : fontpack_samples) {
    ASSERT_EQ(libftext_is_physical_font_id(r.id), 1) << r.id;
    ASSERT_EQ(libftext_init(f, context_, r.id, &p, 0), 1) << r.id << " " << r.name;
    // The face is the one the record names: its own PostScript name.
    const void* name = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(libftext_get_font_table(f, &name, &length, Tag("name")), 1);
    EXPECT_EQ(PostScriptName(name, length), r.ps_name) << r.id;
    for (uint32_t k = 0; k < r.count; ++k) {
      EXPECT_EQ(libftext_has_code_support(f, r.samples[k]), 1) << r.id << " U+" << std::hex << r.samples[k];
    }
    EXPECT_GT(libftext_get_ascent(f), 0) << r.id;
    // Descent is a positive distance below the baseline, which is why other tests add it to the
    // ascent to get a line height.
    EXPECT_GT(libftext_get_descent(f), 0) << r.id;
    EXPECT_GT(libftext_find_space_glyph_index(f), 0) << r.id;
  }
  // The ids that are not there.
  for (int32_t id : {0, 1000001, 1010002, 1050005, 1220034, 1290001, -1}) {
    // The id check and init have to agree: an id that the first denies must not open through the
    // second.
    EXPECT_EQ(libftext_is_physical_font_id(id), 0) << id;
    EXPECT_EQ(libftext_init(f, context_, id, &p, 0), 0) << id;
  }
}

TEST_F(Fonts, CollectionFacesFollowTheirFaceIndexes) {
  // Japanese, Korean, Traditional and Simplified Chinese in id order; the
  // serif collection holds the last two the other way round.
  struct Case {
    int32_t id;
    const char* suffix;
  };
  const Case cases[] = {{1050001, "jp"}, {1050002, "kr"}, {1050003, "tc"}, {1050004, "sc"},
                        {1220006, "jp"}, {1220007, "kr"}, {1220008, "tc"}, {1220009, "sc"},
                        {1220029, "jp"}, {1220030, "kr"}, {1220031, "tc"}, {1220032, "sc"}};
  const libftext_object_t f = NewFont();
  const libicuext_logicalfont_props_t p = TestProps();
  for (const Case& c : cases) {
    ASSERT_EQ(libftext_init(f, context_, c.id, &p, 0), 1);
    const void* name = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(libftext_get_font_table(f, &name, &length, Tag("name")), 1);
    // Looks for the joined text, such as "CJKjp", so a match on the language letters elsewhere in
    // the name does not count.
    EXPECT_NE(PostScriptName(name, length).find(std::string("CJK") + c.suffix), std::string::npos) << c.id;
  }
  // Ids and face indexes do not run in step here: 1050003 is face 3 and 1050004 is face 2.
  // Computing the face from the id would swap the Traditional and Simplified fonts.
  EXPECT_EQ(SampleOf(1050003)->face, 3);
  EXPECT_EQ(SampleOf(1050004)->face, 2);
}

TEST_F(Fonts, InitRefusesPropertiesOutsideTheirRangeAndLeavesTheObjectCleared) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything; each changes
    // a record that is otherwise valid.
    void (*change)(libicuext_logicalfont_props_t&);
    int32_t rotation;
  };
  // Each row breaks one rule and leaves the rest valid, so a refusal can be traced to that
  // property. Most values lie just outside the accepted range, such as 101 where 100 is still
  // accepted.
  const Case cases[] = {
      {"height 7.9", [](libicuext_logicalfont_props_t& p) { p.height = 7.9f; }, 0},
      {"height 72.5", [](libicuext_logicalfont_props_t& p) { p.height = 72.5f; }, 0},
      {"height NaN", [](libicuext_logicalfont_props_t& p) { p.height = std::numeric_limits<float>::quiet_NaN(); }, 0},
      {"scale x 1.5", [](libicuext_logicalfont_props_t& p) { p.scale_x = 1.5f; }, 0},
      {"scale y 3", [](libicuext_logicalfont_props_t& p) { p.scale_y = 3.0f; }, 0},
      {"resolution 100", [](libicuext_logicalfont_props_t& p) { p.resolution = 100; }, 0},
      {"spacing 101", [](libicuext_logicalfont_props_t& p) { p.spacing = 101; }, 0},
      {"stretching -101", [](libicuext_logicalfont_props_t& p) { p.stretching = -101; }, 0},
      {"xbold -1", [](libicuext_logicalfont_props_t& p) { p.xbold = -1; }, 0},
      {"xbold 101", [](libicuext_logicalfont_props_t& p) { p.xbold = 101; }, 0},
      {"xitalic 101", [](libicuext_logicalfont_props_t& p) { p.xitalic = 101; }, 0},
      {"opacity 101", [](libicuext_logicalfont_props_t& p) { p.opacity = 101; }, 0},
      {"rotation 4", [](libicuext_logicalfont_props_t&) {}, 4},
      {"rotation -1", [](libicuext_logicalfont_props_t&) {}, -1},
  };
  const libftext_object_t f = NewFont();
  const libicuext_logicalfont_props_t good = TestProps();
  for (const Case& c : cases) {
    // A successful init comes first in every round; on an object that was already empty the zero
    // answers below would prove nothing.
    ASSERT_EQ(libftext_init(f, context_, 1110001, &good, 0), 1);
    libicuext_logicalfont_props_t p = good;
    c.change(p);
    EXPECT_EQ(libftext_init(f, context_, 1110001, &p, c.rotation), 0) << c.what;
    EXPECT_EQ(libftext_get_ascent(f), 0) << c.what;
    EXPECT_EQ(libftext_has_code_support(f, 'A'), 0) << c.what;
    EXPECT_EQ(libftext_get_physical_font(f), 0) << c.what;
    EXPECT_EQ(libftext_get_context(f), context_) << c.what;  // kept from the last success
  }
  // Bad handles and a null record leave the object as it was.
  ASSERT_EQ(libftext_init(f, context_, 1110001, &good, 0), 1);
  EXPECT_EQ(libftext_init(f, context_, 1110001, nullptr, 0), 0);
  // Both handles are live but of the wrong kind: first a font where the context belongs, then a
  // context where the font belongs. The positive ascent afterwards shows that f kept its open face
  // through all three refusals.
  EXPECT_EQ(libftext_init(f, f, 1110001, &good, 0), 0);
  EXPECT_EQ(libftext_init(context_, context_, 1110001, &good, 0), 0);
  EXPECT_GT(libftext_get_ascent(f), 0);
  // An uninitialised context opens nothing.
  const libftext_context_object_t bare = libftext_context_object_create();
  // Creating a context is not enough, it has to be initialised before a font can open in it. What
  // this refusal leaves in f is not checked, so nothing below relies on f.
  EXPECT_EQ(libftext_init(f, bare, 1110001, &good, 0), 0);
  EXPECT_EQ(libftext_context_object_destroy(bare), 1);
}

TEST_F(Fonts, GlyphsMeasureAndRenderAtThePropertyLimits) {
  PackGlyphs glyphs;
  struct Case {
    const char* what;
    libicuext_logicalfont_props_t props;
    int32_t rotation;
  };
  auto with = [](float height, float scale, int32_t dpi, int32_t spacing, int32_t stretching, int32_t xbold,
                 int32_t xitalic, int32_t opacity) {
    libicuext_logicalfont_props_t p = TestProps(height);
    // The scales used in the table are dpi / 72: 96 dpi goes with 4/3 and 384 dpi with 16/3. The
    // em then runs from 8 × 4/3, about 10.7 px, to 72 × 16/3 = 384 px.
    p.scale_x = p.scale_y = scale;
    p.resolution = dpi;
    p.spacing = spacing;
    p.stretching = stretching;
    p.xbold = xbold;
    p.xitalic = xitalic;
    p.opacity = opacity;
    return p;
  };
  const Case cases[] = {
      {"smallest", with(8.0f, 4.0f / 3.0f, 96, -100, -100, 0, -100, 0), 0},
      {"largest", with(72.0f, 16.0f / 3.0f, 384, 100, 100, 100, 100, 100), 0},
      {"largest turned once", with(72.0f, 16.0f / 3.0f, 384, 100, 100, 100, 100, 100), 1},
      {"largest turned twice", with(72.0f, 16.0f / 3.0f, 384, -100, 100, 100, -100, 100), 2},
      {"small turned three times", with(8.0f, 4.0f / 3.0f, 96, 100, -100, 100, 100, 50), 3},
  };
  // A Latin capital and a Han character.
  const int32_t ids[] = {1110001, 1220009};
  const uint32_t codes[] = {'W', 0x9F8D};
  for (const Case& c : cases) {
    for (int k = 0; k < 2; ++k) {
      const libftext_object_t f = NewFont();
      ASSERT_EQ(libftext_init(f, context_, ids[k], &c.props, c.rotation), 1) << c.what;
      // The index comes from a separate FreeType library reading the same face, so it does not
      // depend on the code under test.
      const int32_t glyph = static_cast<int32_t>(glyphs.Glyph(ids[k], codes[k]));
      ASSERT_GT(glyph, 0);
      int32_t w = 0, h = 0, x = 0, y = 0;
      ASSERT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, glyph), 1) << c.what;
      EXPECT_GT(w, 0) << c.what;
      EXPECT_GT(h, 0) << c.what;
      float ax = -1.0f, ay = -1.0f;
      ASSERT_EQ(libftext_get_glyph_advance(f, &ax, &ay, glyph), 1);
      // Spacing -100 takes half the line height off, which leaves no advance here.
      if (c.props.spacing >= 0) {
        EXPECT_GT(ax, 0.0f) << c.what;
      }
      // The vertical advance is zero for turned glyphs too; a turn changes only the value of the
      // horizontal one.
      EXPECT_EQ(ay, 0.0f);
      // The coverage lands where the box says, around the pen at the centre.
      const bmp_a_object_t plane = NewPlane(2048, 2048);
      // With the pen in the middle there are 1024 pixels on each side, room for the 384 px em with
      // its bold, slant and stretching, so no ink is cut off at an edge and missed by the scan.
      const bmp_pos_t pen = {1024, 1024};
      ASSERT_EQ(libftext_rasterize_glyph_a(f, plane, &pen, glyph), 1) << c.what;
      bmp_dim_t size = {};
      const std::vector<uint8_t> px = PlaneBytes(plane, &size);
      // The bounds start inverted, so the first inked pixel sets all four. On a plane without ink
      // x1 stays -1, which is what the opacity 0 case looks for.
      int32_t x0 = size.width, y0 = size.height, x1 = -1, y1 = -1, top = 0;
      for (int32_t j = 0; j < size.height; ++j) {
        for (int32_t i = 0; i < size.width; ++i) {
          const uint8_t v = px[static_cast<size_t>(j) * size.width + i];
          if (v == 0) continue;
          x0 = std::min(x0, i), y0 = std::min(y0, j), x1 = std::max(x1, i), y1 = std::max(y1, j);
          top = std::max<int32_t>(top, v);
        }
      }
      if (c.props.opacity == 0) {
        EXPECT_EQ(x1, -1) << c.what;  // nothing shows
      } else {
        // The box offsets are relative to the pen, with y growing downwards. Its right and bottom
        // edges are exclusive, hence the strict comparisons for x1 and y1.
        EXPECT_GE(x0, pen.x + x) << c.what;
        EXPECT_GE(y0, pen.y + y) << c.what;
        EXPECT_LT(x1, pen.x + x + w) << c.what;
        EXPECT_LT(y1, pen.y + y + h) << c.what;
        // Opacity scales the coverage: 50 % of 255 is 127.5, so no pixel may exceed 127.
        EXPECT_LE(top, c.props.opacity == 50 ? 127 : 255) << c.what;
      }
      EXPECT_EQ(bmp_a_object_destroy(plane), 1);
    }
  }
}

// One render gives the box and the coverage: the same box as the box call,
// and the very pixels the glyph draws with the pen at the box's corner, for
// a glyph, the missing-glyph box, the space (no pixels: the bitmap is left as
// it is), a turned bold half-opaque glyph; bad arguments draw nothing.
TEST_F(Fonts, BoxAndCoverageComeFromOneRender) {
  PackGlyphs glyphs;
  // Combines boldness, slant, half opacity and, through the Open call below, a quarter turn, so
  // that each of these has to act alike in both ways of rendering.
  libicuext_logicalfont_props_t turned = TestProps(20.0f);
  turned.xbold = 60;
  turned.xitalic = 30;
  turned.opacity = 50;
  const libftext_object_t latin = Open(1110001);
  const libftext_object_t han = Open(1220009, turned, 1);
  const struct {
    libftext_object_t font;
    int32_t glyph;
  } cases[] = {
      {latin, static_cast<int32_t>(glyphs.Glyph(1110001, 'W'))},
      {latin, 0},
      {latin, libftext_find_space_glyph_index(latin)},
      {han, static_cast<int32_t>(glyphs.Glyph(1220009, 0x9F8D))},
  };
  for (const auto& c : cases) {
    int32_t w = -1, h = -1, x = -1, y = -1;
    ASSERT_EQ(libftext_find_glyph_box(c.font, &w, &h, &x, &y, c.glyph), 1) << c.glyph;
    // Starts as a small 3 × 2 plane, so a later size equal to the glyph's box shows that the call
    // set the plane up anew, and a width still 3 that it left it alone.
    const bmp_a_object_t coverage = NewPlane(3, 2);
    int32_t w1 = -1, h1 = -1, x1 = -1, y1 = -1;
    ASSERT_EQ(libftext_find_glyph_box_and_coverage(c.font, coverage, &w1, &h1, &x1, &y1, c.glyph), 1) << c.glyph;
    EXPECT_EQ(std::make_tuple(w1, h1, x1, y1), std::make_tuple(w, h, x, y)) << c.glyph;
    bmp_dim_t size = {};
    const std::vector<uint8_t> kept = PlaneBytes(coverage, &size);
    // An empty box is the space glyph: the call succeeds but has no coverage to deliver, so there
    // is nothing to compare with a drawing.
    if (w == 0) {
      EXPECT_EQ(size.width, 3) << c.glyph;  // untouched
      EXPECT_EQ(bmp_a_object_destroy(coverage), 1);
      continue;
    }
    EXPECT_EQ(size.width, w);
    EXPECT_EQ(size.height, h);
    const bmp_a_object_t drawn = NewPlane(w, h);
    // Moves the box's corner to pixel (0, 0): a box at x = 2, y = -20 needs the pen at (-2, 20).
    // The plane is exactly as large as the box, so both byte arrays line up.
    const bmp_pos_t pen = {-x, -y};
    ASSERT_EQ(libftext_rasterize_glyph_a(c.font, drawn, &pen, c.glyph), 1);
    EXPECT_TRUE(PlaneBytes(drawn) == kept) << c.glyph;
    EXPECT_EQ(bmp_a_object_destroy(drawn), 1);
    EXPECT_EQ(bmp_a_object_destroy(coverage), 1);
  }
  int32_t w = 0, h = 0, x = 0, y = 0;
  // Destroyed at once to get a handle that was valid but no longer is.
  const bmp_a_object_t gone = bmp_a_object_create();
  ASSERT_EQ(bmp_a_object_destroy(gone), 1);
  EXPECT_EQ(libftext_find_glyph_box_and_coverage(latin, gone, &w, &h, &x, &y, 3), 0);
  const bmp_a_object_t plane = NewPlane(1, 1);
  EXPECT_EQ(libftext_find_glyph_box_and_coverage(latin, plane, nullptr, &h, &x, &y, 3), 0);
  EXPECT_EQ(libftext_find_glyph_box_and_coverage(latin, plane, &w, &h, &x, &y, 65536), 0);
  EXPECT_EQ(libftext_find_glyph_box_and_coverage(0, plane, &w, &h, &x, &y, 3), 0);
  EXPECT_EQ(bmp_a_object_destroy(plane), 1);
}

TEST_F(Fonts, MetricsFollowTheFaceAndItsOs2Record) {
  // NotoSans has a version 4 OS/2 record with a capital height; DejaVuSans's
  // version 1 has none, so the H gives it. Both are near 0.73 em.
  for (int32_t id : {1110001, 1030001}) {
    const libftext_object_t f = Open(id, TestProps(24.0f));
    // 24 points at scale 2 give 48 pixels, so the capital height is expected near 0.73 × 48 = 35
    // and the ascent and descent together between 52.8 and 67.2.
    const float em = 48.0f;
    EXPECT_NEAR(libftext_get_capital_height(f), 0.73f * em, 2.0f) << id;
    EXPECT_GT(libftext_get_ascent(f) + libftext_get_descent(f), 1.1f * em) << id;
    EXPECT_LT(libftext_get_ascent(f) + libftext_get_descent(f), 1.4f * em) << id;
    EXPECT_GE(libftext_get_strikeout_thickness(f), 1) << id;
    EXPECT_GT(libftext_get_strikeout_position(f), 0) << id;
    EXPECT_LT(libftext_get_strikeout_position(f), libftext_get_capital_height(f)) << id;
    EXPECT_GE(libftext_get_underline_thickness(f), 1) << id;
    EXPECT_GT(libftext_get_underline_position(f), 0) << id;  // below the baseline
    EXPECT_EQ(libftext_get_units_per_em(f), id == 1110001 ? 1000 : 2048) << id;
    // The pixels per em are reported before scaling. They have to be multiplied by the scale
    // factor, 24 × 2 = 48, to give the size at which glyphs are drawn.
    EXPECT_EQ(libftext_get_xpixels_per_em(f), 24.0f);
    EXPECT_EQ(libftext_get_scale_factor_y(f), 2.0f);
  }
  // Getters of a bad handle or an uninitialised object answer their neutral value.
  const libftext_object_t bare = NewFont();
  EXPECT_EQ(libftext_get_ascent(bare), 0);
  EXPECT_EQ(libftext_get_xpixels_per_em(bare), 0.0f);
  // A bad handle answers -1 here because 0 is already the answer of a valid object that has been
  // cleared.
  EXPECT_EQ(libftext_get_physical_font(0), -1);
  EXPECT_EQ(libftext_get_glyph_rotation(0), -1);
  EXPECT_EQ(libftext_get_context(0), 0u);
  EXPECT_EQ(libftext_find_space_glyph_index(0), 0);
  libicuext_logicalfont_props_t out = {};
  EXPECT_EQ(libftext_get_font_properties(0, &out), 0);
  EXPECT_EQ(libftext_get_font_properties(bare, nullptr), 0);
}

TEST_F(Fonts, IndexZeroIsTheMissingGlyphBox) {
  libicuext_logicalfont_props_t p = TestProps(36.0f);  // 72 px em
  const libftext_object_t f = Open(1110001, p);
  const int32_t capital = libftext_get_capital_height(f);
  int32_t w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, 0), 1);
  // The box is w = 3/4 of the capital height wide with its sides w/15 thick,
  // inset by two side widths on the left and right.
  const int32_t box = capital * 3 / 4;
  // A capital height of 52, for example, gives a box of 39: the ink is 39 × 11 / 15 = 28 wide and
  // starts at 39 × 2 / 15 = 5. The tolerances absorb the rounding of the single steps.
  EXPECT_NEAR(h, capital, 1);
  EXPECT_NEAR(w, box * 11 / 15, 2);
  EXPECT_NEAR(x, box * 2 / 15, 1);
  EXPECT_NEAR(y, -capital, 1);  // sits on the baseline
  float advance = 0.0f, unused = 0.0f;
  ASSERT_EQ(libftext_get_glyph_advance(f, &advance, &unused, 0), 1);
  // The advance is the full box width, insets included, so neighbouring boxes keep a gap between
  // their sides.
  EXPECT_NEAR(advance, box, 1.0f);

  // A hollow rectangle: ink on its four sides, none inside.
  const bmp_a_object_t plane = NewPlane(200, 200);
  const bmp_pos_t pen = {50, 150};
  ASSERT_EQ(libftext_rasterize_glyph_a(f, plane, &pen, 0), 1);
  bmp_dim_t size = {};
  const std::vector<uint8_t> px = PlaneBytes(plane, &size);
  auto at = [&](int32_t i, int32_t j) { return px[static_cast<size_t>(j) * size.width + i]; };
  const int32_t left = pen.x + x, top = pen.y + y, mid_x = left + w / 2, mid_y = top + h / 2;
  EXPECT_EQ(at(mid_x, mid_y), 0);
  int ink_left = 0, ink_right = 0, ink_top = 0, ink_bottom = 0;
  // Each side is about box / 15, under 3 pixels thick here, and its edge may fall between pixels.
  // Adding up six pixels inward from the box edge catches the whole side wherever the rounding
  // puts it.
  for (int32_t d = 0; d < 6; ++d) {
    ink_left += at(left + d, mid_y), ink_right += at(left + w - 1 - d, mid_y);
    ink_top += at(mid_x, top + d), ink_bottom += at(mid_x, top + h - 1 - d);
  }
  EXPECT_GT(ink_left, 200);
  EXPECT_GT(ink_right, 200);
  EXPECT_GT(ink_top, 200);
  EXPECT_GT(ink_bottom, 200);
  EXPECT_EQ(bmp_a_object_destroy(plane), 1);

  // Glyph 0 again: the face's own space glyph outline came back.
  int32_t sw = -1, sh = -1, sx = 0, sy = 0;
  ASSERT_EQ(libftext_find_glyph_box(f, &sw, &sh, &sx, &sy, libftext_find_space_glyph_index(f)), 1);
  EXPECT_EQ(sw, 0);
  EXPECT_EQ(sh, 0);
}

TEST_F(Fonts, GlyphThreeIsDrawnLikeAnyGlyph) {
  // In NotoSansHebrew glyph 3 is the letter alef, not a space.
  PackGlyphs glyphs;
  // The premise of the test: if the pack's font changed and alef moved to another index, this
  // fails first and explains the rest.
  ASSERT_EQ(glyphs.Glyph(1220010, 0x05D0), 3u);
  const libftext_object_t f = Open(1220010);
  // The space is looked up for each face; a fixed index of 3 would blank the alef in this font.
  EXPECT_NE(libftext_find_space_glyph_index(f), 3);
  int32_t w = 0, h = 0, x = 0, y = 0;
  ASSERT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, 3), 1);
  EXPECT_GT(w, 5);
  EXPECT_GT(h, 5);
  float advance = 0.0f, unused = 0.0f;
  ASSERT_EQ(libftext_get_glyph_advance(f, &advance, &unused, 3), 1);
  EXPECT_GT(advance, 5.0f);
}

TEST_F(Fonts, GlyphIndexesPastTheLastOneFail) {
  const libftext_object_t f = Open(1110001);
  const bmp_a_object_t plane = NewPlane(64, 64);
  const bmp_pos_t pen = {10, 50};
  int32_t w = 0, h = 0, x = 0, y = 0;
  float ax = 0, ay = 0;
  // An index cut to 16 bits would slip through: 65536 would become 0 and draw the missing-glyph
  // box, and 70000 would become 4464. All three calls have to reject the full value.
  for (int32_t glyph : {65536, -1, 70000}) {
    EXPECT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, glyph), 0) << glyph;
    EXPECT_EQ(libftext_rasterize_glyph_a(f, plane, &pen, glyph), 0) << glyph;
    EXPECT_EQ(libftext_get_glyph_advance(f, &ax, &ay, glyph), 0) << glyph;
  }
  EXPECT_EQ(bmp_a_object_destroy(plane), 1);
}

TEST_F(Fonts, TheSpaceGlyphDrawsNothingAndSucceeds) {
  const libftext_object_t f = Open(1010001);
  const int32_t space = libftext_find_space_glyph_index(f);
  ASSERT_GT(space, 0);
  // The size starts at -1, so the zeros expected below must have been written by the call.
  int32_t w = -1, h = -1, x = 0, y = 0;
  ASSERT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, space), 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  const bmp_a_object_t plane = NewPlane(32, 32);
  const bmp_pos_t pen = {4, 28};
  ASSERT_EQ(libftext_rasterize_glyph_a(f, plane, &pen, space), 1);
  const std::vector<uint8_t> px = PlaneBytes(plane);
  // Success with an untouched plane: a glyph without an outline is not an error, so a caller can
  // draw a run of text without singling out its spaces.
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint8_t v) { return v == 0; }));
  float advance = 0.0f, unused = 0.0f;
  ASSERT_EQ(libftext_get_glyph_advance(f, &advance, &unused, space), 1);
  EXPECT_GT(advance, 0.0f);
  EXPECT_EQ(bmp_a_object_destroy(plane), 1);
}

TEST_F(Fonts, TurnedGlyphsAdvanceByTheLineHeight) {
  PackGlyphs glyphs;
  const libftext_object_t upright = Open(1110001, TestProps(16.0f), 0);
  // The line height is taken from an upright font of the same size, independent of the turned
  // fonts being measured.
  const int32_t line = libftext_get_ascent(upright) + libftext_get_descent(upright) + libftext_get_leading(upright);
  for (int32_t rotation : {1, 2}) {
    for (int32_t stretching : {0, 50}) {
      libicuext_logicalfont_props_t p = TestProps(16.0f);
      p.stretching = stretching;
      const libftext_object_t f = Open(1110001, p, rotation);
      // A negative value marks that no advance has been stored yet; the first glyph of each font
      // then sets the value the others are held to.
      float first = -1.0f;
      for (uint32_t c : {'i', 'W', 'm', '.'}) {
        float ax = 0.0f, ay = 0.0f;
        ASSERT_EQ(libftext_get_glyph_advance(f, &ax, &ay, static_cast<int32_t>(glyphs.Glyph(1110001, c))), 1);
        if (first < 0.0f) first = ax;
        EXPECT_EQ(ax, first) << rotation << " " << c;  // whatever the glyph
      }
      // Stretching lengthens the line height like any advance: with a line of 44 px, 0 leaves 44
      // and 50 gives 44 × 1.5 = 66.
      EXPECT_NEAR(first, line * (1.0f + stretching / 100.0f), 2.0f) << rotation << " " << stretching;
    }
  }
}

TEST_F(Fonts, SpacingWidensAdvancesAndShiftsCoverageByHalf) {
  PackGlyphs glyphs;
  const int32_t glyph = static_cast<int32_t>(glyphs.Glyph(1110001, 'H'));
  const libftext_object_t plain = Open(1110001, TestProps(10.0f));
  libicuext_logicalfont_props_t p = TestProps(10.0f);
  p.spacing = 100;
  const libftext_object_t spaced = Open(1110001, p);
  // Spacing is a percentage of half the line height. With a line of 28 px, 100 adds 14 px to each
  // advance.
  const int32_t line = libftext_get_ascent(plain) + libftext_get_descent(plain) + libftext_get_leading(plain);
  float a0 = 0, a1 = 0, unused = 0;
  ASSERT_EQ(libftext_get_glyph_advance(plain, &a0, &unused, glyph), 1);
  ASSERT_EQ(libftext_get_glyph_advance(spaced, &a1, &unused, glyph), 1);
  EXPECT_NEAR(a1 - a0, line / 2.0f, 1.5f);
  int32_t w0 = 0, h0 = 0, x0 = 0, y0 = 0, w1 = 0, h1 = 0, x1 = 0, y1 = 0;
  ASSERT_EQ(libftext_find_glyph_box(plain, &w0, &h0, &x0, &y0, glyph), 1);
  ASSERT_EQ(libftext_find_glyph_box(spaced, &w1, &h1, &x1, &y1, glyph), 1);
  // Half of the added space goes before the glyph, a quarter of the line height. For a 28 px line
  // the box moves 7 px to the right, while its width and vertical position stay the same.
  EXPECT_NEAR(x1 - x0, line / 4.0f, 1.0f);
  EXPECT_EQ(w1, w0);
  EXPECT_EQ(y1, y0);
}

TEST_F(Fonts, ColourAndOpacityReachTheRgbaTarget) {
  PackGlyphs glyphs;
  libicuext_logicalfont_props_t p = TestProps(20.0f);
  p.colour = {200, 30, 90};
  p.opacity = 60;
  const libftext_object_t f = Open(1280004, p);
  const bmp_rgba_object_t target = bmp_rgba_object_create();
  const bmp_dim_t size = {80, 80};
  ASSERT_EQ(bmp_rgba_init(target, &size, 0, nullptr, 0), 1);
  uint8_t *r = nullptr, *g = nullptr, *b = nullptr, *a = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(bmp_rgba_get_data(target, nullptr, &count, &r, &g, &b, &a), 1);
  // Alpha is cleared by hand, so any value other than zero afterwards was put there by the glyph.
  std::fill(a, a + count, 0);
  const bmp_pos_t pen = {10, 60};
  ASSERT_EQ(libftext_rasterize_glyph_rgba(f, target, &pen, static_cast<int32_t>(glyphs.Glyph(1280004, 0x0416))), 1);
  int inked = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The colour planes are checked only where the glyph left ink; what they hold elsewhere does
    // not matter to this test.
    if (a[i] == 0) continue;
    ++inked;
    // 60 % of 255 is 153. The partial coverage goes into alpha alone, so the colour stays exact
    // even on the soft edges of the glyph.
    EXPECT_LE(a[i], 153);  // 60 % of full coverage
    EXPECT_EQ(r[i], 200);
    EXPECT_EQ(g[i], 30);
    EXPECT_EQ(b[i], 90);
  }
  // Guards the loop above, which would pass without checking anything if no pixel had been drawn.
  EXPECT_GT(inked, 50);
  EXPECT_EQ(libftext_rasterize_glyph_rgba(f, 0, &pen, 5), 0);
  EXPECT_EQ(libftext_rasterize_glyph_rgba(f, target, nullptr, 5), 0);
  EXPECT_EQ(bmp_rgba_object_destroy(target), 1);
}

TEST_F(Fonts, OutlinePointsAreDrawnWhereTheOutlineHasThem) {
  PackGlyphs glyphs;
  const int32_t glyph = static_cast<int32_t>(glyphs.Glyph(1030001, 'L'));  // two straight strokes
  const libftext_object_t f = Open(1030001, TestProps(30.0f));
  const bmp_a_object_t plane = NewPlane(120, 120);
  const bmp_pos_t pen = {20, 100};
  ASSERT_EQ(libftext_rasterize_outline_points_a(f, plane, &pen, glyph), 1);
  bmp_dim_t size = {};
  const std::vector<uint8_t> px = PlaneBytes(plane, &size);
  // The points are drawn at full coverage, so counting the pixels of value 255 counts the dots.
  // The upper limit rules out a filled letter.
  const int dots = static_cast<int>(std::count(px.begin(), px.end(), 255));
  EXPECT_GE(dots, 4);
  EXPECT_LE(dots, 12);
  // Any value between 0 and 255 would mean that soft glyph edges were drawn instead of the bare
  // points.
  EXPECT_EQ(std::count_if(px.begin(), px.end(), [](uint8_t v) { return v != 0 && v != 255; }), 0);
  // Every point of the outline has its dot (within the rounding of its pixels).
  for (int32_t i = 0;; ++i) {
    float x = 0, y = 0;
    // The number of points is not asked for anywhere: the first index the call refuses ends the
    // loop, and it has to be at least 4 for the loop to have tested a real outline.
    if (libftext_get_glyph_point(f, &x, &y, glyph, i) == 0) {
      EXPECT_GE(i, 4);
      break;
    }
    bool found = false;
    for (int32_t dy = -1; dy <= 1 && !found; ++dy) {
      for (int32_t dx = -1; dx <= 1 && !found; ++dx) {
        // Outline y grows upwards and plane y downwards, so y is subtracted: a point at (3.7,
        // 35.2) with the pen at (20, 100) is looked for around (23, 65). The casts drop the
        // fraction, hence the search one pixel to each side.
        const int32_t cx = pen.x + static_cast<int32_t>(x) + dx, cy = pen.y - static_cast<int32_t>(y) + dy;
        // The bounds are tested first, so the pixel is never indexed outside the plane when a
        // point lies near its edge.
        found = cx >= 0 && cy >= 0 && cx < size.width && cy < size.height && px[cy * size.width + cx] == 255;
      }
    }
    EXPECT_TRUE(found) << "point " << i << " at " << x << "," << y;
  }
  float x = 1, y = 1;
  // A refused index also sets both outputs to zero; they start at 1 so that this can be seen.
  EXPECT_EQ(libftext_get_glyph_point(f, &x, &y, glyph, -1), 0);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);

  const bmp_rgba_object_t rgba = bmp_rgba_object_create();
  const bmp_dim_t rsize = {120, 120};
  const bmp_color_t white = {255, 255, 255};
  ASSERT_EQ(bmp_rgba_init(rgba, &rsize, 1, &white, 0), 1);
  const bmp_color_t red = {255, 0, 0};
  EXPECT_EQ(libftext_rasterize_outline_points_rgba(f, rgba, &red, &pen, glyph), 1);
  EXPECT_EQ(libftext_rasterize_outline_points_rgba(f, rgba, nullptr, &pen, glyph), 0);
  EXPECT_EQ(bmp_rgba_object_destroy(rgba), 1);
  EXPECT_EQ(bmp_a_object_destroy(plane), 1);
}

TEST_F(Fonts, FontTablesAreReadOnceAndKept) {
  const libftext_object_t f = Open(1110001);
  // Another size of the same font, which shows that the cache goes by physical font and not by
  // font object or size.
  const libftext_object_t g = Open(1110001, TestProps(30.0f));
  const void* head = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(libftext_get_font_table(f, &head, &length, Tag("head")), 1);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(length, 54u);
  // A head table starts with version 1.0, the bytes 00 01 00 00. The length is given because the
  // literal contains zero bytes, at which a string comparison would stop.
  EXPECT_EQ(std::memcmp(head, "\0\1\0\0", 4), 0);
  // The same physical font, another object: the cached bytes, nothing read or allocated.
  const uint64_t before = testkit_heap_bytes();
  const void* again = nullptr;
  uint32_t again_length = 0;
  ASSERT_EQ(libftext_get_font_table(g, &again, &again_length, Tag("head")), 1);
  // Comparing the addresses, not the contents, proves that both objects are handed the same stored
  // bytes.
  EXPECT_EQ(again, head);
  EXPECT_EQ(again_length, length);
  EXPECT_EQ(testkit_heap_bytes(), before);
  // A table the face lacks: present answer, no bytes; remembered as absent.
  const void* none = &head;
  uint32_t none_length = 7;
  // A missing table still counts as success, so a caller has to look at the pointer and not only
  // at the result. The outputs start with other values to show that both are reset.
  ASSERT_EQ(libftext_get_font_table(f, &none, &none_length, Tag("ZZZZ")), 1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(none_length, 0u);
  ASSERT_EQ(libftext_get_font_table(f, &none, &none_length, Tag("ZZZZ")), 1);
  EXPECT_EQ(none, nullptr);
  // Refusals.
  EXPECT_EQ(libftext_get_font_table(f, &none, &none_length, 0), 0);
  EXPECT_EQ(libftext_get_font_table(f, nullptr, &none_length, Tag("head")), 0);
  EXPECT_EQ(libftext_get_font_table(0, &none, &none_length, Tag("head")), 0);
  // A font object that was never initialised has no physical font to take a table from, so it is
  // refused like the bad handle above.
  EXPECT_EQ(libftext_get_font_table(NewFont(), &none, &none_length, Tag("head")), 0);
  // Clearing the font object does not take the table away from its holders.
  EXPECT_EQ(libftext_clear(f), 1);
  EXPECT_EQ(std::memcmp(head, "\0\1\0\0", 4), 0);
}

TEST_F(Fonts, AFontOutlivingItsContextFailsInsteadOfTouchingAFreedFace) {
  PackGlyphs glyphs;
  const libftext_object_t f = Open(1110001);
  const int32_t glyph = static_cast<int32_t>(glyphs.Glyph(1110001, 'A'));
  ASSERT_EQ(libftext_context_init(context_), 1);  // the old library goes, and its face with it
  int32_t w = 0, h = 0, x = 0, y = 0;
  EXPECT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, glyph), 0);
  EXPECT_EQ(libftext_has_code_support(f, 'A'), 0);
  // Clearing has to work although the face has already gone with its library, or the object could
  // not be used again.
  EXPECT_EQ(libftext_clear(f), 1);
  const libicuext_logicalfont_props_t p = TestProps();
  // The font comes back only through a new init; starting the context again does not revive it.
  ASSERT_EQ(libftext_init(f, context_, 1110001, &p, 0), 1);
  EXPECT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, glyph), 1);
  ASSERT_EQ(libftext_context_clear(context_), 1);
  EXPECT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, glyph), 0);
  // The context is up again but f still refers to the face that went with the clear, so TearDown
  // also covers destroying a font in that state.
  ASSERT_EQ(libftext_context_init(context_), 1);
}

// The physical font's tables, read with no font object open, are the very
// records a font object of it is handed.
TEST_F(Fonts, PhysicalFontTablesAreTheCachedOnes) {
  const void* gsub = nullptr;
  uint32_t length = 0;
  // Asked before any font object of this test opens the font, so the record is cached by this call
  // and the object opened below has to find it.
  ASSERT_EQ(libftext_get_physical_font_table(1220010, &gsub, &length, Tag("GSUB")), 1);
  ASSERT_NE(gsub, nullptr);
  const libftext_object_t f = Open(1220010);
  const void* again = nullptr;
  uint32_t again_length = 0;
  ASSERT_EQ(libftext_get_font_table(f, &again, &again_length, Tag("GSUB")), 1);
  EXPECT_EQ(again, gsub);
  EXPECT_EQ(again_length, length);
  const void* none = &gsub;
  ASSERT_EQ(libftext_get_physical_font_table(1220010, &none, &length, Tag("ZZZZ")), 1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(libftext_get_physical_font_table(1220010, &none, &length, 0), 0);
  EXPECT_EQ(libftext_get_physical_font_table(1220010, nullptr, &length, Tag("GSUB")), 0);
  EXPECT_EQ(libftext_get_physical_font_table(1229999, &none, &length, Tag("GSUB")), 0);
}

// A face lent again, at another size and then at its first one, or to a
// font of other properties, renders and measures as a face opened for the
// font; faces in use at once are distinct, and the unit keeps at most 32 idle
// ones.
TEST_F(Fonts, FacesLentAgainRenderAsNewOnes) {
  PackGlyphs glyphs;
  const libftext_object_t f = NewFont();
  const bmp_a_object_t plane = NewPlane(96, 96);
  const bmp_pos_t pen = {8, 72};
  // Coverage and advance of `glyph` drawn by `f` at `p`.
  const auto draw_with = [&](int32_t id, const libicuext_logicalfont_props_t& p, int32_t glyph) {
    EXPECT_EQ(libftext_init(f, context_, id, &p, 0), 1);
    const bmp_dim_t size = {96, 96};
    // Cleared before each drawing, otherwise ink from the previous one would mix into the bytes
    // being compared.
    bmp_a_init(plane, &size, 1, 0);
    EXPECT_EQ(libftext_rasterize_glyph_a(f, plane, &pen, glyph), 1);
    float ax = 0.0f, ay = 0.0f;
    EXPECT_EQ(libftext_get_glyph_advance(f, &ax, &ay, glyph), 1);
    std::vector<uint8_t> out = PlaneBytes(plane);
    // The advance, cut to one byte, is appended to the pixels, so one comparison of the results
    // covers drawing and measuring.
    out.push_back(static_cast<uint8_t>(ax));
    // Clearing hands the face back to the unit as an idle one, which the next init of the same
    // font can borrow.
    EXPECT_EQ(libftext_clear(f), 1);
    return out;
  };
  const auto draw = [&](int32_t id, float height, int32_t glyph) { return draw_with(id, TestProps(height), glyph); };
  libicuext_logicalfont_props_t wide = TestProps(12.0f);
  wide.spacing = 30;
  wide.stretching = 40;
  wide.xbold = 50;
  for (const int32_t id : {1100001, 1220010}) {  // TrueType outlines, CFF outlines
    const int32_t glyph = static_cast<int32_t>(glyphs.Glyph(id, id == 1100001 ? '@' : 0x05E9));
    // Starts each font without idle faces, so the first drawing uses a newly opened one.
    libftext_close_idle_faces();
    const std::vector<uint8_t> large = draw(id, 30.0f, glyph);
    // Closes the face that drew the large glyph, so the small one below comes from a new face as
    // well and both serve as references.
    EXPECT_EQ(libftext_close_idle_faces(), 1u) << id;
    const std::vector<uint8_t> small = draw(id, 12.0f, glyph);
    EXPECT_NE(small, large) << id;
    // Now the face is borrowed at a different size and then at its first size again. Anything left
    // over from the previous size would change the pixels or the advance.
    EXPECT_EQ(draw(id, 30.0f, glyph), large) << id;
    EXPECT_EQ(draw(id, 12.0f, glyph), small) << id;
    // Three drawings since the last close have left just one idle face, which shows that it was
    // lent again and not opened each time.
    EXPECT_EQ(libftext_close_idle_faces(), 1u) << id;
    const std::vector<uint8_t> widened = draw_with(id, wide, glyph);
    // The face last served a bold, stretched and spaced font; the plain drawing must show none of
    // that, and the next line checks the way back.
    EXPECT_EQ(draw(id, 12.0f, glyph), small) << id;
    EXPECT_EQ(draw_with(id, wide, glyph), widened) << id;
    EXPECT_NE(widened, small) << id;
  }
  std::vector<libftext_object_t> open;
  // All 34 are open at once, so each needs a face of its own. Clearing them returns 34 faces, of
  // which 32 are kept idle and 2 are closed straight away.
  for (int k = 0; k < 34; ++k) open.push_back(Open(1220010));
  for (libftext_object_t g : open) EXPECT_EQ(libftext_clear(g), 1);
  EXPECT_EQ(libftext_close_idle_faces(), 32u);
  bmp_a_object_destroy(plane);
}

// Opening a font object under each allocation failure, on a face opened for
// it and on an idle face borrowed again: the call fails or succeeds, and once
// the idle faces are closed the heap is as it was.
TEST_F(Fonts, InitSurvivesEveryAllocationFailure) {
  const libftext_object_t f = NewFont();
  const libicuext_logicalfont_props_t p = TestProps();
  PackGlyphs glyphs;
  const int32_t glyph = static_cast<int32_t>(glyphs.Glyph(1220010, 0x05E9));
  // Once first: the pack's root cache is filled by the first open and kept.
  ASSERT_EQ(libftext_init(f, context_, 1220010, &p, 1), 1);
  EXPECT_EQ(libftext_clear(f), 1);
  for (const bool borrowed : {false, true}) {
    for (uint32_t n = 1;; ++n) {
      ASSERT_LT(n, 3000u);
      // Idle faces hold heap memory, so they are closed before the level is read as well as before
      // it is compared; otherwise a kept face would look like a leak.
      libftext_close_idle_faces();
      const uint64_t before = testkit_heap_bytes();
      // Opens and clears the font once before the failure is armed. This leaves an idle face, so
      // the init under test takes the borrowing path.
      if (borrowed) {
        ASSERT_EQ(libftext_init(f, context_, 1220010, &p, 1), 1);
        EXPECT_EQ(libftext_clear(f), 1);
      }
      callmem_test_fail_nth(n);
      const int ok = libftext_init(f, context_, 1220010, &p, 1);
      int32_t w = 0, h = 0, x = 0, y = 0;
      // The box is measured while the failure is still armed, because rendering can allocate too.
      // Its result matters only in the round where the failure was not reached.
      const int drawn = ok ? libftext_find_glyph_box(f, &w, &h, &x, &y, glyph) : 0;
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      // Clearing has to succeed whether the init before it worked or was refused.
      EXPECT_EQ(libftext_clear(f), 1);
      libftext_close_idle_faces();
      EXPECT_EQ(testkit_heap_bytes(), before) << borrowed << " " << n;
      if (!fired) {
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(drawn, 1);
        EXPECT_GT(w, 0);
        // The open really allocates through the runtime heap.
        if (!borrowed) {
          // Every earlier round reached its failure, so ending at n means n - 1 allocations were
          // made; more than 20 therefore stands for at least 20 of them.
          EXPECT_GT(n, 20u);
        }
        break;
      }
    }
  }
}

// A glyph load that runs short of memory part-way, on a TrueType face and on
// a CFF one: the call fails, later glyph calls on that font fail cleanly
// until it is opened again, other fonts of the context carry on, and the
// heap is as it was.
TEST_F(Fonts, AGlyphLoadOutOfMemoryFailsCleanly) {
  PackGlyphs glyphs;
  const libicuext_logicalfont_props_t p = TestProps(16.0f);
  const libftext_object_t f = NewFont();
  const libftext_object_t other = NewFont();
  for (const int32_t id : {1100001, 1220010}) {
    // A small glyph first, then one with more points.
    const int32_t small = static_cast<int32_t>(glyphs.Glyph(id, id == 1100001 ? 'i' : 0x05D5));
    const int32_t large = static_cast<int32_t>(glyphs.Glyph(id, id == 1100001 ? '@' : 0x05E9));
    float ax = 0.0f, ay = 0.0f;
    // This font stays open through all rounds for the same id, so f is always given a different
    // face and a failure in f must not reach this one.
    ASSERT_EQ(libftext_init(other, context_, id, &p, 0), 1);
    // The large glyph is loaded here, before the heap level is read, so memory this face keeps for
    // it is already part of that level.
    ASSERT_EQ(libftext_get_glyph_advance(other, &ax, &ay, large), 1);
    int failed = 0;
    for (uint32_t n = 1;; ++n) {
      ASSERT_LT(n, 1000u);
      libftext_close_idle_faces();
      const uint64_t before = testkit_heap_bytes();
      ASSERT_EQ(libftext_init(f, context_, id, &p, 0), 1);
      callmem_test_fail_nth(n);
      // Only this load runs with the failure armed. The calls on the larger glyph come after it is
      // disarmed, so if they fail it is because of the state f was left in.
      const int first = libftext_get_glyph_advance(f, &ax, &ay, small);
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      int32_t w = 0, h = 0, x = 0, y = 0;
      // Later calls have to agree with the first: after a failed load the font keeps refusing
      // although memory is available again, and after a good one it works for the larger glyph
      // too.
      EXPECT_EQ(libftext_get_glyph_advance(f, &ax, &ay, large), first) << id << " " << n;
      EXPECT_EQ(libftext_find_glyph_box(f, &w, &h, &x, &y, large), first) << id << " " << n;
      // The other font, on the same context and the same physical font, has to answer in every
      // round, also in those where f has failed.
      EXPECT_EQ(libftext_get_glyph_advance(other, &ax, &ay, large), 1) << id << " " << n;
      EXPECT_EQ(libftext_clear(f), 1);
      libftext_close_idle_faces();
      EXPECT_EQ(testkit_heap_bytes(), before) << id << " " << n;
      if (!fired) {
        EXPECT_EQ(first, 1) << id;
        break;
      }
      // A failed allocation need not fail the load, so failed loads are counted and at least one
      // is required, instead of one in every round.
      failed += first == 0 ? 1 : 0;
    }
    EXPECT_GT(failed, 0) << id;  // the load really allocates through the runtime heap
  }
}

}  // namespace
