// Whole-object compression and decompression in the zlib format (zlib header,
// deflate data, Adler-32 trailer; default window, memory level and strategy)
// for byte streams, byte strings and caller buffers, worked in 8,192-byte
// chunks.
//
// Level choice: 1 best compression (zlib level 9), 2 best speed (level 1),
// 3 zlib's default level; any other choice is refused.
//
// Destination and source may be the same object or overlapping buffers: the
// result is then built aside and replaces the content only on success, so a
// failed in-place call leaves the object or buffer as it was. A failed call
// with a distinct destination object leaves that destination empty.
#pragma once

#include <cstdint>

#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "platform/platform.h"

ZPRT_UNIT_DECLARE(libzext);

constexpr int libzext_level_best_compression = 1;
constexpr int libzext_level_best_speed = 2;
constexpr int libzext_level_default = 3;

// `destination` becomes the zlib form of the whole content of `source` (its
// position is ignored and ends at its size); the destination's position ends
// at its end. 1, or 0 when a handle is not a live stream, the source is empty
// or the level choice is not 1..3 (nothing touched), or on heap exhaustion or
// when the result passes 16 MiB.
int libzext_compress_mstream(mstream_object_t destination, mstream_object_t source, int level);
// `destination` becomes the bytes that the zlib data in `source` holds. 1, or
// 0 as above and also for corrupt or truncated data or bytes after its end.
int libzext_uncompress_mstream(mstream_object_t destination, mstream_object_t source);

// As the stream functions for byte strings (limit 4 MiB).
int libzext_compress_mstring(mstring_object_t destination, mstring_object_t source, int level);
int libzext_uncompress_mstring(mstring_object_t destination, mstring_object_t source);

// Compresses `source_length` bytes at `source` into `destination` (`capacity`
// bytes, the caller's) and writes the length of the result to *written. 1, or
// 0 with nothing touched when a pointer is null, a size is 0 or the level
// choice is not 1..3; 0 with *written = 0 when the result does not fit or the
// heap is exhausted (a distinct destination's content is then undefined).
int libzext_compress_buffer(uint32_t capacity, void* destination, uint32_t source_length, const void* source,
                            int level, uint32_t* written);
// Decompresses the zlib data at `source` into `destination` as above; also 0
// for corrupt or truncated data or bytes after its end.
int libzext_uncompress_buffer(uint32_t capacity, void* destination, uint32_t source_length, const void* source,
                              uint32_t* written);
