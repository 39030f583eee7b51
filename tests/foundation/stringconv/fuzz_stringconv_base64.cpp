// Outside text through the strict Base64 decoders. The input is read as
// code points (one per byte, or per pair of bytes after a leading 0x01, to
// bring in non-ASCII ones). A strict success must re-encode to its input;
// encoding the input bytes and decoding that must give them back.
#include <cstdint>
#include <cstdlib>

#include "stringconv_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units = new testkit_units{STRINGCONV_FUZZ_UNITS};
  if (!units->ok()) abort();
  if (size == 0 || size > 1 << 16) return 0;
  const uint64_t before = testkit_heap_bytes();
  const uint32_t n = static_cast<uint32_t>(size);

  const ustring_object_t text = ustring_object_create();
  const mstring_object_t decoded = mstring_object_create();
  const mstring_object_t again = mstring_object_create();
  const mstream_object_t stream = mstream_object_create();
  const bool wide = data[0] == 0x01;
  for (uint32_t i = wide ? 1 : 0; i < n; i += wide ? 2 : 1) {
    const uint32_t c = wide && i + 1 < n ? (data[i] << 8 | data[i + 1]) : data[i];
    ustring_char_extend(text, c);  // refused code points are simply left out
  }

  const int ok = stringconv_mstring_from_ustring_base64(decoded, text);
  mstream_write_from_buffer(stream, 2, "ab");
  const int stream_ok = stringconv_mstream_from_ustring_base64(stream, text);
  if (ok != stream_ok) abort();
  if (!ok && (mstring_length(decoded) != 0 || mstream_get_size(stream) != 2)) abort();
  if (ok) {
    // Back to text: the same code points.
    const mstring_object_t form = mstring_object_create();
    const ustring_object_t form_text = ustring_object_create();
    if (mstring_base64_from_mstring(form, decoded) != 1) abort();
    if (stringconv_ustring_from_mstring_ascii(form_text, form) != 1) abort();
    if (ustring_same_value(form_text, text) != 1) abort();
    ustring_object_destroy(form_text);
    mstring_object_destroy(form);
  }

  // The raw input as bytes: encode, decode, compare.
  const mstring_object_t raw = mstring_object_create();
  const mstring_object_t form = mstring_object_create();
  const ustring_object_t form_text = ustring_object_create();
  mstring_load_from_buffer(raw, n, data);
  if (mstring_base64_from_mstring(form, raw) != 1) abort();
  if (stringconv_ustring_from_mstring_ascii(form_text, form) != 1) abort();
  if (stringconv_mstring_from_ustring_base64(again, form_text) != 1 || !stringconv_fuzz_same_bytes(again, data, n)) {
    abort();
  }

  ustring_object_destroy(form_text);
  mstring_object_destroy(form);
  mstring_object_destroy(raw);
  mstream_object_destroy(stream);
  mstring_object_destroy(again);
  mstring_object_destroy(decoded);
  ustring_object_destroy(text);
  if (testkit_heap_bytes() != before) abort();
  return 0;
}
