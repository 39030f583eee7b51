// Trace output of whole runtime objects: Unicode strings, byte strings, byte
// streams and calendar date-times, each turned into a 7-bit text and traced
// as one piece through callout_string (see callout.h: this build has no sink).
// Bad arguments trace one of the error texts "[calloutext: input error]",
// "[calloutext: memory error]" or "[calloutext: process error]" instead; no
// routine stops or changes its caller. The end-of-line flag comes last.
#pragma once

#include <cstdint>

#include "calltime/calltime.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(calloutext);

// The string's log form (ASCII as itself, other code points as 'U+HH..').
void calloutext_ustring(ustring_object_t string, int end_of_line);
// The byte string as two upper-case hexadecimal digits per byte.
void calloutext_mstring_bit_str(mstring_object_t string, int end_of_line);
// The byte string as text: TAB, LF and 0x20..0x7E as themselves, any other
// byte as '0xHH'.
void calloutext_mstring_ascii_text(mstring_object_t string, int end_of_line);
// As calloutext_mstring_ascii_text for a string of hexadecimal digit pairs;
// any other string is an input error.
void calloutext_mstring_hex_str(mstring_object_t string, int end_of_line);
// The whole content of the stream as text; its position is left as it was.
// 1, or 0 for a handle that is not a stream or when the content cannot be
// copied (above 4 MiB, or no memory).
int calloutext_mstream_ascii_text(mstream_object_t stream, int end_of_line);
// "DD-Mon-YYYY hh:mm:ss (UTC)" or "(Local)" by `utc`; an input error for a
// null or invalid record.
void calloutext_datetime(const calltime_datetime_t* datetime, int utc, int end_of_line);

// The formatter behind calloutext_datetime: writes the text and a terminator
// into `buffer` (at least 32 bytes) and its length (without terminator) to
// *length when not null. 1, or 0 with nothing written for a null or invalid
// record, a null buffer or a size below 32.
int calloutext_format_datetime(const calltime_datetime_t* datetime, int utc, char* buffer, uint32_t size,
                               uint32_t* length);
