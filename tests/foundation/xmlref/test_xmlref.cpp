/*
 * Drives the parser of XML character and entity references over a source object and checks the
 * code point, the kind and the recorded error. The read helper loads one text into the source,
 * runs one parse and hands back everything it reported, so that a test mostly compares rows of
 * expected values. The reference object must be initialised with the number of entities to come,
 * and given that many, before it parses. Every test gets new objects, and teardown expects the
 * heap back at the figure taken before they were made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xmlerr/xmlerr.h"
#include "xmlref/xmlref.h"
#include "xmlsource/xmlsource.h"
#include "xmltest.h"

namespace {

class XmlrefTest : public ::testing::Test {
 protected:
  testkit_units units_{XMLTEST_BASE, TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken once the units are up and before the first object exists, so the comparison in
    // TearDown covers just what the test itself created.
    heap_ = testkit_heap_bytes();
    ref_ = xmlref_object_create();
    src_ = xmlsource_object_create();
    err_ = xmlerr_object_create();
    ASSERT_NE(ref_, 0u);
    ASSERT_NE(src_, 0u);
    ASSERT_NE(err_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(xmlref_object_destroy(ref_), 1);
    EXPECT_EQ(xmlsource_object_destroy(src_), 1);
    EXPECT_EQ(xmlerr_object_destroy(err_), 1);
    // The strings have to go before the heap comparison, or each one would count as a leak.
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  // Keeps the handle in strings_, so a test can create a text inside a call and leave its
  // destruction to TearDown.
  ustring_object_t text(const std::string& utf8) {
    strings_.push_back(xmltest_string(utf8));
    return strings_.back();
  }
  // Reads one reference from `after_ampersand` (the text after a "&" that the
  // test does not put in the source).
  struct result {
    int ok;
    uint32_t point;
    int32_t kind;
    int32_t code;
    int32_t line;
    int32_t column;
  };
  // With `ampersand`, the "&" stands in the source before it, taken first
  // as a reader takes it: positions then lie one column further.
  result read(const std::string& after_ampersand, bool ampersand = false) {
    result out{0, 0, 0, 0, 0, 0};
    // The error object serves every read of a test: without clearing, an earlier failure could be
    // taken for one of this parse.
    EXPECT_EQ(xmlerr_clear(err_), 1);
    EXPECT_EQ(xmlsource_init(src_, text((ampersand ? "&" : "") + after_ampersand), xmlsource_encoding_utf8), 1);
    if (ampersand) {
      EXPECT_TRUE(xmlsource_record_next(xmlsource_get_record(src_)));
    }
    out.ok = xmlref_parse(ref_, src_, &out.point, &out.kind, err_);
    int32_t raised = 0;
    xmlerr_get_error_info(err_, &raised, &out.code, &out.line, &out.column);
    EXPECT_EQ(raised, out.ok ? 0 : 1) << "a failure records an error, a success none";
    return out;
  }
  uint64_t heap_ = 0;
  xmlref_object_t ref_ = 0;
  xmlsource_object_t src_ = 0;
  xmlerr_object_t err_ = 0;
  std::vector<ustring_object_t> strings_;
};

TEST_F(XmlrefTest, References) {
  // Announces one entity, which the next line adds; with the count unmet the parse would refuse
  // every row.
  ASSERT_EQ(xmlref_init(ref_, 1), 1);
  ASSERT_EQ(xmlref_add_entity_reference(ref_, text("&brk;"), 0x0A), 1);
  // Kind is 1 for numeric and 2 for named references. A misplaced character is reported at its own
  // column, a bad value or unknown name at the first character, a missing semicolon at the last
  // one: "#1a;" fails at 3, "#xD800;" at 1, "lt" at 2. 4294967296 is one past what 32 bits hold
  // and gets 108007; 4294967295 still fits and fails as a character, with 108009.
  struct {
    const char* text;
    int ok;
    uint32_t point;
    int32_t kind;
    int32_t code, line, column;
  } const cases[] = {
      {"#65;", 1, 'A', 1, 100000, 0, 0},
      {"#x41;", 1, 'A', 1, 100000, 0, 0},
      {"#4x1;", 1, 'A', 1, 100000, 0, 0},  // decimal 4 continued in hexadecimal
      {"#x1F600;", 1, 0x1F600, 1, 100000, 0, 0},
      {"#0065;rest", 1, 'A', 1, 100000, 0, 0},
      {"lt;", 1, '<', 2, 100000, 0, 0},
      {"gt;", 1, '>', 2, 100000, 0, 0},
      {"amp;", 1, '&', 2, 100000, 0, 0},
      {"apos;", 1, '\'', 2, 100000, 0, 0},
      {"quot;", 1, '"', 2, 100000, 0, 0},
      {"brk;", 1, 0x0A, 2, 100000, 0, 0},
      {"#X41;", 0, 0, 0, 108005, 1, 2},  // upper-case X
      {"#1a;", 0, 0, 0, 108005, 1, 3},
      {"#xG;", 0, 0, 0, 108006, 1, 3},
      {"#0;", 0, 0, 0, 108004, 1, 3},
      {"#;", 0, 0, 0, 108004, 1, 2},
      {"#x;", 0, 0, 0, 108004, 1, 3},
      {"#xD800;", 0, 0, 0, 108009, 1, 1},
      {"#xFFFE;", 0, 0, 0, 108009, 1, 1},
      {"#xFDD0;", 0, 0, 0, 108009, 1, 1},
      {"#x110000;", 0, 0, 0, 108009, 1, 1},
      {"#8;", 0, 0, 0, 108009, 1, 1},
      {"#x85;", 0, 0, 0, 108010, 1, 1},
      {"#xFEFF;", 0, 0, 0, 108010, 1, 1},
      {"#4294967296;", 0, 0, 0, 108007, 1, 1},
      {"#x100000000;", 0, 0, 0, 108007, 1, 1},
      {"#4294967295;", 0, 0, 0, 108009, 1, 1},
      {"nbsp;", 0, 0, 0, 108002, 1, 1},
      {"LT;", 0, 0, 0, 108002, 1, 1},
      {"l t;", 0, 0, 0, 108003, 1, 2},
      {"lt", 0, 0, 0, 108008, 1, 2},
      {"#65", 0, 0, 0, 108008, 1, 3},
      {"#", 0, 0, 0, 108008, 1, 1},
      {" lt;", 0, 0, 0, 108001, 1, 1},
      {"1;", 0, 0, 0, 108001, 1, 1},
      {"\n#65;", 0, 0, 0, 108001, 1, 1},
      {"l\xC2\x85;", 0, 0, 0, 108003, 1, 2},
  };
  for (const bool ampersand : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ampersand ? "&" : "") + c.text);
      const result r = read(c.text, ampersand);
      EXPECT_EQ(r.ok, c.ok);
      // The zeros for point and kind in the failing rows are fillers and are not compared.
      if (c.ok) {
        EXPECT_EQ(r.point, c.point);
        EXPECT_EQ(r.kind, c.kind);
      }
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.line, c.line);
      // Column 0 means that no position was recorded, so it does not shift; "#1a;" moves from
      // column 3 to 4 behind an ampersand.
      EXPECT_EQ(r.column, c.column + (ampersand && c.column != 0 ? 1 : 0));
    }
  }
}

TEST_F(XmlrefTest, TheReferenceLeavesTheSourceAfterItsSemicolon) {
  ASSERT_EQ(xmlref_init(ref_, 0), 1);
  for (const bool ampersand : {false, true}) {
    for (const char* reference : {"amp;x", "#x41;x", "#65;x"}) {
      SCOPED_TRACE(reference);
      ASSERT_EQ(read(reference, ampersand).ok, 1);
      int32_t end = 0, line = 0, column = 0;
      uint32_t c = 0;
      ASSERT_EQ(xmlsource_pop_char(src_, &end, &c, &line, &column), 1);
      EXPECT_EQ(c, 'x');
      // The x is the last character, so its column is the length of the text: 5 for "amp;x", and 6
      // behind an ampersand.
      EXPECT_EQ(column, static_cast<int32_t>(std::string(reference).size()) + (ampersand ? 1 : 0));
    }
  }
}

TEST_F(XmlrefTest, Preconditions) {
  // Not initialised.
  result r = read("lt;");
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.code, 121003);
  EXPECT_EQ(r.line, 0);
  // An announced entity not added yet.
  ASSERT_EQ(xmlref_init(ref_, 1), 1);
  // Even the predefined lt is refused until the announced count is reached.
  r = read("lt;");
  EXPECT_EQ(r.code, 121005);
  EXPECT_EQ(r.line, 0);
  ASSERT_EQ(xmlref_add_entity_reference(ref_, text("&nl;"), 0x0A), 1);
  // A source at its end.
  ASSERT_EQ(xmlerr_clear(err_), 1);
  ASSERT_EQ(xmlsource_init(src_, text("x"), 2), 1);
  int32_t end = 0, line = 0, column = 0;
  uint32_t c = 0;
  ASSERT_EQ(xmlsource_pop_char(src_, &end, &c, &line, &column), 1);
  // The first pop takes the x; it takes this second one to find the end and set the flag.
  ASSERT_EQ(xmlsource_pop_char(src_, &end, &c, &line, &column), 1);
  ASSERT_EQ(end, 1);
  uint32_t point = 0;
  int32_t kind = 0;
  EXPECT_EQ(xmlref_parse(ref_, src_, &point, &kind, err_), 0);
  int32_t code = 0;
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 121001);
  // Bad arguments record nothing.
  ASSERT_EQ(xmlerr_clear(err_), 1);
  ASSERT_EQ(xmlsource_init(src_, text("lt;"), 2), 1);
  EXPECT_EQ(xmlref_parse(ref_, src_, nullptr, &kind, err_), 0);
  EXPECT_EQ(xmlref_parse(ref_, 0, &point, &kind, err_), 0);
  EXPECT_EQ(xmlerr_error_raised(err_), 0);
}

TEST_F(XmlrefTest, AddingEntities) {
  // The announced number may be 14 at most and not negative; a refused init leaves the object
  // uninitialised, as the add below shows.
  EXPECT_EQ(xmlref_init(ref_, 15), 0);
  EXPECT_EQ(xmlref_init(ref_, -1), 0);
  EXPECT_EQ(xmlref_add_entity_reference(ref_, text("&brk;"), 0x0A), 0) << "not initialised";
  ASSERT_EQ(xmlref_init(ref_, 14), 1);
  // Rows build on each other: the second "&brk;" is refused because the first was accepted. Three
  // rows succeed and use up three of the fourteen places.
  struct {
    const char* name;
    uint32_t point;
    int ok;
  } const cases[] = {
      {"&brk;", 0x0A, 1},
      {"brk;", 0x0A, 0},      // no ampersand
      {"&brk", 0x0A, 0},      // no semicolon
      {"&brk;", 0x41, 0},     // already present
      {"&lt;", 0x41, 0},      // predefined
      {"&;", 0x41, 0},        // too short
      {"&1a;", 0x41, 0},      // bad first name character
      {"&a b;", 0x41, 0},     // bad name character
      {"&a;b;", 0x41, 0},     // semicolon inside
      {"&bom;", 0xFEFF, 0},   // unsuitable
      {"&nul;", 0x00, 0},     // not an XML character
      {"&nc;", 0xFFFE, 0},    // not an XML character
      {"&x.y-z;", 0x263A, 1},
      {"&\xC3\xA9;", 0xE9, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xmlref_add_entity_reference(ref_, text(c.name), c.point), c.ok);
  }
  EXPECT_EQ(xmlref_add_entity_reference(ref_, 0, 0x41), 0);
  // Up to the announced number, not beyond.
  for (int i = 3; i < 14; ++i) {
    // Indexes 3 to 13 add eleven entities to the three accepted above, which makes the announced
    // 14.
    ASSERT_EQ(xmlref_add_entity_reference(ref_, text("&e" + std::to_string(i) + ";"), 'a'), 1) << i;
  }
  EXPECT_EQ(xmlref_add_entity_reference(ref_, text("&one-more;"), 'a'), 0);
  // Parsing works only now that the count is complete.
  const result r = read("x.y-z;");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.point, 0x263Au);
}

TEST_F(XmlrefTest, HeapFailuresWhileReadingAnEntityName) {
  ASSERT_EQ(xmlref_init(ref_, 0), 1);
  ASSERT_EQ(xmlsource_init(src_, text("amp;"), 2), 1);
  uint32_t point = 0;
  int32_t kind = 0;
  // Armed after the text and the source are set up, so the request that fails is the parse's own.
  callmem_test_fail_nth(1);
  EXPECT_EQ(xmlref_parse(ref_, src_, &point, &kind, err_), 0);
  callmem_test_fail_nth(0);
  int32_t code = 0;
  xmlerr_get_error_info(err_, nullptr, &code, nullptr, nullptr);
  EXPECT_EQ(code, 121002);
  // The same reference object parses again, so the failure left it usable.
  EXPECT_EQ(read("amp;").ok, 1);
}

}  // namespace
