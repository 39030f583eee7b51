/*
 * Checks a C interface that parses lists of code points as network*site addresses, or as network
 * names and site names alone, through handles to objects. A parse must come first: it stores
 * either a compliant result, which the data calls copy out, or a broken rule with its position,
 * which the compliance error calls give. Calls return 1 or 0, and a refusal writes a status
 * through the last pointer. Most tests walk a table of cases, with expected reference forms in the
 * rows and the base-36 forms worked out from those. The last part makes heap requests fail one
 * after another and looks at the state each failed call leaves.
 */
#include <algorithm>
#include <functional>

#include "manizap/manizap_tables.h"
#include "manizap_testing.h"

namespace {

// Typed as int32_t so that the constants fit the direction fields of the case tables and compare
// with the records without a conversion.
constexpr int32_t ltr = manizap_direction_ltr;
constexpr int32_t rtl = manizap_direction_rtl;

// The parentheses matter: they choose the count-and-value constructor, so repeat(0x0316, 20) holds
// twenty elements. Braces would ask for a list made of the two arguments.
codes repeat(int32_t c, size_t n) { return codes(n, c); }
// Pieces are appended in order and an empty piece adds nothing. Positions in the tables follow
// from the piece lengths: {'x'}, 31 marks and "*b" make 34 code points, with the last mark at 31
// and the asterisk at 32.
codes join(std::initializer_list<codes> pieces) {
  codes out;
  for (const codes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads the rule a failed parse stored.
template <class Get>
std::pair<int32_t, int32_t> compliance_of(Get get, rootclass_object_t h, nlist_int32_object_t overlong = 0) {
  // The same record type serves addresses, network names and site names, which is why the getter
  // can be a template parameter. Code and position start at -1, so a getter that returns without
  // writing gives a pair that no table row expects. An overlong of 0 leaves the record without a
  // list.
  manizap_zivaron_address_compliance_error_t e{-1, -1, overlong};
  int32_t status = 0;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this function
  // has to return a pair.
  EXPECT_EQ(get(h, &e, &status), 1) << status;
  return {e.code, e.position};
}

// --- addresses ---------------------------------------------------------------------

struct address_case {
  const char* label;
  // Passed on as it stands, and not necessarily valid Unicode: rows use -5 and 0x110000 to reach
  // the character set rule.
  codes input;
  int32_t code;      // 0: compliant
  // Zero-based index into input, counted over the whole address even when the rule concerns the
  // site name.
  int32_t position;  // for a failure
  // Read for compliant rows only, like the two reference forms below; failing rows leave all three
  // at their defaults.
  int32_t direction = 0;
  // The folded form expected for the part, which can be longer than what was written: U+00DF
  // becomes the two letters "ss". The form of the whole address is not stored, since the test
  // joins it from the parts.
  codes network_reference{};
  codes site_reference{};
};

// Compliant rows come first, then rows that each name the one rule to be reported. Where an input
// breaks more than one rule, the row also fixes which is told: " a*b" must report the space at 0
// under the eligible rule, not under a later rule about how a name begins.
TEST_F(ManizapTest, AddressesAgainstThePattern) {
  // Positions can be counted from the pieces. 61 letters, the asterisk, 64 letters, ZWNJ and a
  // mark make exactly 128 code points, with the ZWNJ at 61 + 1 + 64 = 126. Length failures are
  // reported at 0 for either part, even though the site name starts later. Fifteen U+00DF show
  // that length is measured after folding: they become 30 letters, above the 28 that still pass.
  const address_case cases[] = {
      {"a*b", cps(U"a*b"), 0, 0, ltr, cps(U"a"), cps(U"b")},
      {"upper case folds", cps(U"A*B"), 0, 0, ltr, cps(U"a"), cps(U"b")},
      {"demo", cps(U"zivaron*demo"), 0, 0, ltr, cps(U"zivaron"), cps(U"demo")},
      {"hyphen inside", cps(U"Test*My-Site"), 0, 0, ltr, cps(U"test"), cps(U"my-site")},
      {"right-to-left", cps(U"שלום*עולם"), 0, 0, rtl, cps(U"שלום"), cps(U"עולם")},
      {"ZWNJ between D and R", {0x0628, 0x200C, 0x0627, '*', 0x0628}, 0, 0, rtl, {0x0628, 0x0627}, {0x0628}},
      {"ZWJ after virama", {0x0915, 0x094D, 0x200D, 0x0937, '*', 0x0915}, 0, 0, ltr, {0x0915, 0x094D, 0x0937},
       {0x0915}},
      {"sharp s lengthens", {0x00DF, '*', 'b'}, 0, 0, ltr, cps(U"ss"), cps(U"b")},
      {"dotted capital I lengthens", {0x0130, '*', 'b'}, 0, 0, ltr, {0x0069, 0x0307}, cps(U"b")},
      {"marks in a run of 20", join({{'x'}, repeat(0x0316, 20), cps(U"*b")}), 0, 0, ltr,
       join({{'x'}, repeat(0x0316, 20)}), cps(U"b")},
      {"28 and 28", join({repeat('a', 28), {'*'}, repeat('b', 28)}), 0, 0, ltr, repeat('a', 28), repeat('b', 28)},
      {"site name may begin with a digit", cps(U"a*1b"), 0, 0, ltr, cps(U"a"), cps(U"1b")},

      {"soft hyphen", {'a', 0x00AD, 'b', '*', 'c'}, manizap_za_character_set, 1},
      {"negative code point", {'a', -5, '*', 'b'}, manizap_za_character_set, 1},
      {"beyond U+10FFFF", {'a', '*', 0x110000}, manizap_za_character_set, 2},
      {"unassigned in 7.0", {'a', 0x20BE, '*', 'b'}, manizap_za_character_set, 1},
      {"fullwidth A", {'a', 0xFF21, '*', 'b'}, manizap_za_nfkc, 1},
      {"30 marks pass the run rule, not the length", join({{'x'}, repeat(0x0316, 30), cps(U"*b")}),
       manizap_za_network_reference, 0},
      {"31 marks in a run", join({{'x'}, repeat(0x0316, 31), cps(U"*b")}), manizap_za_marks_run, 31},
      {"ZWNJ first", {0x200C, 'a', '*', 'b'}, manizap_za_zwnj, 0},
      {"ZWNJ between Latin letters", {'a', 0x200C, 'b', '*', 'c'}, manizap_za_zwnj, 1},
      {"ZWJ after a letter", {'a', 0x200D, 'b', '*', 'c'}, manizap_za_zwj, 1},
      {"ZWNJ with only transparent marks after it, 128 code points",
       join({repeat(0x0628, 61), {'*'}, repeat(0x0628, 64), {0x200C, 0x064B}}), manizap_za_zwnj, 126},
      {"space", cps(U"a b*c"), manizap_za_eligible, 1},
      {"space first", cps(U" a*b"), manizap_za_eligible, 0},
      {"tatweel", {0x0628, 0x0640, 0x0628, '*', 0x0628}, manizap_za_eligible, 1},
      {"asterisk first", cps(U"*ab"), manizap_za_direction_start, 0},
      {"ASCII digit first", cps(U"1a*b"), manizap_za_direction_start, 0},
      {"Latin then Hebrew", cps(U"aב*c"), manizap_za_ltr_holds_rtl, 1},
      {"asterisk last", cps(U"a*"), manizap_za_ltr_end, 1},
      {"Hebrew then Latin", cps(U"ב*a"), manizap_za_rtl_holds_ltr, 2},
      {"right-to-left ends on ON", {0x05D0, '*', 0x05D1, 0x00B7}, manizap_za_rtl_end, 3},
      {"no asterisk", cps(U"ab"), manizap_za_no_asterisk, 1},
      {"two asterisks together", cps(U"a**b"), manizap_za_asterisks, 2},
      {"two asterisks apart", cps(U"a*b*c"), manizap_za_asterisks, 3},
      {"spacing mark first", {0x0903, 'a', '*', 'b'}, manizap_za_network_first_mark, 0},
      {"Devanagari digit first", {0x0966, 'a', '*', 'b'}, manizap_za_network_first_digit, 0},
      {"geresh first", {0x05F3, 0x05D0, '*', 0x05D1}, manizap_za_network_first_sign, 0},
      {"site name begins with a mark", {'a', '*', 0x0903, 'b'}, manizap_za_site_first_mark, 2},
      {"network name begins with a connector", {0x0F0B, 'a', '*', 'b'}, manizap_za_network_connector_first, 0},
      {"network name ends with a connector", cps(U"a-*b"), manizap_za_network_connector_first + 1, 1},
      {"two connectors", cps(U"a-·b*c"), manizap_za_network_connector_first + 2, 2},
      {"mark after a connector", {'a', '-', 0x0903, 'b', '*', 'c'}, manizap_za_network_connector_first + 3, 2},
      {"site name begins with a connector", cps(U"a*-b"), manizap_za_site_connector_first, 2},
      {"site name ends with a connector", {'a', 'b', '*', 'c', 0x0F0B}, manizap_za_site_connector_first + 1, 4},
      {"site connectors", cps(U"ab*c--d"), manizap_za_site_connector_first + 2, 5},
      {"site mark after a connector", {'a', '*', 'b', '-', 0x0903}, manizap_za_site_connector_first + 3, 4},
      {"29-letter network name", join({repeat('a', 29), cps(U"*b")}), manizap_za_network_reference, 0},
      {"29-letter site name", join({cps(U"a*"), repeat('b', 29)}), manizap_za_site_reference, 0},
      {"folding makes a site name too long", join({cps(U"a*"), repeat(0x00DF, 15)}), manizap_za_site_reference, 0},
  };
  for (const address_case& c : cases) {
    // Adds the row's label to every failure reported in this pass, as the checks below are shared
    // by all rows.
    SCOPED_TRACE(c.label);
    // A new object for each row, so no outcome can come from an earlier parse. Reuse of one object
    // is covered by ReparsingShowsWhatANewObjectShows.
    const manizap_zivaron_address_object_t a = address();
    int32_t status = 0;
    const int r = manizap_zivaron_address_parse(a, list(c.input), &status);
    if (c.code == 0) {
      ASSERT_EQ(r, 1) << status;
      EXPECT_EQ(status, 0);  // a success writes no status
      // The braces fill the record by position, so their order must follow the struct. Integer
      // slots start at -1, which no size or direction in the table equals, so a slot left
      // unwritten is noticed.
      manizap_zivaron_address_data_t d{new_list(), -1, new_list(), -1, new_string(), new_list(), new_list(),
                                       -1,         new_string(), new_list(), new_list(), -1, new_string()};
      ASSERT_EQ(manizap_zivaron_address_get_data(a, &d, &status), 1) << status;
      // The whole reference form is the two parts around one asterisk. For U+00DF, '*', 'b' that
      // is "ss*b": four code points from an input of three, so the lengths below cannot be taken
      // from the input.
      const codes reference = join({c.network_reference, {'*'}, c.site_reference});
      // A compliant address holds exactly one asterisk, so the search finds it and star + 1 is a
      // valid start for the site part, which the code point checks below rely on.
      const auto star = std::find(c.input.begin(), c.input.end(), '*');
      EXPECT_EQ(d.direction, c.direction);
      // Code points come back as written, before folding: "A*B" stays "A*B" here while its
      // reference form is "a*b".
      EXPECT_EQ(items_of(d.code_points), c.input);
      EXPECT_EQ(items_of(d.network_code_points), codes(c.input.begin(), star));
      EXPECT_EQ(items_of(d.site_code_points), codes(star + 1, c.input.end()));
      EXPECT_EQ(items_of(d.reference), reference);
      EXPECT_EQ(items_of(d.network_reference), c.network_reference);
      EXPECT_EQ(items_of(d.site_reference), c.site_reference);
      EXPECT_EQ(d.reference_length, static_cast<int32_t>(reference.size()));
      EXPECT_EQ(d.network_reference_length, static_cast<int32_t>(c.network_reference.size()));
      EXPECT_EQ(d.site_reference_length, static_cast<int32_t>(c.site_reference.size()));
      // The expected string comes from a test helper, so this compares two encoders.
      // Base36FormsSpellTheReferenceForm pins the format to literal strings.
      EXPECT_EQ(bytes_of(d.base36), base36_of(reference));
      EXPECT_EQ(bytes_of(d.network_base36), base36_of(c.network_reference));
      EXPECT_EQ(bytes_of(d.site_base36), base36_of(c.site_reference));
    } else {
      ASSERT_EQ(r, 0);
      EXPECT_EQ(status, manizap_parse_not_compliant);
      // Reads what the parse above stored in the object, so it has to come before anything parses
      // into or clears that object.
      EXPECT_EQ(compliance_of(manizap_zivaron_address_get_compliance_error, a),
                std::make_pair(c.code, c.position));
      manizap_zivaron_address_data_t d{};
      // A failed parse leaves nothing to read as data. The status still holds the parse result at
      // this point, so the next check also shows that this call wrote its own.
      EXPECT_EQ(manizap_zivaron_address_get_data(a, &d, &status), 0);
      EXPECT_EQ(status, manizap_data_not_compliant);
    }
  }
}

// Addresses below U+00A0 are folded in place of the lists: their reference
// forms are still the ones the lists give each part and the whole.
TEST_F(ManizapTest, PlainAddressesFoldAsTheListsDo) {
  // One object takes every input of the loops, so each compliant parse also has to replace the
  // form left by the one before.
  const manizap_zivaron_address_object_t a = address();
  // Slots given as 0 are passed over. Only the three pairs of code points and reference forms are
  // wanted here, so the byte strings and the list of the whole input stay at 0.
  manizap_zivaron_address_data_t d{0, 0, new_list(), 0, 0, new_list(), new_list(), 0, 0, new_list(), new_list(), 0, 0};
  // Gives the form that the list-based path produces, through a test hook, as the expected value.
  // It needs a new output list for each call, because the hook refuses one that already holds
  // something, as ReferenceFormHook shows.
  auto form = [&](const codes& c) {
    const nlist_int32_object_t out = new_list();
    EXPECT_EQ(manizap_test_reference_form(out, list(c)), 1);
    return items_of(out);
  };
  // Counts the inputs that really reached the comparisons, since the loop skips the others without
  // a word.
  uint32_t compliant = 0;
  // Covers U+0021 to U+009F, 127 values, each with five neighbours: 635 inputs in all.
  for (int32_t x = 0x21; x < 0xA0; ++x) {
    for (int32_t y : {'A', 'z', '0', '-', 'Q'}) {
      // Puts x inside the network name after y, and at the start of the site name before a
      // capital, so both parts have something to fold. When x is itself an asterisk the input
      // holds three and is skipped.
      const codes input = {y, x, '*', x, 'K'};
      int32_t status = 0;
      if (manizap_zivaron_address_parse(a, list(input), &status) != 1) continue;
      ++compliant;
      ASSERT_EQ(manizap_zivaron_address_get_data(a, &d, &status), 1);
      EXPECT_EQ(items_of(d.reference), form(input)) << x;
      EXPECT_EQ(items_of(d.network_reference), form(items_of(d.network_code_points))) << x;
      EXPECT_EQ(items_of(d.site_reference), form(items_of(d.site_code_points))) << x;
    }
  }
  // Keeps the test from passing with hardly anything compared. The 52 ASCII letters as x after A,
  // z and Q already make 52 * 3 = 156 inputs of plain letters around one asterisk.
  EXPECT_GT(compliant, 150u);
}

// Each code point is written as four base-36 digits with leading zeros. 'a' is 97 = 2 * 36 + 25,
// so "002p"; '*' is 42 = 1 * 36 + 6, so "0016"; 'b' is 98, so "002q". Four digits reach 1679615,
// above U+10FFFF, which is 1114111, so the width never varies.
TEST_F(ManizapTest, Base36FormsSpellTheReferenceForm) {
  const manizap_zivaron_address_object_t a = address();
  int32_t status = 0;
  ASSERT_EQ(manizap_zivaron_address_parse(a, list(cps(U"a*b")), &status), 1);
  // Every slot starts at 0, and only the two byte strings set below are asked for.
  manizap_zivaron_address_data_t d{};
  d.base36 = new_string();
  d.site_base36 = new_string();
  ASSERT_EQ(manizap_zivaron_address_get_data(a, &d, &status), 1);
  EXPECT_EQ(bytes_of(d.base36), "002p0016002q");
  EXPECT_EQ(bytes_of(d.site_base36), "002q");
  EXPECT_EQ(d.reference_length, 3);  // integer slots are written even when the lists are skipped
  EXPECT_EQ(d.direction, ltr);
}

// 29 capitals fold to 29 letters, one above the limit. The error record can carry a list handle,
// through which the call hands back the first 28 code points of the folded form.
TEST_F(ManizapTest, OverlongReferenceFormKeepsItsFirst28) {
  const manizap_zivaron_address_object_t a = address();
  int32_t status = 0;
  ASSERT_EQ(manizap_zivaron_address_parse(a, list(join({repeat('A', 29), cps(U"*b")})), &status), 0);
  const nlist_int32_object_t overlong = new_list();
  EXPECT_EQ(compliance_of(manizap_zivaron_address_get_compliance_error, a, overlong),
            std::make_pair(int32_t{manizap_za_network_reference}, 0));
  EXPECT_EQ(items_of(overlong), repeat('a', 28));
  // Any other failure leaves it empty.
  ASSERT_EQ(manizap_zivaron_address_parse(a, list(cps(U"ab")), &status), 0);
  // The same list goes in again, still holding the 28 letters from above, so finding it empty
  // afterwards proves that the call cleared it and did not just leave it alone. The returned pair
  // is not needed.
  compliance_of(manizap_zivaron_address_get_compliance_error, a, overlong);
  EXPECT_TRUE(items_of(overlong).empty());
}

// Separates refusals, which leave the object as it was, from a parse that ran and found a broken
// rule, which replaces the earlier outcome.
TEST_F(ManizapTest, ParseRefusals) {
  const manizap_zivaron_address_object_t a = address();
  int32_t status = 0;
  // Gives the object a compliant outcome first, so that the loop has something a refused call
  // could wrongly destroy.
  ASSERT_EQ(manizap_zivaron_address_parse(a, list(cps(U"a*b")), &status), 1);
  // Handles of different classes are interchangeable to the compiler, so passing the wrong kind
  // has to be caught at run time.
  const nlist_int32_object_t string_not_list = new_string();
  struct {
    const char* label;
    rootclass_object_t object;
    nlist_int32_object_t list;
    int32_t status;
  } const cases[] = {
      {"bad handle", list({}), list(cps(U"a*b")), manizap_parse_bad_argument},
      {"no list", a, 0, manizap_parse_bad_argument},
      {"not a list", a, string_not_list, manizap_parse_bad_argument},
      {"empty", a, list({}), manizap_parse_empty},
      {"129 code points", a, list(join({repeat('a', 64), {'*'}, repeat('b', 64)})), manizap_parse_too_long},
  };
  for (const auto& c : cases) {
    // Reset for each row, because neighbouring rows expect the same status and a value left from
    // the row before would satisfy the check.
    status = 7;
    EXPECT_EQ(manizap_zivaron_address_parse(c.object, c.list, &status), 0) << c.label;
    EXPECT_EQ(status, c.status) << c.label;
    // The earlier outcome stays.
    int32_t result = 0;
    // This call answers 1 only when both objects hold compliant addresses, so comparing the object
    // with itself is a short test that "a*b" is still there. In the first row the refused handle
    // is a list, and the object is simply untouched.
    EXPECT_EQ(manizap_zivaron_address_check_identical(a, a, &result, &status), 1) << c.label;
  }
  // A null status pointer is refused before any parsing. 'a' alone has no asterisk, so a parse
  // that ran would leave the object not compliant, and the identical check below would then return
  // 0 instead of 1.
  EXPECT_EQ(manizap_zivaron_address_parse(a, list({'a'}), nullptr), 0);
  EXPECT_EQ(manizap_zivaron_address_object_is(a), 1);
  int32_t result = 0;
  EXPECT_EQ(manizap_zivaron_address_check_identical(a, a, &result, &status), 1);

  // 128 code points pass the length check and meet the rules.
  ASSERT_EQ(manizap_zivaron_address_parse(a, list(repeat('a', 128)), &status), 0);
  EXPECT_EQ(status, manizap_parse_not_compliant);
  EXPECT_EQ(compliance_of(manizap_zivaron_address_get_compliance_error, a),
            std::make_pair(int32_t{manizap_za_no_asterisk}, 127));
}

// Uses one object in each state an address can be in: never parsed, compliant and failed. Each
// reading call is then tried on the states it cannot answer for, and on bad handles and null
// records.
TEST_F(ManizapTest, ReadingCallsRefuseWhatTheyCannotAnswer) {
  const manizap_zivaron_address_object_t unparsed = address();
  const manizap_zivaron_address_object_t valid = address();
  const manizap_zivaron_address_object_t broken = address();
  int32_t status = 0;
  ASSERT_EQ(manizap_zivaron_address_parse(valid, list(cps(U"a*b")), &status), 1);
  ASSERT_EQ(manizap_zivaron_address_parse(broken, list(cps(U"ab")), &status), 0);
  // A live handle of another class, so the refusal must come from checking the class and not just
  // from the handle being unknown.
  const rootclass_object_t bad = new_list();
  manizap_zivaron_address_compliance_error_t e{};
  manizap_zivaron_address_data_t d{};
  int32_t result = 0;

  struct {
    const char* label;
    // Takes only the status pointer, so the loop can run every row twice, once with a status and
    // once with null, whatever the call's other arguments are.
    std::function<int(int32_t*)> call;
    int32_t status;
  } const cases[] = {
      {"error: bad handle", [&](int32_t* s) { return manizap_zivaron_address_get_compliance_error(bad, &e, s); },
       manizap_error_bad_handle},
      {"error: no record", [&](int32_t* s) { return manizap_zivaron_address_get_compliance_error(broken, nullptr, s); },
       manizap_error_no_record},
      {"error: never parsed", [&](int32_t* s) { return manizap_zivaron_address_get_compliance_error(unparsed, &e, s); },
       manizap_error_never_parsed},
      {"error: compliant", [&](int32_t* s) { return manizap_zivaron_address_get_compliance_error(valid, &e, s); },
       manizap_error_compliant},
      {"error: record list is no list",
       [&](int32_t* s) {
         // The handle of an address stands where the record expects a list. The 5 shows that the
         // code is not written when the list cannot be filled, so a caller never gets half a
         // record.
         manizap_zivaron_address_compliance_error_t x{5, 5, valid};
         const int r = manizap_zivaron_address_get_compliance_error(broken, &x, s);
         EXPECT_EQ(x.code, 5);  // nothing written
         return r;
       },
       manizap_error_copy_failed},
      {"data: bad handle", [&](int32_t* s) { return manizap_zivaron_address_get_data(bad, &d, s); },
       manizap_data_bad_handle},
      {"data: no record", [&](int32_t* s) { return manizap_zivaron_address_get_data(valid, nullptr, s); },
       manizap_data_no_record},
      {"data: never parsed", [&](int32_t* s) { return manizap_zivaron_address_get_data(unparsed, &d, s); },
       manizap_data_never_parsed},
      {"data: not compliant", [&](int32_t* s) { return manizap_zivaron_address_get_data(broken, &d, s); },
       manizap_data_not_compliant},
      {"data: a slot of the wrong kind",
       [&](int32_t* s) {
         // One good slot and one bad slot in the same record. The good list must stay empty, which
         // shows that a bad slot late in the record stops the copying of the earlier ones too.
         manizap_zivaron_address_data_t x{};
         x.code_points = new_list();
         x.site_base36 = new_list();  // a list where a byte string belongs
         x.direction = -9;
         const int r = manizap_zivaron_address_get_data(valid, &x, s);
         EXPECT_EQ(x.direction, -9);  // refused before anything was written
         EXPECT_TRUE(items_of(x.code_points).empty());
         return r;
       },
       manizap_data_copy_failed},
      {"identical: bad handle", [&](int32_t* s) { return manizap_zivaron_address_check_identical(valid, bad, &result, s); },
       manizap_identical_bad_handle},
      {"identical: no result", [&](int32_t* s) { return manizap_zivaron_address_check_identical(valid, valid, nullptr, s); },
       manizap_identical_no_result},
      {"identical: never parsed",
       [&](int32_t* s) { return manizap_zivaron_address_check_identical(valid, unparsed, &result, s); },
       manizap_identical_never_parsed},
      {"identical: not compliant",
       [&](int32_t* s) { return manizap_zivaron_address_check_identical(broken, valid, &result, s); },
       manizap_identical_not_compliant},
  };
  for (const auto& c : cases) {
    // Cleared so that the status seen is the one this row wrote. Two rows in a row never share a
    // code, but a call that wrote nothing would otherwise show the last one.
    status = 0;
    EXPECT_EQ(c.call(&status), 0) << c.label;
    EXPECT_EQ(status, c.status) << c.label;
    // Runs the row again without a status pointer: the refusal must still be returned as 0. Rows
    // with their own record build it inside the lambda, so the second run starts from new values.
    EXPECT_EQ(c.call(nullptr), 0) << c.label;
  }
}

// The answer has three levels: the same code points, different code points with the same reference
// form, or different. "A*B" against "a*b" gives the middle one, since only the folded forms agree.
TEST_F(ManizapTest, IdenticalAddresses) {
  int32_t status = 0;
  // Uses EXPECT because the lambda returns a handle, which the ASSERT macros do not allow.
  auto parsed = [&](const codes& c) {
    const manizap_zivaron_address_object_t a = address();
    EXPECT_EQ(manizap_zivaron_address_parse(a, list(c), &status), 1);
    return a;
  };
  const manizap_zivaron_address_object_t lower = parsed(cps(U"a*b"));
  struct {
    codes other;
    int32_t result;
  } const cases[] = {
      {cps(U"A*B"), manizap_identical_same_reference},
      {cps(U"a*b"), manizap_identical_same_code_points},
      {cps(U"a*c"), manizap_identical_different},
      {cps(U"ab*c"), manizap_identical_different},
  };
  for (const auto& c : cases) {
    const manizap_zivaron_address_object_t other = parsed(c.other);
    // Asked in both orders, as the answer must not depend on which address comes first.
    int32_t ab = 0, ba = 0;
    EXPECT_EQ(manizap_zivaron_address_check_identical(lower, other, &ab, &status), 1);
    EXPECT_EQ(manizap_zivaron_address_check_identical(other, lower, &ba, &status), 1);
    EXPECT_EQ(ab, c.result);
    EXPECT_EQ(ba, c.result);
  }
  int32_t self = 0;
  EXPECT_EQ(manizap_zivaron_address_check_identical(lower, lower, &self, &status), 1);
  EXPECT_EQ(self, manizap_identical_same_code_points);
}

// Follows one destination object through the states a copy can bring: compliant, failed, and never
// parsed. Each copy goes over the previous contents, so leftovers would show.
TEST_F(ManizapTest, FullCopyAndClear) {
  int32_t status = 0;
  const manizap_zivaron_address_object_t valid = address();
  const manizap_zivaron_address_object_t broken = address();
  ASSERT_EQ(manizap_zivaron_address_parse(valid, list(cps(U"Zivaron*Demo")), &status), 1);
  // Chosen for its failure: an over-long name also stores 28 folded code points, so a copy has
  // more than a code and a position to carry over.
  ASSERT_EQ(manizap_zivaron_address_parse(broken, list(join({repeat('a', 29), cps(U"*b")})), &status), 0);

  const manizap_zivaron_address_object_t copy = address();
  ASSERT_EQ(manizap_zivaron_address_full_copy(copy, valid), 1);
  int32_t result = 0;
  EXPECT_EQ(manizap_zivaron_address_check_identical(copy, valid, &result, &status), 1);
  EXPECT_EQ(result, manizap_identical_same_code_points);
  // One slot from each side of the folding: the network name must come back as written, with its
  // capital, and the site name as base-36 of "demo", already folded.
  manizap_zivaron_address_data_t d{};
  d.site_base36 = new_string();
  d.network_code_points = new_list();
  ASSERT_EQ(manizap_zivaron_address_get_data(copy, &d, &status), 1);
  EXPECT_EQ(items_of(d.network_code_points), cps(U"Zivaron"));
  EXPECT_EQ(bytes_of(d.site_base36), base36_of(cps(U"demo")));

  // Copying a failed object counts as success, because the failure itself is what gets copied,
  // along with the over-long form. The compliant address held before must be gone.
  ASSERT_EQ(manizap_zivaron_address_full_copy(copy, broken), 1);
  const nlist_int32_object_t overlong = new_list();
  EXPECT_EQ(compliance_of(manizap_zivaron_address_get_compliance_error, copy, overlong),
            std::make_pair(int32_t{manizap_za_network_reference}, 0));
  EXPECT_EQ(items_of(overlong).size(), 28u);

  // Copying an object onto itself is allowed, while a handle of another class or 0 is refused on
  // either side.
  EXPECT_EQ(manizap_zivaron_address_full_copy(copy, copy), 1);
  EXPECT_EQ(manizap_zivaron_address_full_copy(copy, new_list()), 0);
  EXPECT_EQ(manizap_zivaron_address_full_copy(0, valid), 0);

  // Clearing keeps the object alive and puts it back to the never parsed state, which is a
  // different status from not compliant.
  ASSERT_EQ(manizap_zivaron_address_clear(valid), 1);
  EXPECT_EQ(manizap_zivaron_address_get_data(valid, &d, &status), 0);
  EXPECT_EQ(status, manizap_data_never_parsed);
  ASSERT_EQ(manizap_zivaron_address_full_copy(copy, valid), 1);  // an unparsed source makes it unparsed
  manizap_zivaron_address_compliance_error_t e{};
  EXPECT_EQ(manizap_zivaron_address_get_compliance_error(copy, &e, &status), 0);
  EXPECT_EQ(status, manizap_error_never_parsed);
  EXPECT_EQ(manizap_zivaron_address_clear(new_list()), 0);
}

TEST_F(ManizapTest, CopiesKeepTheirDirection) {
  // Into a new object and over one that held an address of the other direction.
  struct {
    const char* label;
    std::u32string_view source;
    // Gives the destination an outcome of its own before the copy, so that a direction left from
    // the old address would be caught.
    std::u32string_view before;  // parsed in the destination first; empty: none
    int32_t direction;
  } const cases[] = {
      {"right-to-left into a new object", U"שלום*עולם", U"", rtl},
      {"left-to-right into a new object", U"a*b", U"", ltr},
      {"right-to-left over left-to-right", U"שלום*עולם", U"a*b", rtl},
      {"left-to-right over right-to-left", U"a*b", U"שלום*עולם", ltr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t status = 0;
    const manizap_zivaron_address_object_t source = address();
    const manizap_zivaron_address_object_t copy = address();
    ASSERT_EQ(manizap_zivaron_address_parse(source, list(cps(c.source)), &status), 1) << status;
    if (!c.before.empty()) {
      ASSERT_EQ(manizap_zivaron_address_parse(copy, list(cps(c.before)), &status), 1) << status;
    }
    ASSERT_EQ(manizap_zivaron_address_full_copy(copy, source), 1);
    manizap_zivaron_address_data_t d{};
    // Neither direction, so a slot that the data call did not write cannot pass for a result.
    d.direction = -1;
    ASSERT_EQ(manizap_zivaron_address_get_data(copy, &d, &status), 1) << status;
    EXPECT_EQ(d.direction, c.direction);
  }
}

// The two name calls return 1 with an empty string when the object has no compliant address, so a
// return of 1 alone does not mean there is a name. They return 0 for a wrong handle or a
// destination that already holds text. The names come back as written, not folded.
TEST_F(ManizapTest, NamesOfTheParts) {
  int32_t status = 0;
  const manizap_zivaron_address_object_t a = address();
  const ustring_object_t s = keep(ustring_object_create());
  EXPECT_EQ(manizap_get_network_name(s, a), 1);  // unparsed: nothing to give
  EXPECT_EQ(ustring_is_empty(s), 1);
  ASSERT_EQ(manizap_zivaron_address_parse(a, list(cps(U"Zivaron*demo")), &status), 1);
  EXPECT_EQ(manizap_get_network_name(s, a), 1);
  EXPECT_EQ(ustring_same_string(s, "Zivaron"), 1);
  // The destination must be cleared between calls: the refused call neither appends nor replaces,
  // as the unchanged string shows.
  EXPECT_EQ(manizap_get_site_name(s, a), 0);  // the string is not empty
  EXPECT_EQ(ustring_same_string(s, "Zivaron"), 1);
  ASSERT_EQ(ustring_clear(s), 1);
  EXPECT_EQ(manizap_get_site_name(s, a), 1);
  EXPECT_EQ(ustring_same_string(s, "demo"), 1);
  ASSERT_EQ(ustring_clear(s), 1);
  // The object held a compliant address a moment ago. After this failed parse its old site name
  // must no longer be given.
  ASSERT_EQ(manizap_zivaron_address_parse(a, list(cps(U"ab")), &status), 0);
  EXPECT_EQ(manizap_get_site_name(s, a), 1);
  EXPECT_EQ(ustring_is_empty(s), 1);
  EXPECT_EQ(manizap_get_site_name(s, new_list()), 0);
  EXPECT_EQ(manizap_get_site_name(new_list(), a), 0);
}

// A parse keeps the arrays of the last one and replaces what the lists hold:
// what an object shows after any run of parses, compliant or not, is what a
// new object shows after the last parse alone.
TEST_F(ManizapTest, ReparsingShowsWhatANewObjectShows) {
  // The order is the point: long after short, short after long, compliant after failed, and the
  // same address twice in succession. Shuffling or sorting the rows would lose those transitions.
  const codes inputs[] = {
      join({cps(U"Z\u00DFv\u0101ron*"), repeat(0x03A3, 20)}),  // compliant, folds and grows
      cps(U"a*b"),                                             // shorter: the arrays shrink
      join({repeat('A', 29), cps(U"*b")}),                     // over-long network reference
      cps(U"\u0417\u0438\u0432\u0430\u0440-\u0395\u03BB\u03BB\u03AC\u03C2*\u0926\u0947\u0935"),
      cps(U"ab"),  // no asterisk
      cps(U"\u05D0\u05D1*\u05D2\u05D3"),
      join({cps(U"a*"), repeat('B', 29)}),  // over-long site reference
      cps(U"Zivaron*Demo"),
      cps(U"Zivaron*Demo"),
      join({cps(U"Z\u00DFv\u0101ron*"), repeat(0x03A3, 20)}),  // composed over the last result
  };
  // Gathers everything a caller can read from an object into one value, so that two objects
  // compare with a single ==. Refused calls are recorded as well, since which calls refuse is part
  // of what an object shows.
  auto shown = [&](manizap_zivaron_address_object_t a, const codes& input) {
    std::vector<codes> out;
    int32_t status = 0;
    // Elements of a braced list are evaluated from left to right, so status is read after the
    // parse has written it. The same holds for the two records below; passing these values as
    // ordinary function arguments would leave the order open.
    out.push_back({manizap_zivaron_address_parse(a, list(input), &status), status});
    const nlist_int32_object_t overlong = new_list();
    manizap_zivaron_address_compliance_error_t e{-1, -1, overlong};
    out.push_back({manizap_zivaron_address_get_compliance_error(a, &e, &status), status, e.code, e.position});
    out.push_back(items_of(overlong));
    // New lists and strings on each use, so nothing from an earlier reading can be taken for
    // something the object gave.
    manizap_zivaron_address_data_t d{new_list(), -1, new_list(), -1, new_string(), new_list(), new_list(),
                                     -1,         new_string(), new_list(), new_list(), -1, new_string()};
    out.push_back({manizap_zivaron_address_get_data(a, &d, &status), status, d.direction, d.reference_length,
                   d.network_reference_length, d.site_reference_length});
    for (nlist_int32_object_t l : {d.code_points, d.reference, d.network_code_points, d.network_reference,
                                   d.site_code_points, d.site_reference}) {
      out.push_back(items_of(l));
    }
    for (mstring_object_t m : {d.base36, d.network_base36, d.site_base36}) {
      const std::string b = bytes_of(m);
      // Widens each byte to a code value so that the base-36 strings fit the same container as the
      // lists.
      out.push_back(codes(b.begin(), b.end()));
    }
    for (auto part : {manizap_get_network_name, manizap_get_site_name}) {
      const ustring_object_t u = keep(ustring_object_create());
      int32_t length = 0;
      const uint32_t* p = part(u, a) == 1 ? ustring_get_data(u, &length) : nullptr;
      // {-1} stands for a call that gave no data, and so stays apart from a name of length 0,
      // which is an empty list.
      out.push_back(p == nullptr ? codes{-1} : codes(p, p + length));
    }
    return out;
  };
  // Both ways of folding, on the stack and through the lists, give the same.
  std::vector<std::vector<codes>> on_stack;
  // The pass with 0 must come first: it fills on_stack, and the pass with 1 reads it by index.
  for (int lists : {0, 1}) {
    manizap_test_use_lists(lists);
    // Lives for a whole pass, so by the last input it has been through all the earlier ones, while
    // the object made for each comparison has seen one parse.
    const manizap_zivaron_address_object_t reused = address();
    size_t i = 0;
    for (const codes& input : inputs) {
      const std::vector<codes> fresh = shown(address(), input);
      EXPECT_EQ(shown(reused, input), fresh) << input.size() << " lists " << lists;
      if (lists == 0) {
        on_stack.push_back(fresh);
      } else {
        EXPECT_EQ(fresh, on_stack[i]) << input.size();
      }
      ++i;
    }
  }
  // Puts the switch back, because it is set through a global call and not held by the objects made
  // here.
  manizap_test_use_lists(0);
}

// Calls the folding on its own, without the address rules, so it can take input that a parse would
// reject. ZWNJ and ZWJ vanish from the form, which lets a non-empty input give an empty result.
TEST_F(ManizapTest, ReferenceFormHook) {
  struct {
    codes input;
    codes expected;  // {-1}: refused
  } const cases[] = {
      {{0x00DF, 'A', 0x200C}, cps(U"ssa")},
      {{0x1FB7}, {0x1FB6, 0x03B9}},
      {{0x200D}, {}},
      {{}, {}},
      {{'a', 0x110000}, {-1}},
  };
  for (const auto& c : cases) {
    const nlist_int32_object_t out = new_list();
    const int r = manizap_test_reference_form(out, list(c.input));
    EXPECT_EQ(r == 1 ? items_of(out) : codes{-1}, c.expected);
    // The hook refuses an output list that already holds something. After the first row the list
    // holds "ssa", so the second call returns 0; after an empty result or a refused input the list
    // is still empty, so it returns 1.
    EXPECT_EQ(manizap_test_reference_form(out, list({'b'})), r == 1 && !c.expected.empty() ? 0 : 1);
  }
}

// --- network names and site names alone ---------------------------------------------

struct name_case {
  const char* label;
  codes input;
  // A site name cannot always tell its own direction, as it may begin with a digit, so its parse
  // takes the direction as an argument. For a network name this is the direction the parse must
  // find; failing rows give 0, which is not read.
  int32_t direction;  // given to a site name; expected for a network name
  int32_t code;       // 0: compliant
  int32_t position;
  codes reference{};
};

// Codes are written as offsets from manizap_nn_none. The direction comes from the name itself, so
// a leading digit is refused here although a site name may have one. For "ab*c*" the first
// asterisk is the one reported, at 2.
TEST_F(ManizapTest, NetworkNamesAlone) {
  const name_case cases[] = {
      {"Latin", cps(U"Zivaron"), ltr, 0, 0, cps(U"zivaron")},
      {"Hebrew", cps(U"שלום"), rtl, 0, 0, cps(U"שלום")},
      {"ends on a digit", cps(U"a1"), ltr, 0, 0, cps(U"a1")},
      {"soft hyphen", {'a', 0x00AD}, 0, manizap_nn_none + 1, 1},
      {"fullwidth", {'a', 0xFF21}, 0, manizap_nn_none + 10, 1},
      {"31 marks", join({{'x'}, repeat(0x0316, 31)}), 0, manizap_nn_none + 11, 31},
      {"ZWNJ", {'a', 0x200C, 'b'}, 0, manizap_nn_none + 12, 1},
      {"ZWJ", {'a', 0x200D, 'b'}, 0, manizap_nn_none + 13, 1},
      {"space", cps(U"a b"), 0, manizap_nn_none + 20, 1},
      {"digit first", cps(U"1ab"), 0, manizap_nn_none + 30, 0},
      {"Latin then Hebrew", cps(U"aב"), 0, manizap_nn_none + 31, 1},
      {"Hebrew then Latin", cps(U"בa"), 0, manizap_nn_none + 32, 1},
      {"asterisk", cps(U"ab*c*"), 0, manizap_nn_none + 40, 2},
      {"mark first", {0x0903, 'a'}, 0, manizap_nn_none + 50, 0},
      {"Devanagari digit first", {0x0966, 'a'}, 0, manizap_nn_none + 51, 0},
      {"geresh first", {0x05F3, 0x05D0}, 0, manizap_nn_none + 52, 0},
      {"connector first", {0x0F0B, 'a'}, 0, manizap_nn_none + 60, 0},
      {"connector last", cps(U"ab-"), 0, manizap_nn_none + 61, 2},
      {"two connectors", cps(U"a--b"), 0, manizap_nn_none + 62, 2},
      {"mark after connector", {'a', '-', 0x0903}, 0, manizap_nn_none + 63, 2},
      {"29 letters", repeat('a', 29), 0, manizap_nn_none + 70, 0},
  };
  // Each case on a new object and on one that parsed the cases before it,
  // folding on the stack and through the lists.
  for (int lists : {0, 1}) {
    manizap_test_use_lists(lists);
    // Goes through all the rows of a pass, failing ones included, while its partner in the inner
    // loop is new for each row. The trace tells which of the two failed.
    const manizap_network_name_object_t reused = network_name();
    for (const name_case& c : cases) {
      for (const manizap_network_name_object_t n : {network_name(), reused}) {
        SCOPED_TRACE(testing::Message() << c.label << (n == reused ? " reused" : " new") << " lists " << lists);
        int32_t status = 0;
        const int r = manizap_network_name_parse(n, list(c.input), &status);
        if (c.code == 0) {
          ASSERT_EQ(r, 1) << status;
          manizap_name_data_t d{new_list(), -1, new_list(), -1, new_string()};
          ASSERT_EQ(manizap_network_name_get_data(n, &d, &status), 1);
          EXPECT_EQ(d.direction, c.direction);
          EXPECT_EQ(items_of(d.code_points), c.input);
          EXPECT_EQ(items_of(d.reference), c.reference);
          EXPECT_EQ(d.reference_length, static_cast<int32_t>(c.reference.size()));
          EXPECT_EQ(bytes_of(d.base36), base36_of(c.reference));
        } else {
          ASSERT_EQ(r, 0);
          // The name classes shift the shared status values by an offset of their own, so a status
          // also tells which class of call wrote it. Address calls use the values unshifted.
          EXPECT_EQ(status, manizap_parse_not_compliant + manizap_status_nn_offset);
          EXPECT_EQ(compliance_of(manizap_network_name_get_compliance_error, n), std::make_pair(c.code, c.position));
        }
      }
    }
  }
  manizap_test_use_lists(0);
}

// The direction is given by the caller and decides which rules apply. "ab-" fails the rule on how
// a left-to-right name ends, sn + 31, where the same text as a network name fails the connector
// rule, nn + 61.
TEST_F(ManizapTest, SiteNamesAlone) {
  const name_case cases[] = {
      {"Latin", cps(U"Demo"), ltr, 0, 0, cps(U"demo")},
      {"Hebrew", cps(U"עולם"), rtl, 0, 0, cps(U"עולם")},
      {"digit first", cps(U"1ab"), ltr, 0, 0, cps(U"1ab")},
      {"Devanagari digit first", {0x0966, 'a'}, ltr, 0, 0, {0x0966, 'a'}},
      {"soft hyphen", {'a', 0x00AD}, ltr, manizap_sn_none + 1, 1},
      {"ZWJ", {'a', 0x200D}, ltr, manizap_sn_none + 13, 1},
      {"space", cps(U"a b"), ltr, manizap_sn_none + 20, 1},
      {"left-to-right holds Hebrew", cps(U"aב"), ltr, manizap_sn_none + 30, 1},
      {"left-to-right ends on ES", cps(U"ab-"), ltr, manizap_sn_none + 31, 2},
      {"right-to-left holds Latin", cps(U"בa"), rtl, manizap_sn_none + 32, 1},
      {"right-to-left ends on ES", cps(U"ב-"), rtl, manizap_sn_none + 33, 1},
      {"ES, then only marks: the end rule leaves out the first", {'-', 0x0316}, ltr, manizap_sn_none + 60, 0},
      {"asterisk", cps(U"a*b"), ltr, manizap_sn_none + 40, 1},
      {"mark first", {0x0903, 'a'}, ltr, manizap_sn_none + 50, 0},
      {"connector first", {0x0F0B, 'a'}, ltr, manizap_sn_none + 60, 0},
      {"two connectors", cps(U"a--b"), ltr, manizap_sn_none + 62, 2},
      {"29 letters", repeat('b', 29), ltr, manizap_sn_none + 70, 0},
  };
  for (int lists : {0, 1}) {
    manizap_test_use_lists(lists);
    const manizap_site_name_object_t reused = site_name();
    // The table mixes directions, so the reused object also has to take the direction given with
    // each parse and not keep the one before.
    for (const name_case& c : cases) {
      for (const manizap_site_name_object_t n : {site_name(), reused}) {
        SCOPED_TRACE(testing::Message() << c.label << (n == reused ? " reused" : " new") << " lists " << lists);
        int32_t status = 0;
        const int r = manizap_site_name_parse(n, list(c.input), c.direction, &status);
        if (c.code == 0) {
          ASSERT_EQ(r, 1) << status;
          manizap_name_data_t d{new_list(), -1, new_list(), -1, new_string()};
          ASSERT_EQ(manizap_site_name_get_data(n, &d, &status), 1);
          EXPECT_EQ(d.direction, c.direction);
          EXPECT_EQ(items_of(d.reference), c.reference);
          EXPECT_EQ(bytes_of(d.base36), base36_of(c.reference));
        } else {
          ASSERT_EQ(r, 0);
          EXPECT_EQ(status, manizap_parse_not_compliant + manizap_status_sn_offset);
          EXPECT_EQ(compliance_of(manizap_site_name_get_compliance_error, n), std::make_pair(c.code, c.position));
        }
      }
    }
  }
  manizap_test_use_lists(0);
  int32_t status = 0;
  // Values other than the two directions are refused as a bad argument, before the name is looked
  // at: "a" breaks no rule.
  for (int32_t direction : {0, 3, -1}) {
    EXPECT_EQ(manizap_site_name_parse(site_name(), list(cps(U"a")), direction, &status), 0);
    EXPECT_EQ(status, manizap_parse_bad_argument + manizap_status_sn_offset);
  }
}

// Network names and site names have the same set of calls as addresses. What differs is the class
// of handle each accepts and the offset on the status.
TEST_F(ManizapTest, NameFamiliesShareTheAddressCalls) {
  int32_t status = 0;
  const manizap_network_name_object_t a = network_name();
  const manizap_network_name_object_t b = network_name();
  ASSERT_EQ(manizap_network_name_parse(a, list(cps(U"abc")), &status), 1);
  ASSERT_EQ(manizap_network_name_parse(b, list(cps(U"ABC")), &status), 1);
  int32_t result = 0;
  EXPECT_EQ(manizap_network_name_check_identical(a, b, &result, &status), 1);
  EXPECT_EQ(result, manizap_identical_same_reference);
  const manizap_network_name_object_t c = network_name();
  ASSERT_EQ(manizap_network_name_full_copy(c, b), 1);
  EXPECT_EQ(manizap_network_name_check_identical(c, b, &result, &status), 1);
  EXPECT_EQ(result, manizap_identical_same_code_points);
  // Handles of one class are refused by the others.
  EXPECT_EQ(manizap_site_name_check_identical(a, b, &result, &status), 0);
  EXPECT_EQ(status, manizap_identical_bad_handle + manizap_status_sn_offset);
  EXPECT_EQ(manizap_zivaron_address_parse(a, list(cps(U"a*b")), &status), 0);
  EXPECT_EQ(status, manizap_parse_bad_argument);
  EXPECT_EQ(manizap_network_name_get_data(a, nullptr, &status), 0);
  EXPECT_EQ(status, manizap_data_no_record + manizap_status_nn_offset);
  // Clears one side only; the other still holds a compliant name, so the never parsed answer must
  // come from the first operand.
  ASSERT_EQ(manizap_network_name_clear(a), 1);
  EXPECT_EQ(manizap_network_name_check_identical(a, b, &result, &status), 0);
  EXPECT_EQ(status, manizap_identical_never_parsed + manizap_status_nn_offset);

  const manizap_site_name_object_t s = site_name();
  const manizap_site_name_object_t t = site_name();
  // A failing name is enough to test the copy: the code and the position must arrive in t, which
  // was never parsed itself.
  ASSERT_EQ(manizap_site_name_parse(s, list(cps(U"ab-")), ltr, &status), 0);
  ASSERT_EQ(manizap_site_name_full_copy(t, s), 1);
  EXPECT_EQ(compliance_of(manizap_site_name_get_compliance_error, t),
            std::make_pair(manizap_sn_none + 31, int32_t{2}));
  EXPECT_EQ(manizap_site_name_clear(t), 1);
  // Destroying through the wrong class returns 0, so a stays a live network name.
  EXPECT_EQ(manizap_site_name_object_destroy(a), 0);
  EXPECT_EQ(manizap_network_name_object_is(s), 0);
}

// --- heap exhaustion ---------------------------------------------------------------------

// Runs `call` with the n-th heap request failing, for n = 1, 2, ... until it
// succeeds with none failing; `check` looks at each failed outcome.
void sweep(const std::function<bool()>& call, const std::function<void()>& check) {
  bool succeeded = false;
  // A call needing three requests fails for n = 1, 2 and 3, and succeeds at n = 4 with the failure
  // still waiting. The bound of 2000 ends the loop for a call that never succeeds, and the check
  // after the loop then reports it.
  for (uint32_t n = 1; n < 2000 && !succeeded; ++n) {
    callmem_test_fail_nth(n);
    const bool ok = call();
    // Must be read before the next line, which disarms the failure and would lose the answer.
    const bool pending = callmem_test_fail_pending() == 1;
    // Disarmed before check runs, because check makes heap requests of its own, such as new
    // strings, and those must not fail.
    callmem_test_fail_nth(0);
    if (ok) {
      // Success counts only when no request failed. If the call returned success although its n-th
      // request did fail, the failure was swallowed; that is reported and the loop goes on.
      succeeded = pending;  // the failure never came: the call needed fewer requests
      if (!succeeded) ADD_FAILURE() << "succeeded although request " << n << " failed";
      continue;
    }
    check();
  }
  EXPECT_TRUE(succeeded);
}

// For each call that allocates, every single heap request is made to fail in turn. The same
// objects are used through all the attempts, so the final success also shows that the failures
// before it did no lasting harm.
TEST_F(ManizapTest, HeapExhaustion) {
  // Taken before the test makes anything of its own, so that an equal figure after a failed
  // creation means that nothing was kept.
  const uint64_t heap = testkit_heap_bytes();
  // Creation gives an object or nothing, and leaves nothing behind.
  sweep(
      [&] {
        // Created directly and destroyed at once, so that the heap figure returns to the baseline
        // after each attempt.
        const manizap_zivaron_address_object_t a = manizap_zivaron_address_object_create();
        if (a == 0) return false;
        manizap_zivaron_address_object_destroy(a);
        return true;
      },
      [&] { EXPECT_EQ(testkit_heap_bytes(), heap); });

  const manizap_zivaron_address_object_t a = address();
  int32_t status = 0;
  // Parsed with no failures, to be compared with the object that went through them.
  const manizap_zivaron_address_object_t reference = address();
  // Picked to grow when folded: U+00DF and U+0130 each become two code points, and U+1FB7 also
  // lengthens. This makes the reference form longer than the input.
  const nlist_int32_object_t text = list({0x00DF, 0x0130, 'Z', 'c', '*', 0x1FB7, 0x0316, 'b'});
  ASSERT_EQ(manizap_zivaron_address_parse(reference, text, &status), 1) << status;
  sweep(
      [&] {
        // Reset on each attempt, because a success writes no status and the check must not see one
        // from an earlier attempt.
        status = 0;
        return manizap_zivaron_address_parse(a, text, &status) == 1;
      },
      [&] {
        // Lists that could not grow, or a base-36 form that could not be written.
        EXPECT_TRUE(status == manizap_parse_no_memory || status == manizap_parse_base36_failed) << status;
        // Running out of memory leaves the object parsed but without a broken rule: the error call
        // answers, with the code manizap_za_none. A caller must therefore read the parse status
        // before treating the code as a rule.
        manizap_zivaron_address_compliance_error_t e{};
        int32_t s = 0;
        ASSERT_EQ(manizap_zivaron_address_get_compliance_error(a, &e, &s), 1) << s;  // parsed, not valid
        EXPECT_EQ(e.code, manizap_za_none);
      });
  int32_t result = 0;
  EXPECT_EQ(manizap_zivaron_address_check_identical(a, reference, &result, &status), 1);
  EXPECT_EQ(result, manizap_identical_same_code_points);

  // The same slots serve all attempts, so a list may already hold part of a result when the next
  // attempt starts.
  manizap_zivaron_address_data_t d{new_list(), 0, new_list(), 0, new_string(), new_list(), new_list(),
                                   0,          new_string(), new_list(), new_list(), 0, new_string()};
  sweep([&] { return manizap_zivaron_address_get_data(a, &d, &status) == 1; },
        [&] { EXPECT_EQ(status, manizap_data_copy_failed); });
  // Exactly the three code points after the asterisk: repeated attempts replace what the list held
  // and do not add to it.
  EXPECT_EQ(items_of(d.site_code_points), (codes{0x1FB7, 0x0316, 'b'}));

  const manizap_zivaron_address_object_t copy = address();
  // Holds a different address before the copying starts, so a copy that stopped halfway could mix
  // two addresses. The check requires the never parsed state and an empty name instead.
  ASSERT_EQ(manizap_zivaron_address_parse(copy, list(cps(U"old*one")), &status), 1);
  sweep([&] { return manizap_zivaron_address_full_copy(copy, a) == 1; },
        [&] {
          // Never valid over a mix: unparsed and empty.
          manizap_zivaron_address_compliance_error_t e{};
          int32_t s = 0;
          EXPECT_EQ(manizap_zivaron_address_get_compliance_error(copy, &e, &s), 0);
          EXPECT_EQ(s, manizap_error_never_parsed);
          const ustring_object_t u = keep(ustring_object_create());
          EXPECT_EQ(manizap_get_network_name(u, copy), 1);
          EXPECT_EQ(ustring_is_empty(u), 1);
        });
  EXPECT_EQ(manizap_zivaron_address_check_identical(copy, a, &result, &status), 1);
  EXPECT_EQ(result, manizap_identical_same_code_points);

  // Names fold through calls of their own: a request that failed is told as
  // such, never as a rule the name broke. Twelve of U+1FB7 decompose into one
  // run of 36, more than the normaliser holds without the heap.
  const nlist_int32_object_t name = list(join({repeat(0x1FB7, 12), {'b'}}));
  const manizap_network_name_object_t network = network_name();
  const manizap_site_name_object_t site = site_name();
  // Pairs each parse with the offset of its class, so that one check serves both. The lambdas
  // write the shared status by reference, and check reads it straight after the failed call.
  const struct {
    int32_t offset;
    std::function<int()> parse;
  } names[] = {
      {manizap_status_nn_offset, [&] { return manizap_network_name_parse(network, name, &status); }},
      {manizap_status_sn_offset, [&] { return manizap_site_name_parse(site, name, ltr, &status); }},
  };
  for (const auto& n : names) {
    sweep(
        [&] { return n.parse() == 1; },
        [&] {
          EXPECT_TRUE(status == manizap_parse_no_memory + n.offset || status == manizap_parse_base36_failed + n.offset)
              << status;
        });
  }
}

}  // namespace
