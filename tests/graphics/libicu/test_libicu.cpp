#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unicode/ubrk.h>
#include <unicode/unistr.h>

#include "libicu/libicu.h"
#include "testkit.h"

namespace {

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const naskh = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
const char* const devanagari = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
const char* const thai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
const char* const hebrew = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";

// A font instance straight over FreeType, standing in for the engine's bridge.
class ft_font : public LEFontInstance {
 public:
  ft_font(FT_Library library, const char* path, int pixels) {
    if (FT_New_Face(library, path, 0, &face_) == 0) FT_Set_Pixel_Sizes(face_, 0, pixels);
  }
  ~ft_font() override {
    if (face_ != nullptr) FT_Done_Face(face_);
  }
  bool ok() const { return face_ != nullptr; }
  const void* getFontTable(LETag tag, size_t& length) const override {
    auto it = tables_.find(tag);
    if (it == tables_.end()) {
      FT_ULong size = 0;
      std::vector<FT_Byte> bytes;
      if (FT_Load_Sfnt_Table(face_, tag, 0, nullptr, &size) == 0 && size > 0) {
        bytes.resize(size);
        FT_Load_Sfnt_Table(face_, tag, 0, bytes.data(), &size);
      }
      it = tables_.emplace(tag, std::move(bytes)).first;
    }
    length = it->second.size();
    return it->second.empty() ? nullptr : it->second.data();
  }
  le_int32 getUnitsPerEM() const override { return face_->units_per_EM; }
  LEGlyphID mapCharToGlyph(LEUnicode32 ch) const override { return FT_Get_Char_Index(face_, ch); }
  void getGlyphAdvance(LEGlyphID glyph, LEPoint& advance) const override {
    advance = {0, 0};
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING) == 0) advance.fX = face_->glyph->advance.x / 64.0f;
  }
  bool getGlyphPoint(LEGlyphID glyph, le_int32 n, LEPoint& point) const override {
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_HINTING) != 0 || n >= face_->glyph->outline.n_points) return false;
    point = {face_->glyph->outline.points[n].x / 64.0f, face_->glyph->outline.points[n].y / 64.0f};
    return true;
  }
  float getXPixelsPerEm() const override { return face_->size->metrics.x_ppem; }
  float getYPixelsPerEm() const override { return face_->size->metrics.y_ppem; }
  float getScaleFactorX() const override { return 1; }
  float getScaleFactorY() const override { return 1; }
  le_int32 getAscent() const override { return face_->size->metrics.ascender / 64; }
  le_int32 getDescent() const override { return -face_->size->metrics.descender / 64; }
  le_int32 getLeading() const override {
    return (face_->size->metrics.height - face_->size->metrics.ascender + face_->size->metrics.descender) / 64;
  }

 private:
  FT_Face face_ = nullptr;
  mutable std::map<LETag, std::vector<FT_Byte>> tables_;
};

std::u16string u16(const char* utf8) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
  return std::u16string(s.getBuffer(), s.length());
}

struct run_span {
  int32_t start, limit;
  UScriptCode script;
  bool operator==(const run_span&) const = default;
};

std::vector<run_span> script_runs(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  scriptrun_t* it = libicu_uscript_openRun(text.data(), static_cast<int32_t>(text.size()), &status);
  std::vector<run_span> out;
  run_span r{};
  while (libicu_uscript_nextRun(it, &r.start, &r.limit, &r.script)) out.push_back(r);
  libicu_uscript_closeRun(it);
  return out;
}

class Layout : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(libicu)};
  FT_Library library_ = nullptr;
  uint64_t baseline_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    baseline_ = testkit_heap_bytes();
  }
  void TearDown() override {
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
    FT_Done_FreeType(library_);
  }
  std::unique_ptr<ft_font> font(const char* path, int pixels = 20) {
    auto f = std::make_unique<ft_font>(library_, path, pixels);
    EXPECT_TRUE(f->ok()) << path;
    return f;
  }
};

// The lines of a paragraph, each as its character range and runs.
struct laid_line {
  int32_t first_char = INT32_MAX, last_char = -1;
  int32_t width = 0;
  std::vector<UBiDiDirection> directions;
  std::vector<const LEFontInstance*> fonts;  // per visual run
  std::vector<std::vector<int32_t>> chars;  // per visual run, glyph-to-character maps
  std::vector<std::vector<LEGlyphID>> glyphs;
  std::vector<std::vector<float>> positions;
  bool operator==(const laid_line&) const = default;
};

// A font run, with its locale (none when null).
struct font_run {
  const LEFontInstance* font;
  int32_t limit;
  const char* locale;
};

std::vector<laid_line> lay_out_runs(const std::u16string& text, const std::vector<font_run>& runs, float width,
                                    UBiDiLevel level) {
  pl_fontRuns* fonts = libicu_pl_openEmptyFontRuns(1);
  pl_localeRuns* locales = nullptr;
  for (const font_run& r : runs) {
    libicu_pl_addFontRun(fonts, r.font, r.limit);
    if (r.locale != nullptr && locales == nullptr) locales = libicu_pl_openEmptyLocaleRuns(1);
  }
  for (const font_run& r : runs) {
    if (locales != nullptr) libicu_pl_addLocaleRun(locales, r.locale != nullptr ? r.locale : "", r.limit);
  }
  LEErrorCode status = LE_NO_ERROR;
  pl_paragraph* p = libicu_pl_create(text.data(), static_cast<le_int32>(text.size()), fonts, nullptr, nullptr, locales,
                                     level, false, &status);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(status, LE_NO_ERROR);
  std::vector<laid_line> lines;
  while (pl_line* line = libicu_pl_nextLine(p, width)) {
    laid_line out;
    out.width = libicu_pl_getLineWidth(line);
    for (le_int32 r = 0; r < libicu_pl_countLineRuns(line); ++r) {
      const pl_visualRun* run = libicu_pl_getLineVisualRun(line, r);
      const le_int32 n = libicu_pl_getVisualRunGlyphCount(run);
      const le_int32* map = libicu_pl_getVisualRunGlyphToCharMap(run);
      const float* pos = libicu_pl_getVisualRunPositions(run);
      out.fonts.push_back(libicu_pl_getVisualRunFont(run));
      out.directions.push_back(libicu_pl_getVisualRunDirection(run));
      out.chars.emplace_back(map, map + n);
      const LEGlyphID* glyphs = libicu_pl_getVisualRunGlyphs(run);
      out.glyphs.emplace_back(glyphs, glyphs + n);
      out.positions.emplace_back(pos, pos + 2 * (n + 1));
      for (le_int32 g = 0; g < n; ++g) {
        out.first_char = std::min(out.first_char, map[g]);
        out.last_char = std::max(out.last_char, map[g]);
      }
    }
    libicu_pl_closeLine(line);
    lines.push_back(out);
  }
  libicu_pl_close(p);
  libicu_pl_closeFontRuns(fonts);
  libicu_pl_closeLocaleRuns(locales);
  return lines;
}

// A one-font paragraph.
std::vector<laid_line> lay_out(const std::u16string& text, const LEFontInstance* f, float width, UBiDiLevel level = 0,
                               const char* locale = nullptr) {
  std::vector<laid_line> lines =
      lay_out_runs(text, {{f, static_cast<int32_t>(text.size()), locale}}, width, level);
  for (const laid_line& line : lines) {
    for (const LEFontInstance* run_font : line.fonts) EXPECT_EQ(run_font, f);
  }
  return lines;
}

class ScriptRuns : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(libicu)};
  void SetUp() override { ASSERT_TRUE(units_.ok()); }
};

TEST_F(ScriptRuns, CommonJoinsAndBracketsPair) {
  struct {
    const char* text;
    std::vector<run_span> runs;
  } cases[] = {
      {"", {}},
      {"abc", {{0, 3, USCRIPT_LATIN}}},
      {"abc \xce\xb1\xce\xb2\xce\xb3", {{0, 4, USCRIPT_LATIN}, {4, 7, USCRIPT_GREEK}}},
      {"123 ", {{0, 4, USCRIPT_COMMON}}},
      {"(\xce\xb1\xce\xb2)", {{0, 4, USCRIPT_GREEK}}},  // the opener learns its script late
      // A closing bracket takes its opener's script, even across runs.
      {"\xce\xb1\xce\xb2 (ab)", {{0, 4, USCRIPT_GREEK}, {4, 6, USCRIPT_LATIN}, {6, 7, USCRIPT_GREEK}}},
      {"\xe4\xb8\xad\xf0\xa0\x80\x80", {{0, 3, USCRIPT_HAN}}},                         // 中 and U+20000
      {"a\xf0\xa0\x80\x80", {{0, 1, USCRIPT_LATIN}, {1, 3, USCRIPT_HAN}}},            // a pair is never split
      {"a\xcc\x81\xd7\x90", {{0, 2, USCRIPT_LATIN}, {2, 3, USCRIPT_HEBREW}}},          // the mark stays with its base
  };
  for (const auto& c : cases) EXPECT_EQ(script_runs(u16(c.text)), c.runs) << c.text;
  // A lone surrogate is a character of its own, of no known script.
  const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(script_runs(lone),
            (std::vector<run_span>{{0, 1, USCRIPT_LATIN}, {1, 2, USCRIPT_UNKNOWN}, {2, 3, USCRIPT_LATIN}}));
}

// Each character alone makes a run of its own script, for every ASCII
// character and the characters about the paired brackets.
TEST_F(ScriptRuns, ACharacterAloneHasItsScript) {
  std::vector<UChar32> characters;
  for (UChar32 c = 0; c < 0x300; ++c) characters.push_back(c);
  for (UChar32 c = 0x2000; c < 0x2100; ++c) characters.push_back(c);
  for (UChar32 c = 0x3000; c < 0x3030; ++c) characters.push_back(c);
  for (const UChar32 c : characters) {
    const std::u16string text(1, static_cast<char16_t>(c));
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode expected = uscript_getScript(c, &status);
    const std::vector<run_span> runs = script_runs(text);
    ASSERT_EQ(runs.size(), 1u) << c;
    EXPECT_EQ(runs[0].script, expected <= USCRIPT_INHERITED ? USCRIPT_COMMON : expected) << c;
  }
}

TEST_F(ScriptRuns, ResetAndNewText) {
  UErrorCode status = U_ZERO_ERROR;
  const std::u16string a = u16("abc"), b = u16("\xce\xb1");
  scriptrun_t* it = libicu_uscript_openRun(a.data(), 3, &status);
  run_span r{};
  ASSERT_TRUE(libicu_uscript_nextRun(it, &r.start, &r.limit, &r.script));
  EXPECT_FALSE(libicu_uscript_nextRun(it, &r.start, &r.limit, &r.script));
  libicu_uscript_resetRun(it);
  EXPECT_TRUE(libicu_uscript_nextRun(it, &r.start, &r.limit, &r.script));
  libicu_uscript_setRunText(it, b.data(), 1, &status);
  ASSERT_TRUE(libicu_uscript_nextRun(it, &r.start, &r.limit, &r.script));
  EXPECT_EQ(r.script, USCRIPT_GREEK);
  libicu_uscript_closeRun(it);
  EXPECT_EQ(libicu_uscript_openRun(nullptr, 3, &status), nullptr);
  EXPECT_EQ(status, U_ILLEGAL_ARGUMENT_ERROR);
}

TEST_F(Layout, RefusesBadParagraphs) {
  auto f = font(dejavu);
  const std::u16string text = u16("abc");
  pl_fontRuns* short_runs = libicu_pl_openEmptyFontRuns(1);
  libicu_pl_addFontRun(short_runs, f.get(), 2);
  pl_fontRuns* runs = libicu_pl_openEmptyFontRuns(1);
  libicu_pl_addFontRun(runs, f.get(), 3);
  struct {
    const UChar* chars;
    le_int32 count;
    const pl_fontRuns* fonts;
    bool vertical;
  } cases[] = {{nullptr, 3, runs, false}, {text.data(), 0, runs, false}, {text.data(), 3, nullptr, false},
               {text.data(), 3, short_runs, false}, {text.data(), 3, runs, true}};
  for (const auto& c : cases) {
    LEErrorCode status = LE_NO_ERROR;
    EXPECT_EQ(libicu_pl_create(c.chars, c.count, c.fonts, nullptr, nullptr, nullptr, 0, c.vertical, &status), nullptr);
    EXPECT_EQ(status, LE_ILLEGAL_ARGUMENT_ERROR);
  }
  EXPECT_EQ(libicu_pl_addFontRun(runs, nullptr, 4), -1);
  EXPECT_EQ(libicu_pl_getFontRunLimit(runs, 1), -1);
  EXPECT_EQ(libicu_pl_getFontRunLastLimit(runs), 3);
  libicu_pl_closeFontRuns(short_runs);
  libicu_pl_closeFontRuns(runs);
}

TEST_F(Layout, LatinWrapsAtSpacesWithinTheWidth) {
  auto f = font(dejavu);
  const std::u16string text = u16("The quick brown fox jumps over the lazy dog");
  for (float width : {100.0f, 160.0f, 250.0f, 0.0f}) {
    std::vector<laid_line> lines = lay_out(text, f.get(), width);
    ASSERT_FALSE(lines.empty());
    int32_t next = 0;
    for (const laid_line& line : lines) {
      EXPECT_EQ(line.first_char, next) << width;  // lines follow each other
      next = line.last_char + 1;
      // Breaks fall after a space; the space may hang past the width.
      if (line.last_char + 1 < static_cast<int32_t>(text.size())) {
        EXPECT_EQ(text[line.last_char], u' ') << width;
      }
      if (width > 0) {
        const std::vector<float>& pos = line.positions.back();
        float ink_end = pos[pos.size() - 2];
        if (text[line.last_char] == u' ') ink_end = pos[pos.size() - 4];  // without the hanging space
        EXPECT_LE(ink_end, width + 0.5f) << width;
      }
      EXPECT_FLOAT_EQ(line.positions.front()[0], 0.0f);
    }
    EXPECT_EQ(next, static_cast<int32_t>(text.size()));
    if (width == 0.0f) {
      EXPECT_EQ(lines.size(), 1u);
    }
  }
}

TEST_F(Layout, AWordLongerThanTheLineIsCut) {
  auto f = font(dejavu);
  const std::u16string text = u16("Incomprehensibilities");
  std::vector<laid_line> lines = lay_out(text, f.get(), 40);
  ASSERT_GT(lines.size(), 2u);
  for (const laid_line& line : lines) EXPECT_GE(line.last_char, line.first_char);
  // Even a width below one glyph makes progress.
  EXPECT_EQ(lay_out(u16("ab"), f.get(), 1).size(), 2u);
}

TEST_F(Layout, ArabicIsRightToLeftAndJoins) {
  auto f = font(naskh);
  const std::u16string text = u16("\xd8\xa7\xd9\x84\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85");  // السلام
  std::vector<laid_line> lines = lay_out(text, f.get(), 0, 1, "ar");
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].directions, std::vector<UBiDiDirection>{UBIDI_RTL});
  const std::vector<int32_t>& chars = lines[0].chars[0];
  ASSERT_EQ(chars.size(), text.size());
  // Joining swaps letters for their initial, medial and final forms.
  int joined = 0;
  for (size_t g = 0; g < chars.size(); ++g) joined += lines[0].glyphs[0][g] != f->mapCharToGlyph(text[chars[g]]);
  EXPECT_GE(joined, 4);
  // Visual order runs from the last character to the first.
  EXPECT_EQ(chars.front(), static_cast<int32_t>(text.size()) - 1);
  EXPECT_EQ(chars.back(), 0);
  for (size_t i = 1; i < chars.size(); ++i) EXPECT_LE(chars[i], chars[i - 1]);
}

TEST_F(Layout, DevanagariMapsAPreBaseVowelOutOfOrder) {
  auto f = font(devanagari);
  const std::u16string text = u16("\xe0\xa4\x95\xe0\xa4\xbf");  // कि: the i sign is drawn before ka
  std::vector<laid_line> lines = lay_out(text, f.get(), 0, 0, "hi");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].chars[0], (std::vector<int32_t>{1, 0}));
}

TEST_F(Layout, ThaiBreaksBetweenWordsWithoutSpaces) {
  auto f = font(thai, 24);
  const std::u16string text = u16(
      "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8\xb1"
      "\xe0\xb8\x9a\xe0\xb8\x9c\xe0\xb8\xa1\xe0\xb8\x8a\xe0\xb8\xb7\xe0\xb9\x88\xe0\xb8\xad\xe0\xb8\xaa\xe0\xb8\xa1"
      "\xe0\xb8\x8a\xe0\xb8\xb2\xe0\xb8\xa2");  // สวัสดีครับผมชื่อสมชาย
  std::vector<laid_line> lines = lay_out(text, f.get(), 90, 0, "th");
  ASSERT_GT(lines.size(), 1u);
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* words = ubrk_open(UBRK_LINE, "th", text.data(), static_cast<int32_t>(text.size()), &status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (const laid_line& line : lines) {
    EXPECT_TRUE(ubrk_isBoundary(words, line.first_char)) << line.first_char;  // never inside a word
  }
  ubrk_close(words);
}

// Text at paragraph level 0 lays out as the BiDi algorithm resolves it (here
// at the default left-to-right level, which resolves to 0 for these texts):
// plain left-to-right text, and text whose right-to-left letters, Arabic
// numbers, embeddings, overrides or isolates give levels of their own.
TEST_F(Layout, LevelZeroTextLaysOutAsTheBidiAlgorithmResolvesIt) {
  auto f = font(dejavu);
  const char* const texts[] = {
      "The quick (brown) fox, 1,234.5 jumps\tover the lazy dog.",
      "e\xcc\x81t\xc3\xa9 \xe5\xa4\xa9\xe5\x9c\xb0 \xce\xb1\xce\xb2 \xe2\x80\x8e x",  // marks, Han, Greek, LRM
      "abc \xd7\x90\xd7\x91\xd7\x92 def",                 // Hebrew
      "abc \xd8\xa7\xd9\x84 def",                           // Arabic letters
      "abc \xd9\xa1\xd9\xa2 def",                           // Arabic-Indic digits
      "abc \xe2\x80\xab def \xe2\x80\xac ghi",            // RLE ... PDF
      "abc \xe2\x80\xaa def \xe2\x80\xac ghi",            // LRE ... PDF
      "abc \xe2\x80\xae def \xe2\x80\xac ghi",            // RLO ... PDF
      "abc \xe2\x81\xa7 def \xe2\x81\xa9 ghi",            // RLI ... PDI
      "abc \xe2\x81\xa8 def \xe2\x81\xa9 ghi",            // FSI ... PDI
  };
  for (const char* t : texts) {
    const std::u16string text = u16(t);
    for (const float width : {0.0f, 60.0f}) {
      const std::vector<laid_line> plain = lay_out(text, f.get(), width, 0);
      const std::vector<laid_line> resolved = lay_out(text, f.get(), width, UBIDI_DEFAULT_LTR);
      ASSERT_EQ(plain.size(), resolved.size()) << t;
      for (size_t i = 0; i < plain.size(); ++i) {
        EXPECT_EQ(plain[i].directions, resolved[i].directions) << t << " " << width;
        EXPECT_EQ(plain[i].chars, resolved[i].chars) << t << " " << width;
        EXPECT_EQ(plain[i].glyphs, resolved[i].glyphs) << t << " " << width;
        EXPECT_EQ(plain[i].positions, resolved[i].positions) << t << " " << width;
      }
    }
  }
}

// A run made only of spaces (a space between words of two directions or two
// fonts often makes one) copies the glyphs of an earlier such run of the
// paragraph: lines come out as when every run is shaped.
TEST_F(Layout, CopiedRunsOfSpacesLayOutAsShapedOnes) {
  auto latin = font(dejavu);
  auto arabic = font(naskh);
  auto heb = font(hebrew);
  auto big_arabic = font(naskh, 27);
  const char* const texts[] = {
      // Arabic and Latin words, as a slide mixes them.
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85 hello world "
      "\xd9\x83\xd9\x8a\xd9\x81 \xd8\xad\xd8\xa7\xd9\x84\xd9\x83 today "
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd8\xa8\xd8\xa7\xd9\x84\xd8\xb9\xd8\xa7\xd9\x84\xd9\x85 hello world "
      "\xd9\x83\xd9\x8a\xd9\x81 \xd8\xad\xd8\xa7\xd9\x84\xd9\x83 today ",
      // One, two and three spaces between Hebrew and Latin.
      "abc \xd7\x90\xd7\x91\xd7\x92  def   \xd7\x90\xd7\x91\xd7\x92 ghi  \xd7\x90\xd7\x91\xd7\x92   jkl",
      // Digits: European and Arabic-Indic, which resolve to levels of their own.
      "\xd8\xb3\xd8\xb9\xd8\xb1 123 \xd9\x88 456 dollars \xd9\xa7\xd9\xa8 9 \xd8\xb3\xd8\xb9\xd8\xb1 10",
      // Punctuation and brackets between the scripts.
      "(\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7), \xc2\xabhello\xc2\xbb \xe2\x80\x94 \xd9\x83\xd9\x8a\xd9\x81\xd8\x9f "
      "yes! \xc2\xab\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85\xc2\xbb ok",
      // Embedding, isolate and mark controls around spaces.
      "abc \xe2\x80\xab\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 hello\xe2\x80\xac def \xe2\x81\xa7\xd9\x83\xd9\x8a\xd9\x81 "
      "\xe2\x81\xa9 x \xe2\x80\x8f y \xe2\x80\x8e z \xd9\x83\xd9\x8a\xd9\x81 \xe2\x80\x8f w",
      // Two spaces between Arabic words and between Arabic and Latin words.
      "\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a  \xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a  abc  \xce\xb1\xce\xb2\xce\xb3  abc",
      // Spaces at the ends, and Hebrew beside Arabic.
      "   \xd7\x90\xd7\x91\xd7\x92 \xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 \xd7\x90\xd7\x91\xd7\x92 "
      "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7   ",
  };
  // Fonts follow the script runs, as the engine gives them. Each way of
  // cutting them shapes spaces apart: `sizes` puts every other Arabic run in
  // a larger instance of the same face, `split` ends a font run wherever
  // spaces start or stop, so that spaces stand alone at either level.
  enum cut { by_script, sizes, split };
  const auto runs_of = [&](const std::u16string& text, cut how) {
    std::vector<font_run> runs;
    int arabic_runs = 0;
    for (const run_span& r : script_runs(text)) {
      font_run run{latin.get(), r.limit, nullptr};
      if (r.script == USCRIPT_ARABIC) {
        const bool big = how == sizes && arabic_runs++ % 2 == 1;
        run = {big ? big_arabic.get() : arabic.get(), r.limit, "ar"};
      } else if (r.script == USCRIPT_HEBREW) {
        run = {heb.get(), r.limit, "he"};
      }
      for (int32_t c = r.start + 1; how == split && c < r.limit; ++c) {
        if ((text[c] == u' ') != (text[c - 1] == u' ')) runs.push_back({run.font, c, run.locale});
      }
      runs.push_back(run);
    }
    return runs;
  };
  struct reuse_restored {
    ~reuse_restored() { libicu_pl_setSpaceRunReuse(true); }
  } restore;
  int spaces_alone = 0;  // the cases hold runs of spaces to copy
  for (const char* t : texts) {
    const std::u16string text = u16(t);
    for (const cut how : {by_script, sizes, split}) {
      const std::vector<font_run> runs = runs_of(text, how);
      for (const UBiDiLevel level : {UBiDiLevel{0}, UBiDiLevel{1}, UBiDiLevel{UBIDI_DEFAULT_LTR}}) {
        for (const float width : {0.0f, 90.0f}) {
          libicu_pl_setSpaceRunReuse(false);
          const std::vector<laid_line> shaped = lay_out_runs(text, runs, width, level);
          libicu_pl_setSpaceRunReuse(true);
          const std::vector<laid_line> copied = lay_out_runs(text, runs, width, level);
          ASSERT_EQ(shaped.size(), copied.size()) << t;
          for (size_t i = 0; i < shaped.size(); ++i) {
            EXPECT_EQ(shaped[i], copied[i]) << t << " level " << int{level} << " width " << width << " line " << i;
            for (size_t r = 0; r < shaped[i].chars.size(); ++r) {
              const std::vector<int32_t>& chars = shaped[i].chars[r];
              spaces_alone += !chars.empty() &&
                              std::all_of(chars.begin(), chars.end(), [&](int32_t c) { return text[c] == u' '; });
            }
          }
        }
      }
    }
  }
  EXPECT_GT(spaces_alone, 20);
}

// Line-break iterators serve one paragraph after another: a paragraph breaks
// alike whatever was broken before it.
TEST_F(Layout, BreaksDoNotDependOnTheParagraphsBefore) {
  auto latin = font(dejavu);
  auto th = font(thai, 24);
  const std::u16string thai_text = u16(
      "\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5\xe0\xb8\x84\xe0\xb8\xa3\xe0\xb8\xb1"
      "\xe0\xb8\x9a\xe0\xb8\x9c\xe0\xb8\xa1\xe0\xb8\x8a\xe0\xb8\xb7\xe0\xb9\x88\xe0\xb8\xad\xe0\xb8\xaa\xe0\xb8\xa1"
      "\xe0\xb8\x8a\xe0\xb8\xb2\xe0\xb8\xa2");
  const std::u16string latin_text = u16("The quick brown fox jumps over the lazy dog");
  const auto starts = [](const std::vector<laid_line>& lines) {
    std::vector<int32_t> out;
    for (const laid_line& line : lines) out.push_back(line.first_char);
    return out;
  };
  const std::vector<int32_t> thai_first = starts(lay_out(thai_text, th.get(), 90, 0, "th"));
  const std::vector<int32_t> latin_first = starts(lay_out(latin_text, latin.get(), 100));
  ASSERT_GT(thai_first.size(), 1u);
  ASSERT_GT(latin_first.size(), 1u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(starts(lay_out(latin_text, latin.get(), 100)), latin_first);
    EXPECT_EQ(starts(lay_out(thai_text, th.get(), 90, 0, "th")), thai_first);
  }
}

TEST_F(Layout, MixedDirectionsMakeVisualRuns) {
  auto latin = font(dejavu);
  auto heb = font(hebrew);
  const std::u16string text = u16("abc \xd7\x90\xd7\x91\xd7\x92 def");  // abc אבג def
  pl_fontRuns* fonts = libicu_pl_openEmptyFontRuns(3);
  libicu_pl_addFontRun(fonts, latin.get(), 4);
  libicu_pl_addFontRun(fonts, heb.get(), 7);
  libicu_pl_addFontRun(fonts, latin.get(), 11);
  LEErrorCode status = LE_NO_ERROR;
  pl_paragraph* p = libicu_pl_create(text.data(), 11, fonts, nullptr, nullptr, nullptr, 0, false, &status);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(libicu_pl_getTextDirection(p), UBIDI_MIXED);
  EXPECT_EQ(libicu_pl_getAscent(p), std::max(latin->getAscent(), heb->getAscent()));
  pl_line* line = libicu_pl_nextLine(p, 0);
  // Left to right: "abc ", the Hebrew word, then " def" (which may come as two
  // style runs: the space belongs to the Hebrew script run).
  const le_int32 count = libicu_pl_countLineRuns(line);
  EXPECT_GE(count, 3);
  std::vector<UBiDiDirection> directions;
  for (le_int32 r = 0; r < count; ++r) {
    directions.push_back(libicu_pl_getVisualRunDirection(libicu_pl_getLineVisualRun(line, r)));
  }
  EXPECT_EQ(directions[0], UBIDI_LTR);
  EXPECT_EQ(directions[1], UBIDI_RTL);
  EXPECT_EQ(std::count(directions.begin(), directions.end(), UBIDI_RTL), 1);
  EXPECT_EQ(libicu_pl_getVisualRunFont(libicu_pl_getLineVisualRun(line, 1)), heb.get());
  // Runs are flush: each starts where the previous one ended.
  float end = 0;
  for (le_int32 r = 0; r < count; ++r) {
    const pl_visualRun* run = libicu_pl_getLineVisualRun(line, r);
    const float* pos = libicu_pl_getVisualRunPositions(run);
    EXPECT_NEAR(pos[0], end, 0.01) << r;
    end = pos[2 * libicu_pl_getVisualRunGlyphCount(run)];
  }
  EXPECT_EQ(libicu_pl_getLineWidth(line), static_cast<le_int32>(end));
  libicu_pl_closeLine(line);
  EXPECT_EQ(libicu_pl_nextLine(p, 0), nullptr);
  libicu_pl_reflow(p);
  line = libicu_pl_nextLine(p, 0);
  EXPECT_NE(line, nullptr);
  libicu_pl_closeLine(line);
  libicu_pl_close(p);
  libicu_pl_closeFontRuns(fonts);
}

TEST_F(Layout, MarksSitOverTheirBase) {
  auto f = font(dejavu, 40);
  const std::u16string text = u16("q\xcc\x81");  // q + combining acute: no precomposed form
  std::vector<laid_line> lines = lay_out(text, f.get(), 0);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<float>& pos = lines[0].positions[0];
  ASSERT_EQ(pos.size(), 6u);  // two glyphs and the end
  const float base_end = pos[4];
  EXPECT_LT(pos[2], base_end);  // the mark is drawn back over the q
}

// Tabs and directional controls (marks, embeddings, overrides, isolates and
// their ends) draw nothing and take no room: each is the deleted glyph, which
// drawers skip, never the font's missing-glyph box nor the space glyph that
// shaping shows an ignorable character as.
TEST_F(Layout, ControlCharactersTakeNoRoom) {
  auto f = font(dejavu);
  const char16_t controls[] = {0x0009, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                               0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
  const float plain_width = static_cast<float>(lay_out(u"ab", f.get(), 0)[0].width);
  for (const char16_t control : controls) {
    for (const UBiDiLevel level : {0, 1}) {
      const std::u16string text{u'a', control, u'b'};
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(control) << " at level "
                                      << static_cast<int>(level));
      std::vector<laid_line> lines = lay_out(text, f.get(), 0, level);
      ASSERT_EQ(lines.size(), 1u);
      std::vector<LEGlyphID> glyphs;
      for (size_t r = 0; r < lines[0].glyphs.size(); ++r) {
        for (size_t g = 0; g < lines[0].glyphs[r].size(); ++g) {
          glyphs.push_back(lines[0].glyphs[r][g]);
          if (lines[0].chars[r][g] != 1) continue;
          EXPECT_EQ(lines[0].glyphs[r][g], le_deleted_glyph_high);
          EXPECT_FLOAT_EQ(lines[0].positions[r][2 * g + 2], lines[0].positions[r][2 * g]);
        }
      }
      EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), f->mapCharToGlyph('a')), 1);
      EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), f->mapCharToGlyph('b')), 1);
      EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), le_deleted_glyph_high), 1);
      EXPECT_FLOAT_EQ(static_cast<float>(lines[0].width), plain_width);
    }
  }
}

// A font instance whose callback table names its face by key: its tables
// come from the reader, which counts what it is asked.
class keyed_font : public ft_font {
 public:
  keyed_font(FT_Library library, const char* path, int pixels, const ft_font* tables) : ft_font(library, path, pixels) {
    table_.user_data = reinterpret_cast<uintptr_t>(this);
    table_.face_key = reinterpret_cast<uintptr_t>(tables);
    table_.get_face_table = read;
  }
  const ExternalCallBack* getCallBackTable() const override { return &table_; }
  static int reads;

 private:
  static const void* read(uintptr_t key, LETag tag, size_t* length) {
    ++reads;
    return reinterpret_cast<const ft_font*>(key)->getFontTable(tag, *length);
  }
  ExternalCallBack table_{};
};
int keyed_font::reads = 0;

// Fonts with a face key are shaped with one face kept across paragraphs and
// sizes, whose tables are read once, until the faces are released; they lay
// out as fonts without a key do.
TEST_F(Layout, KeyedFacesAreKeptAcrossParagraphsUntilReleased) {
  auto tables = font(naskh);
  const std::u16string text = u16("\xd8\xa7\xd9\x84\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85 abc");
  keyed_font::reads = 0;
  for (const int pixels : {20, 31}) {
    keyed_font keyed(library_, naskh, pixels, tables.get());
    auto plain = font(naskh, pixels);
    const std::vector<laid_line> expected = lay_out(text, plain.get(), 0, 1, "ar");
    const int before = keyed_font::reads;
    for (int round = 0; round < 2; ++round) {
      const std::vector<laid_line> lines = lay_out(text, &keyed, 0, 1, "ar");
      ASSERT_EQ(lines.size(), expected.size());
      EXPECT_EQ(lines[0].glyphs, expected[0].glyphs) << pixels;
      EXPECT_EQ(lines[0].positions, expected[0].positions) << pixels;
    }
    // Read on the first paragraph only, and never for the second size.
    if (pixels == 20) {
      EXPECT_GT(keyed_font::reads, 0);
    } else {
      EXPECT_EQ(keyed_font::reads, before);
    }
  }
  const int kept = keyed_font::reads;
  libicu_pl_releaseFaces();
  keyed_font again(library_, naskh, 20, tables.get());
  lay_out(text, &again, 0, 1, "ar");
  EXPECT_GT(keyed_font::reads, kept);
  libicu_pl_releaseFaces();
}

// The three run lists through one set of cases: a kind names its functions,
// makes its i-th value and tells whether a kept value is the one given.
const int kFontMarks[4] = {};  // the run lists keep fonts and never read them

struct FontKind {
  using List = pl_fontRuns;
  using Value = const LEFontInstance*;
  static Value value(int i) { return reinterpret_cast<Value>(&kFontMarks[i]); }
  static bool same(Value kept, Value given) { return kept == given; }
  static constexpr Value none = nullptr;
  static constexpr auto open = libicu_pl_openFontRuns;
  static constexpr auto open_empty = libicu_pl_openEmptyFontRuns;
  static constexpr auto close = libicu_pl_closeFontRuns;
  static constexpr auto count = libicu_pl_getFontRunCount;
  static constexpr auto reset = libicu_pl_resetFontRuns;
  static constexpr auto last_limit = libicu_pl_getFontRunLastLimit;
  static constexpr auto limit = libicu_pl_getFontRunLimit;
  static constexpr auto get = libicu_pl_getFontRunFont;
  static constexpr auto add = libicu_pl_addFontRun;
};

struct ValueKind {
  using List = pl_valueRuns;
  using Value = le_int32;
  static Value value(int i) { return 10 * i + 3; }
  static bool same(Value kept, Value given) { return kept == given; }
  static constexpr Value none = -1;
  static constexpr auto open = libicu_pl_openValueRuns;
  static constexpr auto open_empty = libicu_pl_openEmptyValueRuns;
  static constexpr auto close = libicu_pl_closeValueRuns;
  static constexpr auto count = libicu_pl_getValueRunCount;
  static constexpr auto reset = libicu_pl_resetValueRuns;
  static constexpr auto last_limit = libicu_pl_getValueRunLastLimit;
  static constexpr auto limit = libicu_pl_getValueRunLimit;
  static constexpr auto get = libicu_pl_getValueRunValue;
  static constexpr auto add = libicu_pl_addValueRun;
};

struct LocaleKind {
  using List = pl_localeRuns;
  using Value = const char*;
  static Value value(int i) {
    static const char* const names[] = {"ar", "sr", "zh_Hant", "ku"};
    return names[i];
  }
  // A locale is kept as a copy of its name.
  static bool same(Value kept, Value given) { return kept != given && std::string(kept) == given; }
  static constexpr Value none = nullptr;
  static constexpr auto open = libicu_pl_openLocaleRuns;
  static constexpr auto open_empty = libicu_pl_openEmptyLocaleRuns;
  static constexpr auto close = libicu_pl_closeLocaleRuns;
  static constexpr auto count = libicu_pl_getLocaleRunCount;
  static constexpr auto reset = libicu_pl_resetLocaleRuns;
  static constexpr auto last_limit = libicu_pl_getLocaleRunLastLimit;
  static constexpr auto limit = libicu_pl_getLocaleRunLimit;
  static constexpr auto get = libicu_pl_getLocaleRunLocale;
  static constexpr auto add = libicu_pl_addLocaleRun;
};

template <class Kind>
class RunLists : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(libicu)};
  void SetUp() override { ASSERT_TRUE(units_.ok()); }
};
using RunKinds = ::testing::Types<FontKind, ValueKind, LocaleKind>;
TYPED_TEST_SUITE(RunLists, RunKinds);

TYPED_TEST(RunLists, OpenKeepsEachRunAndResetEmptiesTheList) {
  using K = TypeParam;
  const typename K::Value values[] = {K::value(0), K::value(1), K::value(2)};
  const le_int32 limits[] = {2, 5, 9};
  typename K::List* runs = K::open(values, limits, 3);
  ASSERT_NE(runs, nullptr);
  EXPECT_EQ(K::count(runs), 3);
  EXPECT_EQ(K::last_limit(runs), 9);
  for (le_int32 r = 0; r < 3; ++r) {
    EXPECT_EQ(K::limit(runs, r), limits[r]) << r;
    EXPECT_TRUE(K::same(K::get(runs, r), values[r])) << r;
  }
  for (le_int32 r : {-1, 3}) {
    EXPECT_EQ(K::limit(runs, r), -1) << r;
    EXPECT_EQ(K::get(runs, r), K::none) << r;
  }
  K::reset(runs);
  EXPECT_EQ(K::count(runs), 0);
  EXPECT_EQ(K::last_limit(runs), 0);
  EXPECT_EQ(K::add(runs, K::value(3), 4), 0);
  EXPECT_EQ(K::add(runs, K::value(0), 6), 1);
  EXPECT_TRUE(K::same(K::get(runs, 1), K::value(0)));
  EXPECT_EQ(K::last_limit(runs), 6);
  K::close(runs);
}

TYPED_TEST(RunLists, RefusesBadArgumentsAndAnswersForAMissingList) {
  using K = TypeParam;
  const typename K::Value values[] = {K::value(0), K::value(1)};
  const le_int32 limits[] = {3, 7}, negative[] = {3, -1};
  EXPECT_EQ(K::open(values, limits, -1), nullptr);
  EXPECT_EQ(K::open(nullptr, limits, 2), nullptr);
  EXPECT_EQ(K::open(values, nullptr, 2), nullptr);
  EXPECT_EQ(K::open(values, negative, 2), nullptr);
  for (le_int32 capacity : {-5, 0, 1, 64}) {
    typename K::List* empty = capacity == 0 ? K::open(nullptr, nullptr, 0) : K::open_empty(capacity);
    ASSERT_NE(empty, nullptr) << capacity;
    EXPECT_EQ(K::count(empty), 0);
    EXPECT_EQ(K::last_limit(empty), 0);
    EXPECT_EQ(K::add(empty, K::value(1), -1), -1);
    EXPECT_EQ(K::count(empty), 0);
    K::close(empty);
  }
  EXPECT_EQ(K::count(nullptr), -1);
  EXPECT_EQ(K::last_limit(nullptr), -1);
  EXPECT_EQ(K::limit(nullptr, 0), -1);
  EXPECT_EQ(K::get(nullptr, 0), K::none);
  EXPECT_EQ(K::add(nullptr, K::value(0), 1), -1);
  K::reset(nullptr);
  K::close(nullptr);
}

TEST(RunListsByKind, NullFontsAndLocaleNames) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(libicu)};
  ASSERT_TRUE(units.ok());
  // Adding refuses a null font; opening takes the fonts as they are given.
  const LEFontInstance* fonts[] = {FontKind::value(0), nullptr};
  const le_int32 limits[] = {1, 2};
  pl_fontRuns* font_runs = libicu_pl_openFontRuns(fonts, limits, 2);
  ASSERT_NE(font_runs, nullptr);
  EXPECT_EQ(libicu_pl_getFontRunFont(font_runs, 1), nullptr);
  EXPECT_EQ(libicu_pl_addFontRun(font_runs, nullptr, 3), -1);
  EXPECT_EQ(libicu_pl_getFontRunCount(font_runs), 2);
  libicu_pl_closeFontRuns(font_runs);

  // A locale name is copied, up to 255 characters; a null one is refused,
  // also when opening.
  const std::string longest(255, 'a'), too_long(256, 'a');
  pl_localeRuns* locale_runs = libicu_pl_openEmptyLocaleRuns(1);
  ASSERT_NE(locale_runs, nullptr);
  EXPECT_EQ(libicu_pl_addLocaleRun(locale_runs, longest.c_str(), 1), 0);
  EXPECT_EQ(libicu_pl_getLocaleRunLocale(locale_runs, 0), longest);
  EXPECT_EQ(libicu_pl_addLocaleRun(locale_runs, too_long.c_str(), 2), -1);
  EXPECT_EQ(libicu_pl_addLocaleRun(locale_runs, nullptr, 2), -1);
  EXPECT_EQ(libicu_pl_getLocaleRunCount(locale_runs), 1);
  libicu_pl_closeLocaleRuns(locale_runs);
  const char* locales[] = {"ar", nullptr};
  EXPECT_EQ(libicu_pl_openLocaleRuns(locales, limits, 2), nullptr);
}

TEST(LibicuUnit, ChecksTheLinkedVersion) {
  testkit_units units{TESTKIT_SPINE, TESTKIT_UNIT(libicu)};
  ASSERT_TRUE(units.ok());
  EXPECT_STREQ(libicu_runtime_version(), libicu_compiled_version());
  EXPECT_EQ(libicu_unit_takeoff(), 0);
}

}  // namespace
