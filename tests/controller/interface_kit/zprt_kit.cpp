/*
 * Gives each interface test a temporary output folder, stub areas and an initialised library, and
 * afterwards checks that no argument pool is left. The folders are a member of the fixture, so the
 * environment variables are set before SetUp initialises the library. The drain step pops queued
 * commands and stores their pools in pools_; TearDown frees these before it asks for unfreed
 * arguments.
 */
#include "zprt_kit.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

zprt_kit_folders::zprt_kit_folders() {
  char pattern[] = "/tmp/zprt-kit-XXXXXX";
  // mkdtemp writes the chosen name into pattern, so this must be a writable array; on failure out
  // stays empty and SetUp stops the test.
  if (mkdtemp(pattern) != nullptr) out = pattern;
  setenv("ZIVARON_RESDIR", ZPRT_KIT_RESOURCE_DIR, 1);
  setenv("ZIVARON_OUTDIR", out.c_str(), 1);
}

zprt_kit_folders::~zprt_kit_folders() {
  std::error_code ignored;
  if (!out.empty()) std::filesystem::remove_all(out, ignored);
}

void zprt_kit_test::SetUp() {
  ASSERT_FALSE(folders_.out.empty());
  // A built area keeps one state object, which two controllers cannot share,
  // and queues commands of its own: every area is a stub, and tests about an
  // area wire it back.
  for (int a = 0; a < manzprt_area_count; ++a) {
    const auto area = static_cast<manzprt_area>(a);
    manzprt_test_set_area_module(area, manzprt_get_stub_module(area));
  }
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
}

void zprt_kit_test::TearDown() {
  for (int a = 0; a < manzprt_area_count; ++a) manzprt_test_set_area_module(static_cast<manzprt_area>(a), nullptr);
  for (int32_t pool : pools_) EXPECT_EQ(zprt_library_free_allocated_arguments(pool), 1);
  pools_.clear();
  // The -1 values keep a call that writes nothing from passing for zero pools and bytes.
  int32_t bytes = -1, pools = -1, status = 0;
  EXPECT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 1);
  EXPECT_EQ(pools, 0);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(zprt_library_finalize(), 1);
}

// Checks with EXPECT, since the ASSERT macros cannot be used in a function that returns a value.
int32_t zprt_kit_test::start() {
  int32_t handle = 0, status = 0;
  EXPECT_EQ(zprt_controller_start(&handle, &status), 1);
  EXPECT_EQ(status, 200);
  EXPECT_NE(handle, 0);
  return handle;
}

std::vector<int32_t> zprt_kit_test::drain(int32_t handle) {
  std::vector<int32_t> kinds;
  // The bound ends the loop even if a pop leaves its command queued.
  for (int guard = 0; guard < 200; ++guard) {
    int32_t pending = -1, kind = 0, status = 0;
    EXPECT_EQ(zprt_controller_get_next_command(handle, &pending, &kind, &status), 1);
    EXPECT_EQ(status, 200);
    if (pending != 1) break;
    int32_t pool = 0;
    EXPECT_EQ(zprt_kit_pop(handle, kind, &pool), 200) << kind;
    if (pool != 0) pools_.push_back(pool);
    kinds.push_back(kind);
  }
  return kinds;
}

void zprt_kit_test::first_turn(int32_t handle, int32_t encoding, int32_t bitmap_format, int32_t slide_format) {
  int32_t status = 0, delay = 0;
  ASSERT_EQ(zprt_controller_sync_enter(handle, -1, &status), 1);
  zprt_kit_gui gui(encoding, ZPRT_CONTROLLER_EVENT_RUN, bitmap_format, slide_format);
  ASSERT_EQ(zprt_controller_event_run_report(handle, &gui.record, &status), 1) << status;
  // Needed before leaving: sync leave refuses a turn whose commands were not asked for.
  drain(handle);
  ASSERT_EQ(zprt_controller_sync_leave(handle, &delay, &status), 1) << status;
}

int32_t zprt_kit_test::about_close(int32_t handle) {
  const message_record close{ZPRT_UI_ABOUT_EVENT_CLOSE};
  int32_t status = 0;
  zprt_ui_about_event_close_report(handle, &close, &status);
  return status;
}
