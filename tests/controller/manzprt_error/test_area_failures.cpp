// The manager's handling of an area's refusals: a refused event empties the
// three queues like any failed event, and a refused pop answers the dialog's
// own code rather than the catch-all.
#include "error_fixture.h"

namespace {

// Checks two kinds of refusal by the built recents and favourites areas: events sent through the
// exported reports and pops of commands pushed straight onto the manager. Both tests start with
// the two dialogs closed, which is what makes the cancels, the show, the hide and the recents
// close wrong. The about area is not built here, so its close is refused as well.
class AreaFailures : public ErrorDialogTest {
 protected:
  void SetUp() override {
    ErrorDialogTest::SetUp();
    wire(manzprt_area_recents);
    wire(manzprt_area_favorites);
    // The base SetUp already started a controller, with the error area alone built; the new one
    // starts with both list modules in place.
    restart();
  }
};

TEST_F(AreaFailures, ARefusedAreaEventEmptiesTheQueues) {
  run();
  struct row {
    const char* name;
    int32_t (*report)(int32_t handle);
    int32_t status;
  };
  const row rows[] = {
      {"recents cancel while closed",
       [](int32_t h) {
         const message_record r{ZPRT_UI_RECENTS_EVENT_CANCEL};
         int32_t status = 0;
         zprt_ui_recents_event_cancel_report(h, &r, &status);
         return status;
       },
       412101009},
      {"favourites cancel while closed",
       [](int32_t h) {
         const message_record r{ZPRT_UI_FAVORITES_EVENT_CANCEL};
         int32_t status = 0;
         zprt_ui_favorites_event_cancel_report(h, &r, &status);
         return status;
       },
       413101009},
      {"about close of an area not built",
       [](int32_t h) {
         const message_record r{ZPRT_UI_ABOUT_EVENT_CLOSE};
         int32_t status = 0;
         zprt_ui_about_event_close_report(h, &r, &status);
         return status;
       },
       402101009},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(enter(), 200);
    // Queues something to lose: without this raise the empty drain below would prove nothing.
    ASSERT_EQ(internal_manzprt_ui_error_raise_error_zpuit(manager(), 103, 0), 1);
    EXPECT_EQ(r.report(h_), r.status);
    // The refused event leaves the turn open, and this accepted one lets the drain leave it, so
    // that the next row can enter.
    EXPECT_EQ(timeout(), 200);
    EXPECT_EQ(drain_texts(), std::vector<popped>{});
  }
}

TEST_F(AreaFailures, ARefusedListPopAnswersItsOwnCode) {
  struct row {
    const char* name;
    // The same command in two numberings: `library` is pushed on the manager, `public_kind` is
    // what the exported interface then reports.
    int32_t library, public_kind, status;
  };
  const row rows[] = {
      {"recents close while closed", 2201063, ZPRT_UI_RECENTS_COMMAND_CLOSE, 412202207},
      {"recents show while closed", 2201061, ZPRT_UI_RECENTS_COMMAND_SHOW, 412206207},
      {"favourites hide while closed", 2201047, ZPRT_UI_FAVORITES_COMMAND_HIDE, 413207207},
      {"favourites open while closed", 2201044, ZPRT_UI_FAVORITES_COMMAND_OPEN, 200},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // A row stops with its turn still open, so the next one needs a new controller.
    restart();
    run();
    ASSERT_EQ(enter(), 200);
    ASSERT_EQ(manzprt_push(manager(), r.library, 0), 1);
    ASSERT_EQ(timeout(), 200);
    ASSERT_EQ(next(), r.public_kind);
    popped p;
    // The favourites open is the counter-case: a closed dialog accepts it with 200, so the
    // refusals come from the dialog's state and not from pushing by hand.
    EXPECT_EQ(pop(r.public_kind, &p), r.status);
  }
}

}  // namespace
