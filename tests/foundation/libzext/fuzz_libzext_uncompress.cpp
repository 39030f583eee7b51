// Outside zlib data (PNG image data comes this way) through every decompressor:
// none may crash, leak or pass its destination's limit.
#include <cstdint>
#include <cstdlib>

#include "libz/libz.h"
#include "libzext/libzext.h"
#include "testkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and kept for the whole process, so unit start-up stays out of the heap count taken
  // for each input.
  static testkit_units* units = new testkit_units{TESTKIT_SPINE, TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
                                                  TESTKIT_UNIT(libz), TESTKIT_UNIT(libzext)};
  if (!units->ok()) abort();
  if (size == 0 || size > mstream_max_size) return 0;
  const uint64_t before = testkit_heap_bytes();
  const uint32_t n = static_cast<uint32_t>(size);

  const mstream_object_t src = mstream_object_create();
  const mstream_object_t dst = mstream_object_create();
  mstream_write_from_buffer(src, n, data);
  // A failed call must leave a separate destination empty.
  if (libzext_uncompress_mstream(dst, src) == 0 && mstream_get_size(dst) != 0) abort();
  // In place, a failure must keep the content instead, so all n bytes are still there. This relies
  // on the call above leaving src unchanged.
  if (libzext_uncompress_mstream(src, src) == 0 && mstream_get_size(src) != static_cast<int32_t>(n)) abort();
  mstream_object_destroy(src);
  mstream_object_destroy(dst);

  const mstring_object_t s = mstring_object_create();
  mstring_load_from_buffer(s, n, data);
  if (libzext_uncompress_mstring(s, s) == 0 && mstring_length(s) != static_cast<int32_t>(n)) abort();
  mstring_object_destroy(s);

  static uint8_t out[1 << 16];
  uint32_t written = 0;
  // A failure must report zero bytes written, even if some output was produced first.
  if (libzext_uncompress_buffer(sizeof out, out, n, data, &written) == 0 && written != 0) abort();
  if (written > sizeof out) abort();

  // The objects made for this input are destroyed by now, so a difference is a leak.
  if (testkit_heap_bytes() != before) abort();
  return 0;
}
