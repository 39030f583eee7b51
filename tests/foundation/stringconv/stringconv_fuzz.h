// What the string-conversion fuzz targets share: the units they fly on and a
// check of a byte string against the input. fuzz_stringconv_base64.cpp and
// fuzz_stringconv_decode.cpp use it.
#pragma once

#include <cstdint>

#include "stringconv/stringconv.h"
#include "testkit.h"

#define STRINGCONV_FUZZ_UNITS                                                                              \
  TESTKIT_SPINE, TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring), \
      TESTKIT_UNIT(stringconv)

// Whether `s` holds exactly the `n` bytes at `data`.
inline bool stringconv_fuzz_same_bytes(mstring_object_t s, const uint8_t* data, uint32_t n) {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (mstring_get_view(s, &bytes, &length) != 1 || length != n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (bytes[i] != data[i]) return false;
  }
  return true;
}
