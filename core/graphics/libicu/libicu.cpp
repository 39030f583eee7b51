#include "libicu/libicu.h"

#include <unicode/uversion.h>

#include "platform/unit.h"

namespace {

unit_flag internal_flag;
char internal_runtime_version[U_MAX_VERSION_STRING_LENGTH];

// Same major version, and the linked library not older than the headers.
bool internal_version_fits() {
  UVersionInfo linked;
  u_getVersion(linked);
  u_versionToString(linked, internal_runtime_version);
  UVersionInfo compiled;
  u_versionFromString(compiled, U_ICU_VERSION);
  return linked[0] == compiled[0] && platform_memcmp(linked, compiled, sizeof linked) >= 0;
}

}  // namespace

int libicu_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (!internal_version_fits()) return false;
    // Proves that the layout allocates.
    pl_localeRuns* probe = pl_openEmptyLocaleRuns(1024);
    if (probe == nullptr) return false;
    pl_closeLocaleRuns(probe);
    return pl_takeoff();
  });
}

void libicu_unit_landing() { internal_flag.landing(pl_landing); }
int libicu_unit_is_cruising() { return internal_flag.is_cruising(); }

const char* libicu_runtime_version() {
  internal_version_fits();
  return internal_runtime_version;
}
const char* libicu_compiled_version() { return U_ICU_VERSION; }


scriptrun_t* libicu_uscript_openRun(const UChar* text, int32_t length, UErrorCode* status) { return scriptrun_open(text, length, status); }
void libicu_uscript_closeRun(scriptrun_t* run) { scriptrun_close(run); }
void libicu_uscript_resetRun(scriptrun_t* run) { scriptrun_reset(run); }
void libicu_uscript_setRunText(scriptrun_t* run, const UChar* text, int32_t length, UErrorCode* status) { scriptrun_set_text(run, text, length, status); }
bool libicu_uscript_nextRun(scriptrun_t* run, int32_t* start, int32_t* limit, UScriptCode* script) { return scriptrun_next(run, start, limit, script); }
bool libicu_pl_isComplex(const UChar* chars, le_int32 count) { return pl_isComplex(chars, count); }
pl_paragraph* libicu_pl_create(const UChar* chars, le_int32 count, const pl_fontRuns* fontRuns, const pl_valueRuns* levelRuns, const pl_valueRuns* scriptRuns, const pl_localeRuns* localeRuns, UBiDiLevel paragraphLevel, bool vertical, LEErrorCode* status) { return pl_create(chars, count, fontRuns, levelRuns, scriptRuns, localeRuns, paragraphLevel, vertical, status); }
void libicu_pl_close(pl_paragraph* paragraph) { pl_close(paragraph); }
void libicu_pl_releaseFaces() { pl_releaseFaces(); }
void libicu_pl_prepareLocale(const char* locale) { pl_prepareLocale(locale); }
void libicu_pl_setSpaceRunReuse(bool on) { pl_setSpaceRunReuse(on); }
UBiDiLevel libicu_pl_getParagraphLevel(pl_paragraph* paragraph) { return pl_getParagraphLevel(paragraph); }
UBiDiDirection libicu_pl_getTextDirection(pl_paragraph* paragraph) { return pl_getTextDirection(paragraph); }
le_int32 libicu_pl_getAscent(const pl_paragraph* paragraph) { return pl_getAscent(paragraph); }
le_int32 libicu_pl_getDescent(const pl_paragraph* paragraph) { return pl_getDescent(paragraph); }
le_int32 libicu_pl_getLeading(const pl_paragraph* paragraph) { return pl_getLeading(paragraph); }
void libicu_pl_reflow(pl_paragraph* paragraph) { pl_reflow(paragraph); }
pl_line* libicu_pl_nextLine(pl_paragraph* paragraph, float width) { return pl_nextLine(paragraph, width); }
void libicu_pl_closeLine(pl_line* line) { pl_closeLine(line); }
le_int32 libicu_pl_countLineRuns(const pl_line* line) { return pl_countLineRuns(line); }
le_int32 libicu_pl_getLineAscent(const pl_line* line) { return pl_getLineAscent(line); }
le_int32 libicu_pl_getLineDescent(const pl_line* line) { return pl_getLineDescent(line); }
le_int32 libicu_pl_getLineLeading(const pl_line* line) { return pl_getLineLeading(line); }
le_int32 libicu_pl_getLineWidth(const pl_line* line) { return pl_getLineWidth(line); }
const pl_visualRun* libicu_pl_getLineVisualRun(const pl_line* line, le_int32 run) { return pl_getLineVisualRun(line, run); }
const LEFontInstance* libicu_pl_getVisualRunFont(const pl_visualRun* run) { return pl_getVisualRunFont(run); }
UBiDiDirection libicu_pl_getVisualRunDirection(const pl_visualRun* run) { return pl_getVisualRunDirection(run); }
le_int32 libicu_pl_getVisualRunGlyphCount(const pl_visualRun* run) { return pl_getVisualRunGlyphCount(run); }
const LEGlyphID* libicu_pl_getVisualRunGlyphs(const pl_visualRun* run) { return pl_getVisualRunGlyphs(run); }
const float* libicu_pl_getVisualRunPositions(const pl_visualRun* run) { return pl_getVisualRunPositions(run); }
const le_int32* libicu_pl_getVisualRunGlyphToCharMap(const pl_visualRun* run) { return pl_getVisualRunGlyphToCharMap(run); }
le_int32 libicu_pl_getVisualRunAscent(const pl_visualRun* run) { return pl_getVisualRunAscent(run); }
le_int32 libicu_pl_getVisualRunDescent(const pl_visualRun* run) { return pl_getVisualRunDescent(run); }
le_int32 libicu_pl_getVisualRunLeading(const pl_visualRun* run) { return pl_getVisualRunLeading(run); }
pl_fontRuns* libicu_pl_openFontRuns(const LEFontInstance* const* fonts, const le_int32* limits, le_int32 count) { return pl_openFontRuns(fonts, limits, count); }
pl_fontRuns* libicu_pl_openEmptyFontRuns(le_int32 capacity) { return pl_openEmptyFontRuns(capacity); }
void libicu_pl_closeFontRuns(pl_fontRuns* runs) { pl_closeFontRuns(runs); }
le_int32 libicu_pl_getFontRunCount(const pl_fontRuns* runs) { return pl_getFontRunCount(runs); }
void libicu_pl_resetFontRuns(pl_fontRuns* runs) { pl_resetFontRuns(runs); }
le_int32 libicu_pl_getFontRunLastLimit(const pl_fontRuns* runs) { return pl_getFontRunLastLimit(runs); }
le_int32 libicu_pl_getFontRunLimit(const pl_fontRuns* runs, le_int32 run) { return pl_getFontRunLimit(runs, run); }
const LEFontInstance* libicu_pl_getFontRunFont(const pl_fontRuns* runs, le_int32 run) { return pl_getFontRunFont(runs, run); }
le_int32 libicu_pl_addFontRun(pl_fontRuns* runs, const LEFontInstance* value, le_int32 limit) { return pl_addFontRun(runs, value, limit); }
pl_valueRuns* libicu_pl_openValueRuns(le_int32 const* values, const le_int32* limits, le_int32 count) { return pl_openValueRuns(values, limits, count); }
pl_valueRuns* libicu_pl_openEmptyValueRuns(le_int32 capacity) { return pl_openEmptyValueRuns(capacity); }
void libicu_pl_closeValueRuns(pl_valueRuns* runs) { pl_closeValueRuns(runs); }
le_int32 libicu_pl_getValueRunCount(const pl_valueRuns* runs) { return pl_getValueRunCount(runs); }
void libicu_pl_resetValueRuns(pl_valueRuns* runs) { pl_resetValueRuns(runs); }
le_int32 libicu_pl_getValueRunLastLimit(const pl_valueRuns* runs) { return pl_getValueRunLastLimit(runs); }
le_int32 libicu_pl_getValueRunLimit(const pl_valueRuns* runs, le_int32 run) { return pl_getValueRunLimit(runs, run); }
le_int32 libicu_pl_getValueRunValue(const pl_valueRuns* runs, le_int32 run) { return pl_getValueRunValue(runs, run); }
le_int32 libicu_pl_addValueRun(pl_valueRuns* runs, le_int32 value, le_int32 limit) { return pl_addValueRun(runs, value, limit); }
pl_localeRuns* libicu_pl_openLocaleRuns(const char* const* locales, const le_int32* limits, le_int32 count) { return pl_openLocaleRuns(locales, limits, count); }
pl_localeRuns* libicu_pl_openEmptyLocaleRuns(le_int32 capacity) { return pl_openEmptyLocaleRuns(capacity); }
void libicu_pl_closeLocaleRuns(pl_localeRuns* runs) { pl_closeLocaleRuns(runs); }
le_int32 libicu_pl_getLocaleRunCount(const pl_localeRuns* runs) { return pl_getLocaleRunCount(runs); }
void libicu_pl_resetLocaleRuns(pl_localeRuns* runs) { pl_resetLocaleRuns(runs); }
le_int32 libicu_pl_getLocaleRunLastLimit(const pl_localeRuns* runs) { return pl_getLocaleRunLastLimit(runs); }
le_int32 libicu_pl_getLocaleRunLimit(const pl_localeRuns* runs, le_int32 run) { return pl_getLocaleRunLimit(runs, run); }
const char* libicu_pl_getLocaleRunLocale(const pl_localeRuns* runs, le_int32 run) { return pl_getLocaleRunLocale(runs, run); }
le_int32 libicu_pl_addLocaleRun(pl_localeRuns* runs, const char* value, le_int32 limit) { return pl_addLocaleRun(runs, value, limit); }
LEFontInstance* libicu_le_extfontCreate(const ExternalCallBack* table, LEErrorCode* status) { return le_extfontCreate(table, status); }
void libicu_le_extfontDestroy(LEFontInstance* instance) { le_extfontDestroy(instance); }
