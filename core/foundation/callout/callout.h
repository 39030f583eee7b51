// Trace output: every module's one way to write diagnostic text, one piece at
// a time (a C string or a single number). A piece is cut after 1,024 bytes and
// escaped: bytes 0x20..0x7E, TAB and LF stay, any other byte becomes
// 'xHH' (apostrophe, "x", two upper-case hexadecimal digits, apostrophe). The
// raw variant escapes TAB and LF too.
//
// This build writes trace text to no sink: each routine formats its piece in a
// stack area and drops it, so tracing never changes what its caller does. The
// end-of-line flag (1 on the last piece of a line) is accepted and ignored.
// Every routine is reentrant, uses no heap and may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(callout);

constexpr uint32_t callout_piece_max = 1024;
// The widest escape is 5 characters per byte.
constexpr uint32_t callout_area_size = callout_piece_max * 5;

// A C string (null or empty: nothing), with the escape rule / the raw rule.
void callout_string(const char* text, int end_of_line);
void callout_string_raw(const char* text);

// One number in the text of the matching callstr_format_* function: decimal
// integers, "0x" and 16 hexadecimal digits or "NULL" for pointers,
// "True"/"False"/"?" for truth values, the exact M*2^E form for a float and
// the scientific form for a double.
void callout_int16(int16_t value, int end_of_line);
void callout_uint16(uint16_t value, int end_of_line);
void callout_int32(int32_t value, int end_of_line);
void callout_uint32(uint32_t value, int end_of_line);
void callout_int64(int64_t value, int end_of_line);
void callout_uint64(uint64_t value, int end_of_line);
void callout_size(uint64_t value, int end_of_line);
void callout_pvoid(void* value, int end_of_line);
void callout_cpvoid(const void* value, int end_of_line);
void callout_bool(int value, int end_of_line);
void callout_float(float value, int end_of_line);
void callout_double(double value, int end_of_line);

// These write nothing in any build.
void callout_char(char value, int end_of_line);
void callout_byte(uint8_t value, int end_of_line);
void callout_quote();
void callout_space();
void callout_eol();
void callout_sequence_enter();
void callout_sequence_leave();

// "[ERROR in <module>::<function>()] <message>", each of the three strings a
// piece of its own; nothing when any of them is null.
void callout_critical_error(const char* module, const char* function, const char* message);

// The formatter behind every routine: writes the first 1,024 bytes of `text`
// under the escape rule (`raw` set: the raw rule) into `area`, which holds at
// least callout_area_size bytes, and returns the number of bytes written (no
// terminator). 0 for a null or empty text or a null area.
uint32_t callout_format_piece(const char* text, int raw, char* area);
