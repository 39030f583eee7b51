// C strings and number formatting: null-safe wrappers over the C library's
// string functions, ASCII character classes, a string-to-integer converter
// and fixed formatters. Nothing here allocates, keeps state or depends on the
// locale; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(callstr);

// --- string wrappers: each refuses a null pointer by its result --------------

// strcpy / strncpy / strcat / strncat: the destination, null when either
// pointer is null (nothing written).
char* callstr_cpy(char* destination, const char* source);
char* callstr_ncpy(char* destination, const char* source, size_t count);
char* callstr_cat(char* destination, const char* source);
char* callstr_ncat(char* destination, const char* source, size_t count);
// Length in bytes; -1 for a null pointer.
int64_t callstr_len(const char* text);
// -1, 0 or 1 by byte order (over at most `count` bytes for the n forms; ASCII
// letters folded for the case forms); -2 when either pointer is null. Callers
// test the result against 0 only.
int callstr_cmp(const char* a, const char* b);
int callstr_ncmp(const char* a, const char* b, size_t count);
int callstr_casecmp(const char* a, const char* b);
int callstr_ncasecmp(const char* a, const char* b, size_t count);
// The first / last occurrence of the byte `c` (the terminator when c is 0);
// null when absent or for a null text.
const char* callstr_chr(const char* text, int c);
const char* callstr_rchr(const char* text, int c);
// The first occurrence of `pattern` in `text`; null when absent or either is null.
const char* callstr_str(const char* text, const char* pattern);

// --- ASCII character classes: 1 or 0; codes of 128 and above answer 0 --------

int callstr_isspace(uint32_t code);   // TAB, LF, VT, FF, CR, space
int callstr_isdigit(uint32_t code);   // 0-9
int callstr_isxdigit(uint32_t code);  // 0-9, a-f, A-F
int callstr_isalpha(uint32_t code);   // A-Z, a-z
int callstr_isalnum(uint32_t code);   // digits and ASCII letters
int callstr_isprint(uint32_t code);   // 0x20..0x7E
int callstr_isupper(uint32_t code);   // A-Z
// code + 32 for A-Z; any other code unchanged.
uint32_t callstr_tolower(uint32_t code);

// Reads a signed 32-bit integer from `text`: white space, one optional sign,
// then digits of `base` (2..36, or 0: "0x" prefix for 16, a leading "0" for 8,
// else 10; base 16 also skips a "0x" prefix). A value out of range is clamped
// to INT32_MAX / INT32_MIN and *end then points at the digit that overflowed.
// Otherwise *end points after the last digit, or at `text` itself when no digit
// was read (result 0). A null text or a base of 1, below 0 or above 36 gives 0
// with *end untouched. `end` may be null.
int32_t callstr_tolong(const char* text, const char** end, int base);

// --- formatters ---------------------------------------------------------------
//
// Each writes the text of one value and a terminating 0 into `buffer` of
// `size` bytes, stores the text's length (without the terminator) in *length
// when `length` is not null, and returns the buffer. Null, with nothing
// written, for a null buffer or a size below the formatter's minimum (in
// brackets, terminator included).

// Decimal, "-" before a negative value, no "+" and no padding [7, 6, 12, 11,
// 21, 21, 21].
char* callstr_format_int16(int16_t value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_uint16(uint16_t value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_int32(int32_t value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_uint32(uint32_t value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_int64(int64_t value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_uint64(uint64_t value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_size(uint64_t value, char* buffer, uint32_t size, uint32_t* length);
// Exactly 8 / 16 upper-case hexadecimal digits, no prefix [11, 21].
char* callstr_format_uint32_hex(uint32_t value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_uint64_hex(uint64_t value, char* buffer, uint32_t size, uint32_t* length);
// "NULL", or "0x" and 16 upper-case hexadecimal digits [21].
char* callstr_format_pvoid(void* value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_cpvoid(const void* value, char* buffer, uint32_t size, uint32_t* length);
// Exactly 2 upper-case hexadecimal digits [3].
char* callstr_format_byte(uint8_t value, char* buffer, uint32_t size, uint32_t* length);
// The byte itself when it is 0x20..0x7E, else a backslash and 2 upper-case
// hexadecimal digits [4].
char* callstr_format_char(uint8_t value, char* buffer, uint32_t size, uint32_t* length);
// "False" for 0, "True" for 1, "?" for anything else [6].
char* callstr_format_bool(int value, char* buffer, uint32_t size, uint32_t* length);
// The exact value as M*2^E with the integer mantissa M (hidden bit included)
// and the binary exponent E, e.g. 1.0f as 8388608*2^-23; "+Inf", "-Inf",
// "NaN", "+0", "-0", and "[IEEE 754 unnormalized]" for a subnormal [24, 26].
char* callstr_format_float(float value, char* buffer, uint32_t size, uint32_t* length);
char* callstr_format_double(double value, char* buffer, uint32_t size, uint32_t* length);
// Scientific form with a sign, one digit, ".", eight digits, "e", a sign and
// at least two exponent digits, e.g. +1.23456780e+04; zero as +0.00000000e+00
// or -0.00000000e+00, the other special values as callstr_format_double [26].
char* callstr_format_double_approx(double value, char* buffer, uint32_t size, uint32_t* length);
