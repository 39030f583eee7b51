/*
 * Tests a set that maps string ids to 32-bit values and is reached through handles, with 0
 * standing for no object. The fixture records heap bytes and the number of live strings before
 * each test, destroys what make_set and id handed out, and then expects the same figures, so a
 * test also fails when something leaks. Objects that a test creates directly are its own to
 * destroy. The tests cover lookup, ownership of the ids, bad handles, copying, the size limit and
 * failing allocations.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callmem/callmem.h"
#include "callthrd/callthrd.h"
#include "idset/idset.h"
#include "libmm/libmm.h"
#include "list/list.h"
#include "rootclass/rootclass.h"
#include "testkit.h"
#include "ustring/ustring.h"

namespace {

class IdsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_before_ = testkit_heap_bytes();
    strings_before_ = live_strings();
  }
  void TearDown() override {
    for (idset_object_t s : sets_) idset_object_destroy(s);
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    // Compared only after both loops, because live sets still hold their own copies of the ids.
    EXPECT_EQ(live_strings(), strings_before_);
    EXPECT_EQ(testkit_heap_bytes(), heap_before_);
  }

  // The handle is remembered and destroyed in TearDown, so tests don't destroy it themselves.
  idset_object_t make_set() {
    idset_object_t s = idset_object_create();
    EXPECT_NE(s, 0u);
    sets_.push_back(s);
    return s;
  }
  // Every call makes another string that lives until TearDown, even for the same text. Tests that
  // compare live_strings() have to count these.
  ustring_object_t id(const char* text) {
    ustring_object_t s = ustring_object_create();
    EXPECT_EQ(ustring_from_string(s, text, 0), 1);
    strings_.push_back(s);
    return s;
  }
  // Strings alive in the registry, through a probe of the class: the set's
  // copies are strings too, and destroying a set must destroy them.
  static uint32_t live_strings() {
    const ustring_object_t probe = ustring_object_create();
    // Clearing the slot bits of a handle leaves the part that names its class, which is what the
    // count is asked for.
    const uint32_t count = rootclass_get_instance_count(probe & ~rootclass_slot_mask);
    ustring_object_destroy(probe);
    // The probe was alive when the count was taken, so it is subtracted.
    return count - 1;
  }

  testkit_units units_{TESTKIT_UNIT(platform),  TESTKIT_UNIT(libmm),   TESTKIT_UNIT(callmem),
                       TESTKIT_UNIT(callthrd),  TESTKIT_UNIT(rootclass), TESTKIT_UNIT(list),
                       TESTKIT_UNIT(ustring),   TESTKIT_UNIT(idset)};
  uint64_t heap_before_ = 0;
  uint32_t strings_before_ = 0;
  std::vector<idset_object_t> sets_;
  std::vector<ustring_object_t> strings_;
};

TEST_F(IdsetTest, RegisterAndLookUp) {
  idset_object_t s = make_set();
  struct reg_case {
    const char* id;
    uint32_t value;
    int accepted;
  };
  // Ids differ by case, an empty id is refused, and a repeated id is refused without replacing its
  // value. Four of the seven are accepted: "A", "a", "ab" and "b".
  const reg_case cases[] = {{"A", 1, 1}, {"a", 2, 1}, {"A", 3, 0}, {"", 4, 0}, {"ab", 5, 1}, {"a", 6, 0},
                            {"b", 0, 1}};
  for (const reg_case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(idset_register(s, id(c.id), c.value), c.accepted);
  }
  EXPECT_EQ(idset_get_count(s), 4);
  struct look_case {
    const char* id;
    int registered;
    uint32_t value;
  };
  // A returned 0 is ambiguous: "b" was registered with value 0 and "B" not at all, yet both give
  // 0. Only idset_is_registered tells them apart.
  const look_case looks[] = {{"A", 1, 1}, {"a", 1, 2}, {"ab", 1, 5}, {"b", 1, 0}, {"B", 0, 0}, {"abc", 0, 0},
                             {"", 0, 0}};
  for (const look_case& c : looks) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(idset_is_registered(s, id(c.id)), c.registered);
    EXPECT_EQ(idset_get_registered_object(s, id(c.id)), c.value);
  }
  EXPECT_EQ(idset_register(s, 0, 1), 0);
  EXPECT_EQ(idset_is_registered(s, 0), 0);
  EXPECT_EQ(idset_register(s, s, 1), 0);  // not a string
}

TEST_F(IdsetTest, TheSetOwnsCopiesOfItsIds) {
  idset_object_t s = make_set();
  ustring_object_t mine = ustring_object_create();
  ASSERT_EQ(ustring_from_string(mine, "name", 0), 1);
  ASSERT_EQ(idset_register(s, mine, 42), 1);
  // Two more than at the start: the caller's string and the copy made by the set.
  EXPECT_EQ(live_strings(), strings_before_ + 2);
  // Changing or destroying the caller's string does not touch the set.
  ASSERT_EQ(ustring_from_string(mine, "other", 0), 1);
  EXPECT_EQ(idset_get_registered_object(s, id("name")), 42u);
  ASSERT_EQ(ustring_object_destroy(mine), 1);
  EXPECT_EQ(idset_get_registered_object(s, id("name")), 42u);
  EXPECT_EQ(idset_clear(s), 1);
  EXPECT_EQ(idset_get_count(s), 0);
  EXPECT_EQ(idset_is_registered(s, id("name")), 0);
  // id("name") was called three times, so three strings remain; the set's copy went with the
  // clear.
  EXPECT_EQ(live_strings(), strings_before_ + strings_.size());  // only those made by id()
}

TEST_F(IdsetTest, BadHandles) {
  idset_object_t good = make_set();
  ustring_object_t x = id("x");
  idset_object_t gone = idset_object_create();
  idset_object_destroy(gone);
  // Three ways to be wrong: no handle, a handle already destroyed, and a live handle of another
  // class.
  for (idset_object_t bad : {0u, gone, x}) {
    EXPECT_EQ(idset_object_is(bad), 0);
    EXPECT_EQ(idset_object_destroy(bad), 0);
    EXPECT_EQ(idset_clear(bad), 0);
    EXPECT_EQ(idset_register(bad, x, 1), 0);
    EXPECT_EQ(idset_is_registered(bad, x), 0);
    EXPECT_EQ(idset_get_registered_object(bad, x), 0u);
    // An empty set has count 0, so a bad handle needs -1 to be told apart.
    EXPECT_EQ(idset_get_count(bad), -1);
    EXPECT_EQ(idset_full_copy(bad, good), 0);
    EXPECT_EQ(idset_full_copy(good, bad), 0);
  }
}

TEST_F(IdsetTest, FullCopy) {
  idset_object_t src = make_set();
  const char* names[] = {"one", "two", "three"};
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(idset_register(src, id(names[i]), i + 10), 1);
  idset_object_t dst = make_set();
  EXPECT_EQ(idset_full_copy(dst, src), 1);
  EXPECT_EQ(idset_get_count(dst), 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(idset_get_registered_object(dst, id(names[i])), i + 10);
  EXPECT_EQ(idset_full_copy(dst, src), 0);  // not empty
  EXPECT_EQ(idset_get_count(dst), 3);
  // The target must be empty, which rules out copying a filled set onto itself; with an empty set,
  // as below, it succeeds.
  EXPECT_EQ(idset_full_copy(src, src), 0);
  idset_object_t empty = make_set();
  EXPECT_EQ(idset_full_copy(empty, empty), 1);
  // The copy is independent of its source.
  ASSERT_EQ(idset_clear(src), 1);
  EXPECT_EQ(idset_get_registered_object(dst, id("two")), 11u);
}

TEST_F(IdsetTest, Limit) {
  idset_object_t s = make_set();
  ustring_object_t name = ustring_object_create();
  for (uint32_t i = 0; i < idset_max_count; ++i) {
    // One string is rewritten for each id, which works because the set keeps its own copy.
    ASSERT_EQ(ustring_from_uint32(name, i, 0), 1);
    ASSERT_EQ(idset_register(s, name, i), 1);
  }
  ASSERT_EQ(ustring_from_string(name, "x", 0), 1);
  // "x" is a new id, so only the limit can be the cause of the refusal.
  EXPECT_EQ(idset_register(s, name, 1), 0);
  EXPECT_EQ(idset_get_count(s), static_cast<int32_t>(idset_max_count));
  ASSERT_EQ(ustring_from_uint32(name, 65535, 0), 1);
  EXPECT_EQ(idset_get_registered_object(s, name), 65535u);
  ustring_object_destroy(name);
}

// Registering and copying with the n-th allocation failing: a failure leaves
// the set as it was (full_copy: empty) and destroys every copy it made.
TEST_F(IdsetTest, AllocationFailure) {
  for (int op = 0; op < 2; ++op) {
    SCOPED_TRACE(op);
    bool succeeded = false;
    // Each round builds fresh objects and lets a later allocation fail, until the operation
    // completes without meeting the failing one. By then each of its allocations has failed once.
    for (uint32_t n = 1; n < 100 && !succeeded; ++n) {
      idset_object_t src = idset_object_create();
      idset_object_t dst = idset_object_create();
      ustring_object_t name = ustring_object_create();
      for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(ustring_from_uint32(name, i, 0), 1);
        ASSERT_EQ(idset_register(src, name, i), 1);
      }
      ASSERT_EQ(ustring_from_string(name, "new", 0), 1);
      // Counted after the setup, so it includes `name` and the 32 copies in `src`.
      const uint32_t strings = live_strings();
      callmem_test_fail_nth(n);
      const int result = op == 0 ? idset_register(src, name, 99) : idset_full_copy(dst, src);
      // Switched off before the checks, because live_strings() creates a string itself and could
      // otherwise hit the failure.
      callmem_test_fail_nth(0);
      if (result == 1) {
        succeeded = true;
      } else {
        EXPECT_EQ(live_strings(), strings) << n;
        EXPECT_EQ(idset_get_count(src), 32);
        EXPECT_EQ(idset_get_count(dst), 0);
        EXPECT_EQ(idset_is_registered(src, name), 0);
        // The entry added last before the failure must still be found with its value.
        ASSERT_EQ(ustring_from_string(name, "31", 0), 1);
        EXPECT_EQ(idset_get_registered_object(src, name), 31u);
      }
      idset_object_destroy(src);
      idset_object_destroy(dst);
      ustring_object_destroy(name);
    }
    // Fails if all 99 rounds ended in a refusal, as then the success path was never seen.
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
