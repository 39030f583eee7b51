/*
 * Wraps the JPEG library's decompression calls so that a fatal library error comes back as a
 * failed return value plus a flag on the record. A caller acquires a record, points the
 * decompressor's `err` at its manager, runs create, header, start, scanlines, finish and destroy
 * in that order, and releases the record last. Each protected call stores its own jump target in
 * the record, and the error handler jumps there. Takeoff runs the same sequence on a built-in
 * image to learn whether four-byte output can be used, and keeps the answer in one atomic flag.
 */
#include "libjpg/libjpg.h"

#include <atomic>

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

unit_flag internal_flag;

// Gives null when no error manager is attached, which makes the protected calls return their
// failure value before they reach the library. The cast holds only for a manager that lives inside
// a `libjpg_error_record`; one set up any other way would be read past its end.
libjpg_error_record* internal_record(j_decompress_ptr decompressor) {
  if (decompressor == nullptr || decompressor->err == nullptr) return nullptr;
  // The manager is the record's first member.
  return reinterpret_cast<libjpg_error_record*>(decompressor->err);
}

// The library requires that this handler never returns. `raised` is set before the jump and
// nothing here clears it, so one failure marks the record until it is released.
[[noreturn]] void internal_error_exit(j_common_ptr info) {
  auto* record = reinterpret_cast<libjpg_error_record*>(info->err);
  record->raised = 1;
  // Every library call of the runtime is protected; an error outside one would
  // have no frame to return to.
  if (!record->in_call) platform_abort();
  platform_longjmp(record->jump, 1);
  platform_abort();  // platform_longjmp does not return
}

// Warnings about damaged data arrive here too and are dropped without counting, so a decode that
// only warned leaves `raised` at 0.
void internal_emit_message(j_common_ptr, int) {}
void internal_output_message(j_common_ptr) {}
// The manager is zeroed and has no message table, so no text is looked up; the terminator gives a
// caller an empty string instead of stale bytes.
void internal_format_message(j_common_ptr, char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
}
// The library calls this when it starts on a new image. It leaves `raised` alone, so an earlier
// failure stays visible.
void internal_reset(j_common_ptr info) {
  info->err->msg_code = 0;
  info->err->num_warnings = 0;
}

// The self-test of takeoff: create and destroy one decompressor.
bool internal_self_test() {
  libjpg_error_record* record = libjpg_error_manager_acquire();
  if (record == nullptr) return false;
  jpeg_decompress_struct decompressor;
  platform_memset(&decompressor, 0, sizeof decompressor);
  // Must be set before the create call, which reports a version or structure size mismatch through
  // `err`. Such a mismatch between header and linked library therefore fails takeoff.
  decompressor.err = &record->manager;
  libjpg_jpeg_CreateDecompress(&decompressor, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  const bool created = !libjpg_error_manager_is_raised(record);
  if (created) libjpg_jpeg_destroy_decompress(&decompressor);
  const bool ok = created && !libjpg_error_manager_is_raised(record);
  libjpg_error_manager_release(record);
  return ok;
}

// A 16 x 16 colour image, chroma halved both ways: the layout of most camera
// and web files, so the check below runs the library's usual decode path.
constexpr JOCTET internal_probe_file[] = {
    0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E, 0x0D,
    0x0E, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1A, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1D,
    0x28, 0x3A, 0x33, 0x3D, 0x3C, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5C, 0x4E, 0x40, 0x44, 0x57,
    0x45, 0x37, 0x38, 0x50, 0x6D, 0x51, 0x57, 0x5F, 0x62, 0x67, 0x68, 0x67, 0x3E, 0x4D, 0x71, 0x79,
    0x70, 0x64, 0x78, 0x5C, 0x65, 0x67, 0x63, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x11, 0x12, 0x12, 0x18,
    0x15, 0x18, 0x2F, 0x1A, 0x1A, 0x2F, 0x63, 0x42, 0x38, 0x42, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0xFF, 0xC0, 0x00, 0x11,
    0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF,
    0xC4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x05, 0xFF, 0xC4, 0x00, 0x19, 0x10, 0x00, 0x03, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x04, 0x61, 0x21, 0x31,
    0xFF, 0xC4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0xFF, 0xC4, 0x00, 0x18, 0x11, 0x00, 0x03, 0x01, 0x01,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x05, 0x31,
    0x21, 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0x0D,
    0x31, 0x60, 0x82, 0x62, 0xF3, 0x82, 0x49, 0x8B, 0x04, 0x13, 0x16, 0x14, 0x7A, 0x9E, 0xF4, 0x26,
    0xB9, 0x87, 0xFF, 0xD9};

std::atomic<int> internal_rgbx{0};

const JOCTET internal_probe_end[2] = {0xFF, 0xD9};
void internal_probe_nothing(j_decompress_ptr) {}
// Runs when the source has no bytes left and supplies an end-of-image marker, so short data ends
// the image. Returning TRUE tells the library that bytes are available, so it does not suspend.
boolean internal_probe_fill(j_decompress_ptr decompressor) {
  decompressor->src->next_input_byte = internal_probe_end;
  decompressor->src->bytes_in_buffer = sizeof internal_probe_end;
  return TRUE;
}
void internal_probe_skip(j_decompress_ptr decompressor, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = decompressor->src;
  // Clamped to what is left: a skip of 20 with 5 bytes buffered moves 5 and leaves the buffer
  // empty, and the next read goes to the fill callback.
  const size_t n =
      static_cast<size_t>(count) < src->bytes_in_buffer ? static_cast<size_t>(count) : src->bytes_in_buffer;
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

constexpr int internal_probe_side = 16;

// Decodes the probe image in `space` with `components` bytes per pixel into
// `pixels`; false when the library refuses or gives another pixel size.
bool internal_probe_decode(J_COLOR_SPACE space, int components, JSAMPLE* pixels) {
  libjpg_error_record* record = libjpg_error_manager_acquire();
  if (record == nullptr) return false;
  jpeg_decompress_struct d;
  platform_memset(&d, 0, sizeof d);
  d.err = &record->manager;
  jpeg_source_mgr src;
  platform_memset(&src, 0, sizeof src);
  src.next_input_byte = internal_probe_file;
  src.bytes_in_buffer = sizeof internal_probe_file;
  src.init_source = internal_probe_nothing;
  src.fill_input_buffer = internal_probe_fill;
  src.skip_input_data = internal_probe_skip;
  src.resync_to_restart = libjpg_jpeg_resync_to_restart;
  src.term_source = internal_probe_nothing;
  libjpg_jpeg_CreateDecompress(&d, JPEG_LIB_VERSION, sizeof d);
  bool ok = !libjpg_error_manager_is_raised(record);
  if (ok) {
    // Attached after creation because the create call clears the structure, keeping `err` but not
    // `src`.
    d.src = &src;
    ok = libjpg_jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && d.image_width == internal_probe_side &&
         d.image_height == internal_probe_side;
    if (ok) {
      // Has to come between header and start: reading the header picks a default output colour
      // space, and starting fixes the one in use.
      d.out_color_space = space;
      ok = libjpg_jpeg_start_decompress(&d) && !libjpg_error_manager_is_raised(record) &&
           d.output_components == components && d.output_width == internal_probe_side;
    }
    while (ok && d.output_scanline < d.output_height) {
      // The library takes an array of row pointers, so the address of this one pointer serves as
      // an array of one row. With 4 components, scanline 3 starts at 3 * 16 * 4 = byte 192.
      JSAMPROW row = pixels + static_cast<size_t>(d.output_scanline) * internal_probe_side * components;
      // A result of 0 ends the loop, whether from an error or from no row being delivered, so it
      // cannot spin without progress.
      ok = libjpg_jpeg_read_scanlines(&d, &row, 1) == 1;
    }
    if (ok) ok = libjpg_jpeg_finish_decompress(&d) && !libjpg_error_manager_is_raised(record);
    // Runs for a failed decode as well, since creation succeeded and the library holds memory. It
    // must precede the release below because it reaches the record through `err`.
    libjpg_jpeg_destroy_decompress(&d);
  }
  libjpg_error_manager_release(record);
  return ok;
}

// Whether the library writes four-byte pixels itself, and writes the same
// colours as three-byte RGB with 255 in the fourth byte. An IJG library
// without the extension refuses the colour space when decompression starts.
bool internal_probe_rgbx() {
#ifdef JCS_EXTENSIONS
  constexpr int pixels = internal_probe_side * internal_probe_side;
  JSAMPLE rgb[pixels * 3];
  JSAMPLE rgbx[pixels * 4];
  if (!internal_probe_decode(JCS_RGB, 3, rgb) || !internal_probe_decode(JCS_EXT_RGBX, 4, rgbx)) return false;
  for (int k = 0; k < pixels; ++k) {
    // Pixel 5, for example, compares bytes 20 to 22 with bytes 15 to 17 and expects 255 in byte
    // 23.
    if (rgbx[4 * k] != rgb[3 * k] || rgbx[4 * k + 1] != rgb[3 * k + 1] || rgbx[4 * k + 2] != rgb[3 * k + 2] ||
        rgbx[4 * k + 3] != 0xFF) {
      return false;
    }
  }
  return true;
#else
  return false;
#endif
}

bool internal_takeoff() {
  if (!internal_self_test()) return false;
  // A negative probe does not fail takeoff; it only leaves the flag at 0. Relaxed order is enough
  // because the flag publishes no other data.
  internal_rgbx.store(internal_probe_rgbx() ? 1 : 0, std::memory_order_relaxed);
  return true;
}

}  // namespace

int libjpg_unit_takeoff() { return internal_flag.takeoff(internal_takeoff); }
void libjpg_unit_landing() {
  internal_flag.landing([] { internal_rgbx.store(0, std::memory_order_relaxed); });
}
int libjpg_unit_is_cruising() { return internal_flag.is_cruising(); }

int libjpg_rgbx_supported() { return internal_rgbx.load(std::memory_order_relaxed); }

libjpg_error_record* libjpg_error_manager_acquire() {
  auto* record = static_cast<libjpg_error_record*>(callmem_allocate(1, sizeof(libjpg_error_record)));
  if (record == nullptr) return nullptr;
  platform_memset(record, 0, sizeof *record);
  record->manager.error_exit = internal_error_exit;
  record->manager.emit_message = internal_emit_message;
  record->manager.output_message = internal_output_message;
  record->manager.format_message = internal_format_message;
  record->manager.reset_error_mgr = internal_reset;
  return record;
}

// The decompressor's `err` still points into the record afterwards, so destroy the decompressor
// first.
int libjpg_error_manager_release(libjpg_error_record* record) {
  if (record == nullptr) return 0;
  callmem_deallocate(record);
  return 1;
}

// A null record also gives 0, so a failed acquire has to be checked separately.
int libjpg_error_manager_is_raised(const libjpg_error_record* record) {
  return record != nullptr && record->raised ? 1 : 0;
}

// Each protected call saves its jump context itself (setjmp must be called
// from the frame it returns to) and holds no object with a destructor, so the
// jump skips nothing but the library's C frames.
#define LIBJPG_PROTECT(record, failed)             \
  if ((record) == nullptr || platform_setjmp == nullptr) return failed; \
  if (setjmp((record)->jump) != 0) {               \
    (record)->in_call = 0;                         \
    (record)->raised = 1;                          \
    return failed;                                 \
  }                                                \
  (record)->in_call = 1

void libjpg_jpeg_CreateDecompress(j_decompress_ptr decompressor, int version, size_t size) {
  libjpg_error_record* record = internal_record(decompressor);
  // The empty second argument turns the macro's failure path into a plain `return ;` for a void
  // function. The caller learns of a failure only from the record.
  LIBJPG_PROTECT(record, );
  jpeg_CreateDecompress(decompressor, version, size);
  record->in_call = 0;
}

int libjpg_jpeg_read_header(j_decompress_ptr decompressor, boolean require_image) {
  libjpg_error_record* record = internal_record(decompressor);
  // `in_call` becomes 1 only after `setjmp` has filled the jump context, and drops to 0 on both
  // ways out. An error raised between calls therefore aborts instead of jumping into a frame that
  // has ended.
  LIBJPG_PROTECT(record, 0);
  const int result = jpeg_read_header(decompressor, require_image);
  record->in_call = 0;
  return result;
}

boolean libjpg_jpeg_start_decompress(j_decompress_ptr decompressor) {
  libjpg_error_record* record = internal_record(decompressor);
  LIBJPG_PROTECT(record, FALSE);
  const boolean result = jpeg_start_decompress(decompressor);
  record->in_call = 0;
  return result;
}

// A 0 is not proof of an error: the library also returns it when the source suspends or all rows
// have been read. The record tells these apart.
JDIMENSION libjpg_jpeg_read_scanlines(j_decompress_ptr decompressor, JSAMPARRAY rows, JDIMENSION count) {
  libjpg_error_record* record = internal_record(decompressor);
  LIBJPG_PROTECT(record, 0);
  const JDIMENSION result = jpeg_read_scanlines(decompressor, rows, count);
  record->in_call = 0;
  return result;
}

boolean libjpg_jpeg_finish_decompress(j_decompress_ptr decompressor) {
  libjpg_error_record* record = internal_record(decompressor);
  LIBJPG_PROTECT(record, FALSE);
  const boolean result = jpeg_finish_decompress(decompressor);
  record->in_call = 0;
  return result;
}

void libjpg_jpeg_destroy_decompress(j_decompress_ptr decompressor) {
  libjpg_error_record* record = internal_record(decompressor);
  LIBJPG_PROTECT(record, );
  jpeg_destroy_decompress(decompressor);
  record->in_call = 0;
}

// Protecting this nested call would overwrite the outer call's jump context and clear its
// `in_call`, so a later error in the outer call would abort.
boolean libjpg_jpeg_resync_to_restart(j_decompress_ptr decompressor, int desired) {
  return jpeg_resync_to_restart(decompressor, desired);
}

void* libjpg_allocate_memory(j_decompress_ptr decompressor, size_t size) {
  if (decompressor == nullptr || decompressor->mem == nullptr || size == 0) return nullptr;
  libjpg_error_record* record = internal_record(decompressor);
  LIBJPG_PROTECT(record, nullptr);
  // `alloc_small` reports exhaustion through the error exit, not by returning null, so the null
  // result comes from the macro's failure path.
  void* block = decompressor->mem->alloc_small(reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, size);
  record->in_call = 0;
  return block;
}

void* libjpg_wrapper_malloc(size_t size) {
  // The upper bound also keeps the cast to 32 bits from losing any part of the size.
  if (size == 0 || size > 0x7FFFFFFE) return nullptr;
  return callmem_allocate(1, static_cast<uint32_t>(size));
}

void libjpg_wrapper_free(void* block) { callmem_deallocate(block); }
