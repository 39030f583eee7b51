// The units the registry tests stand on.
#pragma once

#include <gtest/gtest.h>

#include "ctxlib/ctxlib.h"
#include "testkit.h"

class ctxlib_test : public ::testing::Test {
 protected:
  testkit_units units_{TESTKIT_SPINE, TESTKIT_UNIT(ctxlib)};
  uint64_t baseline_ = 0;
  void SetUp() override {
    ASSERT_TRUE(units_.ok());
    // Each registry keeps its rows' generations (a byte a row) until landing;
    // one row of each makes them before the baseline is read.
    int32_t h = 0, id = 0;
    ASSERT_EQ(ctxlib_context_create(1, 0, nullptr, &h), 1);
    ASSERT_EQ(ctxlib_context_acquire(h), 1);
    ASSERT_EQ(ctxlib_context_destroy(h), 1);
    ASSERT_EQ(ctxlib_mempool_create(&id), 1);
    ASSERT_EQ(ctxlib_mempool_destroy(id), 1);
    baseline_ = testkit_heap_bytes();
  }
};
