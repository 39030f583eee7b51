/*
 * Exercises the nlist_int32_* calls on lists of int32 values reached through handles: adding
 * singly and in bulk, copying, comparing, assigning, and how the array behind a list grows, is
 * kept and is freed. Lists made by the fixture are destroyed after the test and the heap figure
 * must return to its start. Three results recur in the checks: the content read by get(), the
 * bytes in use from testkit_heap_bytes, and callmem_test_fail_pending, which shows whether an
 * armed refusal was used up. Item indexes count from 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "calltime/calltime.h"
#include "libmm/libmm.h"
#include "nlist/nlist.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

// Fixture that owns the lists of a test. Its destroy calls must each return 1, so a test may not
// destroy a list that came from make(); one that has to die early is created directly, as in
// BadHandles.
class Nlist : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm),     TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(calltime), TESTKIT_UNIT(callthrd), TESTKIT_UNIT(rootclass),
                       TESTKIT_UNIT(nlist)};
  std::vector<nlist_int32_object_t> made_;
  uint64_t heap_at_start_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_at_start_ = testkit_heap_bytes();
  }
  void TearDown() override {
    for (nlist_int32_object_t l : made_) EXPECT_EQ(nlist_int32_object_destroy(l), 1);
    EXPECT_EQ(testkit_heap_bytes(), heap_at_start_);
  }
  // Adds the items one at a time, so a list built here has gone through the normal growth path.
  // nlist_int32_add returns the index of the new item, hence the check for 0 or more.
  nlist_int32_object_t make(const std::vector<int32_t>& items = {}) {
    const nlist_int32_object_t l = nlist_int32_object_create();
    EXPECT_NE(l, 0u);
    made_.push_back(l);
    for (int32_t v : items) EXPECT_GE(nlist_int32_add(l, v), 0);
    return l;
  }
  // Returns a copy, so it can be compared after the list has changed. A null pointer gives the
  // marker -999 and not an empty vector, which also means that the data pointer of a valid empty
  // list is expected to be non-null.
  static std::vector<int32_t> get(nlist_int32_object_t l) {
    uint32_t n = 0;
    const int32_t* items = nlist_int32_get_data(l, &n);
    return items == nullptr ? std::vector<int32_t>{-999} : std::vector<int32_t>(items, items + n);
  }
};

TEST_F(Nlist, AddsGetsAndRefusesThe65537thItem) {
  const nlist_int32_object_t l = make();
  EXPECT_EQ(nlist_int32_is_empty(l), 1);
  for (uint32_t i = 0; i < nlist_int32_max_count; ++i) {
    // The value is the index less 5, so a misplaced item would show: index 65535 must hold 65530.
    ASSERT_EQ(nlist_int32_add(l, static_cast<int32_t>(i) - 5), static_cast<int32_t>(i));
  }
  EXPECT_EQ(nlist_int32_add(l, 1), -1);
  EXPECT_EQ(nlist_int32_get_count(l), 65536);
  int32_t v = 0;
  EXPECT_EQ(nlist_int32_get_item(l, 65535, &v), 1);
  EXPECT_EQ(v, 65530);
  EXPECT_EQ(nlist_int32_get_item(l, 0, &v), 1);
  EXPECT_EQ(v, -5);
  // 77 stands for an untouched output. An index equal to the count is already out of range and
  // must not write it.
  v = 77;
  EXPECT_EQ(nlist_int32_get_item(l, 65536, &v), 0);
  EXPECT_EQ(nlist_int32_get_item(l, 0, nullptr), 0);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(nlist_int32_clear(l), 1);
  EXPECT_EQ(nlist_int32_get_count(l), 0);
  EXPECT_EQ(nlist_int32_get_item(l, 0, &v), 0);
}

TEST_F(Nlist, ArrayMovesInStepsOf32) {
  const nlist_int32_object_t l = make();
  // Taken with the list already created, so the differences below count just the array.
  const uint64_t empty = testkit_heap_bytes();
  struct {
    uint32_t count;
    uint64_t bytes;
  } steps[] = {{1, 128}, {32, 128}, {33, 256}, {64, 256}, {65, 384}};
  // 32 items of 4 bytes fill 128 bytes. Item 33 brings 64 places and 256 bytes, item 65 brings 96
  // places and 384 bytes.
  for (const auto& s : steps) {
    while (static_cast<uint32_t>(nlist_int32_get_count(l)) < s.count) nlist_int32_add(l, 1);
    EXPECT_EQ(testkit_heap_bytes() - empty, s.bytes) << s.count;
  }
  nlist_int32_clear(l);
  EXPECT_EQ(testkit_heap_bytes(), empty);
}

TEST_F(Nlist, BadHandles) {
  const nlist_int32_object_t good = make({1});
  // Created after the good list and destroyed with no creation in between, so its handle is not
  // given out again during the loop.
  const nlist_int32_object_t dead = nlist_int32_object_create();
  ASSERT_EQ(nlist_int32_object_destroy(dead), 1);
  uint32_t index = 9;
  int32_t v = 0;
  for (nlist_int32_object_t bad : {nlist_int32_object_t{0}, dead}) {
    EXPECT_EQ(nlist_int32_object_is(bad), 0);
    EXPECT_EQ(nlist_int32_object_destroy(bad), 0);
    EXPECT_EQ(nlist_int32_clear(bad), 0);
    EXPECT_EQ(nlist_int32_add(bad, 1), -1);
    EXPECT_EQ(nlist_int32_get_count(bad), -1);
    EXPECT_EQ(nlist_int32_get_item(bad, 0, &v), 0);
    EXPECT_EQ(nlist_int32_is_empty(bad), 0);
    EXPECT_EQ(nlist_int32_full_copy(good, bad), 0);
    EXPECT_EQ(nlist_int32_full_copy(bad, good), 0);
    EXPECT_EQ(nlist_int32_same_value(good, bad), 0);
    EXPECT_EQ(nlist_int32_get_first_difference(good, bad, &index), 0);
    EXPECT_EQ(nlist_int32_get_data(bad, nullptr), nullptr);
  }
  // The refused comparisons did not write the index, and below, the good list kept its item
  // although it was the destination of a refused copy.
  EXPECT_EQ(index, 9u);
  EXPECT_EQ(get(good), std::vector<int32_t>{1});
}

TEST_F(Nlist, ComparesLists) {
  struct {
    std::vector<int32_t> a, b;
    int same, has_difference;
    // Where one list is the start of the other, the difference is at the length of the shorter
    // one: {1, 2, 3} against {1, 2} gives 2, and an empty list against {5} gives 0.
    uint32_t index;
  } cases[] = {
      {{1, 2, 3}, {1, 2}, 0, 1, 2}, {{1, 2}, {1, 3}, 0, 1, 1}, {{}, {5}, 0, 1, 0},
      {{1, 2}, {1, 2}, 1, 0, 0},    {{}, {}, 1, 0, 0},         {{-1}, {1}, 0, 1, 0},
  };
  for (const auto& c : cases) {
    const nlist_int32_object_t a = make(c.a), b = make(c.b);
    EXPECT_EQ(nlist_int32_same_value(a, b), c.same);
    uint32_t index = 99;
    EXPECT_EQ(nlist_int32_get_first_difference(a, b, &index), c.has_difference);
    // For equal lists the call returns 0 and the index keeps its 99. A result of 0 is also what a
    // bad handle or a null index gives, so it does not by itself prove equality.
    EXPECT_EQ(index, c.has_difference ? c.index : 99u);
    EXPECT_EQ(nlist_int32_get_first_difference(b, a, &index), c.has_difference);
    EXPECT_EQ(nlist_int32_get_first_difference(a, b, nullptr), 0);
  }
  const nlist_int32_object_t a = make({1, 2});
  uint32_t index = 99;
  EXPECT_EQ(nlist_int32_same_value(a, a), 1);
  EXPECT_EQ(nlist_int32_get_first_difference(a, a, &index), 0);
  EXPECT_EQ(index, 99u);
}

TEST_F(Nlist, CopiesAndEmptiesTheDestinationWhenTheCopyCannotBeMade) {
  const nlist_int32_object_t src = make({1, 2, 3});
  const nlist_int32_object_t dst = make({9, 9});
  // Copying a list onto itself must keep the items, although a failed copy empties its
  // destination.
  EXPECT_EQ(nlist_int32_full_copy(dst, dst), 1);
  EXPECT_EQ(get(dst), (std::vector<int32_t>{9, 9}));
  EXPECT_EQ(nlist_int32_full_copy(dst, src), 1);
  EXPECT_EQ(get(dst), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(nlist_int32_full_copy(dst, make()), 1);
  EXPECT_EQ(nlist_int32_is_empty(dst), 1);
  nlist_int32_add(dst, 7);
  // One item and three items fit the same step, yet the copy still asks the heap for memory, so
  // the refusal reaches it. The 7 is lost: this call empties its destination on failure, unlike
  // nlist_int32_add and nlist_int32_assign.
  callmem_test_fail_nth(1);
  EXPECT_EQ(nlist_int32_full_copy(dst, src), 0);
  callmem_test_fail_nth(0);
  EXPECT_EQ(nlist_int32_is_empty(dst), 1);
}

TEST_F(Nlist, FailedGrowthLeavesTheListAsItWas) {
  const nlist_int32_object_t l = make();
  // Exactly 32 items fill the first step, so the next add is the one that has to grow. After the
  // refusal the same add must get index 32, with no gap left behind.
  for (int32_t i = 0; i < 32; ++i) nlist_int32_add(l, i);
  callmem_test_fail_nth(1);
  EXPECT_EQ(nlist_int32_add(l, 32), -1);
  callmem_test_fail_nth(0);
  EXPECT_EQ(nlist_int32_get_count(l), 32);
  EXPECT_EQ(nlist_int32_add(l, 32), 32);
  EXPECT_EQ(get(l).back(), 32);
}

TEST_F(Nlist, AddsItemsInOneStep) {
  const std::vector<int32_t> forty = [] {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < 40; ++i) v.push_back(i * 3 - 7);
    return v;
  }();
  struct {
    const char* label;
    std::vector<int32_t> before, added;
    bool null_items;
    uint32_t count;  // of `added` passed
    // 1 when the items were added, 0 when the call was refused and the list has to be as before. A
    // null pointer is accepted with a count of 0 but refused with any other.
    int result;
  } cases[] = {
      {"into an empty list", {}, {4, 5, 6}, false, 3, 1},
      {"after items", {1, 2}, {3}, false, 1, 1},
      {"across a step of 32", std::vector<int32_t>(30, 9), forty, false, 40, 1},
      {"none", {1}, {}, false, 0, 1},
      {"none from null", {1}, {}, true, 0, 1},
      {"null items", {1}, {}, true, 2, 0},
  };
  for (const auto& c : cases) {
    const nlist_int32_object_t l = make(c.before);
    EXPECT_EQ(nlist_int32_add_items(l, c.null_items ? nullptr : c.added.data(), c.count), c.result) << c.label;
    std::vector<int32_t> expected = c.before;
    if (c.result == 1) expected.insert(expected.end(), c.added.begin(), c.added.begin() + c.count);
    EXPECT_EQ(get(l), expected) << c.label;
  }
  EXPECT_EQ(nlist_int32_add_items(0, forty.data(), 1), 0);

  // The list's own items, appended while the array grows and moves.
  const nlist_int32_object_t own = make(forty);
  uint32_t n = 0;
  const int32_t* items = nlist_int32_get_data(own, &n);
  // The source lies in the array that the call has to replace: 40 items sit in 64 places and 80
  // need 96. The old items must stay readable until they have been copied to both halves.
  ASSERT_EQ(nlist_int32_add_items(own, items, n), 1);
  std::vector<int32_t> twice = forty;
  twice.insert(twice.end(), forty.begin(), forty.end());
  EXPECT_EQ(get(own), twice);

  // At the limit the whole call is refused; one heap request for any count.
  const nlist_int32_object_t full = make();
  const std::vector<int32_t> most(nlist_int32_max_count - 1, 1);
  ASSERT_EQ(nlist_int32_add_items(full, most.data(), static_cast<uint32_t>(most.size())), 1);
  // One place is left, so two items are refused as a whole and not cut to one. The single item
  // after that fits.
  EXPECT_EQ(nlist_int32_add_items(full, forty.data(), 2), 0);
  EXPECT_EQ(nlist_int32_get_count(full), static_cast<int32_t>(nlist_int32_max_count - 1));
  EXPECT_EQ(nlist_int32_add_items(full, forty.data(), 1), 1);
  const nlist_int32_object_t grown = make({1});
  // Armed for a second allocation that must not come: going from 1 to 41 items takes a single
  // request, so the refusal is still pending afterwards.
  callmem_test_fail_nth(2);
  EXPECT_EQ(nlist_int32_add_items(grown, forty.data(), 40), 1);
  EXPECT_EQ(callmem_test_fail_pending(), 1);
  callmem_test_fail_nth(0);
  callmem_test_fail_nth(1);
  // 41 items sit in 64 places and 81 need more, so this call has to ask the heap and is refused
  // with the count unchanged.
  EXPECT_EQ(nlist_int32_add_items(grown, forty.data(), 40), 0);
  callmem_test_fail_nth(0);
  EXPECT_EQ(nlist_int32_get_count(grown), 41);
}

TEST_F(Nlist, ClearKeepingCapacityRefillsWithoutTheHeap) {
  const nlist_int32_object_t l = make();
  const uint64_t empty = testkit_heap_bytes();
  const std::vector<int32_t> items(40, 7);
  ASSERT_EQ(nlist_int32_add_items(l, items.data(), 40), 1);
  const uint64_t filled = testkit_heap_bytes();
  EXPECT_EQ(nlist_int32_clear_keep_capacity(l), 1);
  EXPECT_EQ(nlist_int32_is_empty(l), 1);
  EXPECT_EQ(get(l), std::vector<int32_t>{});
  EXPECT_EQ(testkit_heap_bytes(), filled);
  // A refill in the same step of 32 asks nothing of the heap.
  callmem_test_fail_nth(1);
  // 40 and 33 items both need 64 places, so the kept array is used again and the armed refusal
  // stays pending.
  EXPECT_EQ(nlist_int32_add_items(l, items.data(), 33), 1);
  EXPECT_EQ(callmem_test_fail_pending(), 1);
  callmem_test_fail_nth(0);
  EXPECT_EQ(get(l), std::vector<int32_t>(33, 7));
  // A refill in another step sizes the array by the usual rule.
  nlist_int32_clear_keep_capacity(l);
  // One item needs 32 places, so the kept array of 256 bytes gives way to one of 128. Keeping the
  // capacity thus helps a refill of similar size, not one of any size.
  EXPECT_EQ(nlist_int32_add(l, 5), 0);
  EXPECT_EQ(testkit_heap_bytes() - empty, 128u);
  // The plain clear, and the destruction (checked by the fixture), free a
  // kept array.
  nlist_int32_clear_keep_capacity(l);
  EXPECT_EQ(nlist_int32_clear(l), 1);
  EXPECT_EQ(testkit_heap_bytes(), empty);
  nlist_int32_add_items(l, items.data(), 40);
  // Leaves an empty list that still holds its array, which the fixture's destroy has to free.
  nlist_int32_clear_keep_capacity(l);
  EXPECT_EQ(nlist_int32_clear_keep_capacity(0), 0);
}

TEST_F(Nlist, AssignReplacesTheItemsInOneStep) {
  std::vector<int32_t> forty;
  for (int32_t i = 0; i < 40; ++i) forty.push_back(i * 5 - 11);
  const std::vector<int32_t> most(nlist_int32_max_count, 3);
  struct {
    const char* label;
    std::vector<int32_t> before;
    const int32_t* items;
    uint32_t count;
    int result;
  } cases[] = {
      {"into an empty list", {}, forty.data(), 3, 1},
      {"shorter than before", forty, forty.data() + 7, 2, 1},
      {"longer, across a step of 32", {1, 2}, forty.data(), 40, 1},
      {"none: emptied", {1, 2}, forty.data(), 0, 1},
      {"none from null", {1, 2}, nullptr, 0, 1},
      {"null items", {1, 2}, nullptr, 1, 0},
      {"above the limit", {1, 2}, most.data(), nlist_int32_max_count + 1, 0},
      {"up to the limit", {1, 2}, most.data(), nlist_int32_max_count, 1},
  };
  for (const auto& c : cases) {
    const nlist_int32_object_t l = make(c.before);
    EXPECT_EQ(nlist_int32_assign(l, c.items, c.count), c.result) << c.label;
    // The expected vector is built from the source just for accepted cases, so the null and
    // over-long ones are not read. A refused assignment leaves the previous items, not an empty
    // list.
    EXPECT_EQ(get(l), c.result == 1 ? std::vector<int32_t>(c.items, c.items + c.count) : c.before) << c.label;
  }
  EXPECT_EQ(nlist_int32_assign(0, forty.data(), 1), 0);
  // Every count a short copy takes, from every offset of a word.
  const nlist_int32_object_t each = make({9, 9, 9});
  for (uint32_t k = 0; k <= 40; ++k) {
    // Takes the last k items, so the start moves back by one item per round while the count grows
    // by one.
    const int32_t* from = forty.data() + (40 - k);
    ASSERT_EQ(nlist_int32_assign(each, from, k), 1);
    EXPECT_EQ(get(each), std::vector<int32_t>(from, from + k)) << k;
  }

  // The list's own items: a range of them, never past the last.
  const nlist_int32_object_t own = make(forty);
  uint32_t n = 0;
  const int32_t* items = nlist_int32_get_data(own, &n);
  // Items 30 to 40 would be needed but the last index is 39. The array has room for 64, so the
  // check has to go by the count and not by the capacity.
  EXPECT_EQ(nlist_int32_assign(own, items + 30, 11), 0);
  EXPECT_EQ(nlist_int32_assign(own, items + 40, 1), 0);
  EXPECT_EQ(get(own), forty);
  // The range overlaps its new place at the front, so items 5 to 34 have to be moved without being
  // overwritten on the way.
  ASSERT_EQ(nlist_int32_assign(own, items + 5, 30), 1);
  EXPECT_EQ(get(own), std::vector<int32_t>(forty.begin() + 5, forty.begin() + 35));
  // The assignment may have replaced the array, so the old pointer must not be used any more.
  items = nlist_int32_get_data(own, &n);
  ASSERT_EQ(nlist_int32_assign(own, items, n), 1);
  EXPECT_EQ(get(own), std::vector<int32_t>(forty.begin() + 5, forty.begin() + 35));

  // A kept array, or one in the same step, is refilled without the heap; a
  // refused growth leaves the list as it was; an empty assignment frees.
  const nlist_int32_object_t l = make();
  const uint64_t empty = testkit_heap_bytes();
  ASSERT_EQ(nlist_int32_assign(l, forty.data(), 40), 1);
  const uint64_t filled = testkit_heap_bytes();
  // One armed refusal covers the next two assignments. 35 and 38 items need the same 64 places as
  // the 40 before, so it is still pending until the 70 items, which need 96, use it up.
  callmem_test_fail_nth(1);
  EXPECT_EQ(nlist_int32_assign(l, forty.data() + 1, 35), 1);
  nlist_int32_clear_keep_capacity(l);
  EXPECT_EQ(nlist_int32_assign(l, forty.data() + 2, 38), 1);
  EXPECT_EQ(callmem_test_fail_pending(), 1);
  const std::vector<int32_t> seventy(70, 8);
  EXPECT_EQ(nlist_int32_assign(l, seventy.data(), 70), 0);
  callmem_test_fail_nth(0);
  EXPECT_EQ(get(l), std::vector<int32_t>(forty.begin() + 2, forty.end()));
  EXPECT_EQ(testkit_heap_bytes(), filled);
  EXPECT_EQ(nlist_int32_assign(l, forty.data(), 0), 1);
  EXPECT_EQ(testkit_heap_bytes(), empty);
}

TEST_F(Nlist, AssignEachMakesTheAssignmentsInOrder) {
  const std::vector<int32_t> items = {4, 8, 15, 16, 23, 42};
  const std::vector<int32_t> seventy(70, 1);
  const nlist_int32_object_t a = make({1});
  const nlist_int32_object_t b = make({2, 2});
  const nlist_int32_object_t c = make({3, 3, 3});
  // The cases run on the same three lists and build on each other, so their order matters and each
  // expected content includes what earlier cases left. In the second case the first list is
  // assigned twice and ends with the later {42}.
  struct {
    const char* label;
    std::vector<nlist_int32_assignment_t> assignments;
    int result;
    std::vector<int32_t> a, b, c;  // afterwards
  } const cases[] = {
      {"none", {}, 1, {1}, {2, 2}, {3, 3, 3}},
      {"each list, one twice: the last wins",
       {{a, items.data(), 2}, {b, items.data() + 2, 4}, {c, nullptr, 0}, {a, items.data() + 5, 1}},
       1,
       {42},
       {15, 16, 23, 42},
       {}},
      {"null items with a count: the one before kept", {{b, nullptr, 0}, {a, nullptr, 1}}, 0, {42}, {}, {}},
      {"refused half-way: the first kept, the rest unchanged",
       {{c, items.data(), 6}, {0, items.data(), 1}, {a, items.data(), 3}},
       0,
       {42},
       {},
       {4, 8, 15, 16, 23, 42}},
  };
  // A refused assignment ends the run with 0 but does not undo those before it. In the last case
  // the third list already has its six items, handle 0 is refused, and the first list, which comes
  // after it, keeps 42.
  for (const auto& k : cases) {
    EXPECT_EQ(nlist_int32_assign_each(k.assignments.data(), static_cast<uint32_t>(k.assignments.size())), k.result)
        << k.label;
    EXPECT_EQ(get(a), k.a) << k.label;
    EXPECT_EQ(get(b), k.b) << k.label;
    EXPECT_EQ(get(c), k.c) << k.label;
  }
  EXPECT_EQ(nlist_int32_assign_each(nullptr, 0), 1);
  EXPECT_EQ(nlist_int32_assign_each(nullptr, 1), 0);
  // A refused growth stops the run there.
  const nlist_int32_assignment_t grow[] = {{a, items.data(), 1}, {b, seventy.data(), 70}, {c, items.data(), 1}};
  callmem_test_fail_nth(1);
  EXPECT_EQ(nlist_int32_assign_each(grow, 3), 0);
  callmem_test_fail_nth(0);
  EXPECT_EQ(get(a), std::vector<int32_t>{4});
  EXPECT_EQ(get(b), std::vector<int32_t>{});
  EXPECT_EQ(get(c), (std::vector<int32_t>{4, 8, 15, 16, 23, 42}));
}

}  // namespace
