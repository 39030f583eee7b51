/*
 * Builds error pages with the three builders, one for each thousand of the cause code, and checks
 * them by reading them back as slide documents. A test fills a request, has one helper pick the
 * builder and write the message and details pages into two byte strings, then decodes and
 * validates each page into a shared tree and compares its buttons, files and text runs with labels
 * looked up at run time. The tree holds the page read last, so results are copied out as strings
 * first. Tests of refusals, styles and failing allocations look at statuses and raw bytes as well
 * or instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "errslide_test.h"

namespace {

const int32_t kEncodings[] = {errslide_encoding_utf8, errslide_encoding_utf16};

// Issues per component, IP to FS.
const int32_t kIssueCounts[] = {3, 2, 8, 8, 7, 5};

// Owns what the tests share: the units, the two page strings, the tree and the labels. The heap
// mark is taken after the units are up and before the other objects exist, and TearDown compares
// against it once those are gone.
class Errslide : public ::testing::Test {
 protected:
  // Built with the fixture object, so before SetUp, and destroyed after TearDown; what the units
  // hold for themselves is therefore on both sides of the heap comparison.
  testkit_units units_{ERRSLIDE_TEST_UNITS};
  void SetUp() override {
    // A fatal failure here skips the test body, but GoogleTest still runs TearDown.
    ASSERT_TRUE(units_.ok());
    // Must come before the four creations below, or their memory would count as part of the
    // starting level.
    heap_ = testkit_heap_bytes();
    message_ = mstring_object_create();
    details_ = mstring_object_create();
    tree_ = zsdlelem_tree_object_create();
    labels_ = zpuit_object_create();
    ASSERT_EQ(zpuit_init(labels_, 1), 1);
  }
  // Strings and requests local to a test are gone by now, since its body has returned. Once the
  // four fixture objects are destroyed, a difference means that a build, a read or the test itself
  // kept memory.
  void TearDown() override {
    zpuit_object_destroy(labels_);
    zsdlelem_tree_object_destroy(tree_);
    mstring_object_destroy(message_);
    mstring_object_destroy(details_);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }

  // Builds with the builder that takes `code`; the status (0 when the
  // builder's result disagrees with it).
  int32_t build(int32_t code, const errslide_request_t* r, ustring_object_t text = 0,
                const errslide_failure_t* failure = nullptr) {
    // Starts at a value no test expects, so that a builder returning 0 without setting a status
    // shows up as -1.
    int32_t status = -1;
    int result = 0;
    // Integer division picks the builder: 1007 / 1000 is 1 and 2009 / 1000 is 2, while any other
    // code goes to the third builder. The text reaches the second builder alone and the failure
    // record the third alone, so tests can pass both with every code.
    if (code / 1000 == 1) {
      result = errslide_build_from_genzsdl(message_, details_, code, r, &status);
    } else if (code / 1000 == 2) {
      result = errslide_build_from_manzsdl(message_, details_, code, r, text, &status);
    } else {
      result = errslide_build_from_manucsr(message_, details_, code, r, failure, &status);
    }
    // The result must be 1 exactly when the status is 1. Status 350 with result 0 comes back as
    // 350; status 350 with result 1 comes back as 0, which no test accepts.
    return result == (status == 1 ? 1 : 0) ? status : 0;
  }

  // Expected wording comes from the label object, so the tests hold label numbers and not the
  // sentences. A number without a label is reported but does not stop the test.
  std::string label(uint32_t number) {
    errslide_string s;
    EXPECT_EQ(zpuit_get_label_text_value(labels_, number, s), 1) << number;
    return errslide_utf8(s);
  }
  // Replaces the first occurrence alone and does not search the inserted value again; a text
  // without the place comes back unchanged, so callers need not know which labels have one.
  static std::string fill(std::string text, const std::string& place, const std::string& value) {
    const size_t at = text.find(place);
    return at == std::string::npos ? text : text.replace(at, place.size(), value);
  }

  // Reads a page, failing the test with the page's text when it is not a
  // valid slide document.
  errslide_outline read(mstring_object_t page, int32_t encoding) {
    // Validates into the shared tree, replacing what the last read left there. The outline holds
    // copies, so it stays usable after the next read.
    const errslide_reading r = errslide_read(page, encoding, tree_);
    EXPECT_EQ(r.stage, 0) << "code " << r.code << " at " << r.line << ':' << r.column << '\n' << r.text;
    // An unreadable page gives an empty outline, so a caller comparing runs or buttons fails there
    // too instead of looking at a tree that was not validated.
    return r.stage == 0 ? errslide_outline_of(tree_) : errslide_outline{};
  }

  uint64_t heap_ = 0;
  mstring_object_t message_ = 0, details_ = 0;
  zsdlelem_tree_object_t tree_ = 0;
  zpuit_object_t labels_ = 0;
};

// Every cause, with and without going back, in both encodings and every
// address style (network failures: every component and issue, the styles
// spread over them): both pages are slide documents with the right buttons.
TEST_F(Errslide, EveryCauseGivesTwoValidPages) {
  errslide_fixture_request r;
  errslide_string text("The attribute 'size' of the element 'resdraw' is invalid.");
  // Component 0 and issue 0 do for codes up to 3004, which are expected to build with them; the
  // loop sets real values for the codes from 3005 on.
  errslide_failure_t failure{r.network, 0, 7, 0};
  struct cause {
    int32_t code, component, issue;
  };
  // 20 causes without a component, then 3 codes times the 33 issues of the six components, 99
  // more: 119 in all.
  std::vector<cause> causes;
  for (int32_t code : {1001, 1002, 1003, 1004, 1005, 1006, 1007, 2001, 2002, 2003, 2004, 2005, 2006, 2007, 2008,
                       2009, 3001, 3002, 3003, 3004}) {
    causes.push_back({code, 0, 0});
  }
  for (int32_t code = 3005; code <= 3007; ++code) {
    for (int32_t component = 1; component <= 6; ++component) {
      for (int32_t issue = 1; issue <= kIssueCounts[component - 1]; ++issue) causes.push_back({code, component, issue});
    }
  }
  int failures = 0;
  for (const cause& c : causes) {
    failure.component = c.component;
    failure.issue = c.issue;
    for (int32_t go_back : {0, 1}) {
      for (int32_t encoding : kEncodings) {
        // All ten styles are tried for the causes without a component and for one issue of
        // component 3; the other network failures get one style each to keep the number of builds
        // down.
        const bool every_style = c.component == 0 || (c.component == 3 && c.issue == 1);
        for (int32_t style = 1; style <= 10 && failures < 3; ++style) {
          // Gives a style from 1 to 10 that moves with component, issue and going back: component
          // 4, issue 8 without going back is 1 + 20 % 10 = 1, and with going back 1 + 21 % 10 = 2.
          if (!every_style && style != 1 + (c.component * 3 + c.issue + go_back) % 10) continue;
          SCOPED_TRACE(testing::Message() << "code " << c.code << " component " << c.component << " issue " << c.issue
                                          << " go back " << go_back << " encoding " << encoding << " style " << style);
          r.request.go_back = go_back;
          r.request.encoding = encoding;
          r.request.address_style = style;
          const int failed_before = ::testing::Test::HasFailure() ? 1 : 0;
          ASSERT_EQ(build(c.code, &r.request, text, &failure), 1);
          const std::string m = errslide_bytes(message_), d = errslide_bytes(details_);
          if (encoding == errslide_encoding_utf16) {
            // The byte-order mark FF FE and then '<' as two bytes, low byte first. The length 4 is
            // given because the text contains a zero byte, at which a plain C string would end.
            EXPECT_EQ(m.substr(0, 4), std::string("\xFF\xFE<\0", 4));
            EXPECT_EQ(d.substr(0, 4), std::string("\xFF\xFE<\0", 4));
          } else {
            EXPECT_EQ(m.substr(0, 5), "<?xml");
            EXPECT_EQ(d.substr(0, 5), "<?xml");
          }
          const std::vector<std::string> buttons =
              go_back ? std::vector<std::string>{"b_try_again", "b_back", "b_switch"}
                      : std::vector<std::string>{"b_try_again", "b_switch"};
          std::vector<std::string> files =
              go_back ? std::vector<std::string>{"/try_again", "/go_back", "/details"}
                      : std::vector<std::string>{"/try_again", "/details"};
          const errslide_outline mo = read(message_, encoding);
          EXPECT_EQ(mo.buttons, buttons);
          // The outline matches a button only with files declared before it, so this comparison
          // also fails when a file element comes after the button that refers to it.
          EXPECT_EQ(mo.button_files, files);
          EXPECT_EQ(mo.address_runs, std::vector<std::string>{"demo*site"});
          EXPECT_EQ(mo.vignette_address, std::vector<std::string>{"demo*site"});
          EXPECT_TRUE(mo.document_runs.empty());
          // The last button switches between the two pages: it leads to the details from the
          // message page and back to the message from here, while the other targets are the same
          // on both.
          files.back() = "/message";
          const errslide_outline dd = read(details_, encoding);
          EXPECT_EQ(dd.buttons, buttons);
          EXPECT_EQ(dd.button_files, files);
          EXPECT_TRUE(dd.address_runs.empty());
          EXPECT_EQ(dd.vignette_address, std::vector<std::string>{"demo*site"});
          // The details page names the slide document for codes such as 1007 and 3004, but not for
          // 1006 or the network failures from 3005 on; there the run list must be empty.
          const bool names_document = c.code != 1006 && c.code < 3005;
          const std::vector<std::string> document{"ZSDL document", "/slides/home.zsdl"};
          EXPECT_EQ(dd.document_runs, names_document ? document : std::vector<std::string>{});
          if (::testing::Test::HasFailure() && !failed_before) ++failures;
        }
      }
    }
  }
}

// The message page: what went wrong and what to do, by code and go-back.
TEST_F(Errslide, MessagePageSaysWhatToDo) {
  // Label numbers for what went wrong and for the advice without and with a back button.
  struct row {
    int32_t code;
    uint32_t error, action, action_going_back;
  };
  // Where both actions are equal, as with 1821 twice for 1006, the row requires that the back
  // button leaves the advice as it is.
  const row rows[] = {
      {1001, 1816, 1817, 1818}, {1005, 1816, 1817, 1818}, {1006, 1819, 1821, 1821}, {1007, 1819, 1821, 1821},
      {2001, 1816, 1817, 1818}, {2009, 1816, 1817, 1818}, {3001, 1816, 1817, 1818}, {3005, 1816, 1817, 1818},
      {3006, 1819, 1820, 1820}, {3007, 1819, 1821, 1821},
  };
  errslide_fixture_request r;
  errslide_string text("message");
  const errslide_failure_t failure{r.network, 2, 1, 1};
  for (const row& w : rows) {
    for (int32_t go_back : {0, 1}) {
      SCOPED_TRACE(testing::Message() << w.code << " go back " << go_back);
      r.request.go_back = go_back;
      ASSERT_EQ(build(w.code, &r.request, text, &failure), 1);
      // Three runs, the middle one empty between the error and the advice: 3006 gives label 1819,
      // an empty run and label 1820 whether or not there is a back button.
      EXPECT_EQ(read(message_, r.request.encoding).lead_runs,
                (std::vector<std::string>{label(w.error), "", label(go_back ? w.action_going_back : w.action)}));
    }
  }
}

// The details page's text by code: a label, with the auxiliary file's name
// where the label has a place for it, or the document manager's message.
TEST_F(Errslide, DetailsPageGivesTheCause) {
  struct row {
    int32_t code;
    uint32_t label;  // 0: the message text
  };
  const row rows[] = {{1001, 913}, {1002, 911}, {1003, 906}, {1004, 912}, {1005, 903}, {1006, 909},
                      {1007, 910}, {2001, 904}, {2002, 905}, {2003, 907}, {2004, 908}, {2005, 0},
                      {2009, 0},   {3001, 911}, {3002, 914}, {3003, 902}, {3004, 905}};
  errslide_fixture_request r;
  errslide_string text("Line 4: 'x' is not a colour.");
  const errslide_failure_t failure{r.network, 1, 1, 1};
  for (const row& w : rows) {
    SCOPED_TRACE(w.code);
    ASSERT_EQ(build(w.code, &r.request, text, &failure), 1);
    // One expression serves labels with and without the place, since fill leaves the latter alone.
    const std::string expected =
        w.label == 0 ? "Line 4: 'x' is not a colour." : fill(label(w.label), "{%auxiliary_file%}", "/images/logo.png");
    EXPECT_EQ(read(details_, r.request.encoding).lead_runs, std::vector<std::string>{expected});
  }
  // Without an auxiliary file the place is filled with nothing.
  r.request.auxiliary_file = 0;
  // The missing file is handle 0 and not an empty string; the build must still succeed with it.
  ASSERT_EQ(build(1002, &r.request), 1);
  EXPECT_EQ(read(details_, r.request.encoding).lead_runs,
            std::vector<std::string>{fill(label(911), "{%auxiliary_file%}", "")});
}

// Network failures: the network, the component with its version and issue,
// and hints for the failures a user can look into.
TEST_F(Errslide, NetworkBlockNamesTheFailure) {
  // One failure as numbers, with the names the page must show for them and the label of its hints.
  struct row {
    int32_t component, issue;
    uint32_t version;
    const char *component_name, *issue_name;
    uint32_t hints;  // 0: none
  };
  // Each component appears at least once. The version 4294967295 is the largest 32-bit value and
  // must be printed unsigned; treated as signed it would read -1.
  const row rows[] = {
      {1, 3, 4, "IP", "IP_ADDRESS_NOT_LOOPBACK", 0},
      {2, 1, 1, "DNS", "DNS_NOT_AVAILABLE", 1823},
      {2, 2, 1, "DNS", "DNS_DOMAIN_NOT_FOUND", 1823},
      {3, 1, 4294967295u, "TCP", "TCP_CONNECTION_FAILED", 1823},
      {3, 3, 2, "TCP", "TCP_SOCKS_CONNECTION_FAILED", 1824},
      {3, 8, 2, "TCP", "TCP_SOCKS_NO_COMPATIBLE_AUTH_METHOD", 1823},
      {4, 8, 13, "TLS", "TLS_CERTIFICATE_NOTBEFORE_DATE_INVALID", 0},
      {5, 4, 11, "HTTP", "HTTP_PROXY_CONNEXION_FAILED", 0},
      {6, 5, 0, "FS", "FS_CONTENT_SIZE_EXCEEDED", 0},
  };
  errslide_fixture_request r;
  errslide_string network_id("home-net");
  for (const row& w : rows) {
    SCOPED_TRACE(w.issue_name);
    const errslide_failure_t failure{network_id, w.component, w.version, w.issue};
    ASSERT_EQ(build(3006, &r.request, 0, &failure), 1);
    // Without hints the last run is a single space, neither empty nor missing, so the block has
    // seven runs for every failure.
    const std::string hints = w.hints == 0 ? " " : fill(label(1822), "{%hints%}", label(w.hints));
    // In order: an empty run, network, component, version, issue, another empty run and the hints.
    // Each line has a label of its own with one place to fill.
    EXPECT_EQ(read(details_, r.request.encoding).lead_runs,
              (std::vector<std::string>{"", fill(label(1812), "{%network_id%}", "home-net"),
                                        fill(label(1813), "{%component%}", w.component_name),
                                        fill(label(1814), "{%component_version%}", std::to_string(w.version)),
                                        fill(label(1815), "{%component_issue%}", w.issue_name), "", hints}));
  }
}

// Inserted texts are escaped and never read again for places, whatever they
// hold: the documents read back exactly what was given.
TEST_F(Errslide, InsertedTextsAreEscapedAndTakenAsTheyAre) {
  // Mixes markup characters, the end of a CDATA section, an entity that is already escaped, a
  // closing tag and place marks of both kinds. Missing or double escaping, or a second pass over
  // inserted text, would change what is read back.
  const std::string hostile = "a<b && c>d ]]> &amp; @TEXT@ @ADDRESS@ {%auxiliary_file%} {%network_id%} </text>";
  errslide_fixture_request r;
  r.address.set("x&y<z>*" + hostile);
  r.slide_file.set("/" + hostile);
  r.auxiliary_file.set("{%auxiliary_file%}" + hostile);
  errslide_string text(hostile), network_id(hostile);
  // Characters slide documents refuse: DEL, a C1 control, the line
  // separator, a bidirectional override and the byte-order mark.
  const std::string refused = "a\x7F b\xC2\x85 c\xE2\x80\xA8 d\xE2\x80\xAE e\xEF\xBB\xBF";
  // Each refused character turns into one U+FFFD, and the letters and spaces around it stay. The
  // spaces also end the hex escapes, which would otherwise take a following letter such as b as
  // another digit.
  const std::string replaced = "a\xEF\xBF\xBD b\xEF\xBF\xBD c\xEF\xBF\xBD d\xEF\xBF\xBD e\xEF\xBF\xBD";
  errslide_string refused_text(refused);
  for (int32_t encoding : kEncodings) {
    SCOPED_TRACE(encoding);
    r.request.encoding = encoding;
    ASSERT_EQ(build(2006, &r.request, text), 1);
    const errslide_outline m = read(message_, encoding);
    EXPECT_EQ(m.address_runs, std::vector<std::string>{"x&y<z>*" + hostile});
    EXPECT_EQ(m.vignette_address, std::vector<std::string>{"x&y<z>*" + hostile});
    const errslide_outline d = read(details_, encoding);
    EXPECT_EQ(d.lead_runs, std::vector<std::string>{hostile});
    EXPECT_EQ(d.document_runs, (std::vector<std::string>{"ZSDL document", "/" + hostile}));
    // Read once more for the decoded source, which the fixture's read does not return. Parsing
    // undoes the escapes, so the search below is what shows them: the given &amp; must stand in
    // the page as &amp;amp;.
    const errslide_reading page = errslide_read(details_, encoding, tree_);
    EXPECT_NE(page.text.find("a&lt;b &amp;&amp; c&gt;d ]]&gt; &amp;amp; @TEXT@"), std::string::npos);

    ASSERT_EQ(build(2008, &r.request, refused_text), 1);
    EXPECT_EQ(read(details_, encoding).lead_runs, std::vector<std::string>{replaced});

    ASSERT_EQ(build(1004, &r.request), 1);
    // The file name itself begins with the mark of the place it is put into. The expected text
    // keeps that mark, as fill does not search again, and the builder has to do the same.
    EXPECT_EQ(read(details_, encoding).lead_runs,
              std::vector<std::string>{fill(label(912), "{%auxiliary_file%}", "{%auxiliary_file%}" + hostile)});
    const errslide_failure_t failure{network_id, 3, 1, 2};
    ASSERT_EQ(build(3005, &r.request, 0, &failure), 1);
    // Index 1 is the network line, after the empty run at index 0; at() throws rather than reading
    // past the end if the page could not be read.
    EXPECT_EQ(read(details_, encoding).lead_runs.at(1), fill(label(1812), "{%network_id%}", hostile));
  }
}

// A text run holds 768 characters: longer texts are cut, the last kept
// character an ellipsis.
TEST_F(Errslide, LongTextsAreCutToFitARun) {
  // 767 and 768 stand just below and on the limit, 769 is the first length to be cut and 20000 is
  // far beyond it.
  struct row {
    size_t length;
    bool cut;
  };
  const row rows[] = {{767, false}, {768, false}, {769, true}, {20000, true}};
  errslide_fixture_request r;
  for (const row& w : rows) {
    for (int32_t encoding : kEncodings) {
      SCOPED_TRACE(testing::Message() << w.length << " encoding " << encoding);
      r.request.encoding = encoding;
      // Characters of different sizes show that the limit counts characters, not bytes: 768 of
      // them in this mix are 960 bytes of UTF-8 as given and 2304 once < and & are escaped, yet
      // they must come back whole.
      static const char* const units[] = {"a", "<", "&", "\xC3\xA9"};
      std::string given;
      for (size_t i = 0; i < w.length; ++i) given += units[i % 4];
      errslide_string text(given);
      ASSERT_EQ(build(2007, &r.request, text), 1);
      const std::vector<std::string> runs = read(details_, encoding).lead_runs;
      ASSERT_EQ(runs.size(), 1u);
      const std::vector<uint32_t> got = xmltest_code_points(runs[0]), want = xmltest_code_points(given);
      if (!w.cut) {
        EXPECT_EQ(runs[0], given);
      } else {
        // The ellipsis counts towards the 768, so 767 given characters remain. Of 769 characters
        // the last two give way to it.
        ASSERT_EQ(got.size(), 768u);
        EXPECT_EQ(std::vector<uint32_t>(got.begin(), got.end() - 1), std::vector<uint32_t>(want.begin(), want.begin() + 767));
        EXPECT_EQ(got.back(), 0x2026u);
      }
    }
  }
}

// The longest label with the characters that need escaping, as the message
// of every message-carrying code.
TEST_F(Errslide, LongestLabelAsMessage) {
  std::string longest;
  // Numbers without a label are skipped. Length is measured in UTF-8 bytes, and the first of
  // equally long labels is kept.
  for (uint32_t n = 100; n <= 1900; ++n) {
    errslide_string s;
    if (zpuit_get_label_text_value(labels_, n, s) && errslide_utf8(s).size() > longest.size()) longest = errslide_utf8(s);
  }
  // Makes sure labels were really found; with none, the loop below would pass on a short text and
  // prove little.
  ASSERT_GT(longest.size(), 200u);
  errslide_fixture_request r;
  errslide_string text(longest + " < & >");
  for (int32_t code = 2005; code <= 2009; ++code) {
    SCOPED_TRACE(code);
    ASSERT_EQ(build(code, &r.request, text), 1);
    // The text is expected back uncut, so the longest label plus the six characters added must
    // stay within the 768 of a run. A longer label added to the resources could break this test.
    EXPECT_EQ(read(details_, r.request.encoding).lead_runs, std::vector<std::string>{longest + " < & >"});
  }
}

// Every text at its worst at once (escapes, four-byte characters, far too
// long): pages still fit 65,536 bytes and read as slide documents.
TEST_F(Errslide, HostileTextsStillGiveAPageThatFits) {
  struct row {
    const char* unit;
    size_t count;
  };
  // An & is ten bytes in UTF-16 once escaped, so a cut message of them takes 767 * 10 + 2 = 7672
  // bytes. The row of 768 < characters sits exactly on the run limit and is not cut.
  const row rows[] = {{"&", 100000}, {"<", 768}, {"\xF0\x9F\x98\x80", 100000}, {"\xE4\xB8\x80&", 3000}};
  for (const row& w : rows) {
    std::string text;
    for (size_t i = 0; i < w.count; ++i) text += w.unit;
    errslide_fixture_request r;
    r.address.set(text);
    r.slide_file.set(text);
    r.auxiliary_file.set(text);
    errslide_string message(text), network_id(text);
    const errslide_failure_t failure{network_id, 2, 1, 2};
    for (int32_t encoding : kEncodings) {
      for (int32_t code : {1001, 2006, 3005}) {
        SCOPED_TRACE(testing::Message() << w.unit << " x " << w.count << " encoding " << encoding << " code " << code);
        r.request.encoding = encoding;
        r.request.go_back = 1;
        ASSERT_EQ(build(code, &r.request, message, &failure), 1);
        EXPECT_LE(mstring_length(message_), errslide_max_page_bytes);
        EXPECT_LE(mstring_length(details_), errslide_max_page_bytes);
        // The outline is not needed: read itself fails the test when the page is not a valid slide
        // document.
        read(message_, encoding);
        read(details_, encoding);
      }
    }
  }
}

// Address style 10 takes the fonts of style 9; styles outside 1..10 fail the
// build.
TEST_F(Errslide, AddressStyles) {
  errslide_fixture_request r;
  r.request.address_style = 9;
  ASSERT_EQ(build(1001, &r.request), 1);
  // Copied out now, because the next build writes into the same two strings. Whole pages are
  // compared, so nothing in them may differ between styles 9 and 10.
  const std::string message9 = errslide_bytes(message_), details9 = errslide_bytes(details_);
  r.request.address_style = 10;
  ASSERT_EQ(build(1001, &r.request), 1);
  EXPECT_EQ(errslide_bytes(message_), message9);
  EXPECT_EQ(errslide_bytes(details_), details9);
  const errslide_failure_t failure{r.network, 1, 1, 1};
  // A bad style is not refused with the request checks' 103, 203 or 303 but fails the build
  // itself: 350 from the first two builders and 355 from the third.
  for (int32_t style : {0, 11, -1}) {
    r.request.address_style = style;
    EXPECT_EQ(build(1001, &r.request), 350);
    EXPECT_EQ(build(2001, &r.request, r.site), 350);
    EXPECT_EQ(build(3005, &r.request, 0, &failure), 355);
  }
}

// Refused calls: each check's status, and the byte strings left as they were.
TEST_F(Errslide, RefusedCallsChangeNothing) {
  errslide_fixture_request r;
  errslide_string empty, text("message");
  // A live handle of the wrong type, which is a different case from handle 0; the compiler accepts
  // it where a Unicode string is expected.
  const ustring_object_t not_a_string = message_;
  errslide_failure_t failure{r.network, 3, 1, 1};
  // One change to a good request or failure record, and the status each builder must then give.
  // The change is a std::function because some of the lambdas capture local handles.
  struct row {
    const char* what;
    std::function<void(errslide_request_t&, errslide_failure_t&)> change;
    int32_t genzsdl, manzsdl, manucsr;
  };
  // Bad requests give the same refusal in each builder's own hundred. Bad failure records matter
  // to the third builder alone, so the first two are expected to succeed with 1.
  const row rows[] = {
      {"encoding 100", [](errslide_request_t& q, errslide_failure_t&) { q.encoding = 100; }, 103, 203, 303},
      {"encoding 103", [](errslide_request_t& q, errslide_failure_t&) { q.encoding = 103; }, 103, 203, 303},
      {"page mode 0", [](errslide_request_t& q, errslide_failure_t&) { q.page_mode = 0; }, 103, 203, 303},
      {"page mode 3", [](errslide_request_t& q, errslide_failure_t&) { q.page_mode = 3; }, 103, 203, 303},
      {"empty address", [&](errslide_request_t& q, errslide_failure_t&) { q.address = empty; }, 103, 203, 303},
      {"no network", [](errslide_request_t& q, errslide_failure_t&) { q.network = 0; }, 103, 203, 303},
      {"empty site", [&](errslide_request_t& q, errslide_failure_t&) { q.site = empty; }, 103, 203, 303},
      {"site not a string", [&](errslide_request_t& q, errslide_failure_t&) { q.site = not_a_string; }, 103, 203, 303},
      {"slide file not a string",
       [&](errslide_request_t& q, errslide_failure_t&) { q.slide_file = not_a_string; }, 103, 203, 303},
      {"no labels", [](errslide_request_t& q, errslide_failure_t&) { q.labels = 0; }, 103, 203, 303},
      {"labels not loaded", [&](errslide_request_t& q, errslide_failure_t&) { q.labels = zpuit_object_create(); },
       350, 350, 355},
      {"TCP issue 9", [](errslide_request_t&, errslide_failure_t& f) { f.issue = 9; }, 1, 1, 356},
      {"issue 0", [](errslide_request_t&, errslide_failure_t& f) { f.issue = 0; }, 1, 1, 356},
      {"component 0", [](errslide_request_t&, errslide_failure_t& f) { f.component = 0; }, 1, 1, 356},
      {"component 7", [](errslide_request_t&, errslide_failure_t& f) { f.component = 7; }, 1, 1, 356},
      {"network id not a string",
       [&](errslide_request_t&, errslide_failure_t& f) { f.network_id = not_a_string; }, 1, 1, 356},
  };
  for (const row& w : rows) {
    SCOPED_TRACE(w.what);
    // Fresh copies for each row keep one row's change out of the next. Only the handles are
    // copied, so the strings behind them are still those of r.
    errslide_request_t q = r.request;
    errslide_failure_t f = failure;
    w.change(q, f);
    const int32_t expected[] = {w.genzsdl, w.manzsdl, w.manucsr};
    const int32_t codes[] = {1002, 2006, 3005};
    for (int i = 0; i < 3; ++i) {
      // Known bytes are put back before every build, since the one before may have written pages
      // over them.
      mstring_load_from_buffer(message_, 4, "keep");
      mstring_load_from_buffer(details_, 4, "also");
      EXPECT_EQ(build(codes[i], &q, text, &f), expected[i]) << codes[i];
      // Statuses below 350 are refused arguments and must leave both strings alone. From 350 on
      // the build itself failed, and this test makes no demand on what the strings then hold.
      if (expected[i] != 1 && expected[i] < 350) {
        EXPECT_EQ(errslide_bytes(message_), "keep");
        EXPECT_EQ(errslide_bytes(details_), "also");
      }
    }
    // Frees the label object that the "labels not loaded" row created; left alone, it would fail
    // the heap comparison in TearDown.
    if (q.labels != r.request.labels && q.labels != 0) zpuit_object_destroy(q.labels);
  }

  // Arguments of the builders themselves.
  int32_t status = -1;
  // With nowhere to put a status, the result 0 is all a builder can report.
  EXPECT_EQ(errslide_build_from_genzsdl(message_, details_, 1001, &r.request, nullptr), 0);
  EXPECT_EQ(errslide_build_from_manzsdl(message_, details_, 2001, &r.request, text, nullptr), 0);
  EXPECT_EQ(errslide_build_from_manucsr(message_, details_, 3001, &r.request, &failure, nullptr), 0);
  struct call {
    int32_t code;
    mstring_object_t message, details;
    const errslide_request_t* request;
    ustring_object_t text;
    const errslide_failure_t* failure;
    int32_t status;
  };
  // Each row breaks one argument, and the hundred of its expected status names the builder to
  // call. The rows with r.site as a page pass a live handle of the wrong type, and the codes lie
  // just outside a builder's range or belong to another one.
  const call calls[] = {
      {1001, 0, details_, &r.request, 0, nullptr, 100},     {1001, message_, 0, &r.request, 0, nullptr, 101},
      {1000, message_, details_, &r.request, 0, nullptr, 102}, {1008, message_, details_, &r.request, 0, nullptr, 102},
      {1001, message_, details_, nullptr, 0, nullptr, 103},
      {2001, r.site, details_, &r.request, text, nullptr, 200},
      {2001, message_, r.site, &r.request, text, nullptr, 201},
      {2010, message_, details_, &r.request, text, nullptr, 202},
      {2000, message_, details_, &r.request, text, nullptr, 202},
      {2001, message_, details_, nullptr, text, nullptr, 203},
      {2001, message_, details_, &r.request, 0, nullptr, 204},
      {2001, message_, details_, &r.request, message_, nullptr, 204},
      {3001, 0, details_, &r.request, 0, &failure, 300},    {3001, message_, 0, &r.request, 0, &failure, 301},
      {3008, message_, details_, &r.request, 0, &failure, 302}, {1001, message_, details_, &r.request, 0, &failure, 302},
      {3001, message_, details_, nullptr, 0, &failure, 303}, {3001, message_, details_, &r.request, 0, nullptr, 304},
  };
  for (const call& c : calls) {
    SCOPED_TRACE(c.status);
    mstring_load_from_buffer(message_, 4, "keep");
    // Reset for each call, so that a status left from the call before cannot pass for this one.
    status = -1;
    int result = 0;
    // Chosen by the expected status and not by the code as in build, because the row with code
    // 1001 and status 302 has to reach the third builder.
    if (c.status / 100 == 1) {
      result = errslide_build_from_genzsdl(c.message, c.details, c.code, c.request, &status);
    } else if (c.status / 100 == 2) {
      result = errslide_build_from_manzsdl(c.message, c.details, c.code, c.request, c.text, &status);
    } else {
      result = errslide_build_from_manucsr(c.message, c.details, c.code, c.request, c.failure, &status);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(errslide_bytes(message_), "keep");
  }
}

// A heap that refuses at any step fails the build with the builder's status
// and gives back everything.
TEST_F(Errslide, AllocationFailureAtEveryStep) {
  errslide_fixture_request r;
  r.request.go_back = 1;
  errslide_string text("message <&>");
  const errslide_failure_t failure{r.network, 3, 1, 3};
  // Several statuses are allowed for the third builder, as the one reported depends on the step at
  // which the allocation was refused.
  struct row {
    int32_t code;
    std::vector<int32_t> statuses;
  };
  const row rows[] = {{1002, {350}}, {2006, {350}}, {3001, {351, 355, 356}}, {3005, {351, 355, 356}}};
  for (const row& w : rows) {
    for (int32_t encoding : kEncodings) {
      r.request.encoding = encoding;
      int32_t status = 0;
      // Refuses the first allocation, then the second and so on, until a build succeeds. The upper
      // bound ends the loop if none ever does, and the check after it then fails.
      for (uint32_t n = 1; n < 100000 && status != 1; ++n) {
        SCOPED_TRACE(testing::Message() << w.code << " encoding " << encoding << " failing allocation " << n);
        const uint64_t before = testkit_heap_bytes();
        // Created before the refusal is armed, so that it can hit only allocations made by the
        // builder.
        const mstring_object_t m2 = mstring_object_create(), d2 = mstring_object_create();
        callmem_test_fail_nth(n);
        if (w.code / 1000 == 1) {
          errslide_build_from_genzsdl(m2, d2, w.code, &r.request, &status);
        } else if (w.code / 1000 == 2) {
          errslide_build_from_manzsdl(m2, d2, w.code, &r.request, text, &status);
        } else {
          errslide_build_from_manucsr(m2, d2, w.code, &r.request, &failure, &status);
        }
        // Asked before the refusal is switched off, which in turn must happen before the pages are
        // read, as reading allocates too.
        const bool fired = !callmem_test_fail_pending();
        callmem_test_fail_nth(0);
        if (status != 1) {
          // A build that fails although no allocation was refused has failed for some other
          // reason.
          EXPECT_TRUE(fired);
          EXPECT_NE(std::find(w.statuses.begin(), w.statuses.end(), status), w.statuses.end()) << status;
        } else {  // a refusal some unit works around may still end in success
          EXPECT_EQ(read(m2, encoding).buttons.size(), 3u);
          EXPECT_EQ(read(d2, encoding).buttons.size(), 3u);
          // The tree outlives this round, so the nodes of the pages just read must be given back
          // before the heap is compared below.
          zsdlelem_tree_clear(tree_);
        }
        mstring_object_destroy(m2);
        mstring_object_destroy(d2);
        ASSERT_EQ(testkit_heap_bytes(), before);
        // Ends the test at the first bad step; otherwise the same failure could be reported again
        // for every later allocation.
        ASSERT_FALSE(HasFailure());
      }
      EXPECT_EQ(status, 1);
    }
  }
}

}  // namespace
