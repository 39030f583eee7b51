// Shared by the address tests: the units to take off, and list and string
// helpers over the objects a test keeps.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "hash/hash.h"
#include "manizap/manizap.h"
#include "manizap/manizap_tables.h"
#include "mstream/mstream.h"
#include "mstring/mstring.h"
#include "nlist/nlist.h"
#include "object_test.h"
#include "stringconv/stringconv.h"
#include "testkit.h"
#include "unorm/unorm.h"
#include "ustring/ustring.h"

using codes = std::vector<int32_t>;

// Written without braces, so the user supplies them, as the ManizapTest constructor does.
#define MANIZAP_TEST_UNITS                                                                            \
  TESTKIT_SPINE, TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream), TESTKIT_UNIT(ustring), \
      TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm), TESTKIT_UNIT(manizap)

// Gives one item per char32_t: U"xy*ab" becomes 120, 121, 42, 97, 98.
inline codes cps(std::u32string_view text) {
  codes c;
  for (char32_t ch : text) c.push_back(static_cast<int32_t>(ch));
  return c;
}

inline codes items_of(nlist_int32_object_t list) {
  uint32_t n = 0;
  const int32_t* p = nlist_int32_get_data(list, &n);
  // A null data pointer gives an empty result, so a caller cannot tell it from a list without
  // items.
  return p == nullptr ? codes{} : codes(p, p + n);
}

// A failed view and an empty string both come back as an empty result; a test that must tell them
// apart has to check the handle itself.
inline std::string bytes_of(mstring_object_t string) {
  const uint8_t* p = nullptr;
  uint32_t n = 0;
  if (mstring_get_view(string, &p, &n) != 1 || p == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(p), n);
}

// The base-36 form computed here, four digits per code point.
inline std::string base36_of(const codes& c) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s;
  for (int32_t v : c) {
    // The divisors are 36^3 down to 36^0. For 120 the digits are 0, 0, 3 and 12, giving "003c".
    // Values must lie between 0 and 1679615, the most four digits can hold.
    for (int32_t d : {46656, 1296, 36, 1}) s += digits[(v / d) % 36];
  }
  return s;
}

// Works on every kind of handle the tests make; destroys whatever it is.
inline int manizap_test_destroy_any(rootclass_object_t h) {
  if (manizap_zivaron_address_object_is(h)) return manizap_zivaron_address_object_destroy(h);
  if (manizap_network_name_object_is(h)) return manizap_network_name_object_destroy(h);
  if (manizap_site_name_object_is(h)) return manizap_site_name_object_destroy(h);
  if (nlist_int32_object_is(h)) return nlist_int32_object_destroy(h);
  if (mstring_object_is(h)) return mstring_object_destroy(h);
  if (ustring_object_is(h)) return ustring_object_destroy(h);
  return 0;
}

// The helpers pass what they create through keep, and the base class is given
// manizap_test_destroy_any as the way to destroy a handle of whatever kind. Tests therefore do not
// destroy these objects themselves.
class ManizapTest : public testkit_object_test<manizap_test_destroy_any> {
 protected:
  ManizapTest() : testkit_object_test({MANIZAP_TEST_UNITS}) {}
  void TearDown() override {
    // Resets the injected allocation failure first, so the base class does its own cleanup without
    // it.
    callmem_test_fail_nth(0);
    manizap_test_use_lists(0);  // also after a failed assertion left it on
    testkit_object_test::TearDown();
  }

  nlist_int32_object_t list(const codes& c) {
    const nlist_int32_object_t l = keep(nlist_int32_object_create());
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    for (int32_t v : c) EXPECT_GE(nlist_int32_add(l, v), 0);
    return l;
  }
  manizap_zivaron_address_object_t address() { return keep(manizap_zivaron_address_object_create()); }
  manizap_network_name_object_t network_name() { return keep(manizap_network_name_object_create()); }
  manizap_site_name_object_t site_name() { return keep(manizap_site_name_object_create()); }
  nlist_int32_object_t new_list() { return keep(nlist_int32_object_create()); }
  mstring_object_t new_string() { return keep(mstring_object_create()); }
};
