// The about box, the source view and the way-out link through the manager:
// their first commands, events, pops and shutdown steps, and the records
// the front-end gets from their pops.
#include <string>
#include <vector>

#include "manzprt/manzprt_about.h"
#include "manzprt/manzprt_extlink.h"
#include "manzprt/manzprt_viewsource.h"
#include "ustring_text.h"
#include "zprt_kit.h"

namespace {

constexpr int32_t run = 1101001, timeout = 1101002, gui_change = 1101005, quit = 1101007;
constexpr int32_t shutdown = 2201001;
constexpr manzprt_area mine[] = {manzprt_area_about, manzprt_area_viewsource, manzprt_area_extlink};

std::string text_of(ustring_object_t s) { return testkit_ascii(s); }

std::string bytes_of(const upil_buffer& b) { return std::string(reinterpret_cast<const char*>(b.data), b.length); }

// A popped command as the front-end sees it: texts, the first three values
// and the first picture's size.
struct popped {
  int32_t kind;
  std::vector<std::string> texts;
  std::vector<int32_t> values;
  int32_t width;
  bool operator==(const popped&) const = default;
};
std::ostream& operator<<(std::ostream& os, const popped& p) {
  os << p.kind << " [";
  for (const auto& t : p.texts) os << t << ";";
  os << "] {";
  for (int32_t v : p.values) os << v << ",";
  return os << "} " << p.width;
}
popped just(int32_t kind) { return {kind, {}, {0, 0, 0}, 0}; }

// The areas of this test are built; every other area is a stub, so that
// only these areas queue commands.
class Dialogs : public zprt_kit_test {
 protected:
  void SetUp() override {
    zprt_kit_test::SetUp();
    for (int a = 0; a < manzprt_area_count; ++a) {
      const auto area = static_cast<manzprt_area>(a);
      manzprt_test_set_area_module(area, manzprt_get_stub_module(area));
    }
    for (manzprt_area a : mine) manzprt_test_set_area_module(a, nullptr);
  }
  void TearDown() override {
    for (ustring_object_t s : strings_) ustring_object_destroy(s);
    if (m_ != 0) manzprt_object_destroy(m_);
    for (int a = 0; a < manzprt_area_count; ++a) manzprt_test_set_area_module(static_cast<manzprt_area>(a), nullptr);
    zprt_kit_test::TearDown();
  }
  // A started manager (a new one each time) past its first turn; the first
  // turn's commands.
  std::vector<popped> begin(int32_t scale = 1000) {
    if (m_ != 0) manzprt_object_destroy(m_);
    m_ = manzprt_object_create();
    EXPECT_NE(m_, 0u);
    EXPECT_EQ(manzprt_init(m_), 1);
    int32_t code = 0;
    EXPECT_EQ(manzprt_controller_start(m_, &code), 1);
    EXPECT_EQ(report(run, 201101, scale), 200);
    return drain();
  }
  ustring_object_t u(const std::string& text) {
    const ustring_object_t s = ustring_object_create();
    EXPECT_EQ(ustring_from_string(s, text.c_str(), 0), 1);
    strings_.push_back(s);
    return s;
  }
  // Sync enter if needed and the event; the manager code.
  int32_t report(int32_t kind, int32_t aaabnn = 201102, int32_t scale = 1000) {
    int32_t code = 0;
    if (manzprt_get_sync_state(m_) != manzprt_sync_entered) {
      EXPECT_EQ(manzprt_controller_sync_enter(m_, kind == run ? -1 : 0, &code), 1);
    }
    const manzprt_gui_t g = zprt_kit_library_gui(kind, scale);
    manzprt_event_t event{};
    event.kind = kind;
    event.gui = &g;
    manzprt_event_report(m_, &event, aaabnn, &code);
    return code;
  }
  // Pops every queued command, then leaves the turn. A pop the area refuses
  // ends the draining with its kind and the prepare's code last.
  std::vector<popped> drain() {
    std::vector<popped> out;
    int32_t pending = 1, kind = 0, code = 0, delay = 0;
    while (manzprt_controller_get_next_command(m_, &pending, &kind, &code) == 1 && pending == 1) {
      manzprt_command_t c{};
      if (manzprt_command_prepare(m_, kind, 0, &c, &code) != 1) {
        // A front-end ends at a refused pop: the turn stays open and the
        // test begins anew.
        out.push_back({kind, {}, {code}, -1});
        return out;
      }
      popped p{kind, {}, {c.values[0], c.values[1], c.values[2]}, 0};
      for (uint32_t i = 0; i < c.text_count; ++i) p.texts.push_back(text_of(c.texts[i]));
      if (c.image_count > 0) {
        bmp_dim_t size{};
        uint32_t count = 0;
        uint8_t *r, *g, *b, *a;
        bmp_rgba_get_data(c.images[0], &size, &count, &r, &g, &b, &a);
        p.width = size.width;
      }
      out.push_back(p);
      EXPECT_EQ(manzprt_command_commit(m_, kind), 1);
    }
    EXPECT_EQ(manzprt_controller_sync_leave(m_, &delay, &code), 1);
    return out;
  }
  // A turn whose only commands are `kinds`, pushed as another area would.
  std::vector<popped> turn_with(std::initializer_list<int32_t> kinds) {
    EXPECT_EQ(report(timeout), 200);
    for (int32_t k : kinds) EXPECT_EQ(manzprt_push(m_, k, 0), 1);
    return drain();
  }
  std::vector<int32_t> kinds_of(const std::vector<popped>& list) {
    std::vector<int32_t> out;
    for (const popped& p : list) out.push_back(p.kind);
    return out;
  }
  // Fills the source view as the site windows' "select source" does.
  void select_source(int32_t site_id, const char* address, int32_t status) {
    const manzprt_viewsource_source_t source{u(address), u("/slides/home.zsdl"),   u("<zivaron-zsdl version='3.0'/>"),
                                             status,     u("The slide is valid."), 12,
                                             5};
    ASSERT_EQ(manzprt_viewsource_fill(m_, site_id, &source), 1);
  }

  manzprt_object_t m_ = 0;
  std::vector<ustring_object_t> strings_;
};

const std::vector<std::string> about_texts = {
    "About Zivaron Player for Developers",
    "Zivaron Player (Alpha) Version: {%VERSION%} Copyright the Zivaron Player developers. Distributed under the "
    "terms supplied with this program.",
    "Close"};
const std::vector<std::string> viewsource_texts = {"View source", "Zivaron address", "Source ZSDL document",
                                                   "Line",        "Character",       "Close"};

TEST_F(Dialogs, FirstTurnHandsTheTextsAndTheLogoOfTheMainScale) {
  // The picture comes with the first storing of the GUI information, ahead
  // of the labels.
  EXPECT_EQ(begin(1500), (std::vector<popped>{
                             {manzprt_about_update_image, {}, {0, 0, 0}, 96},
                             {manzprt_about_update_language, about_texts, {0, 0, 0}, 0},
                             {manzprt_viewsource_update_language, viewsource_texts, {0, 0, 0}, 0},
                         }));
  EXPECT_EQ(manzprt_about_is_visible(m_) + manzprt_about_is_opened(m_) + manzprt_viewsource_is_visible(m_), 0);
}

TEST_F(Dialogs, AScaleChangeRedrawsTheLogo) {
  begin(1000);
  ASSERT_EQ(report(gui_change, 201105, 2000), 200);
  EXPECT_EQ(drain(), (std::vector<popped>{{manzprt_about_update_image, {}, {0, 0, 0}, 128}}));
  // The same scale again queues nothing.
  ASSERT_EQ(report(gui_change, 201105, 2000), 200);
  EXPECT_EQ(drain(), std::vector<popped>{});
}

TEST_F(Dialogs, AboutCloseNeedsTheShownBox) {
  begin();
  const int32_t not_visible = manzprt_code_area(manzprt_area_about) * 1000000 + 101 * 1000 + 5;
  EXPECT_EQ(report(manzprt_about_event_close, 402101), not_visible);
  // The turn stays open for another event: the refused close queued nothing.
  EXPECT_EQ(report(timeout), 200);
  EXPECT_EQ(drain(), std::vector<popped>{});

  // The pastille's help shows the box; closing it hides it.
  EXPECT_EQ(kinds_of(turn_with({manzprt_about_show})), (std::vector<int32_t>{manzprt_about_show}));
  EXPECT_EQ(manzprt_about_is_visible(m_) + manzprt_about_is_opened(m_), 2);
  ASSERT_EQ(report(manzprt_about_event_close, 402101), 200);
  EXPECT_EQ(manzprt_about_is_opened(m_), 0) << "closed at the event";
  EXPECT_EQ(manzprt_about_is_visible(m_), 1) << "hidden only when the hide is popped";
  EXPECT_EQ(drain(), (std::vector<popped>{just(manzprt_about_hide)}));
  EXPECT_EQ(manzprt_about_is_visible(m_) + manzprt_about_is_opened(m_), 0);
  EXPECT_EQ(report(manzprt_about_event_close, 402101), not_visible);
}

TEST_F(Dialogs, ShowAllAndHideAllTouchTheAboutBoxOnly) {
  begin();
  select_source(7, "demo*site", 1);
  turn_with({manzprt_about_show, manzprt_viewsource_show});
  const manzprt_area_module_t* about = manzprt_get_area_module(manzprt_area_about);
  const manzprt_area_module_t* view = manzprt_get_area_module(manzprt_area_viewsource);
  EXPECT_EQ(view->show_all, nullptr);
  EXPECT_EQ(view->hide_all, nullptr);
  struct step {
    int (*const* op)(manzprt_object_t);
    std::vector<int32_t> pushed;
  };
  const step steps[] = {
      {&about->show_all, {}},                    // shown: nothing to show
      {&about->hide_all, {manzprt_about_hide}},  // shown: hidden
      {&about->hide_all, {}},                    // hidden already
      {&about->show_all, {manzprt_about_show}},  // opened and hidden: shown again
  };
  for (const step& s : steps) {
    ASSERT_EQ(report(timeout), 200);
    ASSERT_EQ((*s.op)(m_), 1);
    EXPECT_EQ(kinds_of(drain()), s.pushed);
  }
  // A closed box stays closed through show all.
  ASSERT_EQ(report(manzprt_about_event_close, 402101), 200);
  drain();
  ASSERT_EQ(report(timeout), 200);
  ASSERT_EQ(about->show_all(m_), 1);
  EXPECT_EQ(drain(), std::vector<popped>{});
  EXPECT_EQ(manzprt_viewsource_is_visible(m_), 1);
}

TEST_F(Dialogs, QuitHidesTheShownBoxAndViewAndClosesTheBox) {
  begin();
  select_source(7, "demo*site", 1);
  turn_with({manzprt_about_show, manzprt_viewsource_show});
  ASSERT_EQ(report(quit, 201107), 200);
  EXPECT_EQ(manzprt_about_is_opened(m_), 0);
  EXPECT_EQ(kinds_of(drain()), (std::vector<int32_t>{manzprt_viewsource_hide, manzprt_about_hide, shutdown}));
}

TEST_F(Dialogs, QuitWithEverythingHiddenPushesNoHide) {
  begin();
  turn_with({manzprt_about_show});
  turn_with({manzprt_about_hide});
  ASSERT_EQ(report(quit, 201107), 200);
  EXPECT_EQ(manzprt_about_is_opened(m_), 0) << "closed even when hidden";
  EXPECT_EQ(kinds_of(drain()), (std::vector<int32_t>{shutdown}));
}

TEST_F(Dialogs, TheSourceViewShowsWhatASiteGaveIt) {
  begin();
  // Before any site's source, the update pop is refused (no state change).
  const std::vector<popped> early = turn_with({manzprt_viewsource_update_viewsource});
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].width, -1) << "refused";
  EXPECT_EQ(early[0].values[0],
            manzprt_code_area(manzprt_area_viewsource) * 1000000 + manzprt_viewsource_result_no_source)
      << "no source yet";
  begin();

  select_source(4242, "Demo*Site", 3);
  EXPECT_EQ(manzprt_viewsource_get_site_id(m_), 4242);
  EXPECT_EQ(
      turn_with({manzprt_viewsource_update_viewsource, manzprt_viewsource_show}),
      (std::vector<popped>{{manzprt_viewsource_update_viewsource,
                            {"Demo*Site", "/slides/home.zsdl", "<zivaron-zsdl version='3.0'/>", "The slide is valid."},
                            {103, 12, 5},
                            0},
                           just(manzprt_viewsource_show)}));
  EXPECT_EQ(manzprt_viewsource_is_visible(m_), 1);

  // Closing forgets the site and hides the view.
  ASSERT_EQ(report(manzprt_viewsource_event_close, 411101), 200);
  EXPECT_EQ(manzprt_viewsource_get_site_id(m_), 0);
  EXPECT_EQ(drain(), (std::vector<popped>{just(manzprt_viewsource_hide)}));
  EXPECT_EQ(report(manzprt_viewsource_event_close, 411101),
            manzprt_code_area(manzprt_area_viewsource) * 1000000 + 101 * 1000 + 5);
}

TEST_F(Dialogs, ASourceWithoutStatusLeavesNothingOfThePreviousOne) {
  begin();
  select_source(1, "first*site", 6);
  turn_with({manzprt_viewsource_update_viewsource});
  for (int32_t status : {0, 7, -1}) {
    SCOPED_TRACE(status);
    select_source(2, "second*site", status);
    EXPECT_EQ(vuiviewsource_get_status_code(manzprt_viewsource_get_state(m_)), 100);
    EXPECT_EQ(text_of(vuiviewsource_get_zivaron_address_value(manzprt_viewsource_get_state(m_))), "second*site");
  }
  const std::vector<popped> refused = turn_with({manzprt_viewsource_update_viewsource});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].width, -1) << "no status: the update is refused, never the first site's";
  EXPECT_EQ(refused[0].values[0],
            manzprt_code_area(manzprt_area_viewsource) * 1000000 + manzprt_viewsource_result_no_source);

  // A source whose fields are not strings leaves the view empty.
  begin();
  const manzprt_viewsource_source_t broken{u("x*y"), 0, u("c"), 1, u("m"), 1, 1};
  select_source(2, "second*site", 1);
  EXPECT_EQ(manzprt_viewsource_fill(m_, 3, &broken), 0);
  EXPECT_EQ(manzprt_viewsource_get_site_id(m_), 0);
  EXPECT_EQ(vuiviewsource_get_status_code(manzprt_viewsource_get_state(m_)), 100);
  EXPECT_EQ(text_of(vuiviewsource_get_zivaron_address_value(manzprt_viewsource_get_state(m_))), "");
  EXPECT_EQ(manzprt_viewsource_fill(m_, 3, nullptr), 0);
}

TEST_F(Dialogs, AWayOutHandsTheStoredLinkAndItsKind) {
  begin();
  // Nothing stored yet: the launch pop is refused.
  const std::vector<popped> early = turn_with({manzprt_extlink_launch_way_out});
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].width, -1);
  EXPECT_EQ(early[0].values[0], manzprt_code_area(manzprt_area_extlink) * 1000000 + manzprt_extlink_result_no_uri)
      << "no link yet";
  begin();

  struct row {
    std::string uri;
    int32_t kind;
    std::string handed;  // "" when refused: the link before stays
  };
  const row rows[] = {
      {"https://www.zivaron.example/", 302, "https://www.zivaron.example/"},
      {"MAILTO:team@zivaron.example?subject=Hi&attach=/etc/passwd", 303, "mailto:team@zivaron.example?subject=Hi"},
      {"http://zivaron.example/", 302, ""},
      {"", 301, ""},
      {"http://zivaron.example/", 300, ""},
  };
  ASSERT_EQ(manzprt_extlink_set_way_out(m_, u("http://before.zivaron.example/"), 301), 1);
  for (const row& r : rows) {
    SCOPED_TRACE(r.uri);
    const int ok = manzprt_extlink_set_way_out(m_, u(r.uri), r.kind);
    EXPECT_EQ(ok, r.handed.empty() ? 0 : 1);
    const std::vector<popped> got = turn_with({manzprt_extlink_launch_way_out});
    const popped want = r.handed.empty()
                            ? popped{manzprt_extlink_launch_way_out, {"http://before.zivaron.example/"}, {301, 0, 0}, 0}
                            : popped{manzprt_extlink_launch_way_out, {r.handed}, {r.kind, 0, 0}, 0};
    EXPECT_EQ(got, std::vector<popped>{want});
    if (ok) {
      ASSERT_EQ(manzprt_extlink_set_way_out(m_, u("http://before.zivaron.example/"), 301), 1);
    }
  }
}

// Through the exported interface: the public codes and records.
class DialogsInterface : public Dialogs {};

TEST_F(DialogsInterface, PublicCodesAndRecords) {
  const int32_t h = start();
  ASSERT_NO_FATAL_FAILURE(first_turn(h));
  int32_t status = 0, delay = 0, pending = 0, kind = 0, pool = 0;

  // About close while hidden: the event's own refusal.
  ASSERT_EQ(zprt_controller_sync_enter(h, 10, &status), 1);
  EXPECT_EQ(about_close(h), 402101009);
  const message_record tick{ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT};
  ASSERT_EQ(zprt_controller_event_interactive_state_timeout_report(h, &tick, &status), 1) << status;
  {
    internal_zprt_hold hold(h);
    const manzprt_object_t m = hold.manager();
    ASSERT_EQ(manzprt_extlink_set_way_out(m, u("mailto:a@zivaron.example?attachment=x&body=b"), 303), 1);
    ASSERT_EQ(manzprt_push(m, manzprt_extlink_launch_way_out, 0), 1);
    ASSERT_EQ(manzprt_push(m, manzprt_viewsource_update_viewsource, 0), 1);
  }
  // A way-out link as the client gets it.
  ASSERT_EQ(zprt_controller_get_next_command(h, &pending, &kind, &status), 1);
  ASSERT_EQ(kind, ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT);
  way_out_record link{};
  ASSERT_EQ(zprt_ac_extlink_command_launch_way_out_pop(h, &link, &status, &pool), 1) << status;
  pools_.push_back(pool);
  EXPECT_EQ(bytes_of(link.uri), "mailto:a@zivaron.example?body=b");
  EXPECT_EQ(link.way_out_scheme, 4003);

  // The source view's update before any source: refused, still pending.
  ASSERT_EQ(zprt_controller_get_next_command(h, &pending, &kind, &status), 1);
  ASSERT_EQ(kind, ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE);
  viewsource_record view{};
  EXPECT_EQ(zprt_ui_viewsource_command_update_viewsource_pop(h, &view, &status, &pool), 0);
  EXPECT_EQ(status, 411202210);
  EXPECT_EQ(pool, 0);
  {
    internal_zprt_hold hold(h);
    const manzprt_viewsource_source_t source{u("demo*site"), u("/a.zsdl"), u("<x/>"), 2, u("m"), 3, 4};
    ASSERT_EQ(manzprt_viewsource_fill(hold.manager(), 9, &source), 1);
  }
  ASSERT_EQ(zprt_ui_viewsource_command_update_viewsource_pop(h, &view, &status, &pool), 1) << status;
  pools_.push_back(pool);
  EXPECT_EQ(bytes_of(view.address) + "|" + bytes_of(view.source_file_name) + "|" + bytes_of(view.source_content) + "|" +
                bytes_of(view.status_message),
            "demo*site|/a.zsdl|<x/>|m");
  EXPECT_EQ(view.status_code, 102);
  EXPECT_EQ(view.line, 3);
  EXPECT_EQ(view.column, 4);
  ASSERT_EQ(zprt_controller_get_next_command(h, &pending, &kind, &status), 1);
  EXPECT_EQ(pending, 0);
  ASSERT_EQ(zprt_controller_sync_leave(h, &delay, &status), 1);

  // Quit ends the run; the controller stops cleanly.
  ASSERT_EQ(zprt_controller_sync_enter(h, 10, &status), 1);
  const message_record q{ZPRT_CONTROLLER_EVENT_QUIT};
  ASSERT_EQ(zprt_controller_event_quit_report(h, &q, &status), 1) << status;
  EXPECT_EQ(zprt_kit_test::drain(h), (std::vector<int32_t>{ZPRT_CONTROLLER_COMMAND_SHUTDOWN}));
  ASSERT_EQ(zprt_controller_sync_leave(h, &delay, &status), 1);
  ASSERT_EQ(zprt_controller_stop(h, &status), 1) << status;
}

}  // namespace
