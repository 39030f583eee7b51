// Conversions between the library's text carriers: Unicode strings, byte
// strings and streams, and code-point lists. The library's only UTF-8 and
// UTF-16 encoders and decoders, the ASCII forms of protocol fields, the base-36
// names of code points and the Base64 decoders of text held in Unicode strings.
//
// Conventions: every conversion first checks that its handles resolve to
// objects of the right classes (0 otherwise, nothing changed). The destination
// is replaced unless said otherwise; a conversion that fails on its input
// leaves a byte-string or Unicode-string destination empty, and one that the
// heap or a size limit refuses leaves it as it was. Conversions into byte and
// Unicode strings leave the destination's minimum capacity at 0. No state:
// callable from any thread on objects that the thread owns.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(stringconv);

// --- from Unicode strings to bytes -----------------------------------------------

// One byte per code point. 0 (destination empty) for a code point >= 0x80.
int stringconv_mstring_ascii_from_ustring(mstring_object_t destination, ustring_object_t source);
// UTF-8, preceded by EF BB BF when `mark` is non-zero. 0, destination as it
// was, when 4 x length (+ 2 with the mark) exceeds the byte-string limit.
int stringconv_mstring_utf8_from_ustring(mstring_object_t destination, ustring_object_t source, int mark);
// UTF-16, big-endian when `big_endian` is non-zero, else little-endian,
// preceded by the mark in that order when `mark` is non-zero. 0, destination
// as it was, when 4 x length + 2 exceeds the byte-string limit.
int stringconv_mstring_utf16_from_ustring(mstring_object_t destination, ustring_object_t source, int big_endian,
                                          int mark);
// As the byte-string forms, replacing the stream's whole content; the position
// then stands at the end. 0, stream unchanged, when 4 x length (+ 2 with the
// mark) exceeds the byte-string limit or the heap refuses.
int stringconv_mstream_utf8_from_ustring(mstream_object_t destination, ustring_object_t source, int mark);
int stringconv_mstream_utf16_from_ustring(mstream_object_t destination, ustring_object_t source, int big_endian,
                                          int mark);

// --- from bytes to Unicode strings -----------------------------------------------

// One code point per byte; 0 (destination empty) for a byte >= 0x80 or a
// control other than TAB, LF, CR. An empty source empties the destination.
// 0, destination as it was, for a source above 1,048,576 bytes.
int stringconv_ustring_from_mstring_ascii(ustring_object_t destination, mstring_object_t source);
// Strict UTF-8: every sequence must decode (no overlong forms, no lead above
// F7) to an allowed character; EF BB BF at the start is skipped. 0, destination
// empty, on the first one that does not. An empty source gives 1 and leaves
// the destination untouched; a source above 1,048,576 bytes gives 0 with the
// destination as it was.
int stringconv_ustring_from_mstring_utf8(ustring_object_t destination, mstring_object_t source);
// As the strict form, but every byte that cannot be taken is written as '%'
// and two upper-case hexadecimal digits. Fails only on the size limits or the
// heap (a result above the string limit leaves the destination empty).
int stringconv_ustring_from_mstring_utf8_protected(ustring_object_t destination, mstring_object_t source);
// Strict UTF-16: little-endian unless the source starts with a mark (FF FE
// little-endian, FE FF big-endian, skipped); surrogate pairs must be whole and
// every code point allowed; an odd last byte fails. 0, destination empty, on
// failure. Empty source and limits as for UTF-8, counting length / 2.
int stringconv_ustring_from_mstring_utf16(ustring_object_t destination, mstring_object_t source);
// As the strict form, writing the escapes of both bytes of every unit that
// cannot be taken (and of an odd last byte).
int stringconv_ustring_from_mstring_utf16_protected(ustring_object_t destination, mstring_object_t source);

// --- code-point lists ------------------------------------------------------------

// Decodes `length` bytes of UTF-8 (UTF-16, with the same mark rules) at `bytes`
// into the empty `list`, without any character test: surrogate values, values
// up to 0x1FFFFF and noncharacters are kept. 1; 0 for a bad handle, a length
// of 0, a null pointer, a non-empty list (nothing changed), or an undecodable
// sequence, a lone first surrogate, an odd last byte or a full list (the items
// decoded before stay in the list).
int stringconv_nlist_from_buffer_utf8(nlist_int32_object_t list, uint32_t length, const void* bytes);
int stringconv_nlist_from_buffer_utf16(nlist_int32_object_t list, uint32_t length, const void* bytes);
// The base-36 forms of all items, four lower-case digits each, most
// significant first (U+0061 gives "002p"). An empty list empties the
// destination and gives 1. 0, destination empty, for an item that is negative
// or above 0x10FFFF.
int stringconv_mstring_base36_from_codepoints(mstring_object_t destination, nlist_int32_object_t list);
// Runtime fast path: the same forms of `count` code points written to `out`
// (4 × count bytes), for a caller that cuts one text into several strings.
// 1; 0, nothing written, for a null pointer with a count above 0 or an item
// that is negative or above 0x10FFFF.
int stringconv_base36_from_buffer(const int32_t* items, uint32_t count, uint8_t* out);
// Appends every item to the empty `destination`. 0 for a non-empty destination
// (nothing changed) or at the first item outside the allowed set (the items
// before it stay).
int stringconv_ustring_from_nlist(ustring_object_t destination, nlist_int32_object_t list);
// Appends every code point to the empty `list`. 0 for a non-empty list
// (nothing changed) or when the list's limit is reached (the items before stay).
int stringconv_nlist_from_ustring(nlist_int32_object_t list, ustring_object_t source);

// --- Base64 ----------------------------------------------------------------------

// Decodes the strict Base64 text of `source` (length a multiple of 4, padding
// only as "xx==" or "xxx=" in the last group with zero unused bits, nothing
// outside the alphabet) into the empty `destination`. An empty text gives 1.
// 0 for a non-empty destination (nothing changed) or invalid text (destination
// empty).
int stringconv_mstring_from_ustring_base64(mstring_object_t destination, ustring_object_t source);
// Decodes the same way and appends the bytes after the stream's current end;
// the position then stands at the end. An empty text gives 1 with no change;
// on any error the stream is unchanged.
int stringconv_mstream_from_ustring_base64(mstream_object_t destination, ustring_object_t source);
