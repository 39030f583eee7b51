// Byte strings: up to 4 MiB of arbitrary bytes behind a handle, 1-based
// positions. The array grows and shrinks in steps of 128 bytes.
//
// Conventions: a handle that does not resolve to a live byte string makes a
// 1/0 function return 0 and a length, position or count function return -1.
// A call that returns 0 leaves its strings exactly as they were, unless its
// comment says otherwise. Byte arguments given as uint32_t use their low
// 8 bits only. A string is used by one thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(mstring);

using mstring_object_t = rootclass_object_t;

constexpr uint32_t mstring_max_length = 4194304;
constexpr uint32_t mstring_capacity_step = 128;
constexpr uint32_t mstring_max_instances = 196608;

// --- life cycle --------------------------------------------------------------

// A new empty string owned by the caller; 0 when the registry refuses.
mstring_object_t mstring_object_create();
// Releases the array and the object. 1/0.
int mstring_object_destroy(mstring_object_t string);
// 1 when `handle` names a live byte string.
int mstring_object_is(rootclass_object_t handle);
// Empties the string, sets its minimum capacity to 0 and releases the array. 1/0.
int mstring_clear(mstring_object_t string);
// Empties the string; the array stays at the minimum capacity. 1/0.
int mstring_clear_keep_min_capacity(mstring_object_t string);
// Wipes every allocated byte (the whole capacity) so that the content cannot
// outlive the string in freed heap memory, then clears as mstring_clear. 1/0.
int mstring_clear_secure(mstring_object_t string);

// --- size and capacity -------------------------------------------------------

// Number of bytes, -1 for a bad handle.
int32_t mstring_length(mstring_object_t string);
// 1 when the handle resolves and the string is empty; 0 otherwise.
int mstring_is_empty(mstring_object_t string);
// 1 when n >= 0 and length + n stays within 4,194,304.
int mstring_can_extend(mstring_object_t string, int32_t n);
// Reserves n bytes (rounded up to a multiple of 128; 0 drops the reservation)
// so that the array never shrinks below it. 0 when n > 4,194,304 or the heap
// refuses (reservation unchanged); 1 at once when n equals the stored value.
int mstring_set_min_capacity(mstring_object_t string, uint32_t n);
// The stored (rounded) minimum capacity, -1 for a bad handle.
int32_t mstring_get_min_capacity(mstring_object_t string);

// --- copying and joining (destination first; it may be the source) ----------

// `destination` becomes equal to `source`. 1 at once for the same handle.
int mstring_full_copy(mstring_object_t destination, mstring_object_t source);
// Appends `source`; 1 at once for an empty source; 0 when the sum exceeds
// 4,194,304. The same handle twice doubles the string.
int mstring_concat(mstring_object_t destination, mstring_object_t source);
// `destination` becomes `count` bytes of `source` from the 1-based `start`,
// clamped at the source's end. start <= 0 fails; an empty range (empty source,
// count <= 0, start beyond the end) empties the destination and succeeds.
int mstring_copy(mstring_object_t destination, mstring_object_t source, int32_t start, int32_t count);
// Appends the range mstring_copy would take; start <= 0 fails; an empty range
// appends nothing and succeeds; 0 when the result would exceed 4,194,304.
int mstring_concat_copy(mstring_object_t destination, mstring_object_t source, int32_t start, int32_t count);

// --- comparison and search ---------------------------------------------------

// 1 when both hold the same bytes (the same handle twice is equal); 0 also for
// a bad handle.
int mstring_same_value(mstring_object_t a, mstring_object_t b);
// 1-based position of the first / last occurrence of `needle` in `searched`;
// 0 when either is empty or there is none; 1 when both are the same handle
// (and not empty); -1 when either handle is bad.
int32_t mstring_pos(mstring_object_t needle, mstring_object_t searched);
int32_t mstring_pos_last(mstring_object_t needle, mstring_object_t searched);
// Position of the first / last occurrence of `byte`, 0 when absent; number of
// occurrences. -1 for a bad handle.
int32_t mstring_byte_pos(uint32_t byte, mstring_object_t string);
int32_t mstring_byte_pos_last(uint32_t byte, mstring_object_t string);
int32_t mstring_byte_count(uint32_t byte, mstring_object_t string);
// Occurrences of `byte` between the 1-based positions first and last
// (inclusive; last is clamped to the length). -1 when first or last is below 1
// or the handle is bad; 0 for an empty string or when last < first.
int32_t mstring_byte_count_range(uint32_t byte, mstring_object_t string, int32_t first, int32_t last);
// 1 when every byte is below 0x80 (an empty string too); 0 otherwise.
int mstring_is_ascii(mstring_object_t string);
// 1 when the length is even and every byte is 0-9, A-F or a-f (an empty string
// too); 0 otherwise and for a bad handle.
int mstring_is_hex_str(mstring_object_t string);

// --- bytes and editing -------------------------------------------------------

// The byte at a 1-based position; 0 when the position is not in 1..length or
// the handle is bad.
uint8_t mstring_byte(mstring_object_t string, int32_t position);
// Append one, two or three bytes, all or nothing; 0 when the limit would be
// passed.
int mstring_byte_extend(mstring_object_t string, uint32_t byte);
int mstring_multi_byte_extend2(mstring_object_t string, uint32_t byte1, uint32_t byte2);
int mstring_multi_byte_extend3(mstring_object_t string, uint32_t byte1, uint32_t byte2, uint32_t byte3);
// In place, every byte equal to `old_byte` becomes `new_byte`. 1 (also when
// empty); 0 for a bad handle.
int mstring_byte_find_and_replace(mstring_object_t string, uint32_t old_byte, uint32_t new_byte);
// Replaces every occurrence of `pattern` in `string` by `replacement`, from the
// left and without overlap; inserted text is not searched again. 1 also when
// the string or pattern is empty or the pattern does not occur (then the
// replacement handle is not looked at). 0 for a bad string or pattern handle,
// a bad replacement handle when something is to be replaced, a result above
// 4,194,304 bytes or a heap refusal; the string is then unchanged. Any of the
// three may be the same handle.
int mstring_find_and_replace(mstring_object_t string, mstring_object_t pattern, mstring_object_t replacement);

// --- caller buffers and C strings --------------------------------------------

// Replaces the content by `length` bytes from `data`. A length of 0 or a null
// pointer empties the string and succeeds; 0 above 4,194,304.
int mstring_load_from_buffer(mstring_object_t string, uint32_t length, const void* data);
// Appends `length` bytes from `data`. A length of 0 or a null pointer succeeds
// with no change; 0 when the total exceeds 4,194,304.
int mstring_concat_buffer(mstring_object_t string, uint32_t length, const void* data);
// Copies every byte into the caller's `buffer` of `buffer_size` bytes and
// writes the length to *count (0 for an empty string). 0 when `buffer` or
// `count` is null or the buffer is smaller than the length.
int mstring_save_to_buffer(uint32_t buffer_size, void* buffer, mstring_object_t string, uint32_t* count);
// Copies min(buffer_size, length - offset) bytes from the 0-based `offset` and
// writes that number to *count; copies nothing (count 0, success) when the size
// is 0, the string is empty or the offset is at or beyond the end. 0 only for a
// null pointer or a bad handle.
int mstring_save_to_buffer_part(uint32_t buffer_size, void* buffer, mstring_object_t string, uint32_t offset,
                                uint32_t* count);
// Replaces the content by (or, with `append` set, appends) the bytes of the C
// string `text`. Bytes at or above 0x80 are refused (controls are accepted);
// an empty text empties the string (append clear) or changes nothing. 0 for a
// null text, a refused byte or a result above 4,194,304.
int mstring_from_string(mstring_object_t string, const char* text, int append);

// --- encodings ---------------------------------------------------------------

// `destination` becomes the Base64 form (standard alphabet, padded, no line
// breaks) of `source`; an empty source empties it. 0 when the form would
// exceed 4,194,304 bytes (destination unchanged). The handles may be equal.
int mstring_base64_from_mstring(mstring_object_t destination, mstring_object_t source);
// `destination` becomes the bytes of the Base64 text in `source`, decoded
// strictly: length a multiple of 4, padding only as "xx==" or "xxx=" in the
// last group with zero unused bits, no white space. An empty source empties the
// destination. On a decoding error the destination is emptied and 0 returned;
// on a heap refusal 0 with the destination unchanged.
int mstring_from_mstring_base64(mstring_object_t destination, mstring_object_t source);
// `destination` becomes the URL-encoded form of `source`: A-Z a-z 0-9 - . _ ~
// copied, space as '+', every other byte as '%' and two upper-case hexadecimal
// digits. An empty source empties it; 0 when the form would exceed 4,194,304
// bytes (destination unchanged).
int mstring_url_encoded_from_mstring(mstring_object_t destination, mstring_object_t source);

// Size of the log form: with `text` clear two bytes per byte; with `text` set
// one byte for TAB, LF and 0x20..0x7E and six for any other byte. 0 for an
// empty string, -1 for a bad handle.
int32_t mstring_ascii_log_buffer_size(mstring_object_t string, int text);
// Writes the log form, cut to `buffer_size` bytes (no terminator), and its
// byte count to *count. `text` clear: two upper-case hexadecimal digits per
// byte; set: TAB, LF and 0x20..0x7E as themselves, any other byte as an
// apostrophe, "0x", two upper-case hexadecimal digits and an apostrophe.
// 0 for a null buffer or count pointer or a bad handle.
int mstring_ascii_log_save_to_buffer(uint32_t buffer_size, char* buffer, mstring_object_t string, int text,
                                     uint32_t* count);

// --- fast access for runtime modules -----------------------------------------

// The bytes and length of `string` without a copy. *bytes is null for a string
// without an array. The pointer stays valid until the string next changes or
// is destroyed. 1, or 0 for a bad handle or a null out-pointer (nothing written).
int mstring_get_view(mstring_object_t string, const uint8_t** bytes, uint32_t* length);
// Sets the length to `length` (bytes added are zero) and hands back the
// writable array in *bytes (null for length 0), valid until the string next
// changes or is destroyed. 0 with the string unchanged for a bad handle, a null
// out-pointer, a length above 4,194,304 or a heap refusal.
int mstring_resize_for_write(mstring_object_t string, uint32_t length, uint8_t** bytes);
// The same, except that bytes added are left unset, for a caller that fills
// them at once (a file read into the array): it must write every one, or cut
// the length back, before the string is used again.
int mstring_resize_for_overwrite(mstring_object_t string, uint32_t length, uint8_t** bytes);
