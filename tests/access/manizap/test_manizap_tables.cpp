/*
 * Pins the built-in manizap tables down by size, order and sample values, then checks that the
 * unit's parsers agree with them. The small scans at the top read the rows directly, so they give
 * answers that do not depend on the unit's own lookups. Later tests put altered or equal copies in
 * place through manizap_test_use_tables and must pass nullptr again before the copy dies. Tests on
 * the ManizapLookups fixture call the parsers, while the takeoff tests bring the units up
 * themselves. The last test runs the table generator again and compares its output with the
 * committed file.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "manizap/manizap_tables.h"
#include "manizap_testing.h"

namespace {

const manizap_tables_t& builtin = manizap_builtin_tables;

// Linear scans: what any lookup of the unit must answer.
template <class Row>
const Row* scan(const Row* rows, uint32_t count, uint32_t c) {
  // Stops at the first row that starts beyond c, so the answer relies on sorted rows. For 0x7F the
  // row 0x20 to 0x7E does not reach it, the next starts at 0xA0, and the result is null.
  for (uint32_t i = 0; i < count && rows[i].first <= c; ++i) {
    if (c <= rows[i].last) return &rows[i];
  }
  return nullptr;
}
bool in_character_set(uint32_t c) { return scan(builtin.character_set, builtin.character_set_rows, c) != nullptr; }
bool is_mark(uint32_t c) { return scan(builtin.combining_marks, builtin.combining_marks_rows, c) != nullptr; }
bool is_digit(uint32_t c) { return scan(builtin.decimal_digits, builtin.decimal_digits_rows, c) != nullptr; }
// -1: no row.
int32_t eligible_flag(uint32_t c) {
  // Three answers: 0x0041 gives 1, 0x0673 has a row flagged 0, and 0x0020 has no row at all and
  // gives -1.
  const manizap_valued_range* r = scan(builtin.eligible, builtin.eligible_rows, c);
  return r == nullptr ? -1 : r->value;
}
int32_t joining(uint32_t c) {
  // A code point without a row counts as 0, which is what the joining column in SpotValues expects
  // of 0x0041.
  const manizap_valued_range* r = scan(builtin.joining_types, builtin.joining_types_rows, c);
  return r == nullptr ? 0 : r->value;
}
int32_t bidi(uint32_t c) {
  // A missing row stands for manizap_bidi_l; the per-value counts below show that the table has no
  // row with that value.
  const manizap_valued_range* r = scan(builtin.bidi_classes, builtin.bidi_classes_rows, c);
  return r == nullptr ? manizap_bidi_l : r->value;
}
// Null means that no row exists. That differs from a row whose first is -1, as for 0x200C, which
// has an empty replacement.
const manizap_folding_row* folding(uint32_t c) {
  for (uint32_t i = 0; i < builtin.case_folding_rows; ++i) {
    if (builtin.case_folding[i].code_point == c) return &builtin.case_folding[i];
  }
  return nullptr;
}

template <class Row>
uint64_t code_points(const Row* rows, uint32_t count) {
  uint64_t n = 0;
  // Both ends belong to the range, hence the 1: the row 0x20 to 0x7E holds 95 code points.
  for (uint32_t i = 0; i < count; ++i) n += rows[i].last - rows[i].first + 1;
  return n;
}
// Code points per value of a valued table.
std::map<int32_t, uint64_t> per_value(const manizap_valued_range* rows, uint32_t count) {
  std::map<int32_t, uint64_t> m;
  // A value enters the map only when some row has it, so comparing whole maps also catches a value
  // nobody expected.
  for (uint32_t i = 0; i < count; ++i) m[rows[i].value] += rows[i].last - rows[i].first + 1;
  return m;
}

// Rows and code points are counted apart because each misses something: splitting a range leaves
// the code points equal, and moving one end leaves the rows equal.
TEST(ManizapTables, CountsOfTheCharacterDatabase) {
  EXPECT_EQ(builtin.character_set_rows, 603u);
  EXPECT_EQ(code_points(builtin.character_set, builtin.character_set_rows), 112806u);
  EXPECT_EQ(builtin.combining_marks_rows, 240u);
  EXPECT_EQ(code_points(builtin.combining_marks, builtin.combining_marks_rows), 1813u);
  EXPECT_EQ(builtin.joining_types_rows, 374u);
  EXPECT_EQ(per_value(builtin.joining_types, builtin.joining_types_rows),
            (std::map<int32_t, uint64_t>{{manizap_joining_c, 4},
                                         {manizap_joining_d, 423},
                                         {manizap_joining_l, 3},
                                         {manizap_joining_r, 108},
                                         {manizap_joining_t, 1414}}));
  EXPECT_EQ(builtin.eligible_rows, 581u);
  // Indexed by the flag itself, so it relies on every eligible value being 0 or 1. The two counts
  // add up to the table: 568 + 13 = 581.
  uint32_t flagged[2] = {0, 0};
  for (uint32_t i = 0; i < builtin.eligible_rows; ++i) ++flagged[builtin.eligible[i].value];
  EXPECT_EQ(flagged[1], 568u);
  EXPECT_EQ(flagged[0], 13u);
  EXPECT_EQ(per_value(builtin.eligible, builtin.eligible_rows)[1], 100918u);
  EXPECT_EQ(builtin.bidi_classes_rows, 319u);
  EXPECT_EQ(per_value(builtin.bidi_classes, builtin.bidi_classes_rows),
            (std::map<int32_t, uint64_t>{{manizap_bidi_r, 876},
                                         {manizap_bidi_al, 290},
                                         {manizap_bidi_nsm, 1083},
                                         {manizap_bidi_en, 20},
                                         {manizap_bidi_an, 10},
                                         {manizap_bidi_es, 1},
                                         {manizap_bidi_bn, 2},
                                         {manizap_bidi_on, 28}}));
  EXPECT_EQ(builtin.decimal_digits_rows, 48u);
  for (uint32_t i = 0; i < builtin.decimal_digits_rows; ++i) {
    // The ends are inclusive, so a difference of 9 means a run of ten digits.
    EXPECT_EQ(builtin.decimal_digits[i].last - builtin.decimal_digits[i].first, 9u) << i;
  }
  EXPECT_EQ(builtin.case_folding_rows, 1043u);
  uint32_t one = 0, two = 0, none = 0;
  for (uint32_t i = 0; i < builtin.case_folding_rows; ++i) {
    const manizap_folding_row& r = builtin.case_folding[i];
    // The empty replacement has to be tested first: such a row has -1 in second too and would
    // otherwise count as a single one. The three groups make 975 + 66 + 2 = 1043 rows.
    if (r.first == -1) {
      ++none;
    } else if (r.second == -1) {
      ++one;
    } else {
      ++two;
    }
  }
  EXPECT_EQ(one, 975u);
  EXPECT_EQ(two, 66u);
  EXPECT_EQ(none, 2u);
  // The sum of the seven row counts checked above, so it changes whenever one of them does.
  EXPECT_EQ(builtin.character_set_rows + builtin.combining_marks_rows + builtin.joining_types_rows +
                builtin.eligible_rows + builtin.bidi_classes_rows + builtin.decimal_digits_rows +
                builtin.case_folding_rows,
            3208u);
}

TEST(ManizapTables, RowsAreSortedAndDisjoint) {
  // Generic over the row type, since plain and valued ranges both have first and last.
  auto check = [](const auto* rows, uint32_t count, const char* label) {
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_LE(rows[i].first, rows[i].last) << label << " " << i;
      if (i > 0) {
        // Rows may touch but not share a code point. Touching is needed in valued tables: 0x0627
        // and 0x0628 are neighbours with different joining types, so they cannot share a row.
        EXPECT_LT(rows[i - 1].last, rows[i].first) << label << " " << i;
      }
    }
  };
  check(builtin.character_set, builtin.character_set_rows, "character set");
  check(builtin.combining_marks, builtin.combining_marks_rows, "marks");
  check(builtin.joining_types, builtin.joining_types_rows, "joining");
  check(builtin.eligible, builtin.eligible_rows, "eligible");
  check(builtin.bidi_classes, builtin.bidi_classes_rows, "bidi");
  check(builtin.decimal_digits, builtin.decimal_digits_rows, "digits");
  // Folding rows are keyed by a single code point, so the strict order also rules out duplicates.
  for (uint32_t i = 1; i < builtin.case_folding_rows; ++i) {
    EXPECT_LT(builtin.case_folding[i - 1].code_point, builtin.case_folding[i].code_point) << i;
  }
}

TEST(ManizapTables, SpotValues) {
  EXPECT_EQ(builtin.character_set[0].first, 0x20u);
  EXPECT_EQ(builtin.character_set[0].last, 0x7Eu);
  EXPECT_EQ(builtin.character_set[1].first, 0xA0u);
  EXPECT_EQ(builtin.character_set[1].last, 0xACu);
  // Index 602 is the last of the 603 rows.
  EXPECT_EQ(builtin.character_set[602].first, 0xE0100u);
  EXPECT_EQ(builtin.character_set[602].last, 0xE01EFu);

  // Each case states the answer of all five scans for one code point, so the tables are seen to
  // differ where they should. 0x0020 is in the character set but has no eligible row, 0x20BD and
  // 0x20BE lie on the two sides of a range end, and 0x0966 is a digit although its bidi class is
  // the default.
  struct {
    uint32_t c;
    bool in_set;
    int32_t eligible;  // -1: no row
    int32_t bidi;
    int32_t joining;
    bool digit;
  } const cases[] = {
      {0x0020, true, -1, manizap_bidi_l, 0, false},          {0x00AD, false, -1, manizap_bidi_l, 0, false},
      {0x2028, false, -1, manizap_bidi_l, 0, false},         {0x20BD, true, -1, manizap_bidi_l, 0, false},
      {0x20BE, false, -1, manizap_bidi_l, 0, false},         {0x0041, true, 1, manizap_bidi_l, 0, false},
      {0x0673, true, 0, manizap_bidi_l, manizap_joining_r, false},           {0x17A3, true, 0, manizap_bidi_l, 0, false},
      {0x0640, true, -1, manizap_bidi_l, manizap_joining_c, false},
      {0x002A, true, 1, manizap_bidi_on, 0, false},          {0x002D, true, 1, manizap_bidi_es, 0, false},
      {0x0030, true, 1, manizap_bidi_en, 0, true},           {0x0660, true, 1, manizap_bidi_an, 0, true},
      {0x05D0, true, 1, manizap_bidi_r, 0, false},           {0x0627, true, 1, manizap_bidi_al, manizap_joining_r, false},
      {0x0628, true, 1, manizap_bidi_al, manizap_joining_d, false},
      {0x0300, true, 1, manizap_bidi_nsm, manizap_joining_t, false},
      {0x0966, true, 1, manizap_bidi_l, 0, true},            {0xFF10, true, -1, manizap_bidi_l, 0, false},
      {0x200C, true, 1, manizap_bidi_bn, 0, false},          {0x200D, true, 1, manizap_bidi_bn, manizap_joining_c, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_character_set(c.c), c.in_set) << std::hex << c.c;
    EXPECT_EQ(eligible_flag(c.c), c.eligible) << std::hex << c.c;
    EXPECT_EQ(bidi(c.c), c.bidi) << std::hex << c.c;
    EXPECT_EQ(joining(c.c), c.joining) << std::hex << c.c;
    EXPECT_EQ(is_digit(c.c), c.digit) << std::hex << c.c;
  }
  // Unicode has these as combining marks, but canonical normalisation replaces each of them, as
  // U+0340 becomes U+0300. The table has no row for them.
  for (uint32_t c : {0x0340u, 0x0341u, 0x0343u, 0x0344u, 0x0F73u, 0x0F75u, 0x0F79u, 0x0F81u, 0x0F93u, 0x0F9Du, 0x0FA2u,
                     0x0FA7u, 0x0FACu, 0x0FB9u}) {
    EXPECT_FALSE(is_mark(c)) << std::hex << c;
  }
  EXPECT_TRUE(is_mark(0x0300));
  // Together with the counts of 4 and 3 code points in the first test, these two lists name every
  // code point of their joining types.
  const uint32_t joining_c[] = {0x0640, 0x07FA, 0x180A, 0x200D};
  const uint32_t joining_l[] = {0xA872, 0x10ACD, 0x10AD7};
  for (uint32_t c : joining_c) EXPECT_EQ(joining(c), manizap_joining_c) << std::hex << c;
  for (uint32_t c : joining_l) EXPECT_EQ(joining(c), manizap_joining_l) << std::hex << c;

  // With the span of 9 checked in the first test, the starts fix the whole table: 0x0660 means
  // 0x0660 to 0x0669.
  const uint32_t digit_runs[] = {0x0030,  0x0660,  0x06F0,  0x07C0,  0x0966,  0x09E6,  0x0A66,  0x0AE6,
                                 0x0B66,  0x0BE6,  0x0C66,  0x0CE6,  0x0D66,  0x0DE6,  0x0E50,  0x0ED0,
                                 0x0F20,  0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,
                                 0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,
                                 0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0x104A0, 0x11066, 0x110F0, 0x11136,
                                 0x111D0, 0x112F0, 0x114D0, 0x11650, 0x116C0, 0x118E0, 0x16A60, 0x16B50};
  for (uint32_t i = 0; i < 48; ++i) EXPECT_EQ(builtin.decimal_digits[i].first, digit_runs[i]) << i;

  // A second of -1 means one replacement, and -1 in both means none. Two slots are enough for
  // 0x1FB7, whose full folding in Unicode has three code points, because the first two are kept
  // composed as 0x1FB6. That one has no row of its own, as the list further down checks, so
  // folding the result again leaves it alone.
  struct {
    uint32_t c;
    int32_t first, second;
  } const foldings[] = {
      {0x0041, 0x0061, -1},   {0x00DF, 0x0073, 0x0073}, {0x0130, 0x0069, 0x0307}, {0x1E9E, 0x0073, 0x0073},
      {0x200C, -1, -1},       {0x200D, -1, -1},         {0x1FB7, 0x1FB6, 0x03B9}, {0x1FC7, 0x1FC6, 0x03B9},
      {0x1FF7, 0x1FF6, 0x03B9},
  };
  for (const auto& f : foldings) {
    const manizap_folding_row* r = folding(f.c);
    // Must end the test on null, since the row is read right after.
    ASSERT_NE(r, nullptr) << std::hex << f.c;
    EXPECT_EQ(r->first, f.first) << std::hex << f.c;
    EXPECT_EQ(r->second, f.second) << std::hex << f.c;
  }
  // Apart from 0x0061, which is already lower case, the full folding of these in Unicode is a base
  // letter with marks that composes straight back to the same code point: U+01F0 gives U+006A
  // U+030C and then U+01F0 again. The table leaves them out.
  for (uint32_t c : {0x01F0u, 0x0390u, 0x03B0u, 0x1E96u, 0x1E99u, 0x1F50u, 0x1F52u, 0x1F54u, 0x1F56u, 0x1FB6u,
                     0x1FC6u, 0x1FD2u, 0x1FD6u, 0x1FD7u, 0x1FE2u, 0x1FE4u, 0x1FE6u, 0x1FE7u, 0x1FF6u, 0x0061u}) {
    EXPECT_EQ(folding(c), nullptr) << std::hex << c;
  }
}

// The unit's lookups answer as the scans do at every row edge: a network
// name "a" + c fails on the character set exactly when c is outside it, and
// on eligibility only when c is not eligible.
class ManizapLookups : public ManizapTest {};

TEST_F(ManizapLookups, AnswerAsTheScansDoAtEveryRowEdge) {
  std::vector<uint32_t> probes;
  auto edges = [&](const auto* rows, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      // Takes both ends of a row and their outer neighbours, where an off-by-one in a search would
      // show. The first character set row gives 0x1F, 0x20, 0x7E and 0x7F.
      for (uint32_t c : {rows[i].first - 1, rows[i].first, rows[i].last, rows[i].last + 1}) probes.push_back(c);
    }
  };
  edges(builtin.character_set, builtin.character_set_rows);
  edges(builtin.eligible, builtin.eligible_rows);
  const manizap_network_name_object_t n = network_name();
  for (uint32_t c : probes) {
    int32_t status = 0;
    const nlist_int32_object_t l = list({'a', static_cast<int32_t>(c)});
    if (manizap_network_name_parse(n, l, &status) == 1) {
      // Only this direction holds: a name that parses has an eligible c, but an eligible c may
      // still fail on some other rule.
      EXPECT_EQ(eligible_flag(c), 1) << std::hex << c;
      // This way out of the loop skips the destroy at the end, so the list has to be released here
      // too.
      nlist_int32_object_destroy(l);
      continue;
    }
    manizap_zivaron_address_compliance_error_t e{};
    ASSERT_EQ(manizap_network_name_get_compliance_error(n, &e, &status), 1);
    // Compares two truths, so it fails both when a code point outside the set gets another error
    // and when one inside it gets this error.
    EXPECT_EQ(e.code == manizap_nn_none + 1, !in_character_set(c)) << std::hex << c;
    // An eligible c may fail, but not with the eligibility code. One in the set that is flagged 0
    // or has no row must fail with one of two codes. Outside the set, the check above already says
    // everything.
    if (eligible_flag(c) == 1) {
      EXPECT_NE(e.code, manizap_nn_none + 20) << std::hex << c;
    } else if (in_character_set(c)) {
      EXPECT_TRUE(e.code == manizap_nn_none + 10 || e.code == manizap_nn_none + 20) << std::hex << c << " " << e.code;
    }
    nlist_int32_object_destroy(l);
  }
}

// Latin addresses skip the normalisation forms, which must leave any text
// below U+00A0 as it is: no such code point decomposes or has a class, and
// no two of them compose.
TEST_F(ManizapLookups, NormalisationLeavesTextBelowA0AsItIs) {
  const nlist_int32_object_t in = new_list();
  const nlist_int32_object_t out = new_list();
  for (int32_t a = 0; a < 0xA0; ++a) {
    EXPECT_EQ(unorm_get_combining_class(a), 0) << a;
    for (auto form : {unorm_normalize_nfkc, unorm_normalize_nfd}) {
      // Both lists are reused through all rounds, so each round has to begin with empty ones.
      nlist_int32_clear(in);
      nlist_int32_clear(out);
      nlist_int32_add(in, a);
      ASSERT_EQ(form(out, in), 1);
      EXPECT_EQ(items_of(out), codes{a});
    }
    // Tries all 160 times 160 ordered pairs, as composition depends on which code point comes
    // first.
    for (int32_t b = 0; b < 0xA0; ++b) {
      nlist_int32_clear(in);
      nlist_int32_clear(out);
      nlist_int32_add(in, a);
      nlist_int32_add(in, b);
      ASSERT_EQ(unorm_normalize_nfc(out, in), 1);
      // The count is enough here: the single code points were shown not to decompose and to have
      // class 0, so nothing can grow or change places, and a composed pair would leave one item.
      EXPECT_EQ(nlist_int32_get_count(out), 2) << a << " " << b;
    }
  }
}

// --- the takeoff check ---------------------------------------------------------------

// A copy of the built-in tables in which a test changes one thing.
struct table_copy {
  template <class Row>
  static std::vector<Row> of(const Row* rows, uint32_t count) {
    return std::vector<Row>(rows, rows + count);
  }
  std::vector<manizap_range> character_set = of(builtin.character_set, builtin.character_set_rows);
  std::vector<manizap_range> marks = of(builtin.combining_marks, builtin.combining_marks_rows);
  std::vector<manizap_valued_range> joining = of(builtin.joining_types, builtin.joining_types_rows);
  std::vector<manizap_valued_range> eligible = of(builtin.eligible, builtin.eligible_rows);
  std::vector<manizap_valued_range> bidi = of(builtin.bidi_classes, builtin.bidi_classes_rows);
  std::vector<manizap_range> digits = of(builtin.decimal_digits, builtin.decimal_digits_rows);
  std::vector<manizap_folding_row> folding = of(builtin.case_folding, builtin.case_folding_rows);
  // The result points into the vectors of this object. It is valid only while the object lives and
  // no vector changes size, so it has to be taken after the changes. A temporary works within one
  // full expression, as in takes_off_with(table_copy().tables()).
  manizap_tables_t tables() const {
    auto n = [](const auto& v) { return static_cast<uint32_t>(v.size()); };
    // Filled by position, a pointer and then its row count, so the pairs must follow the member
    // order of manizap_tables_t.
    return {character_set.data(), n(character_set), marks.data(),  n(marks),  joining.data(),
            n(joining),           eligible.data(),  n(eligible),   bidi.data(), n(bidi),
            digits.data(),        n(digits),        folding.data(), n(folding)};
  }
};

// Takes off the units with `tables` in place of the built-in ones; whether
// the whole list took off.
bool takes_off_with(const manizap_tables_t& tables) {
  // Has to come before the units are created, because the takeoff is what checks the tables.
  manizap_test_use_tables(&tables);
  bool ok;
  {
    // The inner block ends the life of the units before the built-in tables come back, so the
    // tables do not change under them.
    testkit_units units{MANIZAP_TEST_UNITS};
    ok = units.ok();
    // A refused takeoff must also leave the unit not cruising, not merely report failure.
    EXPECT_EQ(manizap_unit_is_cruising(), ok ? 1 : 0);
  }
  manizap_test_use_tables(nullptr);
  return ok;
}

TEST(ManizapTables, OneChangedRowMakesTheTakeoffFail) {
  // An unchanged copy has to pass first; otherwise the failures below could come from copying and
  // not from the damage.
  EXPECT_TRUE(takes_off_with(table_copy().tables()));
  // Each of the seven tables is damaged at least once, mostly by one unit in one field. Dropping
  // the last character set row is the one case that changes a row count, from 603 to 602.
  struct {
    const char* label;
    void (*damage)(table_copy&);
  } const damages[] = {
      {"character set range end", [](table_copy& t) { t.character_set[300].last += 1; }},
      {"character set row dropped", [](table_copy& t) { t.character_set.pop_back(); }},
      {"combining mark range start", [](table_copy& t) { t.marks[17].first -= 1; }},
      {"joining type", [](table_copy& t) { t.joining[10].value = manizap_joining_l; }},
      {"eligible flag", [](table_copy& t) { t.eligible[3].value ^= 1; }},
      {"bidi class", [](table_copy& t) { t.bidi[100].value = manizap_bidi_an; }},
      {"bidi class beyond the names", [](table_copy& t) { t.bidi[0].value = 99; }},
      {"decimal digit run", [](table_copy& t) { t.digits[47].last += 1; }},
      {"folding replacement", [](table_copy& t) { t.folding[500].first += 1; }},
      {"folding second replacement", [](table_copy& t) { t.folding[0].second = -2; }},
  };
  for (const auto& d : damages) {
    // A new copy for each case keeps one damage from hiding the next.
    table_copy copy;
    d.damage(copy);
    EXPECT_FALSE(takes_off_with(copy.tables())) << d.label;
  }
  // After all the refused takeoffs the built-in tables still pass, so a failure leaves nothing
  // behind that blocks a later takeoff.
  EXPECT_TRUE(takes_off_with(builtin));
}

// The index built at takeoff answers as the searches of the same tables,
// and texts normalised and folded on the stack as through lists: a network
// name, a site name and an address around each code point up to a little
// past the indexed ones give the same outcome, rule, place and reference form
// every way.
TEST_F(ManizapLookups, IndexAgreesWithTheTableSearch) {
  const manizap_network_name_object_t n = network_name();
  const manizap_site_name_object_t sn = site_name();
  const manizap_zivaron_address_object_t a = address();
  const nlist_int32_object_t l = new_list();
  const nlist_int32_object_t ref = new_list();
  // Records return values, statuses, errors and reference forms without judging them, since
  // failing texts matter as much as good ones. The test then compares the records of three runs.
  auto outcomes = [&] {
    std::vector<codes> out;
    // Past the index: compatibility ligatures and squares, Hangul, wide and
    // mathematical letters, letters that fold beyond the basic plane.
    codes probes = {0xFB01, 0xFDFA, 0xAC00, 0xFF21, 0x3300, 0x1D400, 0x1F100, 0x10400, 0x2F800, 0x24B6};
    for (int32_t c = 0; c < 0x2200; ++c) probes.push_back(c);
    for (int32_t c : probes) {
      // Puts c first, last, on both sides of 0x200C, after a Devanagari virama, between two
      // joining Arabic letters, and into mixed-case and right-to-left texts with '*', so that
      // rules depending on neighbours are reached as well.
      const codes texts[] = {{c, 'a'}, {'a', c}, {c, 0x200C, c}, {0x0915, 0x094D, c}, {0x0628, c, 0x0628},
                             {'A', c, '*', c, 'b'}, {0x05D0, '*', c}};
      codes o = {manizap_test_refolds(c)};  // whether a folding's output may fold again
      for (const codes& t : texts) {
        nlist_int32_clear(l);
        for (int32_t v : t) nlist_int32_add(l, v);
        int32_t status = 0;
        // Zeroed for each text, so no error details carry over from the text before.
        manizap_zivaron_address_compliance_error_t e{};
        o.push_back(manizap_network_name_parse(n, l, &status));
        manizap_network_name_get_compliance_error(n, &e, &status);
        o.insert(o.end(), {status, e.code, e.position});
        o.push_back(manizap_site_name_parse(sn, l, manizap_direction_rtl, &status));
        manizap_site_name_get_compliance_error(sn, &e, &status);
        o.insert(o.end(), {status, e.code, e.position});
        o.push_back(manizap_zivaron_address_parse(a, l, &status));
        manizap_zivaron_address_get_compliance_error(a, &e, &status);
        o.insert(o.end(), {status, e.code, e.position});
        nlist_int32_clear(ref);
        o.push_back(manizap_test_reference_form(ref, l));
        const codes r = items_of(ref);
        o.insert(o.end(), r.begin(), r.end());
      }
      out.push_back(o);
    }
    return out;
  };
  // Without a ready index the first run would already use the search, and the comparison would
  // prove nothing.
  ASSERT_EQ(manizap_test_index_is_ready(), 1);
  const std::vector<codes> indexed = outcomes();
  const table_copy copy;
  // Equal rows at another address are enough to leave the index, as the next check confirms. Both
  // the copy and this struct must live until the tables are reset.
  const manizap_tables_t same = copy.tables();
  manizap_test_use_tables(&same);
  EXPECT_EQ(manizap_test_index_is_ready(), 0);
  const std::vector<codes> searched = outcomes();
  manizap_test_use_tables(nullptr);
  // The third run is back on the built-in tables and differs from the first only in going through
  // lists.
  manizap_test_use_lists(1);
  const std::vector<codes> listed = outcomes();
  manizap_test_use_lists(0);
  // The loop below indexes all three by the size of the first, so the sizes must match before it
  // starts.
  ASSERT_EQ(indexed.size(), searched.size());
  ASSERT_EQ(indexed.size(), listed.size());
  for (size_t c = 0; c < indexed.size(); ++c) {
    // The c printed is a position in the probes, not a code point. Ten fixed probes come first, so
    // position 0xA is code point 0 and 0x6B is 0x61.
    EXPECT_TRUE(indexed[c] == searched[c]) << std::hex << c;
    EXPECT_TRUE(indexed[c] == listed[c]) << std::hex << c;
  }
}

// A folding whose result folds again, directly or once decomposed, makes
// the reference form unstable; tables made so show that the second folding
// is not skipped then, on the stack or through the lists.
TEST_F(ManizapLookups, AFormThatFoldsAgainIsUnstable) {
  // Returns a pointer into the folding vector, valid until that vector changes. A missing row is
  // recorded as a failure and row 0 returned, so that the callers can still write through the
  // result.
  auto row_of = [](table_copy& t, uint32_t c) {
    for (manizap_folding_row& r : t.folding) {
      if (r.code_point == c) return &r;
    }
    ADD_FAILURE() << std::hex << c;
    return &t.folding[0];
  };
  // In the first case "A" becomes "B", and a second folding makes that "b", so the form is not
  // stable. In the second, U+00C9 has no row left but decomposes into E and U+0301, and E folds to
  // e. The changes receive row_of as a parameter because lambdas that capture do not convert to
  // function pointers.
  struct {
    const char* label;
    void (*change)(table_copy&, decltype(row_of)&);
  } const cases[] = {
      {"A folds to B, which folds", [](table_copy& t, decltype(row_of)& row) { row(t, 'A')->first = 'B'; }},
      {"A folds to U+00C9, which no longer folds but decomposes into E",
       [](table_copy& t, decltype(row_of)& row) {
         row(t, 'A')->first = 0x00C9;
         // The pointer minus data() gives the index to erase. The rows behind it move down, so no
         // pointer from row may be kept past this.
         t.folding.erase(t.folding.begin() + (row(t, 0x00C9) - t.folding.data()));
       }},
  };
  const manizap_zivaron_address_object_t a = address();
  const manizap_network_name_object_t name = network_name();
  const nlist_int32_object_t text = list(cps(U"A*b"));
  const nlist_int32_object_t name_text = list(cps(U"Ab"));
  for (const auto& c : cases) {
    table_copy copy;
    c.change(copy, row_of);
    // Taken after the change, because erasing a row alters the count stored in it.
    const manizap_tables_t changed = copy.tables();
    manizap_test_use_tables(&changed);
    for (int lists : {0, 1}) {
      manizap_test_use_lists(lists);
      int32_t status = 0;
      EXPECT_EQ(manizap_zivaron_address_parse(a, text, &status), 0) << c.label << lists;
      EXPECT_EQ(status, manizap_parse_unstable_reference) << c.label << lists;
      status = 0;
      EXPECT_EQ(manizap_network_name_parse(name, name_text, &status), 0) << c.label << lists;
      // The network name reports the same condition, moved by its own status offset.
      EXPECT_EQ(status, manizap_parse_unstable_reference + manizap_status_nn_offset) << c.label << lists;
    }
    // Both switches go back before the copy dies at the end of this round.
    manizap_test_use_lists(0);
    manizap_test_use_tables(nullptr);
  }
  int32_t status = 0;
  // The same text parses with the built-in tables, so the refusals above came from the changed
  // rows.
  EXPECT_EQ(manizap_zivaron_address_parse(a, text, &status), 1) << status;
}

TEST(ManizapTables, LandingAndASecondTakeoff) {
  // A second takeoff must be refused without bringing down the unit that is already up.
  testkit_units units{MANIZAP_TEST_UNITS};
  ASSERT_TRUE(units.ok());
  EXPECT_EQ(manizap_unit_takeoff(), 0);  // already cruising
  EXPECT_EQ(manizap_unit_is_cruising(), 1);
}

TEST(ManizapTables, GeneratorReproducesTheCommittedTables) {
  const testkit_temp_folder folder("manizap-gen");
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.file("manizap_tables.cpp");
  ASSERT_EQ(testkit_run_program({ZPRT_MANIZAP_PYTHON, ZPRT_MANIZAP_GENERATOR, "--ucd", ZPRT_MANIZAP_UCD_DIR, "--out", out},
                                300000),
            0);
  // Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
  // cannot be opened reads as empty.
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  const std::string regenerated = read(out);
  const std::string committed = read(ZPRT_MANIZAP_TABLES);
  // Two failed reads would give two empty strings that compare equal; this rules that out.
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(regenerated == committed) << "core/access/manizap/manizap_tables.cpp differs from the generator's output";
}

}  // namespace
