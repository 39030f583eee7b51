// Attribute value rules shared by the element kinds: identifiers, references
// and keys, single numbers in a range, pairs, colours and the word lists.
// Each reads the attribute's code points as the parser delivered them
// (nothing trimmed), writes the parsed value only once the whole value
// passed, and on refusal sets the code alone.
#include <cstring>
#include <string_view>

#include "callout/callout.h"
#include "elemva/elemva.h"
#include "manizap/manizap.h"
#include "nlist/nlist.h"
#include "zsdlelem/zsdlelem_internal.h"

namespace {

using span = xmlsource_span_t;

// Inclusive limit in code points: 24 pass, 25 are refused.
constexpr uint32_t identifier_max = 24;

bool is_space(uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// An empty span counts as blank, because the loop finds nothing to object to. Callers rely on this
// to treat "" and "  " alike.
bool is_blank(span v) {
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!is_space(v.items[i])) return false;
  }
  return true;
}

// ASCII only, so accented letters are refused. `hyphen` adds "-" for the one rule that allows it,
// the key.
bool is_identifier_char(uint32_t c, bool hyphen) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (hyphen && c == '-');
}

// Exact, case-sensitive comparison. The lengths are compared first, so a value that merely starts
// with the word does not match and the loop cannot read past either end.
bool equals(span v, std::string_view word) {
  if (v.count != word.size()) return false;
  for (uint32_t i = 0; i < v.count; ++i) {
    if (v.items[i] != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Returns 0 so that a rule can set its code and leave in one statement.
int refuse(zsdlerr_object_t err, int32_t code) {
  zsdlerr_set_error_code(err, code);
  return 0;
}

// Copies the value into the slot's string; a copy that fails is an internal
// fault no document causes.
int store_string(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err) {
  // An empty value clears the string instead of loading a buffer of no characters, so text from an
  // earlier use of the slot does not survive.
  const int ok = v.count == 0 ? ustring_clear(slot->string)
                              : ustring_load_from_buffer(slot->string, {v.count, const_cast<uint32_t*>(v.items)}, 0);
  if (ok) return 1;
  callout_string("SHOULD NEVER OCCUR ustring_full_copy() failed from core/zsdlelem/zsdlelem-att line ", 0);
  callout_int32(__LINE__, 1);
  return refuse(err, code_copy);
}

// Steps 2 to 4 of the identifier syntax (length, characters, copy).
int identifier_tail(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, bool hyphen) {
  // Length is tested before the characters, so a value that is both too long and badly spelled
  // reports code_too_long.
  if (v.count > identifier_max) return refuse(err, code_too_long);
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!is_identifier_char(v.items[i], hyphen)) return refuse(err, code_forbidden_char);
  }
  return store_string(slot, v, err);
}

// Only a value of no characters is code_empty here. One made of spaces goes on to identifier_tail
// and is refused there with code_forbidden_char.
int identifier(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, bool hyphen = false) {
  if (v.count == 0) return refuse(err, code_empty);
  return identifier_tail(slot, v, err, hyphen);
}

// Empty or white space only: no reference, nothing stored.
int optional_reference(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err) {
  // Success without touching the slot: whoever reads it later sees what it held before the call,
  // so an absent reference shows only if the slot started out empty.
  if (is_blank(v)) return 1;
  return identifier_tail(slot, v, err, false);
}

int number(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, int32_t low, int32_t high) {
  // A blank value is code_empty, but white space around digits is not trimmed: " 5" reaches the
  // parser and comes back as code_format.
  if (is_blank(v)) return refuse(err, code_empty);
  int32_t n = 0;
  if (!internal_zsdlelem_parse_number(v.items, v.count, &n)) return refuse(err, code_format);
  // Both limits are inclusive. With 0 and 100, as for opacity, "100" is stored and "101" gives
  // code_too_high.
  if (n < low) return refuse(err, code_too_low);
  if (n > high) return refuse(err, code_too_high);
  slot->words[0] = n;
  return 1;
}

// One part of a pair: 0 with the code set, else 1 with the number.
int pair_part(span part, int32_t low, int32_t high, int32_t* out, zsdlerr_object_t err) {
  // `out` is already written when a range check refuses the number, so callers pass a local
  // variable and not the slot.
  if (!internal_zsdlelem_parse_number(part.items, part.count, out)) return refuse(err, code_format);
  if (*out < low) return refuse(err, code_too_low);
  if (*out > high) return refuse(err, code_too_high);
  return 1;
}

int pair(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, int32_t low1, int32_t high1, int32_t low2,
         int32_t high2) {
  if (v.count == 0) return refuse(err, code_empty);
  // `comma` keeps the place of the first comma while `commas` counts them all, so "1,2,3" is
  // refused as a format error instead of being cut at its first comma.
  uint32_t comma = v.count;
  uint32_t commas = 0;
  for (uint32_t i = 0; i < v.count; ++i) {
    if (v.items[i] == ',') {
      if (commas++ == 0) comma = i;
    }
  }
  if (commas != 1) return refuse(err, code_format);
  int32_t first = 0;
  int32_t second = 0;
  // For "10,20" the comma is at 2, so the first part has 2 characters and the second starts at 3
  // with 5 - 2 - 1 = 2. An empty part, as in ",5", fails in the number parser. Both parts must
  // pass before the slot is written.
  if (!pair_part({v.items, comma}, low1, high1, &first, err)) return 0;
  if (!pair_part({v.items + comma + 1, v.count - comma - 1}, low2, high2, &second, err)) return 0;
  slot->words[0] = first;
  slot->words[1] = second;
  return 1;
}

// Takes either letter case; -1 marks a character that is no hexadecimal digit, which callers test
// before combining two digits.
int hex_digit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// The stored code is `first_code` plus the word's place in the list, so the order of a list is
// part of its meaning. With the combine list and 300, "cutout" is third and gives 302. Inserting a
// word anywhere but at the end renumbers those after it.
int word(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, std::initializer_list<std::string_view> words,
         int32_t first_code) {
  if (v.count == 0) return refuse(err, code_empty);
  int32_t code = first_code;
  for (std::string_view w : words) {
    if (equals(v, w)) {
      slot->words[0] = code;
      return 1;
    }
    ++code;
  }
  return refuse(err, code_not_a_word);
}

// "#" and two hexadecimal digits: one byte.
int hex_byte(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err) {
  if (v.count == 0) return refuse(err, code_empty);
  // The length must be exactly 3 before any character is read, which keeps the accesses to items 0
  // to 2 in range.
  if (v.count > 3) return refuse(err, code_too_long);
  if (v.count < 3) return refuse(err, code_too_short);
  if (v.items[0] != '#') return refuse(err, code_forbidden_char);
  const int high = hex_digit(v.items[1]);
  const int low = hex_digit(v.items[2]);
  if (high < 0 || low < 0) return refuse(err, code_bad_hex);
  // For "#1F" the digits are 1 and 15, giving 1 * 16 + 15 = 31.
  slot->words[0] = high * 16 + low;
  return 1;
}

// Four numbers left, top, right, bottom; right beyond left and bottom below top.
int quad(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, int32_t corner_max, int32_t edge_max) {
  if (v.count == 0) return refuse(err, code_empty);
  // cuts[p] is where part p starts: the first at 0, the others one past a comma. "0,0,10,20" gives
  // starts 0, 2, 4 and 7.
  uint32_t cuts[5] = {0, 0, 0, 0, v.count};
  uint32_t commas = 0;
  for (uint32_t i = 0; i < v.count; ++i) {
    // Commas go on being counted after the third, but only the first three are recorded. That
    // keeps the index inside `cuts` and lets a fifth number show up as a wrong count.
    if (v.items[i] == ',' && ++commas < 4) cuts[commas] = i + 1;
  }
  if (commas != 3) return refuse(err, code_format);
  int32_t n[4];
  for (uint32_t p = 0; p < 4; ++p) {
    // A part ends just before the comma that precedes the next start. In "0,0,10,20" the third
    // part runs from 4 to 7 - 1 = 6, the two characters of "10".
    const uint32_t end = p == 3 ? v.count : cuts[p + 1] - 1;
    const int32_t low = p < 2 ? 0 : 1;
    const int32_t high = p < 2 ? corner_max : edge_max;
    if (!pair_part({v.items + cuts[p], end - cuts[p]}, low, high, &n[p], err)) return 0;
    // Part 2 is compared with part 0 and part 3 with part 1, both already parsed. Equality is
    // refused too, so "5,0,5,9" gives code_too_low and an accepted rectangle has a width and
    // height of at least 1.
    if (p >= 2 && n[p] <= n[p - 2]) return refuse(err, code_too_low);
  }
  for (int p = 0; p < 4; ++p) slot->words[p] = n[p];
  return 1;
}

// The place in this table plus one is the script number that is stored, and
// internal_zsdlelem_script_group tests fixed ranges of those numbers. Moving or inserting a name
// means adjusting those ranges too.
constexpr std::string_view scripts_table[internal_script_count] = {
    "default", "Common", "Latin", "Greek", "Cyrillic", "Cyrillic:Macedonian", "Cyrillic:Serbian", "Armenian",
    "Hebrew", "Arabic", "Arabic:Kurdish", "Arabic:Sindhi", "Arabic:Urdu", "Syriac", "Thaana", "Devanagari",
    "Bengali", "Gurmukhi", "Gujarati", "Oriya", "Tamil", "Telugu", "Kannada", "Malayalam", "Thai", "Lao",
    "Tibetan", "Myanmar", "Georgian", "Hangul", "Ethiopic", "Cherokee", "Canadian_Aboriginal", "Ogham", "Runic",
    "Khmer", "Mongolian", "Hiragana", "Katakana", "Bopomofo", "Han:Chinese_Simplified", "Han:Chinese_Traditional",
    "Han:Japanese", "Han:Korean", "Yi", "Buhid", "Limbu", "Braille", "Buginese", "Coptic", "Tifinagh", "Phags_Pa",
    "Nko"};

// The font pack's fonts in pack order; the slide production extends this
// table with each font's pack record and text-engine id.
constexpr std::string_view pfont_table[internal_pfont_count] = {
    "101-1-serif-r",  "102-1-serif-r",  "102-2-serif-b",  "102-3-serif-bi", "102-4-serif-r",  "102-5-serif-i",
    "103-1-sans-r",   "104-1-serif-b",  "104-2-serif-r",  "105-1-serif-r",  "105-2-serif-r",  "105-3-serif-r",
    "105-4-serif-r",  "106-1-serif-r",  "107-1-serif-r",  "108-1-sans-r",   "109-1-mono-r",   "109-2-mono-b",
    "110-1-mono-r",   "110-2-mono-b",   "111-1-sans-r",   "111-2-sans-b",   "112-1-mono-r",   "112-2-sans-r",
    "112-3-sans-r",   "112-4-sans-r",   "112-5-serif-b",  "112-6-serif-bi", "112-7-serif-i",  "112-8-serif-r",
    "112-9-serif-r",  "112-10-serif-b", "112-11-serif-bi", "112-12-serif-i", "112-13-mono-b", "112-14-sans-b",
    "113-1-serif-i",  "113-2-serif-r",  "114-1-sans-r",   "115-1-serif-r",  "116-1-serif-r",  "117-1-serif-r",
    "118-1-serif-r",  "119-1-serif-r",  "120-1-serif-r",  "121-1-sans-r",   "121-2-sans-r",   "122-1-sans-b",
    "122-2-sans-r",   "122-3-sans-b",   "122-4-sans-r",   "122-5-serif-r",  "122-6-sans-r",   "122-7-sans-r",
    "122-8-sans-r",   "122-9-sans-r",   "122-10-sans-r",  "122-11-sans-b",  "122-12-sans-r",  "122-13-sans-b",
    "122-14-sans-r",  "122-15-sans-b",  "122-16-sans-r",  "122-17-sans-b",  "122-18-sans-r",  "122-19-sans-b",
    "122-20-sans-r",  "122-21-sans-b",  "122-22-sans-r",  "122-23-sans-b",  "122-24-sans-r",  "122-25-sans-b",
    "122-26-sans-r",  "122-27-serif-b", "122-28-serif-r", "122-29-sans-b",  "122-30-sans-b",  "122-31-sans-b",
    "122-32-sans-b",  "122-33-sans-b",  "123-1-sans-b",   "123-2-sans-r",   "124-1-sans-r",   "125-1-serif-b",
    "125-2-serif-r",  "126-1-serif-r",  "127-1-sans-r",   "128-1-serif-b",  "128-2-serif-bi", "128-3-serif-i",
    "128-4-serif-r"};

// Returns the 0-based place of the exact match, or -1. Each caller turns -1 into 0, its own value
// for an unknown name.
template <size_t N>
int32_t find(const std::string_view (&table)[N], const uint32_t* items, uint32_t count) {
  for (size_t i = 0; i < N; ++i) {
    if (equals({items, count}, table[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

// Scripts refused at an item: the code, with the 1-based place of the comma
// that ends the item, or of the value's last character.
int refuse_item(zsdlerr_object_t err, int32_t code, uint32_t end, uint32_t count) {
  // In "Latin,Foo,Greek" the item "Foo" ends at the comma with index 9, so the reported place is
  // 10. For a last item `end` equals `count`, and `count` itself is the 1-based place of the last
  // character.
  zsdlerr_set_error_index(err, static_cast<int32_t>(end < count ? end + 1 : count));
  return refuse(err, code);
}

// Upper-case letters are left out, so a name containing one is refused with code_forbidden_char.
bool is_name_char(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == '_';
}

}  // namespace

// Strict decimal integer: no plus sign, spaces, leading zeros or "-0". `out` is written only on
// success, and the caller applies its own range.
bool internal_zsdlelem_parse_number(const uint32_t* items, uint32_t count, int32_t* out) {
  // Eleven characters are enough for a minus sign and ten digits, as in "-2147483647". The cap
  // also keeps the 64-bit sum below far from overflow, since eleven digits reach at most
  // 99999999999.
  if (count == 0 || count > 11) return false;
  uint32_t i = 0;
  const bool negative = items[0] == '-';
  if (negative) {
    if (count == 1) return false;
    i = 1;
  }
  // A zero may only stand alone: "0" passes, while "07", "-0" and "-5" with a zero before the 5
  // are refused.
  if (items[i] == '0' && (negative || count > 1)) return false;
  int64_t value = 0;
  for (; i < count; ++i) {
    const uint32_t c = items[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  // The magnitude fits 31 bits, as the value checkers of the runtime read it.
  if (value > INT32_MAX) return false;
  *out = static_cast<int32_t>(negative ? -value : value);
  return true;
}

// Builds the full name of a validator from its rule, so all share one parameter list. Each returns
// 1 when the value is accepted, or 0 with a code set in `err`; raising the error and giving its
// position is left to others.
#define SIGNATURE(rule_name) \
  int internal_zsdlelem_validate_att_##rule_name(zsdlelem_att_value_t* slot, const xmlnode_attribute_view_t* att, \
                                           zsdlerr_object_t err)

// Identifiers and required references.
SIGNATURE(identifier) { return identifier(slot, att->value, err); }
SIGNATURE(resid) { return identifier(slot, att->value, err); }
SIGNATURE(fileref) { return identifier(slot, att->value, err); }
SIGNATURE(fontref) { return identifier(slot, att->value, err); }
SIGNATURE(resref) { return identifier(slot, att->value, err); }
// The only identifier rule that accepts a hyphen: "my-key" passes here and is refused by the rules
// above.
SIGNATURE(key) { return identifier(slot, att->value, err, true); }

// Optional references.
SIGNATURE(filterref) { return optional_reference(slot, att->value, err); }
// These rules accept an empty or blank value as no reference; a value with other characters must
// follow the same syntax as a required one.
SIGNATURE(reliefref) { return optional_reference(slot, att->value, err); }
SIGNATURE(shadowref) { return optional_reference(slot, att->value, err); }
SIGNATURE(dataref) { return optional_reference(slot, att->value, err); }

// Single numbers.
SIGNATURE(adjust) { return number(slot, att->value, err, -100, 100); }
SIGNATURE(thick) { return number(slot, att->value, err, 1, 64); }
SIGNATURE(opacity) { return number(slot, att->value, err, 0, 100); }
SIGNATURE(linespace) { return number(slot, att->value, err, -100, 100); }
SIGNATURE(angle) { return number(slot, att->value, err, -180, 180); }
SIGNATURE(sharpness) { return number(slot, att->value, err, 0, 8); }
SIGNATURE(level) { return number(slot, att->value, err, -100, 100); }
SIGNATURE(tolerance) { return number(slot, att->value, err, 0, 100); }
SIGNATURE(delay) { return number(slot, att->value, err, 5, 86400); }

// Pairs.
SIGNATURE(size) { return pair(slot, att->value, err, 1, 640, 1, 480); }
SIGNATURE(rpos) { return pair(slot, att->value, err, -64, 64, -64, 64); }
SIGNATURE(blur) { return pair(slot, att->value, err, 0, 32, 0, 32); }
// The limits follow those of size, 640 by 480: a position may lie from one full extent before the
// origin to two beyond it.
SIGNATURE(pos) { return pair(slot, att->value, err, -640, 1280, -480, 960); }

SIGNATURE(color) {
  const span v = att->value;
  if (v.count == 0) return refuse(err, code_empty);
  // Seven characters exactly, so the digit pairs at 1-2, 3-4 and 5-6 are in range. Unlike the
  // one-byte rule, a wrong length, a missing "#" and a bad digit all give the same code_format.
  if (v.count != 7 || v.items[0] != '#') return refuse(err, code_format);
  int32_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(v.items[1 + 2 * i]);
    const int low = hex_digit(v.items[2 + 2 * i]);
    if (high < 0 || low < 0) return refuse(err, code_format);
    rgb[i] = high * 16 + low;
  }
  // The words are stored after all three pairs have passed, in the order written: "#FF8000" gives
  // 255, 128 and 0.
  for (int i = 0; i < 3; ++i) slot->words[i] = rgb[i];
  return 1;
}

// Word lists, each word numbered from the list's first code.
SIGNATURE(align) {
  return word(slot, att->value, err,
              {"left-top", "left-middle", "left-bottom", "center-top", "center-middle", "center-bottom", "right-top",
               "right-middle", "right-bottom"},
              100);
}
SIGNATURE(combine) { return word(slot, att->value, err, {"add", "clip", "cutout", "inter"}, 300); }
SIGNATURE(flip) { return word(slot, att->value, err, {"none", "xdir", "ydir", "xydir"}, 800); }
SIGNATURE(talign) { return word(slot, att->value, err, {"begin", "end", "center", "justify"}, 1800); }
SIGNATURE(vstyle) { return word(slot, att->value, err, {"natural", "opposite", "upright"}, 2100); }
SIGNATURE(effect) {
  return word(slot, att->value, err,
              {"light", "contrast", "saturation", "hue", "solarize", "addcolor", "mixcolor", "negative", "lumakey",
               "chromakey", "lumatoalpha", "alphatoluma"},
              500);
}
// Numbered from 0, so "off" and "on" are stored as plain 0 and 1.
SIGNATURE(remember) { return word(slot, att->value, err, {"off", "on"}, 0); }

// The root's version: exactly "3.0".
SIGNATURE(version) {
  // An empty value has no code of its own here: it gives code_version like every other text that
  // differs from "3.0".
  if (!equals(att->value, "3.0")) return refuse(err, code_version);
  return store_string(slot, att->value, err);
}

// Reads a decimal number with at most one digit after the point by collecting all digits as an
// integer and dividing at the end. "12.5" becomes magnitude 125 over divisor 10, so 12.5.
bool internal_zsdlelem_parse_decimal(const uint32_t* items, uint32_t count, double* out) {
  if (count == 0 || count > 25) return false;
  const bool negative = items[0] == '-';
  uint32_t i = negative ? 1 : 0;
  if (i == count) return false;
  int64_t magnitude = 0;
  int64_t divisor = 1;
  bool point = false;
  for (; i < count; ++i) {
    const uint32_t c = items[i];
    if (c == '.') {
      // A point may not come first, last or twice: ".5", "5." and "1.2.3" are refused.
      if (point || i == (negative ? 1u : 0u) || i == count - 1) return false;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    // A leading zero is accepted only when "0" is the whole value, so "0.5" and "-0" are refused
    // as well as "08".
    if (c == '0' && i == (negative ? 1u : 0u) && (negative || count > 1)) return false;
    magnitude = magnitude * 10 + (c - '0');
    if (point) {
      // The first digit after the point sets the divisor to 10, so a second one finds it already
      // set: "12.55" is refused, and so is "12.50".
      if (divisor == 10) return false;  // one decimal at most
      divisor = 10;
    }
    // Tested after each digit, so `magnitude` cannot overflow 64 bits even with 25 characters. The
    // limit applies to the digits without the point: a value with one decimal reaches at most
    // 214748364.7.
    if (magnitude > INT32_MAX) return false;
  }
  const double result = static_cast<double>(magnitude) / static_cast<double>(divisor);
  *out = negative ? -result : result;
  return true;
}

// Numbers start at 1 ("default") so that the -1 of a failed search becomes 0, meaning no such
// script.
int32_t internal_zsdlelem_script_number(const uint32_t* items, uint32_t count) {
  return find(scripts_table, items, count) + 1;
}

// The result is the font's place in pfont_table counted from internal_pfont_first; 0 means the
// name is not in the table.
int32_t internal_zsdlelem_pfont_number(const uint32_t* items, uint32_t count) {
  const int32_t i = find(pfont_table, items, count);
  return i < 0 ? 0 : internal_pfont_first + i;
}

// Groups the variants of one script by their place in scripts_table: 5 to 7 are the Cyrillic
// names, 10 to 13 the Arabic ones and 41 to 44 the Han ones. 0 means the script has no variants to
// clash with.
int32_t internal_zsdlelem_script_group(int32_t script) {
  if (script >= 5 && script <= 7) return 1;
  if (script >= 10 && script <= 13) return 2;
  if (script >= 41 && script <= 44) return 3;
  return 0;
}

// More words.
SIGNATURE(selection) { return word(slot, att->value, err, {"entire", "extract"}, 1700); }
SIGNATURE(aspect) { return word(slot, att->value, err, {"base", "spread", "zoom", "echo", "tile"}, 200); }
SIGNATURE(pix) { return word(slot, att->value, err, {"rgba", "rgb", "a", "y", "ya"}, 1600); }
SIGNATURE(figure) { return word(slot, att->value, err, {"rect", "roundrect", "ellipse"}, 600); }
SIGNATURE(onoff) { return word(slot, att->value, err, {"off", "on"}, 0); }
SIGNATURE(crop) { return word(slot, att->value, err, {"none", "auto", "custom"}, 400); }
SIGNATURE(fill) { return word(slot, att->value, err, {"non-zero", "even-odd"}, 700); }
SIGNATURE(orientation) {
  return word(slot, att->value, err,
              {"h-ttb-ltr", "h-ttb-rtl", "h-btt-ltr", "h-btt-rtl", "v-ltr-ttb", "v-ltr-btt", "v-rtl-ttb", "v-rtl-btt"},
              1500);
}
SIGNATURE(join) { return word(slot, att->value, err, {"none", "space", "nospace"}, 1100); }
SIGNATURE(leapout) { return word(slot, att->value, err, {"all", "lead", "vignette"}, 1200); }
SIGNATURE(visible) { return word(slot, att->value, err, {"always", "not-selected", "selected"}, 2000); }
SIGNATURE(nature) { return word(slot, att->value, err, {"static", "dynamic", "embedded"}, 1300); }
SIGNATURE(go_to) { return word(slot, att->value, err, {"slide", "zivaron-site", "way-out"}, 900); }
SIGNATURE(input) { return word(slot, att->value, err, {"text", "concealed-text"}, 1000); }

// More numbers.
SIGNATURE(count16) { return number(slot, att->value, err, 1, 16); }
SIGNATURE(max) { return number(slot, att->value, err, 1, 256); }
SIGNATURE(spacing) { return number(slot, att->value, err, -100, 100); }
SIGNATURE(xbold) { return number(slot, att->value, err, 0, 100); }
SIGNATURE(hexbyte) { return hex_byte(slot, att->value, err); }
SIGNATURE(origin) { return pair(slot, att->value, err, 0, 1023, 0, 1023); }
// Right and bottom may be one more than the highest left or top, so "0,0,1024,1024" and
// "1023,0,1024,1" both pass, while a left of 1024 is refused.
SIGNATURE(bounds) { return quad(slot, att->value, err, 1023, 1024); }
SIGNATURE(corners) { return quad(slot, att->value, err, 2047, 2048); }

SIGNATURE(scripts) {
  const span v = att->value;
  if (v.count == 0) return refuse(err, code_empty);
  // Zero-filled, and 0 is no script number, so the unused words after the last script mark the end
  // of the list.
  int32_t stored[16] = {};
  uint32_t count = 0;
  uint32_t items = 0;
  // Each pass handles one item and then starts after its comma. A trailing comma, as in "Latin,",
  // moves `start` to the end of the value and is accepted.
  for (uint32_t start = 0; start < v.count;) {
    uint32_t end = start;
    while (end < v.count && v.items[end] != ',') ++end;
    // What follows the empty item is not examined: "Latin,,Foo" stores Latin alone. With the empty
    // item first, nothing is stored and the value is refused as empty below.
    if (end == start) break;  // an empty item ends the list
    if (++items > 16) return refuse_item(err, code_script_count, end, v.count);
    // "default" (number 1) must be the only item. This line catches anything that follows it, and
    // a later check catches it after other scripts. "default,default" therefore reports
    // code_script_default, not a repeated script.
    if (count > 0 && stored[0] == 1) return refuse_item(err, code_script_default, end, v.count);
    const int32_t script = internal_zsdlelem_script_number(v.items + start, end - start);
    if (script == 0) return refuse_item(err, code_not_a_word, end, v.count);
    const int32_t group = internal_zsdlelem_script_group(script);
    for (uint32_t i = 0; i < count; ++i) {
      if (stored[i] == script) return refuse_item(err, code_script_twice, end, v.count);
    }
    if (script == 1 && count > 0) return refuse_item(err, code_script_default, end, v.count);
    // Two variants of one group exclude each other: "Han:Japanese,Han:Korean" has numbers 43 and
    // 44, both in group 3, and is refused with the same code as an exact repeat.
    for (uint32_t i = 0; i < count; ++i) {
      if (group != 0 && internal_zsdlelem_script_group(stored[i]) == group) {
        return refuse_item(err, code_script_twice, end, v.count);
      }
    }
    stored[count++] = script;
    start = end + 1;
  }
  if (count == 0) return refuse(err, code_empty);
  // All 16 words are written, trailing zeros included, so no script from an earlier use of the
  // slot remains.
  for (int i = 0; i < 16; ++i) slot->words[i] = stored[i];
  return 1;
}

SIGNATURE(pfont) {
  const span v = att->value;
  if (v.count == 0) return refuse(err, code_empty);
  const int32_t n = internal_zsdlelem_pfont_number(v.items, v.count);
  if (n == 0) return refuse(err, code_not_a_word);
  slot->words[0] = n;
  return 1;
}

SIGNATURE(height) {
  const span v = att->value;
  if (is_blank(v)) return refuse(err, code_empty);
  double h = 0;
  if (!internal_zsdlelem_parse_decimal(v.items, v.count, &h)) return refuse(err, code_format);
  if (h < 8.0) return refuse(err, code_too_low);
  if (h > 72.0) return refuse(err, code_too_high);
  // The double is copied byte by byte into the integer words, so a reader must copy it out the
  // same way; a single word read as a number has no meaning. 8 and 72 themselves are accepted.
  std::memcpy(slot->words, &h, sizeof h);
  return 1;
}

// A file name of the site: "/" first, lower-case letters, digits, "-", ".",
// "_" and "/", ending in a letter or digit, no empty or dot segment.
SIGNATURE(name) {
  const span v = att->value;
  if (v.count == 0) return refuse(err, code_empty);
  // A lone "/" is refused here, so from this point the last character is never the leading slash.
  if (v.count == 1) return refuse(err, code_too_short);
  if (v.count > 128) return refuse(err, code_too_long);
  if (v.items[0] != '/') return refuse(err, code_format);
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!is_name_char(v.items[i])) return refuse(err, code_forbidden_char);
  }
  const uint32_t last = v.items[v.count - 1];
  if (last == '-' || last == '.' || last == '/' || last == '_') return refuse(err, code_format);
  for (uint32_t i = 0; i + 1 < v.count; ++i) {
    const uint32_t a = v.items[i], b = v.items[i + 1];
    // Refuses two neighbours that are each a dot or a slash, which covers "//", "..", "/." and
    // "./". So "/a/../b" and "/.x" fail, while "/a.b/c" passes.
    if ((a == '.' || a == '/') && (b == '.' || b == '/')) return refuse(err, code_format);
  }
  return store_string(slot, v, err);
}

// The URI is checked in the slot's own string, emptied again when refused;
// the index names the 1-based place where the check stopped.
SIGNATURE(uri) {
  const span v = att->value;
  // The checker reads a string object, so the value is stored before it is checked. store_string
  // has already set the code when it fails.
  if (!store_string(slot, v, err)) return 0;
  int32_t kind = 0, detail = 0, position = 0;
  if (elemva_value_is_uri(slot->string, &kind, &detail, &position) == 1) {
    // words[0] records the kind of URI: 1900 for http, 1901 for https and 1902 for the rest.
    slot->words[0] = kind == elemva_uri_http ? 1900 : kind == elemva_uri_https ? 1901 : 1902;
    return 1;
  }
  ustring_clear(slot->string);
  zsdlerr_set_error_index(err, position + 1);
  if (detail == elemva_uri_empty) return refuse(err, code_empty);
  if (detail == elemva_uri_too_long) return refuse(err, code_too_long);
  // The 33 details after elemva_uri_too_long map one to one onto codes from code_uri_first: the
  // first gives code_uri_first, the last code_uri_first + 32. This needs both numberings to keep
  // the same order; a detail outside them gives code_uri_detail.
  if (detail >= elemva_uri_too_long + 1 && detail <= elemva_uri_too_long + 33) {
    return refuse(err, detail - (elemva_uri_too_long + 1) + code_uri_first);
  }
  return refuse(err, code_uri_detail);
}

// `slot->string` is the element's address object; the value is parsed into
// it as written.
SIGNATURE(address) {
  const span v = att->value;
  if (is_blank(v)) return refuse(err, code_empty);
  // The address parser takes a list of integers, so the code points are copied into a temporary
  // one that this function owns.
  const nlist_int32_object_t list = nlist_int32_object_create();
  if (list == 0) return refuse(err, code_address_list);
  bool filled = true;
  // Stops at the first add that fails. `filled` then keeps the parser from running on a shortened
  // address.
  for (uint32_t i = 0; i < v.count && filled; ++i) filled = nlist_int32_add(list, static_cast<int32_t>(v.items[i])) >= 0;
  int32_t status = 0;
  const int parsed = filled && manizap_zivaron_address_parse(slot->string, list, &status) == 1;
  // Destroyed before the results are tested, so both refusals and success release it.
  nlist_int32_object_destroy(list);
  if (!filled) return refuse(err, code_address_list);
  if (!parsed) {
    // Empties the address object, so that a refused value leaves no partly parsed address in it.
    manizap_zivaron_address_clear(slot->string);
    return refuse(err, code_address);
  }
  return 1;
}

SIGNATURE(preset) {
  // Length is the only rule: 256 code points pass, and an empty value is stored as an empty
  // string.
  if (att->value.count > 256) return refuse(err, code_too_long);
  return store_string(slot, att->value, err);
}
