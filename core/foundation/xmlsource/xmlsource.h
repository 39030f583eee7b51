// The character source of the XML reader: the characters of one document,
// handed out one at a time with their line and column after end-of-line
// normalisation (CR LF and a lone CR both become one LF), the encoding name
// the document must declare, and the character classes of the XML grammar.
//
// A source is created, owned and destroyed by the parser; it is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"

ZPRT_UNIT_DECLARE(xmlsource);

using xmlsource_object_t = rootclass_object_t;

// Expected encodings of a document's declaration.
constexpr int32_t xmlsource_encoding_us_ascii = 1;
constexpr int32_t xmlsource_encoding_utf8 = 2;
constexpr int32_t xmlsource_encoding_utf16 = 3;

// A line and a column in a document, both from 1; 0, 0 for no position.
struct xmlsource_pos_t {
  int32_t line;
  int32_t column;
};

// A borrowed run of code points: `count` items at `items` (which may be null
// when `count` is 0), owned by the object that handed it out.
struct xmlsource_span_t {
  const uint32_t* items;
  uint32_t count;
};

// 1 when `span` holds exactly the NUL-terminated ASCII `text`.
inline bool xmlsource_span_is(const xmlsource_span_t& span, const char* text) {
  uint32_t i = 0;
  for (; text[i] != '\0'; ++i) {
    if (i >= span.count || span.items[i] != static_cast<unsigned char>(text[i])) return false;
  }
  return i == span.count;
}

// `span` as an unsigned decimal number of 1 to 10 digits that fits 32 bits;
// false (nothing written) for anything else.
inline bool xmlsource_span_to_uint32(const xmlsource_span_t& span, uint32_t* number) {
  if (span.count == 0 || span.count > 10) return false;
  uint64_t value = 0;
  for (uint32_t i = 0; i < span.count; ++i) {
    const uint32_t c = span.items[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *number = static_cast<uint32_t>(value);
  return true;
}

// A text with the positions of its first and last character, its code points
// borrowed from the object that handed it out.
struct xmlsource_text_view_t {
  xmlsource_span_t text;
  xmlsource_pos_t start;
  xmlsource_pos_t end;
};

// An attribute with borrowed code points: the position of its name's first
// character and those of its value's opening and closing quotes.
struct xmlsource_attribute_view_t {
  xmlsource_span_t name;
  xmlsource_span_t value;
  xmlsource_pos_t name_pos;
  xmlsource_pos_t value_start;
  xmlsource_pos_t value_end;
};

// The state of a source. Readers inside the XML units step through it with
// xmlsource_record_next, which does what xmlsource_pop_char does without
// resolving a handle per character; nothing else touches it.
struct xmlsource_record_t {
  int32_t initialised;
  int32_t encoding;
  uint32_t length;
  const uint32_t* characters;  // the document: `copy`, or the caller's text read in place
  uint32_t* copy;              // private copy, owned by the source
  uint32_t position;     // index of the next character to hand out
  uint32_t last_character;
  int32_t line;
  int32_t column;
  int32_t at_line_start;
  int32_t end_reached;
};

// Hands out the next character of an initialised source: true with the
// character in r->last_character and its place in r->line, r->column; false at
// the end, which sets r->end_reached and leaves the last character's values.
inline bool xmlsource_record_next(xmlsource_record_t* r) {
  if (r->position >= r->length) {
    r->end_reached = 1;
    return false;
  }
  if (r->at_line_start) {
    ++r->line;
    r->column = 1;
  } else {
    ++r->column;
  }
  uint32_t c = r->characters[r->position++];
  if (c == 0x0D) {
    c = 0x0A;
    if (r->position < r->length && r->characters[r->position] == 0x0A) {
      ++r->position;
      ++r->column;
    }
  }
  r->at_line_start = c == 0x0A;
  r->last_character = c;
  return true;
}

// Hands out at once, as xmlsource_record_next would one by one, the next
// `count` characters (at most those left), which the caller has checked to
// hold no CR or LF, so the run stays on one line. r->last_character, line and
// column become the last one's. The reader's fast path over ordinary text.
inline void xmlsource_record_take_run(xmlsource_record_t* r, uint32_t count) {
  if (count == 0) return;
  if (r->at_line_start) {
    ++r->line;
    r->column = static_cast<int32_t>(count);
    r->at_line_start = 0;
  } else {
    r->column += static_cast<int32_t>(count);
  }
  r->position += count;
  r->last_character = r->characters[r->position - 1];
}

// As xmlsource_record_take_run for a run that may hold line feeds but no
// carriage return (nothing to normalise): white space between elements.
inline void xmlsource_record_take_lines(xmlsource_record_t* r, uint32_t count) {
  const uint32_t* c = r->characters + r->position;
  for (uint32_t k = 0; k < count; ++k) {
    if (r->at_line_start) {
      ++r->line;
      r->column = 1;
    } else {
      ++r->column;
    }
    r->at_line_start = c[k] == 0x0A;
  }
  if (count == 0) return;
  r->position += count;
  r->last_character = c[count - 1];
}
// Hands out at once the characters from the next one on while `plain`
// accepts them; `plain` must refuse CR and LF. Returns how many, found at
// r->characters + r->position - count afterwards.
template <class Plain>
inline uint32_t xmlsource_record_next_run(xmlsource_record_t* r, Plain plain) {
  uint32_t j = r->position;
  while (j < r->length && plain(r->characters[j])) ++j;
  const uint32_t count = j - r->position;
  xmlsource_record_take_run(r, count);
  return count;
}

// --- life cycle ------------------------------------------------------------------

// A new source, not initialised; 0 when the registry refuses.
xmlsource_object_t xmlsource_object_create();
// The same with the record placed in `storage` (sizeof(xmlsource_record_t)
// bytes, 8-aligned), which the caller keeps until the source is destroyed:
// destroying it never frees the storage. For the parser, which keeps its
// parts in its own record. 0 also for null or misaligned storage.
xmlsource_object_t xmlsource_object_create_in(void* storage);
// Frees the private copy and the source. 1, or 0 for a bad handle.
int xmlsource_object_destroy(xmlsource_object_t src);
// 1 when `handle` is a live source.
int xmlsource_object_is(xmlsource_object_t handle);
// Frees the copy and zeroes every field (not initialised). 1, or 0 for a bad handle.
int xmlsource_clear(xmlsource_object_t src);

// Makes `src` hand out the code points of `text` (copied; the caller keeps
// `text`) from the start, expecting `encoding` (1 US-ASCII, 2 UTF-8,
// 3 UTF-16). 0 for a bad handle, an encoding outside 1..3, an empty text or an
// exhausted heap; on a heap failure the source is left cleared.
int xmlsource_init(xmlsource_object_t src, ustring_object_t text, int32_t encoding);
// As xmlsource_init, but the code points of `text` are read in place, not
// copied: the caller keeps `text` alive and unchanged until the source is
// cleared or initialised again. For the parser, which holds the text for the
// whole of a parse.
int xmlsource_init_in_place(xmlsource_object_t src, ustring_object_t text, int32_t encoding);
// As xmlsource_init_in_place on a record that is no registry object: the
// parser keeps its source's record in its own, zeroed once before its first
// use. 0 (record unchanged) for a null record, an encoding outside 1..3 or an
// empty text.
int xmlsource_record_init_in_place(xmlsource_record_t* r, ustring_object_t text, int32_t encoding);
// Frees what such a record holds and zeroes it (not initialised); nothing for null.
void xmlsource_record_clear(xmlsource_record_t* r);
// Writes the expected encoding to *encoding. 0 for a bad handle, a null
// output or a source not initialised.
int xmlsource_get_encoding(xmlsource_object_t src, int32_t* encoding);
// The record of a live source, for the reader's inner loop; null for a bad
// handle. Valid until the source is destroyed.
xmlsource_record_t* xmlsource_get_record(xmlsource_object_t src);

// Hands out the next character: *end 0 and the character with its line and
// column; or, past the last character, *end 1 and the last character's values
// again. 0 only for a bad handle, a source not initialised or a null output.
int xmlsource_pop_char(xmlsource_object_t src, int32_t* end, uint32_t* character, int32_t* line, int32_t* column);
// 1 once a read was attempted past the last character; 0 otherwise and for a
// bad handle.
int xmlsource_is_eof(xmlsource_object_t src);

// Replaces the content of `target` with the code points of `span`. 1; 0 when
// `target` does not resolve, a code point is not allowed or the heap refuses
// (target unchanged).
int xmlsource_span_save_to_ustring(xmlsource_span_t span, ustring_object_t target);

// --- character classes (1/0) ---------------------------------------------------------

// NameStartChar of XML 1.0, fifth edition.
int xmlsource_is_xml_name_first_char(uint32_t c);
// NameChar: a name-first character, '-', '.', 0-9, U+00B7, U+0300-U+036F,
// U+203F-U+2040.
int xmlsource_is_xml_name_char(uint32_t c);
// TAB, LF, CR, space.
int xmlsource_is_xml_space_char(uint32_t c);
// A-Z, a-z.
int xmlsource_is_xml_encoding_first_char(uint32_t c);
// A-Z, a-z, 0-9, '.', '_', '-'.
int xmlsource_is_xml_encoding_char(uint32_t c);
// Characters of a public identifier: A-Z, a-z, 0-9, TAB, LF, space and
// ! " # $ % ' ( ) * + , - . / : ; = ? @ _
int xmlsource_is_xml_pubid_char(uint32_t c);
// Allowed XML characters that the reader refuses in names, text, values and
// references: U+007F-U+009F, U+0340, U+0341, U+17A3, U+17D3, U+2028-U+202E,
// U+206A-U+206F, U+FEFF, U+FFF9-U+FFFC, U+1D173-U+1D17A, U+E0000-U+E007F.
int xmlsource_is_xml_nonsuitable_char(uint32_t c);
