// UTF-8 helpers shared by the front-end's text readers.
#pragma once

#include <string>
#include <string_view>

class PlainText {
 public:
  // True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
  // nothing above U+10FFFF).
  static bool isValidUtf8(std::string_view text);
  // `text` without any white-space character: tab, line feed, form feed,
  // carriage return and the Unicode space separators (Zs, Zl, Zp). `text`
  // must be valid UTF-8.
  static std::string removeWhiteSpace(std::string_view text);
  // True when `text` begins with the ASCII `prefix`, ASCII letters compared
  // without regard to case.
  static bool startsWithNoCase(std::string_view text, std::string_view prefix);
};
