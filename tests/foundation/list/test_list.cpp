/*
 * Tests the typed list object: which type and size pairs it accepts, its states from uninitialised
 * to cleared, adding and reading each item type, editing, capacity, sorting and copying. Lists are
 * made through the fixture's make helpers, and int32s() turns a list back into a vector for
 * comparison. Sorting is checked against std::sort and against an adversary that picks its values
 * while the sort runs. Refused allocations must leave the list as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "sort_adversary.h"
#include "sort_reference.h"
#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "libmm/libmm.h"
#include "list/list.h"
#include "object_test.h"
#include "rootclass/rootclass.h"
#include "testkit.h"

namespace {

// The fields add up to 24 bytes without padding, 4 + 4 + 8 + 8. The key has to stay first, because
// compare_record_key reads the record's start as an int32.
struct record24 {
  int32_t key;
  int32_t tag;
  double weight;
  uint64_t extra;
};
static_assert(sizeof(record24) == 24);

class ListTest : public testkit_object_test<list_object_destroy> {
 protected:
  ListTest()
      : testkit_object_test({TESTKIT_UNIT(platform), TESTKIT_UNIT(libmm), TESTKIT_UNIT(callmem), TESTKIT_UNIT(callthrd),
                             TESTKIT_UNIT(rootclass), TESTKIT_UNIT(list)}) {}

  // Type 0 skips list_init and gives an uninitialised list, which the state and copy tests need.
  list_object_t make(int32_t type = 0, int32_t size = 0) {
    list_object_t l = keep(list_object_create());
    if (type != 0) {
      EXPECT_EQ(list_init(l, type, size), 1);
    }
    return l;
  }
  list_object_t make_int32(const std::vector<int32_t>& values) {
    list_object_t l = make(list_type_int32, 4);
    for (int32_t v : values) EXPECT_GE(list_add_int32(l, v), 0);
    return l;
  }
  // Copies the items out through the view. Without a view, or with items that are not 4 bytes
  // wide, it returns a single -999, so the caller's comparison fails instead of reading memory at
  // the wrong width.
  static std::vector<int32_t> int32s(list_object_t l) {
    const void* items = nullptr;
    uint32_t count = 0;
    uint32_t size = 0;
    if (!list_get_view(l, &items, &count, &size) || size != 4) return {-999};
    const int32_t* v = static_cast<const int32_t*>(items);
    return std::vector<int32_t>(v, v + count);
  }
};

int compare_int32(const void* item, const void* pivot, uint32_t) {
  const int32_t a = *static_cast<const int32_t*>(item);
  const int32_t b = *static_cast<const int32_t*>(pivot);
  return a < b ? -1 : (a > b ? 1 : 0);
}
// Also checks that the sort hands over the real item size. The comparison then looks at the
// leading key alone.
int compare_record_key(const void* item, const void* pivot, uint32_t size) {
  EXPECT_EQ(size, sizeof(record24));
  return compare_int32(item, pivot, 4);
}
// Returns 0 for a match, like strcmp, and 1 otherwise. It gives no order, so it is of no use for
// sorting.
int match_int32(const void* item, const void* key) {
  return *static_cast<const int32_t*>(item) == *static_cast<const int32_t*>(key) ? 0 : 1;
}

// Each fixed type accepts its own size alone: 6 goes with 4 and not 8, 16 with 16 and not 12. Type
// 17, the struct, has no fixed size but needs a positive one. The types 0, 19 and -6 are refused.
TEST_F(ListTest, InitAcceptsOnlyTheTablePairs) {
  struct pair_case {
    int32_t type;
    int32_t size;
    int accepted;
  };
  const pair_case cases[] = {{10, 8, 0},  {17, 0, 0},  {17, 24, 1}, {17, -1, 0}, {0, 1, 0},  {19, 4, 0},
                             {1, 1, 1},   {4, 2, 1},   {6, 4, 1},   {6, 8, 0},   {8, 8, 1},  {11, 8, 1},
                             {12, 4, 1},  {12, 1, 0},  {13, 1, 1},  {14, 8, 1},  {15, 8, 1}, {16, 16, 1},
                             {16, 12, 0}, {18, 4, 1},  {18, 8, 0},  {-6, 4, 0}};
  for (const pair_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.size);
    // Starts from a list of type 1 and size 1 with one item, so a refused init can be seen to
    // change nothing.
    list_object_t l = make(list_type_int8, 1);
    ASSERT_GE(list_add_int8(l, 5), 0);
    EXPECT_EQ(list_init(l, c.type, c.size), c.accepted);
    EXPECT_EQ(list_get_item_type(l), c.accepted ? c.type : 1);
    EXPECT_EQ(list_get_item_size(l), c.accepted ? c.size : 1);
    EXPECT_EQ(list_get_count(l), c.accepted ? 0 : 1);  // a repeated init drops the items
  }
}

TEST_F(ListTest, StatesAndBadHandles) {
  list_object_t l = make();
  int32_t out = 0;
  const void* items = nullptr;
  uint32_t count = 0, size = 0;
  // Not initialised: everything but the life cycle is refused.
  EXPECT_EQ(list_get_item_type(l), 0);
  // An uninitialised list reports size 0, while a bad handle reports -1 further down; the count is
  // -1 for both.
  EXPECT_EQ(list_get_item_size(l), 0);
  EXPECT_EQ(list_get_count(l), -1);
  // The answer 0 covers a refusal too, so it does not prove that the list has items.
  EXPECT_EQ(list_is_empty(l), 0);
  EXPECT_EQ(list_add_int32(l, 1), -1);
  EXPECT_EQ(list_purge(l), 0);
  EXPECT_EQ(list_hook_items(l, [](uint32_t, void*) { return 1; }), 0);
  EXPECT_EQ(list_find_item_index(l, &out, match_int32), -1);
  EXPECT_EQ(list_sort_items(l, compare_int32), 0);
  EXPECT_EQ(list_get_view(l, &items, &count, &size), 0);
  // Initialised, purged, cleared.
  ASSERT_EQ(list_init(l, list_type_int32, 4), 1);
  EXPECT_EQ(list_is_empty(l), 1);
  ASSERT_EQ(list_add_int32(l, 1), 0);
  EXPECT_EQ(list_is_empty(l), 0);
  // Purging drops the items and keeps the type; clearing drops the type as well and returns the
  // list to its uninitialised state.
  EXPECT_EQ(list_purge(l), 1);
  EXPECT_EQ(list_get_count(l), 0);
  EXPECT_EQ(list_get_item_type(l), list_type_int32);
  EXPECT_EQ(list_clear(l), 1);
  EXPECT_EQ(list_get_item_type(l), 0);
  EXPECT_EQ(list_get_count(l), -1);

  // Slots are reused last-in first-out: nothing is created after `gone`.
  list_object_t one = make_int32({1});
  list_object_t full = make_int32({1, 2});
  list_object_t gone = list_object_create();
  list_object_destroy(gone);
  // Checks the null handle and a stale one, whose object is already destroyed. Both must be
  // refused by value, without a crash.
  for (list_object_t bad : {0u, gone}) {
    EXPECT_EQ(list_object_is(bad), 0);
    EXPECT_EQ(list_object_destroy(bad), 0);
    EXPECT_EQ(list_clear(bad), 0);
    EXPECT_EQ(list_init(bad, 6, 4), 0);
    EXPECT_EQ(list_get_item_type(bad), 0);
    EXPECT_EQ(list_get_item_size(bad), -1);
    EXPECT_EQ(list_get_count(bad), -1);
    EXPECT_EQ(list_full_copy(bad, one), 0);
    EXPECT_EQ(list_full_copy(l, bad), 0);
  }
  // The calls this list does not provide.
  EXPECT_EQ(list_insert_item(full, 0, &out), 0);
  EXPECT_EQ(list_exchange_items(full, 0, 1), 0);
  // Returns 0 even for a list compared with itself, so this 0 is a refusal and not an answer.
  EXPECT_EQ(list_is_same(full, full), 0);
  EXPECT_EQ(list_get_first_difference_index(full, full), 0);
  EXPECT_EQ(int32s(full), (std::vector<int32_t>{1, 2}));
}

// One round trip per item type, and the same read refused under another type.
TEST_F(ListTest, EveryItemTypeRoundTrips) {
  // Static, so the lambdas below can use it without a capture and the pointers stored in the lists
  // stay valid.
  static char text[] = "text";
  struct type_case {
    int32_t type;
    int32_t size;
    std::function<int32_t(list_object_t)> add;
    std::function<bool(list_object_t)> read_back;
  };
  // The values sit where a wrong width or sign would show: 250 and 65535 do not fit the signed
  // types of their size, and the bool 0x10000 turns into 0 if less than its full 32 bits is kept.
  const type_case cases[] = {
      {1, 1, [](auto l) { return list_add_int8(l, -5); },
       [](auto l) { int8_t v = 0; return list_get_item_int8(l, 0, &v) && v == -5; }},
      {2, 1, [](auto l) { return list_add_uint8(l, 250); },
       [](auto l) { uint8_t v = 0; return list_get_item_uint8(l, 0, &v) && v == 250; }},
      {3, 1, [](auto l) { return list_add_byte(l, 0x7F); },
       [](auto l) { uint8_t v = 0; return list_get_item_byte(l, 0, &v) && v == 0x7F; }},
      {4, 2, [](auto l) { return list_add_int16(l, -300); },
       [](auto l) { int16_t v = 0; return list_get_item_int16(l, 0, &v) && v == -300; }},
      {5, 2, [](auto l) { return list_add_uint16(l, 65535); },
       [](auto l) { uint16_t v = 0; return list_get_item_uint16(l, 0, &v) && v == 65535; }},
      {6, 4, [](auto l) { return list_add_int32(l, INT32_MIN); },
       [](auto l) { int32_t v = 0; return list_get_item_int32(l, 0, &v) && v == INT32_MIN; }},
      {7, 4, [](auto l) { return list_add_uint32(l, 0xFFFFFFFFu); },
       [](auto l) { uint32_t v = 0; return list_get_item_uint32(l, 0, &v) && v == 0xFFFFFFFFu; }},
      {8, 8, [](auto l) { return list_add_int64(l, INT64_MIN); },
       [](auto l) { int64_t v = 0; return list_get_item_int64(l, 0, &v) && v == INT64_MIN; }},
      {9, 8, [](auto l) { return list_add_uint64(l, UINT64_MAX); },
       [](auto l) { uint64_t v = 0; return list_get_item_uint64(l, 0, &v) && v == UINT64_MAX; }},
      {10, 4, [](auto l) { return list_add_float(l, 1.5f); },
       [](auto l) { float v = 0; return list_get_item_float(l, 0, &v) && v == 1.5f; }},
      {11, 8, [](auto l) { return list_add_double(l, -2.25); },
       [](auto l) { double v = 0; return list_get_item_double(l, 0, &v) && v == -2.25; }},
      {12, 4, [](auto l) { return list_add_bool(l, 0x10000); },
       [](auto l) { list_bool_t v = 0; return list_get_item_bool(l, 0, &v) && v == 0x10000; }},
      {13, 1, [](auto l) { return list_add_char(l, 'q'); },
       [](auto l) { char v = 0; return list_get_item_char(l, 0, &v) && v == 'q'; }},
      {14, 8, [](auto l) { return list_add_cpchar(l, text); },
       [](auto l) { const char* v = nullptr; return list_get_item_cpchar(l, 0, &v) && v == text; }},
      {15, 8, [](auto l) { return list_add_pvoid(l, text + 1); },
       [](auto l) { void* v = nullptr; return list_get_item_pvoid(l, 0, &v) && v == text + 1; }},
      {16, 16, [](auto l) { return list_add_buffer(l, 4, text); },
       [](auto l) {
         // Compares the address and not the text, so the list must store the caller's pointer and
         // length, not a copy of the bytes.
         list_buffer_t v{};
         return list_get_item_buffer(l, 0, &v) && v.length == 4 && v.data == text;
       }},
      {17, 24, [](auto l) { const record24 r{7, 8, 0.5, 9}; return list_add_struct(l, &r); },
       [](auto l) {
         // Reads the same record by copy and by reference, each checked on different fields.
         record24 v{};
         const auto* ref = static_cast<const record24*>(list_get_item_struct_by_ref(l, 0));
         return list_get_item_struct_by_copy(l, 0, &v) && v.key == 7 && v.extra == 9 && ref != nullptr &&
                ref->weight == 0.5;
       }},
      {18, 4, [](auto l) { return list_add_object(l, 0x00C00005u); },
       [](auto l) { return list_get_item_object_by_ref(l, 0) == 0x00C00005u; }},
  };
  for (const type_case& c : cases) {
    SCOPED_TRACE(c.type);
    list_object_t l = make(c.type, c.size);
    EXPECT_EQ(c.add(l), 0);
    // An add returns the index of the new item, so the second one gives 1.
    EXPECT_EQ(c.add(l), 1);
    EXPECT_TRUE(c.read_back(l));
    // Under any other type, of the same size where there is one, both the add
    // and the read are refused.
    for (const type_case& other : cases) {
      if (other.type == c.type) continue;
      list_object_t o = make(other.type, other.size);
      // The literal is 23 characters and a terminator, which fills one 24-byte struct item. Adding
      // it works for type 17 and must fail for the others.
      ASSERT_EQ(list_add_struct(o, "12345678901234567890123") >= 0, other.type == 17);
      EXPECT_EQ(c.add(o), -1) << other.type;
      // A struct list already holds the item added above, so the check for an empty list leaves it
      // out.
      if (other.type != 17) {
        EXPECT_EQ(list_get_count(o), 0);
      }
      EXPECT_FALSE(c.read_back(o)) << other.type;
    }
  }
}

TEST_F(ListTest, ReadsCheckIndexAndOut) {
  list_object_t l = make_int32({10, 20});
  int32_t v = 0;
  EXPECT_EQ(list_get_item_int32(l, 1, &v), 1);
  EXPECT_EQ(v, 20);
  EXPECT_EQ(list_get_item_int32(l, 2, &v), 0);
  // The largest index, 4294967295, must be refused and not wrap round in an offset calculation.
  EXPECT_EQ(list_get_item_int32(l, static_cast<uint32_t>(-1), &v), 0);
  EXPECT_EQ(list_get_item_int32(l, 0, nullptr), 0);
  EXPECT_EQ(list_add_struct(make(17, 8), nullptr), -1);
  EXPECT_EQ(list_get_item_struct_by_ref(l, 0), nullptr);  // not a struct list
  EXPECT_EQ(list_get_item_object_by_ref(l, 0), 0u);
}

TEST_F(ListTest, UpdateRemoveFindAndHook) {
  list_object_t l = make_int32({1, 2, 3, 2});
  const int32_t nine = 9;
  EXPECT_EQ(list_update_item(l, 1, &nine), 1);
  EXPECT_EQ(list_update_item(l, 4, &nine), 0);
  EXPECT_EQ(list_update_item(l, 0, nullptr), 0);
  EXPECT_EQ(int32s(l), (std::vector<int32_t>{1, 9, 3, 2}));
  const int32_t two = 2;
  // The 2 at index 1 was overwritten with 9, so the first match is now the one at index 3.
  EXPECT_EQ(list_find_item_index(l, &two, match_int32), 3);
  EXPECT_EQ(list_find_item_index(l, &nine, match_int32), 1);
  const int32_t absent = 77;
  EXPECT_EQ(list_find_item_index(l, &absent, match_int32), -1);
  EXPECT_EQ(list_find_item_index(l, &two, nullptr), -1);
  EXPECT_EQ(list_remove_item(l, 0), 1);
  // The removal moved the later items down and left three, so index 3 is now just past the end.
  EXPECT_EQ(list_remove_item(l, 3), 0);
  EXPECT_EQ(int32s(l), (std::vector<int32_t>{9, 3, 2}));

  // Static, so the hooks below can reach it without a capture. It outlives the test, hence the
  // clear before each use.
  static std::vector<uint32_t> visited;
  visited.clear();
  EXPECT_EQ(list_hook_items(l, [](uint32_t index, void*) { visited.push_back(index); return 1; }), 1);
  EXPECT_EQ(visited, (std::vector<uint32_t>{0, 1, 2}));
  visited.clear();
  // Returning 0 stops the walk and becomes the result. The 3 is at index 1, so index 2 is not
  // visited.
  EXPECT_EQ(list_hook_items(l, [](uint32_t index, void* item) {
              visited.push_back(index);
              return *static_cast<int32_t*>(item) == 3 ? 0 : 1;
            }), 0);
  EXPECT_EQ(visited, (std::vector<uint32_t>{0, 1}));
  visited.clear();
  // With no items the hook is not called, and the walk succeeds although this hook would have
  // stopped it.
  EXPECT_EQ(list_hook_items(make(list_type_int32, 4), [](uint32_t index, void*) {
              visited.push_back(index);
              return 0;
            }), 1);
  EXPECT_TRUE(visited.empty());
  EXPECT_EQ(list_hook_items(l, nullptr), 0);
}

TEST_F(ListTest, LimitAndCapacitySteps) {
  list_object_t l = make(17, 8);
  // Measured with the list made but empty, so the steps below count the item array alone.
  const uint64_t empty = testkit_heap_bytes();
  const uint64_t item = 0;
  struct step {
    uint32_t count;
    uint64_t array;
  };
  // Items take 8 bytes, so 256 bytes hold 32 of them and the 33rd moves the array to 512. Going
  // back to 32 shrinks it again, and removing the last item frees it.
  const step steps[] = {{1, 256}, {32, 256}, {33, 512}, {32, 256}, {1, 256}, {0, 0}};
  for (const step& st : steps) {
    SCOPED_TRACE(st.count);
    while (static_cast<uint32_t>(list_get_count(l)) < st.count) ASSERT_GE(list_add_struct(l, &item), 0);
    while (static_cast<uint32_t>(list_get_count(l)) > st.count) ASSERT_EQ(list_remove_item(l, 0), 1);
    EXPECT_EQ(testkit_heap_bytes() - empty, st.array);
  }
  list_object_t b = make(list_type_bool, 4);
  // Fills the list to its limit; the add after that must be refused without changing the count.
  for (uint32_t i = 0; i < list_max_count; ++i) ASSERT_EQ(list_add_bool(b, 1), static_cast<int32_t>(i));
  EXPECT_EQ(list_add_bool(b, 1), -1);
  EXPECT_EQ(list_get_count(b), static_cast<int32_t>(list_max_count));
}

TEST_F(ListTest, SortMatchesReferenceOrder) {
  std::mt19937 random(11);
  // The fixed cases cover empty, single, equal and negative values. The 2000 random ones lie
  // between -100 and 99, which guarantees many duplicates, and the last argument adds sorted runs
  // of 2000 in both directions.
  expect_sorts_like_std<int32_t>(
      {{}, {4}, {1, 2}, {2, 1}, {0, 0, 0}, {3, -1, 4, -1, 5, -9, 2, 6}}, 2000,
      [&] { return static_cast<int32_t>(random() % 200) - 100; }, 2000, [&](const std::vector<int32_t>& input) {
        list_object_t l = make_int32(input);
        EXPECT_EQ(list_sort_items(l, compare_int32), 1);
        return int32s(l);
      });
  EXPECT_EQ(list_sort_items(make_int32({2, 1}), nullptr), 0);

  // Whole records move together.
  list_object_t r = make(17, sizeof(record24));
  for (int32_t i = 0; i < 100; ++i) {
    // Weight and extra are derived from the tag, so tag 10 goes with 5.0 and 30. A record whose
    // parts were swapped separately would break that relation.
    const record24 rec{static_cast<int32_t>(random() % 50), i, i * 0.5, static_cast<uint64_t>(i) * 3};
    ASSERT_GE(list_add_struct(r, &rec), 0);
  }
  ASSERT_EQ(list_sort_items(r, compare_record_key), 1);
  int32_t previous = INT32_MIN;
  for (uint32_t i = 0; i < 100; ++i) {
    const auto* rec = static_cast<const record24*>(list_get_item_struct_by_ref(r, i));
    ASSERT_NE(rec, nullptr);
    // 100 records share 50 possible keys, so equal neighbours are expected; their order among
    // themselves is not checked.
    EXPECT_LE(previous, rec->key);
    previous = rec->key;
    EXPECT_EQ(rec->weight, rec->tag * 0.5);
    EXPECT_EQ(rec->extra, static_cast<uint64_t>(rec->tag) * 3);
  }
}

// A refused exchange item must fail the sort with the list untouched, not
// report a sorted list.
TEST_F(ListTest, SortReportsAFailedAllocation) {
  list_object_t l = make_int32({3, 1, 2});
  callmem_test_fail_nth(1);
  EXPECT_EQ(list_sort_items(l, compare_int32), 0);
  callmem_test_fail_nth(0);
  EXPECT_EQ(int32s(l), (std::vector<int32_t>{3, 1, 2}));
  // The same list must sort normally afterwards, so the failed attempt has left nothing behind.
  EXPECT_EQ(list_sort_items(l, compare_int32), 1);
  EXPECT_EQ(int32s(l), (std::vector<int32_t>{1, 2, 3}));
}

// The comparison callback has no context argument, so it finds the adversary and the direction
// through these two globals. They must be set before the sort starts.
sort_adversary* internal_adversary = nullptr;
int internal_direction = 1;
// A direction of -1 flips the answer, so the sort works towards descending values and the
// adversary strains the opposite side of the partitioning.
int adversary_compare(const void* item, const void* pivot, uint32_t) {
  return internal_direction *
         internal_adversary->compare(*static_cast<const uint32_t*>(item), *static_cast<const uint32_t*>(pivot));
}

// Sorted input and an adversary both make the partitions as uneven as they
// get; recursing into the smaller part keeps the stack shallow.
TEST_F(ListTest, SortRecursionStaysShallow) {
  const uint32_t n = 4096;
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    sort_adversary adversary(n);
    internal_adversary = &adversary;
    internal_direction = direction;
    list_object_t l = make(list_type_uint32, 4);
    // The items are ids from 0 to n - 1, which the adversary uses as indexes into its table of
    // values.
    for (uint32_t i = 0; i < n; ++i) ASSERT_GE(list_add_uint32(l, i), 0);
    ASSERT_EQ(list_sort_items(l, adversary_compare), 1);
    // Cleared before the adversary goes out of scope at the end of the pass.
    internal_adversary = nullptr;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t id = 0;
      ASSERT_EQ(list_get_item_uint32(l, i, &id), 1);
      if (i > 0) {
        // Judges the order by the values the adversary settled on, not by the ids. The factor
        // turns the descending pass into the same check, and undecided items share one value, so
        // ties are allowed.
        ASSERT_LE(direction * adversary.value(previous), direction * adversary.value(id));
      }
      previous = id;
    }
    // Recursing once per item would leave just 8 bytes of stack a level, 32768 / 4096, so this
    // bound rules out a depth that grows with the length.
    EXPECT_LT(adversary.stack_span(), 32u * 1024u);
  }
}

TEST_F(ListTest, FullCopy) {
  list_object_t src = make_int32({5, 6, 7});
  // Starts with another type and an item, so the copy must replace both.
  list_object_t dst = make(list_type_double, 8);
  ASSERT_GE(list_add_double(dst, 1.0), 0);
  EXPECT_EQ(list_full_copy(dst, src), 1);
  EXPECT_EQ(list_get_item_type(dst), list_type_int32);
  EXPECT_EQ(int32s(dst), (std::vector<int32_t>{5, 6, 7}));
  EXPECT_GE(list_add_int32(dst, 8), 0);  // the copy owns its own array
  EXPECT_EQ(int32s(src), (std::vector<int32_t>{5, 6, 7}));
  // Copying a list onto itself must not free the items before they are read.
  EXPECT_EQ(list_full_copy(src, src), 1);
  EXPECT_EQ(int32s(src), (std::vector<int32_t>{5, 6, 7}));
  list_object_t uninit = make();
  EXPECT_EQ(list_full_copy(dst, uninit), 0);
  // An uninitialised target is allowed and takes over the type even when there are no items; an
  // uninitialised source is refused.
  EXPECT_EQ(list_full_copy(uninit, make(list_type_char, 1)), 1);
  EXPECT_EQ(list_is_empty(uninit), 1);
  EXPECT_EQ(list_get_item_type(uninit), list_type_char);
}

// The growing operations with the n-th allocation failing: each failure leaves
// the list as it was.
TEST_F(ListTest, AllocationFailureLeavesTheListUnchanged) {
  struct op_case {
    const char* name;
    std::function<int(list_object_t target, list_object_t source)> op;
  };
  // Each operation is brought to 1 for success and 0 for failure. The add needs converting,
  // because it returns an index and 0 would be a valid one.
  const op_case ops[] = {
      {"add", [](auto t, auto) { return list_add_int32(t, 99) >= 0 ? 1 : 0; }},
      {"full_copy", [](auto t, auto s) { return list_full_copy(t, s); }},
      {"sort", [](auto t, auto) { return list_sort_items(t, compare_int32); }},
  };
  // The capacity test sees an array grow after 32 items, so this length aims at an add that has to
  // allocate. The values run from 32 down to 1, so even a partly done sort would show.
  std::vector<int32_t> start(32);
  for (int32_t i = 0; i < 32; ++i) start[i] = 32 - i;
  for (const op_case& c : ops) {
    SCOPED_TRACE(c.name);
    bool succeeded = false;
    // Refuses a later allocation each time, on fresh lists, until the operation succeeds. The
    // lists are built before arming, so their own allocations are not counted.
    for (uint32_t n = 1; n < 10 && !succeeded; ++n) {
      list_object_t target = make_int32(start);
      list_object_t source = make_int32({1, 2, 3});
      callmem_test_fail_nth(n);
      const int result = c.op(target, source);
      callmem_test_fail_nth(0);
      if (result == 1) {
        succeeded = true;
      } else {
        EXPECT_EQ(int32s(target), start);
        EXPECT_EQ(int32s(source), (std::vector<int32_t>{1, 2, 3}));
      }
    }
    // Without this, an operation that failed on all nine attempts would pass unnoticed.
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
