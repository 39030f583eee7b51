#include "libjpg/libjpg.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

unit_flag internal_flag;

libjpg_error_record* internal_record(j_decompress_ptr decompressor) {
  if (decompressor == nullptr || decompressor->err == nullptr) return nullptr;
  // The manager is the record's first member.
  return reinterpret_cast<libjpg_error_record*>(decompressor->err);
}

[[noreturn]] void internal_error_exit(j_common_ptr info) {
  auto* record = reinterpret_cast<libjpg_error_record*>(info->err);
  record->raised = 1;
  // Every library call of the runtime is protected; an error outside one would
  // have no frame to return to.
  if (!record->in_call) platform_abort();
  platform_longjmp(record->jump, 1);
  platform_abort();  // platform_longjmp does not return
}

void internal_emit_message(j_common_ptr, int) {}
void internal_output_message(j_common_ptr) {}
void internal_format_message(j_common_ptr, char* buffer) {
  if (buffer != nullptr) buffer[0] = '\0';
}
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
  decompressor.err = &record->manager;
  libjpg_jpeg_CreateDecompress(&decompressor, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
  const bool created = !libjpg_error_manager_is_raised(record);
  if (created) libjpg_jpeg_destroy_decompress(&decompressor);
  const bool ok = created && !libjpg_error_manager_is_raised(record);
  libjpg_error_manager_release(record);
  return ok;
}

}  // namespace

int libjpg_unit_takeoff() { return internal_flag.takeoff(internal_self_test); }
void libjpg_unit_landing() { internal_flag.landing(); }
int libjpg_unit_is_cruising() { return internal_flag.is_cruising(); }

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

int libjpg_error_manager_release(libjpg_error_record* record) {
  if (record == nullptr) return 0;
  callmem_deallocate(record);
  return 1;
}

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
  LIBJPG_PROTECT(record, );
  jpeg_CreateDecompress(decompressor, version, size);
  record->in_call = 0;
}

int libjpg_jpeg_read_header(j_decompress_ptr decompressor, boolean require_image) {
  libjpg_error_record* record = internal_record(decompressor);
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

boolean libjpg_jpeg_resync_to_restart(j_decompress_ptr decompressor, int desired) {
  return jpeg_resync_to_restart(decompressor, desired);
}

void* libjpg_allocate_memory(j_decompress_ptr decompressor, size_t size) {
  if (decompressor == nullptr || decompressor->mem == nullptr || size == 0) return nullptr;
  libjpg_error_record* record = internal_record(decompressor);
  LIBJPG_PROTECT(record, nullptr);
  void* block = decompressor->mem->alloc_small(reinterpret_cast<j_common_ptr>(decompressor), JPOOL_PERMANENT, size);
  record->in_call = 0;
  return block;
}

void* libjpg_wrapper_malloc(size_t size) {
  if (size == 0 || size > 0x7FFFFFFE) return nullptr;
  return callmem_allocate(1, static_cast<uint32_t>(size));
}

void libjpg_wrapper_free(void* block) { callmem_deallocate(block); }
