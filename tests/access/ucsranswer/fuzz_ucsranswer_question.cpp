// Fuzz target of the answerer: any question text (UTF-8, characters a string
// cannot hold dropped) into the answerer, with a folder set when it asks for
// one. No crash, every object and heap block given back, and an answer built
// is a valid answer block with the question's component and subject.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../ucsrtest/ucsrtest.h"
#include "stringconv/stringconv.h"
#include "ucsranswer/ucsranswer.h"

namespace {

testkit_units& units() {
  static testkit_units u{UCSRTEST_FOUNDATION, TESTKIT_UNIT(ucsrtoolbox), TESTKIT_UNIT(ucsrva), TESTKIT_UNIT(ucsrfields),
                         TESTKIT_UNIT(ucsranswer)};
  return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!units().ok()) abort();
  const uint64_t heap = testkit_heap_bytes();
  std::vector<uint32_t> cps;
  for (uint32_t c : xmltest_code_points(std::string(reinterpret_cast<const char*>(data), size))) {
    if (ustring_is_unicode_char(c)) cps.push_back(c);
  }
  const ustring_object_t text = ustring_object_create();
  if (!cps.empty()) ustring_load_from_buffer(text, {static_cast<uint32_t>(cps.size()), cps.data()}, 0);
  const ucsranswer_object_t answerer = ucsranswer_object_create();
  const int recognised = ucsranswer_init(answerer, text);
  int32_t code = 0;
  if (recognised && ucsranswer_get_subject_id(answerer) == ucsranswer_subject_folder_path) {
    if (!ucsranswer_set_folder_path(answerer, "/out/J\xC3\xBCrgen & <co>", &code)) abort();
  }
  const ustring_object_t answer = ustring_object_create();
  if (ucsranswer_build_answer(answerer, answer)) {
    if (!recognised) abort();
    const ustring_object_t component = ustring_object_create();
    const ustring_object_t subject = ustring_object_create();
    const ustring_object_t asked_component = ustring_object_create();
    const ustring_object_t asked_subject = ustring_object_create();
    ucsrva_check_result_t r{};
    if (!ucsrva_validate_ucsr_block(3, answer, component, subject, &r)) abort();
    if (!ucsrva_validate_ucsr_block(2, text, asked_component, asked_subject, &r)) abort();
    if (!ustring_same_value(component, asked_component) || !ustring_same_value(subject, asked_subject)) abort();
    for (ustring_object_t s : {component, subject, asked_component, asked_subject}) ustring_object_destroy(s);
  }
  ustring_object_destroy(answer);
  ucsranswer_object_destroy(answerer);
  ustring_object_destroy(text);
  if (xmlnode_live_count() != 0) abort();
  if (testkit_heap_bytes() != heap) abort();
  return 0;
}
