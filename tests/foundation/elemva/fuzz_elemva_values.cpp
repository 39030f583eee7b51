// Attribute values come straight from slide documents. Whatever the text, the
// validators must not crash or leak, must answer within their contracts, and
// the number checks must accept exactly the canonical forms they promise.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "elemva/elemva.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xmlsource/xmlsource.h"

namespace {

// Calling abort directly keeps the checks active in builds that define NDEBUG, where assert would
// vanish, and makes the fuzzer record the input as a crash.
void internal_check(bool condition) {
  if (!condition) std::abort();
}

// Lenient UTF-8: each well-formed sequence gives its code point, every other
// byte gives itself; code points a string cannot hold are dropped.
std::vector<uint32_t> internal_decode(const uint8_t* data, size_t size) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < size;) {
    uint32_t c = data[i];
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n > 1 && i + n <= size) {
      // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
      // for four. For example C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      uint32_t v = c & (0x3F >> (n - 1));
      bool ok = true;
      for (size_t k = 1; k < n; ++k) {
        ok = ok && (data[i + k] & 0xC0) == 0x80;
        v = (v << 6) | (data[i + k] & 0x3F);
      }
      if (ok) {
        c = v;
      } else {
        // Only the lead byte is consumed, so the bytes after it are decoded afresh.
        n = 1;
      }
    } else {
      n = 1;
    }
    if (ustring_is_unicode_char(c)) out.push_back(c);
    i += n;
  }
  return out;
}

bool internal_is_canonical_int(const std::vector<uint32_t>& v) {
  // Eleven characters fit a minus sign and ten digits, which also keeps the sum below far from
  // overflowing.
  if (v.empty() || v.size() > 11) return false;
  size_t i = v[0] == '-' ? 1 : 0;
  if (i == v.size()) return false;
  // A lone 0 passes, while 007 and -0 do not.
  if (v[i] == '0' && (v.size() > i + 1 || i == 1)) return false;
  int64_t magnitude = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return false;
    magnitude = magnitude * 10 + (v[i] - '0');
  }
  // This leaves out -2147483648, so the fuzz target accepts either answer for that one value.
  return magnitude <= 2147483647;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testkit_units units{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem),
                             TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                             TESTKIT_UNIT(ustring),  TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(elemva)};
  internal_check(units.ok());
  // Taken after the units exist, so whatever they allocated at start is not counted as a leak.
  const uint64_t heap_before = testkit_heap_bytes();
  std::vector<uint32_t> items = internal_decode(data, size);
  // The eight characters beyond the limit let over-long addresses reach the validator while
  // keeping each run bounded.
  if (items.size() > static_cast<size_t>(elemva_uri_max_length) + 8) items.resize(elemva_uri_max_length + 8);
  const int32_t length = static_cast<int32_t>(items.size());
  const ustring_object_t value = ustring_object_create();
  internal_check(value != 0);
  if (!items.empty()) {
    internal_check(ustring_load_from_buffer(value, {static_cast<uint32_t>(items.size()), items.data()}, 0) == 1);
  }

  int32_t kind = 0, code = 0, position = -1;
  if (elemva_value_is_uri(value, &kind, &code, &position) == 1) {
    internal_check(kind >= elemva_uri_http && kind <= elemva_uri_mailto && code == 0 && position == -1);
    internal_check(length <= elemva_uri_max_length);
    for (uint32_t c : items) internal_check(c != ' ');
  } else {
    internal_check(kind == 0 && code >= elemva_uri_empty && code <= elemva_uri_bad_subject);
    // Position may equal the length here, so an error can point just past the last character.
    internal_check(position >= 0 && position <= length);
  }

  int32_t number = 0;
  // Resetting to -1 means a rejection that forgets to set the position fails the range check on
  // non-empty text.
  position = -1;
  if (elemva_value_is_num(value, &number, &position) == 1) {
    const std::string text = std::to_string(number);
    // Printing the number must reproduce the input exactly, which rules out accepted spaces, plus
    // signs or leading zeros.
    internal_check(std::vector<uint32_t>(text.begin(), text.end()) == items);
  } else {
    internal_check(!internal_is_canonical_int(items));
    internal_check(length == 0 ? position == -1 : (position >= 0 && position < length));
  }

  uint32_t hex = 0;
  position = -1;
  if (elemva_value_is_hexanum(value, &hex, &position) == 1) {
    internal_check(length <= 8);
    const std::string text(items.begin(), items.end());
    internal_check(hex == (text.empty() ? 0u : static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16))));
  } else {
    // No position satisfies this when the length is 0, so empty text has to be accepted, with the
    // value 0. The float check works the same way.
    internal_check(position >= 0 && position < length);
  }

  double real = 0;
  position = -1;
  // The first raw byte picks 0 to 3 decimals and is also part of the text: a leading 7 is byte 55,
  // which gives 3.
  const uint32_t decimals = size > 0 ? data[0] % 4 : 1;
  if (elemva_value_is_float(value, decimals, &real, &position) == 1) {
    const std::string text(items.begin(), items.end());
    const double expected = text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
    // The tolerance is absolute up to 1 and relative above it, so 1000 may differ by 1e-6.
    internal_check(std::fabs(real - expected) <= 1e-9 * std::fmax(1.0, std::fabs(expected)));
  } else {
    internal_check(position >= 0 && position < length);
  }

  position = -1;
  if (elemva_value_is_ascii(value, &position) == 0) internal_check(position >= 0 && position < length);

  const ustring_object_t joined = ustring_object_create();
  internal_check(joined != 0);
  internal_check(elemva_value_trim_concat(joined, value) == 1);
  int32_t kept = 0;
  // Spaces inside the text count as removed too: "a b " must leave a length of 2.
  for (uint32_t c : items) kept += xmlsource_is_xml_space_char(c) ? 0 : 1;
  internal_check(ustring_length(joined) == kept);
  internal_check(elemva_value_is_empty(value) == (kept == 0 ? 1 : 0));

  const elemva_line_record_t records[] = {{0, 1, 1}, {length / 2, 5, 3}};
  elemva_pos_t where{};
  // The index equal to the length is valid as the end position, and one more must be refused.
  for (int32_t index : {0, length / 3, length, length + 1}) {
    const int ok = elemva_get_freetext_content_pos_from_index(value, records, 2, index, &where);
    internal_check(ok == (index <= length ? 1 : 0));
    if (ok) internal_check(where.line >= 1 && where.column >= 1);
  }

  // Both strings must be gone before the heap is compared, or their own memory would look like a
  // leak.
  ustring_object_destroy(joined);
  ustring_object_destroy(value);
  internal_check(testkit_heap_bytes() == heap_before);
  return 0;
}
