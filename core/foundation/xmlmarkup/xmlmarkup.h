// The markup reader of the XML parser: turns the characters of a source into
// items (declaration, comment, start tag, end tag, empty-element tag, text,
// CDATA section, processing instruction, document type declaration), checks
// the lexical grammar of each, resolves references in text and attribute
// values, applies the white-space options, and keeps the last item's name,
// text (the field), attributes and positions until the next item is read.
// Nesting and document order are the parser's and the tree's business.
//
// Deliberately small: no internal DTD subset, no entities but the predefined
// ones and those the caller adds, nothing fetched.
//
// A reader is created, owned and destroyed by the parser; it is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"

ZPRT_UNIT_DECLARE(xmlmarkup);

using xmlmarkup_object_t = rootclass_object_t;

// Item kinds.
constexpr int32_t xmlmarkup_kind_xmldecl = 1;
constexpr int32_t xmlmarkup_kind_comment = 2;
constexpr int32_t xmlmarkup_kind_start_tag = 3;
constexpr int32_t xmlmarkup_kind_end_tag = 4;
constexpr int32_t xmlmarkup_kind_empty_tag = 5;
constexpr int32_t xmlmarkup_kind_text = 6;
constexpr int32_t xmlmarkup_kind_cdata = 7;
constexpr int32_t xmlmarkup_kind_pi = 8;
constexpr int32_t xmlmarkup_kind_doctype = 9;

// Option bits: 0x08 must be set, nothing outside 0xF8.
constexpr int32_t xmlmarkup_option_required = 0x08;
constexpr int32_t xmlmarkup_option_collapse_comment = 0x10;  // comment white space collapsed, trimmed
constexpr int32_t xmlmarkup_option_collapse_value = 0x20;    // tag attribute values collapsed, trimmed
constexpr int32_t xmlmarkup_option_collapse_text = 0x40;     // text white space collapsed, trimmed
constexpr int32_t xmlmarkup_option_drop_blank_text = 0x80;   // used by the parser
constexpr int32_t xmlmarkup_options_mask = 0xF8;

// Most attributes of one tag.
constexpr int32_t xmlmarkup_max_attributes = 64;

// 1 when `options` holds 0x08 and no bit outside 0xF8.
int xmlmarkup_options_are_valid(int32_t options);

// --- life cycle ----------------------------------------------------------------

// A new reader, not initialised; 0 when the registry refuses.
xmlmarkup_object_t xmlmarkup_object_create();
// Bytes a reader's record takes.
constexpr uint32_t xmlmarkup_record_bytes = 2048;
// The same with the record placed in `storage` (xmlmarkup_record_bytes,
// 8-aligned), which the caller keeps until the reader is destroyed:
// destroying it never frees the storage. 0 also for null or misaligned storage.
xmlmarkup_object_t xmlmarkup_object_create_in(void* storage);
// Frees everything the reader holds, then the reader. 1, or 0 for a bad handle.
int xmlmarkup_object_destroy(xmlmarkup_object_t markup);
// 1 when `handle` is a live reader.
int xmlmarkup_object_is(xmlmarkup_object_t handle);
// Empties the reader's texts and zeroes every other field (not initialised).
// 1, or 0 for a bad handle.
int xmlmarkup_clear(xmlmarkup_object_t markup);
// Clears, then readies the reader to read `source` (initialised by the caller)
// resolving references through `ref`, with `options`. Neither is owned. 0 for
// a bad handle, a source or resolver that is not a live object of its class,
// or invalid options.
int xmlmarkup_init(xmlmarkup_object_t markup, xmlsource_object_t source, xmlref_object_t ref, int32_t options);

// --- reading ---------------------------------------------------------------------

// Reads the next item and writes its kind, attribute count, start and end
// positions, and *finished 0; at the end of the document *finished is 1 and
// every other output 0. Every output and a live `err` are required (else 0 with
// nothing recorded). 0 on a failure, with the first error recorded in `err`.
int xmlmarkup_parse_markup(xmlmarkup_object_t markup, int32_t* kind, int32_t* count, xmlsource_pos_t* start,
                           xmlsource_pos_t* end, int32_t* finished, xmlerr_object_t err);

// --- the last item ------------------------------------------------------------------
// Each function below is 0 for a bad handle, an item of another kind or an
// index not below the attribute count. Saves into a `target` string replace
// its content (0, target unchanged, when it does not resolve or the heap
// refuses); views borrow the code points of the reader or of its source,
// valid until the next item is read, the reader is cleared or the source is
// cleared or initialised again, and carry the positions that the matching
// save_to_pos call gives.

// The field (text, comment, CDATA content, PI text, DOCTYPE external id) of
// kinds 2, 6, 7, 8, 9; trimmed of spaces for a comment with 0x10 and a text
// with 0x40.
int xmlmarkup_field_save_to_ustring(xmlmarkup_object_t markup, ustring_object_t target);
int xmlmarkup_field_view(xmlmarkup_object_t markup, xmlsource_text_view_t* view);
// The name of kinds 3, 4, 5 (element), 8 (PI target), 9 (DOCTYPE root name).
int xmlmarkup_name_save_to_ustring(xmlmarkup_object_t markup, ustring_object_t target);
int xmlmarkup_name_view(xmlmarkup_object_t markup, xmlsource_text_view_t* view);
// Attribute `index` of kinds 1, 3, 5: its name, and its value (trimmed of
// spaces when 0x20 is set).
int xmlmarkup_attname_save_to_ustring(xmlmarkup_object_t markup, int32_t index, ustring_object_t target);
int xmlmarkup_attvalue_save_to_ustring(xmlmarkup_object_t markup, int32_t index, ustring_object_t target);
// Attribute `index` whole: name, value (trimmed as above) and positions.
int xmlmarkup_attribute_view(xmlmarkup_object_t markup, int32_t index, xmlsource_attribute_view_t* view);

// Positions (outputs required): the field's first and last character (kinds
// 2, 6, 7, 8, 9; an empty CDATA section gives 0, 0 twice); the name's first
// and last character (kinds 3, 4, 5, 8, 9); an attribute name's first
// character; an attribute value's opening and closing quotes (kinds 1, 3, 5).
int xmlmarkup_field_save_to_pos(xmlmarkup_object_t markup, xmlsource_pos_t* start, xmlsource_pos_t* end);
int xmlmarkup_name_save_to_pos(xmlmarkup_object_t markup, xmlsource_pos_t* start, xmlsource_pos_t* end);
int xmlmarkup_attname_save_to_pos(xmlmarkup_object_t markup, int32_t index, xmlsource_pos_t* start);
int xmlmarkup_attvalue_save_to_pos(xmlmarkup_object_t markup, int32_t index, xmlsource_pos_t* start,
                                   xmlsource_pos_t* end);

// Everything the last item holds, in one call: its kind, start and end
// positions, its name (empty span for kinds without one), its field (trimmed
// as xmlmarkup_field_view; empty for kinds without one), whether the field is
// blank (judged on the resolved characters), whether a text item was written
// with a reference, and its attributes (as xmlmarkup_attribute_view gives
// them; the array belongs to the reader).
struct xmlmarkup_item_t {
  int32_t kind;
  xmlsource_pos_t start;
  xmlsource_pos_t end;
  xmlsource_text_view_t name;
  xmlsource_text_view_t field;
  int32_t blank;
  int32_t referenced;
  int32_t count;
  const xmlsource_attribute_view_t* attributes;
};
int xmlmarkup_item_view(xmlmarkup_object_t markup, xmlmarkup_item_t* item);

// Receives one item of xmlmarkup_read_items, valid until it returns; 1 to go
// on, 0 to stop.
using xmlmarkup_visit_fn = int (*)(void* context, const xmlmarkup_item_t* item);

// Reads the items from the current place to the end of the document as
// xmlmarkup_parse_markup does, handing each to `visit`; the whole loop of a
// parse without a handle lookup per item. 1 at the end of the document; 0 when
// `visit` stops (nothing recorded by the reader), when the reader fails (the
// error recorded as by xmlmarkup_parse_markup), or for a bad handle, a null
// `visit` or an `err` that is not live (nothing recorded). `visit` must leave
// the reader and its source alone but may call xmlmarkup_item_view.
int xmlmarkup_read_items(xmlmarkup_object_t markup, xmlerr_object_t err, xmlmarkup_visit_fn visit, void* context);

// --- a reader without a handle ----------------------------------------------------
// For the parser, which keeps its reader's record in its own and makes no
// registry object for it: `storage` (xmlmarkup_record_bytes, 8-aligned) has
// its first xmlmarkup_storage_zeroed_bytes zeroed by the caller once before
// its first use and is handed to these functions only.

// Leading bytes of a reader's storage that must be zero before its first use;
// the rest is written before it is read.
constexpr uint32_t xmlmarkup_storage_zeroed_bytes = 1024;

// As xmlmarkup_init, reading the source record `source` and resolving
// through the resolver kept in `resolver` (see xmlref_storage_init), neither
// owned. 0 for null storage, source or resolver, or invalid options.
int xmlmarkup_storage_init(void* storage, xmlsource_record_t* source, void* resolver, int32_t options);
// As xmlmarkup_read_items; 0 also for null storage.
int xmlmarkup_storage_read_items(void* storage, xmlerr_object_t err, xmlmarkup_visit_fn visit, void* context);
// As xmlmarkup_clear; the storage may then be reused or given back.
void xmlmarkup_storage_clear(void* storage);

// For kinds 2, 6, 7, 8, 9: 1 when the field is empty or white space only.
int xmlmarkup_field_is_empty(xmlmarkup_object_t markup);
