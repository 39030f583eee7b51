// The allocator layer under the runtime's heap: a private heap over the C
// library's malloc that counts its bytes, keeps a list of its live blocks for
// leak reports and never frees a block it was not asked to free.
//
// Every call is safe from any thread. The C library's allocator does the work;
// the counters, live lists and a few small freed blocks kept for reuse are
// split into 64 shards by thread, each behind its own short lock, so threads
// do not wait on each other. A block remembers its shard and may be freed or
// resized on any thread. A fork waits until it holds every lock of the heap,
// so that a child forked while other threads allocate finds the heap whole
// and free to use, their blocks included. The heap's handlers are registered
// at its takeoff, before those of the units above it, so a fork takes their
// locks first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(libmm);

// The version this header describes; takeoff refuses a layer of another one.
#define LIBMM_LAYER_VERSION "1.2.0"

using libmm_mspace = void*;

// Under AddressSanitizer a large block (128 KiB or more with its 32-byte
// header) is mapped by the heap itself: a poisoned guard page, the block and
// at least one poisoned byte after it, in steps of 64 KiB, so that an
// overrun, or an underrun past the header, is reported at every size. A freed
// one is kept for reuse by its stepped size and handed out again only once
// large blocks of this many bytes, each counted at its stepped size below,
// have been freed after it: a 640 x 480 canvas made and freed once a frame
// comes back after 54 frames, a 4 MiB one after 16.
constexpr uint64_t libmm_sanitizer_quarantine_bytes = uint64_t{64} << 20;
constexpr size_t libmm_sanitizer_large_step = 64 * 1024;
constexpr size_t libmm_sanitizer_large_guard = 4096;
// The bytes a large block of `size` bytes takes and is counted at there.
constexpr size_t libmm_sanitizer_large_size(size_t size) {
  return (libmm_sanitizer_large_guard + 32 + size + 1 + libmm_sanitizer_large_step - 1) / libmm_sanitizer_large_step *
         libmm_sanitizer_large_step;
}
// A block given back to the system keeps its addresses, poisoned as freed and
// without memory, until blocks of this many bytes were given back after it,
// as the sanitizer's own quarantine holds back its freed blocks.
constexpr uint64_t libmm_sanitizer_released_bytes = uint64_t{256} << 20;

// The version text the layer was built with.
const char* libmm_layer_version();

// Creates an empty heap; `capacity` and `locked` are accepted for the facade's
// sake and ignored (there is no footprint limit and the heap locks itself).
// Returns null when the heap record cannot be allocated.
libmm_mspace libmm_create_mspace(size_t capacity, int locked);

// Destroys the heap. Blocks still live are reported, not freed: a worker that
// did not stop in time may still use them, so they and the heap record are kept
// for ever. From then on the heap's calls change nothing (a call racing the
// destruction either completes before it or allocates nothing and frees
// nothing), and a clean heap's record is reused by the next creation. Returns
// the number of live blocks found (0 on a clean heap or null).
size_t libmm_destroy_mspace(libmm_mspace msp);

// A block of `size` bytes (contents undefined), 16-byte aligned; null on a
// null heap, a size of 0 or exhaustion.
void* libmm_mspace_malloc(libmm_mspace msp, size_t size);

// Frees a block of this heap; null heap or block are ignored. A block whose
// header is damaged stops the process (heap corruption).
void libmm_mspace_free(libmm_mspace msp, void* block);

// Resizes as realloc does; on exhaustion returns null and the block stays.
void* libmm_mspace_realloc(libmm_mspace msp, void* block, size_t size);

// Footprint queries over the bytes the heap took from the C library: payload
// plus block headers of the live blocks (the small freed blocks kept for reuse,
// at most 32 KiB a shard, and the large ones an AddressSanitizer build keeps,
// are not counted). 0 on a null heap. The peak is kept
// in 64 KiB steps of each shard's share: never below any footprint the heap
// had, and above the true peak by less than 128 KiB for each shard in use.
int libmm_mspace_trim(libmm_mspace msp, size_t pad);
size_t libmm_mspace_footprint(libmm_mspace msp);
size_t libmm_mspace_max_footprint(libmm_mspace msp);
int libmm_mspace_track_large_chunks(libmm_mspace msp, int enable);

// Writes the peak system bytes (as above), the system bytes and the payload
// bytes in use; all 0 before first use. Null out-parameters make it do nothing.
// While other threads allocate, the figures are a sum of shards read one
// after another, not one instant's.
void libmm_mspace_malloc_stats_extra(libmm_mspace msp, size_t* max_system, size_t* system, size_t* in_use);

// Number of live blocks (and their payload bytes through `bytes`, when not null).
size_t libmm_mspace_live_blocks(libmm_mspace msp, size_t* bytes);

// Calls `visit` for each live block, oldest first within each thread's shard;
// for leak reports. `visit` must not call the heap: the shard is locked.
void libmm_mspace_visit_live(libmm_mspace msp, void (*visit)(const void* block, size_t size, void* user), void* user);

// The payload size of a live block (as allocated or last resized); a pointer
// that is no live block of a heap stops the process, as a free of it would.
size_t libmm_mspace_block_size(const void* block);
