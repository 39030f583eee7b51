// The facade over the IJG JPEG library (interface version 62): an error
// manager that turns the library's fatal errors into a flag, and the library
// calls that are protected by it. A fatal error inside a protected call jumps
// back to that call, which returns 0 with the flag raised; the jump crosses
// only the library's own frames.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "platform/platform.h"

ZPRT_UNIT_DECLARE(libjpg);

#ifdef JCS_EXTENSIONS
// The four-byte output the decoders ask for when the library has it: red,
// green, blue and a fourth byte of 255.
constexpr J_COLOR_SPACE libjpg_rgbx_space = JCS_EXT_RGBX;
#endif

// 1 while the unit cruises and the linked library writes four-byte RGBX pixels
// itself, with the same colours as its three-byte RGB (checked at takeoff by
// decoding a small built-in image both ways); else 0.
int libjpg_rgbx_supported();

// One decode's error record; the library reaches it through the
// decompressor's `err` pointer, which must point at `manager`.
struct libjpg_error_record {
  jpeg_error_mgr manager;  // the five handlers set, every other field 0
  int32_t in_call;         // 1 while a protected call runs
  jmp_buf jump;            // where an error exit returns to
  int32_t raised;          // 1 once an error exit happened
};

// A new zeroed record with its handlers set, from the runtime heap; null when
// the heap is exhausted. Released with libjpg_error_manager_release.
libjpg_error_record* libjpg_error_manager_acquire();
// Frees a record; 0 for null, else 1.
int libjpg_error_manager_release(libjpg_error_record* record);
// 1 when `record` exists and an error exit happened, else 0.
int libjpg_error_manager_is_raised(const libjpg_error_record* record);

// The protected calls. Each needs `decompressor->err` set to a record's
// manager (else it does nothing and returns 0); it returns the library's
// result, or 0 with the record raised when the library failed.
void libjpg_jpeg_CreateDecompress(j_decompress_ptr decompressor, int version, size_t size);
int libjpg_jpeg_read_header(j_decompress_ptr decompressor, boolean require_image);
boolean libjpg_jpeg_start_decompress(j_decompress_ptr decompressor);
JDIMENSION libjpg_jpeg_read_scanlines(j_decompress_ptr decompressor, JSAMPARRAY rows, JDIMENSION count);
boolean libjpg_jpeg_finish_decompress(j_decompress_ptr decompressor);
void libjpg_jpeg_destroy_decompress(j_decompress_ptr decompressor);

// The library's restart-marker resynchronisation, unprotected: the library
// itself calls it from inside a protected call.
boolean libjpg_jpeg_resync_to_restart(j_decompress_ptr decompressor, int desired);

// `size` bytes from the decompressor's permanent pool, freed when it is
// destroyed; null for a null decompressor, no memory manager, a size of 0 or
// a failed allocation (the record is then raised).
void* libjpg_allocate_memory(j_decompress_ptr decompressor, size_t size);

// Runtime-heap blocks for library memory; null above 0x7FFFFFFE bytes or on
// exhaustion. The linked library keeps its own memory on malloc, so these
// serve only code that hands the library memory of its own.
void* libjpg_wrapper_malloc(size_t size);
void libjpg_wrapper_free(void* block);
