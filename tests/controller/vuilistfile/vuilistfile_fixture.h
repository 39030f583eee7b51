// The list file's own tests: a state opened on a fresh output folder, closed
// at teardown.
#pragma once

#include "vuilistfile/vuilistfile.h"
#include "vuilists_fixture.h"

class vuilistfile_test : public vuilists_test {
 protected:
  vuilistfile_test() : vuilists_test({VUILISTS_UNITS}) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(vuilists_test::SetUp());
    ASSERT_EQ(vuilistfile_open_folder(&state_), 1);
  }
  void TearDown() override {
    vuilistfile_close(&state_);
    vuilists_test::TearDown();
  }

  vuilistfile_state_t state_{};
};
