// The library's whole run as a client without a screen drives it: start,
// the first turn, quit and the shutdown handshake, stop, no pool left, and
// finalisation.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "headless_fixture.h"
#include "testkit.h"

namespace {

// The first turn's commands: the first queue, then the second, which opens
// with the pictures of the first storing (about, the site windows' resources).
const std::vector<int32_t> first_turn_commands = {
    ZPRT_UI_ZSITES_COMMAND_UPDATE_LANGUAGE,        ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE,
    ZPRT_UI_PASTILLE_COMMAND_UPDATE_LANGUAGE,      ZPRT_UI_PASTILLE_COMMAND_OPEN,
    ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE,         ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE,
    ZPRT_UI_ZSITES_COMMAND_UPDATE_RESOURCE_IMAGES, ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE,
    ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE,        ZPRT_UI_ENTRY_COMMAND_UPDATE_LANGUAGE,
    ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE,    ZPRT_UI_RECENTS_COMMAND_UPDATE_LANGUAGE,
    ZPRT_UI_RECENTS_COMMAND_UPDATE_MENU,           ZPRT_UI_FAVORITES_COMMAND_UPDATE_LANGUAGE,
    ZPRT_UI_FAVORITES_COMMAND_UPDATE_MENU,         ZPRT_UI_PASTILLE_COMMAND_SHOW};

TEST_F(Headless, FirstTurnQueuesEveryAreasFirstCommandsInOrder) {
  headless::client c;
  ASSERT_TRUE(c.ok()) << c.failures().front();
  ASSERT_EQ(run(c), 200);
  EXPECT_TRUE(c.failures().empty()) << c.failures().front();
  EXPECT_EQ(c.last_kinds(), first_turn_commands);
  // The font pack was found: no shutdown error was raised.
  EXPECT_TRUE(c.error_texts().empty()) << c.error_texts().front();
  EXPECT_TRUE(std::filesystem::is_directory(out_ + "/config"));

  // A second run event is refused and leaves the turn open for its event.
  headless::gui again;
  int32_t refused = 0;
  const int32_t status = c.turn([&](int32_t h) {
    zprt_controller_event_run_report(h, &again.record, &refused);
    const message_record timeout{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
    int32_t s = 0;
    zprt_controller_event_interactive_state_timeout_report(h, &timeout, &s);
    return s;
  });
  EXPECT_EQ(refused, 201101010);
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(c.failures().empty()) << c.failures().front();
  EXPECT_TRUE(quit_and_shut_down(c));
  int32_t stopped = 0;
  EXPECT_EQ(c.stop(&stopped), 1);
}

TEST_F(Headless, QuitEndsTheRunWithThePastilleCloseThenTheShutdownLast) {
  headless::client c;
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(run(c), 200);
  ASSERT_TRUE(quit_and_shut_down(c)) << (c.failures().empty() ? "no shutdown" : c.failures().front());
  const std::vector<int32_t>& kinds = c.all_kinds();
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(std::vector<int32_t>(kinds.end() - 2, kinds.end()),
            (std::vector<int32_t>{ZPRT_UI_PASTILLE_COMMAND_CLOSE, ZPRT_CONTROLLER_COMMAND_SHUTDOWN}));
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), ZPRT_CONTROLLER_COMMAND_SHUTDOWN), 1);
  EXPECT_EQ(c.last_delay(), -1);

  // Shut down: no more turn; stop is allowed and leaves no pool.
  int32_t status = 0;
  EXPECT_EQ(zprt_controller_sync_enter(c.handle(), 10, &status), 0);
  EXPECT_EQ(c.stop(&status), 1);
  EXPECT_EQ(status, 200);
  int32_t bytes = -1, pools = -1;
  EXPECT_EQ(zprt_library_get_unfreed_arguments(&bytes, &pools, &status), 1);
  EXPECT_EQ(pools, 0);
  EXPECT_EQ(bytes, 0);
}

TEST_F(Headless, StopIsRefusedInTheMiddleOfARunAndTheLibraryLandsAfterAStop) {
  headless::client c;
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(run(c), 200);
  int32_t status = 0;
  EXPECT_EQ(c.stop(&status), 0);
  ASSERT_TRUE(quit_and_shut_down(c));
  EXPECT_EQ(c.stop(&status), 1);

  EXPECT_EQ(zprt_library_finalize(), 1);
  initialised_ = false;
  int32_t state = 0, init_error = 0, final_error = 0;
  EXPECT_EQ(zprt_library_get_state(&state, &init_error, &final_error), 1);
  EXPECT_EQ(final_error, 102000002);
  // Landed, it takes off again for the next client.
  ASSERT_EQ(zprt_library_initialize(9, ZPRT_INTERFACE_VERSION), 1);
  initialised_ = true;
}

}  // namespace

namespace {

// How many threads the kernel lists that `before` did not.
int threads_since(const std::vector<long>& before) {
  const std::vector<long> now = testkit_thread_ids();
  return static_cast<int>(std::count_if(now.begin(), now.end(), [&](long id) {
    return std::find(before.begin(), before.end(), id) == before.end();
  }));
}

// Waits, within a bound, for no thread but those of `before` (the kernel may
// still list a joined one).
int threads_since_once_reaped(const std::vector<long>& before) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int n = threads_since(before);
  for (; n > 0 && std::chrono::steady_clock::now() < limit; n = threads_since(before))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return n;
}

// A client that leaves without stopping its controller: finalising still
// ends the controller's worker threads before the units beneath them land.
TEST_F(Headless, FinalisingAControllerNeverStoppedEndsItsWorkerThreads) {
  const std::vector<long> before = testkit_thread_ids();
  headless::client c;
  ASSERT_TRUE(c.ok());
  ASSERT_EQ(run(c), 200);
  EXPECT_GE(threads_since(before), 10);
  EXPECT_EQ(zprt_library_finalize(), 1);
  initialised_ = false;
  EXPECT_EQ(threads_since_once_reaped(before), 0);
}

}  // namespace
