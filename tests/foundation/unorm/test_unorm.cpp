/*
 * Checks Unicode normalisation in three ways: against single known cases, against limits and
 * refusals, and against the tables it is built on. The fixture tests call the list operations and
 * the buffer call and compare the results with expected code points. The table tests swap in other
 * tables through a test hook, which must be set back to null afterwards because it outlasts the
 * test that set it. One test compares the fast index with a plain search of the same data, and the
 * last one runs the generator again and compares its output with the committed source.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "unorm/unorm_tables.h"
#include "testkit_bound.h"
#include "unorm_testing.h"

namespace {

// Marks a refused call in the expected results. As -1 is not a code point, no real result can
// equal it.
const codes refused = {-1};

// Covers each operation with inputs small enough to follow by hand. U+1E69 splits into s, dot
// below and dot above, because class 220 sorts before 230; composing joins s with the dot below
// first and the result with the dot above. U+0958 stays split under NFC as a composition
// exclusion, and a mark is blocked when another of its class stands between it and the starter.
TEST_F(UnormTest, SpecificCases) {
  struct {
    const char* label;
    unorm_operation op;
    codes input;
    codes expected;
  } const cases[] = {
      {"NFD e-acute", unorm_normalize_nfd, {0x00E9}, {0x0065, 0x0301}},
      {"NFC e + acute", unorm_normalize_nfc, {0x0065, 0x0301}, {0x00E9}},
      {"NFD s with dots", unorm_normalize_nfd, {0x1E69}, {0x0073, 0x0323, 0x0307}},
      {"NFC reorders, then composes twice", unorm_normalize_nfc, {0x0073, 0x0307, 0x0323}, {0x1E69}},
      {"NFKC fi ligature", unorm_normalize_nfkc, {0xFB01}, {0x0066, 0x0069}},
      {"NFKC circled one", unorm_normalize_nfkc, {0x2460}, {0x0031}},
      {"NFKC long s with dot and dot below", unorm_normalize_nfkc, {0x1E9B, 0x0323}, {0x1E69}},
      {"NFD Hangul LVT", unorm_normalize_nfd, {0xAC01}, {0x1100, 0x1161, 0x11A8}},
      {"NFC Hangul L V T", unorm_normalize_nfc, {0x1100, 0x1161, 0x11A8}, {0xAC01}},
      {"NFC Hangul LV + T", unorm_normalize_nfc, {0xAC00, 0x11A8}, {0xAC01}},
      {"NFC excluded QA", unorm_normalize_nfc, {0x0958}, {0x0915, 0x093C}},
      {"NFC ohm sign (singleton)", unorm_normalize_nfc, {0x2126}, {0x03A9}},
      {"NFC mark without starter", unorm_normalize_nfc, {0x0301, 0x0065}, {0x0301, 0x0065}},
      {"NFC second acute stays", unorm_normalize_nfc, {0x0041, 0x0301, 0x0301}, {0x00C1, 0x0301}},
      {"NFC blocked by the same class", unorm_normalize_nfc, {0x0061, 0x0305, 0x0301}, {0x0061, 0x0305, 0x0301}},
      {"NFC a with dot below and circumflex", unorm_normalize_nfc, {0x0061, 0x0323, 0x0302}, {0x1EAD}},
      {"NFC starters compose only as neighbours", unorm_normalize_nfc, {0x1100, 0x0041, 0x1161}, {0x1100, 0x0041, 0x1161}},
      {"NFD leaves ASCII", unorm_normalize_nfd, {'z', 'i', 'v'}, {'z', 'i', 'v'}},
      {"canonical decompose keeps the order", unorm_canonical_decompose, {0x0073, 0x0307, 0x0323}, {0x0073, 0x0307, 0x0323}},
      {"canonical decompose", unorm_canonical_decompose, {0x1E69, 0x0041}, {0x0073, 0x0323, 0x0307, 0x0041}},
      {"canonical decompose leaves compatibility", unorm_canonical_decompose, {0xFB01}, {0xFB01}},
      {"compatibility decompose", unorm_compatibility_decompose, {0xFB01, 0x00E9}, {0x0066, 0x0069, 0x0065, 0x0301}},
      {"order", unorm_canonical_order, {0x0073, 0x0307, 0x0323}, {0x0073, 0x0323, 0x0307}},
      {"order refuses decomposable input", unorm_canonical_order, {0x00E9, 0x0307}, refused},
      {"compose", unorm_canonical_compose, {0x0073, 0x0323, 0x0307}, {0x1E69}},
      {"compose refuses unordered input", unorm_canonical_compose, {0x0073, 0x0307, 0x0323}, refused},
      {"compose refuses decomposable input", unorm_canonical_compose, {0x00E9}, refused},
      {"code point above U+10FFFF", unorm_normalize_nfc, {0x0041, 0x110000}, refused},
      {"negative item", unorm_normalize_nfd, {0x0041, -2}, refused},
      {"most negative item", unorm_normalize_nfkc, {INT32_MIN}, refused},
      {"U+10FFFF itself", unorm_normalize_nfkc, {0x10FFFF}, {0x10FFFF}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.op, c.input), c.expected) << c.label;

  // The expansion is long, so only its length of 18 and its first code point are checked.
  const codes fdfa = run(unorm_normalize_nfkc, {0xFDFA});
  EXPECT_EQ(fdfa.size(), 18u);
  EXPECT_EQ(fdfa.front(), 0x0635);
}

// Values outside the code space give class 0, the same as a starter, and not an error.
// Neighbouring pairs test the ends of ranges: U+0314 is 230 and U+0315 is 232, while U+1E8D6 is
// 220 and U+1E8D7 is 0.
TEST_F(UnormTest, CombiningClasses) {
  struct {
    int32_t code_point;
    int expected;
  } const cases[] = {{0x0301, 230}, {0x0041, 0},  {0x05B0, 10},   {0x0345, 240},  {0x3099, 8},
                     {0x1E8D0, 220}, {0x1E8D6, 220}, {0x1E8D7, 0}, {0x0300, 230}, {0x0314, 230},
                     {0x0315, 232}, {0x10FFFF, 0}, {0x110000, 0}, {-1, 0},       {INT32_MIN, 0}};
  for (const auto& c : cases) EXPECT_EQ(unorm_get_combining_class(c.code_point), c.expected) << c.code_point;
}

// A code point is decomposable exactly when NFD changes it alone.
TEST_F(UnormTest, DecomposableCodePoints) {
  struct {
    int32_t code_point;
    int expected;
  } const cases[] = {{0x00E9, 1}, {'e', 0},     {0x0344, 1},   {0x212B, 1},     {0xAC00, 1}, {0xD7A3, 1},
                     {0xD7A4, 0}, {0x2F800, 1}, {0x10FFFF, 0}, {0x110000, 0}, {-1, 0},     {INT32_MIN, 0}};
  for (const auto& c : cases) EXPECT_EQ(unorm_is_decomposable(c.code_point), c.expected) << c.code_point;
  // Goes through the code points below 0x30000 one by one, but jumps from 0x3400 to 0xA000 over
  // ideographs that have no decomposition.
  for (int32_t c = 0; c < 0x30000; c = c == 0x3400 ? 0xA000 : c + 1) {
    int32_t out[8];
    uint32_t n = 0;
    ASSERT_EQ(unorm_normalize_buffer(unorm_form_nfd, &c, 1, out, 8, &n), 1);
    // Looking at the length alone would miss singletons such as U+2126, which becomes the single
    // code point U+03A9.
    const int changed = n != 1 || out[0] != c ? 1 : 0;
    ASSERT_EQ(unorm_is_decomposable(c), changed) << std::hex << c;
  }
}

// Every operation must refuse a filled output, an empty input, one list used for both sides, and
// handles that are zero or already destroyed, and must leave both lists as they were.
TEST_F(UnormTest, RefusedCallsChangeNothing) {
  const unorm_operation ops[] = {unorm_normalize_nfd,       unorm_normalize_nfc,           unorm_normalize_nfkc,
                                 unorm_canonical_decompose, unorm_compatibility_decompose, unorm_canonical_order,
                                 unorm_canonical_compose};
  // Destroyed at once, to have a handle that was valid earlier but no longer is.
  const nlist_int32_object_t gone = nlist_int32_object_create();
  ASSERT_EQ(nlist_int32_object_destroy(gone), 1);
  for (unorm_operation op : ops) {
    fill(in_, {0x41});
    fill(out_, {7});
    EXPECT_EQ(op(out_, in_), 0);  // the output is not empty
    // The 7 is still there: a refused call does not clear the output it was given.
    EXPECT_EQ(items_of(out_), codes{7});
    fill(out_, {});
    fill(in_, {});
    EXPECT_EQ(op(out_, in_), 0);  // nothing to normalise
    fill(in_, {0x41});
    EXPECT_EQ(op(out_, out_), 0);
    EXPECT_EQ(op(0, in_), 0);
    EXPECT_EQ(op(out_, 0), 0);
    EXPECT_EQ(op(gone, in_), 0);
    EXPECT_EQ(op(out_, gone), 0);
    EXPECT_EQ(nlist_int32_get_count(out_), 0);
    EXPECT_EQ(items_of(in_), codes{0x41});
  }
}

TEST_F(UnormTest, ListLimit) {
  // 65,536 items fit a list; a result, or an intermediate step, beyond that fails.
  codes ascii(nlist_int32_max_count, 'a');
  EXPECT_EQ(run(unorm_normalize_nfc, ascii), ascii);
  codes wide(4000, 0xFDFA);  // 72,000 code points once decomposed
  EXPECT_EQ(run(unorm_normalize_nfkc, wide), refused);
  // The result would fit, but the decomposed text in between does not, and that alone makes the
  // call fail.
  codes grows(33000, 0x00E9);  // 66,000 decomposed, 33,000 again once composed
  EXPECT_EQ(run(unorm_normalize_nfc, grows), refused);
  codes syllables(22000, 0xAC01);  // 66,000 jamo
  EXPECT_EQ(run(unorm_normalize_nfc, syllables), refused);
  // The largest count whose threefold decomposition fits; one syllable more would need 65,538
  // places.
  syllables.resize(21845);  // 65,535 jamo
  EXPECT_EQ(run(unorm_normalize_nfkc, syllables), syllables);
}

// Two marks share class 230 and two share class 220, so a sort that is not stable would mix up
// their alternating order and be caught.
TEST_F(UnormTest, LongRunsOfMarksSortStably) {
  // Classes 230, 220, 232, 1 cycled: a long run sorts stably by class, and
  // a starter in the middle stops the sort.
  const int32_t marks[] = {0x0301, 0x0323, 0x031A, 0x0334, 0x0300, 0x0316};
  codes input = {0x0041};
  for (int i = 0; i < 300; ++i) input.push_back(marks[i % 6]);
  input.push_back(0x0042);
  // The tail takes the marks in reverse order, so after the starter B the equal classes arrive the
  // other way round from the first run.
  for (int i = 0; i < 5; ++i) input.push_back(marks[5 - i]);
  codes out = run(unorm_normalize_nfd, input);
  ASSERT_EQ(out.size(), input.size());
  codes expected = {0x0041};
  // Builds the expected order without sorting: one pass over the input for each class, in rising
  // order, which keeps equal classes in input order. The 300 marks split into 50, 100, 100 and 50.
  for (int cls : {1, 220, 230, 232}) {
    for (int i = 0; i < 300; ++i) {
      if (unorm_get_combining_class(marks[i % 6]) == cls) expected.push_back(marks[i % 6]);
    }
  }
  expected.push_back(0x0042);
  codes tail(input.end() - 5, input.end());
  std::stable_sort(tail.begin(), tail.end(),
                   [](int32_t a, int32_t b) { return unorm_get_combining_class(a) < unorm_get_combining_class(b); });
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(out, expected);
}

// The buffer calls give what the list calls give, need exactly the room of
// the result, and say when the room was short apart from other refusals.
TEST_F(UnormTest, BufferCallsMatchTheListCalls) {
  const struct {
    int32_t form;
    unorm_operation op;
  } forms[] = {{unorm_form_nfd, unorm_normalize_nfd}, {unorm_form_nfc, unorm_normalize_nfc},
               {unorm_form_nfkc, unorm_normalize_nfkc}};
  const codes inputs[] = {{'a', 'b'},
                          {0x0073, 0x0307, 0x0323, 'x'},
                          {0xFDFA},
                          {0x1100, 0x1161, 0x11A8, 0xAC00, 0x11A8},
                          {0x0301, 0x0065, 0x0958, 0x2126, 0xFB01},
                          codes(600, 0x0301),
                          {0x0041, 0x110000}};
  for (const auto& f : forms) {
    for (const codes& in : inputs) {
      const codes expected = run(f.op, in);
      // One element more than the result needs, filled with -7, to show a write past the room that
      // was given.
      std::vector<int32_t> out(expected.size() + 1, -7);
      // Starts at a value that no case expects, so a call that fails to set the length is noticed.
      uint32_t length = 99;
      const int r = unorm_normalize_buffer(f.form, in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                           static_cast<uint32_t>(expected.size()), &length);
      if (expected == refused) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(length, 0u);
        continue;
      }
      ASSERT_EQ(r, 1) << f.form << " " << in.size();
      EXPECT_EQ(codes(out.begin(), out.begin() + length), expected);
      EXPECT_EQ(out.back(), -7);  // nothing past the room
      // One place too few. The call returns 0 as other refusals do, but reports a length larger
      // than the room: for the two letters a and b, room 1 gives length 2. Other refusals report
      // 0, and that is how a caller tells them apart.
      const uint32_t short_room = static_cast<uint32_t>(expected.size()) - 1;
      EXPECT_EQ(unorm_normalize_buffer(f.form, in.data(), static_cast<uint32_t>(in.size()), out.data(), short_room,
                                       &length),
                0);
      EXPECT_EQ(length, short_room + 1);
    }
  }
  int32_t out[4];
  const int32_t a[] = {'a'};
  uint32_t length = 5;
  // 0 is not a valid form. The length goes from 5 to 0, so a refusal overwrites an old value.
  EXPECT_EQ(unorm_normalize_buffer(0, a, 1, out, 4, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(unorm_normalize_buffer(unorm_form_nfc, nullptr, 1, out, 4, &length), 0);
  EXPECT_EQ(unorm_normalize_buffer(unorm_form_nfc, a, 0, out, 4, &length), 0);
  EXPECT_EQ(unorm_normalize_buffer(unorm_form_nfc, a, 1, nullptr, 4, &length), 0);
  EXPECT_EQ(unorm_normalize_buffer(unorm_form_nfc, a, 1, out, 4, nullptr), 0);
  EXPECT_EQ(unorm_normalize_buffer(unorm_form_nfc, a, 1, out, 4, &length), 1);
  EXPECT_EQ(length, 1u);
}

// Lets the first, second, third and later allocation fail in turn until the call succeeds. The
// input has 20 groups of 42 code points, long enough that several buffers are needed.
TEST_F(UnormTest, HeapExhaustionEmptiesTheOutput) {
  codes input;
  for (int i = 0; i < 20; ++i) {
    input.push_back(0x1E9B);
    input.push_back(0x0323);
    for (int k = 0; k < 40; ++k) input.push_back(0x0301 + k % 3);  // a long run of marks
  }
  fill(in_, input);
  const codes expected = run(unorm_normalize_nfkc, input);
  bool succeeded = false;
  uint32_t failed_calls = 0;
  for (uint32_t n = 1; n < 1000 && !succeeded; ++n) {
    // Needed before each attempt, because an output that is not empty is refused before any work
    // is done.
    nlist_int32_clear(out_);
    callmem_test_fail_nth(n);
    const int r = unorm_normalize_nfkc(out_, in_);
    // Disarmed before the checks, so that a failure which did not strike cannot hit the code that
    // reads the result.
    callmem_test_fail_nth(0);
    if (r == 1) {
      succeeded = true;
      EXPECT_EQ(items_of(out_), expected);
    } else {
      EXPECT_EQ(nlist_int32_get_count(out_), 0) << n;
      ++failed_calls;
    }
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failed_calls, 10u);  // the scratch arrays and the output's growth
}

// --- the built-in tables ----------------------------------------------------------

TEST(UnormTables, CountsOfTheCharacterDatabase) {
  // Pins the sizes and the first and last rows of the tables. Data from another edition of the
  // character database may change these numbers, and they then have to be updated together with
  // the tables.
  const unorm_tables_t& t = unorm_builtin_tables;
  EXPECT_EQ(t.canonical_rows, 13232u);
  EXPECT_EQ(t.compatibility_rows, 3661u);
  EXPECT_EQ(t.class_ranges, 317u);
  EXPECT_EQ(t.composition_count, 12112u);
  EXPECT_EQ(t.composition_min_second, 0x300);
  EXPECT_EQ(t.canonical[0].code_point, 0xC0u);
  EXPECT_EQ(t.canonical[t.canonical_rows - 1].code_point, 0x2FA1Du);
  EXPECT_EQ(t.compatibility[0].code_point, 0xA0u);
  EXPECT_EQ(t.compatibility[t.compatibility_rows - 1].code_point, 0x1F251u);
  EXPECT_EQ(t.classes[0].first, 0x300u);
  EXPECT_EQ(t.classes[0].last, 0x314u);
  EXPECT_EQ(t.classes[t.class_ranges - 1].first, 0x1E8D0u);
}

// A copy of the built-in tables in which a test changes one thing.
struct table_copy {
  std::vector<unorm_canonical_row> canonical{unorm_builtin_tables.canonical,
                                             unorm_builtin_tables.canonical + unorm_builtin_tables.canonical_rows};
  std::vector<unorm_compatibility_row> compatibility{
      unorm_builtin_tables.compatibility, unorm_builtin_tables.compatibility + unorm_builtin_tables.compatibility_rows};
  std::vector<unorm_class_range> classes{unorm_builtin_tables.classes,
                                         unorm_builtin_tables.classes + unorm_builtin_tables.class_ranges};
  std::vector<uint16_t> order{unorm_builtin_tables.composition_order,
                              unorm_builtin_tables.composition_order + unorm_builtin_tables.composition_count};
  int32_t min_second = unorm_builtin_tables.composition_min_second;
  // The result points into this object's vectors and copies nothing. The object must outlive every
  // use of it, and the vectors must not be resized in the meantime.
  unorm_tables_t tables() const {
    return {canonical.data(),
            static_cast<uint32_t>(canonical.size()),
            compatibility.data(),
            static_cast<uint32_t>(compatibility.size()),
            classes.data(),
            static_cast<uint32_t>(classes.size()),
            order.data(),
            static_cast<uint32_t>(order.size()),
            min_second};
  }
};

// Takes off the units with `tables` in place of the built-in ones; whether
// the whole list took off.
bool takes_off_with(const unorm_tables_t& tables) {
  // Set before the units come up, because the tables are checked during takeoff.
  unorm_test_use_tables(&tables);
  bool ok;
  {
    // The inner scope takes the units down again before the built-in tables return, so no running
    // unit sees them change.
    testkit_units units{UNORM_TEST_UNITS};
    ok = units.ok();
    // The unit's own state must agree with the result of the whole list: a failed takeoff may not
    // leave it cruising.
    EXPECT_EQ(unorm_unit_is_cruising(), ok ? 1 : 0);
  }
  unorm_test_use_tables(nullptr);
  return ok;
}

// Each case changes one detail in a fresh copy, and the takeoff must notice it. Some changes are
// easy to overlook: a value in an unused mapping slot, or two entries of the composition order
// exchanged, which leaves the same set of entries and the same count.
TEST(UnormTables, OneChangedRowMakesTheTakeoffFail) {
  // An unchanged copy must pass, so the failures below come from the damage and not from the
  // tables lying at another address. The temporary copy lives until the end of this statement,
  // which covers the whole call.
  EXPECT_TRUE(takes_off_with(table_copy().tables()));
  struct {
    const char* label;
    void (*damage)(table_copy&);
  } const damages[] = {
      {"canonical mapping", [](table_copy& t) { t.canonical[5000].second += 1; }},
      {"canonical exclusion flag", [](table_copy& t) { t.canonical[100].excluded ^= 1; }},
      {"canonical row dropped", [](table_copy& t) { t.canonical.pop_back(); }},
      {"compatibility mapping", [](table_copy& t) { t.compatibility[1234].mapping[0] = 0x41; }},
      {"compatibility unused slot", [](table_copy& t) { t.compatibility[0].mapping[17] = 0x20; }},
      {"class", [](table_copy& t) { t.classes[42].combining_class = 231; }},
      {"class range end", [](table_copy& t) { t.classes[316].last += 1; }},
      {"composition order", [](table_copy& t) { std::swap(t.order[10], t.order[11]); }},
      {"smallest second code point", [](table_copy& t) { t.min_second += 1; }},
  };
  for (const auto& d : damages) {
    table_copy copy;
    d.damage(copy);
    EXPECT_FALSE(takes_off_with(copy.tables())) << d.label;
  }
  // After all the failed attempts the built-in tables must still take off, so a failure leaves
  // nothing behind that blocks the next start.
  EXPECT_TRUE(takes_off_with(unorm_builtin_tables));
}

// The index built at takeoff and the text cut at boundaries give what the
// binary searches of the same tables give on the whole text: every code point
// alone and after its neighbours, every composite pair, and random mixes of
// marks, Hangul jamo and syllables, compatibility and excluded characters.
TEST_F(UnormTest, IndexAgreesWithTheTableSearch) {
  const unorm_operation ops[] = {unorm_normalize_nfd,       unorm_normalize_nfc,           unorm_normalize_nfkc,
                                 unorm_canonical_decompose, unorm_compatibility_decompose, unorm_canonical_order,
                                 unorm_canonical_compose};
  std::vector<codes> texts;
  // Blocks of code points; the first stands for the rest of the unified
  // ideographs, and the last for all beyond U+2FA1D (no mapping, no class).
  auto next = [](int32_t c) {
    // Steps in blocks of 2,048, with three jumps over ranges that one block represents. The last
    // block starts at 0x10F800 and ends at 0x10FFFF, so the next step ends the loop.
    return c == 0x3000 ? 0xA000 : c == 0x20000 ? 0x2F800 : c == 0x2F800 ? 0x10F800 : c + 2048;
  };
  for (int32_t c = 0; c <= 0x10FFFF; c = next(c)) {
    codes t;
    for (int32_t k = c; k < c + 2048; ++k) t.push_back(k);
    texts.push_back(t);
  }
  codes pairs;
  const unorm_tables_t& t = unorm_builtin_tables;
  for (uint32_t i = 0; i < t.canonical_rows; ++i) {
    const unorm_canonical_row& r = t.canonical[i];
    // A second value of -1 means the code point maps to a single one, so there is no pair to
    // compose.
    if (r.second == -1) continue;
    // Puts each pair in three settings: the two parts side by side, the composite followed by
    // another second part, and the parts with the mark U+0316 between them, which may or may not
    // block the composition.
    pairs.insert(pairs.end(), {r.first, r.second, static_cast<int32_t>(r.code_point), r.second, r.first, 0x0316, r.second});
    // Cuts the pairs into texts of a little over 4,000 items, and clears the vector after the move
    // so that it can be filled again.
    if (pairs.size() > 4000) texts.push_back(std::move(pairs)), pairs.clear();
  }
  texts.push_back(pairs);
  const int32_t alphabet[] = {'a',    'e',    's',    'A',    0x00E9, 0x1E9B, 0x1E69, 0x0301, 0x0307, 0x0323,
                              0x0316, 0x0345, 0x0334, 0x05B0, 0x3099, 0x304B, 0x1100, 0x1161, 0x11A8, 0xAC00,
                              0xAC01, 0xD55C, 0x0958, 0x093C, 0x0915, 0x2126, 0xFB01, 0xFDFA, 0x2460, 0x0F73,
                              0x0F71, 0x0F72, 0x0CC6, 0x0CC2, 0x0CD5, 0x1D15F, 0x1D165, 0x11131, 0x11127, ' ',
                              0x01D6, 0x1F82, 0x0344, 0x1E0C, 0x00C5, 0x212B, 0x1FC1, 0x0385, 0xAC1C, 0x1161};
  uint32_t seed = 42;
  for (int i = 0; i < 1500; ++i) {
    codes mix;
    for (int n = 1 + i % 40; n > 0; --n) {
      // A simple generator with a fixed seed and unsigned wrap-around, so the mixes are the same
      // on each run. The next line uses the bits from 16 up, because the low bits of such a
      // generator repeat after a few steps.
      seed = seed * 1103515245u + 12345u;
      mix.push_back(alphabet[(seed >> 16) % std::size(alphabet)]);
    }
    texts.push_back(mix);
  }

  // Runs the seven operations on each text and then adds two long lists, the class and the
  // decomposable flag over the code points. The order is fixed, so the two runs can be compared by
  // position.
  auto results = [&] {
    std::vector<codes> out;
    for (const codes& text : texts) {
      for (unorm_operation op : ops) out.push_back(run(op, text));
    }
    codes classes;
    codes decomposable;
    for (int32_t c = 0; c <= 0x10FFFF; c = c == 0x30000 ? 0x10F800 : c + 1) {
      classes.push_back(unorm_get_combining_class(c));
      decomposable.push_back(unorm_is_decomposable(c));
    }
    out.push_back(classes);
    out.push_back(decomposable);
    return out;
  };
  ASSERT_EQ(unorm_test_index_is_ready(), 1);
  const std::vector<codes> indexed = results();
  const table_copy copy;
  const unorm_tables_t same = copy.tables();
  unorm_test_use_tables(&same);
  // Tables with the same content but at another address switch the index off, so the second run
  // has to search them.
  EXPECT_EQ(unorm_test_index_is_ready(), 0);
  const std::vector<codes> searched = results();
  // Set back before the copy goes out of scope, since the unit would otherwise keep pointers into
  // freed vectors.
  unorm_test_use_tables(nullptr);
  ASSERT_EQ(indexed.size(), searched.size());
  // For a failing number i below the last two, i / 7 is the text and i % 7 the operation.
  for (size_t i = 0; i < indexed.size(); ++i) EXPECT_TRUE(indexed[i] == searched[i]) << "result " << i;
}

// Runs the generator on the character database into a temporary folder and compares the result
// with the committed source byte for byte, so neither an edit by hand nor a changed generator goes
// unnoticed.
TEST(UnormTables, GeneratorReproducesTheCommittedTables) {
  const testkit_temp_folder folder("unorm-gen");
  ASSERT_FALSE(folder.path().empty());
  const std::string out = folder.file("unorm_tables.cpp");
  ASSERT_EQ(testkit_run_program({ZPRT_UNORM_PYTHON, ZPRT_UNORM_GENERATOR, "--ucd", ZPRT_UNORM_UCD_DIR, "--out", out},
                                testkit_program_limit_ms),
            0);
  auto read = [](const std::string& path) {
    // Binary mode keeps line endings as they are, so a difference there counts as well.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  };
  const std::string regenerated = read(out);
  const std::string committed = read(ZPRT_UNORM_TABLES);
  // A file that cannot be opened reads as empty. Without this check, two unreadable files would
  // compare as equal.
  ASSERT_FALSE(committed.empty());
  EXPECT_TRUE(regenerated == committed) << "core/foundation/unorm/unorm_tables.cpp differs from the generator's output";
}

}  // namespace
