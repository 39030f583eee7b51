/*
 * Checks xmlpa_parse from outside: each test feeds it a text and compares the recorded error code
 * and place, or the resulting tree rendered as text. Most tests go through the fixture's parse(),
 * which sets the parser, the tree and the error record back to a known state, runs one parse and
 * reads the record through info(). Tests of argument checks, parser state and allocation failure
 * call xmlpa_parse directly, because they depend on states that parse() would reset. Successful
 * parses are judged by tree_dump(), by node positions or by writing the tree and parsing it again.
 * After each test the fixture also checks that no node and no heap byte is left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c14n/c14n.h"
#include "xmlerr/xmlerr.h"
#include "xmlmarkup/xmlmarkup.h"
#include "xmlpa/xmlpa.h"
#include "xmlref/xmlref.h"
#include "xmltest.h"

namespace {

// The arguments of xmltree_init. With declaration 1 a document without an XML declaration fails
// (101004); with 0 a document that has one, or has a DOCTYPE, fails (123011). The defaults are the
// document limits, so a case row that leaves out its last member gets those.
struct limits {
  int32_t nodes = 32768;
  int32_t depth = 32;
  int32_t declaration = 1;
};
constexpr limits kDocument{};
constexpr limits kResourcePath{449, 3, 0};

// What one parse left behind. Line and column count from 1; both stay 0 when the error has no
// place in the text, as with a refused argument or an empty text.
struct result {
  int ok;
  int32_t code;
  int32_t line;
  int32_t column;
};

// A macro because the list has to arrive as separate items between the braces that initialise
// units_.
#define XMLPA_UNITS                                                                                            \
  XMLTEST_BASE, TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlerr), TESTKIT_UNIT(xmlref), TESTKIT_UNIT(xmlmarkup), \
      TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree), TESTKIT_UNIT(xmlpa), TESTKIT_UNIT(c14n)

// One line per node: depth, type, name, attributes and text; positions left out.
void dump(xmlnode_object_t node, int depth, std::string* out) {
  // In the expected dumps 1 is the XML declaration, 2 a comment, 3 an element and 4 text. The
  // document node is also type 3 and has an empty name, so a dump starts with "3 <>". Leaving
  // positions out lets trees of differently laid out texts compare equal.
  const int32_t type = xmlnode_explore_get_type(node);
  *out += std::string(static_cast<size_t>(depth), ' ') + std::to_string(type);
  xmlsource_text_view_t v{};
  if (xmlnode_explore_view_name(node, &v)) *out += " <" + xmltest_utf8(v.text.items, v.text.count) + ">";
  const int32_t count = xmlnode_explore_get_attribute_count(node);
  for (int32_t i = 0; i < count; ++i) {
    xmlsource_attribute_view_t a{};
    if (xmlnode_explore_view_attribute(node, i, &a)) {
      *out += " " + xmltest_utf8(a.name.items, a.name.count) + "=[" + xmltest_utf8(a.value.items, a.value.count) + "]";
    }
  }
  if (xmlnode_explore_view_text(node, &v)) *out += " {" + xmltest_utf8(v.text.items, v.text.count) + "}";
  *out += "\n";
  const int32_t children = xmlnode_explore_get_child_count(node);
  for (int32_t i = 0; i < children; ++i) dump(xmlnode_explore_get_child(node, i), depth + 1, out);
}

class XmlpaTest : public ::testing::Test {
 protected:
  testkit_units units_{XMLPA_UNITS};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken after the units are up and before the first object is created, so whatever a test
    // allocates has to be given back by TearDown for the two counts to match.
    heap_ = testkit_heap_bytes();
    pa_ = xmlpa_object_create();
    tree_ = xmltree_object_create();
    err_ = xmlerr_object_create();
    ASSERT_TRUE(pa_ && tree_ && err_);
  }
  // The tree goes before the node count is read, since it owns its document node even when nothing
  // is built. The strings go before the heap is compared, since their bytes would count as left
  // over.
  void TearDown() override {
    EXPECT_EQ(xmlpa_object_destroy(pa_), 1);
    EXPECT_EQ(xmltree_object_destroy(tree_), 1);
    EXPECT_EQ(xmlerr_object_destroy(err_), 1);
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  // The fixture keeps the handle and destroys it in TearDown, so callers must not destroy it. This
  // allows a string to be made inside a call's argument list.
  ustring_object_t text(const std::string& utf8) {
    strings_.push_back(xmltest_string(utf8));
    EXPECT_NE(strings_.back(), 0u);
    return strings_.back();
  }
  // Turns the parse's return value and the error record into one result, and checks that the two
  // agree. A record still raised from an earlier parse would make a successful one fail here, so
  // it must be cleared before each parse.
  result info(int ok) {
    result r{ok, 0, 0, 0};
    int32_t raised = 0;
    xmlerr_get_error_info(err_, &raised, &r.code, &r.line, &r.column);
    EXPECT_EQ(raised, ok ? 0 : 1) << "a failed parse records its error, a successful one none";
    return r;
  }
  // A fresh parse of `doc` into the test's tree.
  result parse(const std::string& doc, int32_t options = 0x08, limits l = kDocument, int32_t encoding = 2) {
    // All three steps are needed between parses: a successful parse uses up the parser (101003 on
    // the next one), a failed one clears the tree, and an old error would stay raised in the
    // record.
    EXPECT_EQ(xmlpa_init(pa_, 0), 1);
    EXPECT_EQ(xmltree_init(tree_, l.nodes, l.depth, l.declaration), 1);
    EXPECT_EQ(xmlerr_clear(err_), 1);
    return info(xmlpa_parse(pa_, text(doc), encoding, options, tree_, err_));
  }
  std::string tree_dump() {
    std::string out;
    const xmlnode_object_t doc = xmltree_explore(tree_);
    if (doc == 0) return "<not built>";
    dump(doc, 0, &out);
    return out;
  }
  // The tree view of the built tree's document node.
  std::string tree_view() {
    // The empty string serves as the output buffer; like other strings from text() it lives until
    // TearDown.
    const ustring_object_t out = text("");
    if (!c14n_xmlnode_to_tree_view(out, xmltree_explore(tree_), 1)) return "<failed>";
    return xmltest_text(out);
  }

  uint64_t heap_ = 0;
  xmlpa_object_t pa_ = 0;
  xmltree_object_t tree_ = 0;
  xmlerr_object_t err_ = 0;
  std::vector<ustring_object_t> strings_;
};

// 38 characters long, so what follows it on the same line starts at column 39, and what follows an
// added "<a/>" at column 43. The expected columns below build on this.
const std::string kDecl = "<?xml version='1.0' encoding='UTF-8'?>";

// The place depends on the error. A wrong end tag is reported at its "<" (column 42 = 39 + 3 for
// "<a>"), a root that differs from the DOCTYPE at its name, one column after the "<". A missing
// end tag is reported at the start of the innermost element still open: with a, b and c open that
// is c at 3:3, but once b is closed it is a at 1:39.
TEST_F(XmlpaTest, StructureErrorsWithTheirPlace) {
  struct {
    std::string doc;
    int32_t code, line, column;
    int32_t options = 0x08;
    limits l = kDocument;
  } const cases[] = {
      {"\n" + kDecl + "<a/>", 101004, 1, 1},
      {"\n" + kDecl + "<a/>", 101004, 1, 1, 0x88},
      {"<a/>", 101004, 1, 1},
      {"<!-- c -->" + kDecl + "<a/>", 101004, 1, 1},
      {kDecl + "<?xml version='1.0'?><a/>", 101005, 1, 39},
      {kDecl + "<a/><!DOCTYPE a>", 101006, 1, 43},
      {kDecl + "<!DOCTYPE a><!DOCTYPE a><a/>", 101007, 1, 51},
      {kDecl + "x<a/>", 101008, 1, 39},
      {kDecl + "</a>", 101008, 1, 39},
      {kDecl + "<a/><![CDATA[x]]>", 101015, 1, 43},
      {kDecl + "\n<!-- only -->\n", 101009, 2, 14},
      {kDecl, 101009, 1, 1},
      {kDecl + "<a></b>", 101010, 1, 42},
      {kDecl + "<!DOCTYPE a>\n<b/>", 101011, 2, 2},
      {kDecl + "<a>\n <b>\n  <c/>\n </b>", 101012, 1, 39},
      {kDecl + "<a>\n <b>\n  <c>", 101012, 3, 3},
      {kDecl + "<a>" + std::string(31, 'x'), 101012, 1, 39},
      {kDecl + "<a/><b/>", 101015, 1, 43},
      {kDecl + "<a/>x", 101015, 1, 43},
      {kDecl + "<a/></a>", 101015, 1, 43},
      {kDecl + "<a/>", 123011, 1, 1, 0x08, kResourcePath},
      {"<!DOCTYPE a><a/>", 123011, 1, 1, 0x08, kResourcePath},
      // The reader's own errors come through unchanged.
      {kDecl + "<a b='1' b='2'/>", 109003, 1, 48},
      {kDecl + "\n<a>&nbsp;</a>", 108002, 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    const result r = parse(c.doc, c.options, c.l);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.column, c.column);
    EXPECT_EQ(xmltree_explore(tree_), 0u) << "a failed parse clears the tree";
    EXPECT_EQ(xmlnode_live_count(), 1u) << "only the tree's document node is left";
  }
}

TEST_F(XmlpaTest, WhiteSpaceAfterTheRootIsAccepted) {
  // The white space becomes a text node beside the root, one level below the document node. Option
  // 0x80 drops it.
  ASSERT_EQ(parse(kDecl + "<a/>\n \n").ok, 1);
  EXPECT_EQ(tree_dump(), "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 3 <a>\n 4 {\n \n}\n");
  ASSERT_EQ(parse(kDecl + "<a/>\n \n", 0x88).ok, 1);
  EXPECT_EQ(tree_dump(), "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 3 <a>\n");
}

TEST_F(XmlpaTest, ReferencesOutsideTheRootAreCharacterData) {
  // Whatever a reference resolves to, outside the root element it is refused
  // as any other character data there, at the start of its text.
  struct {
    std::string doc;
    int32_t options;
    int32_t code, line, column;
    limits l = kDocument;
  } const refused[] = {
      {kDecl + "<a/>&#32;", 0x08, 101015, 1, 43},
      {kDecl + "<a/>&#x20;", 0x88, 101015, 1, 43},
      {kDecl + "<a/>&#65;", 0x08, 101015, 1, 43},
      {kDecl + "<a/>\n&#10;\n", 0xF8, 101015, 1, 43},
      {kDecl + "<a/> &amp;", 0x08, 101015, 1, 43},
      {kDecl + "&#32;<a/>", 0x08, 101008, 1, 39},
      {kDecl + "\n&#9;<a/>", 0x88, 101008, 1, 39},
      {"&#32;" + kDecl + "<a/>", 0x88, 101004, 1, 1},
      {"<a/>&#32;", 0x88, 101015, 1, 5, kResourcePath},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.doc);
    const result r = parse(c.doc, c.options, c.l);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.line, c.line);
    EXPECT_EQ(r.column, c.column);
  }
  // Inside the root a reference to white space stays blank text.
  ASSERT_EQ(parse(kDecl + "<a>&#32;</a>\n", 0x88).ok, 1);
  EXPECT_EQ(tree_dump(), "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 3 <a>\n");
}

// Encodings 1 to 3 are accepted, 0 and 4 refused. The refused option values show that 0x08 has to
// be set even next to 0x10, and that bits such as 0x100 are not allowed.
TEST_F(XmlpaTest, ArgumentChecksComeFirstAndLeaveTheTree) {
  struct {
    int32_t encoding;
    int32_t options;
    int32_t code;
  } const cases[] = {{0, 0x08, 123005}, {4, 0x08, 123005}, {2, 0x07, 123006}, {2, 0x100 | 0x08, 123006},
                     {2, 0x10, 123006}, {2, 0, 123006}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(xmlpa_init(pa_, 0), 1);
    // Set up again in each round because xmltree_build_start below changes the tree's state.
    ASSERT_EQ(xmltree_init(tree_, 449, 3, 0), 1);
    ASSERT_EQ(xmlerr_clear(err_), 1);
    const result r = info(xmlpa_parse(pa_, text("<a/>"), c.encoding, c.options, tree_, err_));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.line, 0);
    int32_t code = 0;
    EXPECT_EQ(xmltree_build_start(tree_, &code), 1) << "the tree is still initialised";
  }
  EXPECT_EQ(parse("<a/>", 0xF8, kResourcePath).ok, 1);
  EXPECT_EQ(parse("<a/>", 0x08, kResourcePath).ok, 1);
}

TEST_F(XmlpaTest, ParserLifeCycle) {
  // Not initialised.
  ASSERT_EQ(xmltree_init(tree_, 449, 3, 0), 1);
  // This refusal and the next one leave tree_ initialised, so the successful parse further down
  // uses it without another xmltree_init.
  EXPECT_EQ(info(xmlpa_parse(pa_, text("<a/>"), 2, 0x08, tree_, err_)).code, 123003);
  // An announced entity not added.
  ASSERT_EQ(xmlerr_clear(err_), 1);
  ASSERT_EQ(xmlpa_init(pa_, 1), 1);
  EXPECT_EQ(info(xmlpa_parse(pa_, text("<a/>"), 2, 0x08, tree_, err_)).code, 123004);
  // Refused because the name lacks its closing semicolon; it does not use up the one announced
  // entity, as the next call still succeeds.
  EXPECT_EQ(xmlpa_add_entity_reference(pa_, text("&brk"), 0x0A), 0);
  ASSERT_EQ(xmlpa_add_entity_reference(pa_, text("&brk;"), 0x0A), 1);
  EXPECT_EQ(xmlpa_add_entity_reference(pa_, text("&more;"), 0x0A), 0) << "only the announced number";
  ASSERT_EQ(xmlerr_clear(err_), 1);
  ASSERT_EQ(info(xmlpa_parse(pa_, text("<a>x&brk;y</a>"), 2, 0x08, tree_, err_)).ok, 1);
  EXPECT_EQ(tree_dump(), "3 <>\n 3 <a>\n  4 {x\ny}\n");
  // A second parse after a successful one.
  const xmltree_object_t other = xmltree_object_create();
  ASSERT_EQ(xmltree_init(other, 449, 3, 0), 1);
  EXPECT_EQ(info(xmlpa_parse(pa_, text("<a/>"), 2, 0x08, other, err_)).code, 101003);
  // Initialising again allows one more; a failed parse leaves the parser ready.
  ASSERT_EQ(xmlpa_init(pa_, 0), 1);
  ASSERT_EQ(xmlerr_clear(err_), 1);
  EXPECT_EQ(info(xmlpa_parse(pa_, text("<a>"), 2, 0x08, other, err_)).code, 101012);
  // The failed parse cleared the tree, so only the tree is set up again. The parser is not, which
  // shows that a failure does not use it up.
  ASSERT_EQ(xmltree_init(other, 449, 3, 0), 1);
  ASSERT_EQ(xmlerr_clear(err_), 1);
  EXPECT_EQ(info(xmlpa_parse(pa_, text("<a/>"), 2, 0x08, other, err_)).ok, 1);
  EXPECT_EQ(xmltree_object_destroy(other), 1);
  EXPECT_EQ(xmlpa_init(pa_, 15), 0);
}

TEST_F(XmlpaTest, AFailedParseAlwaysRecordsAnError) {
  // Bad handles and a tree that was not initialised: the parse fails and the
  // record says so.
  const xmlpa_object_t gone = xmlpa_object_create();
  ASSERT_EQ(xmlpa_object_destroy(gone), 1);
  EXPECT_EQ(xmlpa_object_destroy(gone), 0) << "destroyed once only";
  // One initialisation serves all the cases, since none of them succeeds. The tree is never
  // initialised in this test, which the last case relies on.
  ASSERT_EQ(xmlpa_init(pa_, 0), 1);
  const ustring_object_t doc = text("<a/>");
  struct {
    const char* what;
    xmlpa_object_t pa;
    ustring_object_t text;
    xmltree_object_t tree;
    int32_t code;
  } const cases[] = {
      {"bad parser", gone, doc, tree_, 123003},
      {"bad text", pa_, 0, tree_, 123001},
      {"bad tree", pa_, doc, 0, 123011},
      {"tree not initialised", pa_, doc, tree_, 123011},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(xmlerr_clear(err_), 1);
    const result r = info(xmlpa_parse(c.pa, c.text, 2, 0x08, c.tree, err_));
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.code, c.code);
  }
  EXPECT_EQ(xmlpa_parse(pa_, doc, 2, 0x08, tree_, 0), 0) << "no record, nothing to write";
}

TEST_F(XmlpaTest, CharacterLimit) {
  const std::string head = "<a>";
  const std::string tail = "</a>";
  // Fills the root so that the tags and text together are exactly at the limit: 262144 - 3 - 4 =
  // 262137 characters. The insertion below, just after "<a>", takes it one over.
  std::string doc = head + std::string(xmlpa_max_text_length - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(doc.size(), 262144u);
  EXPECT_EQ(parse(doc, 0x08, kResourcePath).ok, 1);
  doc.insert(3, "x");
  const result r = parse(doc, 0x08, kResourcePath);
  EXPECT_EQ(r.code, 101001);
  EXPECT_EQ(r.line, 0);
  const result empty = parse("", 0x08, kResourcePath);
  EXPECT_EQ(empty.code, 101002);
  EXPECT_EQ(empty.line, 0);
  int32_t code = 0;
  // The opposite of the argument checks, after which the same call succeeds.
  EXPECT_EQ(xmltree_build_start(tree_, &code), 0);
  EXPECT_EQ(code, xmltree_code_not_initialised) << "an empty text clears the tree";
}

TEST_F(XmlpaTest, NodeDepthAndAttributeLimits) {
  // Node limit 449: the root and 448 children.
  std::string doc = "<r>";
  for (int i = 0; i < 448; ++i) doc += "<a/>";
  EXPECT_EQ(parse(doc + "</r>", 0x88, kResourcePath).ok, 1);
  const result over = parse(doc + "<b/></r>", 0x88, kResourcePath);
  EXPECT_EQ(over.code, 101014);
  // The refused node is reported at its "<". The text before it is 3 + 448 * 4 = 1795 characters
  // on one line, so the column is 1796.
  EXPECT_EQ(over.column, static_cast<int32_t>(doc.size()) + 1);
  // Comments count too.
  EXPECT_EQ(parse(doc + "<!--x--></r>", 0x88, kResourcePath).code, 101014);

  // Depth 3: root and child; a grandchild is refused at its "<".
  EXPECT_EQ(parse("<a><b/></a>", 0x88, kResourcePath).ok, 1);
  const result deep = parse("<a><b>\n<c/></b></a>", 0x88, kResourcePath);
  EXPECT_EQ(deep.code, 101013);
  EXPECT_EQ(deep.line, 2);
  EXPECT_EQ(deep.column, 1);
  // Depth 32 for documents: 31 nested elements.
  std::string nested;
  for (int i = 0; i < 31; ++i) nested += "<e>";
  for (int i = 0; i < 31; ++i) nested += "</e>";
  EXPECT_EQ(parse(kDecl + nested).ok, 1);
  EXPECT_EQ(parse(kDecl + "<e>" + nested + "</e>").code, 101013);

  // 64 attributes per tag.
  std::string attributes;
  for (int i = 0; i < 64; ++i) attributes += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  EXPECT_EQ(parse("<a" + attributes + "/>", 0x08, kResourcePath).ok, 1);
  EXPECT_EQ(xmlnode_explore_get_attribute_count(xmltree_explore_root(tree_)), 64);
  EXPECT_EQ(parse("<a" + attributes + " z='1'/>", 0x08, kResourcePath).code, 109009);
}

TEST_F(XmlpaTest, OptionsShapeTheTree) {
  // Has blank text around the comment, the root and the child, and runs of white space in the
  // comment, the attribute and the text, so that each option bit changes a different part: 0x10
  // the comment, 0x20 the attribute value, 0x40 the text, 0x80 the blank text nodes. With 0x40
  // alone blank text shrinks to an empty node but stays in the tree. The tab in the attribute
  // becomes a space even without 0x20.
  const std::string doc = kDecl + "\n<!--  a \n b  -->\n<r v='  x \t y  '>\n  some   text\n  <e/>\n</r>\n";
  struct {
    int32_t options;
    const char* tree;
  } const cases[] = {
      {0x08,
       "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 4 {\n}\n 2 {  a \n b  }\n 4 {\n}\n"
       " 3 <r> v=[  x   y  ]\n  4 {\n  some   text\n  }\n  3 <e>\n  4 {\n}\n 4 {\n}\n"},
      {0x10 | 0x08,
       "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 4 {\n}\n 2 {a b}\n 4 {\n}\n"
       " 3 <r> v=[  x   y  ]\n  4 {\n  some   text\n  }\n  3 <e>\n  4 {\n}\n 4 {\n}\n"},
      {0x20 | 0x08,
       "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 4 {\n}\n 2 {  a \n b  }\n 4 {\n}\n"
       " 3 <r> v=[x y]\n  4 {\n  some   text\n  }\n  3 <e>\n  4 {\n}\n 4 {\n}\n"},
      {0x40 | 0x08,
       "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 4 {}\n 2 {  a \n b  }\n 4 {}\n"
       " 3 <r> v=[  x   y  ]\n  4 {some text}\n  3 <e>\n  4 {}\n 4 {}\n"},
      {0x80 | 0x08,
       "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 2 {  a \n b  }\n"
       " 3 <r> v=[  x   y  ]\n  4 {\n  some   text\n  }\n  3 <e>\n"},
      {0xF8, "3 <>\n 1 version=[1.0] encoding=[UTF-8]\n 2 {a b}\n 3 <r> v=[x y]\n  4 {some text}\n  3 <e>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_EQ(parse(doc, c.options).ok, 1);
    EXPECT_EQ(tree_dump(), c.tree);
  }
}

TEST_F(XmlpaTest, NodePositions) {
  // Option 0x80 drops the line breaks inside the root, so child 0 is the element e and not a text
  // node.
  ASSERT_EQ(parse(kDecl + "\n<r a='1'>\n <e>t</e>\n</r>", 0x88).ok, 1);
  const xmlnode_object_t r = xmltree_explore_root(tree_);
  xmlsource_pos_t s{}, e{};
  ASSERT_EQ(xmlnode_explore_get_pos(r, &s, &e), 1);
  EXPECT_EQ(s.line * 100 + s.column, 201);
  EXPECT_EQ(e.line * 100 + e.column, 404) << "to the > of the end tag";
  xmlsource_attribute_view_t a{};
  ASSERT_EQ(xmlnode_explore_view_attribute(r, 0, &a), 1);
  EXPECT_EQ(a.name_pos.column, 4);
  EXPECT_EQ(a.value_start.column, 6);
  // The value's range includes both quotes: in "<r a='1'>" they stand at columns 6 and 8.
  EXPECT_EQ(a.value_end.column, 8);
  const xmlnode_object_t child = xmlnode_explore_get_child(r, 0);
  xmlsource_text_view_t name{};
  ASSERT_EQ(xmlnode_explore_view_name(child, &name), 1);
  EXPECT_EQ(name.start.line * 100 + name.start.column, 303);
  ASSERT_EQ(xmlnode_explore_get_pos(child, &s, &e), 1);
  EXPECT_EQ(s.line * 100 + s.column, 302);
  EXPECT_EQ(e.line * 100 + e.column, 309);
  xmlsource_text_view_t t{};
  ASSERT_EQ(xmlnode_explore_view_text(xmlnode_explore_get_child(child, 0), &t), 1);
  EXPECT_EQ(t.start.column, 5);
  // End positions are inclusive, so a text of one character starts and ends at the same column.
  EXPECT_EQ(t.end.column, 5);
}

TEST_F(XmlpaTest, RoundTripsThroughTheTreeView) {
  // Chosen for what the writer has to escape again: both kinds of quotes in attribute values, "&"
  // and "<", and "]]>", which XML does not allow in plain text. The last one adds characters of
  // two, three and four UTF-8 bytes.
  const std::string docs[] = {
      kDecl + "<recents><site id='1' name='a &amp; b &lt; c'>x &gt; y</site><site/></recents>",
      kDecl + "<!-- first -->\n<?app do it?>\n<!DOCTYPE r SYSTEM 'r.dtd' >\n<r q=\"it's\" d='say \"hi\"'>"
              "<![CDATA[<raw> & ]]>]]><e k='both &apos; and &quot;'/>a]]&gt;b</r>\n<!-- last -->",
      "<?xml version='1.0' standalone='yes'?><r>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 &#x263A;</r>",
  };
  for (const std::string& doc : docs) {
    SCOPED_TRACE(doc);
    // All option bits are set so that white space added by the writer is dropped or collapsed on
    // reading; otherwise the second tree could have more nodes than the first.
    ASSERT_EQ(parse(doc, 0xF8).ok, 1);
    const std::string first = tree_dump();
    const std::string written = tree_view();
    ASSERT_NE(written, "<failed>");
    const result again = parse(written, 0xF8);
    ASSERT_EQ(again.ok, 1) << written << " code " << again.code << " at " << again.line << ":" << again.column;
    EXPECT_EQ(tree_dump(), first) << written;
    EXPECT_EQ(tree_view(), written);
  }
}

TEST_F(XmlpaTest, HeapFailuresFailCleanlyWithAnError) {
  const std::string doc = kDecl + "<!DOCTYPE r><r a='1' b='x&amp;y'><e>t</e><!-- c --><?p q?><![CDATA[d]]></r>";
  // Made once, before any failure is switched on, so that its own allocations never fail.
  const ustring_object_t s = text(doc);
  bool succeeded = false;
  // Makes the first allocation of the parse fail, then the second, and so on, until n is beyond
  // the last one and the parse succeeds. That way each allocation gets its turn without the test
  // knowing their number.
  for (uint32_t n = 1; n < 200 && !succeeded; ++n) {
    ASSERT_EQ(xmlpa_init(pa_, 0), 1);
    ASSERT_EQ(xmltree_init(tree_, 32768, 32, 1), 1);
    ASSERT_EQ(xmlerr_clear(err_), 1);
    // Switched on after the three set-up calls and off right after the parse, so the count covers
    // the allocations of xmlpa_parse alone.
    callmem_test_fail_nth(n);
    const int ok = xmlpa_parse(pa_, s, 2, 0x08, tree_, err_);
    callmem_test_fail_nth(0);
    const result r = info(ok);
    if (ok) {
      succeeded = true;
      EXPECT_NE(xmltree_explore(tree_), 0u);
    } else {
      EXPECT_TRUE(r.code == 123008 || r.code == 123009 || r.code == 123010 || r.code == 122002 ||
                  r.code == 121002)
          << "n " << n << " code " << r.code;
      EXPECT_EQ(xmlnode_live_count(), 1u) << n;
    }
  }
  // Fails if the parse needs 199 allocations or more; the bound in the loop would then have to
  // grow.
  EXPECT_TRUE(succeeded);
}

}  // namespace
