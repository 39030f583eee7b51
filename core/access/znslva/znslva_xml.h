// Small readers over the nodes of a parsed tree, shared by the validators of
// lookup documents and of the local test configuration: names and values are
// compared in place, without copying them into strings.
#pragma once

#include <cstdint>
#include <cstring>

#include "ustring/ustring.h"
#include "xmlnode/xmlnode.h"

// 1 when the span holds exactly the ASCII text `text`, ignoring the case of
// ASCII letters.
inline bool znslva_span_is_lcase(const xmlsource_span_t& span, const char* text) {
  const size_t n = std::strlen(text);
  if (span.count != n) return false;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = span.items[i];
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    uint32_t t = static_cast<unsigned char>(text[i]);
    if (t >= 'A' && t <= 'Z') t += 'a' - 'A';
    if (c != t) return false;
  }
  return true;
}

// The node's type, or 0 for a node that is not readable.
inline int32_t znslva_node_type(xmlnode_object_t node) { return xmlnode_explore_get_type(node); }

// 1 when `node` is an element named `name`.
inline bool znslva_node_named(xmlnode_object_t node, const char* name) {
  xmlnode_text_view_t view{};
  return znslva_node_type(node) == xmlnode_type_element && xmlnode_explore_view_name(node, &view) == 1 &&
         xmlsource_span_is(view.text, name);
}

// The node's text record (comments, text, CDATA); an empty span on failure.
inline xmlsource_span_t znslva_node_text(xmlnode_object_t node) {
  xmlnode_text_view_t view{};
  if (xmlnode_explore_view_text(node, &view) != 1) return {nullptr, 0};
  return view.text;
}

// Attribute `index` of an element; false when there is none.
inline bool znslva_node_attribute(xmlnode_object_t node, int32_t index, xmlnode_attribute_view_t* view) {
  return xmlnode_explore_view_attribute(node, index, view) == 1;
}

// Replaces the content of `string` with the code points of `span`. 1/0.
inline int znslva_span_to_string(ustring_object_t string, const xmlsource_span_t& span) {
  if (span.count == 0) return ustring_clear(string);
  return ustring_load_from_buffer(string, {span.count, const_cast<uint32_t*>(span.items)}, 0);
}
