// Outside bytes through the UTF-8 and UTF-16 decoders. None may crash or
// leak; a strict decoder that succeeds must give text that encodes back to
// exactly its input, and then agree with the protected one; the protected
// decoders never fail on input within the limits.
#include <cstdint>
#include <cstdlib>

#include "stringconv_fuzz.h"

namespace {

void check(bool utf16, const uint8_t* data, uint32_t n) {
  const mstring_object_t in = mstring_object_create();
  const mstring_object_t out = mstring_object_create();
  const ustring_object_t strict = ustring_object_create();
  const ustring_object_t escaped = ustring_object_create();
  const nlist_int32_object_t list = nlist_int32_object_create();
  mstring_load_from_buffer(in, n, data);

  const int ok = utf16 ? stringconv_ustring_from_mstring_utf16(strict, in) : stringconv_ustring_from_mstring_utf8(strict, in);
  const int protected_ok = utf16 ? stringconv_ustring_from_mstring_utf16_protected(escaped, in)
                                 : stringconv_ustring_from_mstring_utf8_protected(escaped, in);
  if (!protected_ok && n <= 65536) abort();
  if (!ok && ustring_length(strict) != 0) abort();
  if (ok) {
    if (ustring_same_value(strict, escaped) != 1) abort();
    int encoded = 0;
    if (!utf16) {
      const bool mark = n >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
      encoded = stringconv_mstring_utf8_from_ustring(out, strict, mark);
    } else {
      const bool le_mark = n >= 2 && data[0] == 0xFF && data[1] == 0xFE;
      const bool be_mark = n >= 2 && data[0] == 0xFE && data[1] == 0xFF;
      encoded = stringconv_mstring_utf16_from_ustring(out, strict, be_mark, le_mark || be_mark);
    }
    if (encoded != 1 || !stringconv_fuzz_same_bytes(out, data, n)) abort();
  }
  // The list decoders take no character test, but must stop cleanly.
  if (utf16) stringconv_nlist_from_buffer_utf16(list, n, data);
  else stringconv_nlist_from_buffer_utf8(list, n, data);
  if (nlist_int32_get_count(list) > static_cast<int32_t>(n)) abort();
  // Where the strict decoder takes the text, the list decoder, which walks it
  // one code point at a time, gives the same values.
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(strict, &length);
  if (ok && static_cast<uint32_t>(length) <= nlist_int32_max_count) {
    uint32_t count = 0;
    const int32_t* values = nlist_int32_get_data(list, &count);
    if (count != static_cast<uint32_t>(length)) abort();
    for (uint32_t i = 0; i < count; ++i) {
      if (static_cast<uint32_t>(values[i]) != items[i]) abort();
    }
  }

  nlist_int32_object_destroy(list);
  ustring_object_destroy(escaped);
  ustring_object_destroy(strict);
  mstring_object_destroy(out);
  mstring_object_destroy(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units* units = new testkit_units{STRINGCONV_FUZZ_UNITS};
  if (!units->ok()) abort();
  if (size == 0 || size > 1 << 20) return 0;
  const uint64_t before = testkit_heap_bytes();
  check(false, data, static_cast<uint32_t>(size));
  check(true, data, static_cast<uint32_t>(size));
  if (testkit_heap_bytes() != before) abort();
  return 0;
}
