// The XML parser: the one entry point for reading XML. It takes a document
// already decoded into a string, reads it item by item through its own
// character source, reference resolver and markup reader, and builds the
// caller's tree, whose builder enforces the document structure. The first
// error goes to the caller's error record.
//
// Life cycle: created -> xmlpa_init (n entities announced) -> exactly n
// entities added -> one successful parse; further parses are refused until
// xmlpa_init again. A parser, its tree and its error record are used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmltree/xmltree.h"

ZPRT_UNIT_DECLARE(xmlpa);

using xmlpa_object_t = rootclass_object_t;

// Longest document, in code points.
constexpr int32_t xmlpa_max_text_length = 0x40000;

// A new parser with its source, resolver and reader; 0 (nothing left behind)
// when any creation fails. Owned by the caller.
xmlpa_object_t xmlpa_object_create();
// Clears and destroys the three parts, then the parser. 1, 0 for a bad handle.
int xmlpa_object_destroy(xmlpa_object_t pa);
// 1 when `handle` is a live parser.
int xmlpa_object_is(xmlpa_object_t handle);
// Resets every field and clears the three parts (not initialised). 1/0.
int xmlpa_clear(xmlpa_object_t pa);
// Clears, then readies the parser for `n` (0..14) entities to be added. 1/0.
int xmlpa_init(xmlpa_object_t pa, int32_t n);
// Adds the entity `name` ("&", a name, ";") standing for the single character
// `point`, on an initialised parser with fewer than n entities added. 1/0.
int xmlpa_add_entity_reference(xmlpa_object_t pa, ustring_object_t name, uint32_t point);

// Parses `text` (1..262,144 code points; the caller keeps it) into `tree`,
// which the caller initialised with its limits. `encoding` is the name the
// declaration must carry (1 US-ASCII, 2 UTF-8, 3 UTF-16); `options` holds 0x08
// and any of 0x10 (collapse comments), 0x20 (collapse tag attribute values),
// 0x40 (collapse text), 0x80 (no node for blank text). 1 with the tree built
// and readable; or 0 with the first error (code, line, column) in `err` and,
// once the arguments were accepted, the tree cleared (not initialised). 0
// always comes with an error recorded when `err` is a live record.
int xmlpa_parse(xmlpa_object_t pa, ustring_object_t text, int32_t encoding, int32_t options, xmltree_object_t tree,
                xmlerr_object_t err);
