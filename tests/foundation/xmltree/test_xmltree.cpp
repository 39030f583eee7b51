/*
 * Builds XML node trees call by call and checks the structure rules, the node and depth limits,
 * the result codes and the release of memory. A tree is initialised with its limits, started,
 * given nodes, has its elements closed from the innermost outwards and is stopped; only then can
 * it be explored. The fixture holds one tree, and its helpers make nodes through each type's own
 * call or through the one that fills any type, so the same rules can be run through both. Refusals
 * are judged by their code and also by an unchanged live node count and heap. Teardown destroys
 * the tree, finished or not, and expects no node and no memory left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "xmltest.h"
#include "xmltree/xmltree.h"

namespace {

// Stands in wherever a call demands a position and the test does not care which.
constexpr xmlsource_pos_t kPos{1, 1};

class XmltreeTest : public ::testing::Test {
 protected:
  testkit_units units_{XMLTEST_BASE, TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlnode), TESTKIT_UNIT(xmltree)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken before the tree exists, so that TearDown also counts the tree's own memory.
    heap_ = testkit_heap_bytes();
    tree_ = xmltree_object_create();
    ASSERT_NE(tree_, 0u);
  }
  void TearDown() override {
    // Some tests end with elements still open; destroying the tree has to release those nodes too,
    // with the document node.
    EXPECT_EQ(xmltree_object_destroy(tree_), 1);
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  // Initialises and starts building; the document node.
  xmlnode_object_t start(int32_t nodes, int32_t depth, int32_t declaration) {
    // Init is accepted on a tree that is built or still being built, so a test may call start
    // again without clearing first.
    EXPECT_EQ(xmltree_init(tree_, nodes, depth, declaration), 1);
    // Starts at -1 so that the check for 0 proves the code was written on success.
    int32_t code = -1;
    EXPECT_EQ(xmltree_build_start(tree_, &code), 1);
    EXPECT_EQ(code, 0);
    const xmlnode_object_t doc = xmltree_build_get_document_node(tree_, &code);
    EXPECT_NE(doc, 0u);
    return doc;
  }
  // A new node through its own building call, or, with `filled_`, through
  // the one that makes and fills any type.
  xmlnode_object_t make(int32_t type, xmlnode_object_t parent, int32_t count, int32_t blank, int32_t* code) {
    // Three empty entries: a larger count may be passed only where the call is expected to refuse
    // it, since there is nothing behind the third.
    static const xmlnode_attribute_view_t attributes[3] = {};
    const xmlnode_content_t content{nullptr, nullptr, attributes, count, 0};
    // This call always takes a parent; for the declaration and the DOCTYPE, whose own calls have
    // none, the tests pass 0.
    if (filled_) return xmltree_build_new_filled(tree_, parent, type, blank, &kPos, &kPos, &content, code);
    switch (type) {
      case xmlnode_type_xmldecl: return xmltree_build_new_xmldecl(tree_, count, &kPos, &kPos, code);
      case xmlnode_type_comment: return xmltree_build_new_comment(tree_, parent, &kPos, &kPos, code);
      case xmlnode_type_text: return xmltree_build_new_text(tree_, parent, &kPos, &kPos, blank, code);
      case xmlnode_type_pi: return xmltree_build_new_pi(tree_, parent, &kPos, &kPos, code);
      case xmlnode_type_doctype: return xmltree_build_new_doctype(tree_, &kPos, &kPos, code);
      case xmlnode_type_cdata: return xmltree_build_new_cdata(tree_, parent, &kPos, &kPos, code);
      // Elements arrive here, the one type without a case of its own.
      default: return xmltree_build_new_tag(tree_, parent, count, &kPos, &kPos, code);
    }
  }
  // A new element, filled so that it is readable.
  xmlnode_object_t tag(xmlnode_object_t parent, int32_t* code, int32_t count = 0) {
    const xmlnode_object_t e = make(xmlnode_type_element, parent, count, 0, code);
    // The filling call returns a node that is readable at once, so only the typed call needs the
    // start and stop pair. A refused element is passed on as 0 for the test to check.
    if (e != 0 && !filled_) {
      EXPECT_EQ(xmlnode_fill_start(e), 1);
      EXPECT_EQ(xmlnode_fill_stop(e), 1);
    }
    return e;
  }
  // The count defaults to 1 because the tree refuses a declaration with no attributes.
  xmlnode_object_t decl(int32_t* code, int32_t count = 1) { return make(xmlnode_type_xmldecl, 0, count, 0, code); }
  // Read by make and tag. Tests that cover both ways set it at the top of each round.
  bool filled_ = false;
  uint64_t heap_ = 0;
  xmltree_object_t tree_ = 0;
};

TEST_F(XmltreeTest, InitLimits) {
  // The rows sit on both sides of each bound: 3 to 32768 nodes and a depth of 2 to 32 are
  // accepted.
  struct {
    int32_t nodes, depth;
    int ok;
  } const cases[] = {{2, 32, 0}, {3, 32, 1}, {32768, 32, 1}, {32769, 32, 0}, {449, 1, 0},
                     {449, 2, 1}, {449, 33, 0}, {449, 3, 1},  {3, 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nodes << "/" << c.depth);
    EXPECT_EQ(xmltree_init(tree_, c.nodes, c.depth, 0), c.ok);
  }
}

TEST_F(XmltreeTest, DepthLimit) {
  // The document node takes the first of the three levels, the root the second and its child the
  // third, so an element inside the child is one too deep.
  const xmlnode_object_t doc = start(449, 3, 0);
  int32_t code = -1;
  const xmlnode_object_t root = tag(doc, &code);
  ASSERT_NE(root, 0u);
  const xmlnode_object_t child = tag(root, &code);
  ASSERT_NE(child, 0u);
  const uint32_t live = xmlnode_live_count();
  const uint64_t heap = testkit_heap_bytes();
  EXPECT_EQ(tag(child, &code), 0u);
  EXPECT_EQ(code, xmltree_code_depth_limit);
  // The refused element left nothing behind and the level where it was.
  EXPECT_EQ(xmlnode_live_count(), live);
  EXPECT_EQ(testkit_heap_bytes(), heap);
  // Popping takes the innermost open element and returns its parent. That child is still accepted
  // here shows that the refused element did not become the open one.
  EXPECT_EQ(xmltree_build_pop_parent(tree_, child, &code), root);
  EXPECT_EQ(xmltree_build_pop_parent(tree_, root, &code), doc);
  EXPECT_EQ(xmltree_build_stop(tree_, &code), 1);
  EXPECT_EQ(xmltree_explore_root(tree_), root);
}

TEST_F(XmltreeTest, RefusedElementsKeepLevelRootAndNodes) {
  // Every refusal of the element builder, one at a time: nothing is created,
  // nothing destroyed, the root and the open elements stay as they were.
  // Through each type's own call and through the one for any type.
  for (const bool filled : {false, true}) {
    filled_ = filled;
    SCOPED_TRACE(filled ? "filled" : "typed");
    // Four nodes may be added besides the document node: the declaration, the root and two
    // children. The depth of 3 leaves the children no room for elements of their own.
    const xmlnode_object_t doc = start(4, 3, 1);
    int32_t code = -1;
    ASSERT_NE(decl(&code), 0u);
    const xmlnode_object_t root = tag(doc, &code);
    ASSERT_NE(root, 0u);
    const uint32_t live = xmlnode_live_count();
    const uint64_t heap = testkit_heap_bytes();
    // The last row breaks two rules, as the root already exists; the count is judged first, so the
    // code is the one for an inconsistent call and not the one for a second root.
    struct {
      xmlnode_object_t parent;
      int32_t count;
      int32_t code;
    } const refusals[] = {
        {doc, 0, xmltree_code_after_root},   // a second root
        {root, 65, xmltree_code_inconsistent},  // attribute count
        {doc, -1, xmltree_code_inconsistent},
    };
    for (const auto& r : refusals) {
      SCOPED_TRACE(r.code);
      EXPECT_EQ(tag(r.parent, &code, r.count), 0u);
      EXPECT_EQ(code, r.code);
      EXPECT_EQ(xmlnode_live_count(), live);
      EXPECT_EQ(testkit_heap_bytes(), heap);
    }
    const xmlnode_object_t child = tag(root, &code);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(tag(root, &code), 0u) << "the parent must be the innermost open element";
    EXPECT_EQ(code, xmltree_code_inconsistent);
    // Child is the innermost open element, so the parent is right and depth alone causes the
    // refusal.
    EXPECT_EQ(tag(child, &code), 0u);
    EXPECT_EQ(code, xmltree_code_depth_limit);
    // Without this pop the next element would be refused for its parent before the node limit
    // could be tested.
    ASSERT_EQ(xmltree_build_pop_parent(tree_, child, &code), root);
    // The node limit: document node, declaration, root, child are four entries.
    const xmlnode_object_t fifth = tag(root, &code);
    ASSERT_NE(fifth, 0u);
    ASSERT_EQ(xmltree_build_pop_parent(tree_, fifth, &code), root);
    EXPECT_EQ(tag(root, &code), 0u);
    EXPECT_EQ(code, xmltree_code_node_limit);
    // The limit holds for every kind of node: a blank text, which the depth does not restrict, is
    // refused as well.
    EXPECT_EQ(make(xmlnode_type_text, root, 0, 1, &code), 0u);
    EXPECT_EQ(code, xmltree_code_node_limit);
    EXPECT_EQ(xmltree_build_pop_parent(tree_, root, &code), doc);
    ASSERT_EQ(xmltree_build_stop(tree_, &code), 1);
    EXPECT_EQ(xmltree_explore_root(tree_), root);
    // The declaration and the root under the document node, child and fifth under the root: none
    // of the refused elements was attached.
    EXPECT_EQ(xmlnode_explore_get_child_count(doc), 2);
    EXPECT_EQ(xmlnode_explore_get_child_count(root), 2);
  }
}

TEST_F(XmltreeTest, NodeLimitCountsTheDeclarationAndTheDocumentNode) {
  // The declaration, the root and one child use up the limit of 3; the document node comes on top
  // of it.
  const xmlnode_object_t doc = start(3, 32, 1);
  int32_t code = -1;
  ASSERT_NE(decl(&code), 0u);
  const xmlnode_object_t root = tag(doc, &code);
  ASSERT_NE(root, 0u);
  const xmlnode_object_t child = tag(root, &code);
  ASSERT_NE(child, 0u);
  // Makes the root the innermost open element again, so that the next refusal can only come from
  // the node limit.
  ASSERT_EQ(xmltree_build_pop_parent(tree_, child, &code), root);
  EXPECT_EQ(tag(root, &code), 0u);
  EXPECT_EQ(code, xmltree_code_node_limit);
  EXPECT_EQ(xmltree_build_new_text(tree_, root, &kPos, &kPos, 1, &code), 0u);
  EXPECT_EQ(code, xmltree_code_node_limit);
  // Three nodes within the limit plus the document node.
  EXPECT_EQ(xmlnode_live_count(), 4u);
}

TEST_F(XmltreeTest, HeapFailuresWhileBuildingLeaveNothingBehind) {
  const xmlnode_object_t doc = start(449, 32, 0);
  int32_t code = -1;
  const xmlnode_object_t root = tag(doc, &code);
  ASSERT_NE(root, 0u);
  // 62 children: the next node makes the node list leave the tree's own room
  // for the heap (64 entries with the document node and the root); 64
  // children: the next one makes the root's child array grow.
  int leaves = 0;
  for (const int wanted : {62, 64}) {
    // The count carries over: the first round ends with 62 texts and one element, so the second
    // adds a single text to reach 64.
    for (; leaves < wanted; ++leaves) {
      ASSERT_NE(xmltree_build_new_text(tree_, root, &kPos, &kPos, 0, &code), 0u);
    }
    int failures = 0;
    // Fails the first heap request of the element, then the second, and so on, until a try gets
    // through because the armed failure lies beyond its last request.
    for (uint32_t n = 1; n < 8; ++n) {
      const uint32_t live = xmlnode_live_count();
      const uint64_t heap = testkit_heap_bytes();
      callmem_test_fail_nth(n);
      // The two attributes make the element need a heap request of their own, one of the three
      // counted below.
      const xmlnode_object_t e = tag(root, &code, 2);
      // Tells whether the armed failure was reached. It has to be read before the next line
      // disarms it.
      const bool fired = callmem_test_fail_pending() == 0;
      callmem_test_fail_nth(0);
      if (e != 0) {
        // The element must be closed again, or the root would not be the innermost element for the
        // next texts.
        ASSERT_EQ(xmltree_build_pop_parent(tree_, e, &code), root);
        ++leaves;
        break;
      }
      ++failures;
      ASSERT_TRUE(fired);
      EXPECT_EQ(code, xmltree_code_memory);
      EXPECT_EQ(xmlnode_live_count(), live);
      EXPECT_EQ(testkit_heap_bytes(), heap);
    }
    // Tries 1 to 3 fail and the fourth succeeds. A change in how often a new element asks the heap
    // changes this number.
    EXPECT_EQ(failures, 3) << "record, attributes, then the list or the child array";
  }
  EXPECT_EQ(xmltree_build_pop_parent(tree_, root, &code), doc);
  EXPECT_EQ(xmltree_build_stop(tree_, &code), 1);
}

TEST_F(XmltreeTest, StructureCodes) {
  // The same rules through each type's own call and through the one for any type.
  for (const bool filled : {false, true}) {
    filled_ = filled;
    SCOPED_TRACE(filled ? "filled" : "typed");
    int32_t code = -1;
    // A required declaration comes first.
    xmlnode_object_t doc = start(449, 32, 1);
    EXPECT_EQ(make(xmlnode_type_comment, doc, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_no_xmldecl);
    EXPECT_EQ(make(xmlnode_type_text, doc, 0, 1, &code), 0u);
    EXPECT_EQ(code, xmltree_code_no_xmldecl);
    // The check only reports: 0 with a code while the declaration is missing, 1 once it is there.
    EXPECT_EQ(xmltree_check_xmldecl_already_exists(tree_, doc, &kPos, &kPos, &code), 0);
    EXPECT_EQ(code, xmltree_code_no_xmldecl);
    EXPECT_EQ(make(xmlnode_type_doctype, 0, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_no_xmldecl);
    EXPECT_EQ(xmltree_build_stop(tree_, &code), 0);
    EXPECT_EQ(code, xmltree_code_no_xmldecl);
    // A refused declaration does not count as present, so the proper one that follows is accepted.
    EXPECT_EQ(decl(&code, 0), 0u);
    EXPECT_EQ(code, xmltree_code_inconsistent);
    ASSERT_NE(decl(&code), 0u);
    EXPECT_EQ(decl(&code), 0u);
    EXPECT_EQ(code, xmltree_code_second_xmldecl);
    EXPECT_EQ(xmltree_check_xmldecl_already_exists(tree_, doc, &kPos, &kPos, &code), 1);
    // Before the root: blank text, comments and PIs; no CDATA, no other text.
    EXPECT_NE(make(xmlnode_type_text, doc, 0, 1, &code), 0u);
    EXPECT_NE(make(xmlnode_type_pi, doc, 0, 0, &code), 0u);
    // No text is passed in these calls, so the blank flag alone decides: with 1 the node is
    // allowed outside the root, with 0 it is not.
    EXPECT_EQ(make(xmlnode_type_text, doc, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_before_root);
    EXPECT_EQ(make(xmlnode_type_cdata, doc, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_before_root);
    ASSERT_NE(make(xmlnode_type_doctype, 0, 0, 0, &code), 0u);
    EXPECT_EQ(make(xmlnode_type_doctype, 0, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_second_doctype);
    const xmlnode_object_t root = tag(doc, &code);
    ASSERT_NE(root, 0u);
    EXPECT_NE(make(xmlnode_type_cdata, root, 0, 0, &code), 0u);
    // Stopping with the root open is refused and the tree goes on being built; closing the root
    // later lets the stop succeed.
    EXPECT_EQ(xmltree_build_stop(tree_, &code), 0);
    EXPECT_EQ(code, xmltree_code_still_open);
    EXPECT_EQ(xmltree_explore(tree_), 0u) << "not built";
    // The document node is not an element and cannot be popped, even while the root is open.
    EXPECT_EQ(xmltree_build_pop_parent(tree_, doc, &code), 0u);
    EXPECT_EQ(code, xmltree_code_inconsistent);
    ASSERT_EQ(xmltree_build_pop_parent(tree_, root, &code), doc);
    // After the root.
    EXPECT_EQ(make(xmlnode_type_text, doc, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_after_root);
    EXPECT_EQ(make(xmlnode_type_cdata, doc, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_after_root);
    EXPECT_EQ(tag(doc, &code), 0u);
    EXPECT_EQ(code, xmltree_code_after_root);
    EXPECT_EQ(xmltree_build_pop_parent(tree_, root, &code), 0u) << "already closed";
    EXPECT_EQ(code, xmltree_code_inconsistent);
    EXPECT_NE(make(xmlnode_type_text, doc, 0, 1, &code), 0u);
    EXPECT_NE(make(xmlnode_type_comment, doc, 0, 0, &code), 0u);
    ASSERT_EQ(xmltree_build_stop(tree_, &code), 1);
    EXPECT_EQ(xmltree_explore(tree_), doc);
    EXPECT_EQ(xmltree_explore_root(tree_), root);
    // A finished tree does not start again by itself; it needs a new init, which the start helper
    // makes below.
    EXPECT_EQ(xmltree_build_start(tree_, &code), 0);
    EXPECT_EQ(code, xmltree_code_already_built);
    EXPECT_EQ(make(xmlnode_type_comment, doc, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_not_building);

    // A tree without a declaration refuses one, and a DOCTYPE.
    doc = start(449, 3, 0);
    EXPECT_EQ(decl(&code), 0u);
    EXPECT_EQ(code, xmltree_code_xmldecl_refused);
    // The same init argument governs the DOCTYPE: a tree set up without a declaration takes
    // neither.
    EXPECT_EQ(make(xmlnode_type_doctype, 0, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_doctype_refused);
    EXPECT_EQ(xmltree_build_start(tree_, &code), 0);
    EXPECT_EQ(code, xmltree_code_already_building);
    // A DOCTYPE after the root.
    doc = start(449, 3, 1);
    ASSERT_NE(decl(&code), 0u);
    // The root is left open on purpose: its mere presence is enough to refuse a DOCTYPE.
    ASSERT_NE(tag(doc, &code), 0u);
    EXPECT_EQ(make(xmlnode_type_doctype, 0, 0, 0, &code), 0u);
    EXPECT_EQ(code, xmltree_code_doctype_after_root);
  }
}

TEST_F(XmltreeTest, FilledNodesArgumentsAndCopyFailures) {
  int32_t code = -1;
  const xmlnode_object_t doc = start(449, 32, 0);
  static const xmlnode_attribute_view_t attribute{};
  const xmlnode_content_t one_attribute{nullptr, nullptr, &attribute, 1, 0};
  const xmlnode_content_t room{nullptr, nullptr, nullptr, 0, 4};
  // The content has to suit the type: an attribute is refused on a text, and the nonzero last
  // field that the root element is given further down is refused on a comment. Types 0 and 8 are
  // refused whatever comes with them, and an element without content is refused too.
  struct {
    int32_t type;
    const xmlnode_content_t* content;
  } const refused[] = {{0, &room}, {8, &room}, {xmlnode_type_element, nullptr},
                       {xmlnode_type_text, &one_attribute}, {xmlnode_type_comment, &room}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(xmltree_build_new_filled(tree_, doc, c.type, 0, &kPos, &kPos, c.content, &code), 0u);
    EXPECT_EQ(code, xmltree_code_bad_argument);
  }
  // Node records live in the tree's chunks, the first of them inside the
  // tree: the first node refused a chunk from the heap is a memory failure,
  // and leaves no node.
  const uint32_t live = xmlnode_live_count();
  const xmlnode_content_t bare{nullptr, nullptr, nullptr, 0, 0};
  uint32_t made = 0;
  // Armed once, before the loop: it strikes whichever node is the first to ask the heap for
  // memory.
  callmem_test_fail_nth(1);
  // The cap of 100 ends the loop should no node ever need the heap; the check below then fails.
  while (made < 100 && xmltree_build_new_filled(tree_, doc, xmlnode_type_comment, 0, &kPos, &kPos, &bare, &code) != 0) {
    ++made;
  }
  callmem_test_fail_nth(0);
  EXPECT_GT(made, 0u) << "the first nodes take no heap block";
  EXPECT_LT(made, 100u);
  EXPECT_EQ(code, xmltree_code_memory);
  // Just the nodes that were returned are counted, not the refused one.
  EXPECT_EQ(xmlnode_live_count(), live + made);
  // Succeeds with the failure disarmed, so a refused chunk leaves the tree fit for more nodes.
  const xmlnode_object_t root = xmltree_build_new_filled(tree_, doc, xmlnode_type_element, 0, &kPos, &kPos, &room, &code);
  ASSERT_NE(root, 0u);
  EXPECT_EQ(xmlnode_explore_get_type(root), xmlnode_type_element) << "readable at once";
  // A text too long for the node record, and for the tree's shared chunk,
  // needs a block of its own: refusing it is a copy failure, and leaves no
  // node either.
  const std::vector<uint32_t> long_text(40000, 'x');
  const xmlnode_text_view_t view{{long_text.data(), 40000}, kPos, kPos};
  const xmlnode_content_t text{nullptr, &view, nullptr, 0, 0};
  callmem_test_fail_nth(1);
  EXPECT_EQ(xmltree_build_new_filled(tree_, root, xmlnode_type_text, 0, &kPos, &kPos, &text, &code), 0u);
  callmem_test_fail_nth(0);
  // A different code from the refused chunk above: here there was room for the node, but its text
  // could not be copied.
  EXPECT_EQ(code, xmltree_code_copy);
  // The extra one is the root element made since the loop.
  EXPECT_EQ(xmlnode_live_count(), live + made + 1);
  EXPECT_NE(xmltree_build_new_filled(tree_, root, xmlnode_type_text, 0, &kPos, &kPos, &text, &code), 0u);
  // One child after two tries: the text that failed to copy was never attached.
  EXPECT_EQ(xmlnode_explore_get_child_count(root), 1);
}

TEST_F(XmltreeTest, CloseElementChecksTheNameThenPops) {
  int32_t code = -1;
  const xmlnode_object_t doc = start(449, 32, 0);
  const uint32_t a[] = {'a'};
  const uint32_t b[] = {'b'};
  const xmlnode_text_view_t name{{a, 1}, kPos, kPos};
  // Both elements get the name a, so closing the root while the child is open fails for its place
  // and not for its name.
  const xmlnode_content_t content{&name, nullptr, nullptr, 0, 0};
  const xmlnode_object_t root = xmltree_build_new_filled(tree_, doc, xmlnode_type_element, 0, &kPos, &kPos, &content, &code);
  const xmlnode_object_t child = xmltree_build_new_filled(tree_, root, xmlnode_type_element, 0, &kPos, &kPos, &content, &code);
  ASSERT_NE(child, 0u);
  const xmlsource_span_t same{a, 1}, other{b, 1};
  const xmlsource_pos_t end{7, 8};
  EXPECT_EQ(xmltree_build_close_element(tree_, root, &same, &end, &code), 0u);
  EXPECT_EQ(code, xmltree_code_inconsistent) << "not the innermost";
  EXPECT_EQ(xmltree_build_close_element(tree_, child, &other, &end, &code), 0u);
  EXPECT_EQ(code, xmltree_code_name_mismatch);
  EXPECT_EQ(xmltree_build_close_element(tree_, child, nullptr, &end, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_argument);
  xmlsource_pos_t s{}, e{};
  ASSERT_EQ(xmlnode_explore_get_pos(child, &s, &e), 1);
  EXPECT_EQ(e.line, kPos.line) << "a refused close changes nothing";
  // Closing stores the end position and then pops, returning the parent as a plain pop does.
  EXPECT_EQ(xmltree_build_close_element(tree_, child, &same, &end, &code), root);
  ASSERT_EQ(xmlnode_explore_get_pos(child, &s, &e), 1);
  // Line and column in one number: 7 * 100 + 8 is 708.
  EXPECT_EQ(e.line * 100 + e.column, 708);
  EXPECT_EQ(xmltree_build_close_element(tree_, root, &same, &end, &code), doc);
  // With the root closed no element is open, and the document node cannot be closed in its place.
  EXPECT_EQ(xmltree_build_close_element(tree_, doc, &same, &end, &code), 0u);
  EXPECT_EQ(code, xmltree_code_inconsistent);
  // The same calls on the tree's record; a null record is a bad tree.
  xmltree_record_t* record = xmltree_get_record(tree_);
  ASSERT_NE(record, nullptr);
  const xmlnode_object_t again =
      xmltree_record_build_new_filled(record, doc, xmlnode_type_element, 0, &kPos, &kPos, &content, &code);
  // The root exists and is closed, so the record call meets the same rule as the handle call and
  // refuses a second root.
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(code, xmltree_code_after_root);
  EXPECT_EQ(xmltree_record_build_new_filled(nullptr, doc, xmlnode_type_element, 0, &kPos, &kPos, &content, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_tree);
  EXPECT_EQ(xmltree_record_build_pop_parent(nullptr, root, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_tree);
  EXPECT_EQ(xmltree_record_build_close_element(nullptr, root, &same, &end, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_tree);
  EXPECT_EQ(xmltree_get_record(0), nullptr);
  // The stop succeeds, so none of the refusals above left an element open.
  EXPECT_EQ(xmltree_build_stop(tree_, &code), 1);
}

TEST_F(XmltreeTest, ArgumentAndStateCodes) {
  int32_t code = -1;
  const xmltree_object_t gone = xmltree_object_create();
  ASSERT_EQ(xmltree_object_destroy(gone), 1);
  EXPECT_EQ(xmltree_build_start(gone, &code), 0);
  EXPECT_EQ(code, xmltree_code_bad_tree);
  EXPECT_EQ(xmltree_build_new_comment(gone, 0, nullptr, &kPos, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_tree) << "a bad tree wins over a bad argument";
  EXPECT_EQ(xmltree_build_start(tree_, &code), 0);
  EXPECT_EQ(code, xmltree_code_not_initialised);
  // With nowhere to put the code, the call is refused with its return value alone.
  EXPECT_EQ(xmltree_build_start(tree_, nullptr), 0);
  ASSERT_EQ(xmltree_init(tree_, 449, 3, 0), 1);
  int32_t unused = 0;
  // An initialised tree that has not been started does not give out a document node.
  const xmlnode_object_t doc = xmltree_build_get_document_node(tree_, &unused);
  EXPECT_EQ(doc, 0u);
  EXPECT_EQ(unused, xmltree_code_not_building);
  EXPECT_EQ(xmltree_build_stop(tree_, &code), 0);
  EXPECT_EQ(code, xmltree_code_not_building);
  ASSERT_EQ(xmltree_build_start(tree_, &code), 1);
  const xmlnode_object_t d = xmltree_build_get_document_node(tree_, &code);
  EXPECT_EQ(xmltree_build_new_comment(tree_, d, nullptr, &kPos, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_argument);
  EXPECT_EQ(xmltree_build_new_comment(tree_, 0, &kPos, &kPos, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_argument);
  // The tree's own handle is not a node, so it is refused as a parent just like 0.
  EXPECT_EQ(xmltree_build_new_comment(tree_, tree_, &kPos, &kPos, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_argument);
  // Exploring yields nothing while the tree is still being built.
  EXPECT_EQ(xmltree_explore(tree_), 0u);
  // Clearing also drops the limits, so the next start finds the tree uninitialised.
  EXPECT_EQ(xmltree_clear(tree_), 1);
  EXPECT_EQ(xmltree_build_start(tree_, &code), 0);
  EXPECT_EQ(code, xmltree_code_not_initialised);
}

TEST_F(XmltreeTest, StartAndStopOnTheRecordAsOnTheHandle) {
  // Each step through the handle calls and through the record calls gives
  // the same results and codes; the record's start returns the document node.
  for (const bool on_record : {false, true}) {
    SCOPED_TRACE(on_record ? "record" : "handle");
    // The record belongs to the tree behind the handle: steps made on one are seen by the other,
    // and the node helpers can go on using tree_.
    xmltree_record_t* record = xmltree_get_record(tree_);
    ASSERT_NE(record, nullptr);
    // Brings both forms to one shape, the document node or 0. After a failed handle start the
    // document node is not asked for, so the code of the failure is kept.
    auto start_ = [&](int32_t* code) -> xmlnode_object_t {
      if (on_record) return xmltree_record_build_start(record, code);
      return xmltree_build_start(tree_, code) == 1 ? xmltree_build_get_document_node(tree_, code) : 0;
    };
    auto stop_ = [&](int32_t* code) {
      return on_record ? xmltree_record_build_stop(record, code) : xmltree_build_stop(tree_, code);
    };
    int32_t code = -1;
    EXPECT_EQ(start_(nullptr), 0u);
    EXPECT_EQ(stop_(nullptr), 0);
    EXPECT_EQ(start_(&code), 0u);
    EXPECT_EQ(code, xmltree_code_not_initialised);
    EXPECT_EQ(stop_(&code), 0);
    EXPECT_EQ(code, xmltree_code_not_initialised);
    ASSERT_EQ(xmltree_init(tree_, 449, 3, 1), 1);
    EXPECT_EQ(stop_(&code), 0);
    EXPECT_EQ(code, xmltree_code_not_building);
    const xmlnode_object_t doc = start_(&code);
    ASSERT_NE(doc, 0u);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(xmltree_build_get_document_node(tree_, &code), doc);
    EXPECT_EQ(start_(&code), 0u);
    EXPECT_EQ(code, xmltree_code_already_building);
    // The refused stop leaves the tree being built, so the declaration and the root can still be
    // added.
    EXPECT_EQ(stop_(&code), 0);
    EXPECT_EQ(code, xmltree_code_no_xmldecl);
    ASSERT_NE(decl(&code), 0u);
    const xmlnode_object_t root = tag(doc, &code);
    ASSERT_NE(root, 0u);
    EXPECT_EQ(stop_(&code), 0);
    EXPECT_EQ(code, xmltree_code_still_open);
    ASSERT_EQ(xmltree_build_pop_parent(tree_, root, &code), doc);
    EXPECT_EQ(stop_(&code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(xmltree_explore_root(tree_), root);
    EXPECT_EQ(start_(&code), 0u);
    EXPECT_EQ(code, xmltree_code_already_built);
    EXPECT_EQ(stop_(&code), 0);
    EXPECT_EQ(code, xmltree_code_not_building);
    // Returns the tree to the uninitialised state that the first checks of the next round expect.
    ASSERT_EQ(xmltree_clear(tree_), 1);
  }
  int32_t code = -1;
  EXPECT_EQ(xmltree_record_build_start(nullptr, &code), 0u);
  EXPECT_EQ(code, xmltree_code_bad_tree);
  EXPECT_EQ(xmltree_record_build_stop(nullptr, &code), 0);
  EXPECT_EQ(code, xmltree_code_bad_tree);
}

TEST_F(XmltreeTest, ClearAndDestroyFreeEveryNode) {
  const xmlnode_object_t doc = start(449, 32, 0);
  int32_t code = -1;
  const xmlnode_object_t root = tag(doc, &code);
  for (int i = 0; i < 50; ++i) ASSERT_NE(xmltree_build_new_comment(tree_, root, &kPos, &kPos, &code), 0u);
  // The document node, the root and 50 comments.
  EXPECT_EQ(xmlnode_live_count(), 52u);
  // Clearing happens in the middle of building, with the root still open.
  ASSERT_EQ(xmltree_clear(tree_), 1);
  EXPECT_EQ(xmlnode_live_count(), 1u) << "the document node stays with the tree";
  start(449, 32, 0);
  ASSERT_NE(tag(xmltree_build_get_document_node(tree_, &code), &code), 0u);
  // The document node and a new root, both left for TearDown to release with the tree.
  EXPECT_EQ(xmlnode_live_count(), 2u);
}

TEST_F(XmltreeTest, LargeTreesKeepEveryNodeInOrderAndFreeThemAll) {
  // Node counts on both sides of the tree's own room and of the runs that
  // follow it on the heap, up to the node limit.
  for (const int32_t texts : {61, 62, 63, 300, 9000, xmltree_max_nodes - 1}) {
    SCOPED_TRACE(texts);
    // Taken with the tree present but empty, so the comparison after clearing finds blocks that
    // the nodes left behind.
    const uint64_t heap = testkit_heap_bytes();
    const xmlnode_object_t doc = start(xmltree_max_nodes, 32, 0);
    int32_t code = -1;
    const uint32_t name[] = {'r'};
    const xmlnode_text_view_t root_name{{name, 1}, kPos, kPos};
    // The 2 in the last field does not cap the children: the root receives far more below.
    const xmlnode_content_t root_content{&root_name, nullptr, nullptr, 0, 2};
    const xmlnode_object_t root =
        xmltree_build_new_filled(tree_, doc, xmlnode_type_element, 0, &kPos, &kPos, &root_content, &code);
    ASSERT_NE(root, 0u);
    for (int32_t i = 0; i < texts; ++i) {
      // The letter repeats every 26 texts, index 27 giving b again, so the start line below
      // carries the index as well and a swapped pair cannot go unnoticed.
      const uint32_t point = 'a' + i % 26;
      // The point and the view end with each pass, so the tree has to keep its own copy for the
      // reading loop further down.
      const xmlnode_text_view_t view{{&point, 1}, {i + 1, 1}, kPos};
      const xmlnode_content_t content{nullptr, &view, nullptr, 0, 0};
      ASSERT_NE(xmltree_build_new_filled(tree_, root, xmlnode_type_text, 1, &kPos, &kPos, &content, &code), 0u) << i;
    }
    // The root and the texts together now reach the node limit, so one more node must be refused.
    if (texts == xmltree_max_nodes - 1) {
      const xmlnode_content_t more{nullptr, nullptr, nullptr, 0, 0};
      EXPECT_EQ(xmltree_build_new_filled(tree_, root, xmlnode_type_text, 1, &kPos, &kPos, &more, &code), 0u);
      EXPECT_EQ(code, xmltree_code_node_limit);
    }
    ASSERT_EQ(xmltree_build_pop_parent(tree_, root, &code), doc);
    ASSERT_EQ(xmltree_build_stop(tree_, &code), 1);
    // The texts plus the root and the document node.
    EXPECT_EQ(xmlnode_live_count(), static_cast<uint32_t>(texts) + 2);
    ASSERT_EQ(xmlnode_explore_get_child_count(root), texts);
    for (int32_t i = 0; i < texts; ++i) {
      xmlnode_text_view_t got{};
      ASSERT_EQ(xmlnode_explore_view_text(xmlnode_explore_get_child(root, i), &got), 1);
      ASSERT_EQ(got.start.line, i + 1);
      ASSERT_EQ(got.text.items[0], static_cast<uint32_t>('a' + i % 26));
    }
    // The largest is left for destroying the tree, which checks the heap too.
    if (texts == xmltree_max_nodes - 1) break;
    ASSERT_EQ(xmltree_clear(tree_), 1);
    EXPECT_EQ(xmlnode_live_count(), 1u);
    EXPECT_EQ(testkit_heap_bytes(), heap);
  }
}

}  // namespace
