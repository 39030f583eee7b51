// A string object's text, for comparing in tests and fuzz targets: characters
// beyond ASCII show as '?', so none can pass for another; `when_none` stands
// for a handle that holds no string.
#pragma once

#include <cstdint>
#include <string>

#include "ustring/ustring.h"

inline std::string testkit_ascii(ustring_object_t s, const char* when_none = "") {
  int32_t length = 0;
  const uint32_t* data = ustring_get_data(s, &length);
  if (data == nullptr) return when_none;
  std::string out;
  for (int32_t i = 0; i < length; ++i) out += data[i] < 0x80 ? static_cast<char>(data[i]) : '?';
  return out;
}
