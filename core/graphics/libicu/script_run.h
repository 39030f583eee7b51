// Script runs of UTF-16 text: maximal runs of one script, where Common and
// Inherited characters join the run around them and a closing bracket takes
// the script of its opening one.
#pragma once

#include <cstdint>

#include <unicode/uscript.h>

struct scriptrun_t;

// A new iterator over `text` (kept by reference, `length` units); null on a
// null text with a non-zero length, or when memory runs out.
scriptrun_t* scriptrun_open(const UChar* text, int32_t length, UErrorCode* status);
void scriptrun_close(scriptrun_t* run);
// Starts again from the first unit of the same text.
void scriptrun_reset(scriptrun_t* run);
// Points the iterator at another text, from its start.
void scriptrun_set_text(scriptrun_t* run, const UChar* text, int32_t length, UErrorCode* status);
// The next run: its start and limit in UTF-16 units and its script. false at
// the end of the text. A surrogate pair is never split.
bool scriptrun_next(scriptrun_t* run, int32_t* start, int32_t* limit, UScriptCode* script);
