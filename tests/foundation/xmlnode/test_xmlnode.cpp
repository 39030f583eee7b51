/*
 * Exercises xmlnode handles through their life: created, initialised with a type and attribute
 * count, opened with a fill start, filled, stopped, and only then readable. The fixture owns the
 * nodes and strings made through its helpers and compares the live node count and heap bytes when
 * a test ends, so a leak in a test fails it there. Tests also make nodes already filled, in an
 * arena or in caller storage; those outside the fixture's list must be destroyed by the test
 * itself, before their storage goes. Heap failures are injected by allocation number to check that
 * refusals leave earlier state intact.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "xmlnode/xmlnode.h"
#include "xmltest.h"

namespace {

// The four numbers differ, so a swap of line with column or of start with end shows up in a
// comparison.
constexpr xmlsource_pos_t kStart{1, 2};
constexpr xmlsource_pos_t kEnd{3, 4};

// Each test gets a fresh fixture. Handles recorded in the two vectors are released in TearDown,
// whether the test passed or stopped at a failed assertion.
class XmlnodeTest : public ::testing::Test {
 protected:
  // As a member this is built before SetUp and outlives TearDown, so both heap readings are taken
  // with the units in place.
  testkit_units units_{XMLTEST_BASE, TESTKIT_UNIT(xmlsource), TESTKIT_UNIT(xmlnode)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // This is the baseline for the comparison in TearDown, so it is read before the test body
    // makes any node or string.
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override {
    // The result is ignored because a test may already have destroyed a listed node, as
    // ChildrenAreLinkedNotOwned does with its parent.
    for (xmlnode_object_t n : nodes_) xmlnode_object_destroy(n);
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    // The expected count is zero, not a saved number, so a node made directly and not listed in
    // nodes_ has to be destroyed within its test.
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  // With type 0 the node is left uninitialised, which is how tests get a fresh handle. Otherwise
  // it is initialised but not open: the caller still has to run fill start and fill stop before
  // reading it.
  xmlnode_object_t node(int32_t type = 0, int32_t count = 0) {
    const xmlnode_object_t n = xmlnode_object_create();
    EXPECT_NE(n, 0u);
    nodes_.push_back(n);
    if (type != 0) {
      EXPECT_EQ(xmlnode_init(n, type, count, &kStart, &kEnd), 1);
    }
    return n;
  }
  // The fixture keeps the string until TearDown, so callers may use the handle inline, as in
  // text("r"), without freeing it.
  ustring_object_t text(const std::string& utf8) {
    strings_.push_back(xmltest_string(utf8));
    return strings_.back();
  }
  // The default positions 5, 6, 7 and 8 differ from kStart and kEnd, so a text's own position
  // cannot be mistaken for that of its node.
  xmlnode_ref_text_t ref(const std::string& utf8, xmlsource_pos_t start = {5, 6}, xmlsource_pos_t end = {7, 8}) {
    return {text(utf8), start, end};
  }
  uint64_t heap_ = 0;
  std::vector<xmlnode_object_t> nodes_;
  std::vector<ustring_object_t> strings_;
};

TEST_F(XmlnodeTest, InitChecksTypeCountAndPositions) {
  const xmlnode_object_t n = node();
  struct {
    int32_t type, count;
    // Types 1 to 7 are accepted and 0 and 8 refused. Type 1 takes 1 to 3 attributes and type 3
    // takes 0 to 64, so 64 passes and 65 fails; the other types tested take none.
    int ok;
  } const cases[] = {
      {0, 0, 0}, {8, 0, 0}, {1, 0, 0},  {1, 1, 1}, {1, 3, 1}, {1, 4, 0}, {3, 0, 1}, {3, 64, 1},
      {3, 65, 0}, {3, -1, 0}, {2, 0, 1}, {2, 1, 0}, {4, 1, 0}, {4, 0, 1}, {5, 1, 0}, {6, 1, 0}, {7, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.count);
    EXPECT_EQ(xmlnode_init(n, c.type, c.count, &kStart, &kEnd), c.ok);
  }
  // A missing start or end position refuses the call even though the type and count are valid.
  EXPECT_EQ(xmlnode_init(n, 3, 0, nullptr, &kEnd), 0);
  EXPECT_EQ(xmlnode_init(n, 3, 0, &kStart, nullptr), 0);
  // A refused init leaves the node as it was.
  ASSERT_EQ(xmlnode_init(n, 3, 2, &kStart, &kEnd), 1);
  ASSERT_EQ(xmlnode_fill_start(n), 1);
  ASSERT_EQ(xmlnode_fill_stop(n), 1);
  // The node is readable with two attributes at this point. Reading 2 afterwards shows that the
  // refused call changed neither the count nor the readable state, since an unreadable node
  // reports -1.
  EXPECT_EQ(xmlnode_init(n, 3, 65, &kStart, &kEnd), 0);
  EXPECT_EQ(xmlnode_explore_get_attribute_count(n), 2);
  // Makes the next heap request fail. Five attributes are within the range for type 3, so this
  // refusal comes from the allocation and not from the argument check. Passing 0 afterwards turns
  // the injection off.
  callmem_test_fail_nth(1);
  EXPECT_EQ(xmlnode_init(n, 3, 5, &kStart, &kEnd), 0);
  callmem_test_fail_nth(0);
  EXPECT_EQ(xmlnode_explore_get_attribute_count(n), 2);
}

TEST_F(XmlnodeTest, InitAgainStartsFromNothingWhateverTheNodeHeld) {
  // A node filled one record at a time, one made filled with children, one
  // cleared and one never initialised: each init gives the same empty node
  // and frees what it held (the fixture checks the heap at the end).
  const uint32_t points[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  // The views share one array and differ only in length: the name is the first ten letters, the
  // attribute name is "abc" and its value is "abcdefghi".
  const xmlnode_text_view_t name{{points, 10}, {1, 2}, {1, 11}};
  const xmlnode_attribute_view_t attribute{{points, 3}, {points, 9}, {1, 13}, {1, 15}, {1, 25}};
  // The fields are the name, the text, the attribute records, their count, and the number of
  // children to keep room for, here 2.
  const xmlnode_content_t content{&name, nullptr, &attribute, 1, 2};
  const xmlnode_ref_attribute_t ref_attribute{text("n"), text("value"), {1, 1}, {1, 3}, {1, 9}};
  enum { kFilledByCalls, kMadeFilled, kCleared, kFresh };
  for (const int how : {kFilledByCalls, kMadeFilled, kCleared, kFresh}) {
    SCOPED_TRACE(how);
    xmlnode_object_t n = 0;
    if (how == kMadeFilled) {
      const xmlnode_object_t parent = node(xmlnode_type_element);
      int32_t copy_failed = -1;
      n = xmlnode_object_create_child_filled(parent, xmlnode_type_element, &kStart, &kEnd, &content, nullptr,
                                             &copy_failed);
      ASSERT_NE(n, 0u);
      nodes_.push_back(n);
      // The parent is linked under its own child five times, so neither a repeated child nor a
      // cycle is refused. Five links exceed the room for two, so the node holds a separate child
      // list when it is initialised again.
      for (int i = 0; i < 5; ++i) ASSERT_EQ(xmlnode_link_child(n, parent), 1) << "past its room";
    } else {
      n = node(how == kFresh ? 0 : xmlnode_type_element, how == kFresh ? 0 : 2);
    }
    if (how == kFilledByCalls || how == kCleared) {
      ASSERT_EQ(xmlnode_fill_start(n), 1);
      const xmlnode_ref_text_t tag = ref("element");
      ASSERT_EQ(xmlnode_fill_ref_tag(n, &tag), 1);
      // Only attribute 1 is filled, and attribute 0 keeps the empty record it got from init.
      ASSERT_EQ(xmlnode_fill_ref_attribute(n, 1, &ref_attribute), 1);
      ASSERT_EQ(xmlnode_fill_stop(n), 1);
      ASSERT_EQ(xmlnode_link_child(n, node(xmlnode_type_text)), 1);
    }
    if (how == kCleared) {
      ASSERT_EQ(xmlnode_clear(n), 1);
    }
    const xmlsource_pos_t start{9, 8}, end{7, 6};
    // The count drops from 2 to 1 and both positions change, so anything left over from the
    // earlier content would show in the reads below.
    ASSERT_EQ(xmlnode_init(n, xmlnode_type_element, 1, &start, &end), 1);
    EXPECT_EQ(xmlnode_explore_get_type(n), 0) << "initialised, not readable";
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
    xmlnode_text_view_t got{};
    ASSERT_EQ(xmlnode_explore_view_name(n, &got), 1);
    EXPECT_EQ(got.text.count, 0u);
    EXPECT_EQ(got.start.line + got.end.line, 0);
    xmlsource_pos_t s{}, e{};
    ASSERT_EQ(xmlnode_explore_get_pos(n, &s, &e), 1);
    // Packs four single digits into one number: 9 * 1000 + 8 * 100 + 7 * 10 + 6 = 9876. A
    // misplaced line or column changes the result.
    EXPECT_EQ(s.line * 1000 + s.column * 100 + e.line * 10 + e.column, 9876);
    EXPECT_EQ(xmlnode_explore_get_attribute_count(n), 1);
    EXPECT_EQ(xmlnode_explore_get_child_count(n), 0);
    xmlnode_attribute_view_t a{};
    ASSERT_EQ(xmlnode_explore_view_attribute(n, 0, &a), 1);
    EXPECT_EQ(a.name.count + a.value.count, 0u);
    EXPECT_EQ(a.name_pos.line + a.value_start.line + a.value_end.line, 0);
  }
}

TEST_F(XmlnodeTest, FillThenExploreEveryType) {
  const xmlnode_object_t e = node(xmlnode_type_element, 2);
  ASSERT_EQ(xmlnode_fill_start(e), 1);
  // The name has a two-byte UTF-8 character, so the later comparison also covers conversion beyond
  // ASCII.
  const xmlnode_ref_text_t name = ref("r\xC3\xA9");
  ASSERT_EQ(xmlnode_fill_ref_tag(e, &name), 1);
  const xmlnode_ref_attribute_t a0{text("k"), text("v&<"), {1, 4}, {1, 6}, {1, 10}};
  const xmlnode_ref_attribute_t a1{text("empty"), text(""), {2, 1}, {2, 7}, {2, 8}};
  ASSERT_EQ(xmlnode_fill_ref_attribute(e, 0, &a0), 1);
  ASSERT_EQ(xmlnode_fill_ref_attribute(e, 1, &a1), 1);
  // Valid indexes run from 0 to count - 1, so 2 is refused on a node made with two attributes. The
  // node stays open and filling goes on.
  EXPECT_EQ(xmlnode_fill_ref_attribute(e, 2, &a1), 0);
  const xmlsource_pos_t new_end{9, 9};
  // Replaces only the end given at init: the end line goes from 3 to 9, while the start line read
  // back below is still 1.
  ASSERT_EQ(xmlnode_fill_tag_pos_end(e, &new_end), 1);
  EXPECT_EQ(xmlnode_explore_get_type(e), 0) << "not readable while filling";
  // The value -1 means the node cannot be read, which keeps it apart from 0, a readable node
  // without children.
  EXPECT_EQ(xmlnode_explore_get_child_count(e), -1);
  ASSERT_EQ(xmlnode_fill_stop(e), 1);

  EXPECT_EQ(xmlnode_explore_get_type(e), xmlnode_type_element);
  xmlsource_pos_t s{}, t{};
  ASSERT_EQ(xmlnode_explore_get_pos(e, &s, &t), 1);
  EXPECT_EQ(s.line, 1);
  EXPECT_EQ(t.line, 9);
  // The output starts with other text, so a getter that reported success without writing would be
  // caught.
  xmlnode_ref_text_t out{text("old"), {}, {}};
  ASSERT_EQ(xmlnode_explore_get_tag(e, &out), 1);
  EXPECT_EQ(xmltest_text(out.string), "r\xC3\xA9");
  EXPECT_EQ(out.start.line, 5);
  EXPECT_EQ(out.end.column, 8);
  EXPECT_EQ(xmlnode_compare_tagname(e, text("r\xC3\xA9")), 1);
  // The whole name must match; a shared beginning is not enough.
  EXPECT_EQ(xmlnode_compare_tagname(e, text("r")), 0);
  EXPECT_EQ(xmlnode_explore_get_attribute_count(e), 2);
  xmlnode_ref_attribute_t got{text("x"), text("y"), {}, {}, {}};
  ASSERT_EQ(xmlnode_explore_get_attribute(e, 0, &got), 1);
  EXPECT_EQ(xmltest_text(got.name), "k");
  EXPECT_EQ(xmltest_text(got.value), "v&<");
  EXPECT_EQ(got.value_end.column, 10);
  ASSERT_EQ(xmlnode_explore_get_attribute(e, 1, &got), 1);
  EXPECT_EQ(xmltest_text(got.name), "empty");
  EXPECT_EQ(xmltest_text(got.value), "");
  EXPECT_EQ(xmlnode_explore_get_attribute(e, 2, &got), 0);
  EXPECT_EQ(xmlnode_explore_get_text(e, &out), 0) << "an element has no text record";

  // The text-record types, each refusing the other accessors.
  struct {
    int32_t type;
    int (*fill)(xmlnode_object_t, const xmlnode_ref_text_t*);
    int (*get)(xmlnode_object_t, xmlnode_ref_text_t*);
  } const leaves[] = {
      {xmlnode_type_comment, xmlnode_fill_ref_comment, xmlnode_explore_get_comment},
      {xmlnode_type_text, xmlnode_fill_ref_text, xmlnode_explore_get_text},
      {xmlnode_type_cdata, xmlnode_fill_ref_cdata, xmlnode_explore_get_cdata},
  };
  for (const auto& l : leaves) {
    SCOPED_TRACE(l.type);
    const xmlnode_object_t n = node(l.type);
    const xmlnode_ref_text_t content = ref(" x ");
    EXPECT_EQ(l.fill(n, &content), 0) << "not open";
    ASSERT_EQ(xmlnode_fill_start(n), 1);
    EXPECT_EQ(xmlnode_fill_start(n), 0) << "already open";
    // Refused calls do not close the node or spoil it: after these attempts the matching fill call
    // still succeeds.
    EXPECT_EQ(xmlnode_fill_ref_tag(n, &content), 0);
    for (const auto& other : leaves) {
      if (other.type != l.type) {
        EXPECT_EQ(other.fill(n, &content), 0);
      }
    }
    ASSERT_EQ(l.fill(n, &content), 1);
    ASSERT_EQ(xmlnode_fill_stop(n), 1);
    ASSERT_EQ(l.get(n, &out), 1);
    EXPECT_EQ(xmltest_text(out.string), " x ");
    EXPECT_EQ(xmlnode_explore_get_child_count(n), 0);
    EXPECT_EQ(xmlnode_explore_get_child(n, 0), 0u);
    EXPECT_EQ(xmlnode_compare_tagname(n, text("")), 0);
  }

  // The two-record types.
  const xmlnode_object_t pi = node(xmlnode_type_pi);
  const xmlnode_object_t dt = node(xmlnode_type_doctype);
  // Both records are written by one call, the name part first and the body second.
  const xmlnode_ref_text_t target = ref("t"), body = ref("a b");
  ASSERT_EQ(xmlnode_fill_start(pi), 1);
  ASSERT_EQ(xmlnode_fill_start(dt), 1);
  EXPECT_EQ(xmlnode_fill_ref_doctype(pi, &target, &body), 0);
  // Both texts are required. The refusal leaves the node open, so the complete call after it
  // works.
  EXPECT_EQ(xmlnode_fill_ref_pi(pi, &target, nullptr), 0);
  ASSERT_EQ(xmlnode_fill_ref_pi(pi, &target, &body), 1);
  ASSERT_EQ(xmlnode_fill_ref_doctype(dt, &target, &body), 1);
  ASSERT_EQ(xmlnode_fill_stop(pi), 1);
  ASSERT_EQ(xmlnode_fill_stop(dt), 1);
  xmlnode_ref_text_t out2{text(""), {}, {}};
  ASSERT_EQ(xmlnode_explore_get_pi(pi, &out, &out2), 1);
  EXPECT_EQ(xmltest_text(out.string) + "|" + xmltest_text(out2.string), "t|a b");
  EXPECT_EQ(xmlnode_explore_get_doctype(pi, &out, &out2), 0);
  ASSERT_EQ(xmlnode_explore_get_doctype(dt, &out, &out2), 1);
  // The name comparison also works on a doctype, using its first record.
  EXPECT_EQ(xmlnode_compare_tagname(dt, text("t")), 1);
}

TEST_F(XmlnodeTest, ChildrenAreLinkedNotOwned) {
  const xmlnode_object_t parent = node(xmlnode_type_element);
  const xmlnode_object_t text_node = node(xmlnode_type_text);
  const xmlnode_object_t a = node(xmlnode_type_element);
  const xmlnode_object_t b = node(xmlnode_type_comment);
  EXPECT_EQ(xmlnode_link_child(text_node, a), 0) << "only elements have children";
  EXPECT_EQ(xmlnode_link_child(parent, parent), 0);
  EXPECT_EQ(xmlnode_link_child(parent, 0), 0);
  // Linking needs only an initialised element; the parent has not been opened or made readable
  // yet.
  ASSERT_EQ(xmlnode_link_child(parent, a), 1);
  ASSERT_EQ(xmlnode_link_child(parent, b), 1);
  // Only the most recently linked child can be taken off, so children have to be unlinked in
  // reverse order of linking.
  EXPECT_EQ(xmlnode_unlink_last_child(parent, a), 0) << "not the last one";
  ASSERT_EQ(xmlnode_fill_start(parent), 1);
  ASSERT_EQ(xmlnode_fill_stop(parent), 1);
  EXPECT_EQ(xmlnode_explore_get_child_count(parent), 2);
  EXPECT_EQ(xmlnode_explore_get_child(parent, 0), a);
  EXPECT_EQ(xmlnode_explore_get_child(parent, 1), b);
  EXPECT_EQ(xmlnode_explore_get_child(parent, 2), 0u);
  EXPECT_EQ(xmlnode_explore_get_child(parent, -1), 0u);
  // Links can still be changed after the parent has become readable.
  ASSERT_EQ(xmlnode_unlink_last_child(parent, b), 1);
  EXPECT_EQ(xmlnode_explore_get_child_count(parent), 1);
  // Destroying the parent alone leaves its children alive.
  const uint32_t live = xmlnode_live_count();
  ASSERT_EQ(xmlnode_object_destroy(parent), 1);
  EXPECT_EQ(xmlnode_live_count(), live - 1);
  // At this point a was still linked when its parent went, while b had been unlinked, so a is the
  // one that shows destruction does not follow child links.
  EXPECT_EQ(xmlnode_object_is(a), 1);
  EXPECT_EQ(xmlnode_object_is(b), 1);
}

TEST_F(XmlnodeTest, AFailedCopyLeavesTheRecordsAsTheyWere) {
  const xmlnode_object_t pi = node(xmlnode_type_pi);
  ASSERT_EQ(xmlnode_fill_start(pi), 1);
  const xmlnode_ref_text_t old_name = ref("old"), old_text = ref("old text");
  ASSERT_EQ(xmlnode_fill_ref_pi(pi, &old_name, &old_text), 1);
  // Long enough to need heap blocks (short texts stay inside the node).
  const xmlnode_ref_text_t new_name = ref("a-new-target"), new_text = ref("a new text, longer");
  // With n = 1 the copy of the name fails; with n = 2 the name has been copied and the text fails.
  // The second case needs both copies made before either old record is replaced.
  for (uint32_t n = 1; n <= 2; ++n) {
    callmem_test_fail_nth(n);
    EXPECT_EQ(xmlnode_fill_ref_pi(pi, &new_name, &new_text), 0);
    callmem_test_fail_nth(0);
  }
  ASSERT_EQ(xmlnode_fill_stop(pi), 1);
  xmlnode_ref_text_t a{text(""), {}, {}}, b{text(""), {}, {}};
  ASSERT_EQ(xmlnode_explore_get_pi(pi, &a, &b), 1);
  EXPECT_EQ(xmltest_text(a.string), "old");
  EXPECT_EQ(xmltest_text(b.string), "old text");
}

TEST_F(XmlnodeTest, BorrowedViews) {
  const xmlnode_object_t e = node(xmlnode_type_element, 1);
  const uint32_t name[] = {'a', 'b'};
  const uint32_t value[] = {'1'};
  // The views give code points as pointer and length, so no string object is needed. Both records
  // use the same array: length 2 gives "ab" and length 1 gives "a".
  const xmlnode_text_view_t nv{{name, 2}, {1, 2}, {1, 3}};
  const xmlnode_attribute_view_t av{{name, 1}, {value, 1}, {1, 5}, {1, 7}, {1, 9}};
  ASSERT_EQ(xmlnode_fill_start(e), 1);
  ASSERT_EQ(xmlnode_fill_view_name(e, &nv), 1);
  EXPECT_EQ(xmlnode_fill_view_text(e, &nv), 0) << "an element has no text record";
  ASSERT_EQ(xmlnode_fill_view_attribute(e, 0, &av), 1);
  ASSERT_EQ(xmlnode_fill_stop(e), 1);
  xmlnode_text_view_t got{};
  ASSERT_EQ(xmlnode_explore_view_name(e, &got), 1);
  EXPECT_EQ(xmltest_utf8(got.text.items, got.text.count), "ab");
  EXPECT_EQ(got.end.column, 3);
  xmlnode_attribute_view_t ga{};
  ASSERT_EQ(xmlnode_explore_view_attribute(e, 0, &ga), 1);
  EXPECT_EQ(xmltest_utf8(ga.name.items, ga.name.count), "a");
  EXPECT_EQ(xmltest_utf8(ga.value.items, ga.value.count), "1");
  EXPECT_EQ(ga.value_start.column, 7);
  EXPECT_EQ(xmlnode_explore_view_text(e, &got), 0);
}

TEST_F(XmlnodeTest, ChildrenMadeFilledInOneStep) {
  const xmlnode_object_t parent = node(xmlnode_type_element);
  // Short texts stay in the node record, long ones go to the node's block.
  const std::vector<uint32_t> longer = xmltest_code_points("a name of twenty-four ch");
  const uint32_t shorter[] = {'k'};
  const xmlnode_text_view_t name{{longer.data(), static_cast<uint32_t>(longer.size())}, {1, 2}, {1, 25}};
  const xmlnode_attribute_view_t attributes[] = {
      {{shorter, 1}, {longer.data(), static_cast<uint32_t>(longer.size())}, {1, 27}, {1, 29}, {1, 54}},
      {{longer.data(), static_cast<uint32_t>(longer.size())}, {nullptr, 0}, {2, 1}, {2, 26}, {2, 27}},
  };
  const xmlnode_content_t content{&name, nullptr, attributes, 2, 2};
  // Starts at -1 so that the 0 expected after success proves the call wrote it.
  int32_t copy_failed = -1;
  const xmlnode_object_t e = xmlnode_object_create_child_filled(parent, xmlnode_type_element, &kStart, &kEnd,
                                                                &content, nullptr, &copy_failed);
  ASSERT_NE(e, 0u);
  // The child is created directly and not through node(), so it is added to the fixture's list by
  // hand. Its parent does not own it.
  nodes_.push_back(e);
  EXPECT_EQ(copy_failed, 0);
  EXPECT_EQ(xmlnode_explore_get_type(e), xmlnode_type_element) << "readable at once";
  xmlnode_text_view_t got{};
  ASSERT_EQ(xmlnode_explore_view_name(e, &got), 1);
  EXPECT_EQ(xmltest_utf8(got.text.items, got.text.count), "a name of twenty-four ch");
  EXPECT_EQ(got.end.column, 25);
  xmlnode_attribute_view_t a{};
  ASSERT_EQ(xmlnode_explore_view_attribute(e, 0, &a), 1);
  EXPECT_EQ(xmltest_utf8(a.name.items, a.name.count) + "=" + xmltest_utf8(a.value.items, a.value.count),
            "k=a name of twenty-four ch");
  EXPECT_EQ(a.value_end.column, 54);
  ASSERT_EQ(xmlnode_explore_view_attribute(e, 1, &a), 1);
  EXPECT_EQ(a.value.count, 0u);
  // Creation has already linked the child, but reads through the parent give 0 until the parent
  // has been opened and stopped. The same read then returns e.
  EXPECT_EQ(xmlnode_explore_get_child(parent, 0), 0u) << "the parent is not readable yet";
  ASSERT_EQ(xmlnode_fill_start(parent), 1);
  ASSERT_EQ(xmlnode_fill_stop(parent), 1);
  EXPECT_EQ(xmlnode_explore_get_child(parent, 0), e);

  // Children beyond the room kept with the node move to their own array.
  std::vector<xmlnode_object_t> kids;
  // The element was made with room for two children, so nine links force the list to move. The
  // reads after it check that the move kept the order.
  for (int i = 0; i < 9; ++i) {
    kids.push_back(node(xmlnode_type_comment));
    ASSERT_EQ(xmlnode_link_child(e, kids.back()), 1);
  }
  ASSERT_EQ(xmlnode_explore_get_child_count(e), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(xmlnode_explore_get_child(e, i), kids[static_cast<size_t>(i)]);

  // Refill by hand: the records kept in the block are replaced, not freed.
  ASSERT_EQ(xmlnode_fill_start(e), 1);
  const xmlnode_ref_text_t renamed = ref("another long element name");
  ASSERT_EQ(xmlnode_fill_ref_tag(e, &renamed), 1);
  ASSERT_EQ(xmlnode_fill_stop(e), 1);
  ASSERT_EQ(xmlnode_explore_view_name(e, &got), 1);
  EXPECT_EQ(xmltest_utf8(got.text.items, got.text.count), "another long element name");

  // Refusals: what the type does not take, or a bad parent.
  const xmlnode_content_t text_with_room{nullptr, &name, nullptr, 0, 1};
  const xmlnode_content_t text_with_name{&name, &name, nullptr, 0, 0};
  const xmlnode_content_t declaration_without_attributes{nullptr, nullptr, nullptr, 0, 0};
  // The count says 65 while the array holds two records, so the refusal must come before any
  // record past the second is read.
  const xmlnode_content_t too_many{nullptr, nullptr, attributes, 65, 0};
  const struct {
    xmlnode_object_t parent;
    int32_t type;
    const xmlnode_content_t* content;
  } refused[] = {
      {parent, xmlnode_type_text, &text_with_room},
      {parent, xmlnode_type_text, &text_with_name},
      {parent, xmlnode_type_xmldecl, &declaration_without_attributes},
      {parent, xmlnode_type_element, &too_many},
      {parent, 8, &declaration_without_attributes},
      {parent, xmlnode_type_element, nullptr},
      {kids[0], xmlnode_type_element, &content},
  };
  const uint32_t live = xmlnode_live_count();
  for (const auto& c : refused) {
    EXPECT_EQ(xmlnode_object_create_child_filled(c.parent, c.type, &kStart, &kEnd, c.content, nullptr, &copy_failed),
              0u);
    // The flag reports only texts that could not be copied; refused arguments leave it at 0.
    EXPECT_EQ(copy_failed, 0);
  }
  EXPECT_EQ(
      xmlnode_object_create_child_filled(parent, xmlnode_type_element, &kStart, &kEnd, &content, nullptr, nullptr),
      0u);
  EXPECT_EQ(xmlnode_live_count(), live);

  // The heap refusing the record or the block leaves nothing behind.
  const uint64_t heap = testkit_heap_bytes();
  for (uint32_t n = 1; n <= 2; ++n) {
    callmem_test_fail_nth(n);
    EXPECT_EQ(xmlnode_object_create_child_filled(parent, xmlnode_type_element, &kStart, &kEnd, &content, nullptr,
                                                 &copy_failed),
              0u);
    callmem_test_fail_nth(0);
    // The first heap request is for the node record and the second for the block holding its
    // texts, so only n = 2 counts as a copy failure. In that case the record already obtained has
    // to be given back, which the live count and heap bytes confirm.
    EXPECT_EQ(copy_failed, n == 2 ? 1 : 0) << n;
    EXPECT_EQ(xmlnode_live_count(), live);
    EXPECT_EQ(testkit_heap_bytes(), heap);
  }
}

TEST_F(XmlnodeTest, NodesTakeTheirBlocksFromAnArena) {
  // A zeroed arena is a valid empty one; it takes its first chunk when something is first asked of
  // it.
  xmlnode_arena_t arena{};
  EXPECT_EQ(xmlnode_arena_take(&arena, 0), nullptr);
  EXPECT_EQ(xmlnode_arena_take(nullptr, 8), nullptr);
  // Small takes share a chunk, 8-aligned; a large one gets its own.
  auto* a = static_cast<uint8_t*>(xmlnode_arena_take(&arena, 3));
  auto* b = static_cast<uint8_t*>(xmlnode_arena_take(&arena, 8));
  ASSERT_NE(a, nullptr);
  // The 3 bytes asked for are rounded up to 8, so the next take starts exactly 8 bytes further on.
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  auto* large = static_cast<uint8_t*>(xmlnode_arena_take(&arena, 100000));
  ASSERT_NE(large, nullptr);
  // Writes the last byte asked for, to show that the whole length is usable.
  large[99999] = 1;
  EXPECT_EQ(xmlnode_arena_take(&arena, 8), b + 8) << "the shared chunk stays in use";
  // Nodes filled from the arena read as any other; destroying them frees no
  // block, releasing the arena frees every one.
  const xmlnode_object_t parent = node(xmlnode_type_element);
  // The text is 300 code points of four bytes, 1200 bytes.
  const std::vector<uint32_t> long_text(300, 'x');
  const xmlnode_text_view_t view{{long_text.data(), 300}, kStart, kEnd};
  const xmlnode_content_t content{nullptr, &view, nullptr, 0, 0};
  int32_t copy_failed = -1;
  // The node is left out of the fixture's list because its record lives in the arena, which is
  // released before TearDown. It must be destroyed while the arena still exists.
  const xmlnode_object_t t =
      xmlnode_object_create_child_filled(parent, xmlnode_type_text, &kStart, &kEnd, &content, &arena, &copy_failed);
  ASSERT_NE(t, 0u);
  xmlnode_text_view_t got{};
  ASSERT_EQ(xmlnode_explore_view_text(t, &got), 1);
  EXPECT_EQ(got.text.count, 300u);
  EXPECT_EQ(got.text.items[299], 'x');
  // Destroying by record needs the handle and its record together. A null record is refused and
  // the node stays alive for the valid call below.
  EXPECT_EQ(xmlnode_record_destroy(t, nullptr), 0);
  const uint32_t live = xmlnode_live_count();
  ASSERT_EQ(xmlnode_record_destroy(t, xmlnode_get_record(t)), 1);
  EXPECT_EQ(xmlnode_live_count(), live - 1);
  EXPECT_EQ(xmlnode_get_record(t), nullptr);
  // The record lives in the arena too: an empty arena refused its first chunk
  // refuses the node, which is not a copy failure.
  xmlnode_arena_t empty{};
  callmem_test_fail_nth(1);
  EXPECT_EQ(
      xmlnode_object_create_child_filled(parent, xmlnode_type_text, &kStart, &kEnd, &content, &empty, &copy_failed),
      0u);
  callmem_test_fail_nth(0);
  EXPECT_EQ(copy_failed, 0);
  EXPECT_EQ(xmlnode_live_count(), live - 1);
  // A text that needs a chunk of its own, refused: a copy failure, and no node.
  const std::vector<uint32_t> huge_text(20000, 'y');
  const xmlnode_text_view_t huge_view{{huge_text.data(), 20000}, kStart, kEnd};
  const xmlnode_content_t huge{nullptr, &huge_view, nullptr, 0, 0};
  callmem_test_fail_nth(1);
  EXPECT_EQ(
      xmlnode_object_create_child_filled(parent, xmlnode_type_text, &kStart, &kEnd, &huge, &arena, &copy_failed), 0u);
  callmem_test_fail_nth(0);
  EXPECT_EQ(copy_failed, 1);
  EXPECT_EQ(xmlnode_live_count(), live - 1);
  xmlnode_arena_release(&empty);
  xmlnode_arena_release(&arena);
  EXPECT_EQ(arena.chunks, nullptr);
  EXPECT_EQ(arena.left, 0u);
}

TEST_F(XmlnodeTest, AnArenaStartsInTheRoomItsOwnerHolds) {
  alignas(16) uint8_t room[64];
  xmlnode_arena_t arena{};
  // Refused: no storage, misaligned storage.
  xmlnode_arena_start(&arena, nullptr, sizeof room);
  xmlnode_arena_start(&arena, room + 1, sizeof room - 1);
  EXPECT_EQ(arena.cursor, nullptr);
  // Of 60 bytes only 56 are usable, 7 steps of 8. The takes of 24 and 32 use them up exactly, so
  // the next one has to go to the heap.
  xmlnode_arena_start(&arena, room, 60);  // whole 8-byte steps only
  EXPECT_EQ(xmlnode_arena_take(&arena, 24), room);
  EXPECT_EQ(xmlnode_arena_take(&arena, 32), room + 24);
  // Past the room the heap takes over, and a started arena is not restarted.
  auto* heap = static_cast<uint8_t*>(xmlnode_arena_take(&arena, 8));
  ASSERT_NE(heap, nullptr);
  EXPECT_TRUE(heap < room || heap >= room + sizeof room);
  xmlnode_arena_start(&arena, room, sizeof room);
  // The take carries on 8 bytes into the heap chunk, which shows that the second start was
  // ignored.
  EXPECT_EQ(xmlnode_arena_take(&arena, 8), heap + 8);
  const uint64_t before = testkit_heap_bytes();
  xmlnode_arena_release(&arena);
  // Only the heap chunk is given back; the room is a local array and stays with the test.
  EXPECT_LT(testkit_heap_bytes(), before);
  EXPECT_EQ(arena.cursor, nullptr);
}

TEST_F(XmlnodeTest, ANodeLivesInTheRoomItsOwnerHolds) {
  // The 8 spare bytes keep a whole record at room + 4 inside the array, so that attempt is refused
  // for its alignment alone.
  alignas(16) uint8_t room[xmlnode_record_bytes + 8];
  const xmlnode_ref_text_t t = ref(std::string(40, 'x'));
  EXPECT_EQ(xmlnode_object_create_in(nullptr), 0u);
  EXPECT_EQ(xmlnode_object_create_in(room + 4), 0u);  // misaligned
  EXPECT_EQ(xmlnode_live_count(), 0u);
  // Read after the text was made, so its string is part of the baseline and the node accounts for
  // later differences.
  const uint64_t before = testkit_heap_bytes();
  // Not added to the fixture's list: room is gone by the time TearDown runs, so the node has to be
  // destroyed in this body.
  const xmlnode_object_t n = xmlnode_object_create_in(room);
  ASSERT_NE(n, 0u);
  EXPECT_EQ(testkit_heap_bytes(), before);  // the record takes no heap block
  // A node like any other: filled, read, cleared and destroyed, its long text
  // on the heap and freed with it, the room never.
  ASSERT_EQ(xmlnode_init(n, xmlnode_type_comment, 0, &kStart, &kEnd), 1);
  ASSERT_EQ(xmlnode_fill_start(n), 1);
  ASSERT_EQ(xmlnode_fill_ref_comment(n, &t), 1);
  ASSERT_EQ(xmlnode_fill_stop(n), 1);
  xmlnode_text_view_t v{};
  ASSERT_EQ(xmlnode_explore_view_text(n, &v), 1);
  EXPECT_EQ(v.text.count, 40u);
  EXPECT_EQ(xmlnode_object_destroy(n), 1);
  EXPECT_EQ(xmlnode_object_is(n), 0);
  EXPECT_EQ(xmlnode_live_count(), 0u);
  EXPECT_EQ(testkit_heap_bytes(), before);
}

TEST_F(XmlnodeTest, DestroysEntriesAtOnceWithWhatTheyOwn) {
  const xmlnode_object_t parent = node(xmlnode_type_element);
  xmlnode_arena_t arena{};
  const std::vector<uint32_t> long_text(300, 'x');
  const xmlnode_text_view_t view{{long_text.data(), 300}, kStart, kEnd};
  const xmlnode_content_t content{nullptr, &view, nullptr, 0, 0};
  int32_t copy_failed = -1;
  const uint32_t live = xmlnode_live_count();
  // One node on the heap with a copied name and attributes, two in the arena.
  const xmlnode_object_t own = xmlnode_object_create_child(parent, xmlnode_type_element, 2, &kStart, &kEnd);
  ASSERT_NE(own, 0u);
  ASSERT_EQ(xmlnode_fill_start(own), 1);
  const xmlnode_ref_text_t name = ref("a-name-longer-than-a-record-holds");
  ASSERT_EQ(xmlnode_fill_ref_tag(own, &name), 1);
  ASSERT_EQ(xmlnode_fill_stop(own), 1);
  // The two arena nodes are listed without a record on purpose, to try the skipping of such
  // entries. The copy in listed gets the real records for the call that does destroy them.
  const xmlnode_entry_t entries[] = {
      {own, xmlnode_get_record(own)},
      {xmlnode_object_create_child_filled(parent, xmlnode_type_text, &kStart, &kEnd, &content, &arena, &copy_failed),
       nullptr},
      {xmlnode_object_create_child_filled(parent, xmlnode_type_text, &kStart, &kEnd, &content, &arena, &copy_failed),
       nullptr},
  };
  xmlnode_entry_t listed[3] = {entries[0], entries[1], entries[2]};
  listed[1].record = xmlnode_get_record(listed[1].node);
  listed[2].record = xmlnode_get_record(listed[2].node);
  ASSERT_NE(listed[2].record, nullptr);
  EXPECT_EQ(xmlnode_live_count(), live + 3);
  EXPECT_EQ(xmlnode_destroy_entries(nullptr, 3), 0u);
  // A null record is skipped and keeps its node.
  EXPECT_EQ(xmlnode_destroy_entries(entries + 1, 1), 0u);
  EXPECT_EQ(xmlnode_object_is(entries[1].node), 1);
  // The return value is the number of nodes destroyed. The heap node's copied name must go with
  // it, or the fixture's heap comparison would fail.
  EXPECT_EQ(xmlnode_destroy_entries(listed, 3), 3u);
  EXPECT_EQ(xmlnode_live_count(), live);
  for (const xmlnode_entry_t& e : listed) EXPECT_EQ(xmlnode_object_is(e.node), 0);
  xmlnode_arena_release(&arena);
}

TEST_F(XmlnodeTest, ChildListsGrowInTheArenaOfTheirChildren) {
  xmlnode_arena_t arena{};
  int32_t copy_failed = -1;
  const xmlnode_object_t top = node(xmlnode_type_element);
  ASSERT_EQ(xmlnode_fill_start(top), 1);
  ASSERT_EQ(xmlnode_fill_stop(top), 1);
  xmlnode_record_t* top_record = xmlnode_get_record(top);
  // Nothing but room for two children, so the hundred added below must outgrow it.
  const xmlnode_content_t room{nullptr, nullptr, nullptr, 0, 2};
  xmlnode_record_t* inner_record = nullptr;
  const xmlnode_object_t inner = xmlnode_record_add_child_filled(top_record, xmlnode_type_element, &kStart, &kEnd,
                                                                 &room, &arena, &copy_failed, &inner_record);
  ASSERT_NE(inner, 0u);
  // Far past the room each element holds: a node on the heap and one in the
  // arena both grow their lists in the arena, and keep their children in order.
  std::vector<xmlnode_object_t> made;
  for (xmlnode_record_t* parent : {top_record, inner_record}) {
    for (uint32_t i = 0; i < 100; ++i) {
      // This variable ends with each round, yet its text is read back much later, so the call has
      // to copy the code point. The letters repeat after 26: i = 27 gives 'b'.
      const uint32_t point = 'a' + i % 26;
      // The start line carries the child's index, which lets the check tell apart children with
      // the same letter.
      const xmlnode_text_view_t view{{&point, 1}, {static_cast<int32_t>(i), 1}, kEnd};
      const xmlnode_content_t text{nullptr, &view, nullptr, 0, 0};
      const xmlnode_object_t t = xmlnode_record_add_child_filled(parent, xmlnode_type_text, &kStart, &kEnd, &text,
                                                                 &arena, &copy_failed, nullptr);
      ASSERT_NE(t, 0u);
      made.push_back(t);
    }
  }
  // One more than the loop added, because inner was linked first and holds index 0.
  ASSERT_EQ(xmlnode_explore_get_child_count(top), 101);
  ASSERT_EQ(xmlnode_explore_get_child_count(inner), 100);
  for (uint32_t i = 0; i < 100; ++i) {
    // Each tuple holds a parent, the index of its first text child and where its texts begin in
    // made. For i = 5, child 6 of top is made[5] and child 5 of inner is made[105].
    for (const auto& [parent, first, at] : {std::tuple{top, 1u, 0u}, std::tuple{inner, 0u, 100u}}) {
      const xmlnode_object_t child = xmlnode_explore_get_child(parent, static_cast<int32_t>(first + i));
      EXPECT_EQ(child, made[at + i]);
      xmlnode_text_view_t got{};
      ASSERT_EQ(xmlnode_explore_view_text(child, &got), 1);
      EXPECT_EQ(got.start.line, static_cast<int32_t>(i));
      EXPECT_EQ(got.text.items[0], 'a' + i % 26);
    }
  }
  // A child linked by hand takes the heap: the list moves there, whole, and
  // goes with its node; clearing the heap node frees nothing of the arena.
  const xmlnode_object_t extra = node(xmlnode_type_comment);
  ASSERT_EQ(xmlnode_link_child(inner, extra), 1);
  ASSERT_EQ(xmlnode_explore_get_child_count(inner), 101);
  EXPECT_EQ(xmlnode_explore_get_child(inner, 0), made[100]);
  EXPECT_EQ(xmlnode_explore_get_child(inner, 100), extra);
  // top belongs to the fixture and outlives the arena that holds its grown child list, so it is
  // cleared before the arena is released.
  ASSERT_EQ(xmlnode_clear(top), 1);
  EXPECT_EQ(xmlnode_explore_get_child_count(top), -1);
  std::vector<xmlnode_entry_t> entries{{inner, inner_record}};
  for (xmlnode_object_t t : made) entries.push_back({t, xmlnode_get_record(t)});
  // The 201 entries are inner and the 200 text nodes; extra and top stay with the fixture. This
  // must come before the release, because the records are in the arena and inner's list is now on
  // the heap.
  EXPECT_EQ(xmlnode_destroy_entries(entries.data(), static_cast<uint32_t>(entries.size())), 201u);
  xmlnode_arena_release(&arena);
}

TEST_F(XmlnodeTest, RecordCallsForABuilderThatChecksItsOwnArguments) {
  // A readable node without attributes in one call, for the types that take none.
  const xmlnode_object_t n = node();
  xmlnode_record_t* r = xmlnode_get_record(n);
  for (int32_t type = 0; type <= 8; ++type) {
    SCOPED_TRACE(type);
    // The accepted types form one unbroken range from comment to cdata; values outside it,
    // including 0 and 8, are refused.
    const int ok = type >= xmlnode_type_comment && type <= xmlnode_type_cdata ? 1 : 0;
    EXPECT_EQ(xmlnode_record_init_readable(r, type, &kStart, &kEnd), ok);
    EXPECT_EQ(xmlnode_explore_get_type(n), ok ? type : 0);
    EXPECT_EQ(xmlnode_explore_get_attribute_count(n), ok ? 0 : -1);
    // Clearing succeeds even when the init before it was refused, so each round starts from an
    // empty record.
    EXPECT_EQ(xmlnode_record_clear(r), 1);
  }
  EXPECT_EQ(xmlnode_record_init_readable(nullptr, xmlnode_type_element, &kStart, &kEnd), 0);
  EXPECT_EQ(xmlnode_record_init_readable(r, xmlnode_type_element, nullptr, &kEnd), 0);
  EXPECT_EQ(xmlnode_record_clear(nullptr), 0);
  ASSERT_EQ(xmlnode_record_init_readable(r, xmlnode_type_element, &kStart, &kEnd), 1);
  // The content is still checked where the caller does not check it.
  const uint32_t a[] = {'a'};
  const xmlnode_text_view_t name{{a, 1}, kStart, kEnd};
  const xmlnode_text_view_t lost{{nullptr, 1}, kStart, kEnd};
  const xmlnode_attribute_view_t lost_value{{a, 1}, {nullptr, 2}, kStart, kStart, kEnd};
  const xmlnode_content_t refused[] = {
      {&name, nullptr, nullptr, 0, 0},                                      // a text has no name
      {nullptr, &lost, nullptr, 0, 0},                                      // code points without items
      {nullptr, nullptr, &lost_value, 1, 0},                                // the same in an attribute
      {nullptr, nullptr, nullptr, 1, 0},                                    // attributes without records
      {nullptr, nullptr, nullptr, 0, xmlnode_max_child_room + 1},           // too much room
  };
  // Matched to refused by index. Each type is valid by itself, so the content is what causes the
  // refusal.
  const int32_t types[] = {xmlnode_type_text, xmlnode_type_text, xmlnode_type_element, xmlnode_type_element,
                           xmlnode_type_element};
  const uint32_t live = xmlnode_live_count();
  for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
    SCOPED_TRACE(i);
    // Reset in each round so that a write by any one of the refused calls would be seen.
    int32_t copy_failed = -1;
    EXPECT_EQ(xmlnode_record_add_child_filled(r, types[i], &kStart, &kEnd, &refused[i], nullptr, &copy_failed,
                                              nullptr),
              0u);
    EXPECT_EQ(copy_failed, -1) << "not written";
  }
  EXPECT_EQ(xmlnode_live_count(), live);
  // No refused child was left linked to the element.
  EXPECT_EQ(xmlnode_explore_get_child_count(n), 0);
}

TEST_F(XmlnodeTest, CloseElementComparesItsName) {
  const xmlnode_object_t e = node(xmlnode_type_element);
  const uint32_t ab[] = {'a', 'b'};
  // The second span is "a", the beginning of "ab", so a comparison that stopped at the shorter
  // length would wrongly match.
  const xmlsource_span_t same{ab, 2}, other{ab, 1};
  const xmlsource_pos_t end{9, 9};
  EXPECT_EQ(xmlnode_close_element(e, &same, &end), 0) << "not readable";
  ASSERT_EQ(xmlnode_fill_start(e), 1);
  const xmlnode_ref_text_t name = ref("ab");
  ASSERT_EQ(xmlnode_fill_ref_tag(e, &name), 1);
  ASSERT_EQ(xmlnode_fill_stop(e), 1);
  // The result 2 means the element was readable but its name differs; 0 is a refusal and 1 means
  // the end position was set.
  EXPECT_EQ(xmlnode_close_element(e, &other, &end), 2);
  xmlsource_pos_t s{}, t{};
  ASSERT_EQ(xmlnode_explore_get_pos(e, &s, &t), 1);
  EXPECT_EQ(t.line, kEnd.line) << "a different name changes nothing";
  // The name matches, so the missing end position is what causes the refusal.
  EXPECT_EQ(xmlnode_close_element(e, &same, nullptr), 0);
  EXPECT_EQ(xmlnode_close_element(e, &same, &end), 1);
  ASSERT_EQ(xmlnode_explore_get_pos(e, &s, &t), 1);
  EXPECT_EQ(t.line, 9);
  EXPECT_EQ(xmlnode_close_element(node(xmlnode_type_comment), &same, &end), 0);
}

TEST_F(XmlnodeTest, BadHandles) {
  // Created directly, since the handle is destroyed at once and the fixture has nothing left to
  // release.
  const xmlnode_object_t gone = xmlnode_object_create();
  ASSERT_EQ(xmlnode_object_destroy(gone), 1);
  EXPECT_EQ(xmlnode_object_is(gone), 0);
  EXPECT_EQ(xmlnode_clear(gone), 0);
  EXPECT_EQ(xmlnode_init(gone, 3, 0, &kStart, &kEnd), 0);
  EXPECT_EQ(xmlnode_fill_start(gone), 0);
  EXPECT_EQ(xmlnode_explore_get_type(gone), 0);
  // The count calls answer -1 for a dead handle, where 0 would look like a node with no attributes
  // or children.
  EXPECT_EQ(xmlnode_explore_get_attribute_count(gone), -1);
  EXPECT_EQ(xmlnode_explore_get_child_count(gone), -1);
  // The handle is alive this time, but opening also needs an earlier init, which node() skips for
  // type 0.
  const xmlnode_object_t n = node();
  EXPECT_EQ(xmlnode_fill_start(n), 0) << "not initialised";
}

}  // namespace
