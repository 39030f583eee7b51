// The library initialised for one test, with ZIVARON_RESDIR on the build's
// resources and ZIVARON_OUTDIR on a fresh folder holding the demo site and
// its test configuration; at the end no argument pool may be left and the
// library must land.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "headless_client.h"

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zprt-headless-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    out_ = pattern;
    std::error_code error;
    std::filesystem::copy(ZPRT_HEADLESS_SITE, out_, std::filesystem::copy_options::recursive, error);
    ASSERT_FALSE(error) << error.message();
    setenv("ZIVARON_RESDIR", ZPRT_HEADLESS_RESOURCES, 1);
    setenv("ZIVARON_OUTDIR", out_.c_str(), 1);
    ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
    initialised_ = true;
  }

  void TearDown() override {
    if (initialised_) {
      int32_t bytes = -1, pools = -1, status = 0;
      EXPECT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 1);
      EXPECT_EQ(pools, 0);
      EXPECT_EQ(bytes, 0);
      EXPECT_EQ(zprt_library_finalize(), 1);
    }
    std::error_code ignored;
    if (!out_.empty()) std::filesystem::remove_all(out_, ignored);
  }

  // The first turn with the run event.
  static int32_t run(headless::client& c, int32_t slide_format = 3003007) {
    headless::gui g(slide_format);
    return c.turn([&](int32_t h) {
      int32_t status = 0;
      zprt_controller_event_run_report(h, &g.record, &status);
      return status;
    });
  }

  static int32_t quit(headless::client& c) {
    return c.turn([](int32_t h) {
      const message_record quit{ZPRT_CONTROLLER_EVENT_QUIT};
      int32_t status = 0;
      zprt_controller_event_quit_report(h, &quit, &status);
      return status;
    });
  }

  // Quit, then turns until the controller's shutdown command is popped.
  static bool quit_and_shut_down(headless::client& c) {
    if (quit(c) != 200) return false;
    return c.wait_until([&] { return c.popped(ZPRT_CONTROLLER_COMMAND_SHUTDOWN); }, 30);
  }

  std::string out_;
  bool initialised_ = false;
};
