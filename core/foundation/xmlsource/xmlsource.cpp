/*
 * Holds the code points of one XML document with the reading position in them, and classifies code
 * points for the XML readers. An init call checks the text and encoding, then either copies the
 * code points or points at the string's own; reading is refused until one has succeeded. The
 * handle functions look up the record and then share their internal routines with the record
 * functions, which need no registry object. The classifiers keep no state: names, public
 * identifiers and unsuitable characters go through constant tables, the rest through direct
 * comparisons.
 */
#include "xmlsource/xmlsource.h"

#include "callmem/callmem.h"
#include "platform/unit.h"

namespace {

unit_flag internal_flag;
rootclass_family<xmlsource_record_t> internal_class;

// A reset comes with every parse and every clear: the few fields are stored
// inline, and a source read in place has no copy to free.
void internal_reset(xmlsource_record_t* r) {
  if (r->copy != nullptr) callmem_deallocate(r->copy);
  *r = xmlsource_record_t{};
}

struct internal_range {
  uint32_t first;
  uint32_t last;
};

// Both ends of a range belong to it: with the name ranges, 0xD6 and 0xD8 match while 0xD7, in the
// gap between two entries, does not.
constexpr bool internal_in(uint32_t c, const internal_range* ranges, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  }
  return false;
}

// Non-ASCII ranges of NameStartChar.
constexpr internal_range internal_name_first_ranges[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},   {0x37F, 0x1FFF},
    {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF}, {0x3001, 0xD7FF}, {0xF900, 0xFDCF},
    {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF},
};

// The lowest entry starts at 0x7F, and xmlsource_is_xml_nonsuitable_char returns early for
// anything below that. A lower range added here would have no effect unless that shortcut moves
// too.
constexpr internal_range internal_nonsuitable_ranges[] = {
    {0x7F, 0x9F},     {0x340, 0x341},   {0x17A3, 0x17A3},   {0x17D3, 0x17D3},   {0x2028, 0x202E}, {0x206A, 0x206F},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFC}, {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
};

// Bits of the ASCII class table.
constexpr uint8_t internal_name_first = 1;
constexpr uint8_t internal_name = 2;
constexpr uint8_t internal_pubid = 4;

struct internal_ascii_table {
  uint8_t bits[128];
};

// Runs in a constant expression, so the table is ready before any unit takes off and needs no
// locking.
constexpr internal_ascii_table internal_make_ascii_table() {
  internal_ascii_table t{};
  for (uint32_t c = 0; c < 128; ++c) {
    uint8_t b = 0;
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    // Both bits are set together, so an ASCII character that may start a name may also continue
    // one; digits, "-" and "." get the second bit alone.
    if (alpha || c == ':' || c == '_') b |= internal_name_first | internal_name;
    if (digit || c == '-' || c == '.') b |= internal_name;
    constexpr char pubid_marks[] = "!\"#$%'()*+,-./:;=?@_";
    bool mark = false;
    // The loop also visits the literal's closing zero; without the test on m, code point 0 would
    // be marked as a public identifier character.
    for (const char m : pubid_marks) mark = mark || (m != '\0' && static_cast<uint32_t>(m) == c);
    if (alpha || digit || c == 0x09 || c == 0x0A || c == 0x20 || mark) b |= internal_pubid;
    t.bits[c] = b;
  }
  return t;
}

constexpr internal_ascii_table internal_ascii = internal_make_ascii_table();

}  // namespace

int xmlsource_unit_takeoff() {
  return internal_flag.takeoff([] { return internal_class.register_class("xmlsource", 1024); });
}
void xmlsource_unit_landing() {
  internal_flag.landing([] { internal_class.unregister_class(); });
}
int xmlsource_unit_is_cruising() { return internal_flag.is_cruising(); }

xmlsource_object_t xmlsource_object_create() { return internal_class.create(); }

xmlsource_object_t xmlsource_object_create_in(void* storage) { return internal_class.create_in(storage); }

int xmlsource_object_destroy(xmlsource_object_t src) {
  xmlsource_record_t* r = internal_class.get(src);
  if (r == nullptr) return 0;
  // The copy must be freed while the record is still reachable, so the reset comes before the
  // handle is destroyed.
  internal_reset(r);
  return internal_class.destroy(src);
}

int xmlsource_object_is(xmlsource_object_t handle) { return internal_class.is(handle); }

int xmlsource_clear(xmlsource_object_t src) {
  xmlsource_record_t* r = internal_class.get(src);
  if (r == nullptr) return 0;
  internal_reset(r);
  return 1;
}

namespace {

// Refused arguments, an empty text among them, return 0 before the record is touched, so an
// earlier start stays usable. A failed allocation comes after the old copy is gone and leaves the
// record zeroed, not initialised.
int internal_init(xmlsource_record_t* r, ustring_object_t text, int32_t encoding, bool in_place) {
  if (r == nullptr || encoding < xmlsource_encoding_us_ascii || encoding > xmlsource_encoding_utf16) return 0;
  int32_t length = 0;
  const uint32_t* items = ustring_get_data(text, &length);
  if (items == nullptr || length <= 0) return 0;
  // The old copy goes first, so that a new one needs no room beside it.
  if (r->copy != nullptr) callmem_deallocate(r->copy);
  uint32_t* copy = nullptr;
  if (!in_place) {
    copy = callmem_allocate_array<uint32_t>(static_cast<uint32_t>(length));
    if (copy == nullptr) {
      *r = xmlsource_record_t{};
      return 0;
    }
    platform_memcpy(copy, items, static_cast<size_t>(length) * sizeof(uint32_t));
  }
  // Every field written once, as a reset and then the start would leave it.
  *r = {1, encoding, static_cast<uint32_t>(length), copy != nullptr ? copy : items, copy, 0, 0, 0, 0, 1, 0};
  return 1;
}

}  // namespace

int xmlsource_init(xmlsource_object_t src, ustring_object_t text, int32_t encoding) {
  return internal_init(internal_class.get(src), text, encoding, false);
}

// The record points into the string's own buffer, so `text` must stay alive and unchanged until
// the source is cleared or started again.
int xmlsource_init_in_place(xmlsource_object_t src, ustring_object_t text, int32_t encoding) {
  return internal_init(internal_class.get(src), text, encoding, true);
}

// The start frees a non-null r->copy, so a record used for the first time must already be zeroed.
int xmlsource_record_init_in_place(xmlsource_record_t* r, ustring_object_t text, int32_t encoding) {
  return internal_init(r, text, encoding, true);
}

void xmlsource_record_clear(xmlsource_record_t* r) {
  if (r != nullptr) internal_reset(r);
}

int xmlsource_get_encoding(xmlsource_object_t src, int32_t* encoding) {
  const xmlsource_record_t* r = internal_class.get(src);
  if (r == nullptr || encoding == nullptr || !r->initialised) return 0;
  *encoding = r->encoding;
  return 1;
}

xmlsource_record_t* xmlsource_get_record(xmlsource_object_t src) { return internal_class.get(src); }

// A return of 1 means the arguments were accepted, not that a character was read: running out of
// text is told through *end.
int xmlsource_pop_char(xmlsource_object_t src, int32_t* end, uint32_t* character, int32_t* line, int32_t* column) {
  xmlsource_record_t* r = internal_class.get(src);
  if (r == nullptr || !r->initialised || end == nullptr || character == nullptr || line == nullptr ||
      column == nullptr) {
    return 0;
  }
  *end = xmlsource_record_next(r) ? 0 : 1;
  *character = r->last_character;
  *line = r->line;
  *column = r->column;
  return 1;
}

// 0 covers a bad handle as well as a source with text left.
int xmlsource_is_eof(xmlsource_object_t src) {
  const xmlsource_record_t* r = internal_class.get(src);
  return r == nullptr ? 0 : r->end_reached;
}

int xmlsource_span_save_to_ustring(xmlsource_span_t span, ustring_object_t target) {
  if (!ustring_object_is(target)) return 0;
  // Tested before the pointer, so an empty span may carry null items and still empties the target.
  if (span.count == 0) return ustring_clear(target);
  if (span.items == nullptr) return 0;
  return ustring_load_from_buffer(target, {span.count, const_cast<uint32_t*>(span.items)}, 0);
}

int xmlsource_is_xml_name_first_char(uint32_t c) {
  if (c < 0x80) return (internal_ascii.bits[c] & internal_name_first) != 0;
  return internal_in(c, internal_name_first_ranges, sizeof internal_name_first_ranges / sizeof(internal_range));
}

int xmlsource_is_xml_name_char(uint32_t c) {
  if (c < 0x80) return (internal_ascii.bits[c] & internal_name) != 0;
  // Characters allowed after the first position only: 0xB7 is accepted here but refused by
  // xmlsource_is_xml_name_first_char.
  if (c == 0xB7 || (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040) return 1;
  return xmlsource_is_xml_name_first_char(c);
}

int xmlsource_is_xml_space_char(uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

int xmlsource_is_xml_encoding_first_char(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int xmlsource_is_xml_encoding_char(uint32_t c) {
  return xmlsource_is_xml_encoding_first_char(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// The bound is tested first because the table has 128 entries; a larger code point would index
// past its end.
int xmlsource_is_xml_pubid_char(uint32_t c) { return c < 0x80 && (internal_ascii.bits[c] & internal_pubid) != 0; }

int xmlsource_is_xml_nonsuitable_char(uint32_t c) {
  if (c < 0x7F) return 0;
  return internal_in(c, internal_nonsuitable_ranges, sizeof internal_nonsuitable_ranges / sizeof(internal_range));
}
