// Strict Base64 decoding of arbitrary text: never a crash, an error always
// leaves the destination empty, and whatever decodes encodes back to the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "mstring/mstring.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem),
                             TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass), TESTKIT_UNIT(mstring)};
  if (!units.ok() || size > mstring_max_length) return 0;
  mstring_object_t text = mstring_object_create();
  mstring_object_t bytes = mstring_object_create();
  mstring_object_t again = mstring_object_create();
  mstring_load_from_buffer(text, static_cast<uint32_t>(size), data);
  mstring_from_string(bytes, "previous", 0);
  if (mstring_from_mstring_base64(bytes, text)) {
    if (!mstring_base64_from_mstring(again, bytes) || !mstring_same_value(again, text)) abort();
  } else if (!mstring_is_empty(bytes)) {
    abort();
  }
  // The other encoders on the same bytes must stay within their limits.
  mstring_url_encoded_from_mstring(again, text);
  char log[64];
  uint32_t count = 0;
  if (!mstring_ascii_log_save_to_buffer(sizeof log, log, text, 1, &count) || count > sizeof log) abort();
  mstring_object_destroy(text);
  mstring_object_destroy(bytes);
  mstring_object_destroy(again);
  return 0;
}
