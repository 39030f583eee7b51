// Fuzz target of document validation: any bytes, read as UTF-8 (a
// declaration is put first unless the bytes bring one), parsed as slide
// production parses them and validated. Exactly one of "validated" and "error
// raised"; a known code placed inside the document; every element readable
// after success; the same result twice; the pools back where they were.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zsdlelem/zsdlelem_internal.h"
#include "zsdlelem_test.h"

namespace {

testkit_units& units() {
  static testkit_units u{ZSDLELEM_TEST_UNITS};
  return u;
}

bool known(int32_t code) {
  static const int32_t codes[] = {101,  102,  103,  104,  106,  108,  109,  115,   116,   117,   118,   119,
                                  120,  121,  122,  200,  201,  202,  203,  204,   205,   207,   210,   211,
                                  212,  213,  214,  217,  218,  221,  222,  225,   226,   227,   228,   229,
                                  230,  9983, 9984, 9986, 9988, 9989, 9990, 9991,  9992,  9993,  9996,  9997,
                                  9998, 9999, 30014, 30017, 30018, 30019};
  if (code >= 123 && code <= 155) return true;  // the URI's faults
  for (int32_t c : codes) {
    if (c == code) return true;
  }
  return false;
}

// Puts `s` into every string field of a data record of `kind`.
void strings_into(int32_t kind, void* record, ustring_object_t s) {
  const internal_kind_def& k = internal_zsdlelem_kind(kind);
  const internal_layout& l = internal_zsdlelem_layout(kind);
  for (uint32_t i = 0; i < k.slot_count; ++i) {
    if (k.slots[i].type == vt_string || k.slots[i].type == vt_uri) {
      std::memcpy(static_cast<char*>(record) + l.field[i], &s, sizeof s);
    }
  }
}

// The content stream of files and the address of buttons go into objects of
// the target's own, made once.
template <class T>
void objects_into(T&) {}
void objects_into(zsdlelem_file_data_t& d) {
  static const mstream_object_t stream = mstream_object_create();
  mstream_clear(stream);
  d.content = stream;
}
void objects_into(zsdlelem_button_data_t& d) {
  static const manizap_zivaron_address_object_t address = manizap_zivaron_address_object_create();
  d.address = address;
}

// Reads an element and everything under it through every accessor: its own
// kind's answer, every other kind's refusal.
void read(zsdlelem_element_object_t e, ustring_object_t s) {
  switch (zsdlelem_get_type(e)) {
#define READ_DATA(number, kind)                                                   \
  case number: {                                                                  \
    zsdlelem_##kind##_data_t d{};                                                 \
    strings_into(number, &d, s);                                                  \
    objects_into(d);                                                              \
    if (!zsdlelem_##kind##_object_is(e) || !zsdlelem_##kind##_get_data(e, &d)) { \
      abort();                                                                    \
    }                                                                             \
    break;                                                                        \
  }
    ZSDLELEM_KINDS(READ_DATA)
#undef READ_DATA
    default:
      abort();
  }
#define READ_REF(kind, att)                                                  \
  if ((zsdlelem_get_type(e) == zsdlelem_kind_##kind) !=                       \
      (ustring_object_is(zsdlelem_##kind##_get_att_##att##_ref(e)) == 1)) { \
    abort();                                                                 \
  }
  ZSDLELEM_ATT_REFS(READ_REF)
#undef READ_REF
  const int32_t type = zsdlelem_get_type(e);
  int32_t count = -1;
  zsdlelem_element_object_t (*child)(zsdlelem_element_object_t, uint32_t) = nullptr;
#define READ_CHILDREN(kind)                       \
  if (type == zsdlelem_kind_##kind) {             \
    count = zsdlelem_##kind##_get_child_count(e); \
    child = zsdlelem_##kind##_get_child;          \
  }
  ZSDLELEM_CONTAINERS(READ_CHILDREN)
#undef READ_CHILDREN
  if (child == nullptr) return;
  if (count < 0 || child(e, static_cast<uint32_t>(count)) != 0) abort();
  for (int32_t i = 0; i < count; ++i) read(child(e, static_cast<uint32_t>(i)), s);
}

struct result {
  int ok;
  zsdlelem_outcome o;
};

result validate(zsdlelem_tree_object_t tree, xmltree_object_t doc, int32_t lines) {
  const zsdlerr_object_t err = zsdlerr_object_create();
  result r{zsdlelem_tree_validate(tree, doc, err), {}};
  r.o = zsdlelem_test_outcome(err);
  if (r.ok == (zsdlerr_error_raised(err) == 1)) abort();
  if (!r.ok) {
    if (!known(r.o.code)) abort();
    if (r.o.line < 0 || r.o.line > lines || r.o.end_line > lines || r.o.column < 0) abort();
    if (zsdlelem_tree_explore_root(tree) != 0) abort();
  } else {
    const ustring_object_t s = ustring_object_create();
    read(zsdlelem_tree_explore_root(tree), s);
    ustring_object_destroy(s);
  }
  zsdlerr_object_destroy(err);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!units().ok()) abort();
  static const std::vector<uint32_t> baseline = zsdlelem_test_live();
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.rfind("<?xml", 0) != 0) text = zsdlelem_test_decl + text;
  std::string kept;
  int32_t lines = 1;
  uint32_t previous = 0;
  for (uint32_t c : xmltest_code_points(text)) {
    if (!ustring_is_unicode_char(c)) continue;
    kept += xmltest_utf8(&c, 1);
    // Line breaks as XML reads them: LF, CR, and CR LF as one.
    if (c == '\r' || (c == '\n' && previous != '\r')) ++lines;
    previous = c;
  }
  const xmltree_object_t doc = zsdlelem_test_parse(kept);
  if (doc == 0) return 0;
  const zsdlelem_tree_object_t tree = zsdlelem_tree_object_create();
  const result first = validate(tree, doc, lines);
  const result second = validate(tree, doc, lines);
  if (first.ok != second.ok || first.o.code != second.o.code || first.o.line != second.o.line ||
      first.o.column != second.o.column || first.o.child != second.o.child) {
    abort();
  }
  zsdlelem_tree_object_destroy(tree);
  xmltree_object_destroy(doc);
  if (zsdlelem_test_live() != baseline) abort();
  return 0;
}
