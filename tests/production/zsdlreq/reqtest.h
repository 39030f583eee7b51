// Forging request documents into byte strings and reading them back with the
// XML parser, for the tests and the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "c14n/c14n.h"
#include "mstring/mstring.h"
#include "prodtest.h"
#include "stringconv/stringconv.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmltree/xmltree.h"
#include "zsdlreq/zsdlreq.h"

// Expanded between braces to initialise a testkit_units, by the fixture and the fuzz target alike,
// so a unit that the forges or the read-back come to need is added once, here.
#define REQTEST_UNITS                                                                                         \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring),     \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),           \
      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa),             \
      TESTKIT_UNIT(c14n), TESTKIT_UNIT(entry), TESTKIT_UNIT(setdata), TESTKIT_UNIT(zsdlreq)

using reqtest_pairs = std::vector<std::pair<std::string, std::string>>;

// The five forges behind one signature (arguments a forge does not take are ignored).
enum class reqtest_forge { open, button, next, redirect, image };
// Loops over the forges walk this array. A new enumerator needs an entry here as well as a case in
// reqtest_run, or those loops pass it by.
constexpr reqtest_forge reqtest_forges[] = {reqtest_forge::open, reqtest_forge::button, reqtest_forge::next,
                                            reqtest_forge::redirect, reqtest_forge::image};

// Hands back the forge's own result, which callers take as nonzero for a written document. Only
// button looks at the entry, and open looks at neither files nor entry, so 0 may be passed where a
// forge does not look.
inline int reqtest_run(reqtest_forge f, mstream_object_t stream, setdata_object_t session, setdata_object_t files,
                       entry_object_t entry, int32_t encoding) {
  switch (f) {
    case reqtest_forge::open: return zsdlreq_forge_request_document_open(stream, session, encoding);
    case reqtest_forge::button:
      return zsdlreq_forge_request_document_button(stream, session, files, entry, encoding);
    case reqtest_forge::next: return zsdlreq_forge_request_document_next(stream, session, files, encoding);
    case reqtest_forge::redirect: return zsdlreq_forge_request_document_redirect(stream, session, files, encoding);
    case reqtest_forge::image: return zsdlreq_forge_request_image_file(stream, session, files, encoding);
  }
  return 0;
}

// A set of the given pairs (uninitialised for an empty list); 0 when a pair is refused.
inline setdata_object_t reqtest_set(const reqtest_pairs& content) {
  const setdata_object_t s = setdata_object_create();
  // The forges take a set without setdata_init as one with no fields, whereas they refuse a 0
  // handle.
  if (content.empty()) return s;
  // The capacity is exactly the number of pairs, because the forges refuse a set that holds fewer
  // than it was initialised for.
  setdata_init(s, static_cast<int32_t>(content.size()));
  for (const auto& [k, v] : content) {
    prodtest_string key(k), value(v);
    if (!setdata_add_data(s, key, value)) {
      // The part-filled set goes here, so a caller that gets 0 has nothing to release; any other
      // handle is the caller's to destroy.
      setdata_object_destroy(s);
      return 0;
    }
  }
  return s;
}

// The stream's bytes.
inline std::string reqtest_bytes(mstream_object_t stream) {
  std::string out(static_cast<size_t>(mstream_get_size(stream)), '\0');
  uint32_t count = 0;
  // Reading starts at the stream's position, so it is set to the start first; the old position is
  // not restored.
  mstream_set_position(stream, 0);
  if (!out.empty()) mstream_read_to_buffer(stream, static_cast<uint32_t>(out.size()), out.data(), &count);
  return out;
}

// What a document says, read back through the parser: the request's two
// attributes, then one line per list with its fields; "<unreadable>" when it
// does not parse as the encoding it claims.
inline std::string reqtest_read_back(mstream_object_t stream, int32_t encoding) {
  const mstring_object_t bytes = mstring_object_create();
  const ustring_object_t text = ustring_object_create();
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmltree_object_t tree = xmltree_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  std::string out = "<unreadable>";
  // Each step works on what the one before it produced, and the chain stops at the first that
  // fails, leaving "<unreadable>" in place. All five objects are created beforehand so that one
  // row of destroy calls serves every outcome.
  const int ok = mstream_save_to_mstring(bytes, 0, stream) &&
                 (encoding == zsdlreq_encoding_utf8 ? stringconv_ustring_from_mstring_utf8(text, bytes)
                                                    : stringconv_ustring_from_mstring_utf16(text, bytes)) &&
                 xmlpa_init(pa, 0) && xmltree_init(tree, 32768, 32, 1) &&
                 xmlpa_parse(pa, text, encoding == zsdlreq_encoding_utf8 ? 2 : 3, 8, tree, err);
  if (ok) {
    out.clear();
    const xmlnode_object_t root = xmltree_explore_root(tree);
    // Names and values come out as UTF-8 whatever the document's encoding, so one expected string
    // serves both encodings.
    const auto view = [](xmlsource_span_t s) { return xmltest_utf8(s.items, s.count); };
    for (int32_t i = 0; i < xmlnode_explore_get_child_count(root); ++i) {
      const xmlnode_object_t list = xmlnode_explore_get_child(root, i);
      xmlnode_text_view_t name;
      if (!xmlnode_explore_view_name(list, &name)) continue;  // blank text between the lists
      out += view(name.text) + ":";
      for (int32_t a = 0; a < xmlnode_explore_get_attribute_count(list); ++a) {
        xmlnode_attribute_view_t at;
        xmlnode_explore_view_attribute(list, a, &at);
        out += " " + view(at.name) + "=" + view(at.value);
      }
      for (int32_t f = 0; f < xmlnode_explore_get_child_count(list); ++f) {
        const xmlnode_object_t field = xmlnode_explore_get_child(list, f);
        xmlnode_attribute_view_t key;
        // The key is read as the field's first attribute; a child without attributes, such as the
        // blank text between fields, is skipped.
        if (!xmlnode_explore_view_attribute(field, 0, &key)) continue;
        // A value may be spread over several text nodes, so the pieces are joined in order. With
        // no text node it stays empty and prints as "[k|]".
        std::string value;
        for (int32_t t = 0; t < xmlnode_explore_get_child_count(field); ++t) {
          xmlnode_text_view_t piece;
          if (xmlnode_explore_view_text(xmlnode_explore_get_child(field, t), &piece)) value += view(piece.text);
        }
        out += " [" + view(key.value) + "|" + value + "]";
      }
      out += "\n";
    }
  }
  xmlerr_object_destroy(err);
  xmltree_object_destroy(tree);
  xmlpa_object_destroy(pa);
  ustring_object_destroy(text);
  mstring_object_destroy(bytes);
  return out;
}
