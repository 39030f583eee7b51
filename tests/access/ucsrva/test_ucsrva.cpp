/*
 * Tests the checker of path, question and answer blocks: its rules and their codes, the canonical
 * form, the identifier, target and domain name checks, and the ways fields are handed out. Most
 * tests run tables of texts against exact codes, so they also pin which rule reports first. The
 * fixture expects no live XML nodes and an unchanged heap after each test. The final test repeats
 * four operations with one allocation failing at a time and compares results and heap with an
 * undisturbed run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../ucsrtest/ucsrtest.h"
#include "ucsrfields/ucsrfields.h"
#include "ucsrva/ucsrva.h"

namespace {

// The strings and objects a test creates must be gone before TearDown, which checks the live XML
// nodes and the heap while units_ is still up.
class UcsrvaTest : public ::testing::Test {
 protected:
  testkit_units units_{UCSRTEST_BLOCKS};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override {
    EXPECT_EQ(xmlnode_live_count(), 0u);
    EXPECT_EQ(testkit_heap_bytes(), heap_);
  }

  // The generic check of `text` as a block of `kind`.
  ucsrva_check_result_t check(int32_t kind, const std::string& text, std::string* id = nullptr,
                              std::string* subject = nullptr) {
    // Both outputs start as "old", so a caller asking for id or subject can tell text written by
    // the check from text left over.
    ucsrtest_string t(text), i("old"), s("old");
    ucsrva_check_result_t r{};
    const int ok = ucsrva_validate_ucsr_block(kind, t, i, s, &r);
    // The return value and the code must agree on every call: 1 exactly when the code is
    // ucsrva_code_ok.
    EXPECT_EQ(ok, r.code == ucsrva_code_ok ? 1 : 0) << text;
    if (id != nullptr) *id = i.text();
    if (subject != nullptr) *subject = s.text();
    return r;
  }

  uint64_t heap_ = 0;
};

// Builds n fields with distinct keys, k0, k1 and so on, so a count test does not trip over the
// rule against repeated keys.
std::string fields(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "<k" + std::to_string(i) + ">v</k" + std::to_string(i) + ">";
  return out;
}
// The wrapper adds 36 characters, 24 before the inner text and 12 after it. The length cases in
// BlockRules subtract this number.
std::string path(const std::string& inner) { return "<ucsr-path network='FS'>" + inner + "</ucsr-path>"; }
std::string field(const std::string& key, const std::string& value) {
  return path("<" + key + ">" + value + "</" + key + ">");
}

struct block_case {
  int32_t kind;
  std::string text;
  int32_t code;  // -1: any XML syntax error
};

// Kinds 1, 2 and 3 are path, question and answer. Attributes must match in number (310011), then
// in name and order (310012). Limits are tested on both sides: 16 fields, 34 characters in a key,
// 768 in a value and 1536 in the whole block, where 1500 spaces plus the 36 of the wrapper just
// fit. A comment may stand before the root, but not directly inside it.
TEST_F(UcsrvaTest, BlockRules) {
  const std::string k34(34, 'k'), v768(768, 'v');
  const std::vector<block_case> cases = {
      {1, "<ucsr-path network='FS'/>", 200},
      {1, "<ucsr-path network='FS'></ucsr-path>", 200},
      {1, "<!-- before --><ucsr-path network='FS'/>", 200},
      {1, "<ucsr-path network='IP_DNS_TCP_HTTP'>\n\t<location>a</location>\n</ucsr-path>", 200},
      {2, "<ucsr-question component='FS' subject='folder_path'/>", 200},
      {3, "<ucsr-answer component='x' subject=''><a>b</a></ucsr-answer>", 200},
      {1, "<ucsr-pth network='FS'/>", 310010},
      {2, "<ucsr-path network='FS'/>", 310010},
      {1, "<ucsr-path network='FS' other='1'/>", 310011},
      {2, "<ucsr-question component='FS'/>", 310011},
      {1, "<ucsr-path net='FS'/>", 310012},
      {2, "<ucsr-question subject='folder_path' component='FS'/>", 310012},
      {3, "<ucsr-answer component='FS' topic='folder_path'/>", 310012},
      {1, "<ucsr-path network='fs'/>", 310013},
      {1, path("<!-- inside --><folder>a</folder>"), 310016},
      {1, path("<?pi x?>"), 310016},
      {1, path("<![CDATA[x]]>"), 310016},
      {1, path("text"), 310016},
      {1, path(fields(16)), 200},
      {1, path(fields(17)), 310017},
      {1, path("<folder> </folder>"), 310020},
      {1, path("<folder/>"), 310020},
      {1, path("<folder>a<b/></folder>"), 310018},
      {1, path("<folder>a<!--c-->b</folder>"), 310018},
      {1, path("<folder><!--c--></folder>"), 310020},
      {1, field("a", "v"), 200},
      {1, field(k34, "v"), 200},
      {1, field("a-b", "v"), 200},
      {1, field(k34 + "k", "v"), 310019},
      {1, field("a-", "v"), 310019},
      {1, field("a--b", "v"), 310019},
      {1, field("aB", "v"), 310019},
      {1, field("a_b", "v"), 310019},
      {1, field("a.b", "v"), 310019},
      {1, field("-a", "v"), -1},  // not an XML name before it is a key
      {1, field("1a", "v"), -1},
      {1, field("a", v768), 200},
      {1, field("a", v768 + "v"), 310020},
      {1, field("a", "x  y"), 310020},
      {1, field("a", " x"), 310020},
      {1, field("a", "x "), 310020},
      {1, field("a", "x\ty"), 310020},
      {1, field("a", "x\ny"), 310020},
      {1, field("a", "x y &amp; z"), 200},
      {1, path("<a>1</a><b>2</b><a>3</a>"), 310021},
      {0, "<ucsr-path network='FS'/>", 310022},
      {4, "<ucsr-path network='FS'/>", 310022},
      {1, "", 310004},
      {1, path(std::string(1536 - 36, ' ')), 200},
      {1, path(std::string(1537 - 36, ' ')), 310004},
      {1, "<ucsr-path network='FS'>", -1},
      {1, "<?xml version='1.0'?><ucsr-path network='FS'/>", -1},
  };
  // The line number separates the two sorts of refusal: syntax errors carry a position, while
  // block rule failures leave the line at 0.
  for (const block_case& c : cases) {
    const ucsrva_check_result_t r = check(c.kind, c.text);
    if (c.code == -1) {
      EXPECT_GT(r.code, ucsrva_xml_error_base) << c.text;
      EXPECT_GT(r.line, 0) << c.text;
    } else {
      EXPECT_EQ(r.code, c.code) << c.text;
      EXPECT_EQ(r.line, 0) << c.text;
    }
  }
}

TEST_F(UcsrvaTest, SyntaxErrorsCarryTheParserCodeAndPlace) {
  ucsrtest_string text("<ucsr-path network='FS'>\n  <a>x</b>\n</ucsr-path>"), id, wrong_kind;
  ucsrva_check_result_t r{};
  EXPECT_EQ(ucsrva_validate_path_generic(text, id, &r), 0);
  EXPECT_GT(r.code, ucsrva_xml_error_base);
  EXPECT_TRUE(xmlerr_is_known_code(r.code - ucsrva_xml_error_base));
  EXPECT_EQ(r.line, 2);
  EXPECT_GT(r.column, 3);
}

TEST_F(UcsrvaTest, GenericChecksCopyWhatTheyRead) {
  std::string id, subject;
  EXPECT_EQ(
      check(2, "<ucsr-question component='HTTP' subject='user_agent'><uri>u</uri></ucsr-question>", &id, &subject).code,
      200);
  EXPECT_EQ(id, "HTTP");
  EXPECT_EQ(subject, "user_agent");
  // A refused block still hands out the identifier read before the failure.
  EXPECT_EQ(check(1, path("<a>1</a><a>2</a>"), &id).code, 310021);
  EXPECT_EQ(id, "FS");
  // An apostrophe written as a reference round-trips.
  EXPECT_EQ(check(3, "<ucsr-answer component='it&apos;s' subject='s'/>", &id).code, 200);
  EXPECT_EQ(id, "it's");

  ucsrtest_string text("<ucsr-path network='FS'/>"), out;
  ucsrva_check_result_t r{};
  // Without a result structure there is nowhere to put a code, so the call is refused even though
  // the block is valid.
  EXPECT_EQ(ucsrva_validate_path_generic(text, out, nullptr), 0);
  EXPECT_EQ(ucsrva_validate_path_generic(0, out, &r), 0);
  EXPECT_EQ(r.code, 310002);
  EXPECT_EQ(ucsrva_validate_path_generic(text, 0, &r), 0);
  EXPECT_EQ(r.code, 310003);
  // The subject output is 0 here, yet the code reported is the one for a wrong root element: a
  // path text was given as a question.
  EXPECT_EQ(ucsrva_validate_ucsr_block(2, text, out, 0, &r), 0);
  EXPECT_EQ(r.code, 310010);
}

// The canonical form uses single quotes, puts each field on its own line after a tab, drops
// comments outside the root and ends with a newline. The ampersand and the less-than sign stay
// references, while a greater-than sign is written plainly. Attributes on a field are kept.
TEST_F(UcsrvaTest, CanonicalForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"<ucsr-path network='FS'/>", "<ucsr-path network='FS'/>\n"},
      {"<ucsr-path network=\"FS\"></ucsr-path>", "<ucsr-path network='FS'/>\n"},
      {"<!-- c -->\n<ucsr-path network='FS'>\n  <folder>./sites/demo</folder>\n</ucsr-path>\n",
       "<ucsr-path network='FS'>\n\t<folder>./sites/demo</folder>\n</ucsr-path>\n"},
      {path("<a>x &amp; &lt;y&gt;</a><b k='1'>z</b>"),
       "<ucsr-path network='FS'>\n\t<a>x &amp; &lt;y></a>\n\t<b k='1'>z</b>\n</ucsr-path>\n"},
  };
  for (const auto& [in, want] : cases) {
    ucsrtest_string text(in), out("old");
    EXPECT_EQ(ucsrva_normalize_path_generic(text, out), 1) << in;
    EXPECT_EQ(out.text(), want) << in;
    // The canonical form is itself a valid block that writes the same.
    ucsrtest_string again;
    // Writing the canonical form again must change nothing, so canonical texts can be compared
    // directly.
    EXPECT_EQ(ucsrva_normalize_path_generic(out, again), 1);
    EXPECT_EQ(again.text(), want);
  }
  // The repeated key makes the block invalid. The output must keep "old", not be emptied or half
  // written.
  ucsrtest_string bad(path("<a>1</a><a>2</a>")), out("old");
  EXPECT_EQ(ucsrva_normalize_path_generic(bad, out), 0);
  EXPECT_EQ(out.text(), "old");
}

// Groups are joined by single underscores. FS may stand alone with two characters, but a last
// group after an underscore needs three: AB_CDE passes and FS_AB fails. Nine characters in a group
// are too many. A REV suffix takes a number from 10 to 100 without a leading zero, so FS_REV10
// passes while FS_REV1, FS_REV010 and FS_REV101 fail. REVIEW is an ordinary name, but REV and
// REV12 are refused.
TEST_F(UcsrvaTest, NetworkIdentifiers) {
  const std::pair<const char*, int> cases[] = {
      {"FS", 1},
      {"IP_DNS_TCP_HTTP", 1},
      {"FS_REV10", 1},
      {"FS_REV100", 1},
      {"REVIEW", 1},
      {"AB_CDE", 1},
      {"A1_B2C", 1},
      {"F", 0},
      {"_FS", 0},
      {"FS_", 0},
      {"FS__ABC", 0},
      {"FS_123", 0},
      {"12_ABC", 0},
      {"FS_AB", 0},
      {"FS_ABCDEFGHI", 0},
      {"FS_REV1", 0},
      {"FS_REV010", 0},
      {"FS_REV101", 0},
      {"FS_REVABC", 0},
      {"REV", 0},
      {"REV12", 0},
      {"fs", 0},
      {"F-S", 0},
      {"", 0},
      {"FS_A_B", 0},
      {"AB_CD_EF_GH_IJ_KL_MN_OP_QR_STU", 1},
      {"AB_CD_EF_GH_IJ_KL_MN_OP_QR_ST_UVW", 0},
      {"ABCDEFGHI", 0},
      {"ABCDEFGH", 1},
  };
  for (const auto& [text, want] : cases) {
    ucsrtest_string s(text);
    EXPECT_EQ(ucsrva_validate_network_identifier_generic(s), want) << text;
  }
  EXPECT_EQ(ucsrva_validate_network_identifier_generic(0), 0);
}

TEST_F(UcsrvaTest, TargetNames) {
  // The slash and 1023 letters make 1024 characters, the longest name accepted; the next row adds
  // one more and is refused.
  const std::string long_name = "/" + std::string(1023, 'a');
  // Names start with a slash and use lower case. A dot may join parts of a name, as in /a.b.c, but
  // may not begin a part, end the name or follow another dot, which also shuts out the . and ..
  // steps.
  const std::pair<std::string, int> cases[] = {
      {"/index.xml", 1},
      {"/a/b-c/d_e/f.xml", 1},
      {"/a", 1},
      {long_name, 1},
      {long_name + "a", 0},
      {"/", 0},
      {"index.xml", 0},
      {"/a/", 0},
      {"/a/../b", 0},
      {"/a/./b", 0},
      {"/.a", 0},
      {"//a", 0},
      {"/a b", 0},
      {"/A.xml", 0},
      {"/a-", 0},
      {"/a_", 0},
      {"/a.", 0},
      {"/a..b", 0},
      {"/a.b.c", 1},
      {"", 0},
  };
  for (const auto& [text, want] : cases) {
    ucsrtest_string s(text);
    EXPECT_EQ(ucsrva_validate_target_name(s), want) << text;
  }
}

// Each kind of fault has its own code, and 0 means valid. One trailing dot is allowed, two give 4.
// The 255 letters also exceed the 63 allowed in a label, yet report 3, so total length is judged
// before label length. A leading hyphen passes in the first label (-a.com) but not in the last
// one, which may not start with a digit either.
TEST_F(UcsrvaTest, DomainNames) {
  const std::string label63(63, 'a');
  const std::pair<std::string, int32_t> cases[] = {
      {"ab.cde", 0},
      {"ab.cde.", 0},
      {"-a.com", 0},
      {"A-1.Example.ORG", 0},
      {label63 + ".com", 0},
      {"a.bcd", 2},
      {std::string(255, 'a'), 3},
      {"ab..cde", 4},
      {".ab.cde", 4},
      {"ab.cde..", 4},
      {"ab_c.de", 5},
      {"ab.c de", 5},
      {label63 + "a.com", 6},
      {"ab.cde-", 7},
      {"ab.cde-.", 7},
      {"ab.1de", 8},
      {"ab.-de.", 8},
      {"ab.cd.1e", 8},
  };
  for (const auto& [text, want] : cases) {
    ucsrtest_string s(text);
    int32_t code = 0;
    EXPECT_EQ(ucsrva_is_domain_name(s, &code), want == 0 ? 1 : 0) << text;
    EXPECT_EQ(code, want) << text;
  }
  // Handle 0 has code 1 to itself, apart from the faults of a text that could be read.
  int32_t code = 0;
  EXPECT_EQ(ucsrva_is_domain_name(0, &code), 0);
  EXPECT_EQ(code, 1);
}

TEST_F(UcsrvaTest, FieldSets) {
  // Capacity 2 takes the two-field block exactly and is one short for the three-field block.
  ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(2);
  ucsrtest_string two(path("<folder>/a</folder><other>b c</other>")), three(path(fields(3)));
  int32_t code = 0;
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 1, two, nullptr), 0);
  // Too many fields is code 8 and must leave the set empty, which is why the next fill can use the
  // same set without a clear.
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 1, three, &code), 0);
  EXPECT_EQ(code, 8);
  EXPECT_EQ(set->used, 0u);
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 1, two, &code), 1);
  EXPECT_EQ(code, 200);
  ASSERT_EQ(set->used, 2u);
  EXPECT_EQ(xmltest_text(set->items[0].key), "folder");
  EXPECT_EQ(xmltest_text(set->items[0].value), "/a");
  EXPECT_EQ(xmltest_text(set->items[1].key), "other");
  EXPECT_EQ(xmltest_text(set->items[1].value), "b c");
  EXPECT_EQ(set->items[1].value_kind, ucsrtoolbox_value_text);
  // A set has to be empty before a fill. The refusal keeps the two fields already there instead of
  // replacing or adding to them.
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, 1, two, &code), 0);
  EXPECT_EQ(code, 1);  // filled already
  EXPECT_EQ(set->used, 2u);
  ucsrtoolbox_fieldset_clear(set);
  // Kind 0 gives 2, a missing text gives 3, and a path text passed as a question gives 5. The set
  // was cleared just before, so none of these is hidden by the refusal of a filled set.
  const std::pair<std::pair<int32_t, ustring_object_t>, int32_t> refusals[] = {
      {{0, two}, 2}, {{1, 0}, 3}, {{2, two}, 5}};
  for (const auto& [args, want] : refusals) {
    EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(set, args.first, args.second, &code), 0);
    EXPECT_EQ(code, want);
    EXPECT_EQ(set->used, 0u);
  }
  // A missing set reports the same code 1 as a set that is already filled.
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(nullptr, 1, two, &code), 0);
  EXPECT_EQ(code, 1);
  ucsrtoolbox_fieldset_t* one = ucsrtoolbox_fieldset_create(1);
  EXPECT_EQ(ucsrva_fieldset_from_ucsr_block(one, 1, two, &code), 0);
  EXPECT_EQ(code, 8);
  ucsrtoolbox_fieldset_destroy(one);
  ucsrtoolbox_fieldset_destroy(set);
}

// The check and the fields in one parse, as the field reader takes them.
TEST_F(UcsrvaTest, ReadBlockWithFields) {
  ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(16);
  ucsrtest_string text(
      "<ucsr-answer component='FS' subject='folder_path'><folder-path>/o</folder-path>"
      "</ucsr-answer>"),
      id, subject;
  ucsrva_check_result_t r{};
  EXPECT_EQ(ucsrva_read_ucsr_block(3, text, id, subject, set, &r), 1);
  EXPECT_EQ(r.code, 200);
  EXPECT_EQ(id.text(), "FS");
  EXPECT_EQ(subject.text(), "folder_path");
  ASSERT_EQ(set->used, 1u);
  EXPECT_EQ(xmltest_text(set->items[0].value), "/o");
  // The block itself is valid; only the set stands in the way, so the code is
  // ucsrva_code_fields_not_taken and not one of the block rules.
  EXPECT_EQ(ucsrva_read_ucsr_block(3, text, id, subject, set, &r), 0);  // filled already
  EXPECT_EQ(r.code, ucsrva_code_fields_not_taken);
  // Without this clear the next call would again meet a filled set, and the wrong kind would not
  // be tested on its own.
  ucsrtoolbox_fieldset_clear(set);
  EXPECT_EQ(ucsrva_read_ucsr_block(2, text, id, subject, set, &r), 0);
  EXPECT_EQ(r.code, 310010);
  EXPECT_EQ(set->used, 0u);
  ucsrtoolbox_fieldset_t* small = ucsrtoolbox_fieldset_create(1);
  ucsrtest_string two(path("<a>1</a><b>2</b>"));
  // Two fields do not fit a capacity of 1, which gives the same code as a filled set. The subject
  // output is 0, as a path block has no subject.
  EXPECT_EQ(ucsrva_read_ucsr_block(1, two, id, 0, small, &r), 0);
  EXPECT_EQ(r.code, ucsrva_code_fields_not_taken);
  EXPECT_EQ(small->used, 0u);
  ucsrtoolbox_fieldset_destroy(small);
  ucsrtoolbox_fieldset_destroy(set);
}

TEST_F(UcsrvaTest, CheckerObject) {
  const ucsrva_object_t checker = ucsrva_object_create();
  const xmlerr_object_t err = xmlerr_object_create();
  ucsrtest_string text(path("<a>1</a><b>2</b>"));
  int32_t code = 0;
  // The code pointer is required: with nullptr even a valid block is refused.
  EXPECT_EQ(ucsrva_parse(checker, 1, text, 16, err, nullptr), 0);
  // Each row holds, in order, whether to pass the checker, the kind, whether to pass the text, the
  // field maximum and whether to pass the error object. One entry is wrong per row, so each code
  // belongs to one argument. The maximum must lie between 1 and 64, as 0 and 65 both give 310007.
  const std::pair<std::vector<int32_t>, int32_t> refusals[] = {
      {{0, 1, 1, 16, 1}, 310005}, {{1, 5, 1, 16, 1}, 310022}, {{1, 1, 0, 16, 1}, 310006},
      {{1, 1, 1, 0, 1}, 310007},  {{1, 1, 1, 65, 1}, 310007}, {{1, 1, 1, 16, 0}, 310008},
  };
  for (const auto& [a, want] : refusals) {
    EXPECT_EQ(ucsrva_parse(a[0] ? checker : 0, a[1], a[2] ? static_cast<ustring_object_t>(text) : 0, a[3],
                           a[4] ? err : 0, &code),
              0);
    EXPECT_EQ(code, want);
  }
  EXPECT_EQ(ucsrva_parse(checker, 1, text, 1, err, &code), 0);
  EXPECT_EQ(code, 310017);  // the caller's maximum holds below 16
  // After a refusal no fields are offered, but the identifier read earlier stays available.
  EXPECT_EQ(ucsrva_get_field_count(checker), 0);
  EXPECT_EQ(xmltest_text(ucsrva_get_network_id_ref(checker)), "FS");
  EXPECT_EQ(ucsrva_parse(checker, 1, text, 64, err, &code), 1);
  EXPECT_EQ(ucsrva_get_field_count(checker), 2);
  EXPECT_EQ(xmltest_text(ucsrva_get_field_key_ref(checker, 1)), "b");
  EXPECT_EQ(xmltest_text(ucsrva_get_field_value_ref(checker, 1)), "2");
  // Field indexes start at 0, so 2 is just past the end of two fields. Out of range on either side
  // yields handle 0.
  EXPECT_EQ(ucsrva_get_field_key_ref(checker, 2), 0u);
  EXPECT_EQ(ucsrva_get_field_value_ref(checker, -1), 0u);
  EXPECT_EQ(ucsrva_clear(checker), 1);
  EXPECT_EQ(ucsrva_get_field_count(checker), 0);
  EXPECT_TRUE(ustring_is_empty(ucsrva_get_network_id_ref(checker)));
  EXPECT_EQ(ucsrva_object_destroy(checker), 1);
  // A destroyed checker answers -1, whereas a cleared one answers 0, so a stale handle can be told
  // from an empty checker.
  EXPECT_EQ(ucsrva_get_field_count(checker), -1);
  EXPECT_EQ(ucsrva_object_is(checker), 0);
  xmlerr_object_destroy(err);
}

// Every allocation of a check, of a fill and of a reader's init failing in
// turn: a failure code, nothing left behind.
TEST_F(UcsrvaTest, AllocationFailures) {
  ucsrtest_string text(path("<folder>./sites/demo</folder><a>b</a>")), id, out;
  ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(4);
  const ucsrfields_object_t reader = ucsrfields_object_create();
  // Each run boils its operation down to one number, with 200 for success, so a single loop can
  // drive all four. The last one translates the plain 1 of ucsrva_normalize_path_generic into 200.
  const std::vector<std::function<int32_t()>> runs = {
      [&] {
        ucsrva_check_result_t r{};
        ucsrva_validate_path_generic(text, id, &r);
        return r.code;
      },
      [&] {
        int32_t code = 0;
        // A set still filled from an earlier round would be refused before anything is parsed.
        ucsrtoolbox_fieldset_clear(set);
        ucsrva_fieldset_from_ucsr_block(set, 1, text, &code);
        return code;
      },
      [&] {
        ucsrva_check_result_t r{};
        ucsrfields_init(reader, 1, text, &r);
        return r.code;
      },
      [&] { return ucsrva_normalize_path_generic(text, out) ? 200 : 0; },
  };
  // Outputs that survive between runs hold memory of their own. They are emptied before the heap
  // is measured and before each comparison, so a difference means something was left behind.
  const auto empty_outputs = [&] {
    ustring_clear(id);
    ustring_clear(out);
    ucsrtoolbox_fieldset_clear(set);
    ucsrfields_clear(reader);
  };
  // What the runs leave in their outputs, to compare a run that absorbed a
  // failure with one that met none.
  const auto outputs = [&] {
    std::string all = id.text() + "|" + out.text() + "|" + std::to_string(set->used) + "|" +
                      std::to_string(ucsrfields_get_remaining_field_count(reader));
    for (uint32_t i = 0; i < set->used; ++i) all += "|" + xmltest_text(set->items[i].value);
    return all;
  };
  empty_outputs();
  const uint64_t heap = testkit_heap_bytes();
  for (size_t k = 0; k < runs.size(); ++k) {
    // An undisturbed run comes first. It proves the operation works and gives the outputs that
    // later successes must match.
    ASSERT_EQ(runs[k](), 200);
    const std::string reference = outputs();
    empty_outputs();
    // n moves the failure one allocation further each round, and the loop stops after the first
    // run that ends before reaching it. By then every allocation of the operation has failed once.
    for (uint32_t n = 1;; ++n) {
      callmem_test_fail_nth(n);
      const int32_t code = runs[k]();
      const bool fired = callmem_test_fail_pending() == 0;
      // Disarmed before outputs() and empty_outputs() run, so a failure still pending cannot hit
      // the test's own bookkeeping.
      callmem_test_fail_nth(0);
      // A run may meet the failure and still report success. That is accepted only if its outputs
      // equal the reference, so a silently shortened result is caught.
      if (code == 200) {
        EXPECT_EQ(outputs(), reference) << k << " " << n;
      }
      empty_outputs();
      EXPECT_EQ(testkit_heap_bytes(), heap) << k << " " << n;
      if (!fired) break;
    }
  }
  ucsrfields_object_destroy(reader);
  ucsrtoolbox_fieldset_destroy(set);
}

}  // namespace
