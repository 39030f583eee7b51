#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elemva/elemva.h"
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

// --- attribute value rules ----------------------------------------------------------------

struct rule_case {
  const char* rule_name;
  zsdlelem_att_rule rule;
  const char* value;
  int32_t code;                       // 0: accepted
  std::vector<int32_t> words = {};    // the parsed words when accepted
  const char* text = nullptr;         // the parsed string when accepted
};

#define R(name) #name, internal_zsdlelem_validate_att_##name

TEST_F(Zsdlelem, ValueRulesAcceptConvertAndRefuse) {
  const std::string id24(24, 'a');
  const std::string id25(25, 'a');
  const rule_case cases[] = {
      {R(resid), id24.c_str(), 0, {}, id24.c_str()},
      {R(resid), id25.c_str(), 108},
      {R(resid), "", 101},
      {R(resid), " ", 103},
      {R(resid), "a b", 103},
      {R(resid), "a-b", 103},
      {R(resid), "\xc3\xa9", 103},
      {R(key), "a-b_9", 0, {}, "a-b_9"},
      {R(key), "a b", 103},
      {R(fileref), "", 101},
      {R(filterref), "", 0, {}, "before"},  // no reference: nothing written
      {R(filterref), "  ", 0, {}, "before"},
      {R(filterref), "a b", 103},
      {R(filterref), "Img", 0, {}, "Img"},
      {R(size), "640,480", 0, {640, 480}},
      {R(size), "1,1", 0, {1, 1}},
      {R(size), "641,1", 116},
      {R(size), "0,5", 115},
      {R(size), "5,0", 115},
      {R(size), ",5", 102},
      {R(size), "5,", 102},
      {R(size), " 5,6", 102},
      {R(size), "5, 6", 102},
      {R(size), "05,6", 102},
      {R(size), "+5,6", 102},
      {R(size), "0,5,6", 102},
      {R(size), "700,0", 116},
      {R(size), "", 101},
      {R(size), " ", 102},
      {R(pos), "-640,-480", 0, {-640, -480}},
      {R(pos), "1280,960", 0, {1280, 960}},
      {R(pos), "-641,0", 115},
      {R(pos), "-0,0", 102},
      {R(rpos), "65,0", 116},
      {R(blur), "33,0", 116},
      {R(blur), "0,-1", 115},
      {R(opacity), "100", 0, {100}},
      {R(opacity), "101", 116},
      {R(opacity), "-1", 115},
      {R(opacity), "", 101},
      {R(opacity), " ", 101},
      {R(opacity), "1.5", 102},
      {R(opacity), "007", 102},
      {R(opacity), "2147483648", 102},
      {R(opacity), "-2147483647", 115},
      {R(opacity), "-2147483648", 102},
      {R(thick), "0", 115},
      {R(thick), "64", 0, {64}},
      {R(adjust), "-100", 0, {-100}},
      {R(linespace), "-101", 115},
      {R(angle), "-180", 0, {-180}},
      {R(angle), "181", 116},
      {R(sharpness), "9", 116},
      {R(level), "-101", 115},
      {R(tolerance), "-1", 115},
      {R(tolerance), "101", 116},
      {R(delay), "5", 0, {5}},
      {R(delay), "86400", 0, {86400}},
      {R(delay), "  ", 101},
      {R(color), "#A0b1C2", 0, {160, 177, 194}},
      {R(color), "A0b1C2", 102},
      {R(color), "#A0b1C", 102},
      {R(color), "#A0b1CG", 102},
      {R(color), "#A0b1C22", 102},
      {R(color), "", 101},
      {R(align), "left-top", 0, {100}},
      {R(align), "right-bottom", 0, {108}},
      {R(align), "Left-top", 117},
      {R(align), " left-top", 117},
      {R(align), "", 101},
      {R(combine), "inter", 0, {303}},
      {R(flip), "xydir", 0, {803}},
      {R(talign), "justify", 0, {1803}},
      {R(vstyle), "upright", 0, {2102}},
      {R(effect), "alphatoluma", 0, {511}},
      {R(effect), "Light", 117},
      {R(effect), "", 101},
      {R(remember), "on", 0, {1}},
      {R(remember), "off", 0, {0}},
      {R(remember), "ON", 117},
      {R(version), "3.0", 0, {}, "3.0"},
      {R(version), "3.0 ", 104},
  };
  const zsdlerr_object_t err = zsdlerr_object_create();
  const ustring_object_t parsed = ustring_object_create();
  for (const rule_case& c : cases) {
    SCOPED_TRACE(std::string(c.rule_name) + " \"" + c.value + "\"");
    zsdlerr_clear(err);
    xmltest_set(parsed, "before");
    int32_t words[3] = {-7, -7, -7};
    zsdlelem_att_value_t slot{words, parsed};
    const std::vector<uint32_t> value = xmltest_code_points(c.value);
    xmlnode_attribute_view_t att{};
    att.value = {value.data(), static_cast<uint32_t>(value.size())};
    const int ok = c.rule(&slot, &att, err);
    EXPECT_EQ(zsdlerr_error_raised(err), 0);  // rules set the code and leave raising to the element
    int32_t code = 0;
    zsdlerr_get_error_info(err, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr,
                           nullptr, nullptr);
    if (c.code != 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(words[0], -7);
      EXPECT_EQ(zsdlelem_test_text(parsed), "before");
      continue;
    }
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(code, zsdlerr_no_error);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(words[i], c.words[i]) << i;
    if (c.text != nullptr) {
      EXPECT_EQ(zsdlelem_test_text(parsed), c.text);
    }
  }
  ustring_object_destroy(parsed);
  zsdlerr_object_destroy(err);
}

TEST_F(Zsdlelem, NumbersReadAsTheValueCheckersReadThem) {
  const char* values[] = {"0", "-0", "00", "07", "-07", "-", "5", "-5", "2147483647", "2147483648", "-2147483648",
                          "-2147483649", "12345678901", "+1", " 1", "1 ", "1.0", "99999999999", "-1234567890"};
  const ustring_object_t s = ustring_object_create();
  for (const char* v : values) {
    xmltest_set(s, v);
    const std::vector<uint32_t> cps = xmltest_code_points(v);
    int32_t ours = 0, theirs = 0, position = 0;
    const bool mine = internal_zsdlelem_parse_number(cps.data(), static_cast<uint32_t>(cps.size()), &ours);
    EXPECT_EQ(mine, elemva_value_is_num(s, &theirs, &position) == 1) << v;
    if (mine) {
      EXPECT_EQ(ours, theirs) << v;
    }
  }
  ustring_object_destroy(s);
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
  if (e.line != 0) {
    EXPECT_EQ(o.line, e.line);
  }
  if (e.column != 0) {
    EXPECT_EQ(o.column, e.column);
  }
  if (!e.element.empty()) {
    EXPECT_EQ(o.element, e.element);
  }
  if (!e.attribute.empty()) {
    EXPECT_EQ(o.attribute, e.attribute);
  }
  if (!e.value.empty()) {
    EXPECT_EQ(o.value, e.value);
  }
  if (!e.child.empty()) {
    EXPECT_EQ(o.child, e.child);
  }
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
      {"layer without identifier", root("\n<layer/>"), {30017, 3, 1, "layer", "layerid"}},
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
      {"merge without resource", root("<resmerge resid=\"m\" size=\"1,1\">\n<merge/></resmerge>"), {30017, 3, 1, "merge", "resref"}},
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
      // Blank passes the syntax of an optional reference and is then looked up as written.
      {"session with a blank dataref", root("<session dataref=\"  \" remember=\"on\"/>"),
       {9986, 2, 0, "session", "dataref", "  "}},
  };
  for (const auto& c : cases) check(run(c.body.rfind("<", 0) == 0 || c.body[0] == '\n' ? c.body : root(c.body)), c.e, c.label);
}

// --- effect sets ---------------------------------------------------------------------------------

TEST_F(Zsdlelem, EachEffectRequiresItsAttributesAndRefusesTheOthers) {
  const char* effects[] = {"light",    "contrast", "saturation", "hue",       "solarize",    "addcolor",
                           "mixcolor", "negative", "lumakey",    "chromakey", "lumatoalpha", "alphatoluma"};
  // Which of level, angle, tolerance and color each effect requires.
  const char* required[] = {"L", "L", "L", "A", "L", "LC", "LC", "", "TC", "TC", "", ""};
  const struct {
    char letter;
    const char* name;
    const char* value;
  } attributes[] = {{'L', "level", "10"}, {'A', "angle", "90"}, {'T', "tolerance", "20"}, {'C', "color", "#FF0000"}};
  const auto filter = [&](int e, int toggled) {
    std::string f = "<filter effect=\"" + std::string(effects[e]) + "\"";
    for (int a = 0; a < 4; ++a) {
      const bool wanted = std::string(required[e]).find(attributes[a].letter) != std::string::npos;
      if (wanted != (a == toggled)) f += std::string(" ") + attributes[a].name + "=\"" + attributes[a].value + "\"";
    }
    return root("<setfilter filterid=\"s\">\n" + f + "/></setfilter>");
  };
  for (int e = 0; e < 12; ++e) {
    check(run(filter(e, -1)), {0}, effects[e]);
    for (int a = 0; a < 4; ++a) {
      const bool wanted = std::string(required[e]).find(attributes[a].letter) != std::string::npos;
      const std::string label = std::string(effects[e]) + " toggling " + attributes[a].name;
      const zsdlelem_outcome o = run(filter(e, a));
      // A missing attribute is placed at the element, a refused one at its name.
      check(o, {wanted ? 30018 : 30019, 3, wanted ? 1 : 0, "filter", attributes[a].name, wanted ? "" : attributes[a].value},
            label);
      EXPECT_EQ(o.related_attribute, "effect") << label;
      EXPECT_EQ(o.related_value, effects[e]) << label;
    }
  }
  // The value's own rule comes before the effect's: hue with angle 181.
  check(run(root("<setfilter filterid=\"s\"><filter effect=\"hue\" angle=\"181\"/></setfilter>")),
        {116, 2, 0, "filter", "angle", "181"}, "angle 181");
  // The first attribute in slot order is reported: lumakey with a level too.
  check(run(root("<setfilter filterid=\"s\"><filter color=\"#000000\" level=\"1\" effect=\"lumakey\" tolerance=\"2\"/></setfilter>")),
        {30019, 0, 0, "filter", "level", "1"}, "lumakey with a level");
  check(run(root("<setfilter filterid=\"s\"><filter level=\"1\"/></setfilter>")), {30017, 0, 0, "filter", "effect"},
        "no effect");
}

TEST_F(Zsdlelem, ReliefsAndShadowsTakeTheirDefaultsAndReadBack) {
  const std::string doc = root(
      "<setrelief reliefid=\"r\"><relief rpos=\"3,3\"/><relief rpos=\"-1,2\" color=\"#010203\" blur=\"4,5\" "
      "opacity=\"6\"/></setrelief>"
      "<setshadow shadowid=\"s\"><shadow rpos=\"-2,5\"/></setshadow>"
      "<setfilter filterid=\"f\"><filter effect=\"mixcolor\" level=\"-100\" color=\"#a0B1c2\"/></setfilter>");
  ASSERT_EQ(run(doc).code, 0);
  const zsdlelem_element_object_t top = zsdlelem_tree_explore_root(tree_);
  ASSERT_NE(top, 0u);
  EXPECT_EQ(zsdlelem_zivaron_zsdl_get_child_count(top), 3);
  zsdlelem_zivaron_zsdl_data_t rd{};
  rd.version = ustring_object_create();
  ASSERT_EQ(zsdlelem_zivaron_zsdl_get_data(top, &rd), 1);
  EXPECT_EQ(zsdlelem_test_text(rd.version), "3.0");
  ustring_object_destroy(rd.version);
  EXPECT_EQ(rd.setrelief_count, 1);
  EXPECT_EQ(rd.setshadow_count, 1);
  EXPECT_EQ(rd.setfilter_count, 1);
  EXPECT_EQ(rd.resimage_count + rd.layer_count + rd.file_count + rd.entry_count, 0);
  EXPECT_EQ(zsdlelem_zivaron_zsdl_get_child(top, 3), 0u);

  const zsdlelem_element_object_t reliefs = zsdlelem_zivaron_zsdl_get_child(top, 0);
  ASSERT_EQ(zsdlelem_get_type(reliefs), zsdlelem_kind_setrelief);
  EXPECT_EQ(zsdlelem_test_text(zsdlelem_setrelief_get_att_reliefid_ref(reliefs)), "r");
  EXPECT_EQ(zsdlelem_setrelief_get_child_count(reliefs), 2);
  EXPECT_EQ(zsdlelem_setrelief_get_child(reliefs, 2), 0u);
  zsdlelem_relief_data_t r{};
  ASSERT_EQ(zsdlelem_relief_get_data(zsdlelem_setrelief_get_child(reliefs, 0), &r), 1);
  EXPECT_EQ(std::vector<int>({r.rpos_x, r.rpos_y, r.color.red, r.color.green, r.color.blue, r.blur_x, r.blur_y, r.opacity}),
            std::vector<int>({3, 3, 255, 255, 255, 0, 0, 100}));
  ASSERT_EQ(zsdlelem_relief_get_data(zsdlelem_setrelief_get_child(reliefs, 1), &r), 1);
  EXPECT_EQ(std::vector<int>({r.rpos_x, r.rpos_y, r.color.red, r.color.green, r.color.blue, r.blur_x, r.blur_y, r.opacity}),
            std::vector<int>({-1, 2, 1, 2, 3, 4, 5, 6}));

  const zsdlelem_element_object_t shadows = zsdlelem_zivaron_zsdl_get_child(top, 1);
  zsdlelem_shadow_data_t sh{};
  ASSERT_EQ(zsdlelem_shadow_get_data(zsdlelem_setshadow_get_child(shadows, 0), &sh), 1);
  EXPECT_EQ(std::vector<int>({sh.rpos_x, sh.rpos_y, sh.color.red, sh.color.green, sh.color.blue, sh.blur_x, sh.blur_y, sh.opacity}),
            std::vector<int>({-2, 5, 0, 0, 0, 0, 0, 100}));
  // A relief is not a shadow.
  EXPECT_EQ(zsdlelem_shadow_get_data(zsdlelem_setrelief_get_child(reliefs, 0), &sh), 0);

  const zsdlelem_element_object_t set = zsdlelem_zivaron_zsdl_get_child(top, 2);
  zsdlelem_setfilter_data_t sd{};
  ASSERT_EQ(zsdlelem_setfilter_get_data(set, &sd), 1);  // string field 0: skipped
  EXPECT_EQ(sd.filter_count, 1);
  zsdlelem_filter_data_t f{};
  ASSERT_EQ(zsdlelem_filter_get_data(zsdlelem_setfilter_get_child(set, 0), &f), 1);
  EXPECT_EQ(std::vector<int>({f.effect, f.level, f.angle, f.tolerance, f.color.red, f.color.green, f.color.blue}),
            std::vector<int>({506, -100, 0, 0, 160, 177, 194}));

  // The sets know every identifier and the element that defined it.
  const ustring_object_t id = ustring_object_create();
  xmltest_set(id, "r");
  EXPECT_EQ(idset_get_registered_object(zsdlelem_tree_get_reliefid_set_ref(tree_), id), reliefs);
  EXPECT_EQ(idset_get_registered_object(zsdlelem_tree_get_global_ids_ref(tree_), id), reliefs);
  EXPECT_EQ(idset_get_count(zsdlelem_tree_get_global_ids_ref(tree_)), 3);
  ustring_object_destroy(id);
}

// --- trees ------------------------------------------------------------------------------------------

const std::string rich = root(
    "<!-- sets -->\n<setfilter filterid=\"f\"><filter effect=\"light\" level=\"5\"/><filter effect=\"hue\" angle=\"-5\"/>"
    "</setfilter>\n<setrelief reliefid=\"r\"><relief rpos=\"1,1\" blur=\"2,2\"/></setrelief>\n"
    "<setshadow shadowid=\"s\"><shadow rpos=\"1,1\" opacity=\"50\"/><shadow rpos=\"0,0\"/></setshadow>\n");

TEST_F(Zsdlelem, ATreeFailingAtItsSeventhSetLeavesNothing) {
  std::vector<idset_object_t> sets;
  for (idset_object_t s; (s = idset_object_create()) != 0;) sets.push_back(s);
  for (int i = 0; i < 6; ++i) {
    idset_object_destroy(sets.back());
    sets.pop_back();
  }
  EXPECT_EQ(zsdlelem_tree_object_create(), 0u);
  // The six sets it made are free again.
  for (int i = 0; i < 6; ++i) {
    sets.push_back(idset_object_create());
    EXPECT_NE(sets.back(), 0u);
  }
  EXPECT_EQ(idset_object_create(), 0u);
  for (idset_object_t s : sets) idset_object_destroy(s);
}

TEST_F(Zsdlelem, TreesAnswerOnlyOnceValidated) {
  EXPECT_EQ(zsdlelem_tree_object_is(tree_), 1);
  EXPECT_EQ(zsdlelem_tree_explore_root(tree_), 0u);
  using set_ref = rootclass_object_t (*)(zsdlelem_tree_object_t);
  const set_ref refs[] = {zsdlelem_tree_get_butid_set_ref,   zsdlelem_tree_get_global_ids_ref,
                          zsdlelem_tree_get_dataid_set_ref,  zsdlelem_tree_get_entryid_set_ref,
                          zsdlelem_tree_get_fileid_set_ref,  zsdlelem_tree_get_filterid_set_ref,
                          zsdlelem_tree_get_fontid_set_ref,  zsdlelem_tree_get_layid_set_ref,
                          zsdlelem_tree_get_reliefid_set_ref, zsdlelem_tree_get_resid_set_ref,
                          zsdlelem_tree_get_shadowid_set_ref};
  for (set_ref f : refs) EXPECT_EQ(f(tree_), 0u);
  ASSERT_EQ(run(rich).code, 0);
  for (set_ref f : refs) EXPECT_EQ(idset_object_is(f(tree_)), 1);
  const std::vector<uint32_t> first = zsdlelem_test_live();
  EXPECT_EQ(first[zsdlelem_kind_filter - 2], live_[zsdlelem_kind_filter - 2] + 2);

  // A second document replaces the first one's elements.
  ASSERT_EQ(run(root(filters)).code, 0);
  std::vector<uint32_t> second = live_;
  second[zsdlelem_kind_zivaron_zsdl - 2] += 1;
  second[zsdlelem_kind_setfilter - 2] += 1;
  second[zsdlelem_kind_filter - 2] += 1;
  EXPECT_EQ(zsdlelem_test_live(), second);

  // A failed one keeps nothing and answers nothing.
  const zsdlelem_element_object_t old_root = zsdlelem_tree_explore_root(tree_);
  EXPECT_EQ(run(rich + "").code, 0);
  EXPECT_EQ(run(root(filters + reliefs("r", 4) + "<setshadow shadowid=\"s\"/>")).code, 9993);
  EXPECT_EQ(zsdlelem_test_live(), live_);
  EXPECT_EQ(zsdlelem_tree_explore_root(tree_), 0u);
  for (set_ref f : refs) EXPECT_EQ(f(tree_), 0u);
  EXPECT_EQ(zsdlelem_zivaron_zsdl_get_child_count(old_root), -1);
  EXPECT_EQ(zsdlelem_tree_clear(tree_), 1);
  EXPECT_EQ(zsdlelem_tree_clear(0), 0);
}

TEST_F(Zsdlelem, ValidateRefusesBadArgumentsWithoutTouchingTheRecord) {
  const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + root(""));
  const zsdlerr_object_t err = zsdlerr_object_create();
  const ustring_object_t s = ustring_object_create();
  EXPECT_EQ(zsdlelem_tree_validate(0, doc, err), 0);
  EXPECT_EQ(zsdlelem_tree_validate(tree_, s, err), 0);
  EXPECT_EQ(zsdlelem_tree_validate(tree_, doc, s), 0);
  EXPECT_EQ(zsdlerr_error_raised(err), 0);
  EXPECT_EQ(zsdlelem_tree_validate(tree_, doc, err), 1);
  EXPECT_EQ(zsdlerr_error_raised(err), 0);
  ustring_object_destroy(s);
  zsdlerr_object_destroy(err);
  xmltree_object_destroy(doc);
}

// Nodes the parser never puts beside the root, linked there by hand.
TEST_F(Zsdlelem, NodesBesideTheRoot) {
  const struct {
    int32_t type;
    const char* text;
    int32_t code;
  } cases[] = {{xmlnode_type_text, " \n\t", 0},
               {xmlnode_type_comment, "x", 0},
               {xmlnode_type_text, " x", 9997},
               {xmlnode_type_cdata, "x", 9998}};
  for (const auto& c : cases) {
    const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + root(""));
    ASSERT_NE(doc, 0u);
    const xmlnode_object_t node = xmlnode_object_create();
    const xmlsource_pos_t start{7, 3}, end{7, 9};
    const std::vector<uint32_t> cps = xmltest_code_points(c.text);
    const xmlnode_text_view_t text{{cps.data(), static_cast<uint32_t>(cps.size())}, start, end};
    ASSERT_EQ(xmlnode_init(node, c.type, 0, &start, &end), 1);
    ASSERT_EQ(xmlnode_fill_item(node, nullptr, &text, nullptr, 0), 1);
    ASSERT_EQ(xmlnode_link_child(xmltree_explore(doc), node), 1);
    const zsdlerr_object_t err = zsdlerr_object_create();
    EXPECT_EQ(zsdlelem_tree_validate(tree_, doc, err), c.code == 0 ? 1 : 0) << c.text;
    const zsdlelem_outcome o = zsdlelem_test_outcome(err);
    EXPECT_EQ(o.code, c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(std::vector<int32_t>({o.line, o.column, o.end_line, o.end_column}), std::vector<int32_t>({7, 3, 7, 9}));
      EXPECT_EQ(o.element, "");
    }
    zsdlerr_object_destroy(err);
    xmltree_object_destroy(doc);
    xmlnode_object_destroy(node);
  }
}

// A clear that fails keeps its object: the pool does not get the slot back
// until the object can be cleared.
TEST_F(Zsdlelem, AFailedClearLeavesItsObjectAllocated) {
  ASSERT_EQ(run(root(filters)).code, 0);
  const zsdlelem_element_object_t set = zsdlelem_zivaron_zsdl_get_child(zsdlelem_tree_explore_root(tree_), 0);
  ASSERT_EQ(ustring_object_destroy(zsdlelem_setfilter_get_att_filterid_ref(set)), 1);
  EXPECT_EQ(zsdlelem_tree_clear(tree_), 1);
  EXPECT_EQ(zsdlelem_setfilter_object_is(set), 1);
  EXPECT_EQ(zsdlelem_get_instance_count(zsdlelem_kind_setfilter), live_[zsdlelem_kind_setfilter - 2] + 1);
  EXPECT_EQ(zsdlelem_get_instance_count(zsdlelem_kind_filter), live_[zsdlelem_kind_filter - 2]);
  // Given a string again, it clears and goes.
  const internal_kind_def& k = internal_zsdlelem_kind(zsdlelem_kind_setfilter);
  internal_element* e = internal_zsdlelem_record(zsdlelem_kind_setfilter, set);
  internal_strings(e, k, internal_zsdlelem_layout(zsdlelem_kind_setfilter))[0] = ustring_object_create();
  EXPECT_EQ(internal_zsdlelem_setfilter_object_destroy(set), 1);
}

// Every allocation of a validation failing in turn: an internal code, never a
// crash, nothing kept.
TEST_F(Zsdlelem, AllocationFailuresGiveInternalCodes) {
  const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + rich);
  ASSERT_NE(doc, 0u);
  const zsdlerr_object_t err = zsdlerr_object_create();
  bool reached_the_end = false;
  uint32_t n = 1;
  for (; n < 2000 && !reached_the_end; ++n) {
    zsdlerr_clear(err);
    callmem_test_fail_nth(n);
    const int ok = zsdlelem_tree_validate(tree_, doc, err);
    reached_the_end = callmem_test_fail_pending() == 1;
    callmem_test_fail_nth(0);
    const zsdlelem_outcome o = zsdlelem_test_outcome(err);
    if (ok) {
      EXPECT_EQ(o.code, 0) << n;
    } else {
      EXPECT_GE(o.code, 220000) << n;
      EXPECT_LT(o.code, 220200) << n;
      EXPECT_EQ(zsdlelem_test_live(), live_) << n;
    }
    EXPECT_EQ(zsdlelem_tree_clear(tree_), 1);
  }
  EXPECT_TRUE(reached_the_end);
  EXPECT_GT(n, 20u);  // the document takes many allocations; each was refused once
  zsdlerr_object_destroy(err);
  xmltree_object_destroy(doc);
}

// Text content is kept with its pieces, so a place in the joined text is
// found again in the document.
TEST_F(Zsdlelem, TextContentKeepsItsPlaces) {
  const struct {
    const char* body;
    int32_t code;
    const char* content;
    std::vector<std::vector<int32_t>> places;  // index, line, column
  } cases[] = {
      {"<data key=\"k\">ab<!--c-->\ncd</data>", 0, "ab\ncd", {{0, 2, 15}, {1, 2, 16}, {2, 2, 25}, {3, 3, 1}, {5, 3, 3}}},
      {"<data key=\"k\">\n  x</data>", 0, "\n  x", {{0, 2, 15}, {3, 3, 3}}},
      {"<data key=\"k\"></data>", 0, "", {}},
      {"<data key=\"k\">a<b/></data>", 9983, "", {}},
      {"<data key=\"k\">a<?pi x?></data>", 9984, "", {}},
  };
  const ustring_object_t name = ustring_object_create();
  const ustring_object_t value = ustring_object_create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + c.body);
    ASSERT_NE(doc, 0u);
    const zsdlerr_object_t err = zsdlerr_object_create();
    internal_ctx ctx{nullptr, err, name, value};
    const rootclass_object_t data = internal_zsdlelem_object_create(zsdlelem_kind_data);
    internal_element* e = internal_zsdlelem_record(zsdlelem_kind_data, data);
    EXPECT_EQ(internal_zsdlelem_read_content(ctx, zsdlelem_kind_data, e, xmltree_explore_root(doc)), c.code == 0 ? 1 : 0);
    EXPECT_EQ(zsdlelem_test_outcome(err).code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(zsdlelem_test_text(e->content), c.content);
      for (const auto& p : c.places) {
        xmlsource_pos_t pos{};
        ASSERT_EQ(internal_zsdlelem_content_pos(e, p[0], &pos), 1) << p[0];
        EXPECT_EQ(std::vector<int32_t>({pos.line, pos.column}), std::vector<int32_t>({p[1], p[2]})) << p[0];
      }
      xmlsource_pos_t pos{};
      EXPECT_EQ(internal_zsdlelem_content_pos(e, static_cast<int32_t>(std::string(c.content).size()) + 1, &pos), 0);
    }
    EXPECT_EQ(internal_zsdlelem_object_destroy(zsdlelem_kind_data, data), 1);
    zsdlerr_object_destroy(err);
    xmltree_object_destroy(doc);
  }
  // A piece table or a text that cannot grow gives its internal code.
  const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + "<data key=\"k\">ab<!--c-->cd</data>");
  ASSERT_NE(doc, 0u);
  bool reached_the_end = false;
  for (uint32_t n = 1; n < 100 && !reached_the_end; ++n) {
    const zsdlerr_object_t err = zsdlerr_object_create();
    internal_ctx ctx{nullptr, err, name, value};
    const rootclass_object_t data = internal_zsdlelem_object_create(zsdlelem_kind_data);
    callmem_test_fail_nth(n);
    const int ok = internal_zsdlelem_read_content(ctx, zsdlelem_kind_data, internal_zsdlelem_record(zsdlelem_kind_data, data),
                                                  xmltree_explore_root(doc));
    reached_the_end = callmem_test_fail_pending() == 1;
    callmem_test_fail_nth(0);
    const int32_t code = zsdlelem_test_outcome(err).code;
    EXPECT_TRUE(ok ? code == 0 : (code == 220079 || code == 220080)) << n << ' ' << code;
    EXPECT_EQ(internal_zsdlelem_object_destroy(zsdlelem_kind_data, data), 1);
    zsdlerr_object_destroy(err);
  }
  EXPECT_TRUE(reached_the_end);
  xmltree_object_destroy(doc);
  ustring_object_destroy(name);
  ustring_object_destroy(value);
}

// --- documents that try to exhaust the pools ----------------------------------------------------

TEST_F(Zsdlelem, KindsAreRefusedWhenTheirLimitIsMet) {
  // 3,000 reliefs in 750 sets: refused at the 33rd set, not after the walk.
  std::string sets;
  for (int i = 0; i < 750; ++i) sets += reliefs("r" + std::to_string(i), 4);
  check(run(root("\n" + sets)), {9992, 2, 1, "zivaron_zsdl", "", "", "setrelief", 32, 33}, "750 setreliefs");
  // The same 3,000 in one set: refused at the fifth.
  check(run(root("\n" + reliefs("r", 3000))), {9992, 3, 1, "setrelief", "", "", "relief", 4, 5}, "3000 reliefs");
  EXPECT_EQ(zsdlelem_test_live(), live_);
}

}  // namespace

// --- resources ----------------------------------------------------------------------------------

namespace resources {

// An attribute that another one's value requires or refuses: the code, the
// attribute named, the deciding attribute as written (empty when absent), and
// the place (a refused attribute's name, or the element).
struct presence_case {
  std::string element;
  int32_t code;
  std::string attribute = "", related = "", related_value = "";
};

const std::string file = "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>";
const std::string image = "<resimage resid=\"i\" size=\"10,10\" fileref=\"f\"";
const std::string pixels = "<respixels resid=\"p\" size=\"2,1\" columns=\"2\" rows=\"1\"";
const std::string draw = "<resdraw resid=\"d\" size=\"5,5\"";
const std::string path = "<respath resid=\"q\" size=\"5,5\"";

}  // namespace resources

TEST_F(Zsdlelem, ResourceAttributesDecidedByOthers) {
  using namespace resources;
  const presence_case cases[] = {
      {image + " selection=\"extract\"/>", 30018, "bounds", "selection", "extract"},
      {image + " bounds=\"0,0,5,5\"/>", 30019, "bounds"},
      {image + " selection=\"entire\" bounds=\"0,0,5,5\"/>", 30019, "bounds", "selection", "entire"},
      {image + " selection=\"extract\" bounds=\"0,0,1024,1024\"/>", 0},
      {image + " aspect=\"tile\" adjust=\"5\"/>", 30019, "adjust", "aspect", "tile"},
      {image + " adjust=\"5\" aspect=\"spread\"/>", 30019, "adjust", "aspect", "spread"},
      {image + " aspect=\"zoom\" adjust=\"5\"/>", 0},
      {image + " aspect=\"zoom\" origin=\"1,1\"/>", 30019, "origin", "aspect", "zoom"},
      {image + " origin=\"1,1\"/>", 30019, "origin"},
      {image + " aspect=\"tile\" origin=\"1023,1023\"/>", 0},
      {pixels + " pix=\"rgb\" color=\"#000000\">#000000;#000000</respixels>", 30019, "color", "pix", "rgb"},
      {pixels + " pix=\"a\" color=\"#010203\">#00;#ff</respixels>", 0},
      {pixels + " pix=\"rgb\">#000000;#000000</respixels>", 0},  // the default colour is not given
      {pixels + " pix=\"ya\" alpha=\"#80\">#0000;#0000</respixels>", 30019, "alpha", "pix", "ya"},
      {pixels + " pix=\"rgba\" alpha=\"#80\">#00000000;#00000000</respixels>", 30019, "alpha", "pix", "rgba"},
      {pixels + " pix=\"y\" alpha=\"#80\">#00;#00</respixels>", 0},
      {pixels + " pix=\"rgb\" alpha=\"#80\">#000000;#000000</respixels>", 0},
      {"<respixels resid=\"p\" size=\"2,1\" rows=\"1\" pix=\"a\">#00;#ff</respixels>", 30017, "columns"},
      {draw + " figure=\"rect\" stroke=\"on\" round=\"4,4\"/>", 30019, "round", "figure", "rect"},
      {draw + " figure=\"roundrect\" stroke=\"on\"/>", 0},  // nor the default round
      {draw + " figure=\"ellipse\" stroke=\"off\" thick=\"2\"/>", 30019, "thick", "stroke", "off"},
      {draw + " figure=\"ellipse\" stroke=\"on\" thick=\"2\"/>", 0},
      {draw + " stroke=\"on\"/>", 30017, "figure"},
      {path + " crop=\"custom\" stroke=\"on\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 30018, "corners", "crop",
       "custom"},
      {path + " crop=\"auto\" corners=\"0,0,1,1\" stroke=\"on\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 30019,
       "corners", "crop", "auto"},
      {path + " crop=\"custom\" corners=\"0,0,2048,2048\" stroke=\"on\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 0},
      {path + " crop=\"none\" stroke=\"on\" fill=\"even-odd\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 30019, "fill",
       "stroke", "on"},
      {path + " crop=\"none\" stroke=\"off\" close=\"on\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 30019, "close",
       "stroke", "off"},
      {path + " crop=\"none\" stroke=\"off\" thick=\"3\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 30019, "thick",
       "stroke", "off"},
      {path + " crop=\"none\" stroke=\"off\" fill=\"even-odd\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 0},
      {path + " crop=\"none\" stroke=\"on\" close=\"on\" thick=\"64\" spread=\"on\">Ju:0,0;Li:1,1</respath>", 0},
      {path + " crop=\"none\" stroke=\"on\" spread=\"on\" adjust=\"1\">Ju:0,0;Li:1,1</respath>", 30019, "adjust",
       "spread", "on"},
      {path + " crop=\"none\" stroke=\"on\" spread=\"off\" adjust=\"-100\">Ju:0,0;Li:1,1</respath>", 0},
      {path + " crop=\"none\" spread=\"off\">Ju:0,0;Li:1,1</respath>", 30017, "stroke"},
  };
  for (const presence_case& c : cases) {
    const zsdlelem_outcome o = run(root(file + "\n" + c.element));
    const int32_t column = c.code == 30019 ? static_cast<int32_t>(c.element.find(" " + c.attribute + "=")) + 2 : 1;
    check(o, {c.code, c.code == 0 ? 0 : 3, c.code == 0 ? 0 : column, "", c.attribute}, c.element);
    EXPECT_EQ(o.related_attribute, c.code >= 30018 ? c.related : "") << c.element;
    EXPECT_EQ(o.related_value, c.code >= 30018 ? c.related_value : "") << c.element;
  }
}
