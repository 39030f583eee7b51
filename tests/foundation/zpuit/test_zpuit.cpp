/*
 * Tests the label object that holds the program's user-visible texts and builds error messages
 * from them. The expected label numbers and the code-to-label maps are written out by hand here,
 * so the built-in XML table is checked against an independent list. The fixture loads one label
 * object before each test, and builder results land in its shared output string. Builders take a
 * record, pick a label and replace its {%...%} placeholders, while a plain lookup returns them
 * unfilled. Teardown compares heap bytes with the starting figure, so a test must destroy any
 * record, parser or tree it creates.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "zpuittest.h"

namespace {

// Every label number of the built-in table: the groups and their gaps.
std::set<uint32_t> expected_labels() {
  // Both ends of a pair are included, so {100, 103} stands for four labels and {1000, 1000} for
  // one.
  const std::pair<uint32_t, uint32_t> groups[] = {
      {100, 103},   {200, 201},   {300, 339},   {400, 414},   {500, 509},   {600, 608},   {700, 707},
      {800, 804},   {900, 914},   {950, 968},   {1000, 1000}, {1100, 1176}, {1200, 1302}, {1350, 1378},
      {1400, 1414}, {1500, 1501}, {1600, 1605}, {1700, 1702}, {1801, 1824}};
  std::set<uint32_t> out;
  for (const auto& [first, last] : groups) {
    for (uint32_t n = first; n <= last; ++n) out.insert(n);
  }
  // These numbers fall inside 300 to 339 but have no label, which leaves 36 of the 40.
  for (uint32_t missing : {309u, 336u, 337u, 338u}) out.erase(missing);
  return out;
}

// The codes each error-record builder maps, and their labels.
const std::map<int32_t, uint32_t>& zsdlerr_code_labels() {
  // Built once on the first call and returned by reference, so the loops in the tests can bind to
  // its entries without copying the map.
  static const std::map<int32_t, uint32_t> map = [] {
    std::map<int32_t, uint32_t> m = {
        {101, 1228}, {102, 1229}, {103, 1230}, {104, 1207}, {106, 1234}, {108, 1231}, {109, 1232},
        {115, 1241}, {116, 1242}, {117, 1208}, {118, 1209}, {119, 1246}, {120, 1253}, {121, 1245},
        {122, 1256}, {200, 1290}, {201, 1291}, {202, 1298}, {203, 1297}, {204, 1292}, {207, 1293},
        {210, 1300}, {211, 1301}, {212, 1299}, {213, 1302}, {214, 1294}, {217, 1225}, {218, 1217},
        {9983, 1219}, {9984, 1218}, {9985, 1206}, {9986, 1205}, {9988, 1215}, {9989, 1214},
        {9990, 1227}, {9991, 1226}, {9992, 1224}, {9993, 1223}, {9994, 1222}, {9995, 1221},
        {9996, 1203}, {9997, 1200}, {9998, 1201}, {9999, 1202}, {30014, 1204}, {30017, 1210},
        {30018, 1211}, {30019, 1212}};
    // A consecutive run with a fixed offset: 123 gives 1257 and 155 gives 1289. It continues from
    // 122, which maps to 1256, and ends just before 1290, the label of 200.
    for (int32_t code = 123; code <= 155; ++code) m[code] = static_cast<uint32_t>(code + 1134);
    // This run lands in the 1400 group: 219 gives 1403 and 230 gives 1414, the last label of that
    // group.
    for (int32_t code = 219; code <= 230; ++code) m[code] = static_cast<uint32_t>(code + 1184);
    return m;
  }();
  return map;
}

// The XML parser's codes come in runs, so the map is expanded from ranges instead of being listed
// code by code.
const std::map<int32_t, uint32_t>& xmlerr_code_labels() {
  static const std::map<int32_t, uint32_t> map = [] {
    // The label runs follow each other without a gap: the first has 12 codes and covers 1104 to
    // 1115, the next starts at 1116, and the last ends at 1176. A code inserted into one range
    // therefore shifts the start label of the ranges after it.
    const struct {
      int32_t first, last;
      uint32_t label;
    } ranges[] = {{101004, 101015, 1104}, {102001, 102001, 1116}, {103001, 103013, 1117}, {104001, 104002, 1130},
                  {105001, 105004, 1132}, {106001, 106001, 1136}, {107001, 107006, 1137}, {108001, 108010, 1143},
                  {109001, 109011, 1153}, {110001, 110002, 1164}, {111001, 111003, 1166}, {112001, 112008, 1169}};
    std::map<int32_t, uint32_t> m;
    for (const auto& r : ranges) {
      // The distance from the start of the range is added to its first label, so 101010 becomes
      // 1104 + 6 = 1110.
      for (int32_t code = r.first; code <= r.last; ++code) m[code] = r.label + static_cast<uint32_t>(code - r.first);
    }
    return m;
  }();
  return map;
}

// Gives each test a loaded label object and string helpers whose handles are released centrally.
class Zpuit : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the other members and destroyed after them.
  testkit_units units_{ZPUITTEST_UNITS};
  // Holds each handle made by str(), so tests never destroy those strings themselves.
  std::vector<ustring_object_t> strings_;
  uint64_t heap_at_start_ = 0;
  zpuit_object_t labels_ = 0;
  // Also registered in strings_ because it comes from str(). Tests that expect a refusal fill it
  // beforehand to see that it was left alone.
  ustring_object_t out_ = 0;

  // The heap figure is taken once the units are up but before the first object exists, so whatever
  // is created from here on has to be gone again in TearDown.
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_at_start_ = testkit_heap_bytes();
    labels_ = zpuit_object_create();
    ASSERT_NE(labels_, 0u);
    ASSERT_EQ(zpuit_init(labels_, 1), 1);
    out_ = str("");
  }
  // Allocation failures are switched off first in case a test returned early while one was armed.
  // The heap is compared last, after the labels and strings are gone.
  void TearDown() override {
    callmem_test_fail_nth(0);
    EXPECT_EQ(zpuit_object_destroy(labels_), 1);
    for (ustring_object_t s : strings_) EXPECT_EQ(ustring_object_destroy(s), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_at_start_);
  }

  // The returned handle stays valid until TearDown, so it can be stored in a record without
  // further care.
  ustring_object_t str(const std::string& value) {
    const ustring_object_t s = ustring_object_create();
    EXPECT_NE(s, 0u);
    strings_.push_back(s);
    set(s, value);
    return s;
  }
  // A failed ASSERT leaves only this helper, not the calling test. It also needs a function
  // returning void, which is why str() uses EXPECT instead.
  static void set(ustring_object_t s, const std::string& value) { ASSERT_TRUE(xmltest_set(s, value)); }
  static std::string get(ustring_object_t s) { return xmltest_text(s); }
  // Uses a new string for each call and leaves out_ untouched, so a test can look up a label while
  // a built message is still waiting in out_.
  std::string label(uint32_t number) {
    const ustring_object_t s = str("");
    EXPECT_EQ(zpuit_get_label_text_value(labels_, number, s), 1) << number;
    return get(s);
  }

  // A raised slide-language record with the given fields.
  struct zsdl_fields {
    // Test cases fill this struct by position, in the order code, attribute, relative attribute,
    // element, relative element, child, index. Reordering the string members would still compile
    // but would put values in the wrong fields.
    int32_t code;
    std::string att_name, att_value, rel_att_name, rel_att_value, elem_name, rel_elem_name, child_name;
    // Comes last with a default, so cases that don't show a position can omit it.
    int32_t index = 0;
  };
  // The caller owns the returned record and must destroy it. The strings passed in belong to the
  // fixture.
  zsdlerr_object_t zsdl_record(const zsdl_fields& f) {
    const zsdlerr_object_t e = zsdlerr_object_create();
    EXPECT_NE(e, 0u);
    const zsdlerr_pos_t start{4, 9}, end{5, 12};
    EXPECT_EQ(zsdlerr_set_error_code(e, f.code), 1);
    EXPECT_EQ(zsdlerr_set_error_pos(e, &start, &end), 1);
    EXPECT_EQ(zsdlerr_set_error_attribute(e, str(f.att_name), str(f.att_value)), 1);
    EXPECT_EQ(zsdlerr_set_error_relative_attribute(e, str(f.rel_att_name), str(f.rel_att_value)), 1);
    EXPECT_EQ(zsdlerr_set_error_elem_name(e, str(f.elem_name)), 1);
    EXPECT_EQ(zsdlerr_set_error_relative_elem_name(e, str(f.rel_elem_name)), 1);
    EXPECT_EQ(zsdlerr_set_error_child_name(e, str(f.child_name)), 1);
    EXPECT_EQ(zsdlerr_set_error_child_count(e, 2, 3), 1);
    EXPECT_EQ(zsdlerr_set_error_index(e, f.index), 1);
    // Raising comes after the fields are set. A record that was never raised produces no message,
    // as the quiet record in a later test shows.
    EXPECT_EQ(zsdlerr_raise_error(e), 1);
    return e;
  }
  // Leaves the message in out_ as well as returning it. The record is destroyed before the text is
  // read, so the message must not depend on the record staying alive.
  std::string zsdl_message(const zsdl_fields& f, int expected_result = 1) {
    const zsdlerr_object_t e = zsdl_record(f);
    EXPECT_EQ(zpuit_get_zsdlerr_message_value(labels_, e, out_), expected_result) << f.code;
    EXPECT_EQ(zsdlerr_object_destroy(e), 1);
    return get(out_);
  }
  // Every label from `first` to `last` builds from `record` with no
  // placeholder left.
  template <class Record>
  void expect_range_filled(int (*build)(zpuit_object_t, const Record*, uint32_t, ustring_object_t),
                           const Record& record, uint32_t first, uint32_t last) {
    // The end label is included. A failed build stops this loop at that number, because the later
    // text check would otherwise look at an old message.
    for (uint32_t n = first; n <= last; ++n) {
      ASSERT_EQ(build(labels_, &record, n, out_), 1) << n;
      EXPECT_EQ(get(out_).find("{%"), std::string::npos) << n;
    }
  }
};

// --- the resource -------------------------------------------------------------------

TEST_F(Zpuit, ResourceParsesIntoTheExpectedLabels) {
  uint32_t size = 0;
  const char* resource = zpuit_get_builtin_resource(&size);
  ASSERT_NE(resource, nullptr);
  // The reported size leaves out the terminating zero. Equality also shows that the text contains
  // no zero byte, since the string constructor would have stopped there.
  EXPECT_EQ(std::string(resource).size(), size);
  // The XML declaration has 38 characters, and the line feed makes 39.
  EXPECT_EQ(std::string(resource, 39), "<?xml version='1.0' encoding='UTF-8'?>\n");

  // Parse it as the object does and walk the root.
  const mstring_object_t bytes = mstring_object_create();
  const ustring_object_t text = str("");
  const ustring_object_t entity = str("&brk;");
  const xmlpa_object_t parser = xmlpa_object_create();
  const xmltree_object_t tree = xmltree_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  ASSERT_EQ(mstring_load_from_buffer(bytes, size, resource), 1);
  ASSERT_EQ(stringconv_ustring_from_mstring_utf8(text, bytes), 1);
  ASSERT_EQ(xmlpa_init(parser, 1), 1);
  // Registered before the parse so that a &brk; in the text can be resolved, here to a line feed.
  ASSERT_EQ(xmlpa_add_entity_reference(parser, entity, 0x0A), 1);
  ASSERT_EQ(xmltree_init(tree, 32768, 32, 1), 1);
  ASSERT_EQ(xmlpa_parse(parser, text, 2, 0xF8, tree, err), 1);

  const xmlnode_object_t root = xmltree_explore_root(tree);
  const ustring_object_t name = str(""), value = str("");
  // This struct and the attribute struct below write into the same name string. Each call
  // overwrites it, so a name has to be checked before the next one is read.
  xmlnode_ref_text_t tag{name, {}, {}};
  ASSERT_EQ(xmlnode_explore_get_tag(root, &tag), 1);
  EXPECT_EQ(get(name), "zpuit");
  ASSERT_EQ(xmlnode_explore_get_attribute_count(root), 1);
  xmlnode_ref_attribute_t attribute{name, value, {}, {}, {}};
  ASSERT_EQ(xmlnode_explore_get_attribute(root, 0, &attribute), 1);
  EXPECT_EQ(get(name) + "=" + get(value), "language=en");

  // An ASSERT, because the walk below relies on the root having exactly the announced number of
  // children.
  ASSERT_EQ(xmlnode_explore_get_child_count(root), static_cast<int32_t>(zpuit_builtin_label_count));
  std::set<uint32_t> found;
  for (int32_t i = 0; i < xmlnode_explore_get_child_count(root); ++i) {
    const xmlnode_object_t child = xmlnode_explore_get_child(root, i);
    ASSERT_EQ(xmlnode_explore_get_tag(child, &tag), 1);
    EXPECT_EQ(get(name), "label");
    ASSERT_EQ(xmlnode_explore_get_attribute_count(child), 1);
    ASSERT_EQ(xmlnode_explore_get_attribute(child, 0, &attribute), 1);
    EXPECT_EQ(get(name), "ref");
    uint32_t number = 0;
    ASSERT_EQ(ustring_to_uint32(value, &number), 1);
    // The second member is false when the number was already present. Without this check the set
    // would swallow a duplicate and the comparison at the end would still pass.
    EXPECT_TRUE(found.insert(number).second) << "label " << number << " twice";
    // The first child must be text, so a label that starts with a nested element fails here.
    EXPECT_EQ(xmlnode_explore_get_type(xmlnode_explore_get_child(child, 0)), xmlnode_type_text) << number;
  }
  // Comparing whole sets catches both a number that is missing from the table and one that was
  // added without updating the expected list.
  EXPECT_EQ(found, expected_labels());

  // TearDown releases only strings and labels_, so these objects have to go here, before the heap
  // is compared.
  xmlerr_object_destroy(err);
  xmltree_object_destroy(tree);
  xmlpa_object_destroy(parser);
  mstring_object_destroy(bytes);
}

// Every label number the program's code maps an error to exists, and the
// fallbacks show the code.
TEST_F(Zpuit, EveryMappedLabelExists) {
  // label() itself expects the lookup to succeed, so this line checks that the label exists and
  // that its text is not empty.
  for (uint32_t n : expected_labels()) EXPECT_NE(label(n), "") << n;
  for (const auto& [code, n] : zsdlerr_code_labels()) EXPECT_NE(label(n), "") << code;
  for (const auto& [code, n] : xmlerr_code_labels()) EXPECT_NE(label(n), "") << code;
  // A plain lookup does not fill placeholders, so {%code%} must still be visible in the fallback
  // texts.
  EXPECT_NE(label(1100).find("{%code%}"), std::string::npos);
  EXPECT_NE(label(1400).find("{%code%}"), std::string::npos);
  // Covers zero, the numbers just outside both ends of the table, two of the gaps and the largest
  // 32-bit value.
  for (uint32_t missing : {0u, 99u, 309u, 336u, 1825u, 4294967295u}) {
    EXPECT_EQ(zpuit_get_label_text_value(labels_, missing, out_), 0) << missing;
  }
}

TEST_F(Zpuit, TextsAreCollapsedAndUnescaped) {
  EXPECT_EQ(label(100), "OK");
  // The expected text is a single line with single spaces, and {%VERSION%} stays because a lookup
  // only returns the text.
  EXPECT_EQ(label(201),
            "Zivaron Player (Alpha) Version: {%VERSION%} Copyright the Zivaron Player developers. Distributed under "
            "the terms supplied with this program.");
  // Angle brackets and quotes must come out as plain characters, not as XML escapes.
  EXPECT_EQ(label(1408),
            "Line {%line_start%}, character {%col_start%}: In the <button> element, all the <layer> elements cannot "
            "have the same value for the \"visible\" attribute.");
  EXPECT_EQ(label(1111), "Line {%line%}, character {%col%}: The name of the root element is not <zivaron-zsdl>.");
  EXPECT_EQ(label(1802), "Button ID: {%...%}");
  // Addresses the program shows stay under the reserved documentation domain.
  for (uint32_t n : {501u, 509u, 900u, 901u, 950u, 965u}) {
    EXPECT_NE(label(n).find("zivaron.example"), std::string::npos) << n;
  }
  // No text holds a line break or a double space.
  for (uint32_t n : expected_labels()) {
    const std::string t = label(n);
    EXPECT_EQ(t.find('\n'), std::string::npos) << n;
    EXPECT_EQ(t.find("  "), std::string::npos) << n;
  }
}

// --- life cycle -----------------------------------------------------------------------

TEST_F(Zpuit, LanguageAndLoading) {
  // A separate object, so the unloaded state can be observed. labels_ stays loaded throughout,
  // which means the init below finds the table already in use.
  const zpuit_object_t fresh = zpuit_object_create();
  ASSERT_NE(fresh, 0u);
  // The value -1 marks an object without a language, and the checks below also expect it for
  // invalid handles.
  EXPECT_EQ(zpuit_get_current_language(fresh), -1);
  EXPECT_EQ(zpuit_get_label_text_value(fresh, 100, out_), 0);
  EXPECT_EQ(zpuit_update_language(fresh, 1), 0);  // only for a loaded object
  // Only 1 and 2 are accepted in this test. A refused number must leave the object unloaded.
  for (int32_t bad : {0, 3, -1}) {
    EXPECT_EQ(zpuit_init(fresh, bad), 0);
    EXPECT_EQ(zpuit_get_current_language(fresh), -1);
  }
  ASSERT_EQ(zpuit_init(fresh, 2), 1);
  EXPECT_EQ(zpuit_get_current_language(fresh), 2);
  ASSERT_EQ(zpuit_get_label_text_value(fresh, 100, out_), 1);
  EXPECT_EQ(get(out_), "OK");
  // A refused change keeps the language that was set before, here 2.
  EXPECT_EQ(zpuit_update_language(fresh, 3), 0);
  EXPECT_EQ(zpuit_get_current_language(fresh), 2);
  ASSERT_EQ(zpuit_update_language(fresh, 1), 1);
  EXPECT_EQ(zpuit_get_current_language(fresh), 1);
  ASSERT_EQ(zpuit_get_label_text_value(fresh, 101, out_), 1);
  EXPECT_EQ(get(out_), "Cancel");
  // Clearing returns the object to its state after creation: no language and no lookups. The
  // failed lookup below also leaves the earlier "Cancel" in out_.
  ASSERT_EQ(zpuit_clear(fresh), 1);
  EXPECT_EQ(zpuit_get_current_language(fresh), -1);
  EXPECT_EQ(zpuit_get_label_text_value(fresh, 100, out_), 0);
  EXPECT_EQ(get(out_), "Cancel");
  EXPECT_EQ(zpuit_object_destroy(fresh), 1);

  // Three kinds of invalid handle: zero, a live object of another type, and one that was just
  // destroyed. The destroyed one also shows that a second destroy is refused.
  for (zpuit_object_t bad : {zpuit_object_t{0}, zpuit_object_t{out_}, fresh}) {
    EXPECT_EQ(zpuit_object_is(bad), 0);
    EXPECT_EQ(zpuit_get_current_language(bad), -1);
    EXPECT_EQ(zpuit_init(bad, 1), 0);
    EXPECT_EQ(zpuit_clear(bad), 0);
    EXPECT_EQ(zpuit_object_destroy(bad), 0);
  }
}

TEST_F(Zpuit, InitUnderAllocationFailuresLeaksNothing) {
  // With no other holder, every init below parses the table itself.
  ASSERT_EQ(zpuit_clear(labels_), 1);
  const zpuit_object_t labels = zpuit_object_create();
  ASSERT_NE(labels, 0u);
  bool loaded = false;
  // Fails the first allocation, then the second and so on, until an init gets through. Up to 64
  // each position is tried. After that the step is an eighth of n, giving 64, 72, 81, 91, which
  // keeps the number of full parses small.
  for (uint32_t n = 1; !loaded && n < 100000; n += (n < 64 ? 1 : n / 8)) {
    callmem_test_fail_nth(n);
    // The same object is initialised again after each failure without a clear in between, so a
    // failed load must not block a later one.
    loaded = zpuit_init(labels, 1) == 1;
    callmem_test_fail_nth(0);
    // A failed parse leaves the object loaded but without labels.
    EXPECT_EQ(zpuit_get_current_language(labels), 1);
    // Failures are already switched off here, so a refused lookup means the table is absent, not
    // that the lookup itself ran out of memory.
    EXPECT_EQ(zpuit_get_label_text_value(labels, 100, out_), loaded ? 1 : 0) << n;
  }
  // Distinguishes a real success from a loop that merely reached its upper bound.
  EXPECT_TRUE(loaded);
  EXPECT_EQ(zpuit_object_destroy(labels), 1);
}

TEST_F(Zpuit, HoldersShareOneTableFreedWithTheLast) {
  const zpuit_object_t second = zpuit_object_create();
  ASSERT_NE(second, 0u);
  // Measured after the second object was created, so any growth up to the next check comes from
  // its init alone. The language differs, yet the table is shared.
  const uint64_t held = testkit_heap_bytes();
  ASSERT_EQ(zpuit_init(second, 2), 1);
  EXPECT_EQ(testkit_heap_bytes(), held);  // no second parse
  // The first holder lets go while the second still needs the table, so the next lookup must still
  // work.
  ASSERT_EQ(zpuit_clear(labels_), 1);
  ASSERT_EQ(zpuit_get_label_text_value(second, 101, out_), 1);
  EXPECT_EQ(get(out_), "Cancel");
  // Measured again because the lookup may have changed the memory used by out_.
  const uint64_t looked_up = testkit_heap_bytes();
  ASSERT_EQ(zpuit_update_language(second, 1), 1);
  EXPECT_EQ(testkit_heap_bytes(), looked_up);
  EXPECT_EQ(zpuit_object_destroy(second), 1);
  // The margin is added on the left because the counts are unsigned: subtracting could wrap
  // around. The heap must shrink by more than 100000 bytes, far beyond what the small object alone
  // would explain.
  EXPECT_LT(testkit_heap_bytes() + 100000, looked_up);  // the last holder freed it
  // A later init parses it again.
  ASSERT_EQ(zpuit_init(labels_, 1), 1);
  ASSERT_EQ(zpuit_get_label_text_value(labels_, 100, out_), 1);
  EXPECT_EQ(get(out_), "OK");
}

// --- XML error messages ----------------------------------------------------------------

TEST_F(Zpuit, XmlErrorRecordBecomesItsMessage) {
  // A real parse failure, turned into its message.
  const xmlpa_object_t parser = xmlpa_object_create();
  const xmltree_object_t tree = xmltree_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  ASSERT_EQ(xmlpa_init(parser, 0), 1);
  ASSERT_EQ(xmltree_init(tree, 100, 8, 1), 1);
  // The end tag on the third line does not match the open <a>, so the parse must fail and leave
  // the finding in err.
  ASSERT_EQ(xmlpa_parse(parser, str("<?xml version='1.0'?>\n<a>\n  </b>"), 2, 0x08, tree, err), 0);
  int32_t code = 0, line = 0, column = 0;
  ASSERT_EQ(xmlerr_get_error_info(err, nullptr, &code, &line, &column), 1);
  ASSERT_EQ(code, 101010);
  ASSERT_EQ(zpuit_get_xmlerr_message_value(labels_, err, out_), 1);
  // The position is taken from the record, so this checks that the message agrees with it. The
  // line number is then pinned separately.
  EXPECT_EQ(get(out_), "Line " + std::to_string(line) + ", character " + std::to_string(column) +
                           ": The end tag does not match the current start tag.");
  EXPECT_EQ(line, 3);

  // The first text shows no position although the record has one. The last two codes lie outside
  // the mapped ranges, 101001 below the first and 120001 above the last, and get the fallback with
  // the code in it.
  struct {
    int32_t code;
    std::string message;
  } cases[] = {
      {101004, "The XML declaration was not found."},
      {112008, "Line 2, character 5: Unauthorized character in the value of a PubidLiteral."},
      {101001, "An unexpected XML-parsing error has occurred (code 101001)."},
      {120001, "An unexpected XML-parsing error has occurred (code 120001)."},
  };
  for (const auto& c : cases) {
    // The record is reused, so it is cleared before the next error is raised on it.
    ASSERT_EQ(xmlerr_clear(err), 1);
    ASSERT_EQ(xmlerr_raise_error(err, c.code, 2, 5), 1);
    ASSERT_EQ(zpuit_get_xmlerr_message_value(labels_, err, out_), 1);
    EXPECT_EQ(get(out_), c.message);
  }
  // Every mapped code gives its own label with nothing left unfilled.
  for (const auto& [mapped, n] : xmlerr_code_labels()) {
    ASSERT_EQ(xmlerr_clear(err), 1);
    ASSERT_EQ(xmlerr_raise_error(err, mapped, 7, 8), 1);
    ASSERT_EQ(zpuit_get_xmlerr_message_value(labels_, err, out_), 1) << mapped;
    const std::string expected = label(n);
    EXPECT_EQ(get(out_).find("{%"), std::string::npos) << mapped;
    // Searching backwards from position 0 is a starts-with test. Some labels, such as the one for
    // 101004, carry no position, so the prefix is checked only where the label has it.
    if (expected.rfind("Line {%line%}", 0) == 0) {
      EXPECT_EQ(get(out_).rfind("Line 7, character 8: ", 0), 0u) << mapped;
    }
  }

  // A record that was never raised has no message.
  ASSERT_EQ(xmlerr_clear(err), 1);
  set(out_, "before");
  // Both a cleared record and a zero handle are refused, and the earlier text in out_ survives.
  EXPECT_EQ(zpuit_get_xmlerr_message_value(labels_, err, out_), 0);
  EXPECT_EQ(zpuit_get_xmlerr_message_value(labels_, 0, out_), 0);
  EXPECT_EQ(get(out_), "before");
  xmlerr_object_destroy(err);
  xmltree_object_destroy(tree);
  xmlpa_object_destroy(parser);
}

// --- slide-language messages ------------------------------------------------------------

TEST_F(Zpuit, SlideLanguageRecordBecomesItsMessage) {
  // The expected texts also fix how underscores are treated. Names of attributes and elements show
  // them as hyphens, so font_ref becomes font-ref, while attribute values such as 'a_b' and
  // 'gradient_fill' stay as written.
  struct {
    zsdl_fields fields;
    std::string message;
  } const cases[] = {
      {{9999, "", "", "", "", "", "", ""},
       "Line 4, character 9: The name of the root element does not match the name defined in the document type "
       "declaration."},
      {{12345, "", "", "", "", "", "", ""}, "An unexpected ZSDL validation error occurred (12345)."},
      {{101, "font_ref", "", "", "", "zivaron_zsdl", "", ""},
       "Line 4, character 9: The \"font-ref\" attribute of the <zivaron-zsdl> element is empty."},
      // Values longer than 16 characters are cut to 14 and "..."; 16 stay whole.
      {{102, "size", "12345678901234567890", "", "", "text", "", ""},
       "Line 4, character 9: The value '12345678901234...' found in the \"size\" attribute of the <text> element "
       "has an invalid format."},
      {{102, "size", "1234567890123456", "", "", "text", "", ""},
       "Line 4, character 9: The value '1234567890123456' found in the \"size\" attribute of the <text> element "
       "has an invalid format."},
      // A URI finding shows its position.
      {{127, "uri", "http: h.ab", "", "", "button", "", "", 5},
       "Line 4, character 9, URI value position 5: The value of the \"uri\" attribute of the <button> element "
       "contains a space character after the URI scheme. (Hint: space characters must be pct-encoded, i.e. "
       "replaced by the following three characters: %20."},
      {{9984, "", "", "", "", "setfont", "", "font_x"},
       "Line 4, character 9: The XML tag (font-x) is not allowed in a <setfont> element."},
      {{9985, "id", "a_b", "", "", "", "resmerge", ""},
       "Line 4, character 9: The value 'a_b' of the \"id\" attribute has been utilized previously in a parent "
       "<resmerge> element."},
      {{218, "ref", "x", "kind", "gradient_fill", "layer", "res_draw", ""},
       "Line 4, character 9: The \"ref\" attribute of the <layer> element cannot refer to a <res-draw> element "
       "with the \"kind\" attribute set to 'gradient_fill'."},
  };
  for (const auto& c : cases) EXPECT_EQ(zsdl_message(c.fields), c.message) << c.fields.code;

  // A record that was never raised has no message.
  const zsdlerr_object_t quiet = zsdlerr_object_create();
  set(out_, "before");
  // The refusal must come before anything is written to out_.
  EXPECT_EQ(zpuit_get_zsdlerr_message_value(labels_, quiet, out_), 0);
  EXPECT_EQ(get(out_), "before");
  EXPECT_EQ(zsdlerr_object_destroy(quiet), 1);
}

// Every code the slide language reports, and every label it maps to, comes out
// with no placeholder left.
TEST_F(Zpuit, EverySlideLanguageLabelIsFilled) {
  for (const auto& [code, n] : zsdlerr_code_labels()) {
    // The names contain underscores but the values do not, so an underscore left in the message
    // means a name was not converted.
    const std::string message =
        zsdl_message({code, "att_n", "attv", "rel_n", "relv", "elem_n", "rel_elem_n", "child_n", 17});
    EXPECT_EQ(message.find("{%"), std::string::npos) << code << ": " << message;
    EXPECT_EQ(message.find('_'), std::string::npos) << code << ": " << message;  // names use '-' 
  }
  // Most of these sit in gaps or just past a run, such as 156 after 155. The code is printed as
  // unsigned, so -1 appears as 4294967295.
  for (int32_t unknown : {105, 107, 110, 156, 199, 205, 9987, 200000, 220053, -1}) {
    EXPECT_EQ(zsdl_message({unknown, "", "", "", "", "", "", ""}),
              "An unexpected ZSDL validation error occurred (" + std::to_string(static_cast<uint32_t>(unknown)) +
                  ").");
  }
}

// Values go in as they are: a value that looks like a placeholder is never
// replaced by a later one.
TEST_F(Zpuit, ValuesThatLookLikePlaceholdersStayAsWritten) {
  // If placeholders were replaced one after another over the whole text, the inserted
  // {%elem_name%} would turn into button. The attribute name still gets its hyphen, even inside
  // something that looks like a placeholder.
  EXPECT_EQ(zsdl_message({102, "{%att_value%}", "{%elem_name%}", "", "", "button", "", ""}),
            "Line 4, character 9: The value '{%elem_name%}' found in the \"{%att-value%}\" attribute of the <button> "
            "element has an invalid format.");
  EXPECT_EQ(zsdl_message({102, "{%code%}", "{%index%}{%col%}", "", "", "{%line_start%}", "", "", 3}),
            "Line 4, character 9: The value '{%index%}{%col%}' found in the \"{%code%}\" attribute of the "
            "<{%line-start%}> element has an invalid format.");
  // The record's code is 7, so a second replacement pass would show 7 in place of the inserted
  // text.
  const zpuit_genznsl_record_t record{7, str("{%code%}")};
  ASSERT_EQ(zpuit_get_genznsl_message_value(labels_, &record, 956, out_), 1);
  EXPECT_EQ(get(out_),
            "Error: The site name of the Zivaron address entered {%code%} was not found in "
            "configuration-for-testing.xml.");
}

// --- the other builders --------------------------------------------------------------------

TEST_F(Zpuit, GeneratorMessages) {
  // Label 900 needs only the code, so the two string handles may be zero here.
  zpuit_genzsdl_record_t slide{42, 0, 0};
  ASSERT_EQ(zpuit_get_genzsdl_message_value(labels_, &slide, 900, out_), 1);
  EXPECT_EQ(get(out_),
            "Error: A technical error occurred. Please report the following error code to support@zivaron.example: "
            "'GENZSDL-42'");
  slide.nature = str("png");
  slide.file = str("a_b.png");
  // The {%auxiliary_file%} placeholder remains in this text even though the record has a file
  // string.
  ASSERT_EQ(zpuit_get_genzsdl_message_value(labels_, &slide, 911, out_), 1);
  EXPECT_EQ(get(out_),
            "The auxiliary file was not found in the Zivaron site root directory or one of its subdirectories: "
            "'{%auxiliary_file%}'");
  for (uint32_t n = 900; n <= 914; ++n) {
    ASSERT_EQ(zpuit_get_genzsdl_message_value(labels_, &slide, n, out_), 1) << n;
    const std::string m = get(out_);
    EXPECT_EQ(m.find("{%code%}"), std::string::npos);
    // Checks both directions at once: 911 to 913 must still hold a placeholder, and the other
    // labels of the group must not.
    EXPECT_EQ(m.find("{%") == std::string::npos, n < 911 || n > 913) << n;
  }
  // Building messages must not alter the record's own string.
  EXPECT_EQ(get(slide.file), "a_b.png");
  // 899 and 915 lie just outside the builder's range. 950 is an existing label but belongs to
  // another builder, so it is refused as well.
  for (uint32_t n : {899u, 915u, 950u}) EXPECT_EQ(zpuit_get_genzsdl_message_value(labels_, &slide, n, out_), 0);

  zpuit_genznsl_record_t lookup{9, str("my_net*my_site")};
  // In the address the underscores become hyphens while the asterisk stays.
  ASSERT_EQ(zpuit_get_genznsl_message_value(labels_, &lookup, 958, out_), 1);
  EXPECT_EQ(get(out_),
            "The requested Zivaron address \"my-net*my-site\" is not registered or is not live in the Zivaron Core "
            "Registry (ZCR).");
  ASSERT_EQ(zpuit_get_genznsl_message_value(labels_, &lookup, 950, out_), 1);
  EXPECT_EQ(get(out_),
            "Error: A technical error occurred. Please report the following error code to support@zivaron.example: "
            "'GENZNSL-9'");
  expect_range_filled(zpuit_get_genznsl_message_value, lookup, 950, 968);
  EXPECT_EQ(zpuit_get_genznsl_message_value(labels_, &lookup, 969, out_), 0);
  // The result may be the record's own string: the record is read first.
  zpuit_genznsl_record_t self{1, out_};
  set(out_, "a_b*c");
  ASSERT_EQ(zpuit_get_genznsl_message_value(labels_, &self, 956, out_), 1);
  EXPECT_EQ(get(out_),
            "Error: The site name of the Zivaron address entered a-b*c was not found in configuration-for-testing.xml.");
}

TEST_F(Zpuit, LookupDocumentMessages) {
  // The two messages below show the order of the fields: child rank, line, column, then the
  // strings for element, child, attribute name and attribute value.
  zpuit_znsl_record_t r{3, 12, 40, str("ucsr_path"), str("port_x"), str("net_work"), str("abcdefghijklmnopq")};
  ASSERT_EQ(zpuit_get_znsl_message_value(labels_, &r, 1368, out_), 1);
  EXPECT_EQ(get(out_),
            "Line 12, character 40: The value represented by the text characters is unknown in child element 3 of "
            "the <ucsr-path> element. For further information, see the guidelines in the detailed comments provided "
            "in the configuration-for-testing.xml file.");
  // This label is shared with slide-language code 102. The value has 17 characters, one over the
  // limit, so it is cut to 14 plus the dots.
  ASSERT_EQ(zpuit_get_znsl_message_value(labels_, &r, 1229, out_), 1);
  EXPECT_EQ(get(out_),
            "Line 12, character 40: The value 'abcdefghijklmn...' found in the \"net-work\" attribute of the "
            "<ucsr-path> element has an invalid format.");
  expect_range_filled(zpuit_get_znsl_message_value, r, 1350, 1378);
  // Across its whole range the builder leaves none of its own placeholders.
  const char* own[] = {"{%child_rank%}", "{%line_start%}", "{%col_start%}", "{%elem_name%}",
                       "{%child_name%}", "{%att_name%}",   "{%att_value%}"};
  for (uint32_t n = 1200; n <= 1414; ++n) {
    // The numbers 1303 to 1349 and 1379 to 1400 are refused. That includes 1400, which exists in
    // the table but is the fallback that shows a code.
    const bool in_range = n <= 1302 || (n >= 1350 && n <= 1378) || n >= 1401;
    const int result = zpuit_get_znsl_message_value(labels_, &r, n, out_);
    EXPECT_EQ(result, in_range && expected_labels().count(n) ? 1 : 0) << n;
    if (result) {
      for (const char* p : own) EXPECT_EQ(get(out_).find(p), std::string::npos) << n << " " << p;
    }
  }
  // The value now points to a valid string, so the refusal below comes from the attribute name,
  // which holds a label object's handle.
  r.att_value = r.elem_name;  // a record string that is not a string
  r.att_name = labels_;
  EXPECT_EQ(zpuit_get_znsl_message_value(labels_, &r, 1229, out_), 0);
}

TEST_F(Zpuit, SlideRuleMessages) {
  // The two messages show the fourth and fifth numbers, then the sixth and seventh. The values all
  // differ, so a swapped field would be noticed.
  const zpuit_memory_usage_rules_record_t memory{1, 2, 3, 4000, 3500, 6, 5};
  ASSERT_EQ(zpuit_get_memory_usage_rules_message_value(labels_, &memory, 1500, out_), 1);
  EXPECT_EQ(get(out_),
            "[Memory usage rule] The memory required to render all the prepared resources, all the parts of all "
            "merge resources, and all the layers not used to assemble buttons (4000) exceeds the limit (3500).");
  ASSERT_EQ(zpuit_get_memory_usage_rules_message_value(labels_, &memory, 1501, out_), 1);
  EXPECT_EQ(get(out_),
            "[Memory usage rule] The memory required to render all the layers used to assemble buttons (6) exceeds "
            "the limit (5).");
  EXPECT_EQ(zpuit_get_memory_usage_rules_message_value(labels_, &memory, 1502, out_), 0);

  // The image name has 22 characters and is shortened like an attribute value, with its
  // underscores kept.
  zpuit_pre_authored_images_record_t images{2048, 10, 4194304, str("a_very_long_image_name")};
  expect_range_filled(zpuit_get_pre_authored_images_message_value, images, 1700, 1702);
  ASSERT_EQ(zpuit_get_pre_authored_images_message_value(labels_, &images, 1701, out_), 1);
  EXPECT_EQ(get(out_), "The image file whose \"fileid\" attribute is \"a_very_long_im...\" has an invalid format.");

  // The numbers count up from 1 to 10, so a number in a message tells which field it came from:
  // label 1602 shows the tenth and the fifth, label 1605 the eighth.
  zpuit_on_screen_usability_rules_record_t usability{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, str("ok_button")};
  expect_range_filled(zpuit_get_on_screen_usability_rules_message_value, usability, 1600, 1605);
  ASSERT_EQ(zpuit_get_on_screen_usability_rules_message_value(labels_, &usability, 1602, out_), 1);
  EXPECT_EQ(get(out_),
            "[Provisional Message: Usability rule] The selection effect of the button \"ok_button\" is not visible "
            "enough. Try increasing the number of pixels that change. Current selection effect score = 10, minimum "
            "selection effect score = 5.");
  // A zero handle is accepted here and reads as empty text, so the build succeeds and shows "" as
  // the button.
  usability.lead_first_invalid_buttonid = 0;  // an empty text
  ASSERT_EQ(zpuit_get_on_screen_usability_rules_message_value(labels_, &usability, 1605, out_), 1);
  EXPECT_EQ(get(out_),
            "[Usability rule] The button \"\" does not contain an area large enough to be able to easily select the "
            "button: this selection area must contain at least one square whose side is 8 pixels.");
}

TEST_F(Zpuit, BuildersRefuseBadArguments) {
  // Serves two purposes: a label object that is not loaded, and a valid handle of the wrong type
  // where a string is expected.
  const zpuit_object_t fresh = zpuit_object_create();
  const zpuit_genznsl_record_t r{1, 0};
  set(out_, "kept");
  EXPECT_EQ(zpuit_get_genznsl_message_value(fresh, &r, 950, out_), 0);   // not loaded
  EXPECT_EQ(zpuit_get_genznsl_message_value(0, &r, 950, out_), 0);
  EXPECT_EQ(zpuit_get_genznsl_message_value(labels_, nullptr, 950, out_), 0);
  EXPECT_EQ(zpuit_get_genznsl_message_value(labels_, &r, 950, fresh), 0);  // not a string
  EXPECT_EQ(zpuit_get_memory_usage_rules_message_value(labels_, nullptr, 1500, out_), 0);
  EXPECT_EQ(zpuit_get_pre_authored_images_message_value(labels_, nullptr, 1700, out_), 0);
  EXPECT_EQ(zpuit_get_on_screen_usability_rules_message_value(labels_, nullptr, 1600, out_), 0);
  EXPECT_EQ(zpuit_get_znsl_message_value(labels_, nullptr, 1200, out_), 0);
  EXPECT_EQ(zpuit_get_genzsdl_message_value(labels_, nullptr, 900, out_), 0);
  EXPECT_EQ(zpuit_get_label_text_value(labels_, 100, fresh), 0);
  // One check at the end is enough, because the calls above that pass out_ must each leave it
  // untouched.
  EXPECT_EQ(get(out_), "kept");
  EXPECT_EQ(zpuit_object_destroy(fresh), 1);
}

TEST_F(Zpuit, BuilderUnderAllocationFailuresLeaksNothing) {
  // This message fills several fields, so there are several places where an allocation can fail
  // during the build.
  const zsdlerr_object_t e = zsdl_record({218, "ref", "x", "kind", "gradient_fill", "layer", "res_draw", ""});
  const std::string expected =
      "Line 4, character 9: The \"ref\" attribute of the <layer> element cannot refer to a <res-draw> element with "
      "the \"kind\" attribute set to 'gradient_fill'.";
  bool built = false;
  // Moves the failing allocation one step further each round until the build no longer reaches it.
  // The limit only stops the loop if that never happens.
  for (uint32_t n = 1; n < 200 && !built; ++n) {
    set(out_, "before");
    callmem_test_fail_nth(n);
    built = zpuit_get_zsdlerr_message_value(labels_, e, out_) == 1;
    callmem_test_fail_nth(0);
    // Read after failures are switched off. A failed build may leave either the earlier text or
    // the unfilled label, 1217 for code 218, but never a partly filled message.
    const std::string now = get(out_);
    if (built) {
      EXPECT_EQ(now, expected);
    }
    else EXPECT_TRUE(now == "before" || now == label(1217)) << n << ": " << now;
  }
  // Without this, a loop that ran to its limit without one complete message would pass.
  EXPECT_TRUE(built);
  EXPECT_EQ(zsdlerr_object_destroy(e), 1);
}

}  // namespace
