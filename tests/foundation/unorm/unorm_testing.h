// Shared by the normalisation tests: the units to take off and list helpers.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "hash/hash.h"
#include "nlist/nlist.h"
#include "testkit.h"
#include "unorm/unorm.h"

using codes = std::vector<int32_t>;
using unorm_operation = int (*)(nlist_int32_object_t, nlist_int32_object_t);

#define UNORM_TEST_UNITS TESTKIT_SPINE, TESTKIT_UNIT(nlist), TESTKIT_UNIT(hash), TESTKIT_UNIT(unorm)

// Fixture that owns one input and one output list, which run() reuses from call to call.
class UnormTest : public ::testing::Test {
 protected:
  testkit_units units_{UNORM_TEST_UNITS};
  uint64_t baseline_ = 0;
  nlist_int32_object_t in_ = 0, out_ = 0;

  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Taken before the lists exist, so the comparison in TearDown covers them too.
    baseline_ = testkit_heap_bytes();
    in_ = nlist_int32_object_create();
    out_ = nlist_int32_object_create();
    ASSERT_NE(in_, 0u);
    ASSERT_NE(out_, 0u);
  }
  void TearDown() override {
    // Disarms an allocation failure that a test may have left set, before the lists are destroyed.
    callmem_test_fail_nth(0);
    EXPECT_EQ(nlist_int32_object_destroy(in_), 1);
    EXPECT_EQ(nlist_int32_object_destroy(out_), 1);
    EXPECT_EQ(testkit_heap_bytes(), baseline_);
  }

  static void fill(nlist_int32_object_t list, const codes& items) {
    nlist_int32_clear(list);
    // A failed ASSERT leaves only fill(); the caller carries on.
    for (int32_t c : items) ASSERT_GE(nlist_int32_add(list, c), 0);
  }
  // Returns a copy, so the result outlives the next clear of the list. nfkd() relies on this when
  // it feeds one result into a second run.
  static codes items_of(nlist_int32_object_t list) {
    uint32_t n = 0;
    const int32_t* p = nlist_int32_get_data(list, &n);
    return codes(p, p + n);
  }
  // Runs `op` on `input`; the result, or {-1} when the operation refused.
  codes run(unorm_operation op, const codes& input) {
    fill(in_, input);
    nlist_int32_clear(out_);
    if (op(out_, in_) != 1) {
      EXPECT_EQ(nlist_int32_get_count(out_), 0);  // a failure leaves the output empty
      return {-1};
    }
    return items_of(out_);
  }
};
