#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "elemva/elemva.h"
#include "zsdlelem/zsdlelem_internal.h"
#include "zsdlelem_documents.h"
#include "zsdlelem_test.h"
#include "zsdlelem_text_model.h"

namespace {

// Gives each test a tree of its own and holds it to returning what it takes. The tree keeps the
// elements of the last successful validation, so a test can read them after run() without owning
// them; strings, streams, error records and documents that a test makes itself must be destroyed
// before it ends.
class Zsdlelem : public ::testing::Test {
 protected:
  // The baselines are taken before the tree is made, because TearDown compares them after the tree
  // is gone; taken later, they would include the tree and the comparison would fail. A fatal
  // failure here keeps the test body from running, so tests may use tree_ without checking it.
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
    live_ = zsdlelem_test_live();
    tree_ = zsdlelem_tree_object_create();
    ASSERT_NE(tree_, 0u);
  }
  // Destroying the tree comes first, since it still holds the elements of the last validation.
  // After that both the live element counts and the heap bytes must equal those of SetUp, so a
  // handle forgotten anywhere in a test shows up here, even if the test's own expectations passed.
  void TearDown() override {
    EXPECT_EQ(zsdlelem_tree_object_destroy(tree_), 1);
    EXPECT_EQ(zsdlelem_test_live(), live_);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }
  // Validates in the fixture's tree and not in a temporary one: after code 0 the caller may
  // explore tree_, and the next call replaces those elements. Handles obtained from an earlier run
  // must not be used as live elements after another one.
  zsdlelem_outcome run(const std::string& body) { return zsdlelem_test_validate(tree_, body); }

  // Declared first, so it is constructed before the other members and destroyed after them; the
  // tree made in SetUp and released in TearDown lives wholly within its lifetime.
  testkit_units units_{ZSDLELEM_TEST_UNITS};
  uint64_t heap_ = 0;
  // Live elements for each kind at the start of the test. Kinds are numbered from 2, so the count
  // of a kind stands at index kind - 2, as in live_[zsdlelem_kind_filter - 2].
  std::vector<uint32_t> live_;
  zsdlelem_tree_object_t tree_ = 0;
};

std::string root(const std::string& children) { return "<zivaron-zsdl version=\"3.0\">" + children + "</zivaron-zsdl>"; }

// --- the element model ----------------------------------------------------------------

TEST_F(Zsdlelem, KindsAreReadFromTheHandleAlone) {
  // Zero, a string and a tree are not elements, and each answers the none kind instead of failing.
  // The question can therefore be put to a handle of unknown origin.
  EXPECT_EQ(zsdlelem_get_type(0), zsdlelem_kind_none);
  const ustring_object_t s = ustring_object_create();
  EXPECT_EQ(zsdlelem_get_type(s), zsdlelem_kind_none);
  ustring_object_destroy(s);
  EXPECT_EQ(zsdlelem_get_type(tree_), zsdlelem_kind_none);
  // Elements are made here without a tree or a document, through the internal constructor, which
  // is why the loop must destroy them itself. As the kind survives destruction, it tells nothing
  // about whether an element is still alive; the object_is functions answer that.
  for (int32_t kind = zsdlelem_kind_first; kind < zsdlelem_kind_first + zsdlelem_kind_count; ++kind) {
    const rootclass_object_t h = internal_zsdlelem_object_create(kind);
    ASSERT_NE(h, 0u) << kind;
    EXPECT_EQ(zsdlelem_get_type(h), kind);
    ASSERT_EQ(internal_zsdlelem_object_destroy(kind, h), 1);
    EXPECT_EQ(zsdlelem_get_type(h), kind);  // a destroyed element keeps its kind
  }
}

// The figures follow a pattern that helps when a limit changes: each is twenty times one more than
// a power of two. 40 is 20 x 2, 340 is 20 x 17, 660 is 20 x 33, 1300 is 20 x 65, 2580 is 20 x 129,
// 5140 is 20 x 257, 10260 is 20 x 513 and 40980 is 20 x 2049.
TEST_F(Zsdlelem, EachPoolHoldsTwentyLargestDocuments) {
  const struct {
    int32_t kind;
    uint32_t capacity;
  } cases[] = {{2, 40},     {3, 2580},  {4, 2580},  {5, 2580}, {6, 2580},  {7, 660},  {8, 10260},
               {9, 2580},   {10, 40980}, {11, 660},  {12, 5140}, {13, 660},  {14, 2580}, {15, 660},
               {16, 2580},  {17, 2580}, {18, 40980}, {19, 2580}, {20, 1300}, {21, 660},  {22, 40},
               {23, 40},    {24, 660},  {25, 10260}, {26, 40},   {27, 340}};
  for (const auto& c : cases) EXPECT_EQ(zsdlelem_get_capacity(c.kind), c.capacity) << c.kind;
  // The numbers next to the range of kinds, 1 and 28, have no pool and answer 0 instead of reading
  // past the table.
  EXPECT_EQ(zsdlelem_get_capacity(1), 0u);
  EXPECT_EQ(zsdlelem_get_capacity(28), 0u);

  // The 2581st live resimage cannot be made.
  std::vector<rootclass_object_t> made;
  // Starting from the count that is already live makes the loop stop exactly at 2580, whatever
  // else holds a resimage at that moment. Starting from 0 would ask for too many and store null
  // handles in the list.
  const uint32_t before = zsdlelem_get_instance_count(zsdlelem_kind_resimage);
  for (uint32_t i = before; i < 2580; ++i) made.push_back(internal_zsdlelem_object_create(zsdlelem_kind_resimage));
  // A full pool answers with the handle 0. The elements made above must all go back afterwards, or
  // TearDown would find the pool above its baseline.
  EXPECT_EQ(internal_zsdlelem_object_create(zsdlelem_kind_resimage), 0u);
  for (rootclass_object_t h : made) EXPECT_EQ(internal_zsdlelem_object_destroy(zsdlelem_kind_resimage, h), 1);
}

// An element can be alive without having been validated, and the two states are told apart:
// object_is already says 1, while data, references and children are withheld. The accessors must
// not show half-filled elements to a caller.
TEST_F(Zsdlelem, AnObjectNotValidatedAnswersNothing) {
  const rootclass_object_t set = internal_zsdlelem_object_create(zsdlelem_kind_setfilter);
  const rootclass_object_t file = internal_zsdlelem_object_create(zsdlelem_kind_file);
  zsdlelem_setfilter_data_t data{};
  // A value the element could not have supplied. Finding 77 again after the refused call shows
  // that a refusal leaves the caller's record as it was, instead of clearing it first.
  data.filter_count = 77;
  EXPECT_EQ(zsdlelem_setfilter_object_is(set), 1);
  EXPECT_EQ(zsdlelem_setfilter_get_data(set, &data), 0);
  EXPECT_EQ(data.filter_count, 77);
  EXPECT_EQ(zsdlelem_setfilter_get_att_filterid_ref(set), 0u);
  // A refused count is -1, because 0 would read as an element without children. Callers looping up
  // to the count therefore do nothing in both cases but can still tell them apart.
  EXPECT_EQ(zsdlelem_setfilter_get_child_count(set), -1);
  EXPECT_EQ(zsdlelem_setfilter_get_child(set, 0), 0u);
  EXPECT_EQ(zsdlelem_file_get_freetext_content_ref(file), 0u);
  // A handle of another kind is refused by every accessor of this one.
  EXPECT_EQ(zsdlelem_setrelief_object_is(set), 0);
  EXPECT_EQ(zsdlelem_setrelief_get_child_count(set), -1);
  internal_zsdlelem_object_destroy(zsdlelem_kind_setfilter, set);
  internal_zsdlelem_object_destroy(zsdlelem_kind_file, file);
  // Once destroyed, the handle is no longer an object of its kind, although its kind could still
  // be read from it.
  EXPECT_EQ(zsdlelem_setfilter_object_is(set), 0);
}

TEST_F(Zsdlelem, AbsentStringsReadEmptyAndRecordsSkipHandlesLeftZero) {
  // A merge as its own rules will leave it without its optional references.
  const rootclass_object_t merge = internal_zsdlelem_object_create(zsdlelem_kind_merge);
  const rootclass_object_t button = internal_zsdlelem_object_create(zsdlelem_kind_button);
  // The status is set by hand, so the accessors open up on elements whose slots were not filled
  // from attributes. This is what makes the absent values below visible.
  internal_zsdlelem_record(zsdlelem_kind_merge, merge)->status = zsdlelem_status_validated;
  internal_zsdlelem_record(zsdlelem_kind_button, button)->status = zsdlelem_status_validated;
  // An absent reference is given as a string of length 0 and not as handle 0, so a caller can
  // measure or compare it without a special case. Handle 0 is kept for a refusal.
  const ustring_object_t filterref = zsdlelem_merge_get_att_filterref_ref(merge);
  ASSERT_NE(filterref, 0u);
  EXPECT_EQ(ustring_length(filterref), 0);
  zsdlelem_merge_data_t data{};
  // Set to a value other than the stored one, to show that get_data overwrites the plain fields.
  // The string fields of this record are 0, and the copy skips them and still succeeds; a caller
  // asks for just the strings it needs by supplying their handles.
  data.opacity = 5;
  EXPECT_EQ(zsdlelem_merge_get_data(merge, &data), 1);
  EXPECT_EQ(data.opacity, 0);
  EXPECT_EQ(zsdlelem_merge_get_data(merge, nullptr), 0);
  int32_t scheme = 0;
  const ustring_object_t uri = zsdlelem_button_get_att_uri_ref(button, &scheme);
  EXPECT_EQ(ustring_length(uri), 0);
  // The scheme reads 400 when a button has no address of this sort, which the record copy below
  // repeats in uri_scheme. The accessor needs somewhere to store it and refuses a null pointer
  // with handle 0.
  EXPECT_EQ(scheme, 400);
  EXPECT_EQ(zsdlelem_button_get_att_uri_ref(button, nullptr), 0u);
  zsdlelem_button_data_t b{};
  EXPECT_EQ(zsdlelem_button_get_data(button, &b), 1);
  EXPECT_EQ(b.uri_scheme, 400);
  // A string field that is not a string fails the copy.
  b.uri = button;
  // Zero means that the string is not wanted, but a handle of another type is a mistake of the
  // caller, and the whole call answers 0. A button handle stands in the string's place here.
  EXPECT_EQ(zsdlelem_button_get_data(button, &b), 0);
  internal_zsdlelem_object_destroy(zsdlelem_kind_merge, merge);
  internal_zsdlelem_object_destroy(zsdlelem_kind_button, button);
}

// --- attribute value rules ----------------------------------------------------------------

struct rule_case {
  // A row needs the rule, the value and the code; the other fields have defaults that switch their
  // comparison off. An accepted row with neither words nor text, such as those of height, checks
  // just that the rule accepts and leaves no code. The name is kept for the trace message, since a
  // function pointer would print as an address.
  const char* rule_name;
  zsdlelem_att_rule rule;
  const char* value;
  int32_t code;                       // 0: accepted
  // Compared from the first word up to the length of this list; words behind it are left
  // unchecked. A row that cares about the end of a list must therefore write the closing 0 itself,
  // as {1, 0} does for the script "default".
  std::vector<int32_t> words = {};    // the parsed words when accepted
  const char* text = nullptr;         // the parsed string when accepted
  int32_t index = 0;                  // the error index when refused (0: not compared)
};

// Fills two fields of a row at once: R(size) becomes "size", internal_zsdlelem_validate_att_size.
// The label in the trace and the function that is called cannot drift apart this way.
#define R(name) #name, internal_zsdlelem_validate_att_##name

// Calls each rule on its own, without an element or a document. The rules answer 1 and write the
// converted value, or answer 0, set a code and write nothing; the loop at the end checks both
// halves of that, using marked output so that a partial write would be seen.
TEST_F(Zsdlelem, ValueRulesAcceptConvertAndRefuse) {
  // The longest identifier that passes and the shortest that does not: 24 characters are accepted,
  // 25 give 108. The other pairs below work alike, with 128 and 129 characters for a name, where
  // the slash counts, and 256 and 257 for a preset, whose blanks are kept.
  const std::string id24(24, 'a');
  const std::string id25(25, 'a');
  const std::string name128 = "/" + std::string(127, 'a');
  const std::string name129 = "/" + std::string(128, 'a');
  const std::string preset256(256, ' ');
  const std::string preset257(257, 'x');
  // Sixteen scripts fill the sixteen output words completely, so there is no closing 0 behind
  // them; a shorter list ends with one, as "Latin," gives {3, 0}. Code that reads the words must
  // stop at 0 or after sixteen, whichever comes first.
  const std::string scripts16 =
      "Common,Latin,Greek,Armenian,Hebrew,Syriac,Thaana,Devanagari,Bengali,Gurmukhi,Gujarati,Oriya,Tamil,Telugu,"
      "Kannada,Malayalam";
  const std::string scripts17 = scripts16 + ",Thai";
  // The index of a script fault is 1-based and names the comma that ends the offending script, or
  // the last character if the text ends with it. With seventeen scripts that is the length of the
  // text; with eighteen it is the comma behind the seventeenth, one further. "Latin,Latin,Greek"
  // gives 12 in the same way.
  const std::string scripts18 = scripts16 + ",Thai,Lao";
  // Among the number rules 102 means not written as a number, 115 below the range and 116 above
  // it. Syntax comes first: "-2147483647" as opacity is a number and gives 115, while
  // "-2147483648" is not taken as one and gives 102. Pairs are judged from the left, so "700,0" as
  // size gives 116 for 700 before the 0 is looked at. Bounds must also enclose something:
  // "10,0,10,5" has equal left and right edges and gives 115. Colours become three words,
  // "#A0b1C2" being 160, 177, 194.
  const rule_case cases[] = {
      {R(resid), id24.c_str(), 0, {}, id24.c_str()},
      {R(resid), id25.c_str(), 108},
      {R(resid), "", 101},
      {R(resid), " ", 103},
      {R(resid), "a b", 103},
      {R(resid), "a-b", 103},
      {R(resid), "\xc3\xa9", 103},
      // Each range's ends pass; the characters just outside them do not.
      {R(resid), "AZaz09_", 0, {}, "AZaz09_"},
      {R(resid), "a@", 103}, {R(resid), "a[", 103}, {R(resid), "a`", 103}, {R(resid), "a{", 103},
      {R(resid), "a/", 103}, {R(resid), "a:", 103}, {R(resid), "a^", 103},
      {R(key), "-", 0, {}, "-"},
      {R(key), "a,", 103}, {R(key), "a.", 103},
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
      {R(bounds), "0,0,1024,1024", 0, {0, 0, 1024, 1024}},
      {R(bounds), "10,0,10,5", 115},
      {R(bounds), "0,5,5,5", 115},
      {R(bounds), "0,0,1025,5", 116},
      {R(bounds), "1024,0,1025,5", 116},
      {R(bounds), "-1,0,5,5", 115},
      {R(bounds), "0,0,5", 102},
      {R(bounds), "x,0,5,5,", 102},  // the commas are counted first
      {R(bounds), "0,,5,5", 102},
      {R(bounds), "0, 0,5,5", 102},
      {R(bounds), "", 101},
      {R(corners), "2047,2047,2048,2048", 0, {2047, 2047, 2048, 2048}},
      {R(corners), "0,0,2049,1", 116},
      {R(hexbyte), "#80", 0, {128}},
      {R(hexbyte), "#7f", 0, {127}},
      {R(hexbyte), "#FF", 0, {255}},
      {R(hexbyte), "#8", 109},
      {R(hexbyte), "80", 109},
      {R(hexbyte), "#8g", 106},
      {R(hexbyte), "x80", 103},
      {R(hexbyte), "#800", 108},
      {R(hexbyte), "", 101},
      {R(origin), "1023,0", 0, {1023, 0}},
      {R(origin), "1024,0", 116},
      {R(origin), "0,-1", 115},
      {R(count16), "16", 0, {16}},
      {R(count16), "17", 116},
      {R(count16), "0", 115},
      {R(count16), " ", 101},
      {R(max), "256", 0, {256}},
      {R(max), "257", 116},
      {R(max), "0", 115},
      {R(spacing), "-100", 0, {-100}},
      {R(xbold), "-1", 115},
      {R(pix), "ya", 0, {1604}},
      {R(figure), "roundrect", 0, {601}},
      {R(crop), "custom", 0, {402}},
      {R(fill), "even-odd", 0, {701}},
      {R(orientation), "v-rtl-btt", 0, {1507}},
      {R(join), "nospace", 0, {1102}},
      {R(leapout), "vignette", 0, {1202}},
      {R(visible), "selected", 0, {2002}},
      {R(nature), "embedded", 0, {1302}},
      {R(go_to), "way-out", 0, {902}},
      {R(input), "concealed-text", 0, {1001}},
      {R(selection), "extract", 0, {1701}},
      {R(aspect), "tile", 0, {204}},
      {R(aspect), " tile", 117},
      {R(onoff), "", 101},
      {R(scripts), "default", 0, {1, 0}},
      {R(scripts), "Latin,", 0, {3, 0}},
      {R(scripts), "Latin,,Greek", 0, {3, 0}},
      {R(scripts), "Han:Korean,Arabic:Urdu,Cyrillic", 0, {44, 13, 5, 0}},
      {R(scripts), "default,Latin", 119, {}, nullptr, 13},
      {R(scripts), "Latin,default", 119, {}, nullptr, 13},
      {R(scripts), "Latin,Latin,Greek", 120, {}, nullptr, 12},
      {R(scripts), "Cyrillic,Cyrillic:Serbian", 120, {}, nullptr, 25},
      {R(scripts), "Han:Japanese,Latin,Han:Korean", 120, {}, nullptr, 29},
      {R(scripts), "latin", 117, {}, nullptr, 5},
      {R(scripts), "Latin, Greek", 117, {}, nullptr, 12},
      {R(scripts), ",Latin", 101},
      {R(scripts), "", 101},
      {R(pfont), "101-1-serif-r", 0, {1400}},
      {R(pfont), "105-1c-serif-r", 117},
      {R(pfont), " ", 117},
      {R(pfont), "", 101},
      {R(height), "12.5", 0},
      {R(height), "8", 0},
      {R(height), "72", 0},
      {R(height), "7.9", 115},
      {R(height), "-9", 115},
      {R(height), "72.1", 116},
      {R(height), "12.25", 102},
      {R(height), "08", 102},
      {R(height), "0.5", 102},
      {R(height), "12.", 102},
      {R(height), " ", 101},
      {R(name), "/a.png", 0, {}, "/a.png"},
      {R(name), "/a-b_c/d9", 0, {}, "/a-b_c/d9"},
      {R(name), "/", 109},
      {R(name), "a/b", 102},
      {R(name), "/A", 103},
      {R(name), "/a b", 103},
      {R(name), "/a/", 102},
      {R(name), "/a.", 102},
      {R(name), "/a//b", 102},
      {R(name), "/a/../b", 102},
      {R(name), "/a/./b", 102},
      {R(name), "/.a", 102},
      {R(name), "", 101},
      {R(preset), "", 0, {}, ""},
      {R(preset), " a b ", 0, {}, " a b "},
      {R(name), name128.c_str(), 0, {}, name128.c_str()},
      {R(name), name129.c_str(), 108},
      {R(preset), preset256.c_str(), 0, {}, preset256.c_str()},
      {R(preset), preset257.c_str(), 108},
      {R(scripts), scripts16.c_str(), 0, {2, 3, 4, 8, 9, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
      {R(scripts), scripts17.c_str(), 121, {}, nullptr, static_cast<int32_t>(scripts17.size())},
      {R(scripts), scripts18.c_str(), 121, {}, nullptr, static_cast<int32_t>(scripts17.size()) + 1},
  };
  const zsdlerr_object_t err = zsdlerr_object_create();
  const ustring_object_t parsed = ustring_object_create();
  for (const rule_case& c : cases) {
    SCOPED_TRACE(std::string(c.rule_name) + " \"" + c.value + "\"");
    // The record and the string are reset for each row, because a code or text left by the row
    // before could make a wrong result look right.
    zsdlerr_clear(err);
    xmltest_set(parsed, "before");
    // Sixteen words are the most a rule in this table writes. Filling them with -7, a value that
    // no accepted row expects, makes it possible to see that a refused value left them alone.
    int32_t words[16];
    std::fill(std::begin(words), std::end(words), -7);
    zsdlelem_att_value_t slot{words, parsed};
    // The attribute view below points into this vector and does not hold the characters itself, so
    // the vector has to stay alive and unchanged until the rule has returned. Lengths are counted
    // in code points: the two bytes of an accented letter make one.
    const std::vector<uint32_t> value = xmltest_code_points(c.value);
    xmlnode_attribute_view_t att{};
    att.value = {value.data(), static_cast<uint32_t>(value.size())};
    const int ok = c.rule(&slot, &att, err);
    EXPECT_EQ(zsdlerr_error_raised(err), 0);  // rules set the code and leave raising to the element
    int32_t code = 0, index = 0;
    // The pointers that are null are answers this test does not need. The code and the index can
    // be read although no error was raised, since a rule leaves them in the record for the
    // element's own validation to complete.
    zsdlerr_get_error_info(err, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr,
                           nullptr, &index);
    if (c.code != 0) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(code, c.code);
      if (c.index != 0) {
        EXPECT_EQ(index, c.index);
      }
      EXPECT_EQ(words[0], -7);
      EXPECT_EQ(zsdlelem_test_text(parsed), "before");
      // For a refused value the checks end here; those below expect a result that was not written.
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

// Holds the parser of this module against the one in elemva: both must accept the same spellings
// and give the same value. No expected results are listed, so a change in either parser shows as a
// disagreement. The samples sit around signs, leading zeros, blanks and the ends of 32 bits.
TEST_F(Zsdlelem, NumbersReadAsTheValueCheckersReadThem) {
  const char* values[] = {"0", "-0", "00", "07", "-07", "-", "5", "-5", "2147483647", "2147483648", "-2147483648",
                          "-2147483649", "12345678901", "+1", " 1", "1 ", "1.0", "99999999999", "-1234567890"};
  const ustring_object_t s = ustring_object_create();
  for (const char* v : values) {
    xmltest_set(s, v);
    const std::vector<uint32_t> cps = xmltest_code_points(v);
    int32_t ours = 0, theirs = 0, position = 0;
    const bool mine = internal_zsdlelem_parse_number(cps.data(), static_cast<uint32_t>(cps.size()), &ours);
    // The values are compared just when both accept, because after a refusal the outputs carry no
    // meaning here. Each side gets the text in its own form, a string object for elemva and code
    // points for the internal parser, built from the same literal.
    EXPECT_EQ(mine, elemva_value_is_num(s, &theirs, &position) == 1) << v;
    if (mine) {
      EXPECT_EQ(ours, theirs) << v;
    }
  }
  // Heights: one decimal at most.
  const char* decimals[] = {"8",   "12.5", "0.5", "08",  "12.25", "12.", ".5",  "-.5", "-0.5", "-1.5", "0",
                            "1.0", "7.9",  "1.2.3", "-", "99999999999", "214748364.7", "2147483648", "1e5"};
  // The argument 1 limits elemva to one decimal, to match the rule for heights. The results are
  // compared with ==, not within a tolerance, so both parsers have to arrive at the very same
  // double; a different order of multiplying and dividing could break that.
  for (const char* v : decimals) {
    xmltest_set(s, v);
    const std::vector<uint32_t> cps = xmltest_code_points(v);
    double ours = 0, theirs = 0;
    int32_t position = 0;
    const bool mine = internal_zsdlelem_parse_decimal(cps.data(), static_cast<uint32_t>(cps.size()), &ours);
    EXPECT_EQ(mine, elemva_value_is_float(s, 1, &theirs, &position) == 1) << v;
    if (mine) {
      EXPECT_EQ(ours, theirs) << v;
    }
  }
  ustring_object_destroy(s);
}

// --- the document and the root's children ------------------------------------------------

// What a case expects; fields left empty or 0 are not compared, the code always is.
struct expect {
  // The code of the first violation, or 0 for a document that validates. It has no default, so a
  // row cannot leave it out by oversight.
  int32_t code;
  int32_t line = 0, column = 0;
  std::string element = "", attribute = "", value = "", child = "";
  // The two are compared together as soon as one of them is set. A set without children expects
  // limit 1 and count 0, and that 0 is checked because the limit is not 0.
  int32_t limit = 0, count = 0;
};

// Compares an outcome field by field, leaving out those the case did not fill in. This has a limit
// to remember: an expected empty string or zero cannot be stated through it, so tests that need an
// empty element or related value add an expectation of their own after the call.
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
  // Either number being set is enough to compare both, so a wrong count cannot hide behind a right
  // limit.
  if (e.limit != 0 || e.count != 0) {
    EXPECT_EQ(o.limit, e.limit);
    EXPECT_EQ(o.count, e.count);
  }
}

// The shortest setfilter that validates: the effect "negative" needs no further attribute, and one
// filter meets the minimum. Its identifier is fixed as "f", so it can stand once in a document and
// be referred to, or deliberately collided with, under that name.
const std::string filters = "<setfilter filterid=\"f\"><filter effect=\"negative\"/></setfilter>";
// Builds a setrelief with n equal reliefs. From 1 to 4 it validates; 0 or 5 and more are refused
// for their count, so callers choose n to get either a good set or a violation.
std::string reliefs(const std::string& id, int n) {
  return "<setrelief reliefid=\"" + id + "\">" + zsdlelem_test_repeat("<relief rpos=\"0,0\"/>", n) + "</setrelief>";
}

// Validation stops at the first violation, so many rows contain two faults or an order of interest
// and thereby fix which check runs earlier. Column 23 in the version rows is the opening quote of
// the value: the name starts at 15 and takes eight characters with its equals sign. Missing
// attributes and wrong child counts are placed at the start of the element instead, hence the line
// break in front of it.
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
      {"identifiers of the ranges' ends", root("<setfilter filterid=\"Zone_AZaz09\"><filter effect=\"negative\"/></setfilter>"),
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
  // A body that starts with markup or a line break is validated as it stands, so a row can bring a
  // root of its own or a wrong one; another body is put into a root first. The call rfind("<", 0)
  // looks at the beginning alone and is a test for a prefix.
  for (const auto& c : cases) check(run(c.body.rfind("<", 0) == 0 || c.body[0] == '\n' ? c.body : root(c.body)), c.e, c.label);
}

// --- effect sets ---------------------------------------------------------------------------------

TEST_F(Zsdlelem, EachEffectRequiresItsAttributesAndRefusesTheOthers) {
  // The two arrays run in parallel: required[e] holds the letters of the attributes that
  // effects[e] needs, so an effect must be added at the same index in both. An empty string stands
  // for an effect that takes none of the four.
  const char* effects[] = {"light",    "contrast", "saturation", "hue",       "solarize",    "addcolor",
                           "mixcolor", "negative", "lumakey",    "chromakey", "lumatoalpha", "alphatoluma"};
  // Which of level, angle, tolerance and color each effect requires.
  const char* required[] = {"L", "L", "L", "A", "L", "LC", "LC", "", "TC", "TC", "", ""};
  // Ties each letter to an attribute and a value that passes its own rule. The values must be
  // valid, because a value fault would be reported before the question whether the effect wants
  // the attribute.
  const struct {
    char letter;
    const char* name;
    const char* value;
  } attributes[] = {{'L', "level", "10"}, {'A', "angle", "90"}, {'T', "tolerance", "20"}, {'C', "color", "#FF0000"}};
  const auto filter = [&](int e, int toggled) {
    std::string f = "<filter effect=\"" + std::string(effects[e]) + "\"";
    for (int a = 0; a < 4; ++a) {
      const bool wanted = std::string(required[e]).find(attributes[a].letter) != std::string::npos;
      // The comparison works as an exclusive or. For "light", which needs the level, toggling 0
      // gives true != true, so the level is left out and 30018 follows; toggling 1 gives false !=
      // true for the angle, so it is written and 30019 follows.
      if (wanted != (a == toggled)) f += std::string(" ") + attributes[a].name + "=\"" + attributes[a].value + "\"";
    }
    return root("<setfilter filterid=\"s\">\n" + f + "/></setfilter>");
  };
  // Goes through each effect once as required and four times with one attribute reversed, which
  // makes 60 documents. One reversal at a time keeps the report unambiguous.
  for (int e = 0; e < 12; ++e) {
    check(run(filter(e, -1)), {0}, effects[e]);
    for (int a = 0; a < 4; ++a) {
      const bool wanted = std::string(required[e]).find(attributes[a].letter) != std::string::npos;
      const std::string label = std::string(effects[e]) + " toggling " + attributes[a].name;
      const zsdlelem_outcome o = run(filter(e, a));
      // A missing attribute is placed at the element, a refused one at its name.
      check(o, {wanted ? 30018 : 30019, 3, wanted ? 1 : 0, "filter", attributes[a].name, wanted ? "" : attributes[a].value},
            label);
      // The report names the attribute that decided, with its value, besides the one at fault.
      // Both kinds of fault carry it, so a message can say which effect asked for or excluded the
      // attribute.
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
  // Without an effect there is nothing that could refuse the level, so the missing effect itself
  // is what is reported.
  check(run(root("<setfilter filterid=\"s\"><filter level=\"1\"/></setfilter>")), {30017, 0, 0, "filter", "effect"},
        "no effect");
}

// Reads values back after a successful validation, once with the optional attributes absent and
// once with them given. The defaults are not the same for the two kinds: a relief without color is
// white, a shadow without one is black, while blur 0,0 and opacity 100 hold for both.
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
  // The record receives the version because a string is supplied for it. The caller owns that
  // string and must destroy it; the copy does not hand over the element's own.
  rd.version = ustring_object_create();
  ASSERT_EQ(zsdlelem_zivaron_zsdl_get_data(top, &rd), 1);
  EXPECT_EQ(zsdlelem_test_text(rd.version), "3.0");
  ustring_object_destroy(rd.version);
  EXPECT_EQ(rd.setrelief_count, 1);
  EXPECT_EQ(rd.setshadow_count, 1);
  EXPECT_EQ(rd.setfilter_count, 1);
  EXPECT_EQ(rd.resimage_count + rd.layer_count + rd.file_count + rd.entry_count, 0);
  // Three children have the indexes 0 to 2. Asking for index 3 gives handle 0, which is also how a
  // caller can notice the end without the count.
  EXPECT_EQ(zsdlelem_zivaron_zsdl_get_child(top, 3), 0u);

  // Children come in document order, whatever their kinds, so the indexes used below follow the
  // order in which the text above was written.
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
  // The effect is stored as a number counted in the order of the effects from 500, which makes
  // "mixcolor" 506. Angle and tolerance, which this effect does not take, read as 0, so a reader
  // has to look at the effect before trusting them.
  EXPECT_EQ(std::vector<int>({f.effect, f.level, f.angle, f.tolerance, f.color.red, f.color.green, f.color.blue}),
            std::vector<int>({506, -100, 0, 0, 160, 177, 194}));

  // The sets know every identifier and the element that defined it.
  const ustring_object_t id = ustring_object_create();
  // An identifier is entered twice, in the set of its own sort and in the global one, and both
  // lead back to the element that defined it. The global set is what lets a setrelief collide with
  // a setfilter. Its count is 3 here, for r, s and f.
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

// Brings the tree constructor to fail in the middle. First the pool of identifier sets is emptied,
// then six are returned, so the constructor gets six sets and is refused the seventh. It has to
// give back those six and answer 0, as no handle remains through which anyone else could free
// them.
TEST_F(Zsdlelem, ATreeFailingAtItsSeventhSetLeavesNothing) {
  std::vector<idset_object_t> sets;
  // The loop ends when the pool gives handle 0, which is not stored, so the list holds nothing but
  // real sets. The fixture's own tree has its sets already and is not affected.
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
  // Six could be made again and a seventh could not, so exactly the sets of the failed tree came
  // back, neither fewer nor more.
  EXPECT_EQ(idset_object_create(), 0u);
  for (idset_object_t s : sets) idset_object_destroy(s);
}

// Follows one tree through being new, validated, validated again and failed. A tree shows its root
// and its identifier sets just after a success; a failure takes back even what an earlier success
// had shown.
TEST_F(Zsdlelem, TreesAnswerOnlyOnceValidated) {
  EXPECT_EQ(zsdlelem_tree_object_is(tree_), 1);
  EXPECT_EQ(zsdlelem_tree_explore_root(tree_), 0u);
  using set_ref = rootclass_object_t (*)(zsdlelem_tree_object_t);
  // The accessors of the eleven identifier sets share one signature, so they can be checked in a
  // loop. An accessor added to the interface has to be added here by hand.
  const set_ref refs[] = {zsdlelem_tree_get_butid_set_ref,   zsdlelem_tree_get_global_ids_ref,
                          zsdlelem_tree_get_dataid_set_ref,  zsdlelem_tree_get_entryid_set_ref,
                          zsdlelem_tree_get_fileid_set_ref,  zsdlelem_tree_get_filterid_set_ref,
                          zsdlelem_tree_get_fontid_set_ref,  zsdlelem_tree_get_layid_set_ref,
                          zsdlelem_tree_get_reliefid_set_ref, zsdlelem_tree_get_resid_set_ref,
                          zsdlelem_tree_get_shadowid_set_ref};
  // The sets exist since the tree was made, but until a validation has succeeded the accessors
  // answer 0 instead of giving out empty sets.
  for (set_ref f : refs) EXPECT_EQ(f(tree_), 0u);
  ASSERT_EQ(run(rich).code, 0);
  for (set_ref f : refs) EXPECT_EQ(idset_object_is(f(tree_)), 1);
  const std::vector<uint32_t> first = zsdlelem_test_live();
  // The document has two filters, one for "light" and one for "hue", so their count is two above
  // the baseline.
  EXPECT_EQ(first[zsdlelem_kind_filter - 2], live_[zsdlelem_kind_filter - 2] + 2);

  // A second document replaces the first one's elements.
  ASSERT_EQ(run(root(filters)).code, 0);
  // The expected counts start from the baseline and not from the first document's counts. If the
  // second validation merely added its elements, the first document's filters, reliefs and shadows
  // would still be counted and the comparison would fail.
  std::vector<uint32_t> second = live_;
  second[zsdlelem_kind_zivaron_zsdl - 2] += 1;
  second[zsdlelem_kind_setfilter - 2] += 1;
  second[zsdlelem_kind_filter - 2] += 1;
  EXPECT_EQ(zsdlelem_test_live(), second);

  // A failed one keeps nothing and answers nothing.
  const zsdlelem_element_object_t old_root = zsdlelem_tree_explore_root(tree_);
  // A large valid document is put in before the failing one, so the failure has something to
  // discard. The failing document goes wrong at its last element, a setshadow without shadows,
  // when a set of filters and four reliefs have already been built.
  EXPECT_EQ(run(rich + "").code, 0);
  EXPECT_EQ(run(root(filters + reliefs("r", 4) + "<setshadow shadowid=\"s\"/>")).code, 9993);
  EXPECT_EQ(zsdlelem_test_live(), live_);
  EXPECT_EQ(zsdlelem_tree_explore_root(tree_), 0u);
  for (set_ref f : refs) EXPECT_EQ(f(tree_), 0u);
  // The handle was taken two validations ago. Its element is gone, and the accessor recognises
  // that and answers -1 instead of reading another element's data.
  EXPECT_EQ(zsdlelem_zivaron_zsdl_get_child_count(old_root), -1);
  // The failed validation has already emptied the tree, and clearing it once more still succeeds;
  // clearing may be repeated freely. Handle 0 is not a tree and gives 0.
  EXPECT_EQ(zsdlelem_tree_clear(tree_), 1);
  EXPECT_EQ(zsdlelem_tree_clear(0), 0);
}

// A wrong handle is a mistake of the caller and not a fault of the document, so the function
// answers 0 and raises nothing. Callers must therefore not take the absence of an error for
// success, but look at the return value.
TEST_F(Zsdlelem, ValidateRefusesBadArgumentsWithoutTouchingTheRecord) {
  const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + root(""));
  const zsdlerr_object_t err = zsdlerr_object_create();
  const ustring_object_t s = ustring_object_create();
  // In each of these three calls exactly one argument is wrong, once a null tree and twice a
  // string in the place of a document or an error record. An implementation that left out one of
  // the checks would be caught by its own line.
  EXPECT_EQ(zsdlelem_tree_validate(0, doc, err), 0);
  EXPECT_EQ(zsdlelem_tree_validate(tree_, s, err), 0);
  EXPECT_EQ(zsdlelem_tree_validate(tree_, doc, s), 0);
  EXPECT_EQ(zsdlerr_error_raised(err), 0);
  // The same tree, document and record work immediately afterwards, which shows that the refused
  // calls did not leave the tree in a state between two validations.
  EXPECT_EQ(zsdlelem_tree_validate(tree_, doc, err), 1);
  EXPECT_EQ(zsdlerr_error_raised(err), 0);
  ustring_object_destroy(s);
  zsdlerr_object_destroy(err);
  xmltree_object_destroy(doc);
}

// Nodes the parser never puts beside the root, linked there by hand.
TEST_F(Zsdlelem, NodesBesideTheRoot) {
  // Blank text and comments may stand beside the root; other text gives 9997 and a CDATA section
  // 9998. The blank sample mixes a space, a line break and a tab, while " x" begins with a blank,
  // so looking at the first character would not be enough.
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
    // A place that does not occur in the short document. When the report shows 7:3 to 7:9, it must
    // have come from the node itself and cannot have been derived from the root or the text.
    const xmlsource_pos_t start{7, 3}, end{7, 9};
    const std::vector<uint32_t> cps = xmltest_code_points(c.text);
    const xmlnode_text_view_t text{{cps.data(), static_cast<uint32_t>(cps.size())}, start, end};
    ASSERT_EQ(xmlnode_init(node, c.type, 0, &start, &end), 1);
    ASSERT_EQ(xmlnode_fill_item(node, nullptr, &text, nullptr, 0), 1);
    // The node becomes a child of the document node, on the same level as the root element, before
    // validation starts.
    ASSERT_EQ(xmlnode_link_child(xmltree_explore(doc), node), 1);
    const zsdlerr_object_t err = zsdlerr_object_create();
    EXPECT_EQ(zsdlelem_tree_validate(tree_, doc, err), c.code == 0 ? 1 : 0) << c.text;
    const zsdlelem_outcome o = zsdlelem_test_outcome(err);
    EXPECT_EQ(o.code, c.code) << c.text;
    if (c.code != 0) {
      EXPECT_EQ(std::vector<int32_t>({o.line, o.column, o.end_line, o.end_column}), std::vector<int32_t>({7, 3, 7, 9}));
      // No element contains the node, so the report names none. check() could not express this, as
      // it leaves out empty expectations.
      EXPECT_EQ(o.element, "");
    }
    zsdlerr_object_destroy(err);
    // The tree goes first and the node, which was made apart from it, is destroyed on its own
    // afterwards.
    xmltree_object_destroy(doc);
    xmlnode_object_destroy(node);
  }
}

// A clear that fails keeps its object: the pool does not get the slot back
// until the object can be cleared.
TEST_F(Zsdlelem, AFailedClearLeavesItsObjectAllocated) {
  // Damages an element on purpose: its identifier string is destroyed behind its back, so that
  // clearing the element cannot succeed. The test shows who notices and that the damage stays with
  // the one element.
  ASSERT_EQ(run(root(filters)).code, 0);
  const zsdlelem_element_object_t set = zsdlelem_zivaron_zsdl_get_child(zsdlelem_tree_explore_root(tree_), 0);
  ASSERT_EQ(ustring_object_destroy(zsdlelem_setfilter_get_att_filterid_ref(set)), 1);
  // Clearing the tree still reports success, although one element could not be released. The
  // setfilter stays allocated and counted, whereas its filter has gone back to the pool, so a
  // failing parent does not hold its children.
  EXPECT_EQ(zsdlelem_tree_clear(tree_), 1);
  EXPECT_EQ(zsdlelem_setfilter_object_is(set), 1);
  EXPECT_EQ(zsdlelem_get_instance_count(zsdlelem_kind_setfilter), live_[zsdlelem_kind_setfilter - 2] + 1);
  EXPECT_EQ(zsdlelem_get_instance_count(zsdlelem_kind_filter), live_[zsdlelem_kind_filter - 2]);
  // Given a string again, it clears and goes.
  const internal_kind_def& k = internal_zsdlelem_kind(zsdlelem_kind_setfilter);
  // The record is reached directly because the public accessors give no way to replace a string.
  // Index 0 is the first string slot of the kind, the one that held the filterid.
  internal_element* e = internal_zsdlelem_record(zsdlelem_kind_setfilter, set);
  internal_strings(e, k, internal_zsdlelem_layout(zsdlelem_kind_setfilter))[0] = ustring_object_create();
  // This is needed for the test to end cleanly: the tree no longer refers to the element, so
  // nothing else would release it and TearDown would count one setfilter too many.
  EXPECT_EQ(internal_zsdlelem_setfilter_object_destroy(set), 1);
}

// Every allocation of a validation failing in turn: an internal code, never a
// crash, nothing kept.
TEST_F(Zsdlelem, AllocationFailuresGiveInternalCodes) {
  // The document is parsed once before the loop, so the allocations that are counted and refused
  // belong to the validation alone.
  const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + rich);
  ASSERT_NE(doc, 0u);
  const zsdlerr_object_t err = zsdlerr_object_create();
  bool reached_the_end = false;
  uint32_t n = 1;
  // In round n the nth allocation is refused. If a validation makes three, rounds 1 to 3 each fail
  // at a different one, and round 4 finds its refusal unused, which ends the loop. The bound of
  // 2000 keeps a faulty counter from looping forever; the expectation after the loop reports that
  // case.
  for (; n < 2000 && !reached_the_end; ++n) {
    zsdlerr_clear(err);
    callmem_test_fail_nth(n);
    const int ok = zsdlelem_tree_validate(tree_, doc, err);
    // A refusal still pending means that the validation ended before reaching the nth allocation.
    // It has to be read before the next line disarms it. Disarming in turn must come before the
    // outcome is read and the tree cleared, or those calls could meet the refusal instead.
    reached_the_end = callmem_test_fail_pending() == 1;
    callmem_test_fail_nth(0);
    const zsdlelem_outcome o = zsdlelem_test_outcome(err);
    // Success must come with an empty record. A failure must carry one of the internal codes from
    // 220000 to 220199, so running out of memory is not mistaken for a fault of the document, and
    // the elements must be gone even before the clear below.
    if (ok) {
      EXPECT_EQ(o.code, 0) << n;
    } else {
      EXPECT_GE(o.code, 220000) << n;
      EXPECT_LT(o.code, 220200) << n;
      EXPECT_EQ(zsdlelem_test_live(), live_) << n;
    }
    // Clears the elements of a successful round, so the next one starts from the same state and
    // the comparison with live_ stays meaningful.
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
  // Each place maps an index in the joined text to a line and column in the document. In the first
  // row the start tag is 14 characters long, so index 0 is at column 15. Index 2 is the line
  // break, which stands behind the eight characters of the comment at column 25 and not at 17.
  // Index 5 equals the length and gives the place just behind the text.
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
  // These strings are working space for the reader, passed in through the context and shared by
  // all the rounds. They belong to the test, not to the element.
  const ustring_object_t name = ustring_object_create();
  const ustring_object_t value = ustring_object_create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const xmltree_object_t doc = zsdlelem_test_parse(std::string(zsdlelem_test_decl) + c.body);
    ASSERT_NE(doc, 0u);
    const zsdlerr_object_t err = zsdlerr_object_create();
    // The first member stays null, as reading content is done here without a tree. The element is
    // likewise made by hand instead of being created during a validation.
    internal_ctx ctx{nullptr, err, name, value};
    const rootclass_object_t data = internal_zsdlelem_object_create(zsdlelem_kind_data);
    internal_element* e = internal_zsdlelem_record(zsdlelem_kind_data, data);
    EXPECT_EQ(internal_zsdlelem_read_content(ctx, zsdlelem_kind_data, e, xmltree_explore_root(doc)), c.code == 0 ? 1 : 0);
    EXPECT_EQ(zsdlelem_test_outcome(err).code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(zsdlelem_test_text(e->content), c.content);
      for (const auto& p : c.places) {
        xmlsource_pos_t pos{};
        // Indexes from 0 up to and including the length have a place, because a fault such as a
        // text that ends too early lies just behind the last character.
        ASSERT_EQ(internal_zsdlelem_content_pos(e, p[0], &pos), 1) << p[0];
        EXPECT_EQ(std::vector<int32_t>({pos.line, pos.column}), std::vector<int32_t>({p[1], p[2]})) << p[0];
      }
      xmlsource_pos_t pos{};
      // One beyond the end has no place and is refused. For the empty content this means that
      // index 1 already fails. The byte length can be used as the number of characters since these
      // samples are plain ASCII.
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
  // Works as the allocation loop above, but for the content reader alone. The record and the
  // element are made anew in each round and before the refusal is armed, so the count covers
  // nothing but the reader's own allocations.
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
    // Two codes are possible, as either the piece table or the joined text can fail to grow. In
    // both cases the element has to remain destroyable, which the next line checks.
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
  // Four reliefs fill a set to its limit without exceeding it, so none of the 750 sets is wrong by
  // itself. The identifiers r0 to r749 differ for the same reason; the number of sets is the one
  // fault in the document.
  for (int i = 0; i < 750; ++i) sets += reliefs("r" + std::to_string(i), 4);
  // A count of 33 in the report proves that counting stopped at the first set too many. Had the
  // children been counted to the end before the check, 750 would appear here, and the pools would
  // have had to hold them.
  check(run(root("\n" + sets)), {9992, 2, 1, "zivaron_zsdl", "", "", "setrelief", 32, 33}, "750 setreliefs");
  // The same 3,000 in one set: refused at the fifth.
  check(run(root("\n" + reliefs("r", 3000))), {9992, 3, 1, "setrelief", "", "", "relief", 4, 5}, "3000 reliefs");
  // The elements built before the refusal are gone again, in the first document as well as the
  // second.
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
  // These stay empty for a plain missing attribute, and also when the deciding attribute was not
  // written and its default decided.
  std::string attribute = "", related = "", related_value = "";
};

// The file that the images refer to. It has to precede them, since a reference is looked up among
// the elements defined so far.
const std::string file = "<file fileid=\"f\" nature=\"static\" name=\"/a.png\"/>";
// This string and the three after it are left open behind their attributes, so a case can append
// more of them and close the tag itself. They contain what is required whatever the case tests; an
// attribute that depends on others is added in the row.
const std::string image = "<resimage resid=\"i\" size=\"10,10\" fileref=\"f\"";
// Two columns and one row call for two pixels, so the cases that use this beginning write two
// pixel values in their text.
const std::string pixels = "<respixels resid=\"p\" size=\"2,1\" columns=\"2\" rows=\"1\"";
const std::string draw = "<resdraw resid=\"d\" size=\"5,5\"";
const std::string path = "<respath resid=\"q\" size=\"5,5\"";

}  // namespace resources

TEST_F(Zsdlelem, ResourceAttributesDecidedByOthers) {
  using namespace resources;
  // The order in which attributes are written does not matter: adjust is refused beside aspect
  // "spread" even when it comes first. The rules therefore run after the attributes have been
  // collected. An absent attribute decides through its default, as in the row where bounds is
  // refused without a selection, and then no related attribute is named.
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
    // A refused attribute is placed at its name, a missing one at the element. The search finds
    // the blank before the name as a 0-based index, so adding 2 gives the 1-based column of the
    // name. For bounds behind the image string the blank is at index 44 and the name at column 46.
    // Including the blank and the equals sign avoids a match inside another name or a value.
    const int32_t column = c.code == 30019 ? static_cast<int32_t>(c.element.find(" " + c.attribute + "=")) + 2 : 1;
    check(o, {c.code, c.code == 0 ? 0 : 3, c.code == 0 ? 0 : column, "", c.attribute}, c.element);
    // Below 30018 no other attribute has decided, so the related fields must be empty even if the
    // row filled them in by mistake. An unconditionally required attribute, 30017, falls under
    // this.
    EXPECT_EQ(o.related_attribute, c.code >= 30018 ? c.related : "") << c.element;
    EXPECT_EQ(o.related_value, c.code >= 30018 ? c.related_value : "") << c.element;
  }
}

// The line and column of `offset` in `content`, written at column `column` of line 3.
std::vector<int32_t> place_in(const std::string& content, size_t offset, int32_t column) {
  int32_t line = 3;
  for (size_t i = 0; i < offset; ++i) {
    if (content[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// The offset counts in the text as it was written, comments included, while the parsers see the
// text without them. In the row with a comment in front of "#fg" the offset is therefore 15 and
// not 7, which checks that places are carried back across pieces.
struct text_case {
  std::string content;  // as written, markup included
  int32_t code;
  size_t offset = 0;    // where the fault is placed in `content`
};

// Validates `head` + content + `tail` on line 3 and checks code and place.
void check_texts(const std::function<zsdlelem_outcome(const std::string&)>& run, const std::string& head,
                 const std::string& tail, const std::vector<text_case>& cases) {
  // The validating call comes in as a function because this helper is not a member of the fixture
  // and cannot reach its tree.
  for (const text_case& c : cases) {
    const zsdlelem_outcome o = run(root("\n" + head + c.content + tail));
    SCOPED_TRACE(c.content);
    EXPECT_EQ(o.code, c.code);
    // Nothing is placed when the text is valid, and the codes from 9983 on concern markup inside
    // the content, whose place does not come from the text parsers.
    if (c.code == 0 || c.code >= 9983) continue;
    const std::vector<int32_t> at = c.code == 200 ? std::vector<int32_t>{3, 1}
                                                  : place_in(c.content, c.offset, static_cast<int32_t>(head.size()) + 1);
    EXPECT_EQ(std::vector<int32_t>({o.line, o.column}), at);
    // A fault inside a text is a single point, so its end equals its start. The 200 is left out,
    // as there the end is not checked.
    if (c.code != 200) {
      EXPECT_EQ(std::vector<int32_t>({o.end_line, o.end_column}), at);
    }
  }
}

TEST_F(Zsdlelem, PixelTextsPlaceTheirFaults) {
  // Size 2,1 with two columns and one row asks for exactly two pixels, and pix "a" takes two
  // hexadecimal digits for each. The rows below therefore differ from the valid "#00;#ff" by one
  // detail at a time.
  const std::string head = "<respixels resid=\"p\" size=\"2,1\" columns=\"2\" rows=\"1\" pix=\"a\">";
  // Too few pixels give 213 at the end of the text, so "#00;" is placed at 4. A third pixel gives
  // 214 at its first digit, 9 in "#00;#ff;#80", but a third separator with nothing behind it gives
  // 202 at the separator. A pixel cut off by the end gives 210 at its first digit, while a wrong
  // character among the digits gives 211 at that character. White space may surround a pixel but
  // not split one.
  check_texts([this](const std::string& b) { return run(b); }, head, "</respixels>",
              {{"#00;#ff", 0},
               {" #00 ;\n  #ff \n", 0},
               {"#00<!-- one -->;<!--two-->#ff", 0},
               {"#00;#ff;", 202, 7},
               {"#00;#ff;\n ", 202, 7},
               {"#00", 213, 3},
               {"#00;", 213, 4},
               {"#00;#ff;#80", 214, 9},
               {"# 00;#ff", 202, 1},
               {"#0;#ff", 211, 2},
               {"#00#ff", 202, 3},
               {"#00;\n#fg", 211, 7},
               {"#00;<!--x-->\n#fg", 211, 15},
               {"#00;#f", 210, 5},
               {"#00;#ff#", 202, 7},
               {"#00;#ff;#", 202, 8},
               {"x", 202, 0},
               {";#00;#ff", 202, 0},
               {"#00;;#ff", 202, 4},
               {"#00;#ff 0", 202, 8},
               {"   ", 213, 3},
               {"\n\n", 213, 2},
               {"", 200},
               {"<![CDATA[#00;#ff]]>", 9984},
               {"#00;<b/>#ff", 9983}});
}

TEST_F(Zsdlelem, PathTextsPlaceTheirFaults) {
  const std::string head = "<respath resid=\"q\" size=\"5,5\" crop=\"none\" stroke=\"on\" spread=\"on\">";
  // One Ju and 511 Li make 512 items, the capacity of a path, and pass. The row that adds one more
  // is refused with 214 at the end of that item, seven characters further, so the item is read to
  // its end before the capacity stops it.
  std::string many = "Ju:0,0";
  for (int i = 0; i < 511; ++i) many += ";Li:1,1";
  // A path must begin with Ju, must not have two in a row and must not end with one; these give
  // 203, placed at the start of the second Ju but at the end of the text for a last one. Values
  // reach 2048: in "Li:2049,1" the fault is at 13, the digit with which the number passes the
  // limit. Blanks may stand around an item, but not between its numbers and commas.
  check_texts([this](const std::string& b) { return run(b); }, head, "</respath>",
              {{"Ju:0,0;Li:10,10", 0},
               {" \n Ju:0,0 ;\n Li:1,1 \n", 0},
               {"Ju:0,0;<!-- c -->Co:1,2,3,4;Cu:1,2,3,4,5,2048", 0},
               {many, 0},
               {many + ";Li:2,2", 214, many.size() + 7},
               {"Ju:0,0;Li:10,10;", 202, 16},
               {"Ju:0,0;Li:10,10 ; ", 202, 17},
               {"Li:0,0;Li:1,1", 203, 0},
               {"Ju:0,0;Ju:1,1;Li:2,2", 203, 7},
               {"Ju:0,0;Li:1,1;Ju:2,2", 203, 20},
               {"Ju:0,0", 203, 6},
               {"Ju:0,0;Li:1,1;Ju:", 203, 17},
               {"Ju:0,0;Li:", 202, 10},
               {"Ju: 0,0;Li:1,1", 202, 3},
               {"Ju:0,0;Li:2049,1", 212, 13},
               {"Ju:0,0;Li:01,1", 202, 11},
               {"Ju:0,0;Li:1,,1", 202, 12},
               {"Ju:0,0;Li:1,", 202, 12},
               {"Ju:0,0;Li:1,1,", 202, 13},
               {"Ju:0,0;Li:1 ,1", 202, 11},
               {"Ju:0,0;Li:1, 1", 202, 12},
               {"Ju:0,0;Li:-1,1", 202, 10},
               {"Ju:0,0;li:1,1", 203, 7},
               {"Ju:0,0;Li:1,2 3", 202, 14},  // no digit joins the value after white space
               {"Ju:0,0;Li:1,2\n3", 202, 14},
               {"Ju:0,0;Li:1,2x", 202, 13},
               {"Ju:0,0;Co:1,2,3", 202, 15},
               {"Ju", 203, 0},
               {"  ", 213, 2},
               {"", 200}});
}

TEST_F(Zsdlelem, ParsersAgreeWithTheModelOnRandomTexts) {
  // A fixed seed gives the same 20000 texts in every run, so a disagreement can be repeated. The
  // text and both answers are printed with it.
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    // The multiplication is meant to wrap around at 32 bits, which is well defined for unsigned
    // integers. The lowest eight bits are dropped before the remainder is taken, because the low
    // bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  // The texts are put together from pieces of the grammar and not from single random characters.
  // Most random characters would fail at the first place; pieces such as "#00" or ";Li:3,4" let
  // many texts get far enough to reach the later rules, and stray ones such as "ju:" break them
  // there.
  const char* pixel_tokens[] = {"#", ";", " ", "\n", "0", "f", "A", "g", "#00", "#0000", "#00000000", ";#ff"};
  const char* path_tokens[] = {"Ju:", "Li:", "Co:", "Cu:", "0", "1", "7", "20", "2049", ",", ";", " ", "\n", "x", "ju:",
                               "1,2", "Ju:0,0", ";Li:3,4", ";Co:1,2,3,4"};
  // Sixteen pixels are more than the capacity of at most 3 used below. The path buffer has the
  // full capacity, since the path parser is given no size and relies on it.
  std::vector<zsdlelem_pixel_t> pixels(16);
  std::vector<zsdlelem_path_item_t> items(internal_path_capacity);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const bool path = round % 2 == 1;
    // Takes from 0 to 9 pieces, so the empty text occurs as well. Odd rounds build paths and even
    // ones pixels, 10000 of each.
    for (uint32_t n = next(10); n > 0; --n) text += path ? path_tokens[next(std::size(path_tokens))] : pixel_tokens[next(std::size(pixel_tokens))];
    const std::vector<uint32_t> cps = xmltest_code_points(text);
    const int32_t length = static_cast<int32_t>(cps.size());
    zsdlelem_model::verdict ours;
    zsdlelem_model::verdict model;
    if (path) {
      ours.code = internal_zsdlelem_parse_path(cps.data(), length, items.data(), &ours.count, &ours.at);
      model = zsdlelem_model::path(cps);
    } else {
      const int32_t pix = 1600 + static_cast<int32_t>(next(5));
      const int32_t capacity = 1 + static_cast<int32_t>(next(3));
      ours.code = internal_zsdlelem_parse_pixels(cps.data(), length, pix, capacity, pixels.data(), &ours.at);
      // The pixel parser has no count to return: it accepts a text just when it fills the capacity
      // exactly, so on success the count equals the capacity. The path parser reports its own
      // count instead.
      ours.count = capacity;
      // The model wants the number of digits where the parser wants the pix number: 1600 takes 8
      // digits, 1601 takes 6, 1604 takes 4 and the other two take 2.
      model = zsdlelem_model::pixels(cps, pix == 1600 ? 8 : pix == 1601 ? 6 : pix == 1604 ? 4 : 2, capacity);
    }
    // Brings both answers to one form before comparing. A count means something just for an
    // accepted text and a place just for a refused one; without this, leftovers in the unused
    // field would appear as disagreements.
    if (ours.code != 0) ours.count = 0;
    if (ours.code == 0) ours.at = 0;
    ASSERT_EQ(ours, model) << '"' << text << "\" gives " << ours.code << '@' << ours.at << " against "
                           << model.code << '@' << model.at;
  }
}

TEST_F(Zsdlelem, ResourcesReadBackWithTheirDefaults) {
  using namespace resources;
  // One document with each of these resources, giving seven children: the file at 0, two images,
  // two pixel resources, the drawing at 5 and the path at 6. The second image and the drawing
  // leave out their optional attributes to show the defaults.
  ASSERT_EQ(run(root(file + image + " selection=\"extract\" bounds=\"1,2,3,4\" aspect=\"tile\" origin=\"5,6\"/>" +
                     "<resimage resid=\"j\" size=\"1,2\" fileref=\"f\"/>" + pixels +
                     " pix=\"rgba\">#01020304;#a0b0c0d0</respixels>" +
                     "<respixels resid=\"p2\" size=\"1,1\" columns=\"1\" rows=\"3\" pix=\"ya\">"
                     "#1234;#5678;#9abc</respixels>" +
                     draw + " figure=\"roundrect\" stroke=\"on\"/>" + path +
                     " crop=\"custom\" corners=\"0,0,9,9\" stroke=\"off\" spread=\"off\" adjust=\"-3\" "
                     "color=\"#0a0b0c\">Ju:1,2;Li:3,4;Co:5,6,7,8;Cu:9,10,11,12,13,14</respath>"))
                .code,
            0);
  const zsdlelem_element_object_t top = zsdlelem_tree_explore_root(tree_);
  ASSERT_EQ(zsdlelem_zivaron_zsdl_get_child_count(top), 7);
  // The same record is used for both images without being cleared. When the second one reads 0 for
  // the bounds and the origin, the values 4, 5 and 6 of the first were really overwritten.
  zsdlelem_resimage_data_t image_data{};
  image_data.fileref = ustring_object_create();
  ASSERT_EQ(zsdlelem_resimage_get_data(zsdlelem_zivaron_zsdl_get_child(top, 1), &image_data), 1);
  EXPECT_EQ(zsdlelem_test_text(image_data.fileref), "f");
  EXPECT_EQ(std::vector<int32_t>({image_data.width, image_data.height, image_data.selection, image_data.bounds_left,
                                  image_data.bounds_top, image_data.bounds_right, image_data.bounds_bottom,
                                  image_data.aspect, image_data.adjust, image_data.origin_x, image_data.origin_y}),
            std::vector<int32_t>({10, 10, 1701, 1, 2, 3, 4, 204, 0, 5, 6}));
  ASSERT_EQ(zsdlelem_resimage_get_data(zsdlelem_zivaron_zsdl_get_child(top, 2), &image_data), 1);
  EXPECT_EQ(std::vector<int32_t>({image_data.selection, image_data.bounds_right, image_data.aspect, image_data.adjust,
                                  image_data.origin_x, image_data.origin_y}),
            std::vector<int32_t>({1700, 0, 200, 0, 0, 0}));
  ustring_object_destroy(image_data.fileref);

  zsdlelem_respixels_data_t px{};
  ASSERT_EQ(zsdlelem_respixels_get_data(zsdlelem_zivaron_zsdl_get_child(top, 3), &px), 1);
  // The count and the capacity are both 2, as the room for the pixels follows from columns times
  // rows. Colour and alpha were not given and read as blue and 255.
  EXPECT_EQ(std::vector<int32_t>({px.columns, px.rows, px.pix, px.color.red, px.color.green, px.color.blue, px.alpha,
                                  px.pixel_count, px.pixel_capacity}),
            std::vector<int32_t>({2, 1, 1600, 0, 0, 255, 255, 2, 2}));
  // Checked as fatal, because the next line reads through the pointer.
  ASSERT_NE(px.pixels, nullptr);
  EXPECT_EQ(std::vector<int32_t>({px.pixels[1].red, px.pixels[1].green, px.pixels[1].blue, px.pixels[1].alpha}),
            std::vector<int32_t>({0xa0, 0xb0, 0xc0, 0xd0}));
  // The first call left this handle 0 and got no text. Supplying a string now makes the next call
  // copy the written text too, beside the decoded pixels.
  px.content = ustring_object_create();
  ASSERT_EQ(zsdlelem_respixels_get_data(zsdlelem_zivaron_zsdl_get_child(top, 4), &px), 1);
  EXPECT_EQ(zsdlelem_test_text(px.content), "#1234;#5678;#9abc");
  ustring_object_destroy(px.content);
  // In a "ya" pixel the first two digits are the luma and the last two the alpha, so "#1234" gives
  // 0x12 and 0x34. The text had three rows of one column, and index 2 is its last pixel.
  EXPECT_EQ(std::vector<int32_t>({px.pixel_count, px.pixels[0].luma, px.pixels[0].alpha, px.pixels[2].luma,
                                  px.pixels[2].alpha, px.color.red, px.color.blue}),
            std::vector<int32_t>({3, 0x12, 0x34, 0x9a, 0xbc, 0, 255}));

  zsdlelem_resdraw_data_t dr{};
  ASSERT_EQ(zsdlelem_resdraw_get_data(zsdlelem_zivaron_zsdl_get_child(top, 5), &dr), 1);
  // The thickness 8 and the round corners 16,16 are defaults, as the document gives neither.
  EXPECT_EQ(std::vector<int32_t>({dr.figure, dr.stroke, dr.thick, dr.round_first, dr.round_second, dr.color.red,
                                  dr.color.green, dr.color.blue}),
            std::vector<int32_t>({601, 1, 8, 16, 16, 0, 0, 255}));

  zsdlelem_respath_data_t pa{};
  ASSERT_EQ(zsdlelem_respath_get_data(zsdlelem_zivaron_zsdl_get_child(top, 6), &pa), 1);
  // The path has four items but a capacity of 512: unlike the pixels, the room does not depend on
  // the document. Thickness and close read as their defaults 8 and 0 although stroke is off, so a
  // reader has to look at stroke first.
  EXPECT_EQ(std::vector<int32_t>({pa.crop, pa.corners_right, pa.stroke, pa.thick, pa.close, pa.fill, pa.spread,
                                  pa.adjust, pa.color.red, pa.color.blue, pa.item_count, pa.item_capacity}),
            std::vector<int32_t>({402, 9, 0, 8, 0, 700, 0, -3, 10, 12, 4, 512}));
  ASSERT_NE(pa.items, nullptr);
  // Ju, Li and Cu are stored as kinds 1, 2 and 4, with their numbers in jump, line and cubic in
  // the order written. The last value checked is line[0] of the Cu item: it is 0 although that
  // item has numbers, so the fields do not share memory and the unused ones are cleared.
  EXPECT_EQ(std::vector<int32_t>({pa.items[0].kind, pa.items[0].jump[0], pa.items[0].jump[1], pa.items[1].kind,
                                  pa.items[1].line[1], pa.items[2].conic[3], pa.items[3].kind, pa.items[3].cubic[0],
                                  pa.items[3].cubic[5], pa.items[3].line[0]}),
            std::vector<int32_t>({1, 1, 2, 2, 4, 8, 4, 9, 14, 0}));
}

// The limit of 128 counts resources of different kinds together. It is looked at late, after the
// element's own attributes and text.
TEST_F(Zsdlelem, TheHundredAndTwentyNinthResourceIsRefused) {
  // 128 resources of four kinds pass; the next is refused after its text was read.
  std::string body;
  // Each of the four kinds appears 32 times. The first one, r0, is a drawing, and the merges refer
  // to it, which works because it precedes them.
  for (int i = 0; i < 128; ++i) {
    const std::string id = "r" + std::to_string(i);
    switch (i % 4) {
      case 0: body += "<resdraw resid=\"" + id + "\" size=\"1,1\" figure=\"rect\" stroke=\"on\"/>"; break;
      case 1: body += "<respath resid=\"" + id + "\" size=\"1,1\" crop=\"none\" stroke=\"on\" spread=\"on\">Ju:0,0;Li:1,1</respath>"; break;
      case 2: body += "<resmerge resid=\"" + id + "\" size=\"1,1\"><merge resref=\"r0\" pos=\"0,0\" combine=\"add\"/></resmerge>"; break;
      default: body += "<restext resid=\"" + id + "\" size=\"9,9\" orientation=\"h-ttb-ltr\" fontref=\"s\"><text/></restext>"; break;
    }
  }
  // Placed ahead of the resources, because the restexts name the set "s" and a reference has to
  // find its target already defined.
  const std::string fonts = "<setfont fontid=\"s\"><font scripts=\"default\" pfont=\"101-1-serif-r\" height=\"12\"/></setfont>";
  EXPECT_EQ(run(root(fonts + body)).code, 0);
  // The pixel text is wrong and the resource is also one too many. The answer 211 shows that the
  // text is judged before the limit.
  check(run(root(fonts + body + "\n<respixels resid=\"x\" size=\"1,1\" columns=\"1\" rows=\"1\" pix=\"y\">#zz</respixels>")),
        {211}, "a fault in the text comes first");
  check(run(root(fonts + body + "\n<respixels resid=\"x\" size=\"1,1\" columns=\"1\" rows=\"1\" pix=\"y\">#00</respixels>")),
        {217, 3, 1, "respixels", "", "", "respixels", 128, 128}, "respixels");
  check(run(root(fonts + body + "\n<restext resid=\"x\" size=\"9,9\" orientation=\"h-ttb-ltr\" fontref=\"s\"><text/></restext>")),
        {217, 3, 1, "restext", "", "", "restext", 128, 128}, "restext");
}

// --- texts ----------------------------------------------------------------------------------------

namespace texts {

// The argument more is put in as written and has to begin with a blank, as in " spacing=\"-5\"".
// Without it the result holds just the three attributes a font must have.
std::string font(const std::string& scripts, const std::string& more = "", const std::string& height = "12") {
  return "<font scripts=\"" + scripts + "\" pfont=\"101-1-serif-r\" height=\"" + height + "\"" + more + "/>";
}
std::string set(const std::string& id, const std::string& fonts) {
  return "<setfont fontid=\"" + id + "\">" + fonts + "</setfont>";
}

}  // namespace texts

// Checks the scripts across the fonts of one set. The first font has to be the one for "default",
// no later font may repeat it, and no script may be claimed twice. Han:Japanese and Han:Korean
// count as the same script here, but merely within a set: two sets may each have one of them.
TEST_F(Zsdlelem, ScriptsOfASetExcludeEachOther) {
  using namespace texts;
  const std::string latin = font("default") + "\n" + font("Latin");
  // The default font and the first fifteen names give sixteen fonts, the limit of a set. "Telugu",
  // the last name, is left over for the seventeenth, so that one breaks the count and not the rule
  // about repeated scripts.
  std::string sixteen = font("default");
  const char* others[] = {"Common", "Latin", "Greek", "Cyrillic", "Armenian", "Hebrew", "Arabic", "Syriac",
                          "Thaana", "Devanagari", "Bengali", "Gurmukhi", "Gujarati", "Oriya", "Tamil", "Telugu"};
  for (int i = 0; i < 15; ++i) sixteen += font(others[i]);
  // Column 15 is the opening quote of scripts in a font that starts its line. The codes tell where
  // the clash lies: 119 is "default" mixed with others in one list, 226 a first font without it,
  // and 227 a script that an earlier font already has.
  const struct {
    const char* label;
    std::string body;
    expect e;
    std::string related_value = "";
  } cases[] = {
      {"default alone", set("s", font("default")), {0}},
      {"a first font without default", set("s", "\n" + font("Latin")), {226, 3, 15}, "Latin"},
      {"default twice", set("s", font("default") + "\n" + font("Latin,default")), {119, 3, 15, "font", "scripts"}},
      {"default in a later font", set("s", font("default") + "\n" + font("default")), {227, 3, 15}, "default"},
      {"a script twice", set("s", latin + "\n" + font("Greek,Latin")), {227, 4, 15}, "Greek,Latin"},
      {"two of one group", set("s", font("default") + "\n" + font("Han:Japanese") + "\n" + font("Han:Korean")),
       {227, 4, 15}, "Han:Korean"},
      {"one group in two sets", set("s", font("default,") + font("Han:Japanese")) + set("t", font("default") + font("Han:Korean")),
       {0}},
      {"sixteen fonts", set("s", sixteen), {0}},
      {"seventeen fonts", "\n" + set("s", sixteen + font("Telugu")), {9992, 3, 1, "setfont", "", "", "font", 16, 17}},
      {"no font", "\n" + set("s", ""), {9993, 3, 1, "setfont", "", "", "font", 1, 0}},
      {"a font without height", set("s", "\n<font scripts=\"default\" pfont=\"101-1-serif-r\"/>"),
       {30017, 3, 1, "font", "height"}},
      {"a font with text", set("s", "<font scripts=\"default\" pfont=\"101-1-serif-r\" height=\"8\">x</font>"),
       {204, 0, 0, "font", "", "", "Text"}},
      {"text in a setfont", set("s", font("default") + "x"), {204, 0, 0, "setfont", "", "", "Text"}},
      {"a text in a setfont", set("s", font("default") + "<text/>"), {9983, 0, 0, "setfont", "", "", "text"}},
  };
  for (const auto& c : cases) {
    const zsdlelem_outcome o = run(root(c.body));
    check(o, c.e, c.label);
    // These two faults concern the whole list of scripts, which is reported as the related value
    // as it was written. Their place is a single point, so the end equals the start.
    if (c.e.code == 226 || c.e.code == 227) {
      EXPECT_EQ(o.related_attribute, "scripts") << c.label;
      EXPECT_EQ(o.related_value, c.related_value) << c.label;
      EXPECT_EQ(std::vector<int32_t>({o.end_line, o.end_column}), std::vector<int32_t>({o.line, o.column})) << c.label;
    }
  }
}

// The number of a font follows from its position: 1400 for the first name and 1490 for the
// ninety-first. Inserting or reordering names in the module would shift numbers that callers may
// have stored, and this list would show it.
TEST_F(Zsdlelem, EveryPhysicalFontHasItsNumber) {
  const char* names[] = {
      "101-1-serif-r",  "102-1-serif-r",  "102-2-serif-b",  "102-3-serif-bi", "102-4-serif-r",  "102-5-serif-i",
      "103-1-sans-r",   "104-1-serif-b",  "104-2-serif-r",  "105-1-serif-r",  "105-2-serif-r",  "105-3-serif-r",
      "105-4-serif-r",  "106-1-serif-r",  "107-1-serif-r",  "108-1-sans-r",   "109-1-mono-r",   "109-2-mono-b",
      "110-1-mono-r",   "110-2-mono-b",   "111-1-sans-r",   "111-2-sans-b",   "112-1-mono-r",   "112-2-sans-r",
      "112-3-sans-r",   "112-4-sans-r",   "112-5-serif-b",  "112-6-serif-bi", "112-7-serif-i",  "112-8-serif-r",
      "112-9-serif-r",  "112-10-serif-b", "112-11-serif-bi", "112-12-serif-i", "112-13-mono-b", "112-14-sans-b",
      "113-1-serif-i",  "113-2-serif-r",  "114-1-sans-r",   "115-1-serif-r",  "116-1-serif-r",  "117-1-serif-r",
      "118-1-serif-r",  "119-1-serif-r",  "120-1-serif-r",  "121-1-sans-r",   "121-2-sans-r",   "122-1-sans-b",
      "122-2-sans-r",   "122-3-sans-b",   "122-4-sans-r",   "122-5-serif-r",  "122-6-sans-r",   "122-7-sans-r",
      "122-8-sans-r",   "122-9-sans-r",   "122-10-sans-r",  "122-11-sans-b",  "122-12-sans-r",  "122-13-sans-b",
      "122-14-sans-r",  "122-15-sans-b",  "122-16-sans-r",  "122-17-sans-b",  "122-18-sans-r",  "122-19-sans-b",
      "122-20-sans-r",  "122-21-sans-b",  "122-22-sans-r",  "122-23-sans-b",  "122-24-sans-r",  "122-25-sans-b",
      "122-26-sans-r",  "122-27-serif-b", "122-28-serif-r", "122-29-sans-b",  "122-30-sans-b",  "122-31-sans-b",
      "122-32-sans-b",  "122-33-sans-b",  "123-1-sans-b",   "123-2-sans-r",   "124-1-sans-r",   "125-1-serif-b",
      "125-2-serif-r",  "126-1-serif-r",  "127-1-sans-r",   "128-1-serif-b",  "128-2-serif-bi", "128-3-serif-i",
      "128-4-serif-r"};
  // Fatal, because a name lost from this list would shift the rest and bury the cause under many
  // failures.
  ASSERT_EQ(std::size(names), 91u);
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::vector<uint32_t> cps = xmltest_code_points(names[i]);
    EXPECT_EQ(internal_zsdlelem_pfont_number(cps.data(), static_cast<uint32_t>(cps.size())), 1400 + static_cast<int32_t>(i))
        << names[i];
  }
}

TEST_F(Zsdlelem, TextsInheritFromTheirResource) {
  using namespace texts;
  // The first set uses the largest height and several options, the second a height with a decimal
  // and the opacity 0. A trailing comma after "default" is allowed, as the second set shows.
  const std::string fonts = set("s", font("default", " spacing=\"-5\" xbold=\"100\" underline=\"on\"", "72")) +
                            set("t", font("default,", " color=\"#010203\" opacity=\"0\"", "8.5"));
  // The longest text that is accepted, made of blanks alone, so trimming or collapsing white space
  // would be noticed by its length.
  const std::string long_text(768, ' ');
  // The first text gives nothing itself and takes font, alignment, line space and vstyle from its
  // restext; the second gives all of them and overrides each. The third belongs to a horizontal
  // resource without options, where the defaults are what is passed down.
  const std::string doc = root(
      fonts + "<restext resid=\"r\" size=\"640,480\" orientation=\"v-rtl-ttb\" fontref=\"s\" talign=\"end\" "
              "linespace=\"-7\" vstyle=\"upright\"><text>a<!--x-->b &amp; c</text><text fontref=\"t\" talign=\"center\" "
              "linespace=\"9\" vstyle=\"opposite\" join=\"space\">" + long_text + "</text></restext>"
              "<restext resid=\"q\" size=\"1,1\" orientation=\"h-btt-rtl\" fontref=\"t\"><text/></restext>");
  ASSERT_EQ(run(doc).code, 0);
  const zsdlelem_element_object_t top = zsdlelem_tree_explore_root(tree_);
  zsdlelem_font_data_t f{};
  ASSERT_EQ(zsdlelem_font_get_data(zsdlelem_setfont_get_child(zsdlelem_zivaron_zsdl_get_child(top, 0), 0), &f), 1);
  EXPECT_EQ(std::vector<int32_t>({f.scripts[0], f.scripts[1], f.pfont, f.spacing, f.stretching, f.xbold, f.xitalic,
                                  f.underline, f.strikeout, f.opacity, f.color.red, f.color.green, f.color.blue}),
            std::vector<int32_t>({1, 0, 1400, -5, 0, 100, 0, 1, 0, 100, 0, 0, 255}));
  EXPECT_EQ(f.height, 72.0);
  ASSERT_EQ(zsdlelem_font_get_data(zsdlelem_setfont_get_child(zsdlelem_zivaron_zsdl_get_child(top, 1), 0), &f), 1);
  EXPECT_EQ(std::vector<int32_t>({f.opacity, f.color.red, f.color.green, f.color.blue}), std::vector<int32_t>({0, 1, 2, 3}));
  EXPECT_EQ(f.height, 8.5);

  const zsdlelem_element_object_t r = zsdlelem_zivaron_zsdl_get_child(top, 2);
  zsdlelem_restext_data_t rd{};
  rd.fontref = ustring_object_create();
  ASSERT_EQ(zsdlelem_restext_get_data(r, &rd), 1);
  EXPECT_EQ(std::vector<int32_t>({rd.width, rd.height, rd.orientation, rd.talign, rd.linespace, rd.vstyle, rd.text_count}),
            std::vector<int32_t>({640, 480, 1506, 1801, -7, 2102, 2}));
  EXPECT_EQ(zsdlelem_test_text(rd.fontref), "s");
  ustring_object_destroy(rd.fontref);
  zsdlelem_text_data_t td{};
  td.fontref = ustring_object_create();
  td.content = ustring_object_create();
  ASSERT_EQ(zsdlelem_text_get_data(zsdlelem_restext_get_child(r, 0), &td), 1);
  EXPECT_EQ(zsdlelem_test_text(td.fontref), "s");
  // The comment disappears, the two pieces around it are joined, and the entity has become the
  // character it stands for.
  EXPECT_EQ(zsdlelem_test_text(td.content), "ab & c");
  // Four values of the first text, three of them taken from the resource: 1801 for "end", -7 and
  // 2102 for "upright". The join is an attribute of the text alone and has its default, 1100.
  EXPECT_EQ(std::vector<int32_t>({td.talign, td.linespace, td.vstyle, td.join}), std::vector<int32_t>({1801, -7, 2102, 1100}));
  ASSERT_EQ(zsdlelem_text_get_data(zsdlelem_restext_get_child(r, 1), &td), 1);
  EXPECT_EQ(zsdlelem_test_text(td.fontref), "t");
  EXPECT_EQ(ustring_length(td.content), 768);
  EXPECT_EQ(std::vector<int32_t>({td.talign, td.linespace, td.vstyle, td.join}), std::vector<int32_t>({1802, 9, 2101, 1101}));
  // A horizontal resource: its default vstyle and its defaults pass down.
  const zsdlelem_element_object_t q = zsdlelem_zivaron_zsdl_get_child(top, 3);
  ASSERT_EQ(zsdlelem_text_get_data(zsdlelem_restext_get_child(q, 0), &td), 1);
  EXPECT_EQ(zsdlelem_test_text(td.fontref), "t");
  EXPECT_EQ(ustring_length(td.content), 0);
  EXPECT_EQ(std::vector<int32_t>({td.talign, td.linespace, td.vstyle, td.join}), std::vector<int32_t>({1800, 0, 2100, 1100}));
  // The reference accessor gives the inherited name too, so a caller does not have to look at the
  // parent to find the font.
  EXPECT_EQ(zsdlelem_test_text(zsdlelem_text_get_att_fontref_ref(zsdlelem_restext_get_child(q, 0))), "t");
  ustring_object_destroy(td.fontref);
  ustring_object_destroy(td.content);
}

TEST_F(Zsdlelem, TextResourcesAndTheirFaults) {
  using namespace texts;
  const std::string fonts = set("s", font("default"));
  // Stops behind the equals sign, so each row begins with the quoted orientation, the value on
  // which the vstyle rules depend.
  const std::string head = "<restext resid=\"r\" size=\"9,9\" fontref=\"s\" orientation=";
  // A vstyle is accepted under a vertical orientation alone. For a text the orientation stands on
  // the parent, so the report also names the related element, restext; when both attributes are on
  // one element, that field stays empty. The 768 characters are counted over the joined pieces,
  // and 700 plus 68 around a comment still pass.
  const struct {
    const char* label;
    std::string body;
    expect e;
    std::string related = "", related_value = "", related_element = "";
  } cases[] = {
      {"vstyle under a horizontal orientation", "\n" + head + "\"h-ttb-ltr\" vstyle=\"upright\"><text/></restext>",
       {30019, 3, 67, "restext", "vstyle", "upright"}, "orientation", "h-ttb-ltr"},
      {"vstyle of a text under a horizontal orientation",
       head + "\"h-btt-rtl\">\n<text vstyle=\"natural\"/></restext>", {30019, 3, 7, "text", "vstyle", "natural"},
       "orientation", "h-btt-rtl", "restext"},
      {"vstyle of a text under a vertical one", head + "\"v-ltr-btt\"><text vstyle=\"natural\"/></restext>", {0}},
      {"orientation in capitals", head + "\"H-ttb-ltr\"><text/></restext>", {117, 0, 0, "restext", "orientation"}},
      {"no orientation", "\n<restext resid=\"r\" size=\"9,9\" fontref=\"s\"><text/></restext>",
       {30017, 3, 1, "restext", "orientation"}},
      {"no fontref before no orientation", "<restext resid=\"r\" size=\"9,9\"><text/></restext>",
       {30017, 0, 0, "restext", "orientation"}},
      {"no text", "\n" + head + "\"h-ttb-ltr\"></restext>", {9993, 3, 1, "restext", "", "", "text", 1, 0}},
      {"seventeen texts", "\n" + head + "\"h-ttb-ltr\">" + zsdlelem_test_repeat("<text/>", 17) + "</restext>",
       {9992, 3, 1, "restext", "", "", "text", 16, 17}},
      {"769 characters", head + "\"h-ttb-ltr\">\n<text>" + std::string(769, 'x') + "</text></restext>",
       {207, 3, 1, "text"}},
      {"768 characters over pieces", head + "\"h-ttb-ltr\"><text>" + std::string(700, 'x') + "<!--c-->" +
                                         std::string(68, ' ') + "</text></restext>",
       {0}},
      {"CDATA in a text", head + "\"h-ttb-ltr\"><text><![CDATA[x]]></text></restext>",
       {9984, 0, 0, "text", "", "", "CDATA section"}},
      {"an element in a text", head + "\"h-ttb-ltr\"><text><b/></text></restext>", {9983, 0, 0, "text", "", "", "b"}},
      {"a text naming a later set", head + "\"h-ttb-ltr\"><text fontref=\"later\"/></restext>" + set("later", font("default")),
       {9986, 0, 0, "text", "fontref", "later"}},
      {"join in capitals", head + "\"h-ttb-ltr\"><text join=\"None\"/></restext>", {117, 0, 0, "text", "join", "None"}},
      {"a text outside", "<text/>", {9983, 0, 0, "zivaron_zsdl", "", "", "text"}},
      {"text in a restext", head + "\"h-ttb-ltr\">x<text/></restext>", {204, 0, 0, "restext", "", "", "Text"}},
  };
  for (const auto& c : cases) {
    const zsdlelem_outcome o = run(root(fonts + c.body));
    check(o, c.e, c.label);
    EXPECT_EQ(o.related_attribute, c.related) << c.label;
    EXPECT_EQ(o.related_value, c.related_value) << c.label;
    EXPECT_EQ(o.related_element, c.related_element) << c.label;
  }
}

// --- composition --------------------------------------------------------------------------------

namespace composition {

// Unlike the string of the same name in resources, this one is a finished element. The layers and
// merges below refer to it as "d", so it has to come before them in a document.
const std::string draw = "<resdraw resid=\"d\" size=\"5,5\" figure=\"rect\" stroke=\"on\"/>";
// Gives a layer with everything it needs at the root. A layer inside a button also needs visible,
// which callers pass in more, with a blank in front; it ends up behind the other attributes, and
// the expected columns depend on that.
std::string layer(const std::string& id, const std::string& more, const std::string& leapout = "lead",
                  const std::string& combine = "add") {
  return "<layer layerid=\"" + id + "\" leapout=\"" + leapout + "\" resref=\"d\" pos=\"0,0\" combine=\"" + combine +
         "\"" + more + "/>";
}
// A button that leads to a web address, so it needs neither a file nor an entry and the layers
// inside it are the one thing a case varies.
std::string button(const std::string& layers, const std::string& id = "b") {
  return "<button buttonid=\"" + id + "\" goto=\"way-out\" uri=\"http://example.org\">" + layers + "</button>";
}
std::string merges(const std::string& id, const std::string& merge) {
  return "<resmerge resid=\"" + id + "\" size=\"5,5\">" + merge + "</resmerge>";
}

}  // namespace composition

TEST_F(Zsdlelem, MergesAndLayers) {
  using namespace composition;
  const std::string visible = " visible=\"always\"";
  // A layer is judged by where it stands: visible is required in a button and refused at the root,
  // and the leapouts "all" and "vignette" are refused in a button. The states "selected" and
  // "not-selected" do not go with combine "add" and give 222. A merge naming its own resmerge gets
  // 228, but a resource defined further down is simply unknown and gives 9986.
  const struct {
    const char* label;
    std::string body;
    expect e;
    std::string related_element = "";
  } cases[] = {
      {"a merge of its own resmerge", merges("m", "\n<merge resref=\"m\" pos=\"0,0\" combine=\"add\"/>"),
       {228, 3, 15, "", "resref", "m"}},
      {"its own resmerge, pos missing", merges("m", "\n<merge resref=\"m\" combine=\"add\"/>"), {30017, 3, 1, "merge", "pos"}},
      {"an earlier resmerge", merges("m0", "<merge resref=\"d\" pos=\"0,0\" combine=\"add\"/>") +
                                  merges("m", "<merge resref=\"m0\" pos=\"0,0\" combine=\"add\"/>"),
       {0}},
      {"a later resource", merges("m", "<merge resref=\"e\" pos=\"0,0\" combine=\"add\"/>") +
                               "<resdraw resid=\"e\" size=\"5,5\" figure=\"rect\" stroke=\"on\"/>",
       {9986, 0, 0, "merge", "resref", "e"}},
      {"pos and combine missing", merges("m", "<merge resref=\"d\"/>"), {30017, 0, 0, "merge", "pos"}},
      {"seventeen merges", "\n" + merges("m", zsdlelem_test_repeat("<merge resref=\"d\" pos=\"0,0\" combine=\"add\"/>", 17)),
       {9992, 3, 1, "resmerge", "", "", "merge", 16, 17}},
      {"an empty filterref", layer("L", " filterref=\"\" reliefref=\"\" shadowref=\"\""), {0}},
      {"a filterref of one space", layer("L", " filterref=\" \""), {9986, 0, 0, "layer", "filterref", " "}},
      {"a filterref of a later set", layer("L", " filterref=\"f\"") + filters, {9986, 0, 0, "layer", "filterref", "f"}},
      {"a filterref of an earlier set", filters + layer("L", " filterref=\"f\""), {0}},
      {"a root layer with visible", "\n" + layer("L", visible), {9989, 3, 70, "layer", "visible", "always"}, "button"},
      {"a button layer without visible", button("\n" + layer("L", "")), {9988, 3, 1, "layer", "visible"}, "button"},
      {"all in a button", button(layer("L", visible, "all")), {118, 0, 0, "layer", "leapout", "all"}},
      {"vignette in a button", button(layer("L", visible, "vignette")), {118, 0, 0, "layer", "leapout", "vignette"}},
      {"all and vignette at the root", layer("L", "", "all") + layer("M", "", "vignette"), {0}},
      {"selected with add", button("\n" + layer("L", " visible=\"selected\"")), {222, 3, 0, "", "combine", "add"}},
      {"not-selected with add", button(layer("L", " visible=\"not-selected\"")), {222, 0, 0, "", "combine", "add"}},
      {"selected with clip", button(layer("L", " visible=\"selected\"", "lead", "clip")), {0}},
      {"always with add", button(layer("L", visible)), {0}},
      {"no layer in a button", "\n" + button(""), {9993, 3, 1, "button", "", "", "layer", 1, 0}},
      {"sixteen layers in a button", [&] {
         // The layers get the names L0 to L15, as equal identifiers would be refused before their
         // number is looked at.
         std::string l;
         for (int i = 0; i < 16; ++i) l += layer("L" + std::to_string(i), visible);
         return button(l);
       }(), {0}},
      {"seventeen layers in a button", "\n" + [&] {
         std::string l;
         for (int i = 0; i < 17; ++i) l += layer("L" + std::to_string(i), visible);
         return button(l);
       }(), {9992, 3, 1, "button", "", "", "layer", 16, 17}},
      {"a layer without layerid and resref", "\n<layer leapout=\"lead\" pos=\"0,0\" combine=\"add\"/>",
       {30017, 3, 1, "layer", "layerid"}},
      {"an unknown attribute and a missing one", "<layer Pos=\"0,0\"/>", {9996, 0, 0, "layer", "Pos", "0,0"}},
      {"Clip in capitals", layer("L", "", "lead", "Clip"), {117, 0, 0, "layer", "combine", "Clip"}},
      {"a layerid used by a resource", layer("d", ""), {30014, 0, 0, "layer", "layerid", "d"}},
      {"reactivity 7f", layer("L", " reactivity=\"7f\""), {109, 0, 0, "layer", "reactivity", "7f"}},
      {"text in a layer", "<layer layerid=\"L\" leapout=\"lead\" resref=\"d\" pos=\"0,0\" combine=\"add\">x</layer>",
       {204, 0, 0, "layer", "", "", "Text"}},
  };
  for (const auto& c : cases) {
    const zsdlelem_outcome o = run(root(draw + c.body));
    check(o, c.e, c.label);
    EXPECT_EQ(o.related_element, c.related_element) << c.label;
    // These two faults name attributes but no element. check() passes over an empty expectation,
    // so this is stated separately.
    if (c.e.code == 228 || c.e.code == 222) {
      EXPECT_EQ(o.element, "") << c.label;
    }
  }
}

TEST_F(Zsdlelem, LayersAndMergesReadBackTheirDefaults) {
  using namespace composition;
  // The children are the drawing at 0, the setfilter at 1, the resmerge at 2, the root's layer at
  // 3 and the button at 4. The position -640,960 of the merge uses the lower end in one direction
  // and the upper end in the other.
  ASSERT_EQ(run(root(draw + filters + merges("m", "<merge resref=\"d\" pos=\"-640,960\" combine=\"inter\"/>") +
                     layer("L", "") +
                     button(layer("B", " visible=\"selected\" reactivity=\"#FF\" filterref=\"f\" flip=\"xdir\" "
                                   "blur=\"1,2\" opacity=\"3\" angle=\"-4\" sharpness=\"5\" align=\"left-top\"",
                                   "lead", "clip"))))
                .code,
            0);
  const zsdlelem_element_object_t top = zsdlelem_tree_explore_root(tree_);
  zsdlelem_merge_data_t m{};
  m.filterref = ustring_object_create();
  ASSERT_EQ(zsdlelem_merge_get_data(zsdlelem_resmerge_get_child(zsdlelem_zivaron_zsdl_get_child(top, 2), 0), &m), 1);
  // The merge gave just resref, pos and combine. The rest are defaults: opacity 100, align 104 and
  // flip 800, with no blur, angle or sharpness.
  EXPECT_EQ(std::vector<int32_t>({m.flip, m.blur_x, m.blur_y, m.opacity, m.angle, m.sharpness, m.pos_x, m.pos_y,
                                  m.align, m.combine}),
            std::vector<int32_t>({800, 0, 0, 100, 0, 0, -640, 960, 104, 303}));
  EXPECT_EQ(ustring_length(m.filterref), 0);
  ustring_object_destroy(m.filterref);
  zsdlelem_layer_data_t l{};
  l.layerid = ustring_object_create();
  ASSERT_EQ(zsdlelem_layer_get_data(zsdlelem_zivaron_zsdl_get_child(top, 3), &l), 1);
  EXPECT_EQ(zsdlelem_test_text(l.layerid), "L");
  // For a layer at the root visible reads 0, which is not one of its values, since the attribute
  // is not allowed there. The reactivity not given is 127.
  EXPECT_EQ(std::vector<int32_t>({l.leapout, l.flip, l.blur_x, l.opacity, l.align, l.combine, l.visible, l.reactivity}),
            std::vector<int32_t>({1201, 800, 0, 100, 104, 300, 0, 127}));
  const zsdlelem_element_object_t b = zsdlelem_zivaron_zsdl_get_child(top, 4);
  ASSERT_EQ(zsdlelem_button_get_child_count(b), 1);
  ASSERT_EQ(zsdlelem_layer_get_data(zsdlelem_button_get_child(b, 0), &l), 1);
  EXPECT_EQ(zsdlelem_test_text(l.layerid), "B");
  // Here each optional attribute was written with a value unlike its default, so a slot that was
  // mixed up with its neighbour or not stored would differ.
  EXPECT_EQ(std::vector<int32_t>({l.leapout, l.flip, l.blur_x, l.blur_y, l.opacity, l.angle, l.sharpness, l.align,
                                  l.combine, l.visible, l.reactivity}),
            std::vector<int32_t>({1201, 801, 1, 2, 3, -4, 5, 100, 301, 2002, 255}));
  EXPECT_EQ(zsdlelem_test_text(zsdlelem_layer_get_att_filterref_ref(zsdlelem_button_get_child(b, 0))), "f");
  ustring_object_destroy(l.layerid);
}

// A document may have 128 layers, no matter where they stand. The test fills this with 64 at the
// root and 4 buttons of 16, each button staying within its own limit.
TEST_F(Zsdlelem, LayersOfTheRootAndOfButtonsShareOneCount) {
  using namespace composition;
  std::string body = draw;
  for (int i = 0; i < 64; ++i) body += layer("R" + std::to_string(i), "");
  for (int b = 0; b < 4; ++b) {
    std::string layers;
    // The number b * 16 + i runs from B0 to B63 without a repeat, since identifiers must differ
    // across the buttons too.
    for (int i = 0; i < 16; ++i) layers += layer("B" + std::to_string(b * 16 + i), " visible=\"always\"");
    body += button(layers, "b" + std::to_string(b));
  }
  EXPECT_EQ(run(root(body)).code, 0);
  // The 129th layer is refused with the same report at the root and in a button, so the count is
  // kept for the document and not for each parent.
  check(run(root(body + "\n" + layer("X", ""))), {217, 3, 1, "layer", "", "", "layer", 128, 128}, "at the root");
  check(run(root(body + button("\n" + layer("X", " visible=\"always\""), "b9"))),
        {217, 3, 1, "layer", "", "", "layer", 128, 128}, "in a button");
  // The count comes before the rule of a button's states.
  check(run(root(body + button("\n" + layer("X", " visible=\"selected\""), "b9"))), {217}, "before 222");
}

// --- interaction -----------------------------------------------------------------------------------

namespace interaction {

// Copied from a constant that is defined further up in this file. Constants of one file are
// initialised in their order, so the source is ready by then; moving it below would copy an empty
// string.
const std::string draw = composition::draw;
// A layer made to stand in a button: it has visible, which the default for the button helper below
// relies on.
const std::string lead = composition::layer("L", " visible=\"always\"");
std::string file(const std::string& id, const std::string& more) {
  return "<file fileid=\"" + id + "\"" + more + "/>";
}
// Leaves goto and the attributes that depend on it to the caller, as they are what the cases vary.
std::string button(const std::string& attributes, const std::string& layers = lead) {
  return "<button buttonid=\"b\" " + attributes + ">" + layers + "</button>";
}

}  // namespace interaction

TEST_F(Zsdlelem, FilesButtonsDataAndEntries) {
  using namespace interaction;
  const std::string files = file("fs", " nature=\"static\" name=\"/s\"") + file("fc", " nature=\"static\" cache=\"on\" name=\"/c\"") +
                            file("fd", " nature=\"dynamic\" name=\"/d\"") + "<file fileid=\"fe\" nature=\"embedded\">AAAA</file>" +
                            "<entry entryid=\"n\" key=\"k\" input=\"text\" max=\"4\"/>";
  // Four files precede these, so the sixty-fifth of the document is f60, where the count is
  // refused; the rest are not reached.
  std::string many_files;
  for (int i = 0; i < 65; ++i) many_files += file("f" + std::to_string(i), " nature=\"static\" name=\"/x\"");
  const struct {
    const char* label;
    std::string body;
    expect e;
    std::string related = "", related_value = "", related_element = "";
  } cases[] = {
      // Files.
      {"a static file with a line break inside", "<file fileid=\"x\" nature=\"static\" name=\"/x\">\n</file>",
       {9991, 2, 0, "file"}, "nature", "static"},
      {"an embedded file without text", "\n<file fileid=\"x\" nature=\"embedded\"></file>", {9990, 3, 1, "file"}, "nature",
       "embedded"},
      {"an embedded file of white space", "<file fileid=\"x\" nature=\"embedded\">\n  \n</file>", {0}},
      {"five Base64 characters", "<file fileid=\"x\" nature=\"embedded\">\n  aGVs<!--c-->b</file>", {201, 2, 0, "file"}},
      {"padding inside", "<file fileid=\"x\" nature=\"embedded\">aA==aGVs</file>", {201, 0, 0, "file"}},
      {"padding bits set", "<file fileid=\"x\" nature=\"embedded\">aB==</file>", {201, 0, 0, "file"}},
      {"one padding character", "<file fileid=\"x\" nature=\"embedded\">aGk=</file>", {0}},
      {"outside the alphabet", "<file fileid=\"x\" nature=\"embedded\">aG-=</file>", {201, 0, 0, "file"}},
      {"a static file without name", "\n" + file("x", " nature=\"static\""), {30018, 3, 1, "file", "name"}, "nature",
       "static"},
      {"an embedded file with a name", file("x", " nature=\"embedded\" name=\"/x\""), {30019, 0, 0, "file", "name", "/x"},
       "nature", "embedded"},
      {"a dynamic file with cache", file("x", " nature=\"dynamic\" name=\"/x\" cache=\"off\""),
       {30019, 0, 0, "file", "cache", "off"}, "nature", "dynamic"},
      {"a static file with dataref", "<setdata dataid=\"q\"><data key=\"k\">v</data></setdata>" +
                                         file("x", " nature=\"static\" name=\"/x\" dataref=\"q\""),
       {30019, 0, 0, "file", "dataref", "q"}, "nature", "static"},
      {"a dynamic file with dataref", "<setdata dataid=\"q\"><data key=\"k\">v</data></setdata>" +
                                          file("x", " nature=\"dynamic\" name=\"/x\" dataref=\"q\""),
       {0}},
      {"a file without nature", "\n" + file("x", " name=\"/x\""), {30017, 3, 1, "file", "nature"}},
      {"sixty-five files", "\n" + many_files, {9992, 2, 1, "zivaron_zsdl", "", "", "file", 64, 65}},
      // Buttons.
      {"slide without fileref", "\n" + button("goto=\"slide\""), {30018, 3, 1, "button", "fileref"}, "goto", "slide"},
      {"way-out with a fileref and no uri", button("goto=\"way-out\" fileref=\"fs\""), {30019, 0, 0, "button", "fileref", "fs"},
       "goto", "way-out"},
      {"way-out without uri", "\n" + button("goto=\"way-out\""), {30018, 3, 1, "button", "uri"}, "goto", "way-out"},
      {"zivaron-site without address", "\n" + button("goto=\"zivaron-site\""), {30018, 3, 1, "button", "address"}, "goto",
       "zivaron-site"},
      {"slide with an address", button("goto=\"slide\" fileref=\"fs\" address=\"a*b\""),
       {30019, 0, 0, "button", "address", "a*b"}, "goto", "slide"},
      {"an embedded file", button("goto=\"slide\" fileref=\"fe\""), {218, 0, 0, "button", "fileref", "fe"}, "nature",
       "embedded", "file"},
      {"a cached file", button("goto=\"slide\" fileref=\"fc\""), {218, 0, 0, "button", "fileref", "fc"}, "cache", "on", "file"},
      {"a dynamic file", button("goto=\"slide\" fileref=\"fd\""), {0}},
      {"an entry with a static file", "\n" + button("goto=\"slide\" fileref=\"fs\" entryref=\"n\""), {225, 3, 1, ""}},
      {"an entry with a static file, a layer fault first",
       button("goto=\"slide\" fileref=\"fs\" entryref=\"n\"", composition::layer("L", "")), {9988}, "", "", "button"},
      {"an entry with a dynamic file", button("goto=\"slide\" fileref=\"fd\" entryref=\"n\""), {0}},
      {"an empty entryref", button("goto=\"slide\" fileref=\"fs\" entryref=\"\""), {0}},
      {"an entryref of one space", button("goto=\"slide\" fileref=\"fd\" entryref=\" \""),
       {9986, 0, 0, "button", "entryref", " "}},
      {"an address with a space", button("goto=\"zivaron-site\" address=\"a b*c\""), {122, 0, 0, "button", "address"}},
      {"an address with two asterisks", button("goto=\"zivaron-site\" address=\"a**b\""), {122, 0, 0, "button", "address"}},
      {"an address of white space", button("goto=\"zivaron-site\" address=\"  \""), {101, 0, 0, "button", "address"}},
      {"an address", button("goto=\"zivaron-site\" address=\"zivaron*demo\""), {0}},
      {"goto in capitals", button("goto=\"Slide\""), {117, 0, 0, "button", "goto", "Slide"}},
      {"a merge in a button", button("goto=\"way-out\" uri=\"http://a.example\"", lead + "<merge/>"),
       {9983, 0, 0, "button", "", "", "merge"}},
      // Data.
      {"keys a, b, b, a", "<setdata dataid=\"q\"><data key=\"a\">1</data><data key=\"b\">2</data><data key=\"b\">3</data>"
                          "\n<data key=\"a\">4</data></setdata>",
       {230, 3, 11, "setdata"}, "key", "a"},
      {"data without text", "<setdata dataid=\"q\">\n<data key=\"a\"></data></setdata>", {200, 3, 1, "data"}},
      {"data of one space", "<setdata dataid=\"q\"><data key=\"a\"> </data></setdata>", {0}},
      {"data of 257 characters", "<setdata dataid=\"q\">\n<data key=\"a\">" + std::string(257, 'x') + "</data></setdata>",
       {207, 3, 1, "data"}},
      {"data of 256 characters over two pieces", "<setdata dataid=\"q\"><data key=\"a\">" + std::string(200, 'x') +
                                                     "<!--c-->" + std::string(56, ' ') + "</data></setdata>",
       {0}},
      {"data without key", "<setdata dataid=\"q\">\n<data>v</data></setdata>", {30017, 3, 1, "data", "key"}},
      {"data with an element", "<setdata dataid=\"q\"><data key=\"a\">v<b/></data></setdata>", {9983, 0, 0, "data", "", "", "b"}},
      {"a setdata without data", "\n<setdata dataid=\"q\"/>", {9993, 3, 1, "setdata", "", "", "data", 1, 0}},
      {"seventeen data", "\n<setdata dataid=\"q\">" + zsdlelem_test_repeat("<data key=\"a\">1</data>", 17) + "</setdata>",
       {9992, 3, 1, "setdata", "", "", "data", 16, 17}},
      // Entries.
      {"max 0", "<entry entryid=\"x\" key=\"k\" input=\"text\" max=\"0\"/>", {115, 0, 0, "entry", "max", "0"}},
      {"max 257", "<entry entryid=\"x\" key=\"k\" input=\"text\" max=\"257\"/>", {116, 0, 0, "entry", "max", "257"}},
      {"a concealed entry with a preset", "<entry entryid=\"x\" key=\"k\" input=\"concealed-text\" max=\"3\" preset=\"\"/>",
       {30019, 0, 0, "entry", "preset"}, "input", "concealed-text"},
      {"without max", "\n<entry entryid=\"x\" key=\"k\" input=\"text\"/>", {30018, 3, 1, "entry", "max"}, "input", "text"},
      {"a preset too long", "<entry entryid=\"x\" key=\"k\" input=\"text\" max=\"3\" preset=\"abcd\"/>",
       {229, 2, 0, "entry"}, "preset", "abcd"},
      {"a preset of max", "<entry entryid=\"x\" key=\"k\" input=\"text\" max=\"256\" preset=\"" + std::string(256, 'p') + "\"/>",
       {0}},
      {"an entry without key", "\n<entry entryid=\"x\" input=\"text\" max=\"3\"/>", {30017, 3, 1, "entry", "key"}},
      {"seventeen entries", "\n" + [] {
         // With the entry "n" in front, x15 is the seventeenth of the document and the one that is
         // refused.
         std::string out;
         for (int i = 0; i < 17; ++i) out += "<entry entryid=\"x" + std::to_string(i) + "\" key=\"k\" input=\"text\" max=\"1\"/>";
         return out;
       }(),
       {9992, 2, 1, "zivaron_zsdl", "", "", "entry", 16, 17}},
      // Navigation that names files.
      {"next to an embedded file", "<next delay=\"5\" fileref=\"fe\"/>", {218, 0, 0, "next", "fileref", "fe"}, "nature",
       "embedded", "file"},
      {"redirect to a cached file", "<redirect fileref=\"fc\"/>", {218, 0, 0, "redirect", "fileref", "fc"}, "cache", "on",
       "file"},
      {"redirect to a dynamic file", "<redirect fileref=\"fd\"/>", {221}},  // the resource below is left with it
      {"a second next", "<next delay=\"5\" fileref=\"fs\"/>\n<next delay=\"5\" fileref=\"fs\"/>",
       {9992, 2, 1, "zivaron_zsdl", "", "", "next", 1, 2}},
  };
  // The drawing and the files go before each row, because the layers in the buttons refer to "d"
  // and references must be resolvable when they are met.
  for (const auto& c : cases) {
    const zsdlelem_outcome o = run(root(draw + files + c.body));
    check(o, c.e, c.label);
    EXPECT_EQ(o.related_attribute, c.related) << c.label;
    EXPECT_EQ(o.related_value, c.related_value) << c.label;
    EXPECT_EQ(o.related_element, c.related_element) << c.label;
  }
  // A redirect with files, data and a session only.
  EXPECT_EQ(run(root(file("fs", " nature=\"static\" name=\"/s\"") + "<setdata dataid=\"q\"><data key=\"k\">v</data>"
                     "</setdata><session dataref=\"q\" remember=\"on\"/><redirect fileref=\"fs\"/>"))
                .code,
            0);
}

// Each detail of the URI check becomes its code, with the 1-based place.
TEST_F(Zsdlelem, URIFaultsKeepTheirPlace) {
  using namespace interaction;
  // Takes the faults from the checker in elemva instead of listing them, and tests how they are
  // translated. The samples contain no quote, ampersand or less-than sign, so they can be put into
  // an attribute without escaping.
  const char* uris[] = {"", "ftp://a.example", "http//a", "http:", "http:a", "http://", "http://1.2.3.4/", "http://a.example:",
                        "http://a.example:0", "http://a.example:70000", "http://a.example/%zz", "mailto:",
                        "mailto:a", "mailto:@b.example", "mailto:a@", "mailto:a@b.example?", "mailto:a@b.example?x=y",
                        "HTTP://a.example", "http://a.example/ b", "https://a.example/p?q=1#f"};
  const ustring_object_t s = ustring_object_create();
  for (const char* uri : uris) {
    xmltest_set(s, uri);
    int32_t kind = 0, detail = 0, position = 0;
    const bool valid = elemva_value_is_uri(s, &kind, &detail, &position) == 1;
    const zsdlelem_outcome o = run(root(draw + button("goto=\"way-out\" uri=\"" + std::string(uri) + "\"")));
    if (valid) {
      EXPECT_EQ(o.code, 0) << uri;
      int32_t scheme = 0;
      // The drawing is child 0, so the button is child 1.
      const zsdlelem_element_object_t b = zsdlelem_zivaron_zsdl_get_child(zsdlelem_tree_explore_root(tree_), 1);
      EXPECT_EQ(zsdlelem_test_text(zsdlelem_button_get_att_uri_ref(b, &scheme)), uri);
      // The checker numbers the schemes from 401 and the module from 1900, so kind 401 reads as
      // scheme 1900 and 402 as 1901.
      EXPECT_EQ(scheme, 1900 + kind - 401) << uri;
      continue;
    }
    // Two details are faults that other attributes can have too and use their codes: 510 becomes
    // 101 and 511 becomes 108. The others are moved down by 389, which takes 512 to 123.
    const int32_t code = detail == 510 ? 101 : detail == 511 ? 108 : detail - 389;
    EXPECT_EQ(o.code, code) << uri;
    EXPECT_EQ(o.attribute, "uri") << uri;
    // Validates the same document a second time with a record of its own, in order to read the
    // error index from it.
    const zsdlerr_object_t err = zsdlerr_object_create();
    const xmltree_object_t doc =
        zsdlelem_test_parse(zsdlelem_test_decl + root(draw + button("goto=\"way-out\" uri=\"" + std::string(uri) + "\"")));
    ASSERT_EQ(zsdlelem_tree_validate(tree_, doc, err), 0);
    int32_t index = 0;
    zsdlerr_get_error_info(err, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr,
                           nullptr, &index);
    // The checker counts positions from 0 and the report from 1, so a fault at the first character
    // has index 1.
    EXPECT_EQ(index, position + 1) << uri;
    zsdlerr_object_destroy(err);
    xmltree_object_destroy(doc);
  }
  ustring_object_destroy(s);
}

TEST_F(Zsdlelem, InteractionElementsReadBack) {
  using namespace interaction;
  // The children are the drawing, the setdata, the dynamic and the embedded file, the entry and
  // two buttons, at the indexes 0 to 6. The entry "n" and the file "fd" come before the button
  // that names them.
  ASSERT_EQ(run(root(draw + "<setdata dataid=\"q\"><data key=\"k-1\"> a<!--x-->b </data></setdata>" +
                     file("fd", " nature=\"dynamic\" name=\"/d\" dataref=\"q\"") +
                     "<file fileid=\"fe\" nature=\"embedded\">\n  aGVs\n  bG8=\n</file>" +
                     "<entry entryid=\"n\" key=\"k\" input=\"concealed-text\" max=\"9\"/>" +
                     button("goto=\"slide\" fileref=\"fd\" entryref=\"n\"") +
                     "<button buttonid=\"z\" goto=\"zivaron-site\" address=\"zivaron*demo\">" +
                     composition::layer("M", " visible=\"always\"") + "</button>"))
                .code,
            0);
  const zsdlelem_element_object_t top = zsdlelem_tree_explore_root(tree_);
  // The key string is used again below to receive other strings. Each call replaces what it held,
  // which also shows that an absent value empties the string instead of leaving the old text.
  zsdlelem_data_data_t dd{ustring_object_create(), ustring_object_create()};
  ASSERT_EQ(zsdlelem_data_get_data(zsdlelem_setdata_get_child(zsdlelem_zivaron_zsdl_get_child(top, 1), 0), &dd), 1);
  EXPECT_EQ(zsdlelem_test_text(dd.key), "k-1");
  EXPECT_EQ(zsdlelem_test_text(dd.content), " ab ");
  zsdlelem_file_data_t fd{};
  fd.dataref = dd.key;
  fd.content = mstream_object_create();
  ASSERT_EQ(zsdlelem_file_get_data(zsdlelem_zivaron_zsdl_get_child(top, 2), &fd), 1);
  // Nature 1301 is dynamic. Such a file has no content, so the stream supplied for it is empty
  // after the call.
  EXPECT_EQ(std::vector<int32_t>({fd.nature, fd.cache, mstream_get_size(fd.content)}), std::vector<int32_t>({1301, 0, 0}));
  EXPECT_EQ(zsdlelem_test_text(fd.dataref), "q");
  ASSERT_EQ(zsdlelem_file_get_data(zsdlelem_zivaron_zsdl_get_child(top, 3), &fd), 1);
  EXPECT_EQ(fd.nature, 1302);
  EXPECT_EQ(ustring_length(fd.dataref), 0);
  char bytes[8] = {};
  uint32_t got = 0;
  // The stream has to be set back to its start before it is read. The Base64 text was split over
  // two lines with blanks; "aGVs" gives "hel" and "bG8=" gives "lo", and the white space between
  // them is skipped.
  ASSERT_EQ(mstream_set_position(fd.content, 0), 1);
  ASSERT_EQ(mstream_read_to_buffer(fd.content, 8, bytes, &got), 1);
  EXPECT_EQ(std::string(bytes, got), "hello");
  zsdlelem_entry_data_t ed{};
  ed.preset = dd.key;
  ASSERT_EQ(zsdlelem_entry_get_data(zsdlelem_zivaron_zsdl_get_child(top, 4), &ed), 1);
  // A concealed entry may not have a preset, and the string that held the earlier value comes back
  // empty.
  EXPECT_EQ(std::vector<int32_t>({ed.input, ed.max, ustring_length(ed.preset)}), std::vector<int32_t>({1001, 9, 0}));
  zsdlelem_button_data_t bd{};
  bd.entryref = dd.key;
  bd.address = manizap_zivaron_address_object_create();
  ASSERT_EQ(zsdlelem_button_get_data(zsdlelem_zivaron_zsdl_get_child(top, 5), &bd), 1);
  // Goto 900 leads to a slide. There is no uri, so the scheme is 400, the same value as on a
  // button that was made by hand.
  EXPECT_EQ(std::vector<int32_t>({bd.go_to, bd.uri_scheme, bd.layer_count}), std::vector<int32_t>({900, 400, 1}));
  EXPECT_EQ(zsdlelem_test_text(bd.entryref), "n");
  int32_t status = 0;
  manizap_zivaron_address_compliance_error_t ce{};
  EXPECT_EQ(manizap_zivaron_address_get_compliance_error(bd.address, &ce, &status), 0);
  EXPECT_EQ(status, 110203);  // a button without address copies an unparsed one
  ASSERT_EQ(zsdlelem_button_get_data(zsdlelem_zivaron_zsdl_get_child(top, 6), &bd), 1);
  EXPECT_EQ(bd.go_to, 901);
  EXPECT_EQ(ustring_length(bd.entryref), 0);
  const ustring_object_t site = ustring_object_create();
  // The address was copied into the caller's object in parsed form, so the part behind the
  // asterisk can be asked for directly.
  ASSERT_EQ(manizap_get_site_name(site, bd.address), 1);
  EXPECT_EQ(zsdlelem_test_text(site), "demo");
  ustring_object_destroy(site);
  EXPECT_EQ(manizap_zivaron_address_object_is(zsdlelem_button_get_att_address_ref(zsdlelem_zivaron_zsdl_get_child(top, 6))), 1);
  manizap_zivaron_address_object_destroy(bd.address);
  mstream_object_destroy(fd.content);
  ustring_object_destroy(dd.key);
  ustring_object_destroy(dd.content);
}

// --- whole documents ----------------------------------------------------------------------------

TEST_F(Zsdlelem, DocumentsOfEveryKindValidateWholly) {
  using zsdlelem_documents::document;
  // Each list has one number for each kind, starting with the root, so its order must follow the
  // numbering of the kinds. In the largest document 512 is 32 sets of 16 fonts and 256 is 32 sets
  // of 8 filters, which puts these kinds at their limits together.
  const struct {
    const char* label;
    zsdlelem_documents::shape shape;
    std::vector<uint32_t> kinds;  // elements of each kind, in kind order
    int32_t root_children;
  } cases[] = {
      {"a demo slide", zsdlelem_documents::demo_shape,
       {1, 1, 1, 1, 1, 1, 2, 1, 2, 1, 8, 1, 4, 1, 4, 1, 2, 4, 3, 2, 1, 0, 1, 2, 1, 1}, 21},
      {"the largest document", zsdlelem_documents::largest_shape,
       {1, 8, 16, 8, 16, 32, 512, 40, 640, 32, 256, 32, 128, 32, 128, 40, 640, 128, 64, 32, 1, 0, 32, 47, 1, 16}, 434},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = document(c.shape);
    const xmltree_object_t doc = zsdlelem_test_parse(text);
    ASSERT_NE(doc, 0u);
    const zsdlerr_object_t err = zsdlerr_object_create();
    ASSERT_EQ(zsdlelem_tree_validate(tree_, doc, err), 1) << zsdlelem_test_outcome(err).code;
    std::vector<uint32_t> live = zsdlelem_test_live();
    // Subtracts what was live before the test, so the difference is what this document added. The
    // second document replaces the first in the tree, so the counts of the first do not have to be
    // taken off.
    for (size_t k = 0; k < live.size(); ++k) live[k] -= live_[k];
    EXPECT_EQ(live, c.kinds);
    EXPECT_EQ(zsdlelem_zivaron_zsdl_get_child_count(zsdlelem_tree_explore_root(tree_)), c.root_children);
    zsdlerr_object_destroy(err);
    xmltree_object_destroy(doc);
  }
}

// Every allocation of a document of every kind failing in turn.
TEST_F(Zsdlelem, AllocationFailuresInEveryKind) {
  // Repeats the allocation test with a document that reaches the kinds the small one leaves out,
  // such as files, buttons and paths. It is parsed before the loop, so the parser's allocations
  // stay out of the count.
  const xmltree_object_t doc = zsdlelem_test_parse(zsdlelem_documents::document(zsdlelem_documents::demo_shape));
  ASSERT_NE(doc, 0u);
  const zsdlerr_object_t err = zsdlerr_object_create();
  bool reached_the_end = false;
  for (uint32_t n = 1; n < 5000 && !reached_the_end; ++n) {
    zsdlerr_clear(err);
    callmem_test_fail_nth(n);
    const int ok = zsdlelem_tree_validate(tree_, doc, err);
    // As in the smaller test, this has to be asked before disarming: a refusal that is still
    // waiting means that the validation made fewer than n allocations and that each of them has
    // been refused in an earlier round.
    reached_the_end = callmem_test_fail_pending() == 1;
    callmem_test_fail_nth(0);
    const int32_t code = zsdlelem_test_outcome(err).code;
    if (ok) {
      EXPECT_EQ(code, 0) << n;
    } else {
      // A failed address parse inside reads as an address that does not comply.
      EXPECT_TRUE((code >= 220000 && code < 220200) || code == 122) << n << ' ' << code;
      EXPECT_EQ(zsdlelem_test_live(), live_) << n;
    }
    // Puts the tree back to empty after a round that succeeded, so a failing round can be compared
    // with the baseline.
    EXPECT_EQ(zsdlelem_tree_clear(tree_), 1);
  }
  EXPECT_TRUE(reached_the_end);
  zsdlerr_object_destroy(err);
  xmltree_object_destroy(doc);
}

// Text of no characters cannot come from a parse; the rule holds it apart
// from text that is absent.
TEST_F(Zsdlelem, DataOfEmptyTextIsRefused) {
  const ustring_object_t name = ustring_object_create();
  const ustring_object_t value = ustring_object_create();
  const zsdlerr_object_t err = zsdlerr_object_create();
  internal_ctx ctx{nullptr, err, name, value};
  const rootclass_object_t data = internal_zsdlelem_object_create(zsdlelem_kind_data);
  internal_element* e = internal_zsdlelem_record(zsdlelem_kind_data, data);
  // The rule is called directly on an element whose content was not read. That counts as absent
  // text and gives 200.
  EXPECT_EQ(internal_zsdlelem_data_content(ctx, e, data, 0), 0);
  EXPECT_EQ(zsdlelem_test_outcome(err).code, 200);
  // The code 200 of the first call has to go, or the second outcome could not be told from it.
  zsdlerr_clear(err);
  // State 301 marks the content as read while the string still has no characters. The same call
  // now gives 205, so the two cases are told apart by the state and not by the length.
  e->content_state = 301;
  EXPECT_EQ(internal_zsdlelem_data_content(ctx, e, data, 0), 0);
  EXPECT_EQ(zsdlelem_test_outcome(err).code, 205);
  EXPECT_EQ(internal_zsdlelem_object_destroy(zsdlelem_kind_data, data), 1);
  zsdlerr_object_destroy(err);
  ustring_object_destroy(name);
  ustring_object_destroy(value);
}

// The first element beyond a document limit is refused when met.
TEST_F(Zsdlelem, DocumentLimitsOfTheseKinds) {
  using namespace interaction;
  // Joins count elements, calling the function with 0, 1 and so on, so that the elements can carry
  // different identifiers where they need them.
  const auto many = [](int count, const std::function<std::string(int)>& element) {
    std::string out;
    for (int i = 0; i < count; ++i) out += element(i);
    return out;
  };
  const std::string font = "<font scripts=\"default\" pfont=\"101-1-serif-r\" height=\"12\"/>";
  // Each body holds one element more than its limit and is otherwise in order, with distinct
  // identifiers and existing targets. The second redirect is refused for its count, although a
  // redirect beside a resource would also give 221: the limit is checked when the element is met.
  const struct {
    const char* child;
    std::string body;
    int32_t limit;
  } cases[] = {
      {"setfont", many(33, [&](int i) { return "<setfont fontid=\"s" + std::to_string(i) + "\">" + font + "</setfont>"; }), 32},
      {"button", many(33, [](int i) {
         return "<button buttonid=\"b" + std::to_string(i) + "\" goto=\"way-out\" uri=\"http://a.example\">" +
                composition::layer("L" + std::to_string(i), " visible=\"always\"") + "</button>";
       }), 32},
      {"setdata", many(33, [](int i) { return "<setdata dataid=\"d" + std::to_string(i) + "\"><data key=\"k\">v</data></setdata>"; }), 32},
      {"redirect", file("f", " nature=\"static\" name=\"/f\"") + "<redirect fileref=\"f\"/><redirect fileref=\"f\"/>", 1},
      {"session", "<setdata dataid=\"q\"><data key=\"k\">v</data></setdata>" +
                      many(2, [](int) { return std::string("<session dataref=\"q\" remember=\"on\"/>"); }), 1},
  };
  for (const auto& c : cases) {
    check(run("\n<zivaron-zsdl version=\"3.0\">" + draw + c.body + "</zivaron-zsdl>"),
          {9992, 3, 1, "zivaron_zsdl", "", "", c.child, c.limit, c.limit + 1}, c.child);
  }
  // Several of these documents fail after 32 complete elements, and none of those may stay behind
  // in the pools.
  EXPECT_EQ(zsdlelem_test_live(), live_);
}
