/*
 * Tests a decimal parser, a fixed-capacity set of key and value strings, and the wiping of secret
 * values. The fixture records the heap size once the units are up, and TearDown expects that
 * figure again, so a string or set left undestroyed fails its test. The wiping test also watches
 * blocks returned to the heap for a piece of the secret. The last test fails each allocation of a
 * set's creation in turn.
 */
#include <gtest/gtest.h>

#include <string>

#include "release_watch.h"
#include "ucsrtoolbox/ucsrtoolbox.h"
#include "xmltest.h"

namespace {

// SetUp measures after units_ is constructed, and TearDown compares before units_ is destroyed, so
// the units' own memory is on both sides of the comparison.
class UcsrtoolboxTest : public ::testing::Test {
 protected:
  testkit_units units_{XMLTEST_BASE, TESTKIT_UNIT(ucsrtoolbox)};
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    heap_ = testkit_heap_bytes();
  }
  void TearDown() override { EXPECT_EQ(testkit_heap_bytes(), heap_); }
  uint64_t heap_ = 0;
};

struct numeric_case {
  const char* text;
  int32_t min, max, minus;
  int ok;
  int32_t value;
};

// min and max bound the count of digits, not the value: 65535 passes with 1 to 5 because it has
// five digits. The sign is not counted, so -2147483647 fits a maximum of 10. With a minimum of 0,
// an empty text or a lone minus reads as 0. A maximum of 11, a negative minimum or a minimum above
// the maximum refuses any text tried.
TEST_F(UcsrtoolboxTest, DecimalParser) {
  const numeric_case cases[] = {
      {"65535", 1, 5, 1, 1, 65535},
      {"-5", 1, 5, 1, 1, -5},
      {"0", 1, 5, 1, 1, 0},
      {"-0", 1, 5, 1, 1, 0},
      {"00", 1, 5, 1, 0, 0},
      {"007", 1, 5, 1, 0, 0},
      {"+5", 1, 5, 1, 0, 0},
      {"123456", 1, 5, 1, 0, 0},
      {"", 1, 5, 1, 0, 0},
      {"", 0, 5, 1, 1, 0},
      {"-", 0, 5, 1, 1, 0},
      {"-", 1, 5, 1, 0, 0},
      {"-5", 1, 5, 0, 0, 0},
      {"0", 2, 5, 0, 0, 0},
      {"12", 3, 5, 0, 0, 0},
      {"1 2", 1, 5, 0, 0, 0},
      {"2147483647", 1, 10, 0, 1, 2147483647},
      {"-2147483647", 1, 10, 1, 1, -2147483647},
      // Ten digits above the 32-bit range are refused, not wrapped.
      {"2147483648", 1, 10, 0, 0, 0},
      {"9999999999", 1, 10, 1, 0, 0},
      {"4294967297", 1, 10, 0, 0, 0},
      {"12", 1, 11, 0, 0, 0},
      {"12", 3, 2, 0, 0, 0},
      {"12", -1, 2, 0, 0, 0},
  };
  for (const numeric_case& c : cases) {
    const ustring_object_t s = xmltest_string(c.text);
    // No row expects 77, so finding it afterwards proves that a refused text left the output
    // alone.
    int32_t value = 77;
    EXPECT_EQ(ucsrtoolbox_is_numeric(s, c.min, c.max, c.minus, &value), c.ok)
        << c.text << " " << c.min << ".." << c.max << " minus " << c.minus;
    EXPECT_EQ(value, c.ok ? c.value : 77) << c.text;
    ustring_object_destroy(s);
  }
  const ustring_object_t s = xmltest_string("1");
  EXPECT_EQ(ucsrtoolbox_is_numeric(s, 1, 5, 0, nullptr), 0);
  EXPECT_EQ(ucsrtoolbox_is_numeric(0, 1, 5, 0, nullptr), 0);
  ustring_object_destroy(s);
}

TEST_F(UcsrtoolboxTest, FieldSetLifeCycle) {
  // Sizes 0 and 17 are refused and 16 is accepted below, which fixes the upper end of the capacity
  // range.
  EXPECT_EQ(ucsrtoolbox_fieldset_create(0), nullptr);
  EXPECT_EQ(ucsrtoolbox_fieldset_create(17), nullptr);
  EXPECT_EQ(ucsrtoolbox_fieldset_destroy(nullptr), 0);
  EXPECT_EQ(ucsrtoolbox_fieldset_clear(nullptr), 0);
  ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(16);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->used, 0u);
  EXPECT_EQ(set->capacity, 16u);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_TRUE(ustring_is_empty(set->items[i].key));
    EXPECT_TRUE(ustring_is_empty(set->items[i].value));
  }
  ustring_from_string(set->items[3].key, "port", 0);
  ustring_from_string(set->items[3].value, "80", 0);
  set->items[3].value_kind = ucsrtoolbox_value_integer;
  set->items[3].value_int = 80;
  // Only slot 3 is filled, yet used must be 4 for it to count as in use. Clearing has to reset its
  // kind and number as well as its strings.
  set->used = 4;
  EXPECT_EQ(ucsrtoolbox_fieldset_clear(set), 1);
  EXPECT_EQ(set->used, 0u);
  EXPECT_EQ(set->capacity, 16u);
  EXPECT_TRUE(ustring_is_empty(set->items[3].key));
  EXPECT_TRUE(ustring_is_empty(set->items[3].value));
  EXPECT_EQ(set->items[3].value_kind, 0);
  EXPECT_EQ(set->items[3].value_int, 0);
  EXPECT_EQ(ucsrtoolbox_fieldset_destroy(set), 1);
}

// A wiped value is empty; empty strings and bad handles are let be.
TEST_F(UcsrtoolboxTest, WipesAValue) {
  for (const char* text : {"secret password", "p", ""}) {
    const ustring_object_t value = xmltest_string(text);
    ucsrtoolbox_wipe_value(value);
    EXPECT_EQ(ustring_length(value), 0) << text;
    // Wiping empties the string but keeps the handle alive, so the caller still has to destroy it.
    EXPECT_EQ(ustring_object_is(value), 1) << text;
    ustring_object_destroy(value);
  }
  ucsrtoolbox_wipe_value(0);
  EXPECT_EQ(testkit_heap_bytes(), heap_);
}

// What the heap gets back from a wiped value holds nothing of the secret,
// the spare capacity past its length included (a value shortened in place
// keeps its longer past there), and a field set wipes every value it empties
// or frees, also one past its used count (a fill that failed midway).
TEST_F(UcsrtoolboxTest, NoCopyOfASecretValueGoesBackToTheHeap) {
  const std::string secret = "p4bc-Jm3jO9uX2jQ2tJ0zW3lB2oW5iN6cS4aI";
  const testkit_release_watch watch(testkit_release_watch::forms("Kx9rT4vQ2mZ8pL6w"));
  // Reserving 64 leaves room for all 37 characters. A kept count above 0 then copies the value's
  // own first characters onto itself: with 3, the length is 3 while the watched piece, which
  // starts at the sixth character, can remain only past the end.
  auto fill = [&](ustring_object_t value, int32_t kept) {
    ASSERT_EQ(ustring_set_min_capacity(value, 64), 1);
    ASSERT_EQ(ustring_from_string(value, secret.c_str(), 0), 1);
    if (kept > 0) {
      ASSERT_EQ(ustring_copy(value, value, 1, kept), 1);
    }
  };
  for (const int32_t kept : {0, 3}) {
    const ustring_object_t value = ustring_object_create();
    ASSERT_NO_FATAL_FAILURE(fill(value, kept));
    // Counted after the fill, so blocks released while building the value do not blur the result.
    const int before = watch.holding(1);
    ucsrtoolbox_wipe_value(value);
    EXPECT_EQ(ustring_length(value), 0);
    EXPECT_EQ(ustring_object_is(value), 1);
    ustring_object_destroy(value);
    EXPECT_EQ(watch.holding(1), before) << kept << " kept: a wiped value went back to the heap holding the secret";
  }
  for (const bool clear : {true, false}) {
    ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(3);
    ASSERT_NE(set, nullptr);
    // Slot 0 keeps the whole secret, slot 1 one character and slot 2 two, so full and shortened
    // values are both covered.
    for (uint32_t i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(fill(set->items[i].value, static_cast<int32_t>(i)));
    set->used = 2;
    const int before = watch.holding(1);
    // The second pass skips the clear, so destroying the set must do the wiping alone.
    if (clear) {
      EXPECT_EQ(ucsrtoolbox_fieldset_clear(set), 1);
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(ustring_length(set->items[i].value), 0) << i;
    }
    EXPECT_EQ(ucsrtoolbox_fieldset_destroy(set), 1);
    EXPECT_EQ(watch.holding(1), before) << (clear ? "cleared" : "destroyed") << ": a field value went back unwiped";
  }
  // Equal counts would prove nothing if the watch had seen no releases at all.
  EXPECT_GT(watch.released(), 0);
}

TEST_F(UcsrtoolboxTest, FieldSetCreationUnderAllocationFailures) {
  // Each round fails one later allocation. The loop ends at the first n beyond the last
  // allocation, where the failure stays pending and creation must succeed.
  for (uint32_t n = 1;; ++n) {
    callmem_test_fail_nth(n);
    ucsrtoolbox_fieldset_t* set = ucsrtoolbox_fieldset_create(4);
    // Read before the next call disarms the failure, or it could not tell whether the failure was
    // met.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (!fired) {
      ASSERT_NE(set, nullptr);
      ucsrtoolbox_fieldset_destroy(set);
      break;
    }
    EXPECT_EQ(set, nullptr) << n;
    EXPECT_EQ(testkit_heap_bytes(), heap_) << n;
  }
}

}  // namespace
