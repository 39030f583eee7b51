// The font bridge: the callbacks that answer the paragraph layout's font
// instances from font objects.
#include "libicuext_testing.h"

namespace {

// Each test gets a fresh, initialised context, and the fonts it opens are kept in objects_ so that
// TearDown can destroy them even when an ASSERT has ended the test early.
class Bridge : public TextFixture {
 protected:
  void SetUp() override {
    TextFixture::SetUp();
    context_ = libftext_context_object_create();
    ASSERT_EQ(libftext_context_init(context_), 1);
  }
  void TearDown() override {
    // Fonts go first, while the context they were initialised with still exists; the base fixture
    // is torn down last, the reverse of SetUp.
    for (libftext_object_t f : objects_) libftext_object_destroy(f);
    libftext_context_object_destroy(context_);
    TextFixture::TearDown();
  }
  // The handle is stored before libftext_init runs, so a font whose initialisation fails is still
  // destroyed. The check is an EXPECT because a gtest ASSERT cannot be used in a function that
  // returns a value.
  libftext_object_t open(int32_t id, int32_t rotation = 0, float height = 12.0f) {
    const libftext_object_t f = libftext_object_create();
    objects_.push_back(f);
    const libicuext_logicalfont_props_t p = props(height);
    EXPECT_EQ(libftext_init(f, context_, id, &p, rotation), 1);
    return f;
  }
  libftext_context_object_t context_ = 0;
  std::vector<libftext_object_t> objects_;
};

TEST_F(Bridge, SetupFillsEveryCallback) {
  EXPECT_EQ(libicuext_setup_external_call_back(nullptr, 5), 0);
  ExternalCallBack table{};
  // Setup stores the value without requiring it to name a font: no font is open here, yet 1234 is
  // accepted. Resolving it is left to each callback.
  ASSERT_EQ(libicuext_setup_external_call_back(&table, 1234), 1);
  EXPECT_EQ(table.user_data, 1234u);
  // The casts let callbacks of different signatures share one array. The list is kept by hand, so
  // a callback added to the table must be added here to be checked.
  const void* callbacks[] = {
      reinterpret_cast<const void*>(table.get_font_table),     reinterpret_cast<const void*>(table.get_glyph_advance),
      reinterpret_cast<const void*>(table.get_glyph_point),    reinterpret_cast<const void*>(table.get_units_per_em),
      reinterpret_cast<const void*>(table.get_ascent),         reinterpret_cast<const void*>(table.get_descent),
      reinterpret_cast<const void*>(table.get_leading),        reinterpret_cast<const void*>(table.get_xpixels_per_em),
      reinterpret_cast<const void*>(table.get_ypixels_per_em), reinterpret_cast<const void*>(table.get_scale_factor_x),
      reinterpret_cast<const void*>(table.get_scale_factor_y),
  };
  for (const void* c : callbacks) EXPECT_NE(c, nullptr);
}

TEST_F(Bridge, CallbacksAnswerFromTheFontObject) {
  const libftext_object_t f = open(pfont::dejavu_sans);
  ExternalCallBack t{};
  ASSERT_EQ(libicuext_setup_external_call_back(&t, f), 1);
  EXPECT_EQ(t.get_units_per_em(t.user_data), 2048);
  EXPECT_EQ(t.get_ascent(t.user_data), libftext_get_ascent(f));
  EXPECT_EQ(t.get_descent(t.user_data), libftext_get_descent(f));
  EXPECT_EQ(t.get_leading(t.user_data), libftext_get_leading(f));
  EXPECT_GT(t.get_ascent(t.user_data), 10);
  // The default height of 12 passed by open() comes back unchanged as pixels per em on both axes.
  EXPECT_FLOAT_EQ(t.get_xpixels_per_em(t.user_data), 12.0f);
  EXPECT_FLOAT_EQ(t.get_ypixels_per_em(t.user_data), 12.0f);
  EXPECT_FLOAT_EQ(t.get_scale_factor_x(t.user_data), 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(t.get_scale_factor_y(t.user_data), 4.0f / 3.0f);

  size_t length = 0;
  const void* cmap = t.get_font_table(t.user_data, le_make_tag('c', 'm', 'a', 'p'), &length);
  ASSERT_NE(cmap, nullptr);
  EXPECT_GT(length, 4u);
  // The same bytes the second time, from the cache.
  size_t again = 0;
  EXPECT_EQ(t.get_font_table(t.user_data, le_make_tag('c', 'm', 'a', 'p'), &again), cmap);
  EXPECT_EQ(again, length);
  // length still holds the size of the cmap table, so the zero below shows that a failed lookup
  // resets it.
  EXPECT_EQ(t.get_font_table(t.user_data, le_make_tag('z', 'z', 'z', 'z'), &length), nullptr);
  EXPECT_EQ(length, 0u);

  // The glyph of 'H': its advance and outline points in pixels.
  LEFontInstance* instance = nullptr;
  // Starts as an error so that LE_NO_ERROR below must have been written by the create call.
  LEErrorCode status = LE_ILLEGAL_ARGUMENT_ERROR;
  instance = libicu_le_extfontCreate(&t, &status);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(status, LE_NO_ERROR);
  const LEGlyphID h = instance->mapCharToGlyph('H');
  EXPECT_NE(h, 0u);
  LEPoint advance{-1, -1};
  t.get_glyph_advance(t.user_data, h, &advance);
  float ax = 0, ay = 0;
  ASSERT_EQ(libftext_get_glyph_advance(f, &ax, &ay, static_cast<int32_t>(h)), 1);
  EXPECT_EQ(advance.fX, ax);
  EXPECT_EQ(advance.fY, 0.0f);
  EXPECT_GT(advance.fX, 8.0f);
  LEPoint point{-1, -1};
  EXPECT_TRUE(t.get_glyph_point(t.user_data, h, 0, &point));
  float px = 0, py = 0;
  ASSERT_EQ(libftext_get_glyph_point(f, &px, &py, static_cast<int32_t>(h), 0), 1);
  EXPECT_EQ(point.fX, px);
  EXPECT_EQ(point.fY, py);
  // An index past the outline must also clear point, which still holds the coordinates from the
  // successful call.
  EXPECT_FALSE(t.get_glyph_point(t.user_data, h, 100000, &point));
  EXPECT_EQ(point.fX, 0.0f);
  libicu_le_extfontDestroy(instance);
}

TEST_F(Bridge, AnythingUnresolvedAnswersZero) {
  const libftext_object_t f = open(pfont::dejavu_sans);
  ExternalCallBack good{};
  ASSERT_EQ(libicuext_setup_external_call_back(&good, f), 1);
  const libftext_object_t closed = libftext_object_create();
  objects_.push_back(closed);
  // In order: zero, a small number, a font object never initialised, a value wider than 32 bits,
  // and a handle of another object type. The cleanup after the loop relies on the last one staying
  // at index 4.
  const uintptr_t unresolved[] = {0, 7, closed, uintptr_t{1} << 40, libicuext_logicalfont_object_create()};
  for (uintptr_t u : unresolved) {
    // 99 here and the fives below are non-zero on purpose: a callback that returned without
    // writing its output would be caught.
    size_t length = 99;
    EXPECT_EQ(good.get_font_table(u, le_make_tag('c', 'm', 'a', 'p'), &length), nullptr) << u;
    EXPECT_EQ(length, 0u);
    LEPoint p{5, 5};
    good.get_glyph_advance(u, 36, &p);
    EXPECT_EQ(p.fX, 0.0f);
    EXPECT_EQ(p.fY, 0.0f);
    p = {5, 5};
    EXPECT_FALSE(good.get_glyph_point(u, 36, 0, &p));
    EXPECT_EQ(p.fX, 0.0f);
    EXPECT_EQ(good.get_units_per_em(u), 0);
    EXPECT_EQ(good.get_ascent(u), 0);
    EXPECT_EQ(good.get_descent(u), 0);
    EXPECT_EQ(good.get_leading(u), 0);
    EXPECT_EQ(good.get_xpixels_per_em(u), 0.0f);
    EXPECT_EQ(good.get_ypixels_per_em(u), 0.0f);
    EXPECT_EQ(good.get_scale_factor_x(u), 0.0f);
    EXPECT_EQ(good.get_scale_factor_y(u), 0.0f);
  }
  // This handle is not in objects_, so TearDown would not destroy it.
  libicuext_logicalfont_object_destroy(static_cast<uint32_t>(unresolved[4]));
  // Deleted glyph ids and null outputs.
  for (LEGlyphID glyph : {LEGlyphID{0xFFFE}, LEGlyphID{0xFFFF}, LEGlyphID{0x10000}}) {
    LEPoint p{5, 5};
    // The font is valid here, so the zero comes from the glyph id alone. 0x10000 is one past the
    // 16-bit range; cut to 16 bits it would become glyph 0.
    good.get_glyph_advance(good.user_data, glyph, &p);
    EXPECT_EQ(p.fX, 0.0f) << glyph;
    p = {5, 5};
    EXPECT_FALSE(good.get_glyph_point(good.user_data, glyph, 0, &p)) << glyph;
    EXPECT_EQ(p.fY, 0.0f);
  }
  good.get_glyph_advance(good.user_data, 36, nullptr);
  EXPECT_FALSE(good.get_glyph_point(good.user_data, 36, 0, nullptr));
  EXPECT_NE(good.get_font_table(good.user_data, le_make_tag('c', 'm', 'a', 'p'), nullptr), nullptr);
}

// Glyphs turned a quarter advance by the line height, so that the paragraph
// layout stacks them like ideographs.
TEST_F(Bridge, TurnedFontsAdvanceByTheLineHeight) {
  const libftext_object_t upright = open(pfont::dejavu_sans, 1);
  ExternalCallBack t{};
  ASSERT_EQ(libicuext_setup_external_call_back(&t, upright), 1);
  LEPoint i{}, m{};
  t.get_glyph_advance(t.user_data, 44, &i);
  t.get_glyph_advance(t.user_data, 48, &m);
  // DejaVu Sans is proportional, so equal advances for two different glyphs show that the value
  // comes from the font, not the glyph. The bound of 14 lies above the 12 pixels per em, which
  // rules out the em size as its source.
  EXPECT_EQ(i.fX, m.fX);
  EXPECT_GT(i.fX, 14.0f);
}

}  // namespace
