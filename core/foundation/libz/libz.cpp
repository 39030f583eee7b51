/*
 * Forwards zlib's stream calls and steers the memory of those streams to the runtime heap. The two
 * init calls fill in missing allocation routines before zlib first allocates; later calls pass
 * straight through, as the stream itself carries the routines. Takeoff hands the unit's flag a
 * check that compares the linked and compiled version texts number by number.
 */
#include "libz/libz.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

unit_flag internal_flag;

voidpf internal_zalloc(voidpf, uInt items, uInt size) {
  // The product is formed in 64 bits because 65536 items of 65536 bytes would wrap to 0 in 32.
  const uint64_t bytes = uint64_t{items} * size;
  if (bytes == 0 || bytes > 0x7FFFFFFEu) return Z_NULL;
  return libz_wrapper_malloc(static_cast<uint32_t>(bytes));
}

void internal_zfree(voidpf, voidpf block) { libz_wrapper_free(block); }

// zlib's own default routines stand on malloc; a stream the caller left
// without routines gets the runtime heap's.
void internal_use_runtime_heap(z_streamp stream) {
  if (stream == Z_NULL) return;
  // Both must be null: replacing just one would pair an allocator with another heap's free.
  if (stream->zalloc == Z_NULL && stream->zfree == Z_NULL) {
    stream->zalloc = internal_zalloc;
    stream->zfree = internal_zfree;
    stream->opaque = Z_NULL;
  }
}

// Reads one decimal number of a dotted version text; false when none is there.
bool internal_read_number(const char*& p, uint32_t* value) {
  if (*p < '0' || *p > '9') return false;
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Checked before the multiplication, so the largest result is 1000009 and the value cannot
    // wrap.
    if (v > 100000) return false;
    v = v * 10 + static_cast<uint32_t>(*p - '0');
  }
  *value = v;
  return true;
}

// Splits "1.2.13" (and forms such as "1.2.13.1-motley") into up to four numbers;
// parts left out count as 0.
bool internal_parse_version(const char* text, uint32_t parts[4]) {
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (!internal_read_number(p, &parts[i])) return false;
    // Any other character ends the text, so "1.3-x" gives 1, 3, 0, 0, while "1.3." fails on the
    // missing number.
    if (*p != '.') break;
    ++p;
  }
  return true;
}

}  // namespace

int libz_version_is_compatible(const char* linked, const char* compiled) {
  if (linked == nullptr || compiled == nullptr) return 0;
  uint32_t have[4], want[4];
  if (!internal_parse_version(linked, have) || !internal_parse_version(compiled, want)) return 0;
  if (have[0] != want[0]) return 0;
  // The first difference decides: linked 1.3.0 serves compiled 1.2.13, as 3 > 2 settles it before
  // 0 meets 13.
  for (int i = 1; i < 4; ++i) {
    if (have[i] != want[i]) return have[i] > want[i] ? 1 : 0;
  }
  return 1;
}

int libz_unit_takeoff() {
  return internal_flag.takeoff([] { return libz_version_is_compatible(zlibVersion(), ZLIB_VERSION) == 1; });
}
void libz_unit_landing() { internal_flag.landing(); }
int libz_unit_is_cruising() { return internal_flag.is_cruising(); }

int libz_deflateInit_(z_streamp stream, int level, const char* version, int stream_size) {
  internal_use_runtime_heap(stream);
  return deflateInit_(stream, level, version, stream_size);
}
int libz_deflate(z_streamp stream, int flush) { return deflate(stream, flush); }
int libz_deflateEnd(z_streamp stream) { return deflateEnd(stream); }
int libz_deflateReset(z_streamp stream) { return deflateReset(stream); }

int libz_inflateInit_(z_streamp stream, const char* version, int stream_size) {
  // Must precede the init; zlib may allocate its window as late as during inflate, through these
  // same routines.
  internal_use_runtime_heap(stream);
  return inflateInit_(stream, version, stream_size);
}
int libz_inflate(z_streamp stream, int flush) { return inflate(stream, flush); }
int libz_inflateEnd(z_streamp stream) { return inflateEnd(stream); }
int libz_inflateReset(z_streamp stream) { return inflateReset(stream); }

void* libz_wrapper_malloc(uint32_t size) { return callmem_allocate_func(size, 1, "libz", __LINE__); }

void* libz_wrapper_calloc(uint32_t count, uint32_t size) {
  void* block = callmem_allocate_func(count, size, "libz", __LINE__);
  if (block != nullptr) callmem_set(block, 0, count * size);  // the heap refused any product above 2^31
  return block;
}

void libz_wrapper_free(void* block) { callmem_deallocate_func(block, "libz", __LINE__); }
