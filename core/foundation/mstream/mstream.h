// Byte streams: up to 16 MiB of bytes behind a handle, with one read/write
// position (0-based, 0..size). The array's capacity is the size rounded up to
// a multiple of 128.
//
// Conventions: a handle that does not resolve to a live stream makes a 1/0
// function return 0 and a size or position function return -1. A call that
// returns 0 leaves its objects as they were. The position moves only where a
// comment says so. A stream is used by one thread at a time.
#pragma once

#include <cstdint>

#include "mstring/mstring.h"
#include "rootclass/rootclass.h"

ZPRT_UNIT_DECLARE(mstream);

using mstream_object_t = rootclass_object_t;

constexpr uint32_t mstream_max_size = 16777216;
constexpr uint32_t mstream_capacity_step = 128;
constexpr uint32_t mstream_max_instances = 32768;

// --- life cycle --------------------------------------------------------------

// A new empty stream owned by the caller; 0 when the registry refuses.
mstream_object_t mstream_object_create();
// Releases the array and the object. 1/0.
int mstream_object_destroy(mstream_object_t stream);
// 1 when `handle` names a live stream.
int mstream_object_is(rootclass_object_t handle);
// Size, position and capacity 0, array released. 1/0.
int mstream_clear(mstream_object_t stream);

// --- size and position -------------------------------------------------------

// Size; position; size - position. -1 for a bad handle.
int32_t mstream_get_size(mstream_object_t stream);
int32_t mstream_get_position(mstream_object_t stream);
int32_t mstream_get_remaining_size(mstream_object_t stream);
// Resizes the content to `size` bytes; bytes added by growing are zero. A
// position beyond the new size is pulled back to it. 0 above 16,777,216 or
// when the heap refuses (stream unchanged); 1 at once for the current size.
int mstream_set_size(mstream_object_t stream, uint32_t size);
// 1 when n more bytes fit: 16,777,216 - size >= n.
int mstream_can_extend(mstream_object_t stream, uint32_t n);
// Sets the position, clamped to the size. 1/0.
int mstream_set_position(mstream_object_t stream, uint32_t position);
// Moves the position by `offset`. 1 at once for 0; 0 when it would go below 0
// or beyond the size.
int mstream_seek_from_current(mstream_object_t stream, int32_t offset);

// --- reading and writing -----------------------------------------------------

// Copies min(n, size - position) bytes from the position into `buffer`,
// advances the position by that number and writes it to *count (0 at the
// end, still success). 0 for a null buffer or count pointer.
int mstream_read_to_buffer(mstream_object_t stream, uint32_t n, void* buffer, uint32_t* count);
// Writes `length` bytes from `buffer` at the position, overwriting, growing
// the size to position + length when needed; the position moves past them.
// A length of 0 or a null buffer succeeds with no change; 0 when position +
// length would exceed 16,777,216.
int mstream_write_from_buffer(mstream_object_t stream, uint32_t length, const void* buffer);
// Writes one byte (low 8 bits) at the position in the same way; 0 when the
// position is 16,777,216.
int mstream_extend_byte(mstream_object_t stream, uint32_t byte);
// Writes the unread bytes of `source` (its position to its size) at the
// destination's position, as mstream_write_from_buffer, then moves the
// source's position to its end. 1 with no change when nothing is unread; 0
// when both handles are the same.
int mstream_extend(mstream_object_t destination, mstream_object_t source);
// `destination` gets the size and bytes of `source`; both positions then stand
// at their ends (an empty source empties the destination, position 0). 1 at
// once for the same handle.
int mstream_full_copy(mstream_object_t destination, mstream_object_t source);
// 1 when sizes and bytes are equal (positions ignored; the same handle too).
int mstream_same_value(mstream_object_t a, mstream_object_t b);

// --- exchange with byte strings ----------------------------------------------

// Copies the whole content (positions ignored) into `string`, replacing it
// (`append` clear; an empty stream empties the string) or appending to it.
// 0 when either handle is bad or the string's 4 MiB limit would be passed.
int mstream_save_to_mstring(mstring_object_t string, int append, mstream_object_t stream);
// Replacing (`append` clear): the content becomes the string's bytes.
// Appending: the bytes are added after the current end, whatever the position.
// Either way the position then stands at the end. An empty string empties the
// stream (replacing) or leaves it as it is (appending). 0 when the size limit
// would be passed or a handle is bad.
int mstream_load_from_mstring(mstream_object_t stream, int append, mstring_object_t string);

// --- search ------------------------------------------------------------------

// 0-based offset of the first occurrence of the `length` bytes at `pattern` in
// the whole content; -1 when the size is below the length or there is none;
// -2 for a bad handle, a length of 0 or a null pattern.
int32_t mstream_buffer_pos(mstream_object_t stream, uint32_t length, const void* pattern);
// As mstream_buffer_pos, searching from offset `from` on and counting the
// result from `from` (0 when the pattern starts exactly there); -1 also when
// `from` is beyond the size or fewer than `length` bytes remain after it.
int32_t mstream_buffer_pos_from(mstream_object_t stream, uint32_t length, const void* pattern, uint32_t from);

// --- fast access for runtime modules -----------------------------------------

// The content, size and position without a copy. *bytes is null while the
// stream has no array; the pointer stays valid until the stream next changes
// size or is destroyed. 1, or 0 for a bad handle or a null out-pointer.
int mstream_get_view(mstream_object_t stream, const uint8_t** bytes, uint32_t* size, uint32_t* position);
// For writers that fill the bytes at once: sets the size as mstream_set_size
// does, but bytes added by growing are not cleared, so the caller must write
// every one of them (through *bytes or at the position) before the stream is
// read or handed on. *bytes receives the writable array (null at size 0),
// valid until the stream next changes size or is destroyed. 0 with the stream
// unchanged for a bad handle, a null out-pointer, a size above 16,777,216 or a
// heap refusal.
int mstream_set_size_for_overwrite(mstream_object_t stream, uint32_t size, uint8_t** bytes);
