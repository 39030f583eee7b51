// The pastille's area through the exported interface: the first turn, the
// menu selections, the placement events, the animation driven by the turn's
// request, and the last commands of a run.
#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "../../foundation/callthrd/runtime_hooks.h"
#include "manzprt/manzprt_pastille.h"
#include "zprt_kit.h"

namespace {

// Public numbers of the commands the tests watch.
constexpr int32_t about_show = ZPRT_UI_ABOUT_COMMAND_SHOW;
constexpr int32_t access_show = ZPRT_UI_ACCESS_COMMAND_SHOW;
constexpr int32_t pastille_close = ZPRT_UI_PASTILLE_COMMAND_CLOSE;
constexpr int32_t pastille_update_image = ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE;
constexpr int32_t pastille_hide = ZPRT_UI_PASTILLE_COMMAND_HIDE;
constexpr int32_t recents_open = ZPRT_UI_RECENTS_COMMAND_OPEN;
constexpr int32_t recents_list = ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST;
constexpr int32_t recents_show = ZPRT_UI_RECENTS_COMMAND_SHOW;
constexpr int32_t recents_hide = ZPRT_UI_RECENTS_COMMAND_HIDE;
constexpr int32_t shutdown = ZPRT_CONTROLLER_COMMAND_SHUTDOWN;

using kinds = std::vector<int32_t>;

// The areas show all and hide all visit, in the order they were visited.
struct visits {
  static inline std::vector<std::pair<manzprt_area, bool>> seen;
  template <manzprt_area A>
  static int show(manzprt_object_t) {
    return seen.push_back({A, true}), 1;
  }
  template <manzprt_area A>
  static int hide(manzprt_object_t) {
    return seen.push_back({A, false}), 1;
  }
  template <manzprt_area A>
  static manzprt_area_module_t module() {
    manzprt_area_module_t m{};
    m.show_all = show<A>;
    m.hide_all = hide<A>;
    return m;
  }
};

// A site-window area whose beat asks for the pastille's animation while
// `opening` is set.
struct opening_sites {
  static inline bool opening = false;
  static int beat(manzprt_object_t m) {
    if (opening) manzprt_request_pastille_animation(m);
    return 1;
  }
  static inline const manzprt_area_module_t module = {.beat = beat};
};

class PastilleArea : public zprt_kit_test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(zprt_kit_test::SetUp());
    // Every other area is a stub unless a test wires it; the pastille is the built one.
    for (int a = 0; a < manzprt_area_count; ++a) {
      const auto area = static_cast<manzprt_area>(a);
      manzprt_test_set_area_module(area, area == manzprt_area_pastille ? nullptr : manzprt_get_stub_module(area));
    }
    opening_sites::opening = false;
    visits::seen.clear();
  }
  void TearDown() override {
    if (h_ != 0) end();
    for (int a = 0; a < manzprt_area_count; ++a) manzprt_test_set_area_module(static_cast<manzprt_area>(a), nullptr);
    zprt_kit_test::TearDown();
  }

  // A started controller after its first turn.
  void begin() {
    h_ = start();
    first_turn(h_);
  }
  // Ends the controller whatever state it is in.
  void end() {
    if (ctxlib_context_is(h_) && ctxlib_context_acquire(h_)) {
      manzprt_object_destroy(ctxlib_context_get_object_ref(h_));
      ctxlib_context_destroy(h_);
    }
    h_ = 0;
  }
  manzprt_object_t manager() {
    if (!ctxlib_context_acquire(h_)) return 0;
    const manzprt_object_t m = ctxlib_context_get_object_ref(h_);
    ctxlib_context_release(h_);
    return m;
  }
  vuipastille_object_t state() { return manzprt_pastille_get_state(manager()); }

  // One turn: sync enter, the event (the status it gave), every command
  // popped, sync leave (its delay).
  struct turn_result {
    int32_t status;
    kinds popped;
    int32_t delay;
  };
  template <class Report>
  turn_result turn(Report report) {
    int32_t status = 0, delay = 0;
    EXPECT_EQ(zprt_controller_sync_enter(h_, 20, &status), 1);
    turn_result r{report(), {}, -2};
    if (r.status != 200) {
      // A failed event leaves the turn open for another one.
      const message_record timeout{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
      EXPECT_EQ(zprt_controller_event_interactive_state_timeout_report(h_, &timeout, &status), 1);
    }
    r.popped = drain(h_);
    zprt_controller_sync_leave(h_, &delay, &status);
    r.delay = status == 200 ? delay : -2;
    return r;
  }
  turn_result select(int32_t kind) {
    return turn([&] {
      const message_record r{kind};
      int32_t status = 0;
      using report = int (*)(int32_t, const message_record*, int32_t*);
      static const std::map<int32_t, report> reports = {
          {ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE, zprt_ui_pastille_event_select_open_zivaron_site_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED, zprt_ui_pastille_event_select_recently_visited_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES, zprt_ui_pastille_event_select_favorites_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL, zprt_ui_pastille_event_select_show_all_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL, zprt_ui_pastille_event_select_hide_all_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_CLOSE_ALL, zprt_ui_pastille_event_select_close_all_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_OPTIONS, zprt_ui_pastille_event_select_options_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_HELP, zprt_ui_pastille_event_select_help_report},
          {ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT, zprt_ui_pastille_event_select_exit_report},
      };
      const auto found = reports.find(kind);
      if (found == reports.end()) {
        ADD_FAILURE() << kind;
      } else {
        found->second(h_, &r, &status);
      }
      return status;
    });
  }
  turn_result place(int32_t kind, int32_t screen, int32_t desktop, int32_t x, int32_t y) {
    return turn([&] {
      const pastille_place_record r{kind, screen, desktop, x, y};
      int32_t status = 0;
      if (kind == ZPRT_UI_PASTILLE_EVENT_REPOSED)
        zprt_ui_pastille_event_reposed_report(h_, &r, &status);
      else zprt_ui_pastille_event_moved_report(h_, &r, &status);
      return status;
    });
  }
  turn_result controller_event(int32_t kind) {
    return turn([&] {
      const message_record r{kind};
      int32_t status = 0;
      if (kind == ZPRT_CONTROLLER_EVENT_QUIT)
        zprt_controller_event_quit_report(h_, &r, &status);
      else zprt_controller_event_interactive_state_timeout_report(h_, &r, &status);
      return status;
    });
  }
  // The pastille hidden as the shutdown's hide pop leaves it.
  void hide_directly() {
    ASSERT_EQ(vuipastille_set_technical_state(state(), vuipastille_state_opened), 1);
    ASSERT_EQ(vuipastille_set_visibility(state(), 0), 1);
  }

  int32_t h_ = 0;
};

TEST_F(PastilleArea, FirstTurnOpensPaintsAndShowsIt) {
  h_ = start();
  int32_t status = 0, pending = 0, kind = 0, pool = 0, delay = 0;
  ASSERT_EQ(zprt_controller_sync_enter(h_, -1, &status), 1);
  zprt_kit_gui gui;
  ASSERT_EQ(zprt_controller_event_run_report(h_, &gui.record, &status), 1) << status;
  kinds order;
  for (;;) {
    ASSERT_EQ(zprt_controller_get_next_command(h_, &pending, &kind, &status), 1);
    if (pending == 0) break;
    order.push_back(kind);
    if (kind == ZPRT_UI_PASTILLE_COMMAND_OPEN) {
      pastille_open_record open{};
      ASSERT_EQ(zprt_ui_pastille_command_open_pop(h_, &open, &status), 1) << status;
      EXPECT_EQ(open.position_mode, 3007000);  // the client's default place
      EXPECT_EQ(open.screen_id, -1);
      EXPECT_EQ(open.desktop_id, -1);
    } else if (kind == ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE) {
      image_record image{};
      ASSERT_EQ(zprt_ui_pastille_command_update_image_pop(h_, &image, &status, &pool), 1) << status;
      pools_.push_back(pool);
      EXPECT_EQ(image.image.width, 64);  // frame 0 at the main display's scale
      EXPECT_EQ(image.image.height, 64);
    } else {
      ASSERT_EQ(zprt_kit_pop(h_, kind, &pool), 200) << kind;
      if (pool != 0) pools_.push_back(pool);
    }
  }
  EXPECT_EQ(order, (kinds{ZPRT_UI_PASTILLE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_PASTILLE_COMMAND_OPEN,
                          ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE, ZPRT_UI_PASTILLE_COMMAND_SHOW}));
  ASSERT_EQ(zprt_controller_sync_leave(h_, &delay, &status), 1);
  EXPECT_EQ(delay, -1);  // nothing moves
  EXPECT_EQ(vuipastille_get_technical_state(state()), vuipastille_state_shown);
  EXPECT_EQ(vuipastille_is_visible(state()), 1);

  // A larger main display: the picture is drawn again at its scale.
  ASSERT_EQ(zprt_controller_sync_enter(h_, 10, &status), 1);
  zprt_kit_gui larger(3002000, ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE);
  larger.display.scale_factor = 2000;
  ASSERT_EQ(zprt_controller_event_gui_information_change_report(h_, &larger.record, &status), 1) << status;
  ASSERT_EQ(zprt_controller_get_next_command(h_, &pending, &kind, &status), 1);
  ASSERT_EQ(kind, pastille_update_image);
  image_record image{};
  ASSERT_EQ(zprt_ui_pastille_command_update_image_pop(h_, &image, &status, &pool), 1) << status;
  pools_.push_back(pool);
  EXPECT_EQ(image.image.width, 128);
  drain(h_);
  ASSERT_EQ(zprt_controller_sync_leave(h_, &delay, &status), 1);
}

// A pop of a shown pastille that only a closed or hidden one may take is
// refused with its own code, and the command stays pending.
TEST_F(PastilleArea, PopsOutOfStateAnswerTheirOwnCode) {
  struct row {
    int32_t library, status;
  };
  const row rows[] = {{2201026, 407201207}, {2201027, 407202207}, {2201030, 407205207}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.library);
    begin();
    int32_t status = 0, pending = 0, kind = 0, pool = 0;
    ASSERT_EQ(zprt_controller_sync_enter(h_, 10, &status), 1);
    const message_record timeout{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
    ASSERT_EQ(zprt_controller_event_interactive_state_timeout_report(h_, &timeout, &status), 1);
    ASSERT_EQ(manzprt_push(manager(), r.library, 0), 1);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(zprt_controller_get_next_command(h_, &pending, &kind, &status), 1);
      EXPECT_EQ(kind, r.library);
      EXPECT_EQ(zprt_kit_pop(h_, kind, &pool), r.status);
    }
    EXPECT_EQ(vuipastille_get_technical_state(state()), vuipastille_state_shown);
    end();
  }
}

TEST_F(PastilleArea, MenuSelectionsQueueTheirAreasCommands) {
  begin();
  struct row {
    int32_t selection;
    kinds queued;
  };
  const row rows[] = {
      {ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE, {access_show}},
      {ZPRT_UI_PASTILLE_EVENT_SELECT_HELP, {about_show}},
      {ZPRT_UI_PASTILLE_EVENT_SELECT_OPTIONS, {}},
      // Stub lists: nothing to open.
      {ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED, {}},
      {ZPRT_UI_PASTILLE_EVENT_SELECT_FAVORITES, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.selection);
    const turn_result t = select(r.selection);
    EXPECT_EQ(t.status, 200);
    EXPECT_EQ(t.popped, r.queued);
  }
}

TEST_F(PastilleArea, ASelectionBeforeTheShowIsRefusedWithItsOwnCode) {
  begin();
  hide_directly();
  for (int32_t selection = ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE;
       selection <= ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT; ++selection) {
    const turn_result t = select(selection);
    EXPECT_EQ(t.status, (407102 + selection - ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE) * 1000 + 9) << selection;
    EXPECT_EQ(t.popped, kinds{});
  }
  // The placement events too.
  EXPECT_EQ(place(ZPRT_UI_PASTILLE_EVENT_MOVED, 0, 0, 5, 5).status, 407111009);
  EXPECT_EQ(place(ZPRT_UI_PASTILLE_EVENT_REPOSED, 0, 0, 5, 5).status, 407101009);
  EXPECT_EQ(vuipastille_get_screen_id(state()), -1);
}

TEST_F(PastilleArea, PlacementsAreCheckedAndStored) {
  begin();
  struct row {
    int32_t kind, screen, desktop, x, y;
    int32_t status;
  };
  // One display and one desktop in the kit's GUI information.
  const row rows[] = {
      {ZPRT_UI_PASTILLE_EVENT_MOVED, 1, 0, 3, 4, 407111010},   {ZPRT_UI_PASTILLE_EVENT_MOVED, 0, 1, 3, 4, 407111011},
      {ZPRT_UI_PASTILLE_EVENT_REPOSED, 1, 0, 3, 4, 407101010}, {ZPRT_UI_PASTILLE_EVENT_REPOSED, -1, 0, 3, 4, 407101010},
      {ZPRT_UI_PASTILLE_EVENT_MOVED, 0, -7, 3, 4, 407111011},  {ZPRT_UI_PASTILLE_EVENT_MOVED, 0, 0, -30, 12, 200},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.status);
    const turn_result t = place(r.kind, r.screen, r.desktop, r.x, r.y);
    EXPECT_EQ(t.status, r.status);
    EXPECT_EQ(t.popped, kinds{});
  }
  int32_t x = 0, y = 0;
  ASSERT_EQ(vuipastille_get_pos(state(), &x, &y), 1);
  EXPECT_EQ(x, -30);
  EXPECT_EQ(y, 12);
  EXPECT_EQ(vuipastille_get_screen_id(state()), 0);
  EXPECT_EQ(vuipastille_get_virtual_desktop_id(state()), 0);
}

TEST_F(PastilleArea, RecentsTwiceOpensOnceThenOnlyShows) {
  manzprt_test_set_area_module(manzprt_area_recents, nullptr);
  begin();
  EXPECT_EQ(select(ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED).popped,
            (kinds{recents_open, recents_list, recents_show}));
  EXPECT_EQ(select(ZPRT_UI_PASTILLE_EVENT_SELECT_RECENTLY_VISITED).popped, kinds{recents_show});
  // Hide all hides the dialog, show all brings it back.
  EXPECT_EQ(select(ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL).popped, kinds{recents_hide});
  EXPECT_EQ(select(ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL).popped, kinds{});
  EXPECT_EQ(select(ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL).popped, kinds{recents_show});
  EXPECT_EQ(select(ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL).popped, kinds{});
}

TEST_F(PastilleArea, ShowAllAndHideAllVisitTheAreasInOrder) {
  // Kept past the test body: the manager clears every area at the end.
  static const manzprt_area_module_t modules[] = {
      visits::module<manzprt_area_about>(),  visits::module<manzprt_area_access>(),
      visits::module<manzprt_area_error>(),  visits::module<manzprt_area_zsites>(),
      visits::module<manzprt_area_entry>(),  visits::module<manzprt_area_viewsource>(),
      visits::module<manzprt_area_recents>(), visits::module<manzprt_area_favorites>()};
  const manzprt_area order[] = {manzprt_area_about, manzprt_area_access, manzprt_area_error, manzprt_area_zsites,
                                manzprt_area_entry, manzprt_area_viewsource, manzprt_area_recents,
                                manzprt_area_favorites};
  for (size_t i = 0; i < std::size(order); ++i) manzprt_test_set_area_module(order[i], &modules[i]);
  begin();
  for (bool show : {true, false}) {
    visits::seen.clear();
    EXPECT_EQ(select(show ? ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL : ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL).status,
              200);
    // The source view is never visited.
    const std::vector<std::pair<manzprt_area, bool>> expected = {
        {manzprt_area_about, show}, {manzprt_area_access, show}, {manzprt_area_error, show},
        {manzprt_area_zsites, show}, {manzprt_area_entry, show}, {manzprt_area_recents, show},
        {manzprt_area_favorites, show}};
    EXPECT_EQ(visits::seen, expected);
  }
}

TEST_F(PastilleArea, ExitWithNoSiteHidesClosesAndShutsDown) {
  begin();
  const turn_result t = select(ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT);
  EXPECT_EQ(t.status, 200);
  EXPECT_EQ(t.popped, (kinds{pastille_hide, pastille_close, shutdown}));
  EXPECT_EQ(t.delay, -1);
  int32_t status = 0;
  EXPECT_EQ(zprt_controller_stop(h_, &status), 1);
  h_ = 0;
}

TEST_F(PastilleArea, QuitEndsTheRunWhetherShownOrHidden) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    begin();
    if (hidden) {
      hide_directly();
      // The menu's exit needs a shown pastille; quit does not.
      EXPECT_EQ(select(ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT).status, 407110009);
    }
    const turn_result t = controller_event(ZPRT_CONTROLLER_EVENT_QUIT);
    EXPECT_EQ(t.status, 200);
    EXPECT_EQ(t.popped, hidden ? (kinds{pastille_close, shutdown}) : (kinds{pastille_hide, pastille_close, shutdown}));
    EXPECT_EQ(t.delay, -1);
    end();
  }
}

TEST_F(PastilleArea, AnOpenInProgressAnimatesAndTheCycleFinishesAfterIt) {
  manzprt_test_set_area_module(manzprt_area_zsites, &opening_sites::module);
  begin();
  auto timed_turn = [&] {
    // Each turn at least one frame (64 units, about 56 ms) after the last.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return controller_event(ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT);
  };
  opening_sites::opening = true;
  for (int i = 0; i < 3; ++i) {
    const turn_result t = timed_turn();
    EXPECT_EQ(t.popped, kinds{pastille_update_image});
    EXPECT_EQ(t.delay, 20);
  }
  EXPECT_EQ(vuipastille_is_update_image_in_motion(state()), 1);
  opening_sites::opening = false;
  int updates = 0;
  for (int guard = 0; guard < 30 && vuipastille_is_update_image_in_motion(state()); ++guard) {
    const turn_result t = timed_turn();
    EXPECT_EQ(t.popped, kinds{pastille_update_image});
    EXPECT_EQ(t.delay, 20);
    ++updates;
  }
  EXPECT_GT(updates, 0);
  EXPECT_LE(updates, 12);
  EXPECT_EQ(vuipastille_get_phase(state()), 0u);
  // At rest nothing is redrawn and no early wake-up is asked for.
  const turn_result rest = timed_turn();
  EXPECT_EQ(rest.popped, kinds{});
  EXPECT_EQ(rest.delay, -1);
}

// Turns back to back, 1 ms apart on the library's clock, move the animation
// by the time between them, and only a new frame is drawn and sent.
TEST_F(PastilleArea, BackToBackTurnsAnimateByTheTimeThatPassed) {
  manzprt_test_set_area_module(manzprt_area_zsites, &opening_sites::module);
  test_clock clock;
  test_clock::tick = 5000;
  begin();
  opening_sites::opening = true;
  int updates = 0;
  for (int i = 0; i < 200; ++i) {
    ++test_clock::tick;
    const turn_result t = controller_event(ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT);
    ASSERT_EQ(t.status, 200);
    for (int32_t kind : t.popped) updates += kind == pastille_update_image ? 1 : 0;
  }
  // 200 ms is 230.4 units: frames 1, 2 and 3, each sent once.
  EXPECT_EQ(vuipastille_get_phase(state()), 230u);
  EXPECT_EQ(updates, 3);
}

// A step that cannot draw (a scale with no frames) fails the event with 511.
TEST_F(PastilleArea, AFailedStepFailsTheEventWith511) {
  manzprt_test_set_area_module(manzprt_area_zsites, &opening_sites::module);
  begin();
  manzprt_gui_t* gui = const_cast<manzprt_gui_t*>(manzprt_get_gui(manager()));
  gui->displays[0].scale_factor = 900;
  opening_sites::opening = true;
  int32_t status = 0, delay = 0;
  ASSERT_EQ(zprt_controller_sync_enter(h_, 20, &status), 1);
  const message_record timeout{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
  EXPECT_EQ(zprt_controller_event_interactive_state_timeout_report(h_, &timeout, &status), 0);
  EXPECT_EQ(status, 201102511);
  EXPECT_EQ(vuipastille_get_phase(state()), 0u);
  // A scale with frames draws again (another than before: its frame is new).
  gui->displays[0].scale_factor = 2000;
  EXPECT_EQ(zprt_controller_event_interactive_state_timeout_report(h_, &timeout, &status), 1);
  EXPECT_EQ(drain(h_), kinds{pastille_update_image});
  EXPECT_EQ(zprt_controller_sync_leave(h_, &delay, &status), 1);
}

// Close all reaches the site windows' area; with no site it queues nothing.
TEST_F(PastilleArea, CloseAllWithNoSiteQueuesNothing) {
  manzprt_test_set_area_module(manzprt_area_zsites, nullptr);
  begin();
  const turn_result t = select(ZPRT_UI_PASTILLE_EVENT_SELECT_CLOSE_ALL);
  EXPECT_EQ(t.status, 200);
  EXPECT_EQ(t.popped, kinds{});
}

}  // namespace
