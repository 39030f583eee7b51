#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zsdlelem/zsdlelem_internal.h"
#include "zsdlelem_test.h"

namespace {

class Zsdlelem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    live_ = zsdlelem_test_live();
    tree_ = zsdlelem_tree_object_create();
    ASSERT_NE(tree_, 0u);
  }
  void TearDown() override {
    EXPECT_EQ(zsdlelem_tree_object_destroy(tree_), 1);
    EXPECT_EQ(zsdlelem_test_live(), live_);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  zsdlelem_outcome run(const std::string& body) { return zsdlelem_test_validate(tree_, body); }

  testkit_units units_{ZSDLELEM_TEST_UNITS};
  uint64_t heap_ = 0;
  std::vector<uint32_t> live_;
  zsdlelem_tree_object_t tree_ = 0;
};

std::string root(const std::string& children) { return "<zivaron-zsdl version=\"3.0\">" + children + "</zivaron-zsdl>"; }

// --- the element model ----------------------------------------------------------------

TEST_F(Zsdlelem, KindsAreReadFromTheHandleAlone) {
  EXPECT_EQ(zsdlelem_get_type(0), zsdlelem_kind_none);
  const ustring_object_t s = ustring_object_create();
  EXPECT_EQ(zsdlelem_get_type(s), zsdlelem_kind_none);
  ustring_object_destroy(s);
  EXPECT_EQ(zsdlelem_get_type(tree_), zsdlelem_kind_none);
  for (int32_t kind = zsdlelem_kind_first; kind < zsdlelem_kind_first + zsdlelem_kind_count; ++kind) {
    const rootclass_object_t h = internal_zsdlelem_object_create(kind);
    ASSERT_NE(h, 0u) << kind;
    EXPECT_EQ(zsdlelem_get_type(h), kind);
    ASSERT_EQ(internal_zsdlelem_object_destroy(kind, h), 1);
    EXPECT_EQ(zsdlelem_get_type(h), kind);  // a destroyed element keeps its kind
  }
}

TEST_F(Zsdlelem, EachPoolHoldsTwentyLargestDocuments) {
  const struct {
    int32_t kind;
    uint32_t capacity;
  } cases[] = {{2, 40},     {3, 2580},  {4, 2580},  {5, 2580}, {6, 2580},  {7, 660},  {8, 10260},
               {9, 2580},   {10, 40980}, {11, 660},  {12, 5140}, {13, 660},  {14, 2580}, {15, 660},
               {16, 2580},  {17, 2580}, {18, 40980}, {19, 2580}, {20, 1300}, {21, 660},  {22, 40},
               {23, 40},    {24, 660},  {25, 10260}, {26, 40},   {27, 340}};
  for (const auto& c : cases) EXPECT_EQ(zsdlelem_get_capacity(c.kind), c.capacity) << c.kind;
  EXPECT_EQ(zsdlelem_get_capacity(1), 0u);
  EXPECT_EQ(zsdlelem_get_capacity(28), 0u);

  // The 2581st live resimage cannot be made.
  std::vector<rootclass_object_t> made;
  const uint32_t before = zsdlelem_get_instance_count(zsdlelem_kind_resimage);
  for (uint32_t i = before; i < 2580; ++i) made.push_back(internal_zsdlelem_object_create(zsdlelem_kind_resimage));
  EXPECT_EQ(internal_zsdlelem_object_create(zsdlelem_kind_resimage), 0u);
  for (rootclass_object_t h : made) EXPECT_EQ(internal_zsdlelem_object_destroy(zsdlelem_kind_resimage, h), 1);
}

TEST_F(Zsdlelem, AnObjectNotValidatedAnswersNothing) {
  const rootclass_object_t set = internal_zsdlelem_object_create(zsdlelem_kind_setfilter);
  const rootclass_object_t file = internal_zsdlelem_object_create(zsdlelem_kind_file);
  zsdlelem_setfilter_data_t data{};
  data.filter_count = 77;
  EXPECT_EQ(zsdlelem_setfilter_object_is(set), 1);
  EXPECT_EQ(zsdlelem_setfilter_get_data(set, &data), 0);
  EXPECT_EQ(data.filter_count, 77);
  EXPECT_EQ(zsdlelem_setfilter_get_att_filterid_ref(set), 0u);
  EXPECT_EQ(zsdlelem_setfilter_get_child_count(set), -1);
  EXPECT_EQ(zsdlelem_setfilter_get_child(set, 0), 0u);
  EXPECT_EQ(zsdlelem_file_get_freetext_content_ref(file), 0u);
  // A handle of another kind is refused by every accessor of this one.
  EXPECT_EQ(zsdlelem_setrelief_object_is(set), 0);
  EXPECT_EQ(zsdlelem_setrelief_get_child_count(set), -1);
  internal_zsdlelem_object_destroy(zsdlelem_kind_setfilter, set);
  internal_zsdlelem_object_destroy(zsdlelem_kind_file, file);
  EXPECT_EQ(zsdlelem_setfilter_object_is(set), 0);
}

TEST_F(Zsdlelem, AbsentStringsReadEmptyAndRecordsSkipHandlesLeftZero) {
  // A merge as its own rules will leave it without its optional references.
  const rootclass_object_t merge = internal_zsdlelem_object_create(zsdlelem_kind_merge);
  const rootclass_object_t button = internal_zsdlelem_object_create(zsdlelem_kind_button);
  internal_zsdlelem_record(zsdlelem_kind_merge, merge)->status = zsdlelem_status_validated;
  internal_zsdlelem_record(zsdlelem_kind_button, button)->status = zsdlelem_status_validated;
  const ustring_object_t filterref = zsdlelem_merge_get_att_filterref_ref(merge);
  ASSERT_NE(filterref, 0u);
  EXPECT_EQ(ustring_length(filterref), 0);
  zsdlelem_merge_data_t data{};
  data.opacity = 5;
  EXPECT_EQ(zsdlelem_merge_get_data(merge, &data), 1);
  EXPECT_EQ(data.opacity, 0);
  EXPECT_EQ(zsdlelem_merge_get_data(merge, nullptr), 0);
  int32_t scheme = 0;
  const ustring_object_t uri = zsdlelem_button_get_att_uri_ref(button, &scheme);
  EXPECT_EQ(ustring_length(uri), 0);
  EXPECT_EQ(scheme, 400);
  EXPECT_EQ(zsdlelem_button_get_att_uri_ref(button, nullptr), 0u);
  zsdlelem_button_data_t b{};
  EXPECT_EQ(zsdlelem_button_get_data(button, &b), 1);
  EXPECT_EQ(b.uri_scheme, 400);
  // A string field that is not a string fails the copy.
  b.uri = button;
  EXPECT_EQ(zsdlelem_button_get_data(button, &b), 0);
  internal_zsdlelem_object_destroy(zsdlelem_kind_merge, merge);
  internal_zsdlelem_object_destroy(zsdlelem_kind_button, button);
}

// --- the document and the root's children ------------------------------------------------

// What a case expects; fields left empty or 0 are not compared, the code always is.
struct expect {
  int32_t code;
  int32_t line = 0, column = 0;
  std::string element = "", attribute = "", value = "", child = "";
  int32_t limit = 0, count = 0;
};

void check(const zsdlelem_outcome& o, const expect& e, const std::string& label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(o.code, e.code);
  if (e.line != 0) EXPECT_EQ(o.line, e.line);
  if (e.column != 0) EXPECT_EQ(o.column, e.column);
  if (!e.element.empty()) EXPECT_EQ(o.element, e.element);
  if (!e.attribute.empty()) EXPECT_EQ(o.attribute, e.attribute);
  if (!e.value.empty()) EXPECT_EQ(o.value, e.value);
  if (!e.child.empty()) EXPECT_EQ(o.child, e.child);
  if (e.limit != 0 || e.count != 0) {
    EXPECT_EQ(o.limit, e.limit);
    EXPECT_EQ(o.count, e.count);
  }
}

const std::string filters = "<setfilter filterid=\"f\"><filter effect=\"negative\"/></setfilter>";
std::string reliefs(const std::string& id, int n) {
  return "<setrelief reliefid=\"" + id + "\">" + zsdlelem_test_repeat("<relief rpos=\"0,0\"/>", n) + "</setrelief>";
}

TEST_F(Zsdlelem, DocumentsAndTheirFirstViolation) {
  const struct {
    const char* label;
    std::string body;
    expect e;
  } cases[] = {
      {"empty root", "<zivaron-zsdl version=\"3.0\"/>", {0}},
      {"comments, PI and blanks around", "<!-- a -->\n<?pi x?>\n" + root("\n  <!-- b -->\n") + "\n<!-- c -->", {0}},
      {"root in capitals", "<Zivaron-zsdl version=\"3.0\"/>", {9999, 2, 1}},
      {"other root", "<zsdl/>", {9999, 2, 1}},
      {"version 3.00", "<zivaron-zsdl version=\"3.00\"/>", {104, 2, 23, "zivaron_zsdl", "version", "3.00"}},
      {"version 3", "<zivaron-zsdl version=\"3\"/>", {104, 2, 23, "zivaron_zsdl", "version", "3"}},
      {"version with a space", "<zivaron-zsdl version=\" 3.0\"/>", {104, 2, 23, "zivaron_zsdl", "version", " 3.0"}},
      {"no version", "\n<zivaron-zsdl/>", {30017, 3, 1, "zivaron_zsdl", "version"}},
      {"unknown attribute before the missing version", "<zivaron-zsdl lang=\"x\"/>",
       {9996, 2, 20, "zivaron_zsdl", "lang", "x"}},
      {"unknown attribute after version", "<zivaron-zsdl version=\"3.0\" lang=\"en\"/>",
       {9996, 2, 34, "zivaron_zsdl", "lang", "en"}},
      {"CDATA in the root", root("\n<![CDATA[x]]>"), {9984, 3, 1, "zivaron_zsdl", "", "", "CDATA section"}},
      {"PI in the root", root("\n<?pi x?>"), {9984, 3, 1, "zivaron_zsdl", "", "", "Processing instruction"}},
      {"text in the root", root("\n  word"), {204, 2, 0, "zivaron_zsdl", "", "", "Text"}},
      {"Layer in capitals", root("\n<Layer/>"), {9983, 3, 1, "zivaron_zsdl", "", "", "Layer"}},
      {"unknown element", root("<picture/>"), {9983, 2, 0, "zivaron_zsdl", "", "", "picture"}},
      {"a kind not validated yet", root("\n<layer/>"), {220099, 3, 1, "layer"}},
      {"forward reference", root("\n<next delay=\"5\" fileref=\"later\"/>"),
       {9986, 3, 25, "next", "fileref", "later"}},
      {"a set as the root", filters, {9999, 2, 1}},
      {"identifier reused by another kind", root(filters + "\n" + reliefs("f", 1)),
       {30014, 3, 21, "setrelief", "reliefid", "f"}},
      {"identifier reused by the same kind", root(reliefs("r", 1) + "\n" + reliefs("r", 1)),
       {30014, 3, 21, "setrelief", "reliefid", "r"}},
      {"identifiers differing in case are two", root("<setfilter filterid=\"Img\"><filter effect=\"negative\"/></setfilter>" +
                                                      reliefs("img", 1)),
       {0}},
      {"set without identifier", root("\n<setfilter><filter effect=\"negative\"/></setfilter>"),
       {30017, 3, 1, "setfilter", "filterid"}},
      {"unknown attribute before children", root("<setfilter filterid=\"f\" x=\"1\"/>"), {9996, 2, 0, "setfilter", "x", "1"}},
      {"setfilter with nine filters",
       root("\n<setfilter filterid=\"f\">" + zsdlelem_test_repeat("<filter effect=\"negative\"/>", 9) + "</setfilter>"),
       {9992, 3, 1, "setfilter", "", "", "filter", 8, 9}},
      {"setfilter with none", root("\n<setfilter filterid=\"f\"/>"), {9993, 3, 1, "setfilter", "", "", "filter", 1, 0}},
      {"setrelief with five", root("\n" + reliefs("r", 5)), {9992, 3, 1, "setrelief", "", "", "relief", 4, 5}},
      {"shadow in a setrelief", root("<setrelief reliefid=\"r\">\n<shadow rpos=\"0,0\"/></setrelief>"),
       {9983, 3, 1, "setrelief", "", "", "shadow"}},
      {"text between reliefs", root("<setrelief reliefid=\"r\"><relief rpos=\"0,0\"/>\nx<relief rpos=\"0,0\"/></setrelief>"),
       {204, 2, 0, "setrelief", "", "", "Text"}},
      {"text in a relief", root("<setrelief reliefid=\"r\"><relief rpos=\"0,0\">x</relief></setrelief>"),
       {204, 2, 0, "relief", "", "", "Text"}},
      {"element in a filter", root("<setfilter filterid=\"f\"><filter effect=\"negative\"><b/></filter></setfilter>"),
       {9983, 2, 0, "filter", "", "", "b"}},
      {"thirty-three setfilters",
       "\n<zivaron-zsdl version=\"3.0\">" + [] {
         std::string out;
         for (int i = 0; i < 33; ++i) out += "<setfilter filterid=\"f" + std::to_string(i) + "\"><filter effect=\"negative\"/></setfilter>";
         return out;
       }() + "</zivaron-zsdl>",
       {9992, 3, 1, "zivaron_zsdl", "", "", "setfilter", 32, 33}},
      {"resmerge size too wide", root("<resmerge resid=\"m\" size=\"641,1\"/>"), {116, 2, 0, "resmerge", "size", "641,1"}},
      {"resmerge without size", root("\n<resmerge resid=\"m\"/>"), {30017, 3, 1, "resmerge", "size"}},
      {"resmerge without merges", root("\n<resmerge resid=\"m\" size=\"1,1\"/>"), {9993, 3, 1, "resmerge", "", "", "merge", 1, 0}},
      {"resmerge with a merge", root("<resmerge resid=\"m\" size=\"1,1\">\n<merge/></resmerge>"), {220099, 3, 1, "merge"}},
      {"next delay 4", root("<next delay=\"4\" fileref=\"f\"/>"), {115, 2, 0, "next", "delay", "4"}},
      {"next delay 86401", root("<next delay=\"86401\"/>"), {116, 2, 0, "next", "delay", "86401"}},
      {"next delay 05", root("<next delay=\"05\"/>"), {102, 2, 0, "next", "delay", "05"}},
      {"next delay +5", root("<next delay=\"+5\"/>"), {102, 2, 0, "next", "delay", "+5"}},
      {"next delay with a space", root("<next delay=\" 5\"/>"), {102, 2, 0, "next", "delay", " 5"}},
      {"next delay empty", root("<next delay=\"\"/>"), {101, 2, 0, "next", "delay"}},
      {"next delay 86400 passes", root("<next delay=\"86400\" fileref=\"f\"/>"), {9986, 2, 0, "next", "fileref", "f"}},
      {"next without delay", root("\n<next/>"), {30017, 3, 1, "next", "delay"}},
      {"redirect without file", root("<redirect fileref=\"a-b\"/>"), {103, 2, 0, "redirect", "fileref", "a-b"}},
      {"session remember in capitals", root("<session remember=\"ON\" dataref=\"d\"/>"),
       {117, 2, 0, "session", "remember", "ON"}},
      {"session with an empty dataref", root("<session dataref=\"\" remember=\"on\"/>"), {9986, 2, 0, "session", "dataref", ""}},
  };
  for (const auto& c : cases) check(run(c.body.rfind("<", 0) == 0 || c.body[0] == '\n' ? c.body : root(c.body)), c.e, c.label);
}

}  // namespace
