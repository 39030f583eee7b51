// Helpers shared by the tests of the XML units and of the units above them
// that read XML (resource paths, the slide language, slide production): the
// units to take off, and strings in and out of UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "testkit.h"
#include "ustring/ustring.h"

// The spine, the containers and the string, in table order.
#define XMLTEST_BASE TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(ustring)

// Code points of a UTF-8 text (no validation beyond what the tests need).
inline std::vector<uint32_t> xmltest_code_points(const std::string& utf8) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xF0) {
      c = b & 0x07;
      n = 4;
    } else if (b >= 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if (b >= 0xC0) {
      c = b & 0x1F;
      n = 2;
    }
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k) c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

inline std::string xmltest_utf8(const uint32_t* items, size_t count) { return testkit_utf8(items, count); }

// A new string holding `utf8` (empty for ""); 0 when a code point is refused.
inline ustring_object_t xmltest_string(const std::string& utf8) {
  const ustring_object_t s = ustring_object_create();
  std::vector<uint32_t> cps = xmltest_code_points(utf8);
  if (!cps.empty() && !ustring_load_from_buffer(s, {static_cast<uint32_t>(cps.size()), cps.data()}, 0)) {
    ustring_object_destroy(s);
    return 0;
  }
  return s;
}

// Sets `s` to `utf8`; false when refused.
inline bool xmltest_set(ustring_object_t s, const std::string& utf8) {
  std::vector<uint32_t> cps = xmltest_code_points(utf8);
  if (cps.empty()) return ustring_clear(s) == 1;
  return ustring_load_from_buffer(s, {static_cast<uint32_t>(cps.size()), cps.data()}, 0) == 1;
}

inline std::string xmltest_text(ustring_object_t s) {
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(s, &length);
  if (items == nullptr) return "<bad>";
  return xmltest_utf8(items, static_cast<size_t>(length));
}
