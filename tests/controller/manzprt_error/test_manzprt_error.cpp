// The error dialog through the manager and the exported interface: the three
// raises, what the client receives, the close event (which ends the player
// after a shutdown error), show all / hide all and the failing raises.
#include <filesystem>
#include <fstream>

#include "callmem/callmem.h"
#include "error_fixture.h"

namespace {

// Plays whole turns against the error dialog: a raise on the manager, a timeout event, then the
// popped commands compared as an exact list with their texts. The dialog's state object is read
// beside them, because opened, visible and shutdown flag change separately. Tests that raise their
// own errors call run() first, so that the language command of the first turn stays out of later
// lists. A close needs a dialog whose show was already popped, hence a full turn() before it.
const std::string link = "https://forum.zivaron.example/";
const std::string too_many = "Error: Too many Zivaron sites are open.";
const std::string invalid = "Error: The Zivaron Address is invalid.";

// The caller owns the string and destroys it after the raise.
ustring_object_t make_text(const std::string& text) {
  const ustring_object_t s = ustring_object_create();
  ustring_from_string(s, text.c_str(), 0);
  return s;
}

using ErrorDialog = ErrorDialogTest;

TEST_F(ErrorDialog, TheRunSendsTheTextsAndNoErrorWithoutOne) {
  // The second text is the error's message, empty here; a fault found during the run fills it, as
  // the last test shows.
  EXPECT_EQ(run(), (std::vector<popped>{{pub_error_language, {"ERROR", "", "", "Close"}}}));
  EXPECT_EQ(vuierror_error_raised(state()), 0);
}

TEST_F(ErrorDialog, EachRaiseGivesItsTextAndLink) {
  run();
  struct row {
    const char* name;
    std::function<int(manzprt_object_t)> raise;
    std::string message, link;
    // Expected shutdown flag: the fixed text sets it by itself, while the message raise takes it
    // as its last argument.
    int shutdown;
  };
  const row rows[] = {
      {"label", [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0); }, too_many,
       "", 0},
      {"label with link", [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_zpuit(m, 304, 1); },
       invalid, link, 0},
      {"message with link",
       [](manzprt_object_t m) {
         const ustring_object_t s = make_text("Lookup failed.");
         const int ok = internal_manzprt_ui_error_raise_error_message(m, s, 1, 0);
         // Destroyed before the commands are popped, yet the row expects the text: the raise must
         // not depend on the caller's string afterwards.
         ustring_object_destroy(s);
         return ok;
       },
       "Lookup failed.", link, 0},
      {"fixed text", [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_string(m, "Fatal."); },
       "Fatal.", "", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    int raised = 0;
    // No row closes the dialog, so from the second on it is already visible; a raise still sends
    // both commands, unlike show all.
    EXPECT_EQ(turn([&](manzprt_object_t m) { raised = r.raise(m); }),
              (std::vector<popped>{{pub_error_raise, {r.message, r.link}}, {pub_error_show, {}}}));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(vuierror_is_shutdown_error(state()), r.shutdown);
    EXPECT_EQ(vuierror_is_visible(state()), 1);
    EXPECT_EQ(vuierror_is_opened(state()), 1);
  }
}

TEST_F(ErrorDialog, TwoRaisesInATurnReachTheClientOnceWithTheSecondText) {
  run();
  // The first raise has no link and the second has one, so the expected pair shows text and link
  // replaced together.
  EXPECT_EQ(turn([](manzprt_object_t m) {
              EXPECT_EQ(internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0), 1);
              EXPECT_EQ(internal_manzprt_ui_error_raise_error_zpuit(m, 304, 1), 1);
            }),
            (std::vector<popped>{{pub_error_raise, {invalid, link}}, {pub_error_show, {}}}));
}

TEST_F(ErrorDialog, ClosingAnErrorHidesItAndLeavesThePlayerRunning) {
  run();
  turn([](manzprt_object_t m) { internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0); });
  ASSERT_EQ(enter(), 200);
  EXPECT_EQ(close_error(), 200);
  // The event itself clears opened, before the hide is popped; visible is checked after the drain.
  EXPECT_EQ(vuierror_is_opened(state()), 0);
  EXPECT_EQ(drain_texts(), (std::vector<popped>{{pub_error_hide, {}}}));
  EXPECT_EQ(vuierror_is_visible(state()), 0);
  EXPECT_EQ(manzprt_get_phase(manager()), manzprt_phase_running);
}

// The areas' shutdown steps in the order they ran (the error dialog's and
// the pastille's stay the real ones).
struct recorded_shutdowns {
  // Static because a module's step is a plain function that receives nothing but the manager, so
  // it has no recorder object to write to.
  static inline std::vector<manzprt_area> order;
  // One instance per area, which is how a step knows whose shutdown it stands for.
  template <manzprt_area A>
  static int step(manzprt_object_t) {
    order.push_back(A);
    return 1;
  }
  // The modules are static so that the pointers handed to the manager stay valid after the
  // recorder object is gone. Only the shutdown step is set; the other members keep their defaults.
  static constexpr manzprt_area_module_t about{.shutdown = step<manzprt_area_about>};
  static constexpr manzprt_area_module_t access{.shutdown = step<manzprt_area_access>};
  static constexpr manzprt_area_module_t zsites{.shutdown = step<manzprt_area_zsites>};
  static constexpr manzprt_area_module_t entry{.shutdown = step<manzprt_area_entry>};
  static constexpr manzprt_area_module_t viewsource{.shutdown = step<manzprt_area_viewsource>};
  static constexpr manzprt_area_module_t recents{.shutdown = step<manzprt_area_recents>};
  static constexpr manzprt_area_module_t favorites{.shutdown = step<manzprt_area_favorites>};
  recorded_shutdowns() {
    // The list is shared by all recorders, so entries of an earlier one must go.
    order.clear();
    manzprt_test_set_area_module(manzprt_area_about, &about);
    manzprt_test_set_area_module(manzprt_area_access, &access);
    manzprt_test_set_area_module(manzprt_area_zsites, &zsites);
    manzprt_test_set_area_module(manzprt_area_entry, &entry);
    manzprt_test_set_area_module(manzprt_area_viewsource, &viewsource);
    manzprt_test_set_area_module(manzprt_area_recents, &recents);
    manzprt_test_set_area_module(manzprt_area_favorites, &favorites);
  }
};

TEST_F(ErrorDialog, ClosingAShutdownErrorRunsTheWholeShutdownAndEnds) {
  run();
  // Installed on a controller that has already started and run: the shutdown has to look the
  // modules up when it happens for these steps to be recorded.
  recorded_shutdowns steps;
  turn([](manzprt_object_t m) { internal_manzprt_ui_error_raise_error_string(m, "Fatal."); });
  // Raising and showing the error runs no area's shutdown; the close does.
  EXPECT_TRUE(recorded_shutdowns::order.empty());
  ASSERT_EQ(enter(), 200);
  EXPECT_EQ(close_error(), 200);
  // The event moves the phase to shutting down; it becomes shut down once the commands are popped
  // and the turn is left.
  EXPECT_EQ(manzprt_get_phase(manager()), manzprt_phase_shutting_down);
  EXPECT_EQ(recorded_shutdowns::order,
            (std::vector<manzprt_area>{manzprt_area_about, manzprt_area_access, manzprt_area_zsites,
                                       manzprt_area_entry, manzprt_area_viewsource, manzprt_area_recents,
                                       manzprt_area_favorites}));
  // The dialog's hide is queued once although the close and the shutdown
  // step both ask for it; the pastille's beat queues the end.
  EXPECT_EQ(drain_texts(), (std::vector<popped>{{pub_error_hide, {}}, {pub_shutdown, {}}}));
  EXPECT_EQ(manzprt_get_phase(manager()), manzprt_phase_shut_down);
}

// With the pastille built, the player ends by hiding and closing it, then the
// controller's shutdown.
TEST_F(ErrorDialog, AShutdownErrorEndsWithThePastilleClosedThenTheShutdown) {
  wire(manzprt_area_pastille);
  // The pastille must be wired before the controller starts, so the one from SetUp is replaced.
  restart();
  run();
  turn([](manzprt_object_t m) { internal_manzprt_ui_error_raise_error_string(m, "Fatal."); });
  ASSERT_EQ(enter(), 200);
  EXPECT_EQ(close_error(), 200);
  std::vector<int32_t> kinds;
  // Kinds suffice here, since the order of the commands is what matters.
  for (const popped& p : drain_texts()) kinds.push_back(p.kind);
  const std::vector<int32_t> end = {pub_error_hide, ZPRT_UI_PASTILLE_COMMAND_HIDE, ZPRT_UI_PASTILLE_COMMAND_CLOSE,
                                    pub_shutdown};  // pastille hide, close
  EXPECT_EQ(kinds, end);
}

TEST_F(ErrorDialog, ALaterPlainErrorClearsTheShutdownFlag) {
  run();
  // Both raises fall in one turn, and the second overwrites the flag along with the text; the
  // close then sends the hide without the shutdown and the phase stays running.
  turn([](manzprt_object_t m) {
    internal_manzprt_ui_error_raise_error_string(m, "Fatal.");
    internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0);
  });
  EXPECT_EQ(vuierror_is_shutdown_error(state()), 0);
  ASSERT_EQ(enter(), 200);
  EXPECT_EQ(close_error(), 200);
  EXPECT_EQ(drain_texts(), (std::vector<popped>{{pub_error_hide, {}}}));
  EXPECT_EQ(manzprt_get_phase(manager()), manzprt_phase_running);
}

TEST_F(ErrorDialog, CloseWhileHiddenFailsAndEmptiesTheQueues) {
  run();
  ASSERT_EQ(enter(), 200);
  // Raised but not shown yet: the close is refused and the raise is dropped
  // with the rest of the turn's commands.
  ASSERT_EQ(internal_manzprt_ui_error_raise_error_zpuit(manager(), 103, 0), 1);
  // Opening is not enough for a close: the show must have been popped.
  EXPECT_EQ(close_error(), 406101009);
  // 0 is next()'s answer to a failed call, not to an empty queue.
  EXPECT_EQ(next(), 0);  // the failed event leaves the turn open
  EXPECT_EQ(timeout(), 200);
  EXPECT_EQ(drain_texts(), std::vector<popped>{});
  // Closed once shown, a second close finds it hidden.
  turn([](manzprt_object_t m) { internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0); });
  // The first pass closes the shown dialog and its drain pops the hide; the second pass meets the
  // hidden dialog.
  for (int32_t status : {200, 406101009}) {
    ASSERT_EQ(enter(), 200);
    EXPECT_EQ(close_error(), status);
    // After a refusal the turn still waits for an event that succeeds before it can be drained and
    // left.
    if (status != 200) {
      EXPECT_EQ(timeout(), 200);
    }
    drain_texts();
  }
}

TEST_F(ErrorDialog, ShuttingDownACloseOnlyRunsTheBeats) {
  run();
  turn([](manzprt_object_t m) { internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0); });
  ASSERT_EQ(enter(), 200);
  // Set by hand, so no shutdown step has run. The close is accepted but does not touch the dialog:
  // it stays opened, no hide is queued, and the beats queue the end.
  manzprt_set_phase(manager(), manzprt_phase_shutting_down);
  EXPECT_EQ(close_error(), 200);
  EXPECT_EQ(vuierror_is_opened(state()), 1);
  EXPECT_EQ(drain_texts(), (std::vector<popped>{{pub_shutdown, {}}}));
}

TEST_F(ErrorDialog, ShowAllAndHideAllFollowTheDialog) {
  run();
  const manzprt_area_module_t* module = manzprt_get_area_module(manzprt_area_error);
  auto all = [&](bool show) {
    // Both hooks return 1 even when there is nothing to show or hide, so the command list is what
    // tells the cases apart.
    return turn([&](manzprt_object_t m) { EXPECT_EQ((show ? module->show_all : module->hide_all)(m), 1); });
  };
  // Never raised: nothing to show or hide.
  EXPECT_EQ(all(true), std::vector<popped>{});
  EXPECT_EQ(all(false), std::vector<popped>{});
  turn([](manzprt_object_t m) { internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0); });
  EXPECT_EQ(all(true), std::vector<popped>{});  // already visible
  EXPECT_EQ(all(false), (std::vector<popped>{{pub_error_hide, {}}}));
  // Hide all takes away the visibility and keeps the dialog opened, which is what lets a later
  // show all bring it back. The user's close below clears opened, so show all then does nothing.
  EXPECT_EQ(vuierror_is_opened(state()), 1);
  EXPECT_EQ(all(false), std::vector<popped>{});
  EXPECT_EQ(all(true), (std::vector<popped>{{pub_error_show, {}}}));
  // Closed by the user: show all leaves it closed.
  ASSERT_EQ(enter(), 200);
  ASSERT_EQ(close_error(), 200);
  drain_texts();
  EXPECT_EQ(all(true), std::vector<popped>{});
}

TEST_F(ErrorDialog, RefusedRaisesRecordTheirStepAndKeepTheShownError) {
  run();
  // A valid error to be kept: each refused raise below must leave its text in place.
  turn([](manzprt_object_t m) { internal_manzprt_ui_error_raise_error_zpuit(m, 103, 0); });
  struct row {
    const char* name;
    std::function<int(manzprt_object_t)> raise;
    // Internal error code expected after the refusal. It tells which raise refused: 339 for a
    // label, 346 for a fixed text, 344 for a message.
    int32_t location;
  };
  const row rows[] = {
      {"label the table lacks", [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_zpuit(m, 99999, 0); },
       339},
      {"negative label", [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_zpuit(m, -103, 0); },
       339},
      {"null text", [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_string(m, nullptr); }, 346},
      {"empty text", [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_string(m, ""); }, 346},
      {"text not ASCII",
       [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_string(m, "caf\xc3\xa9"); }, 346},
      {"message not a string",
       [](manzprt_object_t m) { return internal_manzprt_ui_error_raise_error_message(m, 0, 0, 0); }, 344},
      {"shutdown flag 2",
       [](manzprt_object_t m) {
         // The string is valid, so the flag outside 0 and 1 is the one reason left for the
         // refusal.
         const ustring_object_t s = make_text("x");
         const int ok = internal_manzprt_ui_error_raise_error_message(m, s, 0, 2);
         ustring_object_destroy(s);
         return ok;
       },
       344},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Neither result of a raise, so a callback that did not run cannot pass for a refusal.
    int raised = -1;
    int32_t location = 0;
    EXPECT_EQ(turn([&](manzprt_object_t m) {
                raised = r.raise(m);
                // Read inside the turn, right after the raise and before turn() sends its timeout
                // event.
                location = interr();
              }),
              std::vector<popped>{});
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(location, r.location);
    ustring_object_t information = vuierror_get_text_information_label(state());
    int32_t length = 0;
    ustring_get_data(information, &length);
    // Comparing lengths is enough to spot a replaced text: the kept one has 39 characters, all
    // ASCII, while the refused "x" has 1.
    EXPECT_EQ(length, static_cast<int32_t>(too_many.size()));
  }
}

// Whatever allocation fails, a fixed-text raise either shows its text as a
// shutdown error or fails with a location recorded: never silently lost.
TEST_F(ErrorDialog, AFixedTextRaiseShortOfMemoryNeverLosesTheError) {
  run();
  bool succeeded = false;
  // Refuses the first allocation, then the second, and so on, until a raise succeeds with no
  // refusal met. If the raise made 5 allocations, n = 6 would end the loop. The bound of 200 stops
  // a raise that never gets there, and the check after the loop reports it.
  for (uint32_t n = 1; n < 200 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(enter(), 200);
    const manzprt_object_t m = manager();
    // A code left by the previous attempt would spoil both checks of interr() below.
    manzprtinterr_clear(manzprt_get_interr(m));
    // Armed just before the raise and disarmed just after, so that no allocation of the turn
    // around it is refused.
    callmem_test_fail_nth(n);
    const int ok = internal_manzprt_ui_error_raise_error_string(m, "Fatal.");
    // Zero pending means the refusal was used up. It must be read before the next call resets the
    // counter.
    const bool fired = callmem_test_fail_pending() == 0;
    callmem_test_fail_nth(0);
    if (ok) {
      EXPECT_EQ(vuierror_is_shutdown_error(state()), 1);
      EXPECT_EQ(interr(), 0);
      // A raise may get over a refused allocation and still succeed; that counts as a success but
      // does not end the search.
      succeeded = !fired;
    } else {
      EXPECT_NE(interr(), 0);
    }
    // Ends the turn whatever the raise did, so that the next attempt can enter.
    ASSERT_EQ(timeout(), 200);
    drain_texts();
  }
  EXPECT_TRUE(succeeded);
}

// The run event's faults of the demonstration configuration go through the
// fixed-text raise: the first turn already shows them.
TEST_F(ErrorDialog, ADemonstrationConfigurationFaultIsShownAtTheRun) {
  // SetUp has already started the controller; the file is still in time because the run event is
  // what reads it.
  std::filesystem::create_directories(folders_.out + "/config");
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // run.
  std::ofstream(folders_.out + "/config/" + manzprt_demo_file_name) << "not xml";
  const std::string message = "configuration-for-demo.xml is not XML file.";
  // The language command already carries the message because the fault is raised before any
  // command is popped; the raise and the show follow it in the same turn.
  EXPECT_EQ(run(), (std::vector<popped>{{pub_error_language, {"ERROR", message, "", "Close"}},
                                        {pub_error_raise, {message, ""}},
                                        {pub_error_show, {}}}));
  EXPECT_EQ(vuierror_is_shutdown_error(state()), 1);
}

}  // namespace
