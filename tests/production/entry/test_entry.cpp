/*
 * Checks the life of an entry: initialised as text or concealed text, given values, copied,
 * cleared and destroyed. Most tests put an entry through one operation and compare the line that
 * describe makes of it, so a change in type, key, maximum, preset or value shows up as a different
 * string. Calls that are refused or fail are followed by the same comparison, because they have to
 * leave the entry untouched. The wipe test looks below that level, into the array behind a string.
 */
#include <gtest/gtest.h>

#include <string>

#include "entry/entry.h"
#include "object_test.h"
#include "prodtest.h"

namespace {

class EntryTest : public testkit_object_test<entry_object_destroy> {
 protected:
  EntryTest() : testkit_object_test({PRODTEST_STRINGS, TESTKIT_UNIT(entry)}) {}

  // The key and preset strings are destroyed on return, so the entry has to hold copies of its
  // own.
  entry_object_t text_entry(const std::string& key, int32_t max, const std::string& preset) {
    const entry_object_t e = keep(entry_object_create());
    prodtest_string k(key), p(preset);
    EXPECT_EQ(entry_init_text(e, k, max, p), 1);
    return e;
  }
  entry_object_t concealed_entry(const std::string& key, int32_t max) {
    const entry_object_t e = keep(entry_object_create());
    prodtest_string k(key);
    EXPECT_EQ(entry_init_concealed_text(e, k, max), 1);
    return e;
  }
  // Everything an entry tells, in one line.
  static std::string describe(entry_object_t e) {
    prodtest_string key;
    int32_t type = 0;
    // An entry without a type has no common data; this is the "empty" that the copy and
    // initialisation tests look for.
    if (!entry_get_common_data(e, key, &type)) return "empty";
    std::string out = key.text() + " " + std::to_string(type);
    int32_t max = 0;
    // Start as "x" so that "[]" in the result means the getter really wrote an empty string.
    prodtest_string preset("x"), value("x");
    // Both getters are tried on every entry: one that answered for the wrong type would add a
    // second part to the line.
    if (entry_get_text_data(e, &max, preset, value)) {
      out += " text " + std::to_string(max) + " [" + preset.text() + "] [" + value.text() + "]";
    }
    if (entry_get_concealed_text_data(e, &max, value)) {
      out += " concealed " + std::to_string(max) + " [" + value.text() + "]";
    }
    return out;
  }
};

TEST_F(EntryTest, InitialisationLimitsAndAnEmptyValue) {
  struct init_case {
    int32_t max;
    int expected;
  };
  // The maximum may run from 1 to 256; the cases sit on both sides of each end.
  for (const init_case& c : {init_case{0, 0}, {1, 1}, {256, 1}, {257, 0}, {-1, 0}}) {
    const entry_object_t e = keep(entry_object_create());
    prodtest_string key("name"), preset("Ann");
    EXPECT_EQ(entry_init_text(e, key, c.max, preset), c.expected) << c.max;
    EXPECT_EQ(entry_init_concealed_text(e, key, c.max), c.expected) << c.max;
    // After two refused calls the entry still has no type.
    EXPECT_EQ(entry_is_initialized(e), c.expected);
  }
  // The value starts empty even when a preset is offered.
  const entry_object_t e = text_entry("name", 12, "Ann");
  EXPECT_EQ(describe(e), "name 201 text 12 [Ann] []");
  EXPECT_EQ(describe(keep(entry_object_create())), "empty");
  // A key of 0 is refused even though the maximum of 5 is in range.
  EXPECT_EQ(entry_init_text(e, 0, 5, 0), 0);
  EXPECT_EQ(describe(e), "name 201 text 12 [Ann] []");  // a refused init changes nothing
}

TEST_F(EntryTest, ConcealedEntriesHaveNoTextDataButAValueRef) {
  const entry_object_t e = concealed_entry("pin", 8);
  prodtest_string secret("1234");
  ASSERT_EQ(entry_set_text_value(e, secret), 1);
  EXPECT_EQ(describe(e), "pin 202 concealed 8 [1234]");
  // Refused because of the type, although no output is asked for.
  EXPECT_EQ(entry_get_text_data(e, nullptr, 0, 0), 0);
  EXPECT_EQ(entry_get_text_data_preset_ref(e), 0u);
  EXPECT_EQ(prodtest_text(entry_get_text_data_value_ref(e)), "1234");
  EXPECT_EQ(prodtest_text(entry_get_common_data_key_ref(e)), "pin");

  // A text entry re-initialised as concealed loses its preset and value.
  const entry_object_t t = text_entry("name", 5, "Bo");
  prodtest_string key("code");
  ASSERT_EQ(entry_init_concealed_text(t, key, 4), 1);
  EXPECT_EQ(describe(t), "code 202 concealed 4 []");
}

TEST_F(EntryTest, ValuesLongerThanTheMaximumAreRefused) {
  struct value_case {
    const char* text;
    int expected;
  };
  for (const entry_object_t e : {text_entry("k", 5, ""), concealed_entry("k", 5)}) {
    // The maximum counts code points, not bytes: the last case is one four-byte character and four
    // letters, eight bytes but five characters, so it fits.
    for (const value_case& c : {value_case{"", 1}, {"abcde", 1}, {"abcdef", 0}, {"\xF0\x9F\x98\x80xxxx", 1}}) {
      // Set anew for each case, so that a refusal can be seen to keep "12".
      prodtest_string before("12");
      ASSERT_EQ(entry_set_text_value(e, before), 1);
      prodtest_string value(c.text);
      EXPECT_EQ(entry_set_text_value(e, value), c.expected) << c.text;
      EXPECT_EQ(prodtest_text(entry_get_text_data_value_ref(e)), c.expected ? c.text : "12");
    }
    // Its own value handed back changes nothing.
    EXPECT_EQ(entry_set_text_value(e, entry_get_text_data_value_ref(e)), 1);
  }
  prodtest_string value("a");
  EXPECT_EQ(entry_set_text_value(keep(entry_object_create()), value), 0);
  EXPECT_EQ(entry_set_text_value(0, value), 0);
}

TEST_F(EntryTest, AConcealedValueLeavesNothingBehindInItsArray) {
  const entry_object_t e = concealed_entry("pin", 256);
  prodtest_string secret(std::string(200, 's')), shorter("ab");
  ASSERT_EQ(entry_set_text_value(e, secret), 1);
  ASSERT_EQ(entry_set_text_value(e, shorter), 1);
  const ustring_object_t value = entry_get_text_data_value_ref(e);
  // The array keeps room for the longest value; past the new value it holds zeros.
  ASSERT_EQ(ustring_get_min_capacity(value), 256);
  uint32_t* items = nullptr;
  // Growing the length to the full capacity brings the slots past "ab" into view. Slots 2 to 199
  // held the longer secret before.
  ASSERT_EQ(ustring_resize_for_write(value, 256, &items), 1);
  EXPECT_EQ(items[0], uint32_t{'a'});
  EXPECT_EQ(items[1], uint32_t{'b'});
  for (int i = 2; i < 256; ++i) ASSERT_EQ(items[i], 0u) << i;
  // Puts the length back to 2, so the entry holds "ab" again.
  ASSERT_EQ(ustring_resize_for_write(value, 2, &items), 1);

  // The wipe itself, on a string whose array outgrew its length.
  prodtest_string s(std::string(70, 'x'));
  // Room for 96 with only "yz" as the text: a wipe that went by the length would clear two slots
  // and miss whatever the 70 letters left behind.
  ASSERT_EQ(ustring_set_min_capacity(s, 96), 1);
  xmltest_set(s, "yz");
  ASSERT_EQ(entry_wipe_string(s), 1);
  EXPECT_EQ(ustring_length(s), 0);
  ASSERT_EQ(ustring_resize_for_write(s, 96, &items), 1);
  for (int i = 0; i < 96; ++i) ASSERT_EQ(items[i], 0u) << i;
  EXPECT_EQ(entry_wipe_string(0), 0);
}

TEST_F(EntryTest, CopiesAreDeepAndAnEmptySourceClears) {
  for (const bool concealed : {false, true}) {
    const entry_object_t source = concealed ? concealed_entry("pin", 6) : text_entry("name", 9, "Ann");
    prodtest_string value("Bob");
    ASSERT_EQ(entry_set_text_value(source, value), 1);
    const std::string expected = describe(source);
    const entry_object_t target = keep(entry_object_create());
    ASSERT_EQ(entry_full_copy(target, source), 1);
    EXPECT_EQ(entry_full_copy(target, target), 1);
    // Destroyed before the target is read, so a string shared between the two would show.
    ASSERT_EQ(entry_object_destroy(source), 1);
    EXPECT_EQ(describe(target), expected);
    EXPECT_NE(entry_get_text_data_value_ref(target), 0u);

    // An uninitialised source clears the target.
    const entry_object_t empty = keep(entry_object_create());
    ASSERT_EQ(entry_full_copy(target, empty), 1);
    EXPECT_EQ(describe(target), "empty");
    EXPECT_EQ(entry_get_common_data_key_ref(target), 0u);
  }
  EXPECT_EQ(entry_full_copy(0, keep(entry_object_create())), 0);
}

TEST_F(EntryTest, ClearGoesBackToNoType) {
  const entry_object_t e = text_entry("name", 9, "Ann");
  ASSERT_EQ(entry_clear(e), 1);
  EXPECT_EQ(entry_is_initialized(e), 0);
  EXPECT_EQ(entry_get_text_data_value_ref(e), 0u);
  EXPECT_EQ(entry_get_text_data_preset_ref(e), 0u);
  EXPECT_EQ(entry_clear(0), 0);
  // Clearing drops the contents but not the object; the handle stays valid.
  EXPECT_EQ(entry_object_is(e), 1);
  EXPECT_EQ(entry_object_is(0), 0);
}

TEST_F(EntryTest, AllocationFailuresLeaveTheEntryAsItWas) {
  const entry_object_t source = text_entry("name", 9, "Ann");
  prodtest_string value("Bob");
  ASSERT_EQ(entry_set_text_value(source, value), 1);
  const std::string expected = describe(source);
  // Differs from the source in type, key and maximum, so a half-finished copy cannot look like the
  // old state.
  const entry_object_t target = concealed_entry("old", 3);
  const std::string before = describe(target);
  // Fails the first allocation, then the second, and so on until a copy gets through. If a copy
  // made three allocations, rounds 1 to 3 would fail and round 4 would succeed with its failure
  // still pending.
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    const int copied = entry_full_copy(target, source);
    const bool fired = !callmem_test_fail_pending();
    // Disarmed before describe runs, since a failure still pending could otherwise hit the strings
    // it creates.
    callmem_test_fail_nth(0);
    if (copied) {
      // A copy that reports success must not have met a failed allocation on the way.
      EXPECT_FALSE(fired) << n;
      EXPECT_EQ(describe(target), expected);
      break;
    }
    EXPECT_EQ(describe(target), before) << n;
  }
}

}  // namespace
