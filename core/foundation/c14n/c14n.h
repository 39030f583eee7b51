// The system's only XML writer: turns a readable node, or its children, into
// text in one of four fixed layouts (views):
//   tree (101)          the recents and favourites files;
//   normalize (102)     a compact comparison form;
//   zsdl request (103)  the request documents sent for slides;
//   ucsr path (104)     resource-path, question and answer blocks.
// Callers build their document with the node operations (or take a parsed
// tree) and encode the resulting string themselves.
//
// Every view escapes "&" and "<" in text and attribute values, the quote that
// a value is written with, and the ">" of a "]]>" inside text, so that what it
// writes reads back as the same document.
#pragma once

#include <cstdint>

#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"

ZPRT_UNIT_DECLARE(c14n);

// Each writer: with `children` 0 writes `node` itself at depth 0, otherwise
// each child of `node` in order, each at depth 0 (the usual call passes a
// document-like element, or a tree's document node). The text replaces the
// content of `target` only on success. 1; 0 when `target` or `node` is not a
// live object, when a node met on the way is not readable, when the result
// would exceed the string limit or the heap refuses; `target` is then
// unchanged.
int c14n_xmlnode_to_tree_view(ustring_object_t target, xmlnode_object_t node, int32_t children);
int c14n_xmlnode_to_normalize_view(ustring_object_t target, xmlnode_object_t node, int32_t children);
int c14n_xmlnode_to_zsdl_request_view(ustring_object_t target, xmlnode_object_t node, int32_t children);
int c14n_xmlnode_to_ucsr_path_view(ustring_object_t target, xmlnode_object_t node, int32_t children);
