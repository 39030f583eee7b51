// The facade between the runtime and zlib, and the glue that puts zlib's
// allocations on the runtime heap.
//
// Every initialisation passes ZLIB_VERSION and sizeof(z_stream) (the headers
// the runtime was compiled against); takeoff refuses a linked zlib whose
// version is not compatible with them. A stream whose zalloc and zfree are
// null when it is initialised gets the runtime heap's routines, so every zlib
// stream of the runtime lives in the runtime heap.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(libz);

// Each calls zlib's function of the same name on the caller's stream and
// returns zlib's result code unchanged. `version` and `stream_size` are
// ZLIB_VERSION and sizeof(z_stream) in every call of the runtime.
int libz_deflateInit_(z_streamp stream, int level, const char* version, int stream_size);
int libz_deflate(z_streamp stream, int flush);
int libz_deflateEnd(z_streamp stream);
int libz_deflateReset(z_streamp stream);
int libz_inflateInit_(z_streamp stream, const char* version, int stream_size);
int libz_inflate(z_streamp stream, int flush);
int libz_inflateEnd(z_streamp stream);
int libz_inflateReset(z_streamp stream);

// A block of `size` bytes from the runtime heap, not zeroed; null on
// exhaustion or a size of 0. Freed with libz_wrapper_free.
void* libz_wrapper_malloc(uint32_t size);
// A zeroed block of count × size bytes from the runtime heap; null on
// exhaustion, a product of 0 or one that passes the heap's block limit.
void* libz_wrapper_calloc(uint32_t count, uint32_t size);
// Returns a block of the two above to the runtime heap; null is ignored.
void libz_wrapper_free(void* block);

// 1 when a zlib whose version text is `linked` can serve code compiled against
// the headers of version `compiled`: the same major version and a linked
// version not older (compared number by number). 0 otherwise or for null or
// malformed texts. Takeoff asks it about zlibVersion() and ZLIB_VERSION.
int libz_version_is_compatible(const char* linked, const char* compiled);
