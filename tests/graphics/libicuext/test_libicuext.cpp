// Script codes, logical fonts, styled strings and the unit.
#include "libicuext_testing.h"

#include <unicode/uscript.h>

#include <cmath>

namespace {

using Scripts = TextFixture;
using LogicalFonts = TextFixture;
using StyledStrings = TextFixture;

// A code is a script's hundred plus an optional variant. The lists below put variants on just
// three bases: 400 takes 1 and 2, 700 takes 1 to 3, and 3600 takes 1 to 4. 9900 stands apart from
// the run that ends at 6500, so 6600 and 9800 between them are refused.
TEST_F(Scripts, AcceptedCodes) {
  for (int32_t code : {0, 100, 200, 3600, 6500, 401, 402, 701, 702, 703, 3601, 3604, 9900}) {
    EXPECT_EQ(libicuext_script_code_is_accepted(code), 1) << code;
  }
  // Each variant range is probed one past its end: 403, 704 and 3605. The product 3600 + 100 * 30
  // comes to 6600, the first hundred after the run.
  for (int32_t code : {-100, 1, 99, 150, 403, 704, 3605, 3600 + 100 * 30, 6600, 9800, 9901, 10000}) {
    EXPECT_EQ(libicuext_script_code_is_accepted(code), 0) << code;
  }
}

// The argument is the Unicode library's own script number. A script that has no code here gives 0,
// and so does a number outside the table, such as -1 or 104.
TEST_F(Scripts, TableFollowsTheUnicodeLibrarysNumbering) {
  const struct {
    int32_t uscript;
    int32_t code;
  } cases[] = {
      {USCRIPT_COMMON, 100},     {USCRIPT_INHERITED, 0},      {USCRIPT_ARABIC, 700},
      {USCRIPT_LATIN, 200},      {USCRIPT_HAN, 3600},         {USCRIPT_HIRAGANA, 3300},
      {USCRIPT_KATAKANA, 3400},  {USCRIPT_HANGUL, 2500},      {USCRIPT_THAI, 2000},
      {USCRIPT_DEVANAGARI, 1000}, {USCRIPT_OLD_PERSIAN, 5900}, {USCRIPT_BALINESE, 6100},
      {USCRIPT_BATAK, 0},        {USCRIPT_CUNEIFORM, 6200},   {USCRIPT_PHOENICIAN, 6300},
      {USCRIPT_PHAGS_PA, 6400},  {USCRIPT_NKO, 6500},         {USCRIPT_UNWRITTEN_LANGUAGES, 0},
      {USCRIPT_UNKNOWN, 9900},   {USCRIPT_KATAKANA_OR_HIRAGANA, 0}, {104, 0},
      {-1, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(libicuext_script_code_from_uscript(c.uscript), c.code) << c.uscript;
  // Every code from 100 to 6500 comes from exactly one script.
  std::vector<int> seen(66, 0);
  // 104 is the first number past the table, which the cases above expect to give 0, so the loop
  // stops at 103.
  for (int32_t u = 0; u < 104; ++u) {
    const int32_t code = libicuext_script_code_from_uscript(u);
    // The range test also protects the index: 6500 / 100 is 65, the last of the 66 slots, while
    // 9900 would give 99 and write past the vector. Code 0 is shared by several scripts and must
    // not be counted.
    if (code >= 100 && code <= 6500) ++seen[code / 100];
  }
  // A count of 0 would mean a code that no script yields, and 2 a code claimed by two scripts.
  for (int i = 1; i <= 65; ++i) EXPECT_EQ(seen[i], 1) << i * 100;
}

// The base is the code without its variant, so 702 gives 700. The locale depends on the full code:
// 3600 and 3601 both give zh_CN while 3602 gives zh_TW. Codes without a locale of their own, 400
// among them, fall back to en_US.
TEST_F(Scripts, VariantsSelectLocales) {
  const struct {
    int32_t code, base;
    const char* locale;
  } cases[] = {
      {401, 400, "mk_MK"}, {402, 400, "sr_RS"}, {701, 700, "ku_IR"},  {702, 700, "sd_PK"},
      {703, 700, "ur_PK"}, {3600, 3600, "zh_CN"}, {3601, 3600, "zh_CN"}, {3602, 3600, "zh_TW"},
      {3603, 3600, "ja_JP"}, {3604, 3600, "ko_KR"}, {400, 400, "en_US"}, {200, 200, "en_US"},
      {0, 0, "en_US"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libicuext_script_code_base(c.code), c.base) << c.code;
    EXPECT_STREQ(libicuext_script_code_locale(c.code), c.locale) << c.code;
  }
}

TEST_F(LogicalFonts, InitChecksEveryProperty) {
  // Each row changes one property of a valid set, so a refusal can only come from that property.
  // NaN needs its own row because it compares false with both 8 and 72: a check written as "below
  // 8 or above 72" would let it through. The scale 1.3333f is off 4/3 by about 0.00003 and is
  // still refused, so scales have to match closely.
  const struct {
    const char* label;
    // The lambdas capture nothing, which is what lets them convert to a plain function pointer.
    void (*change)(libicuext_logicalfont_props_t&);
    int expected;
  } cases[] = {
      {"defaults", [](libicuext_logicalfont_props_t&) {}, 1},
      {"height 8", [](libicuext_logicalfont_props_t& p) { p.height = 8.0f; }, 1},
      {"height 72", [](libicuext_logicalfont_props_t& p) { p.height = 72.0f; }, 1},
      {"height 7.99", [](libicuext_logicalfont_props_t& p) { p.height = 7.99f; }, 0},
      {"height 72.01", [](libicuext_logicalfont_props_t& p) { p.height = 72.01f; }, 0},
      {"height NaN", [](libicuext_logicalfont_props_t& p) { p.height = std::nanf(""); }, 0},
      {"scale x 16/3", [](libicuext_logicalfont_props_t& p) { p.scale_x = 16.0f / 3.0f; }, 1},
      {"scale x 1.5", [](libicuext_logicalfont_props_t& p) { p.scale_x = 1.5f; }, 0},
      {"scale y 4/3 in double", [](libicuext_logicalfont_props_t& p) { p.scale_y = 1.3333f; }, 0},
      {"resolution 384", [](libicuext_logicalfont_props_t& p) { p.resolution = 384; }, 1},
      {"resolution 100", [](libicuext_logicalfont_props_t& p) { p.resolution = 100; }, 0},
      {"spacing 101", [](libicuext_logicalfont_props_t& p) { p.spacing = 101; }, 0},
      {"spacing -100", [](libicuext_logicalfont_props_t& p) { p.spacing = -100; }, 1},
      {"stretching -101", [](libicuext_logicalfont_props_t& p) { p.stretching = -101; }, 0},
      {"xitalic 101", [](libicuext_logicalfont_props_t& p) { p.xitalic = 101; }, 0},
      {"xbold -1", [](libicuext_logicalfont_props_t& p) { p.xbold = -1; }, 0},
      {"xbold 100", [](libicuext_logicalfont_props_t& p) { p.xbold = 100; }, 1},
      {"opacity 101", [](libicuext_logicalfont_props_t& p) { p.opacity = 101; }, 0},
      {"opacity 0", [](libicuext_logicalfont_props_t& p) { p.opacity = 0; }, 1},
      {"underline 5", [](libicuext_logicalfont_props_t& p) { p.underline = 5; }, 1},
      {"strikeout -3", [](libicuext_logicalfont_props_t& p) { p.strikeout = -3; }, 1},
  };
  // This font differs from the one the loop asks for in both script and physical font, so a
  // refused init that had already stored either of them would be noticed.
  const libicuext_logicalfont_object_t before = font(200, pfont::dejavu_serif);
  for (const auto& c : cases) {
    libicuext_logicalfont_props_t p = props();
    c.change(p);
    const libicuext_logicalfont_object_t f = libicuext_logicalfont_object_create();
    // The font starts out initialised, so the loop tests init over existing contents and not just
    // on a fresh object.
    ASSERT_EQ(libicuext_logicalfont_copy_from(f, before), 1);
    EXPECT_EQ(libicuext_logicalfont_init(f, 3604, pfont::dejavu_sans, &p), c.expected) << c.label;
    if (c.expected == 0) {
      EXPECT_EQ(libicuext_logicalfont_is_same(f, before), 1) << c.label << ": a refused init changed the font";
    } else {
      // Underline and strikeout come back with the values given, 5 and -3 included: they are
      // neither limited nor reduced to 0 or 1.
      libicuext_logicalfont_props_t out{};
      ASSERT_EQ(libicuext_logicalfont_get_font_properties(f, &out), 1);
      EXPECT_EQ(out.underline, p.underline);
      EXPECT_EQ(out.strikeout, p.strikeout);
      EXPECT_EQ(libicuext_logicalfont_get_uniscript(f), 3604);
      EXPECT_EQ(libicuext_logicalfont_get_physical_font(f), pfont::dejavu_sans);
    }
    libicuext_logicalfont_object_destroy(f);
  }
}

TEST_F(LogicalFonts, InitChecksScriptAndPhysicalFont) {
  // The properties are valid throughout, which leaves the script and the physical font as the only
  // grounds for refusal in the table.
  const libicuext_logicalfont_props_t p = props();
  const struct {
    int32_t script, id;
    int expected;
  } cases[] = {
      {0, 1010001, 1},    {3604, 1280004, 1}, {9900, 1050004, 1}, {403, 1010001, 0}, {704, 1010001, 0},
      {3605, 1010001, 0}, {6600, 1010001, 0}, {9800, 1010001, 0}, {200, 1010002, 0}, {200, 1050005, 0},
      {200, 0, 0},        {200, 1280005, 0},  {200, 1220032, 1},  {200, 1220033, 1}, {200, 1220034, 0},
  };
  for (const auto& c : cases) {
    const libicuext_logicalfont_object_t f = libicuext_logicalfont_object_create();
    EXPECT_EQ(libicuext_logicalfont_init(f, c.script, c.id, &p), c.expected) << c.script << " " << c.id;
    // The font was fresh before the call, so after a refusal the getter must still give 0, its
    // answer for an uninitialised font.
    EXPECT_EQ(libicuext_logicalfont_get_physical_font(f), c.expected ? c.id : 0);
    libicuext_logicalfont_object_destroy(f);
  }
  const libicuext_logicalfont_object_t f = libicuext_logicalfont_object_create();
  // Script and physical font are valid in both calls, so the null properties and the zero handle
  // are each refused on their own account.
  EXPECT_EQ(libicuext_logicalfont_init(f, 200, pfont::dejavu_sans, nullptr), 0);
  EXPECT_EQ(libicuext_logicalfont_init(0, 200, pfont::dejavu_sans, &p), 0);
  libicuext_logicalfont_object_destroy(f);
}

TEST_F(LogicalFonts, SamenessCopyAndGetters) {
  const libicuext_logicalfont_object_t a = libicuext_logicalfont_object_create();
  const libicuext_logicalfont_object_t b = libicuext_logicalfont_object_create();
  // Fresh fonts are the same, though neither is initialised; copying from one fails.
  EXPECT_EQ(libicuext_logicalfont_is_same(a, b), 1);
  EXPECT_EQ(libicuext_logicalfont_copy_from(a, b), 0);
  EXPECT_EQ(libicuext_logicalfont_get_uniscript(a), 0);
  EXPECT_EQ(libicuext_logicalfont_get_physical_font(a), 0);
  libicuext_logicalfont_props_t out{};
  EXPECT_EQ(libicuext_logicalfont_get_font_properties(a, &out), 0);

  const libicuext_logicalfont_object_t red = font(200, pfont::dejavu_sans);
  libicuext_logicalfont_props_t p = props();
  p.colour = {255, 0, 0};
  // font() has already initialised this object; a second init replaces the contents in place,
  // under the same handle.
  ASSERT_EQ(libicuext_logicalfont_init(red, 200, pfont::dejavu_sans, &p), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, red), 0);
  ASSERT_EQ(libicuext_logicalfont_copy_from(a, red), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, red), 1);
  EXPECT_EQ(libicuext_logicalfont_get_font_properties(a, &out), 1);
  EXPECT_EQ(out.colour.red, 255);
  EXPECT_EQ(libicuext_logicalfont_get_font_properties(a, nullptr), 0);
  // Copying a font onto itself succeeds because it is initialised; the copy from a fresh font
  // above failed.
  EXPECT_EQ(libicuext_logicalfont_copy_from(a, a), 1);

  // Each field takes part in the comparison.
  p.colour.blue = 1;
  // Blue is 1 here and 0 in the other font, with all else equal, so this one component decides the
  // comparison.
  ASSERT_EQ(libicuext_logicalfont_init(b, 200, pfont::dejavu_sans, &p), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, b), 0);
  const libicuext_logicalfont_props_t plain = props();
  ASSERT_EQ(libicuext_logicalfont_init(b, 200, pfont::dejavu_serif, &plain), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, b), 0);

  // Clearing takes the font back to the state of a new object: it then compares equal to one that
  // was just created.
  ASSERT_EQ(libicuext_logicalfont_clear(a), 1);
  EXPECT_EQ(libicuext_logicalfont_get_uniscript(a), 0);
  const libicuext_logicalfont_object_t fresh = libicuext_logicalfont_object_create();
  EXPECT_EQ(libicuext_logicalfont_is_same(a, fresh), 1);
  libicuext_logicalfont_object_destroy(fresh);

  // Handles of another class or destroyed ones are refused.
  const ustring_object_t other = text(U"x");
  EXPECT_EQ(libicuext_logicalfont_object_is(other), 0);
  EXPECT_EQ(libicuext_logicalfont_is_same(a, other), 0);
  EXPECT_EQ(libicuext_logicalfont_copy_from(other, red), 0);
  ASSERT_EQ(libicuext_logicalfont_object_destroy(b), 1);
  // No logical font is created between the destroy and these calls. That matters because slots are
  // reused: a new font could take over the old handle and make it valid again.
  EXPECT_EQ(libicuext_logicalfont_object_is(b), 0);
  EXPECT_EQ(libicuext_logicalfont_object_destroy(b), 0);
  EXPECT_EQ(libicuext_logicalfont_clear(b), 0);
  libicuext_logicalfont_object_destroy(a);
}

TEST_F(LogicalFonts, FrameHeightOpensThePhysicalFontWithTheGivenProperties) {
  const libicuext_logicalfont_props_t p12 = props(12.0f);
  const libicuext_logicalfont_props_t p24 = props(24.0f);
  // The font itself holds 12 points. The second measurement passes 24 and must come out about
  // twice as high, which shows that the size is taken from the argument and not from the font.
  const libicuext_logicalfont_object_t f = font(200, pfont::dejavu_sans, p12);
  const int32_t small = libicuext_logicalfont_get_font_frame_height(f, &p12);
  const int32_t large = libicuext_logicalfont_get_font_frame_height(f, &p24);
  // DejaVu Sans: ascender 1901 + descender 483 in 2048 units, 16 pixels per em.
  EXPECT_GE(small, 17);
  EXPECT_LE(small, 20);
  // Both heights are whole pixels, so rounding keeps the larger from being exactly double: with 19
  // for the small one, 36 to 40 passes.
  EXPECT_GE(large, 2 * small - 2);
  EXPECT_LE(large, 2 * small + 2);

  libicuext_logicalfont_props_t bad = props();
  bad.resolution = 100;
  // A height of 0 is the failure answer. The font is valid here, so the resolution alone causes
  // it; further down a fresh font fails with valid properties.
  EXPECT_EQ(libicuext_logicalfont_get_font_frame_height(f, &bad), 0);
  EXPECT_EQ(libicuext_logicalfont_get_font_frame_height(f, nullptr), 0);
  EXPECT_EQ(libicuext_logicalfont_get_font_frame_height(0, &p12), 0);
  const libicuext_logicalfont_object_t fresh = libicuext_logicalfont_object_create();
  EXPECT_EQ(libicuext_logicalfont_get_font_frame_height(fresh, &p12), 0);
  libicuext_logicalfont_object_destroy(fresh);
}

TEST_F(StyledStrings, InitChecksItsArguments) {
  const libicuext_logicalfont_object_t f = font(200, pfont::dejavu_sans);
  const ustring_object_t chars = text(U"ab");
  const blist_object_t fonts = list({f});
  const libicuext_string_object_t s = libicuext_string_object_create();
  ASSERT_NE(s, 0u);
  // The values 2, 3, -40 and 2 differ from the 1, 1, 0 and 1 used in the refused rows, so a call
  // that stored some fields before refusing would show in the getters.
  ASSERT_EQ(libicuext_string_init(s, chars, fonts, 2, 3, -40, 2), 1);
  // The rows sit just outside the limits: join runs from 1 to 3, align from 1 to 4, line spacing
  // from -100 to 100 and vertical style from 1 to 3. The first two rows pass live handles of the
  // wrong class.
  const struct {
    const char* label;
    ustring_object_t chars;
    blist_object_t fonts;
    int32_t join, align, spacing, vertical;
  } refused[] = {
      {"characters not a string", fonts, fonts, 1, 1, 0, 1},
      {"fonts not a list", chars, chars, 1, 1, 0, 1},
      {"join 0", chars, fonts, 0, 1, 0, 1},
      {"join 4", chars, fonts, 4, 1, 0, 1},
      {"align 0", chars, fonts, 1, 0, 0, 1},
      {"align 5", chars, fonts, 1, 5, 0, 1},
      {"spacing 101", chars, fonts, 1, 1, 101, 1},
      {"spacing -101", chars, fonts, 1, 1, -101, 1},
      {"vertical 0", chars, fonts, 1, 1, 0, 0},
      {"vertical 4", chars, fonts, 1, 1, 0, 4},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(libicuext_string_init(s, c.chars, c.fonts, c.join, c.align, c.spacing, c.vertical), 0) << c.label;
    // A refused call leaves the string as it was.
    EXPECT_EQ(libicuext_string_get_join(s), 2) << c.label;
    EXPECT_EQ(libicuext_string_get_align(s), 3) << c.label;
    EXPECT_EQ(libicuext_string_get_line_spacing(s), -40) << c.label;
    EXPECT_EQ(libicuext_string_get_vertical_style(s), 2) << c.label;
    // The comparison is by value because the string keeps a copy of the characters under a handle
    // of its own.
    EXPECT_EQ(ustring_same_value(libicuext_string_get_characters(s), chars), 1) << c.label;
  }
  EXPECT_EQ(libicuext_string_init(0, chars, fonts, 1, 1, 0, 1), 0);
  EXPECT_EQ(libicuext_string_object_destroy(s), 1);
}

TEST_F(StyledStrings, OwnsCopiesOfItsFonts) {
  // These two are created by hand because the test destroys them midway, to show that the string
  // does not depend on them.
  const libicuext_logicalfont_object_t latin = libicuext_logicalfont_object_create();
  const libicuext_logicalfont_object_t han = libicuext_logicalfont_object_create();
  const libicuext_logicalfont_props_t p = props();
  ASSERT_EQ(libicuext_logicalfont_init(latin, 200, pfont::dejavu_sans, &p), 1);
  ASSERT_EQ(libicuext_logicalfont_init(han, 3603, pfont::cjk_sans_jp, &p), 1);
  const ustring_object_t chars = text(U"x\u65E5");
  const blist_object_t fonts = list({latin, han});
  const libicuext_string_object_t s = libicuext_string_object_create();
  ASSERT_EQ(libicuext_string_init(s, chars, fonts, 1, 1, 0, 1), 1);

  // The caller's objects stay the caller's; the string's are copies.
  const blist_object_t own = libicuext_string_get_logical_fonts(s);
  ASSERT_NE(own, fonts);
  ASSERT_EQ(blist_get_count(own), 2);
  const uint32_t copy0 = blist_get_item(own, 0);
  const uint32_t copy1 = blist_get_item(own, 1);
  EXPECT_NE(copy0, latin);
  EXPECT_EQ(libicuext_logicalfont_is_same(copy0, latin), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(copy1, han), 1);
  EXPECT_NE(libicuext_string_get_characters(s), chars);
  libicuext_logicalfont_object_destroy(latin);
  libicuext_logicalfont_object_destroy(han);
  // The original is gone by now, so this answer can only come from the string's own copy.
  EXPECT_EQ(libicuext_logicalfont_get_uniscript(copy1), 3603);

  // Live logical fonts, counted through the class of the handles (slots are
  // reused, so a destroyed handle may name a new font).
  const rootclass_classid_t font_class = copy0 & ~rootclass_slot_mask;
  const auto live = [&] { return rootclass_get_instance_count(font_class); };
  // The two are the string's copies, since both originals have been destroyed.
  EXPECT_EQ(live(), 2u);

  // Initialising again replaces the copies by fresh ones.
  const libicuext_logicalfont_object_t other = font(300, pfont::free_serif);
  ASSERT_EQ(libicuext_string_init(s, chars, list({other}), 3, 1, 0, 1), 1);
  // Had the first two copies survived the second init, the count would be 4.
  EXPECT_EQ(live(), 2u);  // `other` and its copy
  // The list handle fetched before the second init still names the string's list, now with one
  // font in it.
  ASSERT_EQ(blist_get_count(own), 1);

  // A string may be initialised from its own characters and font list.
  ASSERT_EQ(libicuext_string_init(s, libicuext_string_get_characters(s), own, 2, 4, 10, 3), 1);
  EXPECT_EQ(ustring_same_value(libicuext_string_get_characters(s), chars), 1);
  ASSERT_EQ(blist_get_count(own), 1);
  EXPECT_EQ(libicuext_logicalfont_is_same(blist_get_item(own, 0), other), 1);
  EXPECT_EQ(live(), 2u);

  // Destroying the string destroys its copies.
  EXPECT_EQ(libicuext_string_object_destroy(s), 1);
  // What remains is `other`, which belongs to the test.
  EXPECT_EQ(live(), 1u);
  EXPECT_EQ(blist_object_is(own), 0);
}

TEST_F(StyledStrings, AnUninitialisedFontFailsTheCopyAndClearsTheString) {
  const libicuext_logicalfont_object_t good = font(200, pfont::dejavu_sans);
  const libicuext_logicalfont_object_t fresh = libicuext_logicalfont_object_create();
  const libicuext_string_object_t s = styled(U"abc", {good});
  // The bad font comes second, so a copy that goes through the list in order has already made one
  // font when it fails. Unlike a refused argument, which leaves the string alone, a failure at
  // this stage wipes the earlier contents, "abc" included.
  EXPECT_EQ(libicuext_string_init(s, text(U"x"), list({good, fresh}), 1, 1, 0, 1), 0);
  EXPECT_EQ(libicuext_string_get_join(s), -1);
  EXPECT_EQ(libicuext_string_get_characters(s), 0u);
  // A list holding something that is not a logical font fails the same way.
  EXPECT_EQ(libicuext_string_init(s, text(U"x"), list({good, text(U"y")}), 1, 1, 0, 1), 0);
  // An empty font list is accepted.
  EXPECT_EQ(libicuext_string_init(s, text(U"x"), list({}), 1, 1, 0, 1), 1);
  EXPECT_EQ(blist_get_count(libicuext_string_get_logical_fonts(s)), 0);
  libicuext_logicalfont_object_destroy(fresh);
}

TEST_F(StyledStrings, SamenessCopiesAndGetters) {
  const libicuext_logicalfont_object_t f = font(200, pfont::dejavu_sans);
  const libicuext_logicalfont_object_t g = font(200, pfont::dejavu_serif);
  const libicuext_string_object_t a = libicuext_string_object_create();
  const libicuext_string_object_t b = libicuext_string_object_create();
  // Uninitialised strings are never the same, and their getters say so.
  EXPECT_EQ(libicuext_string_is_same(a, b), 0);
  EXPECT_EQ(libicuext_string_get_characters(a), 0u);
  EXPECT_EQ(libicuext_string_get_logical_fonts(a), 0u);
  EXPECT_EQ(libicuext_string_get_join(a), -1);
  EXPECT_EQ(libicuext_string_get_align(a), -1);
  EXPECT_EQ(libicuext_string_get_vertical_style(a), -1);
  // Line spacing may itself be -1, so its failure answer is -101, just below the permitted range.
  // Join, align and vertical style start at 1, which leaves -1 free for them.
  EXPECT_EQ(libicuext_string_get_line_spacing(a), -101);
  EXPECT_EQ(libicuext_string_get_line_spacing(0), -101);
  EXPECT_EQ(libicuext_string_copy_from(b, a), 0);

  ASSERT_EQ(libicuext_string_init(a, text(U"same"), list({f, g}), 2, 4, 100, 3), 1);
  ASSERT_EQ(libicuext_string_copy_from(b, a), 1);
  EXPECT_EQ(libicuext_string_is_same(a, b), 1);
  // The strings are equal although their fonts have different handles: the copy duplicates the
  // fonts, and the comparison looks at their contents.
  EXPECT_NE(blist_get_item(libicuext_string_get_logical_fonts(b), 0),
            blist_get_item(libicuext_string_get_logical_fonts(a), 0));
  // The source is the target here, so the contents must outlive the call; the next line would fail
  // on a cleared string.
  EXPECT_EQ(libicuext_string_copy_from(a, a), 1);
  EXPECT_EQ(libicuext_string_is_same(a, a), 1);

  // Each row departs from the first string in one respect. "Same" against "same" shows that case
  // counts, and the swapped fonts show that the lists are compared position by position.
  const struct {
    const char* label;
    std::u32string chars;
    std::vector<uint32_t> fonts;
    int32_t join, align, spacing, vertical;
  } differing[] = {
      {"characters", U"Same", {f, g}, 2, 4, 100, 3}, {"font order", U"same", {g, f}, 2, 4, 100, 3},
      {"font count", U"same", {f}, 2, 4, 100, 3},    {"join", U"same", {f, g}, 3, 4, 100, 3},
      {"align", U"same", {f, g}, 2, 3, 100, 3},      {"spacing", U"same", {f, g}, 2, 4, 99, 3},
      {"vertical", U"same", {f, g}, 2, 4, 100, 2},
  };
  for (const auto& c : differing) {
    // The second string is initialised afresh in each round, so no difference carries over from
    // the row before.
    ASSERT_EQ(libicuext_string_init(b, text(c.chars), list(c.fonts), c.join, c.align, c.spacing, c.vertical), 1);
    EXPECT_EQ(libicuext_string_is_same(a, b), 0) << c.label;
  }
  ASSERT_EQ(libicuext_string_clear(a), 1);
  EXPECT_EQ(libicuext_string_get_align(a), -1);
  EXPECT_EQ(libicuext_string_object_destroy(a), 1);
  EXPECT_EQ(libicuext_string_object_destroy(b), 1);
  EXPECT_EQ(libicuext_string_object_destroy(a), 0);
  EXPECT_EQ(libicuext_string_object_is(a), 0);
}

// Every allocation of an init or a copy may fail: the call then fails, the
// string is left cleared or as it was, and nothing leaks.
TEST_F(StyledStrings, AllocationFailuresLeaveNoTrace) {
  const libicuext_logicalfont_object_t f = font(200, pfont::dejavu_sans);
  const libicuext_logicalfont_object_t g = font(3600, pfont::cjk_sans_sc);
  const ustring_object_t chars = text(std::u32string(300, U'x'));
  const blist_object_t fonts = list({f, g});
  const libicuext_string_object_t source = styled(U"source", {f, g});
  // The baseline is taken once all shared inputs exist, so each round has to come back to exactly
  // this figure.
  const uint64_t before = testkit_heap_bytes();
  // The four operations are an init, a copy, an init from the string's own contents, and the
  // creation of an object.
  for (int op = 0; op < 4; ++op) {
    bool succeeded = false;
    // Each round fails a later allocation, until one round ends with the failure still waiting.
    // For an operation with three allocations, n = 1, 2 and 3 each hit one, and n = 4 is not
    // reached, which ends the loop.
    for (uint32_t n = 1; n < 200 && !succeeded; ++n) {
      // The string is created before the failure is armed, so the count covers only the operation
      // under test.
      const libicuext_string_object_t s = libicuext_string_object_create();
      if (s == 0) continue;
      callmem_test_fail_nth(n);
      int r = 0;
      switch (op) {
        case 0: r = libicuext_string_init(s, chars, fonts, 1, 1, 0, 1); break;
        case 1: r = libicuext_string_copy_from(s, source); break;
        case 2:
          // The first init only prepares the string and must succeed, so the failure is switched
          // off for it and armed again afterwards; the count then starts at the second init.
          callmem_test_fail_nth(0);
          ASSERT_EQ(libicuext_string_init(s, chars, fonts, 1, 1, 0, 1), 1);
          callmem_test_fail_nth(n);
          r = libicuext_string_init(s, libicuext_string_get_characters(s), libicuext_string_get_logical_fonts(s), 2,
                                    2, 0, 1);
          break;
        default: {
          const libicuext_string_object_t made = libicuext_string_object_create();
          r = made != 0;
          libicuext_string_object_destroy(made);
        }
      }
      // This has to be read before the next line disarms the failure. Still pending means that the
      // operation made fewer than n allocations and ran undisturbed.
      succeeded = callmem_test_fail_pending() == 1;
      // Disarmed here so that the checks and the destroy below cannot run into the failure.
      callmem_test_fail_nth(0);
      if (succeeded) {
        EXPECT_EQ(r, 1) << op;
      } else if (r == 0 && op != 3) {
        // For the init from its own contents this means cleared: the string held join 1 before the
        // call, and a failure must not leave that behind. Creation is left out because it works on
        // another object. An operation that succeeds despite a failed allocation is accepted.
        EXPECT_EQ(libicuext_string_get_join(s), -1) << op << " " << n;
      }
      EXPECT_EQ(libicuext_string_object_destroy(s), 1);
      // The string is destroyed first, so anything above the baseline is memory that the operation
      // lost track of.
      EXPECT_EQ(testkit_heap_bytes(), before) << op << " " << n;
    }
    // Without this, an operation that did not get through within 199 rounds would pass unnoticed.
    EXPECT_TRUE(succeeded) << op;
  }
}

TEST(LibicuextUnit, TakesOffOnceAndLandsCleanly) {
  // This test does without the fixture and brings the units up itself, because it takes the unit
  // down partway through.
  testkit_units units{LIBICUEXT_TEST_UNITS};
  ASSERT_TRUE(units.ok());
  EXPECT_EQ(libicuext_unit_is_cruising(), 1);
  // The unit is already up, so a second takeoff is refused; the string created next shows that the
  // refusal did no harm to the running unit.
  EXPECT_EQ(libicuext_unit_takeoff(), 0);
  const libicuext_string_object_t s = libicuext_string_object_create();
  EXPECT_NE(s, 0u);
  EXPECT_EQ(libicuext_string_object_destroy(s), 1);
  libicuext_unit_landing();
  EXPECT_EQ(libicuext_unit_is_cruising(), 0);
  // Landing unregistered both classes.
  EXPECT_EQ(libicuext_logicalfont_object_create(), 0u);
  EXPECT_EQ(libicuext_string_object_create(), 0u);
}

}  // namespace
