// One node of an XML document: a declaration, comment, element, text,
// processing instruction, document type declaration or CDATA section, with
// its name and text records, its attributes, its children (elements only) and
// its positions. A node is filled (init, fill_start, the fill calls,
// fill_stop) and then explored; a node in a tree belongs to the tree, one
// built by hand to its builder. A node never owns its children.
//
// Nodes keep their texts in heap blocks of their own, or in their tree's
// arena, rather than in string objects, so a document costs one registry
// object per node however many attributes it has, and ten of the largest
// documents can be held at once.
// A node is used by one thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "ustring/ustring.h"
#include "xmlsource/xmlsource.h"

ZPRT_UNIT_DECLARE(xmlnode);

using xmlnode_object_t = rootclass_object_t;

// Node types.
constexpr int32_t xmlnode_type_xmldecl = 1;
constexpr int32_t xmlnode_type_comment = 2;
constexpr int32_t xmlnode_type_element = 3;  // also the document node, whose name is empty
constexpr int32_t xmlnode_type_text = 4;
constexpr int32_t xmlnode_type_pi = 5;
constexpr int32_t xmlnode_type_doctype = 6;
constexpr int32_t xmlnode_type_cdata = 7;

// Most attributes of an element.
constexpr int32_t xmlnode_max_attributes = 64;

// Live nodes in the whole system: ten documents of the largest size parsed at
// once on the worker threads (32,768 nodes each plus the document node and
// the declaration or DOCTYPE that the node limit does not count), one on the
// main thread, and as many again for documents built by hand.
constexpr uint32_t xmlnode_max_instances = 12 * (32768 + 2);

// A text record exchanged with a caller: a string supplied by the caller and
// the positions of the first and last character.
struct xmlnode_ref_text_t {
  ustring_object_t string;
  xmlsource_pos_t start;
  xmlsource_pos_t end;
};

// An attribute exchanged with a caller: name and value strings supplied by the
// caller, the position of the name's first character and those of the
// value's opening and closing quotes.
struct xmlnode_ref_attribute_t {
  ustring_object_t name;
  ustring_object_t value;
  xmlsource_pos_t name_pos;
  xmlsource_pos_t value_start;
  xmlsource_pos_t value_end;
};

// The same records with borrowed code points instead of strings, for the
// parser and the canonical writer, which need no string objects in between.
using xmlnode_text_view_t = xmlsource_text_view_t;
using xmlnode_attribute_view_t = xmlsource_attribute_view_t;

// --- life cycle ----------------------------------------------------------------

// A new node, not initialised; 0 when the registry refuses. Owned by the caller.
xmlnode_object_t xmlnode_object_create();
// Bytes enough for a node's record, for an owner that keeps one in its own.
constexpr uint32_t xmlnode_record_bytes = 256;
// The same with the record in `storage` (xmlnode_record_bytes, 8-byte
// aligned), which the caller keeps until the node is destroyed: destroying
// the node never frees it. 0 also for null or misaligned storage.
xmlnode_object_t xmlnode_object_create_in(void* storage);
// Frees the node's texts, attributes and child list (never the children), then
// the node. 1, or 0 for a bad handle.
int xmlnode_object_destroy(xmlnode_object_t node);
// 1 when `handle` is a live node.
int xmlnode_object_is(xmlnode_object_t handle);
// Frees texts, attributes and child list; not initialised. 1, 0 for a bad handle.
int xmlnode_clear(xmlnode_object_t node);

// Live nodes in the whole system (for leak checks).
uint32_t xmlnode_live_count();

// Clears, then makes a node of `type` with `count` empty attributes and the
// given start and end positions; not readable, not filling. 0, with the node
// unchanged, for a bad handle, a type outside 1..7, a count outside 1..3 for a
// declaration, above 64 for an element or non-zero for another type, a null
// position, or an exhausted heap.
int xmlnode_init(xmlnode_object_t node, int32_t type, int32_t count, const xmlsource_pos_t* start,
                 const xmlsource_pos_t* end);

// A new node initialised as xmlnode_init does and appended to the children
// of `parent`, an initialised element: what a tree builder needs in one call.
// 0, with nothing created, when the parent does not qualify, the arguments are
// refused or the registry or the heap refuses.
xmlnode_object_t xmlnode_object_create_child(xmlnode_object_t parent, int32_t type, int32_t count,
                                             const xmlsource_pos_t* start, const xmlsource_pos_t* end);

// What a parsed item puts into its node: its name and text (null for a node
// type that has none), its `count` attributes, and room for the first
// `child_room` children of an element (0..xmlnode_max_child_room) kept with
// them, so that a small element costs no block of its own for its children.
struct xmlnode_content_t {
  const xmlnode_text_view_t* name;
  const xmlnode_text_view_t* text;
  const xmlnode_attribute_view_t* attributes;
  int32_t count;
  uint32_t child_room;
};
constexpr uint32_t xmlnode_max_child_room = 64;

// Memory for the blocks of many nodes, taken from a few large heap chunks and
// freed all at once by its owner (a tree, when it destroys its nodes); a node
// never frees a block it took from an arena. A zeroed record is an empty
// arena. Used by one thread at a time.
struct xmlnode_arena_t {
  void* chunks;  // the newest chunk; each begins with a link to the one before
  uint8_t* cursor;
  uint32_t left;
  uint32_t next_size;  // of the next shared chunk
};
// `bytes` (rounded up to 8) of uninitialised memory, 8-aligned, valid until
// the arena is released; null for a null arena, 0 bytes or an exhausted heap.
void* xmlnode_arena_take(xmlnode_arena_t* arena, uint32_t bytes);
// Frees every chunk; the arena is empty again. Every node that took a block
// from it must be gone or never read again.
void xmlnode_arena_release(xmlnode_arena_t* arena);
// Makes an empty arena hand out the `bytes` at `storage` (8-aligned, kept by
// the caller until the arena is released) before it takes any chunk from the
// heap: an owner that holds room for a small document spares it the heap.
// Nothing happens for a null argument, misaligned storage or an arena in use.
void xmlnode_arena_start(xmlnode_arena_t* arena, void* storage, uint32_t bytes);

// xmlnode_object_create_child and xmlnode_fill_item in one call: a new node of
// `type` with the content's attribute count, appended to the children of
// `parent` and filled readable from `content` (the attributes, the child room
// and the texts in one block). With an `arena` the record, the block and a
// larger child list for a full parent are taken from it: the nodes must be
// destroyed, and the parent's children no longer read, before the arena is
// released. Without one all come from the heap. 0, with nothing created, when the parent does not qualify, an
// argument is refused (a count the type does not take, a record it does not
// have), or the registry or the heap refuses; *copy_failed (required) is then
// 1 when only copying the content failed, else 0.
xmlnode_object_t xmlnode_object_create_child_filled(xmlnode_object_t parent, int32_t type,
                                                    const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                                    const xmlnode_content_t* content, xmlnode_arena_t* arena,
                                                    int32_t* copy_failed);

// The record behind a live node, for the tree that builds under it: holding
// the records of its open elements, a builder adds children and closes
// elements without looking their handles up again. Null for a bad handle;
// valid until the node is destroyed, and only for the calls below.
struct xmlnode_record_t;
xmlnode_record_t* xmlnode_get_record(xmlnode_object_t node);
// xmlnode_object_destroy of `node` whose record is `record` (as
// xmlnode_get_record gave it), without looking the handle up first. 0 for a
// null record.
int xmlnode_record_destroy(xmlnode_object_t node, xmlnode_record_t* record);
// A node with its record, as a tree lists the nodes it owns.
struct xmlnode_entry_t {
  xmlnode_object_t node;
  xmlnode_record_t* record;
};
// xmlnode_record_destroy of `count` nodes at once, the registry taken once
// for all; each entry names a live node and its record (as
// xmlnode_get_record gave it), and one with a null record is skipped. The
// number destroyed.
uint32_t xmlnode_destroy_entries(const xmlnode_entry_t* entries, uint32_t count);
// xmlnode_object_create_child_filled under the node of `parent` (null: refused);
// writes the new node's record to *record when `record` is not null.
xmlnode_object_t xmlnode_record_create_child_filled(xmlnode_record_t* parent, int32_t type,
                                                    const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                                    const xmlnode_content_t* content, xmlnode_arena_t* arena,
                                                    int32_t* copy_failed, xmlnode_record_t** record);

// xmlnode_record_create_child_filled for a caller that has checked the
// common arguments itself (a tree, which checks them for its own rules):
// `parent` is an initialised element, `start`, `end`, `content` and
// `copy_failed` are not null, `type` is 1..7 and takes the content's
// attribute count, and `child_room` is 0 for a type other than an element.
// The rest of the content is checked here as there.
xmlnode_object_t xmlnode_record_add_child_filled(xmlnode_record_t* parent, int32_t type, const xmlsource_pos_t* start,
                                                 const xmlsource_pos_t* end, const xmlnode_content_t* content,
                                                 xmlnode_arena_t* arena, int32_t* copy_failed,
                                                 xmlnode_record_t** record);
// xmlnode_init of a node without attributes, then xmlnode_fill_start and
// xmlnode_fill_stop, on its record: readable at once with no texts. 0 for a
// null record or position or a type that takes attributes (a declaration).
int xmlnode_record_init_readable(xmlnode_record_t* record, int32_t type, const xmlsource_pos_t* start,
                                 const xmlsource_pos_t* end);
// xmlnode_clear on the node's record (null: 0).
int xmlnode_record_clear(xmlnode_record_t* record);

// Closes a readable element at its end tag: when its name equals `name`, sets
// its end position to `end` and returns 1; 2, with nothing changed, when the
// names differ; 0 for a bad handle, a node that is not a readable element or a
// null argument.
int xmlnode_close_element(xmlnode_object_t node, const xmlsource_span_t* name, const xmlsource_pos_t* end);
// The same on the node's record (null: 0).
int xmlnode_record_close_element(xmlnode_record_t* node, const xmlsource_span_t* name, const xmlsource_pos_t* end);

// Appends `child` (a live node other than `parent`) to the children of
// `parent`, an initialised element. 1/0.
int xmlnode_link_child(xmlnode_object_t parent, xmlnode_object_t child);
// Removes `child` when it is the last child of `parent` (undoes a link). 1/0.
int xmlnode_unlink_last_child(xmlnode_object_t parent, xmlnode_object_t child);

// --- filling ---------------------------------------------------------------------
// Every fill call needs a node open for filling and of the type named, and
// returns 1/0; a refused call changes nothing. A copy that the heap refuses
// returns 0 and leaves the record as it was.

// Opens an initialised node that is not open: filling 1, readable 0.
int xmlnode_fill_start(xmlnode_object_t node);
// Closes it: filling 0, readable 1.
int xmlnode_fill_stop(xmlnode_object_t node);

// Copies the caller's record (its string's code points and its positions) into
// the name record of an element (type 3).
int xmlnode_fill_ref_tag(xmlnode_object_t node, const xmlnode_ref_text_t* ref);
// Into the text record of a comment (2), text (4) or CDATA section (7).
int xmlnode_fill_ref_comment(xmlnode_object_t node, const xmlnode_ref_text_t* ref);
int xmlnode_fill_ref_text(xmlnode_object_t node, const xmlnode_ref_text_t* ref);
int xmlnode_fill_ref_cdata(xmlnode_object_t node, const xmlnode_ref_text_t* ref);
// Into both records of a processing instruction (5: target, text) or a DOCTYPE
// (6: root name, external identifier).
int xmlnode_fill_ref_pi(xmlnode_object_t node, const xmlnode_ref_text_t* name, const xmlnode_ref_text_t* text);
int xmlnode_fill_ref_doctype(xmlnode_object_t node, const xmlnode_ref_text_t* name, const xmlnode_ref_text_t* text);
// Into attribute `index` (below the count).
int xmlnode_fill_ref_attribute(xmlnode_object_t node, int32_t index, const xmlnode_ref_attribute_t* ref);
// Replaces an element's end position.
int xmlnode_fill_tag_pos_end(xmlnode_object_t node, const xmlsource_pos_t* end);

// The same copies from borrowed code points: the name record (types 3, 5, 6),
// the text record (types 2, 4, 5, 6, 7), attribute `index`.
int xmlnode_fill_view_name(xmlnode_object_t node, const xmlnode_text_view_t* view);
int xmlnode_fill_view_text(xmlnode_object_t node, const xmlnode_text_view_t* view);
int xmlnode_fill_view_attribute(xmlnode_object_t node, int32_t index, const xmlnode_attribute_view_t* view);

// Fills a whole node in one call: opens it, copies the name record (types 3,
// 5, 6; `name` may be null for other types), the text record (types 2, 4, 5,
// 6, 7; `text` may be null for others) and `count` attributes (exactly the
// node's count), and closes it readable. 0, with the node as it was, for a bad
// handle, a node not initialised or already open, a record the type does not
// have, a count that differs, or an exhausted heap.
int xmlnode_fill_item(xmlnode_object_t node, const xmlnode_text_view_t* name, const xmlnode_text_view_t* text,
                      const xmlnode_attribute_view_t* attributes, int32_t count);

// --- exploring -------------------------------------------------------------------
// Every call needs a readable node of the type named and returns 0 (or -1 for
// counts) otherwise, changing nothing. Copies into the caller's strings replace
// their content; a copy that fails returns 0.

// For a readable node of type 3, 5 or 6: 1 when its name equals `string`.
int xmlnode_compare_tagname(xmlnode_object_t node, ustring_object_t string);
// The type of a readable node; 0 otherwise.
int32_t xmlnode_explore_get_type(xmlnode_object_t node);
// Start and end positions (outputs required).
int xmlnode_explore_get_pos(xmlnode_object_t node, xmlsource_pos_t* start, xmlsource_pos_t* end);
// Copies the name record of an element into `ref` (its string and positions).
int xmlnode_explore_get_tag(xmlnode_object_t node, xmlnode_ref_text_t* ref);
// Copies the text record of a comment (2), text (4) or CDATA section (7).
int xmlnode_explore_get_comment(xmlnode_object_t node, xmlnode_ref_text_t* ref);
int xmlnode_explore_get_text(xmlnode_object_t node, xmlnode_ref_text_t* ref);
int xmlnode_explore_get_cdata(xmlnode_object_t node, xmlnode_ref_text_t* ref);
// Copies both records of a processing instruction (5) or DOCTYPE (6).
int xmlnode_explore_get_pi(xmlnode_object_t node, xmlnode_ref_text_t* name, xmlnode_ref_text_t* text);
int xmlnode_explore_get_doctype(xmlnode_object_t node, xmlnode_ref_text_t* name, xmlnode_ref_text_t* text);
// Attribute count of a readable node; -1 otherwise.
int32_t xmlnode_explore_get_attribute_count(xmlnode_object_t node);
// Copies attribute `index` into `ref` (its strings and positions).
int xmlnode_explore_get_attribute(xmlnode_object_t node, int32_t index, xmlnode_ref_attribute_t* ref);
// Children of a readable node (0 for non-elements); -1 otherwise.
int32_t xmlnode_explore_get_child_count(xmlnode_object_t node);
// The child at 0-based `index` of a readable element; 0 when out of range.
xmlnode_object_t xmlnode_explore_get_child(xmlnode_object_t node, int32_t index);

// Borrowed forms of the records, valid until the node is next initialised,
// filled, cleared or destroyed: the name record (types 3, 5, 6), the text
// record (types 2, 4, 5, 6, 7), attribute `index`.
int xmlnode_explore_view_name(xmlnode_object_t node, xmlnode_text_view_t* view);
int xmlnode_explore_view_text(xmlnode_object_t node, xmlnode_text_view_t* view);
int xmlnode_explore_view_attribute(xmlnode_object_t node, int32_t index, xmlnode_attribute_view_t* view);
