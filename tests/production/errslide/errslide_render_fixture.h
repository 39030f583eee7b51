// A fixture for the tests that read error pages as the slide task does: the
// units up to the slide document manager over the player's font pack, the
// two pages a builder writes into, and a manager; at the end nothing may be
// left on the heap at landing. Used by the error-slide render test and the
// text resources' memory test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "errslide_test.h"
#include "manzsdl_testing.h"

class ErrslidePagesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    units_ = std::make_unique<testkit_units>(
        std::initializer_list<testkit_unit>{MANZSDL_TEST_UNITS, TESTKIT_UNIT(errslide)});
    ASSERT_TRUE(units_->ok());
    srvrootpaths_paths_t paths{};
    paths.path[0] = ERRSLIDE_RESOURCE_DIR;
    ASSERT_EQ(srvrootpaths_setup(&paths), 1);
    pages_[0] = mstring_object_create();
    pages_[1] = mstring_object_create();
    manager_ = manzsdl_object_create();
    ASSERT_NE(manager_, 0u);
  }
  void TearDown() override {
    callmem_test_fail_nth(0);
    manzsdl_object_destroy(manager_);
    for (mstring_object_t p : pages_) mstring_object_destroy(p);
    srvrootpaths_clear();
    units_.reset();
    EXPECT_EQ(callmem_get_leaked_blocks_at_landing(), 0u);
  }

  std::unique_ptr<testkit_units> units_;
  // The message page and the details page.
  mstring_object_t pages_[2] = {};
  manzsdl_object_t manager_ = 0;
};
