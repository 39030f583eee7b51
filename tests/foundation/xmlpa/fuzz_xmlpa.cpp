// Fuzz target of the XML parser: any bytes, read as UTF-8 after a first byte
// that picks the options, the tree's limits, the expected encoding and an
// added entity. A parse must never crash, a failed parse must record an
// error, and every node must be gone once the tree is destroyed. A parsed
// tree is also written in two views, and the tree view parsed again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "c14n/c14n.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmltest.h"

namespace {

testkit_units& units() {
  static testkit_units u{TESTKIT_SPINE,           TESTKIT_UNIT(blist),   TESTKIT_UNIT(ustring),
                         TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr),  TESTKIT_UNIT(xmlref),
                         TESTKIT_UNIT(xmlmarkup), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree),
                         TESTKIT_UNIT(xmlpa),     TESTKIT_UNIT(c14n)};
  return u;
}

// UTF-8 decoding that keeps every allowed character and drops the rest.
std::vector<uint32_t> decode(const uint8_t* data, size_t size) {
  std::vector<uint32_t> out;
  for (uint32_t c : xmltest_code_points(std::string(reinterpret_cast<const char*>(data), size))) {
    if (ustring_is_unicode_char(c)) out.push_back(c);
  }
  return out;
}

// Parses `text`; the tree when built (the caller destroys it), else 0.
xmltree_object_t parse(ustring_object_t text, uint8_t selector) {
  const bool path = (selector & 0x01) != 0;
  const int32_t options = 0x08 | (selector & 0xF0);
  const int32_t encoding = 1 + (selector >> 1) % 3;
  const bool entity = (selector & 0x08) != 0;
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmltree_object_t tree = xmltree_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  const ustring_object_t name = ustring_object_create();
  ustring_from_string(name, "&brk;", 0);
  xmlpa_init(pa, entity ? 1 : 0);
  if (entity) xmlpa_add_entity_reference(pa, name, 0x0A);
  xmltree_init(tree, path ? 449 : 32768, path ? 3 : 32, path ? 0 : 1);
  const int ok = xmlpa_parse(pa, text, encoding, options, tree, err);
  if (!ok && !xmlerr_error_raised(err)) abort();
  if (ok && xmltree_explore(tree) == 0) abort();
  xmlpa_object_destroy(pa);
  xmlerr_object_destroy(err);
  ustring_object_destroy(name);
  if (!ok) {
    xmltree_object_destroy(tree);
    return 0;
  }
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!units().ok()) abort();
  if (size == 0) return 0;
  const uint64_t heap = testkit_heap_bytes();
  std::vector<uint32_t> cps = decode(data + 1, size - 1);
  const ustring_object_t text = ustring_object_create();
  if (!cps.empty()) ustring_load_from_buffer(text, {static_cast<uint32_t>(cps.size()), cps.data()}, 0);
  const xmltree_object_t tree = parse(text, data[0]);
  if (tree != 0) {
    const ustring_object_t written = ustring_object_create();
    c14n_xmlnode_to_normalize_view(written, xmltree_explore(tree), 1);
    if (c14n_xmlnode_to_tree_view(written, xmltree_explore(tree), 1)) {
      const xmltree_object_t again = parse(written, data[0]);
      // With every option the tree view adds no node, so it reads back as
      // the same document.
      if ((data[0] & 0xF0) == 0xF0) {
        if (again == 0) abort();
        const ustring_object_t rewritten = ustring_object_create();
        if (!c14n_xmlnode_to_tree_view(rewritten, xmltree_explore(again), 1)) abort();
        if (!ustring_same_value(rewritten, written)) abort();
        ustring_object_destroy(rewritten);
      }
      if (again != 0) xmltree_object_destroy(again);
    }
    ustring_object_destroy(written);
    xmltree_object_destroy(tree);
  }
  ustring_object_destroy(text);
  if (xmlnode_live_count() != 0) abort();
  if (testkit_heap_bytes() != heap) abort();
  return 0;
}
