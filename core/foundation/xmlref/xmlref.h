// The reference resolver of the XML reader: reads one character reference
// ("&#65;", "&#x41;") or entity reference ("&lt;") after its ampersand and
// gives the character it stands for. It knows the five predefined entities and
// up to 14 single-character entities that the caller adds; nothing else.
//
// A resolver is created, owned and destroyed by the parser; it is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlsource/xmlsource.h"

ZPRT_UNIT_DECLARE(xmlref);

using xmlref_object_t = rootclass_object_t;

// Most entities a caller may add to the five predefined ones.
constexpr int32_t xmlref_max_added_entities = 14;

// Kinds of reference that xmlref_parse reports.
constexpr int32_t xmlref_kind_character = 1;
constexpr int32_t xmlref_kind_entity = 2;

// A new resolver, not initialised; 0 when the registry or the heap refuses.
xmlref_object_t xmlref_object_create();
// Bytes a resolver's record takes.
constexpr uint32_t xmlref_record_bytes = 1024;
// Leading bytes of a resolver's storage that must be zero before its first
// use: those its record takes.
constexpr uint32_t xmlref_storage_zeroed_bytes = 832;
// The same with the record placed in `storage` (xmlref_record_bytes,
// 8-aligned), which the caller keeps until the resolver is destroyed:
// destroying it never frees the storage. 0 also for null or misaligned storage.
xmlref_object_t xmlref_object_create_in(void* storage);
// Frees the entity table and the resolver. 1, or 0 for a bad handle.
int xmlref_object_destroy(xmlref_object_t ref);
// 1 when `handle` is a live resolver.
int xmlref_object_is(xmlref_object_t handle);
// Empties the entity table and zeroes every field (not initialised). 1/0.
int xmlref_clear(xmlref_object_t ref);

// Clears, then enters the five predefined entities ("&gt;", "&apos;", "&lt;",
// "&amp;", "&quot;") and expects `n` more to be added before references can be
// read. 0 for a bad handle or n outside 0..14.
int xmlref_init(xmlref_object_t ref, int32_t n);

// Adds the entity `name` (the whole reference text: "&", a name-first
// character, name characters, ";") standing for `point`, which must be an
// allowed XML character and not one unsuitable for markup. 0, with nothing
// added, for a bad handle, a resolver not initialised or already holding every
// announced entity, a malformed or already present name, a refused code point
// or an exhausted heap.
int xmlref_add_entity_reference(xmlref_object_t ref, ustring_object_t name, uint32_t point);

// Reads one reference from `src`, whose ampersand was already consumed, and
// writes its character to *point and 1 (character reference) or 2 (entity
// reference) to *kind. 0 without a record for a bad handle, a null output or
// a source not initialised; any other 0 comes with the first error recorded in
// `err` (codes 108001-108010 and 121001-121005).
int xmlref_parse(xmlref_object_t ref, xmlsource_object_t src, uint32_t* point, int32_t* kind, xmlerr_object_t err);

// xmlref_parse on a source record (xmlsource_get_record), for the markup
// reader, which holds the record and has checked `err` already; 0 without a
// record for a null `src`.
int xmlref_parse_record(xmlref_object_t ref, xmlsource_record_t* src, uint32_t* point, int32_t* kind,
                        xmlerr_object_t err);

// --- a resolver without a handle ---------------------------------------------------
// For the parser, which keeps its resolver's record in its own and makes no
// registry object for it: `storage` (xmlref_record_bytes, 8-aligned) has its
// first xmlref_storage_zeroed_bytes zeroed by the caller once before its first
// use and is handed to these functions only.
// Each does what the handle function of the same name does.

int xmlref_storage_init(void* storage, int32_t n);
int xmlref_storage_add_entity_reference(void* storage, ustring_object_t name, uint32_t point);
int xmlref_storage_parse_record(void* storage, xmlsource_record_t* src, uint32_t* point, int32_t* kind,
                                xmlerr_object_t err);
// Frees what the resolver holds and leaves it not initialised; the storage
// may then be reused or given back.
void xmlref_storage_clear(void* storage);
