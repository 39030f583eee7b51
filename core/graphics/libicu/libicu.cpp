/*
 * Gates the text engine's use of ICU and forwards its script-run and font calls unchanged. Takeoff
 * checks the linked ICU version, then makes a trial allocation, and only then starts the paragraph
 * layout's kept state. The version check also fills the text buffer that the runtime version query
 * returns.
 */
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
  // UVersionInfo holds the major number first, so the byte comparison orders versions numerically:
  // against 72.1 headers, 72.2 passes, 72.0 fails here and 73.1 fails the major test.
  return linked[0] == compiled[0] && platform_memcmp(linked, compiled, sizeof linked) >= 0;
}

}  // namespace

int libicu_unit_takeoff() {
  return internal_flag.takeoff([] {
    if (!internal_version_fits()) return false;
    // Proves that the layout allocates.
    pl_localeRuns* probe = libicu_pl_openEmptyLocaleRuns(1024);
    if (probe == nullptr) return false;
    libicu_pl_closeLocaleRuns(probe);
    // Comes last so that a version mismatch or failed probe returns before the layout sets up
    // anything.
    return libicu_pl_takeoff();
  });
}

void libicu_unit_landing() { internal_flag.landing(libicu_pl_landing); }
int libicu_unit_is_cruising() { return internal_flag.is_cruising(); }

const char* libicu_runtime_version() {
  // Called only to fill the buffer, so the version is readable even before takeoff or after a
  // mismatch.
  internal_version_fits();
  return internal_runtime_version;
}
const char* libicu_compiled_version() { return U_ICU_VERSION; }

scriptrun_t* libicu_uscript_openRun(const UChar* text, int32_t length, UErrorCode* status) { return scriptrun_open(text, length, status); }
void libicu_uscript_closeRun(scriptrun_t* run) { scriptrun_close(run); }
void libicu_uscript_resetRun(scriptrun_t* run) { scriptrun_reset(run); }
void libicu_uscript_setRunText(scriptrun_t* run, const UChar* text, int32_t length, UErrorCode* status) { scriptrun_set_text(run, text, length, status); }
bool libicu_uscript_nextRun(scriptrun_t* run, int32_t* start, int32_t* limit, UScriptCode* script) { return scriptrun_next(run, start, limit, script); }
LEFontInstance* libicu_le_extfontCreate(const ExternalCallBack* table, LEErrorCode* status) { return le_extfontCreate(table, status); }
void libicu_le_extfontDestroy(LEFontInstance* instance) { le_extfontDestroy(instance); }
