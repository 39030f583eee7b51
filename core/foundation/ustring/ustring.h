// The library's text type: a string of 32-bit Unicode code points that only
// ever holds characters allowed in XML documents (see ustring_is_unicode_char),
// at most ustring_max_length of them, with 1-based positions (0: not found).
//
// Conventions: a bad handle is one that does not resolve to a live string;
// functions returning 1/0 give 0 for it, functions returning a length, position
// or count give -1. A call that returns 0 leaves every string as it was (the
// filters may only have reset the destination's minimum capacity to 0). Where
// a destination and a source are taken, they may be the same handle. A string
// must not be changed by two threads at once, nor read while it is changed.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(ustring);

using ustring_object_t = rootclass_object_t;

constexpr int32_t ustring_max_length = 0x100000;        // code points per string
constexpr uint32_t ustring_max_instances = 524288;      // live strings
constexpr int32_t ustring_capacity_step = 32;            // code points

// Code points exchanged with a caller's memory: `count` is the number of code
// points to load, or the capacity of the caller's array on save.
struct ustring_buffer_t {
  uint32_t count;
  uint32_t* items;
};

// --- life cycle ----------------------------------------------------------------

// A new empty string owned by the caller; 0 when the registry refuses.
ustring_object_t ustring_object_create();
// Releases the string's array and the string. 1, or 0 for a bad handle.
int ustring_object_destroy(ustring_object_t string);
// 1 when the handle resolves to a live string, else 0.
int ustring_object_is(ustring_object_t handle);
// Length and minimum capacity 0, array released. 1, 0 for a bad handle.
int ustring_clear(ustring_object_t string);
// Length 0; the array stays at the minimum capacity. 1, 0 for a bad handle.
int ustring_clear_keep_min_capacity(ustring_object_t string);
// For a string that held a secret: overwrites its whole array, the spare
// capacity past the length included, in a way the compiler may not drop, then
// clears as ustring_clear. 1, 0 for a bad handle.
int ustring_clear_secure(ustring_object_t string);

// --- size and capacity -----------------------------------------------------------

// Number of code points; -1 for a bad handle.
int32_t ustring_length(ustring_object_t string);
// 1 when the handle resolves and the string is empty; 0 otherwise.
int ustring_is_empty(ustring_object_t string);
// 1 when the handle resolves, n >= 0 and length + n <= ustring_max_length.
int ustring_can_extend(ustring_object_t string, int32_t n);
// Reserves room for n code points (rounded up to a multiple of 32; 0 removes
// the reservation): the array never shrinks below it. 0 when n exceeds
// ustring_max_length or the heap refuses (reservation unchanged).
int ustring_set_min_capacity(ustring_object_t string, uint32_t n);
// The stored (rounded) minimum capacity; -1 for a bad handle.
int32_t ustring_get_min_capacity(ustring_object_t string);

// Runtime fast path for readers: the code points of `string` and, through
// `length` (may be null), their number. The pointer is owned by the string and
// valid until it is next changed or destroyed; never null for a live string
// (an empty one gives a pointer to no items). Null, and -1 as the length, for a
// bad handle.
const uint32_t* ustring_get_data(ustring_object_t string, int32_t* length);
// Runtime fast path for writers that test every code point they write with
// ustring_is_unicode_char (the decoders): sets the length to `length`
// (0..ustring_max_length) and hands back the writable array in *items (null for
// length 0), valid until the string next changes. Code points below the old
// length are kept; the caller must write every new one. 1, or 0 with the
// string unchanged for a bad handle, a null `items`, a length out of range or a
// heap refusal.
int ustring_resize_for_write(ustring_object_t string, int32_t length, uint32_t** items);
// Writes code points through `fill`, with one handle lookup for the decoders
// that produce a whole string at once.
// `fill(items, room, context)` gets an array of at least `room` code points
// (null for a room of 0), writes its result from items[0] on (it may scribble
// on the rest of the room) and returns how many it wrote, at most `room`, or -1
// when it fails. Every code point written must pass ustring_is_unicode_char.
// 1 with that content and the minimum capacity at 0. 0 and the string emptied
// as ustring_clear when `fill` fails; 0 with the string unchanged for a bad
// handle, a null `fill`, a room outside 0..ustring_max_length or a heap
// refusal, in which cases `fill` is not called.
using ustring_fill_t = int32_t (*)(uint32_t* items, int32_t room, void* context);
int ustring_fill(ustring_object_t string, int32_t room, ustring_fill_t fill, void* context);

// --- copying and joining (destination first) -----------------------------------

// `destination` becomes equal to `source`. 1/0.
int ustring_full_copy(ustring_object_t destination, ustring_object_t source);
// Appends `source` (the same handle twice doubles the string). 1; 0 when the
// result would exceed ustring_max_length.
int ustring_concat(ustring_object_t destination, ustring_object_t source);
// `destination` becomes `count` code points of `source` from the 1-based
// `start`, clamped at the source's end. 0 for start <= 0; an empty range (empty
// source, count <= 0, start beyond the end) empties the destination and gives 1.
int ustring_copy(ustring_object_t destination, ustring_object_t source, int32_t start, int32_t count);
// Appends the range that ustring_copy would take; an empty range appends
// nothing and gives 1. 0 for start <= 0 or a result above ustring_max_length.
int ustring_concat_copy(ustring_object_t destination, ustring_object_t source, int32_t start, int32_t count);

// --- comparison (1 when equal; 0 otherwise and for bad handles) ------------------

// Same length and code points.
int ustring_same_value(ustring_object_t a, ustring_object_t b);
// As ustring_same_value with only A-Z folded to a-z on both sides.
int ustring_same_value_lcase(ustring_object_t a, ustring_object_t b);
// 1 when the NUL-terminated `text` holds exactly the string's code points, one
// byte each. 0 for a null text, or one holding a byte >= 0x80 or a control
// other than TAB, LF and CR.
int ustring_same_string(ustring_object_t string, const char* text);
// As ustring_same_string with A-Z folded to a-z on both sides.
int ustring_same_string_lcase(ustring_object_t string, const char* text);

// --- search (what is sought first) -----------------------------------------------

// Position of the first / last occurrence of `code_point`; 0 if absent; -1 for a
// bad handle.
int32_t ustring_char_pos(uint32_t code_point, ustring_object_t string);
int32_t ustring_char_pos_last(uint32_t code_point, ustring_object_t string);
// Occurrences of `code_point`; -1 for a bad handle.
int32_t ustring_char_count(uint32_t code_point, ustring_object_t string);
// Private-use characters in the string; -1 for a bad handle.
int32_t ustring_private_char_count(ustring_object_t string);
// Position in `searched` of the first / last occurrence of `needle`; 0 when
// either is empty or there is none; 1 when both are the same handle; -1 when
// either handle is bad.
int32_t ustring_pos(ustring_object_t needle, ustring_object_t searched);
int32_t ustring_pos_last(ustring_object_t needle, ustring_object_t searched);
// Position of the NUL-terminated `needle` (one code point per byte) in
// `searched`. -1 for a null needle or a bad handle; 0 when either is empty; -1
// for a needle byte >= 0x80 or a control other than TAB, LF, CR; else the
// position of the first occurrence, 0 if none.
int32_t ustring_pos_string(const char* needle, ustring_object_t searched);
// 1 when every code point is below 0x80 (an empty string too). Otherwise 0 and,
// when `first_index` is not null, the 0-based index of the first code point at
// or above 0x80 is written there. 0 for a bad handle, nothing written.
int ustring_is_ascii(ustring_object_t string, int32_t* first_index);

// --- characters and extension ----------------------------------------------------

// The code point at the 1-based `position`; 0 when out of 1..length or for a
// bad handle.
uint32_t ustring_char(ustring_object_t string, int32_t position);
// Appends one allowed code point. 0, with nothing appended, for a refused code
// point or when the string is full.
int ustring_char_extend(ustring_object_t string, uint32_t code_point);
// Appends two / three code points, or nothing: all must be allowed and fit.
int ustring_multi_char_extend2(ustring_object_t string, uint32_t c1, uint32_t c2);
int ustring_multi_char_extend3(ustring_object_t string, uint32_t c1, uint32_t c2, uint32_t c3);

// --- caller buffers and C strings ------------------------------------------------

// Loads buffer.count code points from buffer.items (the caller's array), which
// replace the content, or are appended when `append` is non-zero. 0 for a null
// pointer, a count of 0, a result above ustring_max_length or a code point
// outside the allowed set; the string is then unchanged.
int ustring_load_from_buffer(ustring_object_t string, ustring_buffer_t buffer, int append);
// Copies the code points into the caller's array of buffer.count entries and
// writes their number to *written. 0 for a null array or `written`, a capacity
// of 0 or below the length. An empty string gives 1 with *written 0.
int ustring_save_to_buffer(ustring_object_t string, ustring_buffer_t buffer, uint32_t* written);
// Each byte of the NUL-terminated 7-bit `text` becomes one code point; the
// result replaces the content, or is appended when `append` is non-zero. An
// empty text empties the string (append clear) or changes nothing. 0 for a null
// text, a byte >= 0x80 or a control other than TAB, LF, CR, or a result above
// ustring_max_length; the string is then unchanged.
int ustring_from_string(ustring_object_t string, const char* text, int append);

// --- character tests and digits (no handle) --------------------------------------

// 1 for U+0009, U+000A, U+000D, U+0020..U+D7FF, U+E000..U+FDCF, U+FDF0..U+FFFD
// and U+10000..U+10FFFD less the last two code points of every plane. Inline:
// parsers and decoders call it for every code point they take.
constexpr int ustring_is_unicode_char(uint32_t code_point) {
  const uint32_t c = code_point;
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c <= 0xD7FF) return 1;
  if (c < 0xE000) return 0;
  if (c <= 0xFFFD) return c < 0xFDD0 || c > 0xFDEF;
  if (c < 0x10000) return 0;
  return c <= 0x10FFFF && (c & 0xFFFE) != 0xFFFE;
}
// 1 for U+E000..U+F8FF, U+F0000..U+FFFFD and U+100000..U+10FFFD.
int ustring_is_private_char(uint32_t code_point);
int ustring_is_line_feed_char(uint32_t code_point);      // U+000A
int ustring_is_decimal_char(uint32_t code_point);        // 0-9
int ustring_is_hexadecimal_char(uint32_t code_point);    // 0-9, A-F, a-f
int ustring_is_alpha_char(uint32_t code_point);          // A-Z, a-z
// 0..9 for '0'..'9'; 0 for anything else.
int32_t ustring_decimal_char_to_int(uint32_t code_point);
// 0..15 for a hexadecimal digit of either case; 0 for anything else.
int32_t ustring_hexadecimal_char_to_int(uint32_t code_point);
// '0'..'9' for 0..9; '0' for anything else.
uint32_t ustring_int_to_decimal_char(int32_t value);
// '0'..'9', 'A'..'F' for 0..15; '0' for anything else.
uint32_t ustring_int_to_hexadecimal_char(int32_t value);

// --- editing ---------------------------------------------------------------------

// Replaces every occurrence of `pattern` in `string` by `replacement`, taken
// from the left, never overlapping; inserted text is not searched again. 1 also
// when the string or pattern is empty or the pattern does not occur (then the
// replacement handle is not looked at). 0 for a bad handle, a heap refusal or a
// result above ustring_max_length, with the string unchanged.
int ustring_find_and_replace(ustring_object_t string, ustring_object_t pattern, ustring_object_t replacement);
// Every code point equal to `old_code_point` becomes `new_code_point`, in place.
// 1 (also for an empty string); 0 for a bad handle or a new code point outside
// the allowed set (string unchanged).
int ustring_char_find_and_replace(ustring_object_t string, uint32_t old_code_point, uint32_t new_code_point);
// `destination` becomes `source` with A-Z mapped to a-z / a-z mapped to A-Z;
// nothing else changes. 1/0.
int ustring_lcase(ustring_object_t destination, ustring_object_t source);
int ustring_ucase(ustring_object_t destination, ustring_object_t source);
// Filters: `destination` becomes `source` without U+000A and U+000D / without
// private-use characters / without leading and trailing U+0020 / with every run
// of U+0020 made one U+0020. Each leaves the destination's minimum capacity at
// 0. 1/0.
int ustring_remove_eol(ustring_object_t destination, ustring_object_t source);
int ustring_remove_private_chars(ustring_object_t destination, ustring_object_t source);
int ustring_trim_spaces(ustring_object_t destination, ustring_object_t source);
int ustring_collapse_spaces(ustring_object_t destination, ustring_object_t source);
// Cuts the string to n code points; with `ellipsis` non-zero the first n stay
// and "..." follows (n + 3 in all, even when longer than before). n >= length
// changes nothing and gives 1. 0 for n < 0 or a result above ustring_max_length.
int ustring_trunc(ustring_object_t string, int32_t n, int ellipsis);

// --- matching --------------------------------------------------------------------

// 1 when `string` matches the wildcard `pattern`: '*' any run (also empty), '?'
// one code point, anything else itself. A middle segment is placed at its
// latest fitting start, without backtracking. 0 for no match, a bad handle, an
// empty pattern or an empty string.
int ustring_shell_expression_match(ustring_object_t pattern, ustring_object_t string);
// The same with A-Z folded to a-z on both sides.
int ustring_shell_expression_match_lc(ustring_object_t pattern, ustring_object_t string);

// --- numbers ---------------------------------------------------------------------

// Writes the decimal form of `value` ('-' before a negative one), replacing the
// content or appended when `append` is non-zero. 0 when the result would exceed
// ustring_max_length (string unchanged).
int ustring_from_int32(ustring_object_t string, int32_t value, int append);
int ustring_from_uint32(ustring_object_t string, uint32_t value, int append);
// Reads decimal digits only (leading zeros allowed; empty gives 0) into *value.
// 1 on success; 0 for a null pointer, a bad handle, any other code point or a
// value above 4294967295, with *value not written.
int ustring_to_uint32(ustring_object_t string, uint32_t* value);

// --- log form ----------------------------------------------------------------------

// Bytes of the 7-bit log form (TAB, LF and U+0020..U+007E as themselves, any
// other code point as 'U+XX', 'U+XXXX' or 'U+XXXXXX' with apostrophes), no
// terminator; 0 for an empty string, -1 for a bad handle.
int32_t ustring_ascii_log_buffer_size(ustring_object_t string);
// Writes the log form cut to `size` bytes into `buffer` (no terminator) and the
// number written to *written. 1; 0 for a bad handle, a size of 0, a null buffer
// or a null `written`.
int ustring_ascii_log_save_to_buffer(uint32_t size, char* buffer, ustring_object_t string, uint32_t* written);
