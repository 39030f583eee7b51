// UTF-8 helpers; the link and scaling-file readers use them.
#include "plain_text.h"

#include <cstdint>

namespace {

// Length of the UTF-8 sequence at text[i] and its code point; 0 when malformed.
size_t internal_decode(std::string_view text, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  // The lead byte fixes the length. 0xC0 and 0xC1 could only start overlong forms and bytes above
  // 0xF4 only values past U+10FFFF, so they are refused at once.
  const uint8_t c = b(i);
  size_t len;
  uint32_t v;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, v = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; this also keeps the loop inside it.
  if (text.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for C3 A9, 3 shifted by 6 plus 0x29 gives 0xE9.
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // Catches what the lead byte cannot show, such as E0 80 80 (overlong) or ED A0 80 (surrogate
  // U+D800).
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) {
    return 0;
  }
  *cp = v;
  return len;
}

// Vertical tab, U+0085 and the zero-width space U+200B are not in the set and stay in the text.
bool internal_is_white_space(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

bool PlainText::isValidUtf8(std::string_view text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    const size_t len = internal_decode(text, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string PlainText::removeWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t len = internal_decode(text, i, &cp);
    if (len == 0) len = 1, cp = 0xFFFD;  // kept as it is; callers validate first
    if (!internal_is_white_space(cp)) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

// Bytes outside A to Z must match exactly.
bool PlainText::startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}
