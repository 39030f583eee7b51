// Rules of single kinds that the table cannot say: the pixel and path texts
// of two resources, the text of texts, data and files, and the checks that
// look across children or at a referenced element once an element is
// attached.
#include "blist/blist.h"
#include "callmem/callmem.h"
#include "elemva/elemva.h"
#include "idset/idset.h"
#include "mstream/mstream.h"
#include "stringconv/stringconv.h"
#include "zsdlelem/zsdlelem_internal.h"

namespace {

// Exactly the four XML white space characters. Other Unicode spaces, such as a no-break space,
// count as ordinary characters, so both parsers refuse them.
bool is_space(uint32_t c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

int hex_digit(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

bool is_digit(uint32_t c) { return c >= '0' && c <= '9'; }

// Lets a parser set the place of a fault and leave in one statement. The index is written on
// failure only; a successful parse leaves it untouched.
int32_t refuse_at(int32_t code, int32_t at, int32_t* index) {
  *index = at;
  return code;
}

// One pixel's digits, read as one unsigned number, into its bytes.
void set_pixel(zsdlelem_pixel_t* p, int32_t pix, uint32_t v) {
  // The digits arrive as one number with the first digit in the highest bits, so each byte is
  // shifted down by its place. Cases here must agree with pixel_digits, which decides how many
  // digits were read.
  switch (pix) {
    case 1600: *p = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), p->luma}; break;
    // FF8000 gives red 255, green 128 and blue 0. Alpha and luma keep what they held.
    case 1601: p->red = uint8_t(v >> 16), p->green = uint8_t(v >> 8), p->blue = uint8_t(v); break;
    case 1602: p->alpha = uint8_t(v); break;
    case 1603: p->luma = uint8_t(v); break;
    // Luma comes first, then alpha: 80FF gives luma 128 and alpha 255.
    default: p->luma = uint8_t(v >> 8), p->alpha = uint8_t(v); break;
  }
}

// Two hexadecimal digits for each byte that set_pixel fills. A new pixel type needs a case in both
// functions, or the digits would land in the wrong bytes.
constexpr int32_t pixel_digits(int32_t pix) {
  switch (pix) {
    case 1600: return 8;
    case 1601: return 6;
    case 1604: return 4;
    default: return 2;
  }
}

// Path items: kind, prefix, values.
struct path_kind {
  // Counts from 1 and doubles as an index: the path parser picks the target array with kind - 1.
  int32_t kind;
  char prefix[4];
  // How many comma-separated numbers must follow the prefix, no more and no fewer. The parser's
  // local buffer holds six, the largest count in the table.
  int32_t values;
};
constexpr path_kind path_kinds[] = {{1, "Ju:", 2}, {2, "Li:", 2}, {3, "Co:", 4}, {4, "Cu:", 6}};
// Inclusive limit of one value. It is tested after each digit, so the running number stays at or
// below 2048 * 10 + 9 = 20489 and can't overflow, and an accepted value fits the 16-bit output.
constexpr int32_t path_value_max = 2048;

// Reads `n` values of one item from *at; 0, or the code with *index.
int32_t path_values(const uint32_t* t, int32_t length, int32_t* at, int32_t n, uint16_t* out, int32_t* index,
                    int32_t* after_values) {
  int32_t i = *at;
  for (int32_t v = 0; v < n; ++v) {
    if (i == length) return refuse_at(code_syntax, length, index);
    // No white space is skipped before a value, so "10, 20" is refused at the space after the
    // comma.
    if (!is_digit(t[i])) return refuse_at(code_syntax, i, index);
    int32_t value = static_cast<int32_t>(t[i] - '0');
    // A value that starts with 0 must be just "0". In "05" the 5 is refused, which leaves one
    // spelling for each number.
    const bool zero = value == 0;
    ++i;
    for (; i < length && is_digit(t[i]); ++i) {
      if (zero) return refuse_at(code_syntax, i, index);
      value = value * 10 + static_cast<int32_t>(t[i] - '0');
      if (value > path_value_max) return refuse_at(code_value_high, i, index);
    }
    out[v] = static_cast<uint16_t>(value);
    // A comma is required between values but not after the last one, whose end is handled below.
    if (v + 1 < n) {
      if (i == length) return refuse_at(code_syntax, length, index);
      if (t[i] != ',') return refuse_at(code_syntax, i, index);
      ++i;
    }
  }
  *after_values = i;
  // After the last value only white space, then ";" or the end. A digit
  // after that white space would join the value: it is refused.
  while (i < length && is_space(t[i])) ++i;
  // The ";" is consumed here, so *at ends up behind it. The caller looks back at that character to
  // learn whether the item was closed by a separator or by the end of the text.
  if (i < length) {
    if (t[i] != ';') return refuse_at(code_syntax, i, index);
    ++i;
  }
  *at = i;
  return 0;
}

// The place in the document of a 0-based index of the element's text.
xmlsource_pos_t text_place(const internal_element* e, int32_t index) {
  // Preset to the start of the element, which stays the answer if the call below writes no
  // position.
  xmlsource_pos_t pos = e->start;
  internal_zsdlelem_content_pos(e, index, &pos);
  return pos;
}

// The first piece's start is in entries 1 and 2 of pieces, its end in 3 and 4. The file rule uses
// these two helpers only on branches where text was read.
xmlsource_pos_t first_piece_start(const internal_element* e) { return {e->pieces[1], e->pieces[2]}; }
xmlsource_pos_t first_piece_end(const internal_element* e) { return {e->pieces[3], e->pieces[4]}; }

// Returns a reference into the element's own storage, not a copy. The slot number is mapped
// through the layout of `kind`, so `kind` must be the element's real kind; nothing here checks it.
// A slot holding a list is read by taking the address of its first word.
template <class T>
T& word_of(internal_element* e, int32_t kind, uint32_t slot) {
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  return reinterpret_cast<T&>(internal_words(e, k)[internal_zsdlelem_layout(kind).word[slot]]);
}

// The counterpart of word_of for string slots: same mapping by kind, but through the layout's
// string table.
ustring_object_t string_of(internal_element* e, int32_t kind, uint32_t slot) {
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  const internal_layout& l = internal_zsdlelem_layout(kind);
  return internal_strings(e, k, l)[l.string[slot]];
}

// Both tests are needed: the state tells that a value was given, and a non-negative attribute
// index that it can be traced to a written attribute.
bool given(internal_element* e, uint32_t slot) {
  const internal_slot& s = internal_slots(e)[slot];
  return s.state == internal_slot_given && s.attribute >= 0;
}

// Fails with `code` on the attribute of `slot` as written in `node`.
int fail_slot(internal_ctx& c, int32_t code, const char* element, internal_element* e, uint32_t slot,
              xmlnode_object_t node) {
  xmlnode_attribute_view_t a{};
  // If the attribute can't be viewed there is no place to point at, so the failure becomes
  // code_attribute_read over the whole element and the original code is dropped.
  if (!xmlnode_explore_view_attribute(node, internal_slots(e)[slot].attribute, &a)) {
    return internal_zsdlelem_fail_at(c, code_attribute_read, element, e->start, e->end);
  }
  return internal_zsdlelem_fail_attribute(c, code, element, a);
}

// Sets a related attribute from a fixed name and a string.
void set_related(internal_ctx& c, const char* name, ustring_object_t value) {
  // Best effort: when either string can't be filled, the related attribute is left out and the
  // caller still reports its main error.
  if (ustring_from_string(c.name, name, 0) == 1 && ustring_full_copy(c.value, value) == 1) {
    zsdlerr_set_error_relative_attribute(c.err, c.name, c.value);
  }
}

int32_t text_length(const internal_element* e) { return ustring_length(e->content); }

// "=" has no value and yields -1, so is_base64 must handle padding before it calls this.
int base64_value(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict Base64 as the decoder takes it: groups of four, "=" only as the
// padding of the last group, unused bits zero. Tells a text the decoder
// refuses from a decoder that ran out of memory.
bool is_base64(ustring_object_t text) {
  int32_t n = 0;
  const uint32_t* t = ustring_get_data(text, &n);
  if (n % 4 != 0) return false;
  for (int32_t i = 0; i < n; ++i) {
    // Since n is a multiple of four, i % 4 is the position inside a group. Padding may stand only
    // at positions 2 and 3 of the last group.
    const bool last_group = i >= n - 4;
    if (t[i] == '=') {
      if (!last_group || i % 4 < 2) return false;
      // "=" at position 2 needs another at position 3. Reading t[i + 1] stays in range because
      // position 2 is never the end of a full group.
      if (i % 4 == 2 && t[i + 1] != '=') return false;
      continue;
    }
    if (base64_value(t[i]) < 0) return false;
  }
  // Empty text passes, and leaving here keeps the look back at t[n - 2] inside the array.
  if (n == 0) return true;
  // Two characters carry 12 bits for one byte, so the low four bits of the second must be zero:
  // "QQ==" passes (Q is 16), "QR==" doesn't (R is 17).
  if (t[n - 2] == '=') return (base64_value(t[n - 3]) & 0x0F) == 0;
  if (t[n - 1] == '=') return (base64_value(t[n - 2]) & 0x03) == 0;
  return true;
}

// Slots the rules below read.
constexpr uint32_t pixels_columns = 2, pixels_rows = 3, pixels_pix = 4;
constexpr uint32_t font_scripts = 0;
constexpr uint32_t placement_resref = 0;
constexpr uint32_t layer_combine = 12, layer_visible = 14;
constexpr uint32_t file_nature = 1;
constexpr uint32_t button_fileref = 2, button_entryref = 3;
constexpr uint32_t entry_max = 3, entry_preset = 4;
constexpr int32_t nature_dynamic = 1301, nature_embedded = 1302;
constexpr int32_t combine_clip = 301;
constexpr int32_t text_max = 768, data_max = 256;

}  // namespace

int32_t internal_zsdlelem_parse_pixels(const uint32_t* t, int32_t length, int32_t pix, int32_t capacity,
                                       zsdlelem_pixel_t* out, int32_t* index) {
  const int32_t digits = pixel_digits(pix);
  // The flags say what may come next. At the start that is only "#"; after "#" only digits; after
  // the digits only ";"; after ";" only "#". White space is allowed between these, but not
  // directly after "#".
  bool hash_allowed = true, semicolon_allowed = false, digits_expected = false, after_hash = false;
  int32_t count = 0;
  int32_t trailing = -1;  // the ";" after the last pixel so far
  int32_t hash = -1;      // the last "#"
  for (int32_t i = 0; i < length;) {
    const uint32_t c = t[i];
    if (is_space(c)) {
      if (after_hash) return refuse_at(code_syntax, i, index);
      ++i;
      continue;
    }
    after_hash = false;
    if (c == '#') {
      if (!hash_allowed) return refuse_at(code_syntax, i, index);
      hash_allowed = semicolon_allowed = false;
      digits_expected = after_hash = true;
      trailing = -1;
      hash = i++;
      continue;
    }
    if (c == ';') {
      if (!semicolon_allowed) return refuse_at(code_syntax, i, index);
      hash_allowed = true;
      semicolon_allowed = false;
      trailing = i++;
      continue;
    }
    if (!digits_expected) return refuse_at(code_syntax, i, index);
    // Tested before the digits are read, so t[i + d] can't run past the end.
    if (length - i < digits) return refuse_at(code_digits_short, i, index);
    uint32_t value = 0;
    for (int32_t d = 0; d < digits; ++d) {
      const int h = hex_digit(t[i + d]);
      // Points at the wrong character itself: with two digits per pixel, "#F;#00" is refused at
      // the ";" in index 2.
      if (h < 0) return refuse_at(code_digit, i + d, index);
      value = value << 4 | static_cast<uint32_t>(h);
    }
    // Guards the write below. It comes after the digits are checked, so a bad digit in a surplus
    // pixel is reported before the surplus.
    if (count == capacity) return refuse_at(code_too_many_items, i, index);
    set_pixel(&out[count++], pix, value);
    i += digits;
    // More digits are now refused: with two digits per pixel, "#FFF" fails at the third F.
    digits_expected = false;
    semicolon_allowed = true;
  }
  // The count is judged before the ending. "#FF;" with room for two pixels is too few items, but
  // with room for one it is a syntax fault at the ";".
  if (count < capacity) return refuse_at(code_too_few_items, length, index);
  if (trailing >= 0) return refuse_at(code_syntax, trailing, index);
  // A "#" without its digits at the end is no pixel either.
  if (digits_expected) return refuse_at(code_syntax, hash, index);
  return 0;
}

int32_t internal_zsdlelem_parse_path(const uint32_t* t, int32_t length, zsdlelem_path_item_t* out, int32_t* count,
                                     int32_t* index) {
  int32_t items = 0;
  // Set as soon as a prefix is recognised, before its values are read, so a prefix that ends the
  // text still counts in the checks after the loop.
  int32_t last = 0;       // kind of the last prefix read
  int32_t trailing = -1;  // the ";" after the last item so far
  bool bare_prefix = false;
  int32_t i = 0;
  while (true) {
    while (i < length && is_space(t[i])) ++i;
    if (i == length) break;
    const path_kind* pk = nullptr;
    for (const path_kind& k : path_kinds) {
      if (length - i >= 3 && t[i] == uint32_t(k.prefix[0]) && t[i + 1] == uint32_t(k.prefix[1]) &&
          t[i + 2] == uint32_t(k.prefix[2])) {
        pk = &k;
      }
    }
    // A path must open with "Ju:", and two "Ju:" items may not follow each other. Prefixes are
    // case-sensitive, so "ju:" is refused here too.
    if (pk == nullptr || (items == 0 && pk->kind != 1) || (last == 1 && pk->kind == 1)) {
      return refuse_at(code_prefix, i, index);
    }
    last = pk->kind;
    trailing = -1;
    i += 3;
    // A prefix at the very end is only noted. Which code it gets depends on its kind: "Ju:1,2;Ju:"
    // fails as a prefix fault, "Ju:1,2;Li:" as a syntax fault.
    if (i == length) {
      bare_prefix = true;
      break;
    }
    if (is_space(t[i])) return refuse_at(code_syntax, i, index);
    // Values go to a local buffer first, so nothing is written to the output until the item is
    // known to be well formed and to have room.
    uint16_t values[6] = {};
    int32_t after = i;
    const int32_t code = path_values(t, length, &i, pk->values, values, index, &after);
    if (code != 0) return code;
    if (items == internal_path_capacity) return refuse_at(code_too_many_items, after, index);
    zsdlelem_path_item_t& item = out[items++];
    // Clears the whole item, so the value arrays of the other kinds read as zero.
    item = {};
    item.kind = pk->kind;
    // The order must follow the kind numbers 1 to 4, because kind - 1 selects the array.
    uint16_t* fields[] = {item.jump, item.line, item.conic, item.cubic};
    for (int32_t v = 0; v < pk->values; ++v) fields[pk->kind - 1][v] = values[v];
    // path_values stops behind a ";" or at the end of the text. Being past the last value with a
    // ";" just behind means a separator was taken and another item must follow.
    if (i > 0 && t[i - 1] == ';' && i > after) trailing = i - 1;
  }
  // A path can't end in a jump, so "Ju:0,0" alone fails here and not in the count check below.
  if (last == 1) return refuse_at(code_prefix, length, index);
  if (bare_prefix) return refuse_at(code_syntax, length, index);
  // Reported behind the separator, where the next item should begin: for "Ju:0,0;Li:5,5;" that is
  // index 14, the length of the text.
  if (trailing >= 0) return refuse_at(code_syntax, trailing + 1, index);
  // By now only empty or all-white text gets here: a single item would be a "Ju:", refused above
  // as the last kind, and a bare second prefix is refused as well.
  if (items < 2) return refuse_at(code_too_few_items, length, index);
  *count = items;
  return 0;
}

// --- content rules --------------------------------------------------------------------------

namespace {

// Allocates the element's array, parses its text into it and keeps it, or
// frees it and fails at the place of the fault.
template <class Item, class Parse>
int parse_text(internal_ctx& c, internal_element* e, int32_t kind, int32_t capacity, Parse&& parse) {
  const char* literal = internal_zsdlelem_kind(kind).literal;
  if (e->content_state != internal_content_read) return internal_zsdlelem_fail_at(c, code_no_text, literal, e->start, e->end);
  // Room for the full capacity is taken before parsing; the parsers check against that same number
  // before each write.
  Item* items = static_cast<Item*>(callmem_allocate(static_cast<uint32_t>(capacity), sizeof(Item)));
  if (items == nullptr) return internal_zsdlelem_fail_at(c, code_items, literal, e->start, e->end);
  int32_t length = 0;
  const uint32_t* text = ustring_get_data(e->content, &length);
  int32_t count = 0, index = 0;
  const int32_t code = parse(text, length, items, &count, &index);
  if (code != 0) {
    // The array isn't attached to the element yet, so it must be freed here. The place of the
    // fault is worked out from the element's text, not from the array.
    callmem_deallocate(items);
    const xmlsource_pos_t at = text_place(e, index);
    return internal_zsdlelem_fail_at(c, code, literal, at, at);
  }
  // Ownership passes to the element only after a complete parse, so a failed text never leaves a
  // partly filled array on it.
  e->extra = items;
  e->extra_count = count;
  e->extra_capacity = capacity;
  return 1;
}

}  // namespace

int internal_zsdlelem_pixels_content(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t) {
  const int32_t kind = zsdlelem_kind_respixels;
  // The columns and rows must already be read when this runs. A grid of 4 by 3 needs exactly 12
  // pixels.
  const int32_t capacity = word_of<int32_t>(e, kind, pixels_columns) * word_of<int32_t>(e, kind, pixels_rows);
  const int32_t pix = word_of<int32_t>(e, kind, pixels_pix);
  // The count can be set before parsing because the parser succeeds only with exactly `capacity`
  // pixels, and parse_text ignores the count on failure.
  return parse_text<zsdlelem_pixel_t>(c, e, kind, capacity,
                                      [&](const uint32_t* t, int32_t n, zsdlelem_pixel_t* out, int32_t* count,
                                          int32_t* index) {
                                        *count = capacity;
                                        return internal_zsdlelem_parse_pixels(t, n, pix, capacity, out, index);
                                      });
}

int internal_zsdlelem_path_content(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t) {
  // The number of items isn't known beforehand, so the fixed maximum is allocated and the parser
  // reports how many were used.
  return parse_text<zsdlelem_path_item_t>(c, e, zsdlelem_kind_respath, internal_path_capacity,
                                          internal_zsdlelem_parse_path);
}

int internal_zsdlelem_text_content(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t) {
  // The limit is inclusive: 768 passes, 769 fails. Empty text is accepted, unlike in a data
  // element.
  if (text_length(e) > text_max) return internal_zsdlelem_fail_at(c, code_text_long, "text", e->start, e->end);
  return 1;
}

int internal_zsdlelem_data_content(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t) {
  int32_t code = 0;
  // The first fault that applies wins: no text read, then empty, then too long. Lengths 1 to 256
  // pass.
  if (e->content_state != internal_content_read) code = code_no_text;
  else if (text_length(e) == 0) code = code_text_empty;
  else if (text_length(e) > data_max) code = code_text_long;
  return code == 0 ? 1 : internal_zsdlelem_fail_at(c, code, "data", e->start, e->end);
}

// A file's text is its embedded content: present exactly when it is
// embedded, then Base64 once white space is taken out.
int internal_zsdlelem_file_content(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t node) {
  const bool embedded = word_of<int32_t>(e, zsdlelem_kind_file, file_nature) == nature_embedded;
  const bool text = e->content_state == internal_content_read;
  // Catches both mismatches: text in a file that isn't embedded, and an embedded file without
  // text. The nature attribute is given as the related one either way.
  if (text != embedded) {
    internal_zsdlelem_set_related(c, node, internal_slots(e)[file_nature].attribute);
    // Unwanted text is marked at its first piece. Missing text has no piece to mark, so the whole
    // element is used.
    return text ? internal_zsdlelem_fail_at(c, code_text_not_embedded, "file", first_piece_start(e), first_piece_end(e))
                : internal_zsdlelem_fail_at(c, code_embedded_empty, "file", e->start, e->end);
  }
  if (!embedded) return 1;
  // c.value is a shared scratch string and the next call appends to it, so it is cleared first;
  // leftovers would otherwise be decoded as part of the file.
  if (ustring_clear(c.value) != 1 || elemva_value_trim_concat(c.value, e->content) != 1) {
    return internal_zsdlelem_fail_at(c, code_content_append, "file", e->start, e->end);
  }
  if (stringconv_mstream_from_ustring_base64(e->stream, c.value) != 1) {
    // The converter gives no reason for a failure. If the text passes the strict check, the stream
    // is blamed; otherwise the text is, at its first piece.
    if (is_base64(c.value)) return internal_zsdlelem_fail_at(c, code_content_stream, "file", e->start, e->end);
    return internal_zsdlelem_fail_at(c, code_base64, "file", first_piece_start(e), first_piece_end(e));
  }
  return 1;
}

// --- rules once attached ---------------------------------------------------------------------

// The first font declares "default"; no script or script group comes back
// in a later font of the set.
int internal_zsdlelem_setfont_finish(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t node) {
  // Room for 16 fonts with 16 scripts each. Allowing more of either needs a larger array.
  int32_t seen[16 * 16];
  int32_t seen_count = 0;
  const int32_t nodes = xmlnode_explore_get_child_count(node);
  // Records and XML nodes are walked in parallel. The record list holds child elements only, while
  // the node list can also hold text or comments, so n skips those to keep each font paired with
  // its own node.
  int32_t n = 0;  // node index of the next font
  for (int32_t f = 0; f < e->child_count; ++f) {
    internal_element* font = internal_zsdlelem_record(zsdlelem_kind_font, blist_get_item(e->children, uint32_t(f)));
    while (n < nodes && xmlnode_explore_get_type(xmlnode_explore_get_child(node, n)) != xmlnode_type_element) ++n;
    const xmlnode_object_t font_node = xmlnode_explore_get_child(node, n++);
    if (font == nullptr || font_node == 0) return internal_zsdlelem_fail_at(c, code_child_read, "setfont", e->start, e->end);
    // The list takes up to 16 words and ends early at a 0, so both limits are needed in the loop
    // below.
    const int32_t* scripts = &word_of<int32_t>(font, zsdlelem_kind_font, font_scripts);
    int32_t code = (f == 0 && scripts[0] != 1) ? code_first_font : 0;
    for (int32_t s = 0; s < 16 && scripts[s] != 0 && code == 0; ++s) {
      // Group 0 means the script belongs to no group, so two such scripts clash only when they are
      // equal.
      const int32_t group = internal_zsdlelem_script_group(scripts[s]);
      for (int32_t i = 0; i < seen_count && code == 0; ++i) {
        // `seen` also holds the earlier scripts of this same font, so a repeat within one font is
        // refused as well.
        if (seen[i] == scripts[s] || (group != 0 && internal_zsdlelem_script_group(seen[i]) == group)) {
          code = code_script_used;
        }
      }
      seen[seen_count++] = scripts[s];
    }
    if (code != 0) {
      const internal_slot& slot = internal_slots(font)[font_scripts];
      internal_zsdlelem_set_related(c, font_node, slot.attribute);
      return internal_zsdlelem_fail_at(c, code, nullptr, slot.value_start, slot.value_start);
    }
  }
  return 1;
}

// A merge may not take the resource it belongs to.
int internal_zsdlelem_merge_finish(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t node) {
  // Needs the parent link, so this can run only once the merge is attached.
  internal_element* set = internal_zsdlelem_record(zsdlelem_kind_resmerge, e->parent);
  if (set == nullptr) return internal_zsdlelem_fail_at(c, code_parent_record, "resmerge", e->start, e->end);
  // Only a result of 1 counts as equal; any other result lets the merge through.
  if (ustring_same_value(string_of(e, zsdlelem_kind_merge, placement_resref), string_of(set, zsdlelem_kind_resmerge, 0)) != 1) {
    return 1;
  }
  return fail_slot(c, code_self_merge, nullptr, e, placement_resref, node);
}

// A button's layer shown in one state only clips.
int internal_zsdlelem_layer_finish(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t node) {
  if (zsdlelem_get_type(e->parent) != zsdlelem_kind_button) return 1;
  const int32_t visible = word_of<int32_t>(e, zsdlelem_kind_layer, layer_visible);
  // Values other than 2001 and 2002 put no limit on how the layer combines. With either of them,
  // anything but clip is refused at the combine attribute.
  if ((visible != 2001 && visible != 2002) || word_of<int32_t>(e, zsdlelem_kind_layer, layer_combine) == combine_clip) {
    return 1;
  }
  return fail_slot(c, code_button_combine, nullptr, e, layer_combine, node);
}

// Entries are sent with the request of a dynamic file only.
int internal_zsdlelem_button_finish(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t) {
  const ustring_object_t entryref = string_of(e, zsdlelem_kind_button, button_entryref);
  // Nothing to check unless both references were given and the entry list has content.
  if (!given(e, button_fileref) || !given(e, button_entryref) || ustring_is_empty(entryref)) return 1;
  // The reference is looked up by its text among the registered file ids, so the file must be
  // registered before the button is finished.
  const rootclass_object_t file =
      idset_get_registered_object(c.tree->sets[ids_file], string_of(e, zsdlelem_kind_button, button_fileref));
  internal_element* f = internal_zsdlelem_record(zsdlelem_kind_file, file);
  if (f == nullptr) return internal_zsdlelem_fail_at(c, code_referenced_record, "button", e->start, e->end);
  if (word_of<int32_t>(f, zsdlelem_kind_file, file_nature) == nature_dynamic) return 1;
  return internal_zsdlelem_fail_at(c, code_entry_file, nullptr, e->start, e->end);
}

// Keys of one set are unique: each data child against every later one.
int internal_zsdlelem_setdata_finish(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t) {
  // Sized for at most 16 data children in a set; a higher limit needs a larger array. All records
  // are fetched first, so a child that can't be read is reported before any key is compared.
  internal_element* data[16];
  const int32_t n = e->child_count;
  for (int32_t i = 0; i < n; ++i) {
    data[i] = internal_zsdlelem_record(zsdlelem_kind_data, blist_get_item(e->children, uint32_t(i)));
    if (data[i] == nullptr) return internal_zsdlelem_fail_at(c, code_child_read, "setdata", e->start, e->end);
  }
  for (int32_t i = 0; i < n; ++i) {
    // Starting at i + 1 compares each pair once. The later element of the pair is reported: for
    // keys a, b, b, a the first match is between the first and fourth, so the fourth is marked.
    for (int32_t j = i + 1; j < n; ++j) {
      const ustring_object_t key = string_of(data[j], zsdlelem_kind_data, 0);
      if (ustring_same_value(string_of(data[i], zsdlelem_kind_data, 0), key) != 1) continue;
      set_related(c, "key", key);
      const internal_slot& slot = internal_slots(data[j])[0];
      return internal_zsdlelem_fail_at(c, code_key_twice, "setdata", slot.value_start, slot.value_end);
    }
  }
  return 1;
}

// A preset fits the entry.
int internal_zsdlelem_entry_finish(internal_ctx& c, internal_element* e, rootclass_object_t, xmlnode_object_t) {
  const ustring_object_t preset = string_of(e, zsdlelem_kind_entry, entry_preset);
  // A preset as long as the maximum still fits: with a maximum of 4, "1234" passes and "12345"
  // fails.
  if (!given(e, entry_preset) || ustring_length(preset) <= word_of<int32_t>(e, zsdlelem_kind_entry, entry_max)) return 1;
  set_related(c, "preset", preset);
  const internal_slot& slot = internal_slots(e)[entry_preset];
  return internal_zsdlelem_fail_at(c, code_preset_long, "entry", slot.value_start, slot.value_end);
}
