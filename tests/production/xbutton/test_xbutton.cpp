/*
 * Checks a record that holds one of three kinds of button data: a slide, a site or a URI. The
 * fixture builds one valid data struct for each kind, and the tests alter, store, copy and read
 * these back through describe(), which prints the fields in a fixed order. A record accepts data
 * only while it is empty, so a test clears it before setting it again. Refused data and failed
 * copies must both leave the record in its empty state, never half filled.
 */
#include <gtest/gtest.h>

#include <string>

#include "hash/hash.h"
#include "mstream/mstream.h"
#include "nlist/nlist.h"
#include "object_test.h"
#include "prodtest.h"
#include "stringconv/stringconv.h"
#include "unorm/unorm.h"
#include "xbutton/xbutton.h"

namespace {

// The fixture is given a single destroy function but keeps handles of five types, so the type is
// asked of the handle itself. A handle of none of these types gives 0.
int destroy_any(rootclass_object_t h) {
  if (xbutton_object_is(h)) return xbutton_object_destroy(h);
  if (setdata_object_is(h)) return setdata_object_destroy(h);
  if (entry_object_is(h)) return entry_object_destroy(h);
  if (manizap_zivaron_address_object_is(h)) return manizap_zivaron_address_object_destroy(h);
  if (ustring_object_is(h)) return ustring_object_destroy(h);
  return 0;
}

// Fixture for the button tests. Its helpers keep the objects they build, so the handles in a data
// struct stay with the fixture while a record works on its own copies.
class XbuttonTest : public testkit_object_test<destroy_any> {
 protected:
  XbuttonTest()
      : testkit_object_test({TESTKIT_SPINE, TESTKIT_UNIT(nlist), TESTKIT_UNIT(mstring), TESTKIT_UNIT(mstream),
                             TESTKIT_UNIT(ustring), TESTKIT_UNIT(stringconv), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm),
                             TESTKIT_UNIT(manizap), TESTKIT_UNIT(entry), TESTKIT_UNIT(setdata),
                             TESTKIT_UNIT(xbutton)}) {}

  ustring_object_t text(const std::string& utf8) { return keep(xmltest_string(utf8)); }
  // The parser reads a list of character codes, so the text is first spread into a temporary list.
  // That list is destroyed here because destroy_any() does not know its type. Only ASCII text is
  // suitable, as a char above 127 may turn into a negative code.
  manizap_zivaron_address_object_t address(const std::string& ascii) {
    const manizap_zivaron_address_object_t a = keep(manizap_zivaron_address_object_create());
    const nlist_int32_object_t list = nlist_int32_object_create();
    for (char c : ascii) nlist_int32_add(list, c);
    int32_t status = 0;
    EXPECT_EQ(manizap_zivaron_address_parse(a, list, &status), 1) << status;
    nlist_int32_object_destroy(list);
    return a;
  }
  // With filled below capacity the set is incomplete and cannot be copied; fields(3, 1) is used
  // for just that. The numbered keys k0, k1 and so on keep the pairs distinct, since a set refuses
  // the same key twice.
  setdata_object_t fields(int32_t capacity, int32_t filled) {
    const setdata_object_t s = keep(setdata_object_create());
    EXPECT_EQ(setdata_init(s, capacity), 1);
    for (int32_t i = 0; i < filled; ++i) {
      prodtest_string k("k" + std::to_string(i)), v("v");
      EXPECT_EQ(setdata_add_data(s, k, v), 1);
    }
    return s;
  }
  entry_object_t entry() {
    const entry_object_t e = keep(entry_object_create());
    prodtest_string k("pin");
    EXPECT_EQ(entry_init_concealed_text(e, k, 4), 1);
    return e;
  }
  // The values follow the field order of the struct: kind, file name, nature, cache, fields,
  // entry, address, URI, URI kind. The address and the URI stay 0, as a slide may have neither.
  xbutton_data_t slide_data() {
    return {xbutton_kind_slide, text("next.zsdl"), xbutton_nature_dynamic, 1, fields(2, 2), entry(), 0, 0,
            xbutton_uri_none};
  }
  xbutton_data_t site_data() {
    return {xbutton_kind_site, 0, xbutton_nature_none, 0, 0, 0, address("demo*site"), 0, xbutton_uri_none};
  }
  xbutton_data_t uri_data() {
    return {xbutton_kind_uri, 0, xbutton_nature_none, 7, 0, 0, 0, text("https://example.org/"), xbutton_uri_https};
  }
  // The words as read back, objects by what they hold.
  static std::string describe(xbutton_object_t b) {
    // The handles that arrive in d are only read here and not destroyed. A handle of 0 prints as
    // "-", so an absent object cannot be mistaken for an empty text.
    xbutton_data_t d{};
    if (!xbutton_get_data(b, &d)) return "bad";
    std::string out = std::to_string(d.kind) + " " + (d.file_name ? prodtest_text(d.file_name) : "-") + " " +
                      std::to_string(d.file_nature) + " " + std::to_string(d.file_cache) + " ";
    out += d.file_fields ? std::to_string(setdata_get_count(d.file_fields)) + "pairs" : "-";
    out += " " + (d.entry ? prodtest_text(entry_get_common_data_key_ref(d.entry)) : std::string("-"));
    // The two names are read separately and joined again with "*", so the address parsed from
    // "demo*site" prints in the same form.
    if (d.address) {
      prodtest_string network, site;
      manizap_get_network_name(network, d.address);
      manizap_get_site_name(site, d.address);
      out += " " + network.text() + "*" + site.text();
    } else {
      out += " -";
    }
    out += " " + (d.uri ? prodtest_text(d.uri) : std::string("-")) + " " + std::to_string(d.uri_kind);
    return out;
  }
};

TEST_F(XbuttonTest, EachKindTakesItsOwnWordsOnly) {
  struct kind_case {
    const char* what;
    xbutton_data_t data;
    int expected;
  };
  // The objects behind these three structs are shared by the cases below; that works because each
  // record copies what it is given.
  const xbutton_data_t slide = slide_data(), site = site_data(), uri = uri_data();
  // Takes the struct by value, so a change touches one case only and the three bases stay valid.
  auto with = [](xbutton_data_t d, auto change) {
    change(d);
    return d;
  };
  // Each refused row changes a single field of an accepted base, so the refusal can be pinned on
  // that field. Codes are tried on either side of their ranges: natures 200 and 204 around 201 to
  // 203 for a slide, URI kinds 300 and 304, kinds 100 and 104.
  const kind_case cases[] = {
      {"slide", slide, 1},
      {"slide without options", with(slide, [](auto& d) { d.file_fields = d.entry = 0; }), 1},
      {"slide, static", with(slide, [](auto& d) { d.file_nature = xbutton_nature_static; }), 1},
      {"slide, embedded", with(slide, [](auto& d) { d.file_nature = xbutton_nature_embedded; }), 1},
      {"slide, nature 200", with(slide, [](auto& d) { d.file_nature = xbutton_nature_none; }), 0},
      {"slide, nature 204", with(slide, [](auto& d) { d.file_nature = 204; }), 0},
      {"slide without name", with(slide, [](auto& d) { d.file_name = 0; }), 0},
      {"slide with an address", with(slide, [&](auto& d) { d.address = site.address; }), 0},
      {"slide with a URI", with(slide, [&](auto& d) { d.uri = uri.uri; }), 0},
      {"slide with a URI kind", with(slide, [](auto& d) { d.uri_kind = xbutton_uri_http; }), 0},
      {"slide, fields not a set", with(slide, [](auto& d) { d.file_fields = d.entry; }), 0},
      {"slide, entry not an entry", with(slide, [](auto& d) { d.entry = d.file_fields; }), 0},
      {"site", site, 1},
      {"site, nature 201", with(site, [](auto& d) { d.file_nature = xbutton_nature_static; }), 0},
      {"site without address", with(site, [](auto& d) { d.address = 0; }), 0},
      {"site, address not an address", with(site, [&](auto& d) { d.address = uri.uri; }), 0},
      {"site with a file name", with(site, [&](auto& d) { d.file_name = slide.file_name; }), 0},
      {"site with an entry", with(site, [&](auto& d) { d.entry = slide.entry; }), 0},
      {"uri", uri, 1},
      {"uri, http", with(uri, [](auto& d) { d.uri_kind = xbutton_uri_http; }), 1},
      {"uri, mailto", with(uri, [](auto& d) { d.uri_kind = xbutton_uri_mailto; }), 1},
      {"uri, kind 300", with(uri, [](auto& d) { d.uri_kind = xbutton_uri_none; }), 0},
      {"uri, kind 304", with(uri, [](auto& d) { d.uri_kind = 304; }), 0},
      {"uri without URI", with(uri, [](auto& d) { d.uri = 0; }), 0},
      {"uri with an address", with(uri, [&](auto& d) { d.address = site.address; }), 0},
      {"uri with fields", with(uri, [&](auto& d) { d.file_fields = slide.file_fields; }), 0},
      {"uri, nature 202", with(uri, [](auto& d) { d.file_nature = xbutton_nature_dynamic; }), 0},
      {"kind 100", with(uri, [](auto& d) { d.kind = xbutton_kind_none; }), 0},
      {"kind 104", with(uri, [](auto& d) { d.kind = 104; }), 0},
  };
  // A fresh record does not read as plain zeros: its kind, nature and URI kind are the "none"
  // codes 100, 200 and 300.
  const std::string empty = "100 - 200 0 - - - - 300";
  for (const kind_case& c : cases) {
    const xbutton_object_t b = keep(xbutton_object_create());
    EXPECT_EQ(describe(b), empty);
    EXPECT_EQ(xbutton_set_data(b, &c.data), c.expected) << c.what;
    // A refusal must not leave behind fields that were fine by themselves, such as the file name
    // of a slide whose entry was wrong.
    if (!c.expected) {
      EXPECT_EQ(describe(b), empty) << c.what;
    }
  }
  EXPECT_EQ(xbutton_set_data(keep(xbutton_object_create()), nullptr), 0);
}

TEST_F(XbuttonTest, RecordsHoldDeepCopiesAndAreSetOnce) {
  const xbutton_data_t slide = slide_data();
  const xbutton_object_t b = keep(xbutton_object_create());
  ASSERT_EQ(xbutton_set_data(b, &slide), 1);
  // Read in order: kind 101, the file name, nature 202, cache 1, two pairs, the entry's key, no
  // address, no URI, URI kind 300.
  EXPECT_EQ(describe(b), "101 next.zsdl 202 1 2pairs pin - - 300");
  xbutton_data_t out{};
  ASSERT_EQ(xbutton_get_data(b, &out), 1);
  // Different handles together with the equal text above show that the objects were copied and not
  // borrowed.
  EXPECT_NE(out.file_name, slide.file_name);
  EXPECT_NE(out.file_fields, slide.file_fields);
  EXPECT_NE(out.entry, slide.entry);

  // Only once until cleared, whatever the kind.
  const xbutton_data_t uri = uri_data();
  EXPECT_EQ(xbutton_set_data(b, &slide), 0);
  EXPECT_EQ(xbutton_set_data(b, &uri), 0);
  ASSERT_EQ(xbutton_clear(b), 1);
  ASSERT_EQ(xbutton_set_data(b, &uri), 1);
  EXPECT_EQ(describe(b), "103 - 200 7 - - - https://example.org/ 302");

  // A copy survives its source, and an empty source empties the target.
  const xbutton_data_t site = site_data();
  // Not handed to keep(), as the test destroys it itself before reading the target.
  const xbutton_object_t source = xbutton_object_create();
  ASSERT_EQ(xbutton_set_data(source, &site), 1);
  const xbutton_object_t target = keep(xbutton_object_create());
  // The target starts as a slide, so the copy of a site also has to remove the file name, the
  // fields and the entry.
  ASSERT_EQ(xbutton_set_data(target, &slide), 1);
  ASSERT_EQ(xbutton_full_copy(target, source), 1);
  EXPECT_EQ(xbutton_full_copy(target, target), 1);
  ASSERT_EQ(xbutton_object_destroy(source), 1);
  EXPECT_EQ(describe(target), "102 - 200 0 - - demo*site - 300");
  // An empty record is a valid source and empties the target, whereas handle 0 is refused.
  ASSERT_EQ(xbutton_full_copy(target, keep(xbutton_object_create())), 1);
  EXPECT_EQ(describe(target), "100 - 200 0 - - - - 300");
  EXPECT_EQ(xbutton_full_copy(target, 0), 0);
}

TEST_F(XbuttonTest, FailedCopiesLeaveTheRecordEmpty) {
  // An incomplete file-fields set cannot be copied.
  xbutton_data_t slide = slide_data();
  // One pair of three: the handle is a genuine set, so its type is right, but setdata_full_copy()
  // refuses an incomplete set and the whole record is refused with it.
  slide.file_fields = fields(3, 1);
  const xbutton_object_t b = keep(xbutton_object_create());
  EXPECT_EQ(xbutton_set_data(b, &slide), 0);
  EXPECT_EQ(describe(b), "100 - 200 0 - - - - 300");

  // Allocation failures at every step of a deep copy of each kind.
  for (const xbutton_data_t& data : {slide_data(), site_data(), uri_data()}) {
    const xbutton_object_t source = keep(xbutton_object_create());
    ASSERT_EQ(xbutton_set_data(source, &data), 1);
    // Taken from the source and not written out, so the same loop serves the three kinds.
    const std::string expected = describe(source);
    const xbutton_object_t target = keep(xbutton_object_create());
    for (uint32_t n = 1;; ++n) {
      // Needed in each round, because a record that already holds data refuses to be set again.
      ASSERT_EQ(xbutton_clear(target), 1);
      ASSERT_EQ(xbutton_set_data(target, &data), 1);  // something to lose
      // Armed around the copy alone; the clearing and refilling above must not use up the count.
      callmem_test_fail_nth(n);
      const int copied = xbutton_full_copy(target, source);
      callmem_test_fail_nth(0);
      if (copied) {
        EXPECT_EQ(describe(target), expected);
        break;
      }
      // The target held good data before the copy. A failed copy gives neither the old nor the new
      // content but an empty record.
      EXPECT_EQ(describe(target), "100 - 200 0 - - - - 300") << n;
      // Keeps a copy that never succeeds from looping for ever.
      ASSERT_LT(n, 1000u);
    }
  }
}

}  // namespace
