// Helpers of the element model's tests: the units to fly, parsing a document
// as slide production parses it, and reading back a validation's outcome.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "elemva/elemva.h"
#include "hash/hash.h"
#include "idset/idset.h"
#include "manizap/manizap.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"
#include "ustring_text.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlnode/xmlnode.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltest.h"
#include "xmltree/xmltree.h"
#include "zsdlelem/zsdlelem.h"
#include "zsdlerr/zsdlerr.h"

#define ZSDLELEM_TEST_UNITS                                                                                    \
  TESTKIT_SPINE, TESTKIT_UNIT(blist), TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),       \
      TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm),                \
      TESTKIT_UNIT(manizap), TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref),              \
      TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa),              \
      TESTKIT_UNIT(idset), TESTKIT_UNIT(elemva), TESTKIT_UNIT(zsdlerr), TESTKIT_UNIT(zsdlelem)

inline std::string zsdlelem_test_text(ustring_object_t s) { return testkit_ascii(s); }

// The declaration every test document starts with.
constexpr const char* zsdlelem_test_decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Parses `text` as slide production does: the blank text kept, values left
// as written, 32,768 nodes, 32 levels, a declaration required. The tree, or
// 0 when the parse fails.
inline xmltree_object_t zsdlelem_test_parse(const std::string& text) {
  const ustring_object_t s = ustring_object_create();
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmlerr_object_t xe = xmlerr_object_create();
  xmltree_object_t tree = xmltree_object_create();
  const bool ok = xmltest_set(s, text) && xmlpa_init(pa, 0) && xmltree_init(tree, 32768, 32, 1) &&
                  xmlpa_parse(pa, s, 2, 8, tree, xe);
  ustring_object_destroy(s);
  xmlpa_object_destroy(pa);
  xmlerr_object_destroy(xe);
  if (!ok) {
    xmltree_object_destroy(tree);
    tree = 0;
  }
  return tree;
}

// What a validation left in the error record.
struct zsdlelem_outcome {
  int32_t code = 0;
  int32_t line = 0, column = 0, end_line = 0, end_column = 0;
  std::string element, attribute, value, related_attribute, related_value, related_element, child;
  int32_t limit = 0, count = 0;
};

inline void PrintTo(const zsdlelem_outcome& o, std::ostream* os) {
  *os << o.code << " at " << o.line << ':' << o.column << '-' << o.end_line << ':' << o.end_column << " elem "
      << o.element << " att " << o.attribute << "=\"" << o.value << "\" rel " << o.related_element << '/'
      << o.related_attribute << "=\"" << o.related_value << "\" child " << o.child << " (" << o.limit << ", "
      << o.count << ')';
}

inline zsdlelem_outcome zsdlelem_test_outcome(zsdlerr_object_t err) {
  zsdlelem_outcome o;
  ustring_object_t s[7];
  for (ustring_object_t& h : s) h = ustring_object_create();
  int32_t raised = 0, index = 0;
  zsdlerr_get_error_info(err, &raised, &o.code, &o.line, &o.column, &o.end_line, &o.end_column, s[0], s[1], s[2],
                         s[3], s[4], s[5], s[6], &o.limit, &o.count, &index);
  if (!raised) o.code = 0;
  o.attribute = zsdlelem_test_text(s[0]);
  o.value = zsdlelem_test_text(s[1]);
  o.related_attribute = zsdlelem_test_text(s[2]);
  o.related_value = zsdlelem_test_text(s[3]);
  o.element = zsdlelem_test_text(s[4]);
  o.related_element = zsdlelem_test_text(s[5]);
  o.child = zsdlelem_test_text(s[6]);
  for (ustring_object_t h : s) ustring_object_destroy(h);
  return o;
}

// Parses and validates `body` (the declaration is put before it) into
// `tree`; code 0 when it validated. A document that does not parse gives -1.
inline zsdlelem_outcome zsdlelem_test_validate(zsdlelem_tree_object_t tree, const std::string& body) {
  const xmltree_object_t doc = zsdlelem_test_parse(zsdlelem_test_decl + body);
  zsdlelem_outcome o;
  if (doc == 0) {
    o.code = -1;
    return o;
  }
  const zsdlerr_object_t err = zsdlerr_object_create();
  const int ok = zsdlelem_tree_validate(tree, doc, err);
  o = zsdlelem_test_outcome(err);
  if (ok && o.code != 0) o.code = -2;  // success must leave the record alone
  if (!ok && o.code == 0) o.code = -3;  // failure must raise
  zsdlerr_object_destroy(err);
  xmltree_object_destroy(doc);
  return o;
}

// A document of `count` copies of `element` inside the root.
inline std::string zsdlelem_test_repeat(const std::string& element, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += element;
  return out;
}

// Live objects of every kind, for checks that pools come back to where they were.
inline std::vector<uint32_t> zsdlelem_test_live() {
  std::vector<uint32_t> out;
  for (int32_t k = zsdlelem_kind_first; k < zsdlelem_kind_first + zsdlelem_kind_count; ++k) {
    out.push_back(zsdlelem_get_instance_count(k));
  }
  return out;
}
