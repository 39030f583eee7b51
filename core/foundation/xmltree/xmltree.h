// A parsed or hand-built XML document: a document node and every node below
// it, with the node and depth limits and the document structure enforced
// while the parser builds it. The tree owns its nodes and destroys them on
// clear and destroy.
//
// Life cycle: created (not initialised) -> xmltree_init -> building
// (xmltree_build_start) -> built (xmltree_build_stop); xmltree_clear returns it
// to not initialised. A tree is used by one thread at a time.
#pragma once

#include <cstdint>

#include "rootclass/rootclass.h"
#include "xmlnode/xmlnode.h"
#include "xmlsource/xmlsource.h"

ZPRT_UNIT_DECLARE(xmltree);

using xmltree_object_t = rootclass_object_t;

// Limits accepted by xmltree_init.
constexpr int32_t xmltree_min_nodes = 3;
constexpr int32_t xmltree_max_nodes = 32768;
constexpr int32_t xmltree_min_depth = 2;
constexpr int32_t xmltree_max_depth = 32;

// Builder codes written by the building calls (0 on success).
constexpr int32_t xmltree_code_node_limit = 1;
constexpr int32_t xmltree_code_depth_limit = 2;
constexpr int32_t xmltree_code_no_xmldecl = 3;           // a node before the required declaration
constexpr int32_t xmltree_code_second_xmldecl = 4;
constexpr int32_t xmltree_code_xmldecl_refused = 5;      // the tree does not take a declaration
constexpr int32_t xmltree_code_second_doctype = 6;
constexpr int32_t xmltree_code_doctype_after_root = 7;
constexpr int32_t xmltree_code_doctype_refused = 8;      // the tree does not take a DOCTYPE
constexpr int32_t xmltree_code_before_root = 9;          // non-blank text or CDATA before the root
constexpr int32_t xmltree_code_after_root = 10;          // second root, or non-blank text or CDATA after it
constexpr int32_t xmltree_code_still_open = 11;
constexpr int32_t xmltree_code_already_building = 12;
constexpr int32_t xmltree_code_not_building = 13;
constexpr int32_t xmltree_code_already_built = 14;
constexpr int32_t xmltree_code_memory = 101;
constexpr int32_t xmltree_code_bad_argument = 102;
constexpr int32_t xmltree_code_not_initialised = 103;
constexpr int32_t xmltree_code_bad_tree = 104;
constexpr int32_t xmltree_code_inconsistent = 105;
constexpr int32_t xmltree_code_copy = 106;           // a text could not be copied into a new node
constexpr int32_t xmltree_code_name_mismatch = 107;  // an end tag naming another element

// --- life cycle and reading ---------------------------------------------------------

// A new tree with its node list and document node, not initialised; 0 (nothing
// left behind) on failure. Owned by the caller.
xmltree_object_t xmltree_object_create();
// Destroys every node (the document node included) and the tree. 1/0.
int xmltree_object_destroy(xmltree_object_t tree);
// 1 when `handle` is a live tree.
int xmltree_object_is(xmltree_object_t handle);
// Destroys every node but the document node, clears that one and zeroes every
// field: the tree is no longer initialised. 1, 0 for a bad handle.
int xmltree_clear(xmltree_object_t tree);
// Clears, then readies the tree for a document of at most `nodes` nodes
// (3..32,768; the document node is not counted) nesting below `depth` levels
// (2..32; the root is level 1), which must begin with an XML declaration when
// `declaration` is non-zero (a tree that does not require one refuses a
// declaration and a DOCTYPE). 0 for a bad handle or limit, or an exhausted heap.
int xmltree_init(xmltree_object_t tree, int32_t nodes, int32_t depth, int32_t declaration);
// The document node of a built tree; 0 otherwise. Owned by the tree.
xmlnode_object_t xmltree_explore(xmltree_object_t tree);
// The root element of a built tree; 0 otherwise. Owned by the tree.
xmlnode_object_t xmltree_explore_root(xmltree_object_t tree);

// --- building ------------------------------------------------------------------------
// Each call writes a builder code to *code (0 on success) and returns 1, or a
// node, or 0 with the code set (0 without a code for a null `code`). The
// arguments and state are checked first (104 bad tree, 102 a null position or
// parent or a parent that is not a live node, 103 not initialised, 13 not
// building), then the call's own rules; a refused call changes nothing.
// New nodes are initialised with the given attribute count and positions,
// linked under their parent, owned by the tree, and left for the caller to
// fill. The `parent` of a new node must be the innermost open element (105
// otherwise).

// Starts building (12 already building, 14 already built).
int xmltree_build_start(xmltree_object_t tree, int32_t* code);
// The document node, while building.
xmlnode_object_t xmltree_build_get_document_node(xmltree_object_t tree, int32_t* code);
// A declaration under the document node (4 when one was read, 5 when the tree
// takes none, 105 for a count outside 1..3). Not counted against the node limit.
xmlnode_object_t xmltree_build_new_xmldecl(xmltree_object_t tree, int32_t count, const xmlsource_pos_t* start,
                                           const xmlsource_pos_t* end, int32_t* code);
// A DOCTYPE under the document node (3, 6 when one was read, 7 after the root,
// 8 when the tree takes none). Not counted against the node limit.
xmlnode_object_t xmltree_build_new_doctype(xmltree_object_t tree, const xmlsource_pos_t* start,
                                           const xmlsource_pos_t* end, int32_t* code);
// An element with `count` attributes (0..64, else 105), pushed as the new
// innermost open element; the first under the document node becomes the root
// (3, 1 at the node limit, 10 for a second root, 2 at the depth limit).
xmlnode_object_t xmltree_build_new_tag(xmltree_object_t tree, xmlnode_object_t parent, int32_t count,
                                       const xmlsource_pos_t* start, const xmlsource_pos_t* end, int32_t* code);
// A text node, `blank` when it holds only white space (3; 9 non-blank before
// the root; 10 non-blank under the document node after it; 1).
xmlnode_object_t xmltree_build_new_text(xmltree_object_t tree, xmlnode_object_t parent, const xmlsource_pos_t* start,
                                        const xmlsource_pos_t* end, int32_t blank, int32_t* code);
// A comment or processing instruction, anywhere (3; 1).
xmlnode_object_t xmltree_build_new_comment(xmltree_object_t tree, xmlnode_object_t parent,
                                           const xmlsource_pos_t* start, const xmlsource_pos_t* end, int32_t* code);
xmlnode_object_t xmltree_build_new_pi(xmltree_object_t tree, xmlnode_object_t parent, const xmlsource_pos_t* start,
                                      const xmlsource_pos_t* end, int32_t* code);
// A CDATA section inside the root (3; 9 before the root; 10 under the document
// node; 1).
xmlnode_object_t xmltree_build_new_cdata(xmltree_object_t tree, xmlnode_object_t parent, const xmlsource_pos_t* start,
                                         const xmlsource_pos_t* end, int32_t* code);
// Any of the calls above for a node of `type` (1..7; `blank` counts for text
// only; `parent` is ignored for a declaration or DOCTYPE), the node filled
// readable from `content` (xmlnode_object_create_child_filled) with the
// content's attribute count; 102 also for a null `content` or a bad type, 106
// when only copying the content failed.
xmlnode_object_t xmltree_build_new_filled(xmltree_object_t tree, xmlnode_object_t parent, int32_t type,
                                          int32_t blank, const xmlsource_pos_t* start, const xmlsource_pos_t* end,
                                          const xmlnode_content_t* content, int32_t* code);
// 1 when the tree requires no declaration or has read it; else 0 with code 3.
int xmltree_check_xmldecl_already_exists(xmltree_object_t tree, xmlnode_object_t parent,
                                         const xmlsource_pos_t* start, const xmlsource_pos_t* end, int32_t* code);
// Closes `node`, which must be the innermost open element and not the document
// node (105); returns the new innermost open element (the document node at
// the outermost level).
xmlnode_object_t xmltree_build_pop_parent(xmltree_object_t tree, xmlnode_object_t node, int32_t* code);
// An end tag: when `node` is the innermost open element (105 otherwise) and
// `name` is its name (107 otherwise, nothing changed), sets its end position
// to `end` and closes it as xmltree_build_pop_parent does; returns the new
// innermost open element.
xmlnode_object_t xmltree_build_close_element(xmltree_object_t tree, xmlnode_object_t node, const xmlsource_span_t* name,
                                             const xmlsource_pos_t* end, int32_t* code);
// The record behind a live tree, for the parser that builds it: the three
// calls below on it do what the calls of the same names do, without looking
// the tree's handle up for every node; so do the two after them. Null for a
// bad handle; valid until the tree is destroyed (a null record gives code 104).
struct xmltree_record_t;
xmltree_record_t* xmltree_get_record(xmltree_object_t tree);
xmlnode_object_t xmltree_record_build_new_filled(xmltree_record_t* tree, xmlnode_object_t parent, int32_t type,
                                                 int32_t blank, const xmlsource_pos_t* start,
                                                 const xmlsource_pos_t* end, const xmlnode_content_t* content,
                                                 int32_t* code);
xmlnode_object_t xmltree_record_build_pop_parent(xmltree_record_t* tree, xmlnode_object_t node, int32_t* code);
xmlnode_object_t xmltree_record_build_close_element(xmltree_record_t* tree, xmlnode_object_t node,
                                                    const xmlsource_span_t* name, const xmlsource_pos_t* end,
                                                    int32_t* code);
// xmltree_build_start on the record, returning the document node (0 with the
// code when refused), and xmltree_build_stop on it.
xmlnode_object_t xmltree_record_build_start(xmltree_record_t* tree, int32_t* code);
int xmltree_record_build_stop(xmltree_record_t* tree, int32_t* code);
// Ends building (11 while elements are open, 3 without the required
// declaration); the tree is built.
int xmltree_build_stop(xmltree_object_t tree, int32_t* code);
