// The text engine's only road to the Unicode library and to the paragraph
// layout: one forward per function the engine may call, and the unit that
// checks the library's version at takeoff.
//
// The Unicode library is shared with the desktop toolkit in this process: the
// unit installs no memory or mutex hooks and never cleans the library up.
#pragma once

#include "libicu/le_extfont.h"
#include "libicu/le_font.h"
#include "libicu/playout.h"
#include "libicu/script_run.h"
#include "platform/platform.h"

ZPRT_UNIT_DECLARE(libicu);

// The version of the Unicode library linked at run time, and the one this
// unit was compiled against ("72.1").
const char* libicu_runtime_version();
const char* libicu_compiled_version();

// Forwards, each to the function of the same name without the prefix (script
// runs go to the script-run iterator).

scriptrun_t* libicu_uscript_openRun(const UChar* text, int32_t length, UErrorCode* status);
void libicu_uscript_closeRun(scriptrun_t* run);
void libicu_uscript_resetRun(scriptrun_t* run);
void libicu_uscript_setRunText(scriptrun_t* run, const UChar* text, int32_t length, UErrorCode* status);
bool libicu_uscript_nextRun(scriptrun_t* run, int32_t* start, int32_t* limit, UScriptCode* script);
bool libicu_pl_isComplex(const UChar* chars, le_int32 count);
pl_paragraph* libicu_pl_create(const UChar* chars, le_int32 count, const pl_fontRuns* fontRuns, const pl_valueRuns* levelRuns, const pl_valueRuns* scriptRuns, const pl_localeRuns* localeRuns, UBiDiLevel paragraphLevel, bool vertical, LEErrorCode* status);
void libicu_pl_close(pl_paragraph* paragraph);
void libicu_pl_releaseFaces();
void libicu_pl_prepareLocale(const char* locale);
void libicu_pl_setSpaceRunReuse(bool on);
UBiDiLevel libicu_pl_getParagraphLevel(pl_paragraph* paragraph);
UBiDiDirection libicu_pl_getTextDirection(pl_paragraph* paragraph);
le_int32 libicu_pl_getAscent(const pl_paragraph* paragraph);
le_int32 libicu_pl_getDescent(const pl_paragraph* paragraph);
le_int32 libicu_pl_getLeading(const pl_paragraph* paragraph);
void libicu_pl_reflow(pl_paragraph* paragraph);
pl_line* libicu_pl_nextLine(pl_paragraph* paragraph, float width);
void libicu_pl_closeLine(pl_line* line);
le_int32 libicu_pl_countLineRuns(const pl_line* line);
le_int32 libicu_pl_getLineAscent(const pl_line* line);
le_int32 libicu_pl_getLineDescent(const pl_line* line);
le_int32 libicu_pl_getLineLeading(const pl_line* line);
le_int32 libicu_pl_getLineWidth(const pl_line* line);
const pl_visualRun* libicu_pl_getLineVisualRun(const pl_line* line, le_int32 run);
const LEFontInstance* libicu_pl_getVisualRunFont(const pl_visualRun* run);
UBiDiDirection libicu_pl_getVisualRunDirection(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunGlyphCount(const pl_visualRun* run);
const LEGlyphID* libicu_pl_getVisualRunGlyphs(const pl_visualRun* run);
const float* libicu_pl_getVisualRunPositions(const pl_visualRun* run);
const le_int32* libicu_pl_getVisualRunGlyphToCharMap(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunAscent(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunDescent(const pl_visualRun* run);
le_int32 libicu_pl_getVisualRunLeading(const pl_visualRun* run);
pl_fontRuns* libicu_pl_openFontRuns(const LEFontInstance* const* fonts, const le_int32* limits, le_int32 count);
pl_fontRuns* libicu_pl_openEmptyFontRuns(le_int32 capacity);
void libicu_pl_closeFontRuns(pl_fontRuns* runs);
le_int32 libicu_pl_getFontRunCount(const pl_fontRuns* runs);
void libicu_pl_resetFontRuns(pl_fontRuns* runs);
le_int32 libicu_pl_getFontRunLastLimit(const pl_fontRuns* runs);
le_int32 libicu_pl_getFontRunLimit(const pl_fontRuns* runs, le_int32 run);
const LEFontInstance* libicu_pl_getFontRunFont(const pl_fontRuns* runs, le_int32 run);
le_int32 libicu_pl_addFontRun(pl_fontRuns* runs, const LEFontInstance* value, le_int32 limit);
pl_valueRuns* libicu_pl_openValueRuns(le_int32 const* values, const le_int32* limits, le_int32 count);
pl_valueRuns* libicu_pl_openEmptyValueRuns(le_int32 capacity);
void libicu_pl_closeValueRuns(pl_valueRuns* runs);
le_int32 libicu_pl_getValueRunCount(const pl_valueRuns* runs);
void libicu_pl_resetValueRuns(pl_valueRuns* runs);
le_int32 libicu_pl_getValueRunLastLimit(const pl_valueRuns* runs);
le_int32 libicu_pl_getValueRunLimit(const pl_valueRuns* runs, le_int32 run);
le_int32 libicu_pl_getValueRunValue(const pl_valueRuns* runs, le_int32 run);
le_int32 libicu_pl_addValueRun(pl_valueRuns* runs, le_int32 value, le_int32 limit);
pl_localeRuns* libicu_pl_openLocaleRuns(const char* const* locales, const le_int32* limits, le_int32 count);
pl_localeRuns* libicu_pl_openEmptyLocaleRuns(le_int32 capacity);
void libicu_pl_closeLocaleRuns(pl_localeRuns* runs);
le_int32 libicu_pl_getLocaleRunCount(const pl_localeRuns* runs);
void libicu_pl_resetLocaleRuns(pl_localeRuns* runs);
le_int32 libicu_pl_getLocaleRunLastLimit(const pl_localeRuns* runs);
le_int32 libicu_pl_getLocaleRunLimit(const pl_localeRuns* runs, le_int32 run);
const char* libicu_pl_getLocaleRunLocale(const pl_localeRuns* runs, le_int32 run);
le_int32 libicu_pl_addLocaleRun(pl_localeRuns* runs, const char* value, le_int32 limit);
LEFontInstance* libicu_le_extfontCreate(const ExternalCallBack* table, LEErrorCode* status);
void libicu_le_extfontDestroy(LEFontInstance* instance);
