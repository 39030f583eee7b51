// Paragraphs: building one from its text and run lists (BiDi levels, style
// runs where font, level, script or locale changes, each shaped, and the
// logical glyph order lines are broken on), and what is asked of it. The
// block layout calls these through libicu's wrappers; lines are cut from a
// paragraph in playout_lines.cpp.
#include "libicu/playout.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "libicu/playout_private.h"
#include "libicu/script_run.h"

using namespace playout_private;

namespace {

// True when every level of `text` at paragraph level 0 is 0, as the BiDi
// algorithm would find: no right-to-left or Arabic letter, no Arabic
// number, no embedding, override or isolate control.
bool internal_is_plain_ltr(const UChar* text, le_int32 count) {
  for (le_int32 i = 0; i < count;) {
    UChar32 c;
    U16_NEXT(text, i, count, c);
    switch (u_charDirection(c)) {
      case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_ARABIC_NUMBER: case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_LEFT_TO_RIGHT_OVERRIDE: case U_RIGHT_TO_LEFT_EMBEDDING: case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_POP_DIRECTIONAL_FORMAT: case U_LEFT_TO_RIGHT_ISOLATE: case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE: case U_POP_DIRECTIONAL_ISOLATE:
        return false;
      default:
        break;
    }
  }
  return true;
}

// Walks one run list alongside the text.
template <class Runs>
struct internal_cursor {
  const Runs* runs;
  le_int32 index = 0;
  le_int32 limit_at(le_int32 position) {
    while (runs != nullptr && index < runs->limits.size() && runs->limits[index] <= position) ++index;
    return runs == nullptr || index >= runs->limits.size() ? INT32_MAX : runs->limits[index];
  }
};

// Fills the logical glyph order and the character-to-glyph maps.
bool internal_index_glyphs(pl_paragraph* p) {
  le_int32 total = 0;
  for (le_int32 r = 0; r < p->runs.size(); ++r) {
    p->runs[r].glyph_base = total;
    if (p->runs[r].glyph_count > INT32_MAX - total) return false;
    total += p->runs[r].glyph_count;
  }
  const le_int32 n = p->count();
  if (!p->widths.resize(total) || !p->glyph_chars.resize(total) || !p->char_min_glyph.resize(n, total) ||
      !p->char_max_glyph.resize(n, -1)) {
    return false;
  }
  for (le_int32 r = 0; r < p->runs.size(); ++r) {
    const internal_style_run& run = p->runs[r];
    for (le_int32 i = 0; i < run.glyph_count; ++i) {
      // Right-to-left runs come out of shaping in visual order; breaking needs logical.
      const le_int32 logical = run.glyph_base + ((run.level & 1) != 0 ? run.glyph_count - 1 - i : i);
      p->widths[logical] = run.pens[i + 1] - run.pens[i];
      le_int32 ch = run.chars[i];
      if (ch < 0 || ch >= n) ch = run.start;
      p->glyph_chars[logical] = ch;
      if (logical < p->char_min_glyph[ch]) p->char_min_glyph[ch] = logical;
      if (logical > p->char_max_glyph[ch]) p->char_max_glyph[ch] = logical;
    }
  }
  // A character without a glyph of its own (inside a ligature, a trailing
  // surrogate) shares the glyphs of the character before it, or after it at
  // the start of the text.
  for (le_int32 c = 1; c < n; ++c) {
    if (p->char_max_glyph[c] < 0) {
      p->char_min_glyph[c] = p->char_min_glyph[c - 1];
      p->char_max_glyph[c] = p->char_max_glyph[c - 1];
    }
  }
  for (le_int32 c = n - 2; c >= 0; --c) {
    if (p->char_max_glyph[c] < 0) {
      p->char_min_glyph[c] = p->char_min_glyph[c + 1];
      p->char_max_glyph[c] = p->char_max_glyph[c + 1];
    }
  }
  return true;
}

bool internal_build(pl_paragraph* p, const UChar* chars, le_int32 count, const pl_fontRuns* fonts,
                    const pl_valueRuns* levels, const pl_valueRuns* scripts, const pl_localeRuns* locales,
                    UBiDiLevel paragraph_level, LEErrorCode* status) {
  *status = LE_MEMORY_ALLOCATION_ERROR;
  if (!p->text.resize(count)) return false;
  platform_memcpy(p->text.data(), chars, static_cast<size_t>(count) * sizeof(UChar));

  UErrorCode error = U_ZERO_ERROR;
  const bool plain = paragraph_level == 0 && levels == nullptr && internal_is_plain_ltr(p->text.data(), count);
  if (!plain) {
    p->bidi = internal_take_bidi();
    p->line_bidi = internal_take_bidi();
    if (p->bidi == nullptr || p->line_bidi == nullptr) return false;
  }
  UBiDiLevel* explicit_levels = nullptr;
  if (levels != nullptr) {
    if (!p->explicit_levels.resize(count)) return false;
    internal_cursor<pl_valueRuns> at{levels};
    for (le_int32 c = 0; c < count; ++c) {
      at.limit_at(c);
      const le_int32 level = levels->values[at.index];
      p->explicit_levels[c] = static_cast<UBiDiLevel>(level < 0 ? 0 : (level > UBIDI_MAX_EXPLICIT_LEVEL ? UBIDI_MAX_EXPLICIT_LEVEL : level));
    }
    explicit_levels = p->explicit_levels.data();
  }
  if (!plain) ubidi_setPara(p->bidi, p->text.data(), count, paragraph_level, explicit_levels, &error);
  if (U_FAILURE(error)) {
    *status = error == U_MEMORY_ALLOCATION_ERROR ? LE_MEMORY_ALLOCATION_ERROR : LE_ILLEGAL_ARGUMENT_ERROR;
    return false;
  }

  // Scripts from the iterator when the caller gives none.
  pl_valueRuns* own_scripts = nullptr;
  if (scripts == nullptr) {
    own_scripts = libicu_pl_openEmptyValueRuns(8);
    scriptrun_t* iterator = own_scripts != nullptr ? scriptrun_open(p->text.data(), count, &error) : nullptr;
    int32_t start = 0, limit = 0;
    UScriptCode code = USCRIPT_COMMON;
    bool ok = iterator != nullptr;
    while (ok && scriptrun_next(iterator, &start, &limit, &code))
      ok = libicu_pl_addValueRun(own_scripts, code, limit) >= 0;
    scriptrun_close(iterator);
    if (!ok) {
      libicu_pl_closeValueRuns(own_scripts);
      return false;
    }
    scripts = own_scripts;
  }

  // Mostly a glyph a character: the store grows if the guess falls short.
  if (count < INT32_MAX / 8) p->run_store.reserve(5 * count + 64);
  // Style runs: where any of font, level, script or locale changes.
  internal_cursor<pl_fontRuns> font_at{fonts};
  internal_cursor<pl_valueRuns> script_at{scripts};
  internal_cursor<pl_localeRuns> locale_at{locales};
  // The BiDi runs in logical order: asking for the run at each style run
  // would walk the runs from the first every time.
  struct bidi_run {
    le_int32 start, limit;
  };
  internal_buffer<bidi_run> bidi_runs;
  const int32_t bidi_count = plain ? 0 : ubidi_countRuns(p->bidi, &error);
  if (U_FAILURE(error) || !bidi_runs.resize(bidi_count)) {
    libicu_pl_closeValueRuns(own_scripts);
    return false;
  }
  for (int32_t v = 0; v < bidi_count; ++v) {
    int32_t run_start = 0, length = 0;
    ubidi_getVisualRun(p->bidi, v, &run_start, &length);
    bidi_runs[v] = {run_start, run_start + length};
  }
  std::sort(bidi_runs.data(), bidi_runs.data() + bidi_count,
            [](const bidi_run& a, const bidi_run& b) { return a.start < b.start; });
  bool ok = true;
  for (le_int32 start = 0, at = 0; ok && start < count;) {
    int32_t bidi_limit = count;
    UBiDiLevel level = 0;
    if (!plain) {
      while (at < bidi_count && bidi_runs[at].limit <= start) ++at;
      if (at < bidi_count) bidi_limit = bidi_runs[at].limit;
      level = ubidi_getLevelAt(p->bidi, start);
    }
    le_int32 limit = bidi_limit;
    limit = std::min(limit, font_at.limit_at(start));
    limit = std::min(limit, script_at.limit_at(start));
    limit = std::min(limit, locale_at.limit_at(start));
    limit = std::min(limit, count);
    internal_style_run run{};
    run.start = start;
    run.limit = limit;
    run.font = fonts->values[font_at.index];
    run.level = level;
    run.script = scripts->values[script_at.index];
    run.locale = locales != nullptr ? locales->values[locale_at.index] : nullptr;
    ok = p->runs.push(run) && internal_shape(p, &p->runs[p->runs.size() - 1]);
    start = limit;
  }
  libicu_pl_closeValueRuns(own_scripts);
  for (le_int32 r = 0; ok && r < p->runs.size(); ++r) internal_point_run(p, &p->runs[r]);
  if (!ok || !internal_index_glyphs(p)) return false;
  internal_metrics(fonts->values.size(), [fonts](le_int32 i) { return fonts->values[i]; }, &p->ascent, &p->descent,
                   &p->leading);
  *status = LE_NO_ERROR;
  return true;
}

}  // namespace

pl_paragraph* libicu_pl_create(const UChar* chars, le_int32 count, const pl_fontRuns* fontRuns,
                               const pl_valueRuns* levelRuns, const pl_valueRuns* scriptRuns,
                               const pl_localeRuns* localeRuns, UBiDiLevel paragraphLevel, bool vertical,
                               LEErrorCode* status) {
  if (status == nullptr) return nullptr;
  if (chars == nullptr || count <= 0 || fontRuns == nullptr || vertical || !fontRuns->covers(count) ||
      (levelRuns != nullptr && !levelRuns->covers(count)) || (scriptRuns != nullptr && !scriptRuns->covers(count)) ||
      (localeRuns != nullptr && !localeRuns->covers(count))) {
    *status = LE_ILLEGAL_ARGUMENT_ERROR;
    return nullptr;
  }
  for (le_int32 i = 0; i < fontRuns->values.size(); ++i) {
    if (fontRuns->values[i] == nullptr) {
      *status = LE_ILLEGAL_ARGUMENT_ERROR;
      return nullptr;
    }
  }
  pl_paragraph* p = internal_new<pl_paragraph>();
  if (p == nullptr) {
    *status = LE_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  if (!internal_build(p, chars, count, fontRuns, levelRuns, scriptRuns, localeRuns, paragraphLevel, status)) {
    internal_delete(p);
    return nullptr;
  }
  return p;
}

void libicu_pl_close(pl_paragraph* paragraph) { internal_delete(paragraph); }

bool libicu_pl_isComplex(const UChar* chars, le_int32 count) {
  if (chars == nullptr) return false;
  for (le_int32 i = 0; i < count;) {
    UChar32 c;
    U16_NEXT(chars, i, count, c);
    const UCharDirection direction = u_charDirection(c);
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC || direction == U_RIGHT_TO_LEFT_EMBEDDING ||
        direction == U_RIGHT_TO_LEFT_OVERRIDE || direction == U_RIGHT_TO_LEFT_ISOLATE) {
      return true;
    }
    // Marks and scripts beyond the simple alphabets need shaping.
    const int8_t category = u_charType(c);
    if (category == U_NON_SPACING_MARK || category == U_COMBINING_SPACING_MARK || category == U_ENCLOSING_MARK) {
      return true;
    }
    UErrorCode error = U_ZERO_ERROR;
    switch (uscript_getScript(c, &error)) {
      case USCRIPT_COMMON: case USCRIPT_INHERITED: case USCRIPT_LATIN: case USCRIPT_GREEK: case USCRIPT_CYRILLIC:
      case USCRIPT_ARMENIAN: case USCRIPT_GEORGIAN: case USCRIPT_HAN: case USCRIPT_HIRAGANA: case USCRIPT_KATAKANA:
      case USCRIPT_BOPOMOFO: case USCRIPT_HANGUL: case USCRIPT_ETHIOPIC: case USCRIPT_CHEROKEE: case USCRIPT_YI:
        break;
      default:
        return true;
    }
  }
  return false;
}

UBiDiLevel libicu_pl_getParagraphLevel(pl_paragraph* paragraph) {
  return paragraph == nullptr || paragraph->bidi == nullptr ? 0 : ubidi_getParaLevel(paragraph->bidi);
}

UBiDiDirection libicu_pl_getTextDirection(pl_paragraph* paragraph) {
  return paragraph == nullptr || paragraph->bidi == nullptr ? UBIDI_LTR : ubidi_getDirection(paragraph->bidi);
}

le_int32 libicu_pl_getAscent(const pl_paragraph* paragraph) { return paragraph == nullptr ? 0 : paragraph->ascent; }
le_int32 libicu_pl_getDescent(const pl_paragraph* paragraph) { return paragraph == nullptr ? 0 : paragraph->descent; }
le_int32 libicu_pl_getLeading(const pl_paragraph* paragraph) { return paragraph == nullptr ? 0 : paragraph->leading; }

void libicu_pl_reflow(pl_paragraph* paragraph) {
  if (paragraph != nullptr) paragraph->line_start = paragraph->line_end = 0;
}
