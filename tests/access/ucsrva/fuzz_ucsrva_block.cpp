// Fuzz target of the block checker: the first byte picks the kind, the rest is
// the block text (UTF-8, characters a string cannot hold dropped). The text
// goes through the generic check, the field set and the ordered reader. No
// crash, every object and heap block given back, and a valid block's
// canonical form is valid again with the same identifier, subject and fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../ucsrtest/ucsrtest.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrva/ucsrva.h"

namespace {

testkit_units& units() {
  static testkit_units u{UCSRTEST_BLOCKS};
  return u;
}

struct parsed_block {
  std::string id, subject;
  std::vector<std::string> fields;  // key, value, key, value...
};

// The checker's view of `text`; false when refused.
bool read_block(int32_t kind, ustring_object_t text, parsed_block* out) {
  const ucsrva_object_t checker = ucsrva_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  int32_t code = 0;
  const bool ok = ucsrva_parse(checker, kind, text, 16, err, &code) == 1;
  if (ok) {
    out->id = xmltest_text(ucsrva_get_network_id_ref(checker));
    out->subject = xmltest_text(ucsrva_get_subject_ref(checker));
    for (int32_t i = 0; i < ucsrva_get_field_count(checker); ++i) {
      out->fields.push_back(xmltest_text(ucsrva_get_field_key_ref(checker, i)));
      out->fields.push_back(xmltest_text(ucsrva_get_field_value_ref(checker, i)));
    }
  }
  ucsrva_object_destroy(checker);
  xmlerr_object_destroy(err);
  return ok;
}

// The canonical form of a valid block: the public writer for paths; for
// questions and answers the same view over the parsed root.
bool canonical(int32_t kind, ustring_object_t text, ustring_object_t out) {
  if (kind == ucsrva_kind_path) return ucsrva_normalize_path_generic(text, out) == 1;
  const xmlpa_object_t pa = xmlpa_object_create();
  const xmltree_object_t tree = xmltree_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  bool ok = xmlpa_init(pa, 0) && xmltree_init(tree, 449, 3, 0) && xmlpa_parse(pa, text, 2, 0x88, tree, err) &&
            c14n_xmlnode_to_ucsr_path_view(out, xmltree_explore_root(tree), 0);
  xmlpa_object_destroy(pa);
  xmltree_object_destroy(tree);
  xmlerr_object_destroy(err);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!units().ok()) abort();
  if (size == 0) return 0;
  const uint64_t heap = testkit_heap_bytes();
  const int32_t kind = data[0] % 4;  // 0 is refused
  std::vector<uint32_t> cps;
  for (uint32_t c : xmltest_code_points(std::string(reinterpret_cast<const char*>(data + 1), size - 1))) {
    if (ustring_is_unicode_char(c)) cps.push_back(c);
  }
  const ustring_object_t text = ustring_object_create();
  if (!cps.empty()) ustring_load_from_buffer(text, {static_cast<uint32_t>(cps.size()), cps.data()}, 0);
  const ustring_object_t id = ustring_object_create();
  const ustring_object_t subject = ustring_object_create();

  ucsrva_check_result_t result{};
  const int valid = ucsrva_validate_ucsr_block(kind, text, id, subject, &result);
  if (valid != (result.code == 200 ? 1 : 0)) abort();
  if (result.code > ucsrva_xml_error_base && result.line <= 0) abort();

  ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(16);
  int32_t code = 0;
  if (ucsrva_fieldset_from_ucsr_block(set, kind, text, &code) != valid) abort();
  const ucsrfields_object_t reader = ucsrfields_object_create();
  if (ucsrfields_init(reader, kind, text, &result) != valid) abort();
  if (valid) {
    // The reader hands out every field in order, then reports none left.
    const ustring_object_t value = ustring_object_create();
    for (uint32_t i = 0; i < set->used; ++i) {
      const std::string key = xmltest_text(set->items[i].key);
      if (!ucsrfields_get_fields_value(reader, key.c_str(), value, 1, &code)) abort();
      if (!ustring_same_value(value, set->items[i].value)) abort();
    }
    if (ucsrfields_get_fields_value(reader, "x", value, 0, &code) || code != 8) abort();
    ustring_object_destroy(value);

    parsed_block first, second;
    if (!read_block(kind, text, &first)) abort();
    const ustring_object_t written = ustring_object_create();
    if (!canonical(kind, text, written)) abort();
    if (ustring_length(written) <= ucsrva_max_block_length) {
      if (!read_block(kind, written, &second)) abort();
      if (first.id != second.id || first.subject != second.subject || first.fields != second.fields) abort();
    }
    ustring_object_destroy(written);
  }
  ucsrfields_object_destroy(reader);
  ucsrtoolbox_fieldset_destroy(set);
  ustring_object_destroy(text);
  ustring_object_destroy(id);
  ustring_object_destroy(subject);
  if (xmlnode_live_count() != 0) abort();
  if (testkit_heap_bytes() != heap) abort();
  return 0;
}
