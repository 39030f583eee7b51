// A small model of the pixel and path text grammars, written apart from the
// parsers, that the tests and the fuzz target hold them against: the code
// and the 0-based place of the first fault, or 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zsdlelem_model {

struct verdict {
  int32_t code = 0;
  int32_t at = 0;
  int32_t count = 0;  // pixels or items on success
  bool operator==(const verdict& o) const { return code == o.code && at == o.at && count == o.count; }
};

inline bool blank(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool hex(uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool digit(uint32_t c) { return c >= '0' && c <= '9'; }

// Pixels: ["#" N hex digits] separated by ";", white space around them.
inline verdict pixels(const std::vector<uint32_t>& t, int32_t digits, int32_t capacity) {
  const int32_t n = static_cast<int32_t>(t.size());
  int32_t i = 0, count = 0, semicolon = -1, hash = -1;
  auto skip = [&] { while (i < n && blank(t[i])) ++i; };
  while (true) {
    skip();
    if (i == n) break;
    if (t[i] != '#') return {202, i};
    hash = i++;
    semicolon = -1;
    if (i == n) break;
    if (blank(t[i]) || t[i] == '#' || t[i] == ';') return {202, i};
    if (n - i < digits) return {210, i};
    for (int32_t d = 0; d < digits; ++d) {
      if (!hex(t[i + d])) return {211, i + d};
    }
    if (count == capacity) return {214, i};
    ++count;
    hash = -1;
    i += digits;
    skip();
    if (i == n) break;
    if (t[i] != ';') return {202, i};
    semicolon = i++;
  }
  if (count < capacity) return {213, n};
  if (semicolon >= 0) return {202, semicolon};
  if (hash >= 0) return {202, hash};
  return {0, 0, count};
}

// Paths: items "Ju:" x,y / "Li:" x,y / "Co:" 4 values / "Cu:" 6 values,
// values 0 to 2048, separated by ";".
inline verdict path(const std::vector<uint32_t>& t) {
  const int32_t n = static_cast<int32_t>(t.size());
  const std::string prefixes[] = {"Ju:", "Li:", "Co:", "Cu:"};
  const int32_t values[] = {2, 2, 4, 6};
  int32_t i = 0, items = 0, previous = -1, semicolon = -1;
  bool bare = false;
  auto skip = [&] { while (i < n && blank(t[i])) ++i; };
  while (true) {
    skip();
    if (i == n) break;
    int32_t kind = -1;
    for (int32_t k = 0; k < 4 && n - i >= 3; ++k) {
      if (t[i] == uint32_t(prefixes[k][0]) && t[i + 1] == uint32_t(prefixes[k][1]) && t[i + 2] == uint32_t(prefixes[k][2])) kind = k;
    }
    if (kind < 0 || (items == 0 && kind != 0) || (previous == 0 && kind == 0)) return {203, i};
    previous = kind;
    semicolon = -1;
    i += 3;
    if (i == n) {
      bare = true;
      break;
    }
    for (int32_t v = 0; v < values[kind]; ++v) {
      if (i == n) return {202, n};
      if (!digit(t[i])) return {202, i};
      int32_t value = 0;
      const int32_t first = i;
      while (i < n && digit(t[i])) {
        if (i > first && t[first] == '0') return {202, i};
        value = value * 10 + int32_t(t[i] - '0');
        if (value > 2048) return {212, i};
        ++i;
      }
      if (v + 1 < values[kind]) {
        if (i == n) return {202, n};
        if (t[i] != ',') return {202, i};
        ++i;
      }
    }
    const int32_t after = i;
    skip();
    int32_t ended = -1;
    if (i < n) {
      if (t[i] != ';') return {202, i};
      ended = i++;
    }
    if (items == 512) return {214, after};
    ++items;
    semicolon = ended;
  }
  if (previous == 0) return {203, n};
  if (bare) return {202, n};
  if (semicolon >= 0) return {202, semicolon + 1};
  if (items < 2) return {213, n};
  return {0, 0, items};
}

}  // namespace zsdlelem_model
