// Reads a leap-to link into the address given to the library; the
// application calls it.
#include "leapto_link.h"

#include "plain_text.h"

namespace {

// Turns raw link bytes into an address in one pass: percent escapes are decoded, the result is
// checked as UTF-8, white space is removed and a leading scheme is cut. Any refusal returns the
// link as constructed, invalid and empty.
int internal_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool internal_percent_decode(std::string_view raw, std::string* out) {
  out->reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out->push_back(raw[i]);
      continue;
    }
    if (raw.size() - i < 3) return false;
    const int hi = internal_hex(raw[i + 1]), lo = internal_hex(raw[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked after decoding, because escapes such as %C3%A9 form one character only together.
  return PlainText::isValidUtf8(*out);
}

}  // namespace

LeapToLink LeapToLink::parse(std::string_view raw) {
  LeapToLink link;
  std::string decoded;
  if (raw.size() > maxInput || !internal_percent_decode(raw, &decoded)) return link;
  // Runs before the scheme test, so white space inside the scheme, even as %20, does not hide it.
  std::string text = PlainText::removeWhiteSpace(decoded);
  if (PlainText::startsWithNoCase(text, scheme)) text.erase(0, scheme.size());
  link.valid_ = true;
  link.address_ = std::move(text);
  return link;
}
