/*
 * Checks a bounded set of key/value string pairs: initialising it with a capacity, adding, reading
 * back, copying and clearing. The tests build sets with make() and compare them through
 * describe(), which folds a set into one string, so that a single comparison covers order and
 * contents. A set can be read or copied once it holds as many pairs as its capacity; short of that
 * it counts as incomplete. The last test makes the N-th allocation fail, for rising N, until a
 * copy gets through.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "object_test.h"
#include "prodtest.h"
#include "setdata/setdata.h"

namespace {

using pairs = std::vector<std::pair<std::string, std::string>>;

class SetdataTest : public testkit_object_test<setdata_object_destroy> {
 protected:
  SetdataTest() : testkit_object_test({PRODTEST_STRINGS, TESTKIT_UNIT(setdata)}) {}

  // Adds the pairs in the order given and expects each to be accepted. Fewer pairs than the
  // capacity give an incomplete set, which some tests want.
  setdata_object_t make(int32_t capacity, const pairs& content) {
    const setdata_object_t s = keep(setdata_object_create());
    EXPECT_EQ(setdata_init(s, capacity), 1);
    for (const auto& [k, v] : content) EXPECT_EQ(add(s, k, v), 1) << k;
    return s;
  }
  static int add(setdata_object_t s, const std::string& key, const std::string& value) {
    prodtest_string k(key), v(value);
    return setdata_add_data(s, k, v);
  }
  // The pairs as read back, "incomplete" when they cannot be read.
  static std::string describe(setdata_object_t s) {
    // The count is -1 before a successful init, which keeps that state apart from a set with no
    // pairs yet.
    const int32_t count = setdata_get_count(s);
    if (count < 0) return "uninitialised";
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
      prodtest_string k, v;
      if (!setdata_get_data(s, i, k, v)) return "incomplete";
      // The getters that return a reference must agree with the copying getter at the same index.
      EXPECT_EQ(prodtest_text(setdata_get_data_key_ref(s, i)), k.text());
      EXPECT_EQ(prodtest_text(setdata_get_data_value_ref(s, i)), v.text());
      out += k.text() + "=" + v.text() + ";";
    }
    return out;
  }
};

TEST_F(SetdataTest, CapacityLimits) {
  struct capacity_case {
    int32_t capacity;
    int expected;
  };
  // Capacities 1 to 16 are accepted: 16 passes, 17 and 0 do not.
  for (const capacity_case& c : {capacity_case{0, 0}, {1, 1}, {16, 1}, {17, 0}, {-3, 0}}) {
    const setdata_object_t s = keep(setdata_object_create());
    EXPECT_EQ(setdata_init(s, c.capacity), c.expected) << c.capacity;
    EXPECT_EQ(setdata_is_initialized(s), c.expected);
    EXPECT_EQ(setdata_get_count(s), c.expected ? 0 : -1);
  }
}

TEST_F(SetdataTest, PairRules) {
  struct pair_case {
    std::string key, value;
    int expected;
  };
  // Each length is tried at its limit and one above: 24 and 25 for the key, 256 and 257 for the
  // value. Five of the ten pairs are accepted, well under the capacity of 16, so no refusal here
  // comes from lack of room.
  const std::vector<pair_case> cases = {
      {std::string(24, 'k'), "v", 1},       {std::string(25, 'k'), "v", 0},
      {"", "v", 0},                         {"a", std::string(256, 'v'), 1},
      {"b", std::string(257, 'v'), 0},      {"c", "", 0},
      {"Key", "1", 1},                      {"key", "2", 1},  // letter case makes another key
      {"Key", "3", 0},                                        // the same key twice
      {"\xF0\x9F\x98\x80", "astral", 1},
  };
  const setdata_object_t s = keep(setdata_object_create());
  ASSERT_EQ(setdata_init(s, 16), 1);
  int32_t count = 0;
  for (const pair_case& c : cases) {
    EXPECT_EQ(add(s, c.key, c.value), c.expected) << c.key.size() << " " << c.value.size();
    count += c.expected;
    EXPECT_EQ(setdata_get_count(s), count);  // a refused pair leaves the set as it was
  }
  // Full, uninitialised, or no string at all.
  const setdata_object_t full = make(1, {{"a", "1"}});
  EXPECT_EQ(add(full, "b", "2"), 0);
  EXPECT_EQ(add(keep(setdata_object_create()), "a", "1"), 0);
  prodtest_string v("1");
  EXPECT_EQ(setdata_add_data(s, 0, v), 0);
}

TEST_F(SetdataTest, OnlyACompleteSetIsReadOrCopied) {
  const setdata_object_t s = make(3, {{"a", "1"}, {"b", "2"}});
  EXPECT_EQ(describe(s), "incomplete");
  // The pair at index 0 was added, yet its reference stays 0 until the set is complete.
  EXPECT_EQ(setdata_get_data_key_ref(s, 0), 0u);
  const setdata_object_t target = make(1, {{"z", "9"}});
  EXPECT_EQ(setdata_full_copy(target, s), 0);
  EXPECT_EQ(describe(target), "z=9;");  // unchanged
  ASSERT_EQ(add(s, "c", "3"), 1);
  EXPECT_EQ(describe(s), "a=1;b=2;c=3;");
  ASSERT_EQ(setdata_full_copy(target, s), 1);
  EXPECT_EQ(setdata_full_copy(target, target), 1);
  // The source goes before the target is read, so strings shared between the two would show up.
  ASSERT_EQ(setdata_object_destroy(s), 1);
  EXPECT_EQ(describe(target), "a=1;b=2;c=3;");  // deep
  EXPECT_EQ(add(target, "d", "4"), 0);          // capacity is the count

  // Out of range, and an uninitialised source that empties the target.
  prodtest_string k, v;
  EXPECT_EQ(setdata_get_data(target, 3, k, v), 0);
  EXPECT_EQ(setdata_get_data(target, -1, k, v), 0);
  // An uninitialised source is copied as such, while the incomplete one above was refused and left
  // the target alone.
  ASSERT_EQ(setdata_full_copy(target, keep(setdata_object_create())), 1);
  EXPECT_EQ(describe(target), "uninitialised");

  // Clearing and re-initialising drop the pairs.
  const setdata_object_t again = make(1, {{"a", "1"}});
  ASSERT_EQ(setdata_init(again, 2), 1);
  EXPECT_EQ(setdata_get_count(again), 0);
  ASSERT_EQ(setdata_clear(again), 1);
  EXPECT_EQ(setdata_is_initialized(again), 0);
}

TEST_F(SetdataTest, AFailedCopyLeavesTheTargetUninitialised) {
  const setdata_object_t source = make(3, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  const setdata_object_t target = make(1, {{"z", "9"}});
  // The loop ends once n lies beyond the last allocation of a copy. The first failure already
  // costs the target its "z=9", so later rounds start from an uninitialised target.
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    const int copied = setdata_full_copy(target, source);
    // Disarmed before describe() runs, so that a failure still pending cannot hit the check
    // itself.
    callmem_test_fail_nth(0);
    if (copied) break;
    EXPECT_EQ(describe(target), "uninitialised") << n;
  }
  EXPECT_EQ(describe(target), "a=1;b=2;c=3;");
}

}  // namespace
