// Paragraph layout: bidirectional reordering, line breaking and per-run
// shaping of UTF-16 text into lines of positioned glyphs, in visual order.
//
// Shaping is HarfBuzz's, with faces built from each font instance's tables
// and glyph functions from its mapping, advances and outline points, so that
// the glyphs use exactly the font instance's metrics. BiDi levels, line breaks
// and script properties come from ICU. Positions are pixels, x to the right,
// y downward.
#pragma once

#include <cstdint>

#include <unicode/ubidi.h>
#include <unicode/uscript.h>

#include "libicu/le_font.h"

struct pl_fontRuns;
struct pl_valueRuns;
struct pl_localeRuns;
struct pl_paragraph;
struct pl_line;
struct pl_visualRun;

// --- run lists: each run is a value and the limit (exclusive, in UTF-16
// units) where it ends; runs follow one another from 0 ---------------------------

// A list of the given runs, or an empty one with room for `capacity` runs
// (it grows as runs are added). Null when memory runs out.
pl_fontRuns* libicu_pl_openFontRuns(const LEFontInstance* const* fonts, const le_int32* limits, le_int32 count);
pl_fontRuns* libicu_pl_openEmptyFontRuns(le_int32 capacity);
void libicu_pl_closeFontRuns(pl_fontRuns* runs);
le_int32 libicu_pl_getFontRunCount(const pl_fontRuns* runs);
void libicu_pl_resetFontRuns(pl_fontRuns* runs);
// The limit of the last run; 0 for an empty list.
le_int32 libicu_pl_getFontRunLastLimit(const pl_fontRuns* runs);
// The limit / font of run `run`; -1 / null when out of range.
le_int32 libicu_pl_getFontRunLimit(const pl_fontRuns* runs, le_int32 run);
const LEFontInstance* libicu_pl_getFontRunFont(const pl_fontRuns* runs, le_int32 run);
// Appends a run; its index, or -1 when memory runs out or the arguments are bad.
le_int32 libicu_pl_addFontRun(pl_fontRuns* runs, const LEFontInstance* font, le_int32 limit);

pl_valueRuns* libicu_pl_openValueRuns(const le_int32* values, const le_int32* limits, le_int32 count);
pl_valueRuns* libicu_pl_openEmptyValueRuns(le_int32 capacity);
void libicu_pl_closeValueRuns(pl_valueRuns* runs);
le_int32 libicu_pl_getValueRunCount(const pl_valueRuns* runs);
void libicu_pl_resetValueRuns(pl_valueRuns* runs);
le_int32 libicu_pl_getValueRunLastLimit(const pl_valueRuns* runs);
le_int32 libicu_pl_getValueRunLimit(const pl_valueRuns* runs, le_int32 run);
le_int32 libicu_pl_getValueRunValue(const pl_valueRuns* runs, le_int32 run);
le_int32 libicu_pl_addValueRun(pl_valueRuns* runs, le_int32 value, le_int32 limit);

// Locale names ("sr_RS", "th") are copied.
pl_localeRuns* libicu_pl_openLocaleRuns(const char* const* locales, const le_int32* limits, le_int32 count);
pl_localeRuns* libicu_pl_openEmptyLocaleRuns(le_int32 capacity);
void libicu_pl_closeLocaleRuns(pl_localeRuns* runs);
le_int32 libicu_pl_getLocaleRunCount(const pl_localeRuns* runs);
void libicu_pl_resetLocaleRuns(pl_localeRuns* runs);
le_int32 libicu_pl_getLocaleRunLastLimit(const pl_localeRuns* runs);
le_int32 libicu_pl_getLocaleRunLimit(const pl_localeRuns* runs, le_int32 run);
const char* libicu_pl_getLocaleRunLocale(const pl_localeRuns* runs, le_int32 run);
le_int32 libicu_pl_addLocaleRun(pl_localeRuns* runs, const char* locale, le_int32 limit);

// --- paragraphs -----------------------------------------------------------------

// Lays out `count` units of `chars` (copied). The font runs must cover the
// text; level runs (explicit BiDi levels), script runs (ICU script codes) and
// locale runs are optional: without them the levels come from the BiDi
// algorithm at `paragraphLevel` (0, 1, or UBIDI_DEFAULT_LTR/RTL), the scripts
// from the script-run iterator and the language is undetermined. Vertical
// layout is not offered. Null with `status` set when the arguments are bad
// (LE_ILLEGAL_ARGUMENT_ERROR), a font has no usable tables
// (LE_MISSING_FONT_TABLE_ERROR) or memory runs out.
pl_paragraph* libicu_pl_create(const UChar* chars, le_int32 count, const pl_fontRuns* fontRuns,
                               const pl_valueRuns* levelRuns, const pl_valueRuns* scriptRuns,
                               const pl_localeRuns* localeRuns, UBiDiLevel paragraphLevel, bool vertical,
                               LEErrorCode* status);
void libicu_pl_close(pl_paragraph* paragraph);
// Whether a run of spaces copies the glyphs of an earlier run of as many
// spaces in the same font, direction, script and language instead of being
// shaped again (on unless turned off). For tests that compare the two.
void libicu_pl_setSpaceRunReuse(bool on);
// 1 when the text holds characters that need complex shaping or reordering.
bool libicu_pl_isComplex(const UChar* chars, le_int32 count);
UBiDiLevel libicu_pl_getParagraphLevel(pl_paragraph* paragraph);
UBiDiDirection libicu_pl_getTextDirection(pl_paragraph* paragraph);
// The largest ascent and descent of the fonts, and the leading that makes
// descent + leading the largest of the fonts' descent + leading.
le_int32 libicu_pl_getAscent(const pl_paragraph* paragraph);
le_int32 libicu_pl_getDescent(const pl_paragraph* paragraph);
le_int32 libicu_pl_getLeading(const pl_paragraph* paragraph);
// Releases the shaping faces kept for fonts with a face key (see
// ExternalCallBack), with the plans made for them. Call when no paragraph is
// being made and before the tables they read go; the unit calls it at landing.
void libicu_pl_releaseFaces();
// Makes HarfBuzz's language object for `locale` now. HarfBuzz adds each new
// language to a process-wide list on first use; call this for every locale
// the layout can be given, before threads shape, so that shaping only ever
// reads that list.
void libicu_pl_prepareLocale(const char* locale);
// The unit's takeoff and landing of what the layout keeps between paragraphs:
// the shaping faces, and BiDi objects and line-break iterators.
bool libicu_pl_takeoff();
void libicu_pl_landing();
// Starts the lines again from the first character.
void libicu_pl_reflow(pl_paragraph* paragraph);
// The next line no wider than `width` pixels (the whole rest when width <= 0),
// broken at a line-break opportunity; white space and control characters may
// hang past the width; with no opportunity the line is cut at the glyph that
// did not fit, and at least one glyph is taken. Null when no text remains or
// memory runs out. The caller closes the line.
pl_line* libicu_pl_nextLine(pl_paragraph* paragraph, float width);

// --- lines and their visual runs ----------------------------------------------------

void libicu_pl_closeLine(pl_line* line);
le_int32 libicu_pl_countLineRuns(const pl_line* line);
le_int32 libicu_pl_getLineAscent(const pl_line* line);
le_int32 libicu_pl_getLineDescent(const pl_line* line);
le_int32 libicu_pl_getLineLeading(const pl_line* line);
// The x where the last visual run ends.
le_int32 libicu_pl_getLineWidth(const pl_line* line);
// Visual run `run` (left to right); null when out of range. Valid while the line lives.
const pl_visualRun* libicu_pl_getLineVisualRun(const pl_line* line, le_int32 run);
const LEFontInstance* libicu_pl_getVisualRunFont(const pl_visualRun* run);
UBiDiDirection libicu_pl_getVisualRunDirection(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunGlyphCount(const pl_visualRun* run);
// Glyph ids in visual order; tabs, line ends and directional controls give the
// deleted glyph 0xFFFF, which has no advance.
const LEGlyphID* libicu_pl_getVisualRunGlyphs(const pl_visualRun* run);
// count + 1 (x, y) pairs: each glyph's origin, then where the run ends. The
// line's first run starts at x 0.
const float* libicu_pl_getVisualRunPositions(const pl_visualRun* run);
// For each glyph, the index (UTF-16 units) of its character in the paragraph text.
const le_int32* libicu_pl_getVisualRunGlyphToCharMap(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunAscent(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunDescent(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunLeading(const pl_visualRun* run);
