// The text engine's only road to the Unicode library and to the paragraph
// layout: a forward per script-run and font-bridge function the engine may
// call, the paragraph layout's own calls (playout.h), and the unit that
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
// runs go to the script-run iterator). The paragraph layout's calls are
// playout.h's own, under the unit's prefix.

scriptrun_t* libicu_uscript_openRun(const UChar* text, int32_t length, UErrorCode* status);
void libicu_uscript_closeRun(scriptrun_t* run);
void libicu_uscript_resetRun(scriptrun_t* run);
void libicu_uscript_setRunText(scriptrun_t* run, const UChar* text, int32_t length, UErrorCode* status);
bool libicu_uscript_nextRun(scriptrun_t* run, int32_t* start, int32_t* limit, UScriptCode* script);
LEFontInstance* libicu_le_extfontCreate(const ExternalCallBack* table, LEErrorCode* status);
void libicu_le_extfontDestroy(LEFontInstance* instance);
