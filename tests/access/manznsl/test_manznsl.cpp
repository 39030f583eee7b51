/*
 * Drives the lookup document manager through its C calls and checks the results, the refusal codes
 * and the heap. The fixture gives each of its cases a fresh manager, and perform() turns a
 * document into one status number. That status decides which readers answer: the site readers
 * after a success, an error reader after a failure of its own kind. A manager takes one completed
 * perform, so a case that needs another calls manznsl_clear first. The last two tests use no
 * manager and check the file name builder and the home slide rule of znslva directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "znsltest.h"

namespace {

class Manznsl : public ::testing::Test {
 protected:
  // Being a member, this is built before SetUp and destroyed after TearDown, so the units are
  // still up when the manager is destroyed and the heap is read for the last time.
  testkit_units units_{ZNSLTEST_UNITS};
  uint64_t heap_at_start_ = 0;
  manznsl_object_t m_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Read before the manager is made, so that its own blocks count too: TearDown expects exactly
    // this number once the manager is gone. Locals of a test body are destroyed before TearDown
    // and do not disturb the comparison.
    heap_at_start_ = testkit_heap_bytes();
    m_ = manznsl_object_create();
    ASSERT_NE(m_, 0u);
  }
  void TearDown() override {
    // The answer 1 requires that m_ is still a live handle, so a test body must not destroy m_
    // itself.
    EXPECT_EQ(manznsl_object_destroy(m_), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_at_start_);
  }

  // Performs on the document for `address`; the status (1 for success).
  int32_t perform(const std::string& document, const std::string& address = "zivaron*demo") {
    // Both helpers are destroyed on return, so the readers a test calls afterwards work after the
    // caller's address and document are gone.
    znsltest_address a(address);
    znsltest_bytes d(document);
    int32_t code = 0;
    return manznsl_parse_lookup_perform(m_, a, 101, 201, d, &code) == 1 ? 1 : code;
  }
};

// A fixture, what perform answers, and for a validation or syntax error its
// code, line and column.
struct fixture_case {
  const char* file;
  int32_t status;
  // 0 means that no error place is compared. The -1 of no_declaration.xml is not compared either,
  // since its status 100108 is handled first.
  int32_t code;
  int32_t line;
  int32_t column;
};

TEST_F(Manznsl, FixturesGiveTheirStatusAndPlace) {
  const fixture_case cases[] = {
      {"good.xml", 1, 0, 0, 0},
      {"offline.xml", 1, 0, 0, 0},
      {"size_5120.xml", 1, 0, 0, 0},
      {"size_5121.xml", 100105, 0, 0, 0},
      {"empty.xml", 100104, 0, 0, 0},
      {"not_utf8.xml", 100107, 0, 0, 0},
      {"no_declaration.xml", 100108, -1, 0, 0},
      {"root_protected.xml", 100109, 301004, 2, 3},
      {"root_other.xml", 100110, 301003, 2, 1},
      {"version_41.xml", 100110, 303007, 2, 1},
      {"key_name.xml", 100110, 303007, 3, 3},
      {"text_first.xml", 100110, 306002, 3, 3},
      {"record_order.xml", 100110, 303002, 5, 5},
      {"record_fifth.xml", 100110, 303001, 5, 5},
      {"ttl_empty.xml", 100110, 303007, 5, 5},
      {"record_upper.xml", 100110, 307001, 5, 5},
      {"preferred_case.xml", 1, 0, 0, 0},
      {"preferred_other.xml", 100111, 0, 0, 0},
      {"preferred_bad.xml", 100110, 304014, 7, 9},
      {"offline_children.xml", 100110, 305004, 13, 9},
      {"online_maybe.xml", 100110, 303007, 13, 9},
      {"root_unregistered.xml", 100110, 305007, 15, 13},
      {"root_fs_slash.xml", 100110, 305007, 15, 13},
      {"root_fs.xml", 1, 0, 0, 0},
      {"encoding_lower.xml", 1, 0, 0, 0},
      {"encoding_utf16.xml", 1, 0, 0, 0},
      {"encoding_utf8.xml", 100110, 304014, 19, 13},
      {"home_no_slash.xml", 100110, 304005, 21, 11},
      {"home_capital.xml", 100110, 304006, 21, 11},
      {"home_trailing.xml", 100110, 304005, 21, 11},
      {"home_dotdot.xml", 100110, 304005, 21, 11},
      {"zsdl_31.xml", 100110, 0, 0, 0},
      {"include_list.xml", 1, 0, 0, 0},
      {"include_empty.xml", 100110, 305003, 10, 11},
      {"third_child_text.xml", 100110, 305002, 6, 7},
      {"signature_child.xml", 100110, 305004, 25, 5},
      {"age_other.xml", 100110, 303007, 9, 11},
  };
  for (const fixture_case& c : cases) {
    SCOPED_TRACE(c.file);
    // All rows share one manager. Without the clear, a row after a success would be answered
    // 100106, the refusal of a second perform.
    ASSERT_EQ(manznsl_clear(m_), 1);
    const std::string bytes = znsltest_fixture(c.file);
    EXPECT_EQ(perform(bytes), c.status);
    manznsl_error_info_t info{};
    int32_t code = 0;
    // This test comes before the one on c.code because the row's code is not 0. The exact syntax
    // error is left open; it only has to lie above 100000.
    if (c.status == 100108) {
      EXPECT_EQ(manznsl_parse_lookup_get_xml_error_info(m_, &info, &code), 1);
      EXPECT_GT(info.code, 100000);
    } else if (c.code != 0) {
      ASSERT_EQ(manznsl_parse_lookup_get_validation_error_info(m_, &info, &code), 1) << code;
      EXPECT_EQ(info.code, c.code);
      EXPECT_EQ(info.line, c.line);
      EXPECT_EQ(info.column, c.column);
    } else if (c.status == 100110 || c.status == 100111) {
      // Refused by the manager after a valid document: no validation error to tell.
      EXPECT_EQ(manznsl_parse_lookup_get_validation_error_info(m_, &info, &code), 0);
      // Two rows get here, preferred_other.xml and zsdl_31.xml. Successes and the statuses 100104,
      // 100105 and 100107 are checked by their status alone.
      EXPECT_EQ(code, 100305);
    }
  }
}

TEST_F(Manznsl, SuccessAnswersEveryAccessor) {
  // The address is passed in capitals, while the preferred form must come back in small letters,
  // so an unchanged copy of the caller's address would not pass.
  ASSERT_EQ(perform(znsltest_fixture("encoding_utf16.xml"), "ZIVARON*DEMO"), 1);
  // Starts as a different valid address, so the comparison below holds only if the reader replaces
  // it.
  znsltest_address preferred("x*y");
  int32_t code = 0, online = -1, version = 0, encoding = 0, count = 0;
  ASSERT_EQ(manznsl_parse_lookup_get_preferred_form(m_, preferred, &code), 1);
  znsltest_address written("zivaron*demo");
  int32_t same = 0, status = 0;
  ASSERT_EQ(manizap_zivaron_address_check_identical(preferred, written, &same, &status), 1);
  EXPECT_EQ(same, manizap_identical_same_code_points);
  EXPECT_EQ(manznsl_parse_lookup_get_site_is_online(m_, &online, &code), 1);
  EXPECT_EQ(online, 1);
  EXPECT_EQ(manznsl_parse_lookup_get_zsdl_documents_info(m_, &version, &encoding, &code), 1);
  EXPECT_EQ(version, 301);
  EXPECT_EQ(encoding, 402);
  ucsrtest_string home, root;
  EXPECT_EQ(manznsl_parse_lookup_get_zsdl_home_slide(m_, home, &code), 1);
  EXPECT_EQ(home.text(), "/index.zsdl");
  EXPECT_EQ(manznsl_parse_lookup_get_site_root_dir_count(m_, &count, &code), 1);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(manznsl_parse_lookup_get_site_root_dir(m_, 0, root, &code), 1);
  EXPECT_EQ(root.text(),
            "<ucsr-path network='IP_DNS_TCP_HTTP'>\n\t<location>public</location>\n\t<domain-name>www.zivaron.example"
            "</domain-name>\n\t<port>80</port>\n\t<directory>/demo</directory>\n</ucsr-path>\n");

  // Accessor codes around the success: the error accessors refuse, and so do
  // a missing output, an index past the count and a second perform.
  manznsl_error_info_t info{};
  const struct {
    int result;
    int32_t expected;
  } refusals[] = {
      {manznsl_parse_lookup_get_xml_error_info(m_, &info, &code), 100204},
      {manznsl_parse_lookup_get_validation_error_info(m_, &info, &code), 100304},
      {manznsl_parse_lookup_get_xml_error_info(m_, nullptr, &code), 100202},
      {manznsl_parse_lookup_get_site_is_online(m_, nullptr, &code), 100402},
      {manznsl_parse_lookup_get_zsdl_documents_info(m_, &version, nullptr, &code), 100502},
      {manznsl_parse_lookup_get_zsdl_home_slide(m_, 0, &code), 100602},
      {manznsl_parse_lookup_get_site_root_dir_count(m_, nullptr, &code), 100702},
      {manznsl_parse_lookup_get_site_root_dir(m_, 1, root, &code), 100805},
      {manznsl_parse_lookup_get_site_root_dir(m_, -1, root, &code), 100805},
      {manznsl_parse_lookup_get_preferred_form(m_, 0, &code), 100902},
      {manznsl_parse_lookup_get_site_is_online(m_ + 1, &online, &code), 100401},
      {manznsl_parse_lookup_get_preferred_form(m_ + 1, preferred, &code), 100901},
  };
  for (size_t i = 0; i < std::size(refusals); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(refusals[i].result, 0);
  }
  int32_t c = 0;
  EXPECT_EQ(manznsl_parse_lookup_get_xml_error_info(m_, &info, &c), 0);
  EXPECT_EQ(c, 100204);
  // The manager already holds a success, so even a good document is refused until a clear.
  EXPECT_EQ(perform(znsltest_fixture("good.xml")), 100106);
  // The one root has index 0, so 1 is the first index past the end. The answer 100805, and not the
  // 100804 of a failed perform, shows that the refused second perform left the earlier success in
  // place.
  EXPECT_EQ(manznsl_parse_lookup_get_site_root_dir(m_, 1, root, &c), 0);
  EXPECT_EQ(c, 100805);
  EXPECT_EQ(manznsl_parse_lookup_get_preferred_form(m_, 0, &c), 0);
  EXPECT_EQ(c, 100902);
}

TEST_F(Manznsl, OfflineSiteAndFailedOrMissingPerform) {
  int32_t code = 0, online = -1, count = 0, version = 0, encoding = 0;
  ucsrtest_string text;
  // Nothing performed yet.
  EXPECT_EQ(manznsl_parse_lookup_get_site_is_online(m_, &online, &code), 0);
  // 100403 stands for nothing performed, against 100404 after a failed perform further down.
  EXPECT_EQ(code, 100403);
  EXPECT_EQ(manznsl_parse_lookup_get_validation_error_info(m_, nullptr, &code), 0);
  // Nothing is performed and the output is missing as well; 100302 shows that the missing output
  // is reported ahead of the state.
  EXPECT_EQ(code, 100302);

  ASSERT_EQ(perform(znsltest_fixture("offline.xml")), 1);
  EXPECT_EQ(manznsl_parse_lookup_get_site_is_online(m_, &online, &code), 1);
  EXPECT_EQ(online, 0);
  // An offline site still answers this reader, with 300 and 400 where the online documents of
  // these tests give 301 and 401 or 402. Only the home slide and the root readers refuse, each
  // with a code ending in 10.
  EXPECT_EQ(manznsl_parse_lookup_get_zsdl_documents_info(m_, &version, &encoding, &code), 1);
  EXPECT_EQ(version, 300);
  EXPECT_EQ(encoding, 400);
  EXPECT_EQ(manznsl_parse_lookup_get_zsdl_home_slide(m_, text, &code), 0);
  EXPECT_EQ(code, 100610);
  EXPECT_EQ(manznsl_parse_lookup_get_site_root_dir_count(m_, &count, &code), 0);
  EXPECT_EQ(code, 100710);
  EXPECT_EQ(manznsl_parse_lookup_get_site_root_dir(m_, 0, text, &code), 0);
  EXPECT_EQ(code, 100810);

  // A failed perform hides what the validator read before the error.
  ASSERT_EQ(manznsl_clear(m_), 1);
  ASSERT_EQ(perform(znsltest_fixture("home_capital.xml")), 100110);
  EXPECT_EQ(manznsl_parse_lookup_get_site_is_online(m_, &online, &code), 0);
  EXPECT_EQ(code, 100404);
  EXPECT_EQ(manznsl_parse_lookup_get_site_root_dir(m_, 0, text, &code), 0);
  EXPECT_EQ(code, 100804);
  manznsl_error_info_t info{};
  EXPECT_EQ(manznsl_parse_lookup_get_xml_error_info(m_, &info, &code), 0);
  // 100205 tells a failure that was no syntax error; after a success the same reader answers
  // 100204.
  EXPECT_EQ(code, 100205);
}

TEST_F(Manznsl, RefusedArgumentsChangeNothing) {
  znsltest_address a("zivaron*demo");
  znsltest_bytes good(znsltest_fixture("good.xml"));
  // A live handle, but not one that perform takes as a document: it gets 100101, like a bad
  // manager or an address of 0.
  ucsrtest_string not_bytes("x");
  // The rows hold bare handles; a, good and not_bytes keep ownership and have to outlive the
  // array.
  const struct {
    manznsl_object_t manager;
    manizap_zivaron_address_object_t address;
    int32_t lookup_kind;
    int32_t document_kind;
    mstring_object_t document;
    int32_t expected;
  } cases[] = {
      {m_ + 1, a, 101, 201, good, 100101},  {m_, 0, 101, 201, good, 100101},
      {m_, a, 102, 201, good, 100102},      {m_, a, 101, 202, good, 100103},
      {m_, a, 101, 201, not_bytes, 100101},
  };
  for (const auto& c : cases) {
    int32_t code = 0;
    EXPECT_EQ(manznsl_parse_lookup_perform(c.manager, c.address, c.lookup_kind, c.document_kind, c.document, &code), 0);
    EXPECT_EQ(code, c.expected);
  }
  EXPECT_EQ(manznsl_parse_lookup_perform(m_, a, 101, 201, good, nullptr), 0);
  int32_t code = 0;
  // Had one of the refused calls counted as a perform, this one would answer 0 with 100106.
  EXPECT_EQ(manznsl_parse_lookup_perform(m_, a, 101, 201, good, &code), 1);
}

TEST_F(Manznsl, CallsWithoutCodeOrOnABadHandleAreRefused) {
  ASSERT_EQ(perform(znsltest_fixture("good.xml")), 1);
  znsltest_address preferred("x*y");
  ucsrtest_string home("old"), root("old");
  // The values -1 and "old" are marks: a refused call that wrote to its output would change them,
  // which the checks after the loop would show.
  manznsl_error_info_t info{-1, -1, -1};
  int32_t online = -1, version = -1, encoding = -1, count = -1;
  // With a code to write to, each reader but the two error readers would
  // succeed, and those would write their refusal there. The bad handle is
  // the manager's neighbour.
  const int results[] = {
      manznsl_parse_lookup_get_preferred_form(m_, preferred, nullptr),
      manznsl_parse_lookup_get_site_is_online(m_, &online, nullptr),
      manznsl_parse_lookup_get_zsdl_documents_info(m_, &version, &encoding, nullptr),
      manznsl_parse_lookup_get_zsdl_home_slide(m_, home, nullptr),
      manznsl_parse_lookup_get_site_root_dir_count(m_, &count, nullptr),
      manznsl_parse_lookup_get_site_root_dir(m_, 0, root, nullptr),
      manznsl_parse_lookup_get_xml_error_info(m_, &info, nullptr),
      manznsl_parse_lookup_get_validation_error_info(m_, &info, nullptr),
      manznsl_clear(m_ + 1),
      manznsl_object_destroy(m_ + 1),
      manznsl_object_is(m_ + 1),
  };
  for (size_t i = 0; i < std::size(results); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i], 0);
  }
  EXPECT_EQ(std::make_tuple(online, version, encoding, count, info.code), std::make_tuple(-1, -1, -1, -1, -1));
  EXPECT_EQ(home.text(), "old");
  EXPECT_EQ(root.text(), "old");
  int32_t code = 0;
  // The clear and the destroy aimed at the neighbour handle must not have touched m_, so its
  // success is still readable.
  EXPECT_EQ(manznsl_parse_lookup_get_site_is_online(m_, &online, &code), 1);
  EXPECT_EQ(online, 1);
}

// A manager owns three records: when any of them cannot be made, no manager
// is made and none of them stays.
TEST_F(Manznsl, CreationWithoutHeapMakesNothing) {
  const uint64_t heap = testkit_heap_bytes();
  bool made = false;
  // Each round makes a later heap request fail. If a creation needs k requests, rounds 1 to k must
  // make nothing, and round k + 1 succeeds and ends the loop. The limit of 200 keeps the loop
  // finite.
  for (uint32_t n = 1; n < 200 && !made; ++n) {
    SCOPED_TRACE(n);
    callmem_test_fail_nth(n);
    const manznsl_object_t m = manznsl_object_create();
    // Has to be read before the call with 0 below, which resets the same counter.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (m != 0) {
      EXPECT_FALSE(fired) << "made although a heap request failed";
      EXPECT_EQ(manznsl_object_destroy(m), 1);
      made = true;
    }
    // Holds in both outcomes: a failed creation has given back its parts, and a made manager was
    // destroyed just above. The fixture's own m_ is already in the starting number.
    EXPECT_EQ(testkit_heap_bytes(), heap);
  }
  // Without this, a creation that failed in every round would pass unnoticed.
  EXPECT_TRUE(made);
}

TEST(ZnslvaNames, LookupFileNames) {
  testkit_units units{ZNSLTEST_UNITS};
  ASSERT_TRUE(units.ok());
  // Each character becomes four base-36 digits of its code point: x is 120 = 3 * 36 + 12, hence
  // 003c, and a is 97 = 2 * 36 + 25, hence 002p. The star separates the two encoded parts. The row
  // in capitals expects the same name as the one in small letters.
  const struct {
    const char* address;
    const char* name;
  } cases[] = {
      {"xy*ab", "003c003d.lookup.002p002q.znsl"},
      {"zivaron*demo", "003e002x003a002p003600330032.lookup.002s002t00310033.znsl"},
      {"XY*AB", "003c003d.lookup.002p002q.znsl"},
  };
  for (const auto& c : cases) {
    znsltest_address a(c.address);
    // Filled beforehand, so a builder that appended instead of replacing would fail.
    znsltest_bytes name("old");
    ASSERT_EQ(znslva_build_lookup_file_name(a, name, nullptr), 1);
    EXPECT_EQ(name.text(), c.name);
  }
}

// The verdict is 0 for an accepted slide, 304003 for an empty one, 304005 for a wrong shape (no
// leading slash, a bad ending, an empty or dotted step) and 304006 for a character outside the
// permitted set. No units are set up, as the check takes a plain array.
TEST(ZnslvaNames, HomeSlideRule) {
  const struct {
    std::u32string text;
    int32_t verdict;
  } cases[] = {
      {U"/index.zsdl", 0}, {U"/a/b_c-d.zsdl", 0}, {U"", 304003},     {U"index.zsdl", 304005},
      {U"/a/", 304005},    {U"/a_", 304005},      {U"/a//b", 304005}, {U"/a/../b", 304005},
      {U"/a/./b", 304005}, {U"/.a", 304005},      {U"/A", 304006},   {U"/a b", 304006},
      {U"/", 304005},      {U"/\u00e9", 304006},
  };
  for (const auto& c : cases) {
    // char32_t and uint32_t are distinct types, so the text is copied to get a pointer of the
    // right type. For the empty text the size is 0 and data() may be null.
    const std::vector<uint32_t> v(c.text.begin(), c.text.end());
    EXPECT_EQ(znslva_check_home_slide(v.data(), static_cast<uint32_t>(v.size())), c.verdict);
  }
}

}  // namespace
