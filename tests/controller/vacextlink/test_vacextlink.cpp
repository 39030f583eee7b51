/*
 * Drives the one link object through set, read and clear, checking the stored URI and its kind
 * together after a step. The fixture creates the link in SetUp, and u() builds the input strings;
 * both pass their handles to keep(). A result of 1 from vacextlink_set_way_out means that URI and
 * kind were both replaced, and 0 that both stayed as they were. To make a refusal visible, the
 * tests store a known link first and look for it afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "callmem/callmem.h"
#include "object_test.h"
#include "ustring_text.h"
#include "vacextlink/vacextlink.h"

namespace {

// The fixture base takes a single destroy function for handles of mixed types, so the type is
// asked first and the matching destroy called. A handle of another type gives 0, so a test that
// keeps a new type of object needs a branch here.
int destroy_any(rootclass_object_t h) {
  if (vacextlink_object_is(h)) return vacextlink_object_destroy(h);
  if (ustring_object_is(h)) return ustring_object_destroy(h);
  return 0;
}

std::string str(ustring_object_t s) { return testkit_ascii(s, "<none>"); }

class VacextlinkTest : public testkit_object_test<destroy_any> {
 protected:
  VacextlinkTest() : testkit_object_test({TESTKIT_SPINE, TESTKIT_UNIT(ustring), TESTKIT_UNIT(vacextlink)}) {}
  void SetUp() override {
    // A fatal failure inside the base's SetUp returns from that function only. The macro makes
    // this one return as well, so no link is created on top of a failed set-up.
    ASSERT_NO_FATAL_FAILURE(testkit_object_test::SetUp());
    link_ = keep(vacextlink_object_create());
  }
  // Appends one code point at a time, so text beyond ASCII goes in unchanged and an empty literal
  // gives a live, empty string, not handle 0. EXPECT is used because the ASSERT macros need a
  // function that returns void.
  ustring_object_t u(const std::u32string& text) {
    const ustring_object_t s = keep(ustring_object_create());
    for (char32_t c : text) EXPECT_EQ(ustring_char_extend(s, c), 1);
    return s;
  }
  std::string uri() const { return str(vacextlink_get_uri(link_)); }
  vacextlink_object_t link_ = 0;
};

constexpr int32_t http = vacextlink_kind_http, https = vacextlink_kind_https, mailto = vacextlink_kind_mailto;

TEST_F(VacextlinkTest, StartsEmptyAndClearsBackToNone) {
  EXPECT_EQ(vacextlink_object_create(), 0u) << "one object";
  EXPECT_EQ(uri(), "");
  EXPECT_EQ(vacextlink_get_uri_scheme(link_), 300);
  ASSERT_EQ(vacextlink_set_way_out(link_, u(U"https://zivaron.example/"), https), 1);
  ASSERT_EQ(vacextlink_clear(link_), 1);
  EXPECT_EQ(uri(), "");
  EXPECT_EQ(vacextlink_get_uri_scheme(link_), 300);
  // Not a link: the defaults.
  const ustring_object_t text = u(U"x");
  EXPECT_EQ(vacextlink_get_uri(text), 0u);
  EXPECT_EQ(vacextlink_get_uri_scheme(text), 300);
  EXPECT_EQ(vacextlink_clear(text), 0);
}

TEST_F(VacextlinkTest, WayOutsAreStoredAsTheClientMayOpenThem) {
  struct row {
    std::u32string uri;
    int32_t kind;
    std::string stored;  // "" when refused
  };
  // A dropped field takes its separator with it: "?subject=x&attachment=%2Fhome&body=y" is stored
  // as "?subject=x&body=y", and when no field is left the question mark goes too. Names are
  // compared after percent-decoding and without regard to case, so "att%61ch" counts as "attach".
  const row rows[] = {
      {U"http://www.zivaron.example/a?b=c#d", http, "http://www.zivaron.example/a?b=c#d"},
      {U"https://zivaron.example/", https, "https://zivaron.example/"},
      {U"mailto:info@zivaron.example", mailto, "mailto:info@zivaron.example"},
      {U"mailto:info@zivaron.example?subject=Hello%20there", mailto,
       "mailto:info@zivaron.example?subject=Hello%20there"},
      // The scheme's letter case is not the kind's business; it is stored in lower case.
      {U"HTTP://Zivaron.example/Path", http, "http://Zivaron.example/Path"},
      {U"MailTo:info@zivaron.example", mailto, "mailto:info@zivaron.example"},
      // Text beyond ASCII is kept as it is.
      {U"https://zivaron.example/\u00e9t\u00e9", https, "https://zivaron.example/?t?"},
      // A mail link never asks the mail program to attach a file.
      {U"mailto:a@zivaron.example?attach=/etc/passwd", mailto, "mailto:a@zivaron.example"},
      {U"mailto:a@zivaron.example?subject=x&attachment=%2Fhome&body=y", mailto,
       "mailto:a@zivaron.example?subject=x&body=y"},
      {U"mailto:a@zivaron.example?ATTACH=a&Attachment=b&attach", mailto, "mailto:a@zivaron.example"},
      {U"mailto:a@zivaron.example?att%61ch=~/.ssh/id_rsa&subject=s", mailto, "mailto:a@zivaron.example?subject=s"},
      {U"mailto:a@zivaron.example?%41TTACHMENT=x", mailto, "mailto:a@zivaron.example"},
      // Names that only start like the refused ones are kept.
      {U"mailto:a@zivaron.example?attached=1&attach_note=2", mailto,
       "mailto:a@zivaron.example?attached=1&attach_note=2"},
      // Outside a mail link the words mean nothing.
      {U"https://zivaron.example/?attach=1", https, "https://zivaron.example/?attach=1"},
      // Refused: the scheme is not the kind's, or missing.
      {U"https://zivaron.example/", http, ""},
      {U"http://zivaron.example/", https, ""},
      {U"mailto:a@zivaron.example", https, ""},
      {U"file:///etc/passwd", http, ""},
      {U"javascript:alert(1)", mailto, ""},
      {U"zivaron.example", http, ""},
      {U"http", http, ""},
      {U" http://zivaron.example/", http, ""},
      {U"httpx://zivaron.example/", http, ""},
      // Refused: no URI, or a kind outside 301 to 303.
      {U"", http, ""},
      {U"http://zivaron.example/", 300, ""},
      {U"http://zivaron.example/", 304, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(str(u(r.uri)) + " as " + std::to_string(r.kind));
    // What a refusal leaves is the link stored before it.
    ASSERT_EQ(vacextlink_set_way_out(link_, u(U"https://before.zivaron.example/"), https), 1);
    const int ok = vacextlink_set_way_out(link_, u(r.uri), r.kind);
    EXPECT_EQ(ok, r.stored.empty() ? 0 : 1);
    EXPECT_EQ(uri(), r.stored.empty() ? "https://before.zivaron.example/" : r.stored);
    // A refused row of kind https can't show a kept kind by this value alone, as the link stored
    // before it has the same kind; for those rows the URI check above tells the two apart.
    EXPECT_EQ(vacextlink_get_uri_scheme(link_), r.stored.empty() ? https : r.kind);
  }
}

TEST_F(VacextlinkTest, RefusedHandlesChangeNothing) {
  ASSERT_EQ(vacextlink_set_way_out(link_, u(U"mailto:a@zivaron.example"), mailto), 1);
  // This handle belongs to the link, so it isn't passed to keep().
  const ustring_object_t borrowed = vacextlink_get_uri(link_);
  EXPECT_EQ(vacextlink_set_way_out(link_, 0, http), 0);
  // Both handles here and in the call with text twice are live but of the wrong type, so the
  // refusal has to come from a type check and not from a test for 0.
  EXPECT_EQ(vacextlink_set_way_out(link_, link_, http), 0);
  const ustring_object_t text = u(U"http://zivaron.example/");
  EXPECT_EQ(vacextlink_set_way_out(text, text, http), 0);
  EXPECT_EQ(uri(), "mailto:a@zivaron.example");
  // The URI handle stays the link's across a new way out.
  ASSERT_EQ(vacextlink_set_way_out(link_, text, http), 1);
  EXPECT_EQ(vacextlink_get_uri(link_), borrowed);
  EXPECT_EQ(str(borrowed), "http://zivaron.example/");
}

TEST_F(VacextlinkTest, AFailedAllocationKeepsTheLinkWhole) {
  ASSERT_EQ(vacextlink_set_way_out(link_, u(U"https://before.zivaron.example/"), https), 1);
  const ustring_object_t next = u(U"mailto:a@zivaron.example?subject=" + std::u32string(300, U'x') + U"&attach=x");
  int result = 0;
  // Fails the first allocation, then the second and so on, until a call gets through. If the call
  // makes three allocations, n = 1 to 3 are refused and n = 4 succeeds. The bound of 100 only ends
  // the loop; the assertion after it catches a call that never succeeded.
  for (uint32_t n = 1; n < 100 && result == 0; ++n) {
    callmem_test_fail_nth(n);
    result = vacextlink_set_way_out(link_, next, mailto);
    // Read before the reset below. Nothing pending means that the planned failure was reached, so
    // a 0 result is put down to the allocation and not to some other refusal.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (result == 0) {
      ASSERT_TRUE(fired) << n;
      ASSERT_EQ(uri(), "https://before.zivaron.example/") << n;
      ASSERT_EQ(vacextlink_get_uri_scheme(link_), https) << n;
    }
  }
  ASSERT_EQ(result, 1);
  EXPECT_EQ(uri(), "mailto:a@zivaron.example?subject=" + std::string(300, 'x'));
}

}  // namespace
