// Attribute value rules shared by the element kinds: identifiers, references
// and keys, single numbers in a range, pairs, colours and the word lists.
// Each reads the attribute's code points as the parser delivered them
// (nothing trimmed), writes the parsed value only once the whole value
// passed, and on refusal sets the code alone.
#include <string_view>

#include "callout/callout.h"
#include "zsdlelem/zsdlelem_internal.h"

namespace {

using span = xmlsource_span_t;

constexpr uint32_t identifier_max = 24;

bool is_space(uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

bool is_blank(span v) {
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!is_space(v.items[i])) return false;
  }
  return true;
}

bool is_identifier_char(uint32_t c, bool hyphen) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (hyphen && c == '-');
}

bool equals(span v, std::string_view word) {
  if (v.count != word.size()) return false;
  for (uint32_t i = 0; i < v.count; ++i) {
    if (v.items[i] != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

int refuse(zsdlerr_object_t err, int32_t code) {
  zsdlerr_set_error_code(err, code);
  return 0;
}

// Copies the value into the slot's string; a copy that fails is an internal
// fault no document causes.
int store_string(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err) {
  const int ok = v.count == 0 ? ustring_clear(slot->string)
                              : ustring_load_from_buffer(slot->string, {v.count, const_cast<uint32_t*>(v.items)}, 0);
  if (ok) return 1;
  callout_string("SHOULD NEVER OCCUR ustring_full_copy() failed from core/zsdlelem/zsdlelem-att line ", 0);
  callout_int32(__LINE__, 1);
  return refuse(err, code_copy);
}

// Steps 2 to 4 of the identifier syntax (length, characters, copy).
int identifier_tail(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, bool hyphen) {
  if (v.count > identifier_max) return refuse(err, code_too_long);
  for (uint32_t i = 0; i < v.count; ++i) {
    if (!is_identifier_char(v.items[i], hyphen)) return refuse(err, code_forbidden_char);
  }
  return store_string(slot, v, err);
}

int identifier(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, bool hyphen = false) {
  if (v.count == 0) return refuse(err, code_empty);
  return identifier_tail(slot, v, err, hyphen);
}

// Empty or white space only: no reference, nothing stored.
int optional_reference(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err) {
  if (is_blank(v)) return 1;
  return identifier_tail(slot, v, err, false);
}

int number(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, int32_t low, int32_t high) {
  if (is_blank(v)) return refuse(err, code_empty);
  int32_t n = 0;
  if (!internal_zsdlelem_parse_number(v.items, v.count, &n)) return refuse(err, code_format);
  if (n < low) return refuse(err, code_too_low);
  if (n > high) return refuse(err, code_too_high);
  slot->words[0] = n;
  return 1;
}

// One part of a pair: 0 with the code set, else 1 with the number.
int pair_part(span part, int32_t low, int32_t high, int32_t* out, zsdlerr_object_t err) {
  if (!internal_zsdlelem_parse_number(part.items, part.count, out)) return refuse(err, code_format);
  if (*out < low) return refuse(err, code_too_low);
  if (*out > high) return refuse(err, code_too_high);
  return 1;
}

int pair(zsdlelem_att_value_t* slot, span v, zsdlerr_object_t err, int32_t low1, int32_t high1, int32_t low2,
         int32_t high2) {
  if (v.count == 0) return refuse(err, code_empty);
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
  if (!pair_part({v.items, comma}, low1, high1, &first, err)) return 0;
  if (!pair_part({v.items + comma + 1, v.count - comma - 1}, low2, high2, &second, err)) return 0;
  slot->words[0] = first;
  slot->words[1] = second;
  return 1;
}

int hex_digit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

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

}  // namespace

bool internal_zsdlelem_parse_number(const uint32_t* items, uint32_t count, int32_t* out) {
  if (count == 0 || count > 11) return false;
  uint32_t i = 0;
  const bool negative = items[0] == '-';
  if (negative) {
    if (count == 1) return false;
    i = 1;
  }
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

#define SIGNATURE(rule_name) \
  int internal_zsdlelem_validate_att_##rule_name(zsdlelem_att_value_t* slot, const xmlnode_attribute_view_t* att, \
                                           zsdlerr_object_t err)

// Identifiers and required references.
SIGNATURE(identifier) { return identifier(slot, att->value, err); }
SIGNATURE(resid) { return identifier(slot, att->value, err); }
SIGNATURE(fileref) { return identifier(slot, att->value, err); }
SIGNATURE(fontref) { return identifier(slot, att->value, err); }
SIGNATURE(resref) { return identifier(slot, att->value, err); }
SIGNATURE(key) { return identifier(slot, att->value, err, true); }

// Optional references.
SIGNATURE(filterref) { return optional_reference(slot, att->value, err); }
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
SIGNATURE(pos) { return pair(slot, att->value, err, -640, 1280, -480, 960); }

SIGNATURE(color) {
  const span v = att->value;
  if (v.count == 0) return refuse(err, code_empty);
  if (v.count != 7 || v.items[0] != '#') return refuse(err, code_format);
  int32_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    const int high = hex_digit(v.items[1 + 2 * i]);
    const int low = hex_digit(v.items[2 + 2 * i]);
    if (high < 0 || low < 0) return refuse(err, code_format);
    rgb[i] = high * 16 + low;
  }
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
SIGNATURE(remember) { return word(slot, att->value, err, {"off", "on"}, 0); }

// The root's version: exactly "3.0".
SIGNATURE(version) {
  if (!equals(att->value, "3.0")) return refuse(err, code_version);
  return store_string(slot, att->value, err);
}
