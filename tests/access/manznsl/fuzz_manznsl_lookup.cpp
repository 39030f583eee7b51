// Fuzz target of the lookup document manager: the bytes are read as the
// lookup document of zivaron*demo. No crash; a success answers every
// accessor, a failure answers its error accessor; after a clear the manager
// is back to not performed, and every heap block is given back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "znsltest.h"

namespace {

testkit_units& units() {
  static testkit_units u{ZNSLTEST_UNITS};
  return u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!units().ok()) abort();
  const uint64_t heap = testkit_heap_bytes();
  {
    znsltest_address address("zivaron*demo");
    znsltest_bytes document(std::string(reinterpret_cast<const char*>(data), size));
    const manznsl_object_t m = manznsl_object_create();
    int32_t code = 0;
    const int accepted = manznsl_parse_lookup_perform(m, address, 101, 201, document, &code);
    manznsl_error_info_t info{};
    if (accepted) {
      znsltest_address preferred("x*y");
      ucsrtest_string home, root;
      int32_t online = 0, version = 0, encoding = 0, count = 0;
      if (!manznsl_parse_lookup_get_preferred_form(m, preferred, &code)) abort();
      if (!manznsl_parse_lookup_get_site_is_online(m, &online, &code)) abort();
      if (!manznsl_parse_lookup_get_zsdl_documents_info(m, &version, &encoding, &code)) abort();
      if (online) {
        if (version != 301 || (encoding != 401 && encoding != 402)) abort();
        if (!manznsl_parse_lookup_get_zsdl_home_slide(m, home, &code)) abort();
        if (!manznsl_parse_lookup_get_site_root_dir_count(m, &count, &code) || count != 1) abort();
        if (!manznsl_parse_lookup_get_site_root_dir(m, 0, root, &code)) abort();
      }
    } else if (code == manznsl_xml_error) {
      if (!manznsl_parse_lookup_get_xml_error_info(m, &info, &code)) abort();
    } else if (code == manznsl_protected) {
      if (!manznsl_parse_lookup_get_validation_error_info(m, &info, &code) || info.code != 301004) abort();
    } else if (code == manznsl_inconsistent || code == manznsl_bad_argument) {
      abort();
    }
    if (manznsl_clear(m) != 1) abort();
    int32_t online = 0;
    if (manznsl_parse_lookup_get_site_is_online(m, &online, &code) != 0 || code != 100403) abort();
    manznsl_object_destroy(m);
  }
  if (testkit_heap_bytes() != heap) abort();
  return 0;
}
