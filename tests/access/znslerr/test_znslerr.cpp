#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "testkit.h"
#include "ustring/ustring.h"
#include "znslerr/znslerr.h"

namespace {

using text = std::u32string;

// Everything a record holds, read back through znslerr_get_error_info:
// raised, code, four positions, limit, count, index; then the seven strings.
struct snapshot {
  int32_t numbers[9];
  text strings[7];
  bool operator==(const snapshot&) const = default;
};

void PrintTo(const snapshot& s, std::ostream* os) {
  for (int32_t n : s.numbers) *os << n << ' ';
  for (const text& t : s.strings) {
    *os << '"';
    for (char32_t c : t) *os << (c < 0x80 ? static_cast<char>(c) : '?');
    *os << "\" ";
  }
}

class Znslerr : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(ustring),  TESTKIT_UNIT(znslerr)};
  std::vector<ustring_object_t> strings_;
  std::vector<znslerr_object_t> records_;
  uint64_t heap_at_start_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_at_start_ = testkit_heap_bytes();
  }
  void TearDown() override {
    callmem_test_fail_nth(0);
    for (znslerr_object_t e : records_) EXPECT_EQ(znslerr_object_destroy(e), 1);
    for (ustring_object_t s : strings_) EXPECT_EQ(ustring_object_destroy(s), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_at_start_);
  }

  ustring_object_t str(const text& value = U"") {
    const ustring_object_t s = ustring_object_create();
    EXPECT_NE(s, 0u);
    strings_.push_back(s);
    if (!value.empty()) {
      std::vector<uint32_t> items(value.begin(), value.end());
      EXPECT_EQ(ustring_load_from_buffer(s, {static_cast<uint32_t>(items.size()), items.data()}, 0), 1);
    }
    return s;
  }
  znslerr_object_t record() {
    const znslerr_object_t e = znslerr_object_create();
    EXPECT_NE(e, 0u);
    records_.push_back(e);
    return e;
  }
  static text get(ustring_object_t s) {
    int32_t n = 0;
    const uint32_t* items = ustring_get_data(s, &n);
    return items == nullptr ? U"<bad>" : text(items, items + n);
  }

  snapshot read(znslerr_object_t e) {
    snapshot out{};
    ustring_object_t s[7];
    for (auto& h : s) h = str();
    int32_t* n = out.numbers;
    EXPECT_EQ(znslerr_get_error_info(e, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], s[0], s[1], s[2], s[3], s[4],
                                     s[5], s[6], &n[6], &n[7], &n[8]),
              1);
    for (int i = 0; i < 7; ++i) out.strings[i] = get(s[i]);
    return out;
  }

  // Fills every field of a record with distinct values.
  void fill(znslerr_object_t e) {
    const znslerr_pos_t start{3, 4}, end{5, 6};
    ASSERT_EQ(znslerr_set_error_code(e, 1228), 1);
    ASSERT_EQ(znslerr_set_error_pos(e, &start, &end), 1);
    ASSERT_EQ(znslerr_set_error_attribute(e, str(U"fontref"), str(U"f1")), 1);
    ASSERT_EQ(znslerr_set_error_relative_attribute(e, str(U"type"), str(U"gradient")), 1);
    ASSERT_EQ(znslerr_set_error_elem_name(e, str(U"zivaron_zsdl")), 1);
    ASSERT_EQ(znslerr_set_error_relative_elem_name_str(e, "setfont"), 1);
    ASSERT_EQ(znslerr_set_error_child_name_str(e, "layer"), 1);
    ASSERT_EQ(znslerr_set_error_child_count(e, 2, 7), 1);
    ASSERT_EQ(znslerr_set_error_index(e, 11), 1);
  }
};

const snapshot cleared{{0, 300000, 0, 0, 0, 0, 0, 0, 0}, {}};
const snapshot filled{{0, 1228, 3, 4, 5, 6, 2, 7, 11},
                               {U"fontref", U"f1", U"type", U"gradient", U"zivaron_zsdl", U"setfont", U"layer"}};

TEST_F(Znslerr, NewRecordIsClearedAndSettersFillEveryField) {
  const znslerr_object_t e = record();
  EXPECT_EQ(znslerr_object_is(e), 1);
  EXPECT_EQ(znslerr_error_raised(e), 0);
  EXPECT_EQ(read(e), cleared);
  fill(e);
  EXPECT_EQ(read(e), filled);
  // Later calls overwrite earlier ones while the record is not raised.
  ASSERT_EQ(znslerr_set_error_elem_name_str(e, "button"), 1);
  ASSERT_EQ(znslerr_set_error_attribute_name_str(e, "uri"), 1);
  ASSERT_EQ(znslerr_set_error_child_name(e, str(U"text")), 1);
  ASSERT_EQ(znslerr_set_error_relative_elem_name(e, str(U"")), 1);
  snapshot expected = filled;
  expected.strings[4] = U"button";
  expected.strings[0] = U"uri";
  expected.strings[6] = U"text";
  expected.strings[5] = U"";
  EXPECT_EQ(read(e), expected);
}

TEST_F(Znslerr, RaisedRecordIsFrozenUntilCleared) {
  const znslerr_object_t e = record();
  fill(e);
  ASSERT_EQ(znslerr_raise_error(e), 1);
  EXPECT_EQ(znslerr_error_raised(e), 1);
  snapshot raised = filled;
  raised.numbers[0] = 1;
  const ustring_object_t other = str(U"other");
  const znslerr_pos_t p{9, 9};
  const std::function<int()> setters[] = {
      [&] { return znslerr_set_error_code(e, 9999); },
      [&] { return znslerr_set_error_pos(e, &p, &p); },
      [&] { return znslerr_set_error_attribute(e, other, other); },
      [&] { return znslerr_set_error_attribute_name_str(e, "x"); },
      [&] { return znslerr_set_error_relative_attribute(e, other, other); },
      [&] { return znslerr_set_error_elem_name(e, other); },
      [&] { return znslerr_set_error_elem_name_str(e, "x"); },
      [&] { return znslerr_set_error_relative_elem_name(e, other); },
      [&] { return znslerr_set_error_relative_elem_name_str(e, "x"); },
      [&] { return znslerr_set_error_child_name(e, other); },
      [&] { return znslerr_set_error_child_name_str(e, "x"); },
      [&] { return znslerr_set_error_child_count(e, 1, 1); },
      [&] { return znslerr_set_error_index(e, 1); },
      [&] { return znslerr_raise_error(e); },
  };
  for (const auto& setter : setters) EXPECT_EQ(setter(), 0);
  EXPECT_EQ(read(e), raised);

  ASSERT_EQ(znslerr_clear(e), 1);
  EXPECT_EQ(znslerr_error_raised(e), 0);
  EXPECT_EQ(read(e), cleared);
  EXPECT_EQ(znslerr_set_error_code(e, 104), 1);
}

TEST_F(Znslerr, NullEndKeepsTheEarlierEnd) {
  const znslerr_object_t e = record();
  const znslerr_pos_t a{1, 2}, b{3, 4}, c{7, 8};
  ASSERT_EQ(znslerr_set_error_pos(e, &a, &b), 1);
  ASSERT_EQ(znslerr_set_error_pos(e, &c, nullptr), 1);
  int32_t sl = 0, sc = 0, el = 0, ec = 0;
  ASSERT_EQ(znslerr_get_error_info(e, nullptr, nullptr, &sl, &sc, &el, &ec, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                                   nullptr),
            1);
  EXPECT_EQ(sl, 7);
  EXPECT_EQ(sc, 8);
  EXPECT_EQ(el, 3);
  EXPECT_EQ(ec, 4);
  EXPECT_EQ(znslerr_set_error_pos(e, nullptr, &a), 0);
}

TEST_F(Znslerr, GetInfoWritesOnlyWhatIsGiven) {
  const znslerr_object_t e = record();
  fill(e);
  EXPECT_EQ(znslerr_get_error_info(e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0,
                                   nullptr, nullptr, nullptr),
            1);
  // A handle that is not a string is skipped, the others are filled.
  const ustring_object_t name = str(U"untouched?");
  EXPECT_EQ(znslerr_get_error_info(e, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, e, 0, 0, 0, name, 0, 0,
                                   nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(get(name), U"zivaron_zsdl");
  int32_t code = -5;
  EXPECT_EQ(znslerr_get_error_info(name, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0,
                                   nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(code, -5);
}

TEST_F(Znslerr, RefusedArgumentsChangeNothing) {
  const znslerr_object_t e = record();
  fill(e);
  const ustring_object_t good = str(U"good");
  // Slots are reused at once: nothing may be created between here and the calls.
  const ustring_object_t dead = ustring_object_create();
  ASSERT_EQ(ustring_object_destroy(dead), 1);
  EXPECT_EQ(znslerr_set_error_attribute(e, good, dead), 0);
  EXPECT_EQ(znslerr_set_error_attribute(e, dead, good), 0);
  EXPECT_EQ(znslerr_set_error_relative_attribute(e, good, 0), 0);
  EXPECT_EQ(znslerr_set_error_elem_name(e, dead), 0);
  EXPECT_EQ(znslerr_set_error_child_name(e, e), 0);
  EXPECT_EQ(znslerr_set_error_child_name_str(e, nullptr), 0);
  EXPECT_EQ(znslerr_set_error_elem_name_str(e, "caf\xc3\xa9"), 0);  // not 7-bit
  EXPECT_EQ(read(e), filled);

  for (znslerr_object_t bad : {znslerr_object_t{0}, znslerr_object_t{good}}) {
    EXPECT_EQ(znslerr_object_is(bad), 0);
    EXPECT_EQ(znslerr_set_error_code(bad, 1), 0);
    EXPECT_EQ(znslerr_raise_error(bad), 0);
    EXPECT_EQ(znslerr_error_raised(bad), 0);
    EXPECT_EQ(znslerr_clear(bad), 0);
    EXPECT_EQ(znslerr_object_destroy(bad), 0);
  }
}

// The two strings of an attribute change together or not at all, whichever
// allocation fails.
TEST_F(Znslerr, PairSetterIsAllOrNothingWhenTheHeapFails) {
  const znslerr_object_t e = record();
  fill(e);
  const ustring_object_t name = str(U"a-much-longer-attribute-name-than-before-to-need-room");
  const ustring_object_t value = str(text(100, U'v'));
  bool succeeded = false;
  for (uint32_t n = 1; n < 20 && !succeeded; ++n) {
    callmem_test_fail_nth(n);
    const int ok = znslerr_set_error_attribute(e, name, value);
    callmem_test_fail_nth(0);
    snapshot expected = filled;
    if (ok) {
      expected.strings[0] = get(name);
      expected.strings[1] = get(value);
      succeeded = true;
    }
    EXPECT_EQ(read(e), expected) << "failing allocation " << n;
  }
  EXPECT_TRUE(succeeded);
}

TEST_F(Znslerr, CreateLeavesNothingBehindWhenTheHeapFails) {
  for (uint32_t n = 1; n < 20; ++n) {
    const uint64_t before = testkit_heap_bytes();
    callmem_test_fail_nth(n);
    const znslerr_object_t e = znslerr_object_create();
    callmem_test_fail_nth(0);
    if (e != 0) {
      EXPECT_EQ(znslerr_object_destroy(e), 1);
      EXPECT_EQ(testkit_heap_bytes(), before);
      return;
    }
    EXPECT_EQ(testkit_heap_bytes(), before) << "failing allocation " << n;
  }
  ADD_FAILURE() << "create never succeeded";
}

}  // namespace
