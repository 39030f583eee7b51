/*
 * Tests blist, a list of uint32_t values reached through handles: refusal of bad handles and
 * indexes, growth and shrinking of its array, editing, sorting, and behaviour when memory runs
 * out. The fixture names the units the list needs; make() builds a list through the public calls
 * and values() copies it back out for comparison. Most checks pair a return value with the full
 * content afterwards, since a refused call must leave the list as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "blist/blist.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "list/list.h"
#include "rootclass/rootclass.h"
#include "../list/sort_adversary.h"
#include "../list/sort_reference.h"
#include "object_test.h"
#include "testkit.h"

namespace {

class BlistTest : public testkit_object_test<blist_object_destroy> {
 protected:
  BlistTest()
      : testkit_object_test({TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(callthrd),
                             TESTKIT_UNIT(rootclass), TESTKIT_UNIT(list), TESTKIT_UNIT(blist)}) {}

  blist_object_t make(const std::vector<uint32_t>& values = {}) {
    blist_object_t l = keep(blist_object_create());
    for (uint32_t v : values) EXPECT_GE(blist_add(l, v), 0);
    return l;
  }
  // A refused view yields the single value 0xBAD, so a bad handle cannot pass for an empty list.
  // The result is a copy and stays valid when the list changes.
  static std::vector<uint32_t> values(blist_object_t l) {
    const uint32_t* items = nullptr;
    uint32_t count = 0;
    if (!blist_get_view(l, &items, &count)) return {0xBAD};
    return std::vector<uint32_t>(items, items + count);
  }
};

// Compares instead of subtracting, because an unsigned difference wraps: 0 - 0xFFFFFFFF is 1,
// which would put 0 after the largest value.
int ascending(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
// Ignores the low byte, so 0x0102 and 0x01FF count as equal. After the shift both values fit in an
// int and their difference cannot overflow.
int by_high_byte(uint32_t a, uint32_t b) { return static_cast<int>(a >> 8) - static_cast<int>(b >> 8); }
// Contradicts itself: every value is below every other.
int always_less(uint32_t, uint32_t) { return -1; }

TEST_F(BlistTest, BadHandles) {
  blist_object_t good = make({1, 2});
  blist_object_t gone = blist_object_create();
  blist_object_destroy(gone);
  const uint32_t* items = nullptr;
  uint32_t count = 0;
  // Tries the zero handle and one whose list has been destroyed. Calls that return an index or a
  // count report failure as -1, since 0 is a valid result for them.
  for (blist_object_t bad : {0u, gone}) {
    EXPECT_EQ(blist_object_is(bad), 0);
    EXPECT_EQ(blist_object_destroy(bad), 0);
    EXPECT_EQ(blist_clear(bad), 0);
    EXPECT_EQ(blist_add(bad, 1), -1);
    EXPECT_EQ(blist_insert(bad, 0, 1), 0);
    EXPECT_EQ(blist_delete(bad, 0), 0);
    EXPECT_EQ(blist_exchange(bad, 0, 0), 0);
    EXPECT_EQ(blist_move(bad, 0, 0), 0);
    EXPECT_EQ(blist_set_item(bad, 0, 1), 0);
    EXPECT_EQ(blist_index_of(bad, 1), -1);
    EXPECT_EQ(blist_get_item(bad, 0), 0u);
    EXPECT_EQ(blist_get_count(bad), -1);
    EXPECT_EQ(blist_sort(bad, ascending), 0);
    EXPECT_EQ(blist_get_view(bad, &items, &count), 0);
  }
  EXPECT_EQ(blist_sort(good, nullptr), 0);
  EXPECT_EQ(values(good), (std::vector<uint32_t>{1, 2}));
}

TEST_F(BlistTest, LimitAndCapacitySteps) {
  blist_object_t l = make();
  // Measured after the list object exists, so the differences below count only its item array.
  const uint64_t empty = testkit_heap_bytes();
  // Capacity moves in steps of 32 items of 4 bytes: 32 items take 128 bytes, 33 take 256, 65 take
  // 384, and an empty list holds no array.
  struct step {
    uint32_t count;
    uint64_t array;
  };
  // Grow to each count, then shrink back down through the same steps.
  const step steps[] = {{1, 128}, {32, 128}, {33, 256}, {64, 256}, {65, 384}, {32, 128}, {1, 128}, {0, 0}};
  for (const step& st : steps) {
    SCOPED_TRACE(st.count);
    while (static_cast<uint32_t>(blist_get_count(l)) < st.count) ASSERT_GE(blist_add(l, 7), 0);
    while (static_cast<uint32_t>(blist_get_count(l)) > st.count) ASSERT_EQ(blist_delete(l, 0), 1);
    EXPECT_EQ(testkit_heap_bytes() - empty, st.array);
  }
  // The steps above end at count 0, so each add must return its own loop index until the limit is
  // reached.
  for (uint32_t i = 0; i < blist_max_count; ++i) ASSERT_EQ(blist_add(l, i), static_cast<int32_t>(i));
  EXPECT_EQ(blist_add(l, 1), -1);
  EXPECT_EQ(blist_insert(l, 0, 1), 0);
  EXPECT_EQ(blist_get_count(l), static_cast<int32_t>(blist_max_count));
  EXPECT_EQ(blist_get_item(l, blist_max_count - 1), blist_max_count - 1);
  EXPECT_EQ(blist_clear(l), 1);
  EXPECT_EQ(testkit_heap_bytes(), empty);
}

TEST_F(BlistTest, EditingOperations) {
  const uint32_t A = 0xA, B = 0xB, C = 0xC, D = 0xD;
  struct edit_case {
    const char* what;
    int (*op)(blist_object_t);
    int result;
    std::vector<uint32_t> after;
  };
  // Every case starts from a fresh A, B, C, D. The target of a move is the index after removal:
  // moving 0 to 2 gives B, C, A, D. Equal indexes succeed as a move that does nothing, even 9 to 9
  // in a list of four, while insertion accepts the count itself as an index.
  const edit_case cases[] = {
      {"move 0 to 2", [](blist_object_t l) { return blist_move(l, 0, 2); }, 1, {B, C, A, D}},
      {"move 3 to 0", [](blist_object_t l) { return blist_move(l, 3, 0); }, 1, {D, A, B, C}},
      {"move 9 to 9", [](blist_object_t l) { return blist_move(l, 9, 9); }, 1, {A, B, C, D}},
      {"move 1 to 4", [](blist_object_t l) { return blist_move(l, 1, 4); }, 0, {A, B, C, D}},
      {"insert at count", [](blist_object_t l) { return blist_insert(l, 4, 0xE); }, 1, {A, B, C, D, 0xE}},
      {"insert at count+1", [](blist_object_t l) { return blist_insert(l, 5, 0xE); }, 0, {A, B, C, D}},
      {"insert at 1", [](blist_object_t l) { return blist_insert(l, 1, 0xE); }, 1, {A, 0xE, B, C, D}},
      {"delete 1", [](blist_object_t l) { return blist_delete(l, 1); }, 1, {A, C, D}},
      {"delete 4", [](blist_object_t l) { return blist_delete(l, 4); }, 0, {A, B, C, D}},
      {"exchange 0 3", [](blist_object_t l) { return blist_exchange(l, 0, 3); }, 1, {D, B, C, A}},
      {"exchange 0 4", [](blist_object_t l) { return blist_exchange(l, 0, 4); }, 0, {A, B, C, D}},
      {"set 2", [](blist_object_t l) { return blist_set_item(l, 2, 0); }, 1, {A, B, 0, D}},
      {"set 4", [](blist_object_t l) { return blist_set_item(l, 4, 0); }, 0, {A, B, C, D}},
      {"negative index", [](blist_object_t l) { return blist_set_item(l, static_cast<uint32_t>(-1), 0); }, 0,
       {A, B, C, D}},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.what);
    blist_object_t l = make({A, B, C, D});
    EXPECT_EQ(c.op(l), c.result);
    EXPECT_EQ(values(l), c.after);
  }
  blist_object_t l = make({A, B, A});
  EXPECT_EQ(blist_index_of(l, A), 0);
  EXPECT_EQ(blist_index_of(l, B), 1);
  EXPECT_EQ(blist_index_of(l, C), -1);
  EXPECT_EQ(blist_index_of(make(), A), -1);
  EXPECT_EQ(blist_get_item(l, 2), A);
  EXPECT_EQ(blist_get_item(l, 3), 0u);
  EXPECT_EQ(blist_insert(make(), 0, A), 1);
}

TEST_F(BlistTest, SortMatchesReferenceOrder) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(7);
  expect_sorts_like_std<uint32_t>(
      {{}, {5}, {1, 2}, {2, 1}, {3, 3, 3}, {5, 1, 4, 1, 5, 9, 2, 6}}, 1000, [&] { return random() % 100; }, 3000,
      [&](const std::vector<uint32_t>& input) {
        blist_object_t l = make(input);
        EXPECT_EQ(blist_sort(l, ascending), 1);
        return values(l);
      });
  // Equal keys: grouped by key, every value kept.
  std::vector<uint32_t> keyed;
  // The key, 0 to 4, sits in the high byte and part of the position in the low one: key 3 at i =
  // 300 gives 0x32C. Items with equal keys can thus be told apart.
  for (uint32_t i = 0; i < 500; ++i) keyed.push_back(((random() % 5) << 8) | (i & 0xFF));
  blist_object_t l = make(keyed);
  ASSERT_EQ(blist_sort(l, by_high_byte), 1);
  const std::vector<uint32_t> got = values(l);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](uint32_t a, uint32_t b) { return (a >> 8) < (b >> 8); }));
  // The order among equal keys is left open, so both sides are fully sorted before they are
  // compared as collections.
  std::vector<uint32_t> a = got, b = keyed;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

TEST_F(BlistTest, SortSurvivesAContradictoryComparator) {
  std::vector<uint32_t> input(200);
  // 7919 and 200 share no factor, so this yields each value from 0 to 199 once, starting 0, 119,
  // 38. A lost or doubled item therefore shows in the final comparison.
  for (uint32_t i = 0; i < input.size(); ++i) input[i] = i * 7919 % 200;
  blist_object_t l = make(input);
  EXPECT_EQ(blist_sort(l, always_less), 1);
  std::vector<uint32_t> got = values(l);
  std::sort(got.begin(), got.end());
  std::sort(input.begin(), input.end());
  EXPECT_EQ(got, input);  // a permutation, nothing lost or invented
}

// The comparator is a plain function without a context argument, so the adversary and the
// direction reach it through these globals. They must be set before the sort starts, and the
// adversary has to outlive it.
sort_adversary* internal_adversary = nullptr;
int internal_direction = 1;
int adversary_compare(uint32_t a, uint32_t b) { return internal_direction * internal_adversary->compare(a, b); }

// Against an adversary the partitions are as uneven as the pivot rule allows,
// on the right side or, mirrored, on the left; recursing into the smaller part
// keeps the stack shallow either way.
TEST_F(BlistTest, SortRecursionStaysShallow) {
  const uint32_t n = 4096;
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    sort_adversary adversary(n);
    internal_adversary = &adversary;
    internal_direction = direction;
    std::vector<uint32_t> ids(n);
    for (uint32_t i = 0; i < n; ++i) ids[i] = i;
    blist_object_t l = make(ids);
    ASSERT_EQ(blist_sort(l, adversary_compare), 1);
    internal_adversary = nullptr;
    const std::vector<uint32_t> got = values(l);
    for (uint32_t i = 1; i < n; ++i) {
      // Multiplying by the direction turns the descending order of the mirrored run into an
      // ascending one: 5 before 3 is checked as -5 <= -3.
      ASSERT_LE(direction * adversary.value(got[i - 1]), direction * adversary.value(got[i]));
    }
    // The bound leaves 8 bytes for each of the 4096 items, less than a call frame needs, so
    // recursion one level deep per item would exceed it.
    EXPECT_LT(adversary.stack_span(), 32u * 1024u);
  }
}

TEST_F(BlistTest, AllocationFailureLeavesTheListUnchanged) {
  for (int op = 0; op < 2; ++op) {
    SCOPED_TRACE(op);
    // 32 items fill the first 128-byte array exactly, so one more by add or insert has to allocate
    // and meets the forced failure.
    std::vector<uint32_t> start(32);
    for (uint32_t i = 0; i < 32; ++i) start[i] = i;
    blist_object_t l = make(start);
    callmem_test_fail_nth(1);
    EXPECT_EQ(op == 0 ? (blist_add(l, 99) >= 0 ? 1 : 0) : blist_insert(l, 3, 99), 0);
    // Failure is switched off before anything else allocates, so only the call under test is hit.
    callmem_test_fail_nth(0);
    EXPECT_EQ(values(l), start);
  }
  // Removing never fails for memory: a refused shrink keeps the larger array.
  blist_object_t l = make(std::vector<uint32_t>(33, 1));
  // Going from 33 items to 32 crosses a capacity step, which is where the list would move to a
  // smaller array.
  callmem_test_fail_nth(1);
  EXPECT_EQ(blist_delete(l, 0), 1);
  callmem_test_fail_nth(0);
  EXPECT_EQ(values(l), std::vector<uint32_t>(32, 1));
  EXPECT_GE(blist_add(l, 2), 0);
  EXPECT_EQ(blist_get_count(l), 33);
}

}  // namespace
