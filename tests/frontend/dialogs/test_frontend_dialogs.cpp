/*
 * Drives the dialogs through a real ZprtController on top of the fake library. `turn` queues
 * commands, the controller's timer turn pops them, the wrapped pops replace the fake's default
 * texts with those in `g_script`, and the dialogs change; clicks and keys go the other way and end
 * up in the fake's reports. The Dialogs fixture sets up screens, pointer and controller for each
 * test and checks at the end that every pool was freed, and Entry adds helpers for forms.
 * `g_script` must be filled before the turn that pops it.
 */
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "../frontend_test.h"
#include "../base/fake_zprt.h"
#include "entry_formatter.h"
#include "entry_text_edit.h"
#include "hyper_link_text_field.h"
#include "notification_center.h"
#include "ui_UIAboutDialog.h"
#include "ui_UIAccessDialog.h"
#include "ui_UIEntryView.h"
#include "ui_UIErrorDialog.h"
#include "ui_UIViewSourceWindow.h"
#include "ui_about.h"
#include "ui_access.h"
#include "ui_access_dialog_controller.h"
#include "ui_about_dialog_controller.h"
#include "ui_entry.h"
#include "ui_entry_controller.h"
#include "ui_entry_view_controller.h"
#include "ui_error.h"
#include "ui_error_dialog_controller.h"
#include "ui_favorites.h"
#include "ui_list_dialog_controller.h"
#include "ui_recents.h"
#include "ui_view_source.h"
#include "ui_view_source_controller.h"
#include "zp_screen_mgr.h"
#include "zprt_controller.h"

namespace {

// What the wrapped pops put into their records beyond the fake's defaults.
struct Script {
  // A deque, as the buffers point into these strings: a short string keeps its bytes inside the
  // object, so a container that moves its elements while growing would leave earlier buffers
  // dangling.
  std::deque<std::string> held;
  std::vector<std::string> list;  // "\x01" stands for an item without bytes
  std::string errorText = "Something failed", errorLink;
  std::string accessText = "text";
  std::vector<std::string> labels;  // replaces a labels record's texts when set
  int menuState = 1;
  struct Field {
    std::string key, label, desc, error, preset;
    int notice = 408001000, readOnly = 0, inputType = 3, concealed = 0, maxLength = 0;
  };
  int siteId = 5;
  std::vector<Field> fields;
  std::vector<entry_field_record> fieldRecords;
  std::string address = "test*demo", fileName = "home.zsdl", source = "<zsdl/>";
  struct Submitted {
    int siteId;
    std::vector<std::pair<std::string, std::string>> items;
  };
  std::vector<Submitted> submitted;

  // The marker and an empty string both give length 0 and a null pointer. Other text is copied
  // into `held`, and the buffer stays valid until the script is replaced in SetUp.
  upil_buffer text(const std::string& s) {
    if (s == "\x01") return {0, nullptr};
    held.push_back(s);
    return {static_cast<uint32_t>(s.size()), s.empty() ? nullptr : reinterpret_cast<const uint8_t*>(held.back().data())};
  }
};
Script g_script;
ZprtApi g_api;

// Stops at the shorter of the two lists. Positions the script does not reach keep the fake's
// "label", and texts beyond the record's size are dropped: of six texts a labels3_record takes the
// first three.
template <typename Record>
void fillLabels(Record& r) {
  for (size_t i = 0; i < g_script.labels.size() && i < std::size(r.labels); ++i) r.labels[i] = g_script.text(g_script.labels[i]);
}

// Each wrapper calls the fake's pop, then rewrites what it filled.
#define WRAP_POOLED(name, Record, body)                                     \
  int wrap_##name(int32_t h, Record* r, int32_t* s, int32_t* pool) {        \
    if (!FakeZprt::api().name(h, r, s, pool)) return 0;                    \
    body;                                                                   \
    return 1;                                                               \
  }
// `items` is static because the record only points at it, and the controller reads the record
// after this function has returned. The next pop of the same list clears it, so the pointer holds
// for one command at a time.
WRAP_POOLED(zprt_ui_recents_command_update_list_pop, text_list_record, {
  static std::vector<upil_buffer> items;
  items.clear();
  for (const std::string& item : g_script.list) items.push_back(g_script.text(item));
  r->count = static_cast<int32_t>(items.size());
  r->items = items.data();
})
WRAP_POOLED(zprt_ui_favorites_command_update_list_pop, text_list_record, {
  static std::vector<upil_buffer> items;
  items.clear();
  for (const std::string& item : g_script.list) items.push_back(g_script.text(item));
  r->count = static_cast<int32_t>(items.size());
  r->items = items.data();
})
WRAP_POOLED(zprt_ui_error_command_raise_error_pop, error_raise_record, {
  r->error_text = g_script.text(g_script.errorText);
  r->link_text = g_script.text(g_script.errorLink);
})
WRAP_POOLED(zprt_ui_access_command_raise_error_pop, text_record, r->text = g_script.text(g_script.accessText))
WRAP_POOLED(zprt_ui_access_command_reset_error_pop, text_record, r->text = g_script.text(g_script.accessText))
WRAP_POOLED(zprt_ui_access_command_reset_address_pop, text_record, r->text = g_script.text(g_script.accessText))
WRAP_POOLED(zprt_ui_viewsource_command_update_language_pop, labels6_record, fillLabels(*r))
WRAP_POOLED(zprt_ui_entry_command_update_language_pop, labels9_record, fillLabels(*r))
WRAP_POOLED(zprt_ui_error_command_update_language_pop, labels4_record, fillLabels(*r))
WRAP_POOLED(zprt_ui_about_command_update_language_pop, labels3_record, fillLabels(*r))
WRAP_POOLED(zprt_ui_access_command_update_language_pop, labels6_record, fillLabels(*r))
WRAP_POOLED(zprt_ui_viewsource_command_update_viewsource_pop, viewsource_record, {
  r->address = g_script.text(g_script.address);
  r->source_file_name = g_script.text(g_script.fileName);
  r->source_content = g_script.text(g_script.source);
})
WRAP_POOLED(zprt_ui_entry_command_update_entry_pop, entry_record, {
  g_script.fieldRecords.clear();
  for (const Script::Field& f : g_script.fields) {
    // The records are gathered in the global script because the popped record only points at them.
    // Its pointer is taken after the last push_back, as the vector may move its elements while it
    // grows.
    entry_field_record e{};
    e.key = g_script.text(f.key);
    e.label = g_script.text(f.label);
    e.description = g_script.text(f.desc);
    e.error = g_script.text(f.error);
    e.notice = f.notice;
    e.read_only = f.readOnly;
    e.input_type = f.inputType;
    e.preset_text = g_script.text(f.preset);
    e.concealed = f.concealed;
    e.maximum_length = f.maxLength;
    g_script.fieldRecords.push_back(e);
  }
  r->site_id = g_script.siteId;
  r->field_count = static_cast<int32_t>(g_script.fieldRecords.size());
  r->fields = g_script.fieldRecords.empty() ? nullptr : g_script.fieldRecords.data();
})

int wrapMenu(int32_t h, menu_state_record* r, int32_t* s) {
  // The fake pops the command and zeroes the record first; written before that call, the script's
  // value would be wiped. A failed pop is passed on without touching the record.
  if (!FakeZprt::api().zprt_ui_recents_command_update_menu_pop(h, r, s)) return 0;
  r->non_empty = g_script.menuState;
  return 1;
}
int wrapFavoritesMenu(int32_t h, menu_state_record* r, int32_t* s) {
  if (!FakeZprt::api().zprt_ui_favorites_command_update_menu_pop(h, r, s)) return 0;
  r->non_empty = g_script.menuState;
  return 1;
}
// Copies the items into strings at once, since the record's buffers belong to the caller. A null
// buffer becomes an empty string. The submission is noted before the fake is asked, so it is in
// `submitted` even if the fake refuses the report.
int wrapSubmit(int32_t h, const entry_submit_record* r, int32_t* s) {
  Script::Submitted sent{r->site_id, {}};
  for (int32_t i = 0; i < r->item_count; ++i) {
    const entry_submit_item_record& item = r->items[i];
    const auto str = [](const upil_buffer& b) {
      return b.data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(b.data), b.length);
    };
    sent.items.emplace_back(str(item.key), str(item.input_text));
  }
  g_script.submitted.push_back(sent);
  return FakeZprt::api().zprt_ui_entry_event_submit_report(h, r, s);
}

// Starts from a fresh copy of the fake's table and swaps in the wrappers. They call
// FakeZprt::api() and not `g_api`, where they would find themselves and recurse without end.
const ZprtApi& testApi() {
  g_api = FakeZprt::api();
#define USE(name) g_api.name = &wrap_##name
  USE(zprt_ui_recents_command_update_list_pop);
  USE(zprt_ui_favorites_command_update_list_pop);
  USE(zprt_ui_error_command_raise_error_pop);
  USE(zprt_ui_access_command_raise_error_pop);
  USE(zprt_ui_access_command_reset_error_pop);
  USE(zprt_ui_access_command_reset_address_pop);
  USE(zprt_ui_viewsource_command_update_language_pop);
  USE(zprt_ui_entry_command_update_language_pop);
  USE(zprt_ui_error_command_update_language_pop);
  USE(zprt_ui_about_command_update_language_pop);
  USE(zprt_ui_access_command_update_language_pop);
  USE(zprt_ui_viewsource_command_update_viewsource_pop);
  USE(zprt_ui_entry_command_update_entry_pop);
#undef USE
  g_api.zprt_ui_recents_command_update_menu_pop = &wrapMenu;
  g_api.zprt_ui_favorites_command_update_menu_pop = &wrapFavoritesMenu;
  g_api.zprt_ui_entry_event_submit_report = &wrapSubmit;
  return g_api;
}

// A started controller on the fake, one 1280 x 800 screen, the pointer in its middle.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeZprt::the().reset();
    g_script = Script();
    // Needed because some tests call TearDown and SetUp again for each of their cases; alerts of
    // one case would otherwise count in the next.
    alerts_.clear();
    screens_.table = {frontend_screen("eDP-1", QRect(0, 0, 1280, 800))};
    ZPScreenMgr::sharedInstance().setSource(&screens_);
    ZPScreenMgr::sharedInstance().start();
    QCursor::setPos(640, 400);
    controller_ = std::make_unique<ZprtController>(testApi());
    // Fatal codes are collected here, so an empty `alerts_` at the end of a test means that no
    // turn or report ended in an alert.
    controller_->setFatalHandler([this](int code) { alerts_.push_back(code); });
    fake().turns = {{}};
    ASSERT_TRUE(controller_->start());
    // Drops what starting the controller reported, so that the tests compare their own reports
    // only.
    fake().reports.clear();
  }
  // The controller goes first, so the pools are counted after everything that could still hold one
  // is gone. The screen source must be taken out because the manager is a singleton, while
  // `screens_` dies with the fixture.
  void TearDown() override {
    controller_.reset();
    ZPScreenMgr::sharedInstance().setSource(nullptr);
    EXPECT_TRUE(fake().livePools.empty()) << "a pool was never given back";
  }
  static FakeZprt& fake() { return FakeZprt::the(); }
  // One timer turn that hands out `commands`.
  void turn(std::vector<int> commands) {
    // Appended behind turns that are still queued: if an earlier list was not used up, this timer
    // turn gets that one instead of `commands`.
    fake().turns.push_back(std::move(commands));
    controller_->timerTurn();
  }
  template <typename T>
  T& object(int classId) {
    // The cast is unchecked: T must be the type behind `classId`, and the object must exist
    // already, so the tests send a command of that class first.
    return *static_cast<T*>(controller_->uifactory().findObject(classId));
  }
  // Returns the reports in order without the interactive-state timeouts, which would otherwise get
  // in between those that the test's own clicks and keys cause.
  std::vector<int> reportsBut(int skipped = ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT) const {
    std::vector<int> out;
    for (int id : fake().reports) {
      if (id != skipped) out.push_back(id);
    }
    return out;
  }

  TableScreenSource screens_;
  std::unique_ptr<ZprtController> controller_;
  std::vector<int> alerts_;
};

// --- the frame ------------------------------------------------------------

TEST_F(Dialogs, FrameRefusesEveryCloseButItsOwn) {
  UIDialogController window;
  int requests = 0;
  // Counts but does not answer, so the first request stays pending and the Escape and the reject()
  // below add nothing to it.
  window.setCloseRequestHandler([&] { ++requests; });
  window.resize(300, 200);
  window.makeKeyAndOrderFront();
  ASSERT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);

  // Unanswered, the first request is the one reported.
  EXPECT_FALSE(window.close());  // the close box
  QTest::keyClick(&window, Qt::Key_Escape);
  window.reject();
  EXPECT_EQ(requests, 1);
  EXPECT_TRUE(window.isVisible());

  // Hides the window without asking the handler, so the count stays at 1.
  window.closeWindow();
  EXPECT_FALSE(window.isVisible());
  EXPECT_FALSE(window.shouldClose());
  EXPECT_EQ(requests, 1);

  // Shown again, it reports again; an answer inside the request closes it.
  window.makeKeyAndOrderFront();
  window.setCloseRequestHandler([&] {
    ++requests;
    window.closeWindow();
  });
  // close() returns true only because the handler hid the window before the request came back;
  // compare the refused close above, where nobody answered.
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(requests, 2);
}

TEST_F(Dialogs, FramePlacement) {
  UIDialogController window;
  window.resize(200, 100);
  struct Case {
    const char* name;
    std::optional<QPoint> remembered;
    UIDialogController::Anchor anchor;
    QPoint expected;
  };
  // The window is 200 x 100 and the pointer at (640, 400). Placed by the pointer it is centred on
  // it, so x is 640 - 100 = 540. With quarterHeight the pointer lies 25 above the lower edge,
  // which puts the top at 400 - 75 = 325; with titleBar the top is at the pointer's 400. The place
  // at (1200, 700) sticks out to the right, yet part of it is visible, so it is kept.
  const Case cases[] = {
      {"no place: centred, a quarter above the lower edge", std::nullopt, UIDialogController::Anchor::quarterHeight,
       {540, 325}},
      {"no place: the pointer on the title bar", std::nullopt, UIDialogController::Anchor::titleBar, {540, 400}},
      {"a place on screen is kept", QPoint(10, 20), UIDialogController::Anchor::titleBar, {10, 20}},
      {"a place partly on screen is kept", QPoint(1200, 700), UIDialogController::Anchor::titleBar, {1200, 700}},
      {"a place off every screen: the pointer", QPoint(5000, 5000), UIDialogController::Anchor::titleBar,
       {540, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.placeAt(c.remembered, c.anchor);
    EXPECT_EQ(window.frameOrigin(), c.expected);
  }
}

// Placed by a pointer near an edge, the frame still lies wholly on the
// pointer's screen.
TEST_F(Dialogs, FrameByThePointerStaysWhollyOnItsScreen) {
  screens_.table = {frontend_screen("eDP-1", QRect(0, 0, 1280, 800)), frontend_screen("HDMI-1", QRect(1280, 0, 1024, 768))};
  // The manager is started again so that it takes in the changed table; SetUp started it with one
  // screen.
  ZPScreenMgr::sharedInstance().start();
  UIDialogController window;
  window.resize(440, 120);
  // Each pointer is so close to an edge that a 440 x 120 frame placed by it would stick out: at
  // (640, 799) the title bar placement would reach down to 919 on a screen 800 high. (1278, 798)
  // and (1282, 766) lie on either side of the border between the screens, where a frame could also
  // spill over to the neighbour.
  const QPoint pointers[] = {{2, 2}, {1278, 798}, {1282, 766}, {2302, 2}, {640, 799}};
  for (const QPoint pointer : pointers) {
    for (const auto anchor : {UIDialogController::Anchor::quarterHeight, UIDialogController::Anchor::titleBar}) {
      // Packs the pointer into one number for the failure message: (1278, 798) reads 12780798.
      SCOPED_TRACE(pointer.x() * 10000 + pointer.y());
      QCursor::setPos(pointer);
      window.placeAt(std::nullopt, anchor);
      // The screens meet at x = 1280, so x alone tells which of them holds the pointer.
      const QRect screen = pointer.x() < 1280 ? QRect(0, 0, 1280, 800) : QRect(1280, 0, 1024, 768);
      EXPECT_TRUE(screen.contains(window.frameGeometry())) << window.frameGeometry().x() << "," << window.frameGeometry().y();
    }
  }
}

TEST_F(Dialogs, FrameResizeKeepsTopOrCentre) {
  UIDialogController window;
  window.resize(200, 100);
  window.moveFrameTo({100, 100});
  window.resizeKeepingTop({200, 300});
  EXPECT_EQ(window.frameGeometry(), QRect(100, 100, 200, 300));
  // The frame is 300 high with its top at 100, so its middle is at 250. At a height of 100 the top
  // must go to 250 - 50 = 200 to keep that middle.
  window.resizeKeepingCentre({200, 100});
  EXPECT_EQ(window.frameGeometry(), QRect(100, 200, 200, 100));
}

// Every dialog closes on the first use of each of its own ways out when the
// library answers the close with its hide in the same turn, reports it once,
// and shows again on its next show.
TEST_F(Dialogs, EveryWayOutClosesAtOnceAndTheDialogShowsAgain) {
  struct Row {
    const char* name;
    // `show` is the turn that brings the dialog up; `answer` is what the library replies to the
    // close request, one hide or a hide followed by a close.
    std::vector<int> show, answer;
    int event;
    // A function rather than a pointer: the object does not exist before the first `show` turn,
    // and the recents and favorites windows are gone after their close, so the window has to be
    // looked up at each use.
    std::function<UIDialogController*()> window;
    std::function<QPushButton*(UIDialogController&)> button;
  };
  const Row rows[] = {
      {"about",
       {ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE, ZPRT_UI_ABOUT_COMMAND_SHOW},
       {ZPRT_UI_ABOUT_COMMAND_HIDE},
       ZPRT_UI_ABOUT_EVENT_CLOSE,
       [this] { return &object<UIAbout>(UIAbout::classId).windowController(); },
       [](UIDialogController& w) { return static_cast<UIAboutDialogController&>(w).ui().closeButton; }},
      {"error",
       {ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ERROR_COMMAND_RAISE_ERROR, ZPRT_UI_ERROR_COMMAND_SHOW},
       {ZPRT_UI_ERROR_COMMAND_HIDE},
       ZPRT_UI_ERROR_EVENT_CLOSE,
       [this] { return &object<UIError>(UIError::classId).windowController(); },
       [](UIDialogController& w) { return static_cast<UIErrorDialogController&>(w).ui().closeButton; }},
      {"open address",
       {ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_SHOW},
       {ZPRT_UI_ACCESS_COMMAND_HIDE},
       ZPRT_UI_ACCESS_EVENT_CANCEL,
       [this] { return &object<UIAccess>(UIAccess::classId).windowController(); },
       [](UIDialogController& w) { return static_cast<UIAccessDialogController&>(w).ui().cancelButton; }},
      {"recents",
       {ZPRT_UI_RECENTS_COMMAND_OPEN, ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST, ZPRT_UI_RECENTS_COMMAND_SHOW},
       {ZPRT_UI_RECENTS_COMMAND_HIDE, ZPRT_UI_RECENTS_COMMAND_CLOSE},
       ZPRT_UI_RECENTS_EVENT_CANCEL,
       [this]() -> UIDialogController* { return object<UIRecents>(UIRecents::classId).dialogController(); },
       [](UIDialogController& w) { return &static_cast<UIListDialogController&>(w).cancelButton(); }},
      {"favorites",
       {ZPRT_UI_FAVORITES_COMMAND_OPEN, ZPRT_UI_FAVORITES_COMMAND_UPDATE_LIST, ZPRT_UI_FAVORITES_COMMAND_SHOW},
       {ZPRT_UI_FAVORITES_COMMAND_HIDE, ZPRT_UI_FAVORITES_COMMAND_CLOSE},
       ZPRT_UI_FAVORITES_EVENT_CANCEL,
       [this]() -> UIDialogController* { return object<UIFavorites>(UIFavorites::classId).dialogController(); },
       [](UIDialogController& w) { return &static_cast<UIListDialogController&>(w).cancelButton(); }},
  };
  // The last route closes the native window, as the close box in the title bar does, and so does
  // not start at the dialog's own close().
  const std::pair<const char*, std::function<void(UIDialogController&, QPushButton&)>> routes[] = {
      {"its button", [](UIDialogController&, QPushButton& b) { b.click(); }},
      {"Escape", [](UIDialogController& w, QPushButton&) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"the close box", [](UIDialogController& w, QPushButton&) { w.windowHandle()->close(); }},
  };
  for (const Row& row : rows) {
    for (const auto& [route, use] : routes) {
      SCOPED_TRACE(std::string(row.name) + " by " + route);
      // Each dialog and route gets a new controller and an empty script, and the pool check runs
      // for each pair instead of once at the end.
      TearDown();
      SetUp();
      // The second round shows that the first close left no request pending: if it had, the second
      // one would be swallowed and nothing reported.
      for (int round = 0; round < 2; ++round) {
        turn(row.show);
        UIDialogController* window = row.window();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        fake().reports.clear();
        // Queued but not run: the close report itself opens a turn, and that turn picks up this
        // answer. The window must therefore be gone by the time `use` returns.
        fake().turns.push_back(row.answer);
        use(*window, *row.button(*window));
        EXPECT_EQ(reportsBut(), std::vector<int>{row.event});
        window = row.window();
        // Recents and favorites have no window left after their close command; the other three
        // keep a hidden one.
        EXPECT_TRUE(window == nullptr || !window->isVisible());
        EXPECT_TRUE(alerts_.empty());
      }
    }
  }
}

// A second request before the library answers is not reported again, and a
// hide for a window already hidden is quiet.
TEST_F(Dialogs, OneReportPerCloseAndAQuietSecondHide) {
  turn({ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ERROR_COMMAND_RAISE_ERROR, ZPRT_UI_ERROR_COMMAND_SHOW});
  auto& window = static_cast<UIErrorDialogController&>(object<UIError>(UIError::classId).windowController());
  window.ui().closeButton->click();
  // No answer was queued, so the turn run by the first click brought no hide and its request is
  // still open here.
  window.ui().closeButton->click();
  EXPECT_EQ(reportsBut(), std::vector<int>{ZPRT_UI_ERROR_EVENT_CLOSE});
  turn({ZPRT_UI_ERROR_COMMAND_HIDE});
  EXPECT_FALSE(window.isVisible());
  // The error dialog keeps its window when hidden, so a repeated hide finds one and raises no
  // alert, unlike the lists and forms without a window further down.
  turn({ZPRT_UI_ERROR_COMMAND_HIDE});
  EXPECT_TRUE(alerts_.empty());
  turn({ZPRT_UI_ERROR_COMMAND_SHOW});
  EXPECT_TRUE(window.isVisible());
}

// --- about and error --------------------------------------------------------

TEST_F(Dialogs, AboutShowsItsFixedTextAndClosesOnlyByHide) {
  turn({ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE, ZPRT_UI_ABOUT_COMMAND_SHOW});
  auto& about = object<UIAbout>(UIAbout::classId);
  auto& window = static_cast<UIAboutDialogController&>(about.windowController());
  ASSERT_TRUE(window.isVisible());
  EXPECT_EQ(window.ui().versionInfoText->text(),
            "Zivaron Player for Developers [noinstall]\nVersion: alpha 1.5.8 - Linux - demo");
  // The script sets no labels here, so the title is the fake's default text. The picture checked
  // next is the fake's 2 x 2 bitmap.
  EXPECT_EQ(window.windowTitle(), "label");
  EXPECT_FALSE(window.ui().imageView->pixmap().isNull());
  EXPECT_EQ(window.ui().releaseInfoText->textFormat(), Qt::RichText);
  EXPECT_TRUE(window.ui().releaseInfoText->text().contains(
      "https://downloads.zivaron.example/en/linux/alpha1.5.8/access.html#release-info"));

  // The close button, with no turn open, runs a turn at once; the window stays.
  window.ui().closeButton->click();
  EXPECT_EQ(reportsBut(), std::vector<int>{ZPRT_UI_ABOUT_EVENT_CLOSE});
  EXPECT_TRUE(window.isVisible());
  turn({ZPRT_UI_ABOUT_COMMAND_HIDE});
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Dialogs, ErrorPlaceIsForgottenByRaiseAndByALostScreen) {
  turn({ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ERROR_COMMAND_RAISE_ERROR, ZPRT_UI_ERROR_COMMAND_SHOW});
  auto& error = object<UIError>(UIError::classId);
  auto& window = error.windowController();
  ASSERT_TRUE(window.isVisible());
  window.moveFrameTo({20, 30});
  turn({ZPRT_UI_ERROR_COMMAND_HIDE});
  // Hide stores the frame's place in the dialog, not in the window, and the next show reads it
  // from there.
  EXPECT_EQ(error.pointUI(), QPoint(20, 30));
  turn({ZPRT_UI_ERROR_COMMAND_SHOW});
  EXPECT_EQ(window.frameOrigin(), QPoint(20, 30));

  // The order matters: the hide stores (20, 30) again and the raise after it clears the stored
  // place, so the next show has to place the window anew.
  turn({ZPRT_UI_ERROR_COMMAND_HIDE, ZPRT_UI_ERROR_COMMAND_RAISE_ERROR});  // a raise forgets the place
  EXPECT_FALSE(error.pointUI().has_value());
  turn({ZPRT_UI_ERROR_COMMAND_SHOW});
  EXPECT_NE(window.frameOrigin(), QPoint(20, 30));

  // Puts the window where the second screen is about to appear. The hide then stores (1400, 30)
  // while that screen exists; once it is gone the place lies off every screen, and the show has to
  // fall back to the pointer at (640, 400).
  window.moveFrameTo({1400, 30});
  screens_.table.push_back(frontend_screen("HDMI-1", QRect(1280, 0, 1280, 800)));
  ZPScreenMgr::sharedInstance().start();
  turn({ZPRT_UI_ERROR_COMMAND_HIDE});
  screens_.table.pop_back();  // the second screen goes
  ZPScreenMgr::sharedInstance().start();
  turn({ZPRT_UI_ERROR_COMMAND_SHOW});
  EXPECT_LT(window.frameGeometry().right(), 1280);
  EXPECT_TRUE(window.frameGeometry().contains(QCursor::pos()));
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Dialogs, ErrorTextsArePlainAndOnlyWebLinksAreLinks) {
  struct Case {
    const char* link;
    Qt::TextFormat format;
  };
  // Of these, the https address alone becomes a clickable link; a script address, a file address
  // and an empty text are shown as plain text.
  const Case cases[] = {
      {"https://zivaron.example/help", Qt::RichText},
      {"javascript:alert(1)", Qt::PlainText},
      {"file:///etc/passwd", Qt::PlainText},
      {"", Qt::PlainText},
  };
  g_script.errorText = "<b>not bold</b>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    g_script.errorLink = c.link;
    // Raise and show go together in each pass, and the hide at its end makes the next pass begin
    // with a hidden window.
    turn({ZPRT_UI_ERROR_COMMAND_RAISE_ERROR, ZPRT_UI_ERROR_COMMAND_SHOW});
    auto& window = static_cast<UIErrorDialogController&>(object<UIError>(UIError::classId).windowController());
    EXPECT_EQ(window.ui().errorInformationLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(window.ui().errorInformationLabel->text(), "<b>not bold</b>");
    EXPECT_EQ(window.ui().errorLinkLabel->textFormat(), c.format);
    turn({ZPRT_UI_ERROR_COMMAND_HIDE});
  }
  std::vector<QString> opened;
  // opener() returns a reference to one function shared by all link fields. It is put back before
  // the checks, since the replacement refers to locals of this test and would dangle for a later
  // one.
  const auto kept = HyperLinkTextField::opener();
  HyperLinkTextField::opener() = [&](const QString& url) {
    opened.push_back(url);
    return true;
  };
  HyperLinkTextField field;
  // The signal is emitted directly, as the label does on a click. The mail address after it must
  // not reach the opener, so `opened` ends up with one entry.
  emit field.linkActivated("https://zivaron.example/a");
  emit field.linkActivated("mailto:x@y");
  HyperLinkTextField::opener() = kept;
  EXPECT_EQ(opened, std::vector<QString>{"https://zivaron.example/a"});
  EXPECT_EQ(field.cursor().shape(), Qt::PointingHandCursor);
}

// A key as the user types it: to the widget holding the window's focus.
void press(QWidget& window, int key) {
  // focusWidget() also names the child that would get the focus while the window is not the active
  // one, so this works without waiting for activation. If no child has it, the window itself gets
  // the key.
  QWidget* target = window.focusWidget() != nullptr ? window.focusWidget() : &window;
  QTest::keyClick(target, static_cast<Qt::Key>(key));
}

// The About box's links: Close has the first focus, Tab reaches each link and
// Return opens it; a link no program opens is told in the error dialog.
TEST_F(Dialogs, AboutLinksByKeyboardAndARefusedLinkIsTold) {
  turn({ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE});  // the error dialog exists, as after the run event
  turn({ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE, ZPRT_UI_ABOUT_COMMAND_SHOW});
  auto& about = static_cast<UIAboutDialogController&>(object<UIAbout>(UIAbout::classId).windowController());
  auto& error = static_cast<UIErrorDialogController&>(object<UIError>(UIError::classId).windowController());
  EXPECT_EQ(about.focusWidget(), about.ui().closeButton);
  std::vector<QString> opened;
  // Captured by reference: the first link opens, and the flag is turned to false before Return is
  // pressed on the second.
  bool opens = true;
  const auto kept = HyperLinkTextField::opener();
  HyperLinkTextField::opener() = [&](const QString& url) {
    opened.push_back(url);
    return opens;
  };
  press(about, Qt::Key_Tab);
  EXPECT_EQ(about.focusWidget(), about.ui().releaseInfoText);
  press(about, Qt::Key_Return);
  press(about, Qt::Key_Tab);
  EXPECT_EQ(about.focusWidget(), about.ui().legalInfoText);
  opens = false;
  press(about, Qt::Key_Return);
  // Restored before the first ASSERT after it, which would leave the test early and keep a
  // function that refers to dead locals.
  HyperLinkTextField::opener() = kept;
  EXPECT_EQ(opened, (std::vector<QString>{UIAboutDialogController::releaseUrl(), UIAboutDialogController::legalUrl()}));
  ASSERT_TRUE(error.isVisible());
  EXPECT_EQ(error.ui().errorInformationLabel->text(),
            "Error: No program could open the link " + UIAboutDialogController::legalUrl());
  EXPECT_TRUE(about.isVisible());
  // Told by the front-end alone: its close reports nothing.
  error.ui().closeButton->click();
  EXPECT_FALSE(error.isVisible());
  // Empty although two links were used and an error was shown and closed: nothing here came from
  // the library, so it is told nothing.
  EXPECT_EQ(reportsBut(), std::vector<int>{});
  EXPECT_TRUE(alerts_.empty());
}

// A link that Tab reached is framed, and only while it holds the focus:
// Return opens the link that shows it.
TEST_F(Dialogs, AboutLinksShowTheFocus) {
  turn({ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE, ZPRT_UI_ABOUT_COMMAND_SHOW});
  auto& about = static_cast<UIAboutDialogController&>(object<UIAbout>(UIAbout::classId).windowController());
  // A widget has the keyboard focus only in the active window, so without this wait a link could
  // not show it and the pictures would not differ.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
  HyperLinkTextField* const links[] = {about.ui().releaseInfoText, about.ui().legalInfoText};
  // Taken while the Close button has the first focus, so neither link is framed yet.
  const QImage unfocused[] = {links[0]->grab().toImage(), links[1]->grab().toImage()};
  for (int i = 0; i < 2; ++i) {
    press(about, Qt::Key_Tab);
    ASSERT_EQ(about.focusWidget(), links[i]);
    EXPECT_NE(links[i]->grab().toImage(), unfocused[i]) << "link " << i << " shows no focus";
    // In the second pass this compares the first link again, which must have lost its frame when
    // Tab moved on.
    EXPECT_EQ(links[1 - i]->grab().toImage(), unfocused[1 - i]) << "link " << 1 - i << " still looks focused";
  }
}

// Tab goes through every dialog's widgets as they are read, top to bottom
// and left to right, whichever has the first focus.
TEST_F(Dialogs, TabFollowsTheLayout) {
  struct Row {
    const char* name;
    std::vector<int> show;
    std::function<QWidget*()> window;
  };
  const Row rows[] = {
      {"about",
       {ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE, ZPRT_UI_ABOUT_COMMAND_SHOW},
       [this] { return &object<UIAbout>(UIAbout::classId).windowController(); }},
      {"open address holding an address",
       {ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS, ZPRT_UI_ACCESS_COMMAND_SHOW},
       [this] { return &object<UIAccess>(UIAccess::classId).windowController(); }},
      {"recents",
       {ZPRT_UI_RECENTS_COMMAND_OPEN, ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST, ZPRT_UI_RECENTS_COMMAND_SHOW},
       [this]() -> QWidget* { return object<UIRecents>(UIRecents::classId).dialogController(); }},
      {"favorites",
       {ZPRT_UI_FAVORITES_COMMAND_OPEN, ZPRT_UI_FAVORITES_COMMAND_UPDATE_LIST, ZPRT_UI_FAVORITES_COMMAND_SHOW},
       [this]() -> QWidget* { return object<UIFavorites>(UIFavorites::classId).dialogController(); }},
  };
  // With an item in the list the Open button is enabled. Tab passes over disabled widgets, so an
  // empty list would keep that button out of the check.
  g_script.list = {"first*site"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    turn(row.show);
    QWidget* window = row.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_NE(window->focusWidget(), nullptr);
    std::vector<QWidget*> chain{window->focusWidget()};
    // After `i` steps that each found another widget the chain has `i + 1` entries. Once Tab comes
    // back to the first focus nothing is added, the sizes no longer match and the loop ends: with
    // three widgets the third Tab closes the ring. The limit of 10 stops it if Tab never returns.
    for (int i = 0; i < 10 && chain.size() == static_cast<size_t>(i + 1); ++i) {
      press(*window, Qt::Key_Tab);
      if (window->focusWidget() != chain.front()) chain.push_back(window->focusWidget());
    }
    ASSERT_EQ(window->focusWidget(), chain.front()) << "Tab does not come back to the first focus";
    // Compares the upper left corners in window coordinates, y before x. Two widgets in one row
    // are read left to right only if their tops are exactly level.
    const auto readBefore = [window](const QWidget* a, const QWidget* b) {
      const QPoint pa = a->mapTo(window, QPoint(0, 0)), pb = b->mapTo(window, QPoint(0, 0));
      return std::pair(pa.y(), pa.x()) < std::pair(pb.y(), pb.x());
    };
    // Tab order is a ring and the first focus may lie in the middle of it, so the chain is turned
    // to begin with its topmost widget: C A B becomes A B C.
    std::rotate(chain.begin(), std::min_element(chain.begin(), chain.end(), readBefore), chain.end());
    std::string order;
    for (const QWidget* w : chain) order += w->objectName().toStdString() + " ";
    EXPECT_TRUE(std::is_sorted(chain.begin(), chain.end(), readBefore)) << order;
  }
}

// The windows' widgets wait for their first show, as their texts load the
// fonts; what the dialogs were given meanwhile is what the widgets show.
TEST_F(Dialogs, WidgetsAreMadeAtTheFirstShowFromWhatTheDialogWasGiven) {
  // Each record takes as many of these as it has room for: the About box three, the error dialog
  // four, the open-address dialog six. That is why the same list gives one close button the text
  // "third" and the other "fourth" below.
  g_script.labels = {"title", "info", "third", "fourth", "fifth", "sixth"};
  // Used by both the raise-error and the reset-address pop, so the address field and the error
  // line are expected to show the same text.
  g_script.accessText = "test*demo";
  g_script.errorLink = "https://zivaron.example/a/long/help/page";
  turn({ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_UPDATE_IMAGE,
        ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR,
        ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS, ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE,
        ZPRT_UI_ERROR_COMMAND_RAISE_ERROR});
  auto& about = object<UIAbout>(UIAbout::classId);
  auto& access = object<UIAccess>(UIAccess::classId);
  auto& error = object<UIError>(UIError::classId);
  // The commands so far were carried out without any widgets; the texts they brought are held by
  // the dialogs until the first show.
  for (const UIDialog* dialog : {static_cast<UIDialog*>(&about), static_cast<UIDialog*>(&access),
                                 static_cast<UIDialog*>(&error)}) {
    EXPECT_FALSE(dialog->windowController().contentMade());
  }
  // A link that is no web link keeps the height the last web link gave it.
  UIErrorDialogController fresh;
  // A separate window measures the height for the web link. The dialog's own web link is replaced
  // by a file link before its first show, so it must have kept this height without ever having
  // shown the link that gave it.
  fresh.ui().errorLinkLabel->setLink(QString::fromStdString(g_script.errorLink),
                                     QString::fromStdString(g_script.errorLink));
  fresh.setLinkLabelSize();
  error.setErrorLink("file:///etc/passwd");
  turn({ZPRT_UI_ABOUT_COMMAND_SHOW, ZPRT_UI_ACCESS_COMMAND_SHOW, ZPRT_UI_ERROR_COMMAND_SHOW});

  auto& aboutWindow = static_cast<UIAboutDialogController&>(about.windowController());
  EXPECT_EQ(aboutWindow.windowTitle(), "title");
  EXPECT_EQ(aboutWindow.ui().closeButton->text(), "third");
  EXPECT_EQ(aboutWindow.ui().versionInfoText->text(), UIAbout::versionText());
  EXPECT_FALSE(aboutWindow.ui().imageView->pixmap().isNull());

  auto& accessWindow = static_cast<UIAccessDialogController&>(access.windowController());
  const Ui::UIAccessDialog& form = accessWindow.ui();
  EXPECT_EQ(accessWindow.windowTitle(), "title");
  EXPECT_EQ(form.informationLabel->text(), "info");
  EXPECT_EQ(form.inputAddressText->placeholderText(), "third");
  EXPECT_EQ(form.okButton->text(), "fifth");
  EXPECT_EQ(form.cancelButton->text(), "sixth");
  EXPECT_EQ(form.inputAddressText->text(), "test*demo");
  EXPECT_TRUE(form.okButton->isEnabled());
  EXPECT_EQ(form.errorInfoLabel->text(), "test*demo");
  // With an error text the window is as high as the wrapped text at the label's width plus a fixed
  // 138.
  EXPECT_EQ(accessWindow.height(), form.errorInfoLabel->heightForWidth(form.errorInfoLabel->width()) + 138);

  auto& errorWindow = static_cast<UIErrorDialogController&>(error.windowController());
  EXPECT_EQ(errorWindow.windowTitle(), "title");
  EXPECT_EQ(errorWindow.ui().closeButton->text(), "fourth");
  EXPECT_EQ(errorWindow.ui().errorInformationLabel->text(), "Something failed");
  EXPECT_EQ(errorWindow.ui().errorLinkLabel->text(), "file:///etc/passwd");
  EXPECT_EQ(errorWindow.ui().errorLinkLabel->textFormat(), Qt::PlainText);
  EXPECT_EQ(errorWindow.ui().errorLinkLabel->height(), fresh.ui().errorLinkLabel->height());
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Dialogs, ErrorGrowsAboutItsCentre) {
  g_script.errorText = "one";
  turn({ZPRT_UI_ERROR_COMMAND_RAISE_ERROR, ZPRT_UI_ERROR_COMMAND_SHOW});
  auto& window = object<UIError>(UIError::classId).windowController();
  const QRect small = window.frameGeometry();
  auto& error = object<UIError>(UIError::classId);
  // Setting the text and fitting the window are separate steps here; the size is compared after
  // the fit.
  error.setInformation("a\nb\nc\nd\ne\nf\ng\nh");
  static_cast<UIErrorDialogController&>(window).fitWindowToContent();
  const QRect big = window.frameGeometry();
  EXPECT_GT(big.height(), small.height());
  // One pixel is allowed for rounding: growth by an odd number cannot be split evenly above and
  // below.
  EXPECT_NEAR(big.center().y(), small.center().y(), 1);
}

// --- the open-address dialog -----------------------------------------------

TEST_F(Dialogs, AccessHeightsFollowTheErrorLine) {
  turn({ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_SHOW});
  auto& window = static_cast<UIAccessDialogController&>(object<UIAccess>(UIAccess::classId).windowController());
  // The update-language's error text is "label"; a reset without text clears it.
  g_script.accessText = "";
  turn({ZPRT_UI_ACCESS_COMMAND_RESET_ERROR});
  // The height without an error line. It is not 138 plus nothing: the space around the line goes
  // away with it.
  EXPECT_EQ(window.height(), 119);
  const QRect before = window.frameGeometry();
  g_script.accessText = "That address is not valid.";
  turn({ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR});
  const QLabel& line = *window.ui().errorInfoLabel;
  // A text 15 pixels high would give 153. The label wraps, so its height has to be asked for at
  // its present width.
  EXPECT_EQ(window.height(), line.heightForWidth(line.width()) + 138);
  EXPECT_EQ(window.frameGeometry().top(), before.top());  // it grows downwards
  g_script.accessText = "";
  turn({ZPRT_UI_ACCESS_COMMAND_RESET_ERROR});
  EXPECT_EQ(window.height(), 119);
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Dialogs, AccessReportsUserEditsOnly) {
  g_script.accessText = "test*demo";
  turn({ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS, ZPRT_UI_ACCESS_COMMAND_SHOW});
  auto& access = object<UIAccess>(UIAccess::classId);
  auto& window = static_cast<UIAccessDialogController&>(access.windowController());
  QLineEdit& field = *window.ui().inputAddressText;
  // The fill by the command also enables OK. Were it taken for an edit, the library would be told
  // its own address back.
  EXPECT_EQ(field.text(), "test*demo");  // a fill by a command reports nothing
  EXPECT_TRUE(window.ui().okButton->isEnabled());
  EXPECT_TRUE(reportsBut().empty());

  // The caret goes to the end after the delayed fix-up.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !field.hasSelectedText(); }, 10000));
  // The show leaves the text selected until a delayed call clears the selection, hence the wait
  // before this check: the caret stands behind the 9 characters of the address.
  EXPECT_EQ(field.cursorPosition(), 9);
  field.setFocus();
  for (int i = 0; i < 9; ++i) QTest::keyClick(&field, Qt::Key_Backspace);
  // One report for each of the nine Backspaces, including the last, which carries the empty text.
  EXPECT_EQ(reportsBut(), std::vector<int>(9, UIAccess::inputTextEvent));
  EXPECT_EQ(fake().addresses.back(), "");
  EXPECT_FALSE(window.ui().okButton->isEnabled());
  // With the field empty OK is disabled, so Return has nothing to press and must add no report.
  const size_t before = fake().reports.size();
  QTest::keyClick(&field, Qt::Key_Return);  // swallowed
  EXPECT_EQ(fake().reports.size(), before);

  QTest::keyClicks(&field, "ab");
  QTest::keyClick(&field, Qt::Key_Return);
  EXPECT_EQ(fake().reports.back(), UIAccess::okEvent);
  EXPECT_EQ(fake().addresses.back(), "ab");

  window.ui().cancelButton->click();
  EXPECT_EQ(fake().reports.back(), UIAccess::cancelEvent);
  // Neither OK nor Cancel closes the window itself; it stays until a hide command comes, and none
  // was queued.
  EXPECT_TRUE(window.isVisible());
  turn({ZPRT_UI_ACCESS_COMMAND_SUGGEST});  // a suggestion changes nothing
  EXPECT_EQ(field.text(), "ab");
  EXPECT_TRUE(alerts_.empty());
}

// The field holds whole what the library offers. Its limit, in characters as
// the library counts them, binds the user's edits: one past it is refused
// whole, never cut, not even between the halves of a surrogate pair, and an
// address offered over the limit can still be shortened. OK reports the
// field as it stands.
TEST_F(Dialogs, AccessFieldCountsCharactersAndNeverCuts) {
  // Each of these counts as 1 towards the limit but as 2 in QString::size(), which is where a
  // limit counted in UTF-16 units would go wrong.
  const QString smile = QString::fromUcs4(U"\U0001F600");  // one character, two UTF-16 units
  const qsizetype limit = UIAccessDialogController::maxAddressLength;
  struct Row {
    const char* name;
    QString offered;
    qsizetype characters;
  };
  // The last row shows the limit: 1022 + 1 + 1 = 1,024 characters, in 1,025 UTF-16 units. The row
  // before it has 511 + 3 = 514 characters but 1,022 + 3 = 1,025 units, so a limit counted in
  // units would cut both, the last one in the middle of its pair.
  const Row rows[] = {
      {"astral characters, one below the limit", smile.repeated(limit - 1), limit - 1},
      {"astral characters at the limit", smile.repeated(limit), limit},
      {"astral characters, one past the limit", smile.repeated(limit + 1), limit + 1},
      {"past 1,024 UTF-16 units after 511 astral characters", smile.repeated(511) + "a*b", 514},
      {"an astral character across 1,024 UTF-16 units", QString(1022, 'a') + "*" + smile, limit},
  };
  turn({ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_SHOW});
  auto& window = static_cast<UIAccessDialogController&>(object<UIAccess>(UIAccess::classId).windowController());
  QLineEdit& field = *window.ui().inputAddressText;
  // Goes through the clipboard and the key, as a user's paste does; setText() would be a fill by
  // the program, which the limit does not bind.
  const auto paste = [&](const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(&field, Qt::Key_V, Qt::ControlModifier);
  };
  // On failure it gives lengths instead of the texts, which run to thousands of units. The last
  // unit in hex tells a cut pair from a whole one: a whole face ends in de00, half of one in d83d.
  const auto holds = [&](const QString& expected) -> testing::AssertionResult {
    const QString text = field.text();
    if (text == expected) return testing::AssertionSuccess();
    const QString last = text.isEmpty() ? QString() : QString::number(text.back().unicode(), 16);
    return testing::AssertionFailure() << "the field holds " << EntryFormatter::codePoints(text) << " characters in "
                                       << text.size() << " UTF-16 units, the last " << last.toStdString() << ", not "
                                       << EntryFormatter::codePoints(expected) << " characters in " << expected.size();
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_script.accessText = r.offered.toStdString();
    turn({ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS});
    EXPECT_TRUE(holds(r.offered));
    // The steps below build on the offered text, so after a wrong fill they would only repeat the
    // same failure.
    if (field.text() != r.offered) continue;
    field.setFocus();
    // Moves the caret behind the text and drops any selection; a paste over selected text would
    // replace it and pass the limit check for the wrong reason.
    field.end(false);
    QString expected = r.offered;
    // How many characters still fit, never below 0. For the first row it is 1, so two faces are
    // refused whole and one is then accepted; for the row of 514 it is 510. At or over the limit
    // it is 0, and one face is already too many.
    const qsizetype room = std::max<qsizetype>(0, limit - r.characters);
    paste(smile.repeated(room + 1));
    EXPECT_TRUE(holds(expected)) << "after a paste one past the limit";
    if (room > 0) {
      paste(smile.repeated(room));
      expected += smile.repeated(room);
      EXPECT_TRUE(holds(expected)) << "after a paste up to the limit";
    }
    // By now the field is full in each row, either from the start or through the second paste.
    QTest::keyClicks(&field, "x");
    EXPECT_TRUE(holds(expected)) << "after a key typed into a full field";
    // Only the row over the limit gets here. Its last character is a face, so one Backspace takes
    // two UTF-16 units and brings the field down to the limit.
    if (r.characters > limit) {
      QTest::keyClick(&field, Qt::Key_Backspace);
      expected.chop(2);
      EXPECT_TRUE(holds(expected)) << "after a Backspace";
    }
    window.ui().okButton->click();
    EXPECT_EQ(fake().reports.back(), UIAccess::okEvent);
    const std::string reported = fake().addresses.back();
    // Compared inside EXPECT_TRUE so that a failure prints the size and not both long strings.
    EXPECT_TRUE(reported == expected.toStdString()) << "OK reported " << reported.size() << " bytes";
  }
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Dialogs, AccessResetAddressForgetsThePlace) {
  turn({ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_SHOW});
  auto& access = object<UIAccess>(UIAccess::classId);
  access.windowController().moveFrameTo({30, 40});
  turn({ZPRT_UI_ACCESS_COMMAND_HIDE});
  EXPECT_EQ(access.pointUI(), QPoint(30, 40));
  turn({ZPRT_UI_ACCESS_COMMAND_SHOW});
  EXPECT_EQ(access.windowController().frameOrigin(), QPoint(30, 40));
  // All three run in one turn: the hide stores (30, 40), the reset clears it, and the show then
  // has no place to go back to.
  turn({ZPRT_UI_ACCESS_COMMAND_HIDE, ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS, ZPRT_UI_ACCESS_COMMAND_SHOW});
  EXPECT_FALSE(access.pointUI().has_value());
  EXPECT_NE(access.windowController().frameOrigin(), QPoint(30, 40));
}

// Shown again after a close from its Cancel button, the dialog types into
// its field, not into the button that had the focus.
TEST_F(Dialogs, AccessShowsWithTheFieldFocused) {
  turn({ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_SHOW});
  auto& window = static_cast<UIAccessDialogController&>(object<UIAccess>(UIAccess::classId).windowController());
  // Stands for a close made from the button: a hidden window remembers which child had the focus
  // and would give it back on the next show.
  window.ui().cancelButton->setFocus();
  ASSERT_EQ(window.focusWidget(), window.ui().cancelButton);
  turn({ZPRT_UI_ACCESS_COMMAND_HIDE});
  turn({ZPRT_UI_ACCESS_COMMAND_SHOW});
  EXPECT_EQ(window.focusWidget(), window.ui().inputAddressText);
}

// --- recents and favourites -------------------------------------------------

TEST_F(Dialogs, ListsSkipEmptyItemsAndFollowTheirMenuState) {
  // Of four items two are left: the empty text and the item without bytes are dropped, and the
  // others keep their order.
  g_script.list = {"first*site", "", "\x01", "second*site"};
  bool posted = false, state = false;
  QObject observer;
  // The post hands over the list object itself, and the menu state is read from its "recents"
  // property.
  NotificationCenter::sharedInstance().addObserver(&observer, UIRecents::updateMenuNotification, [&](QObject* o) {
    posted = true;
    state = o->property("recents").toBool();
  });
  turn({ZPRT_UI_RECENTS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST,
        ZPRT_UI_RECENTS_COMMAND_UPDATE_MENU});
  auto& recents = object<UIRecents>(UIRecents::classId);
  EXPECT_EQ(recents.list(), QStringList({"first*site", "second*site"}));
  EXPECT_TRUE(posted && state);
  // 1 was read as true and 2 is read as false, so the value is not to be taken as a plain boolean,
  // where both would be true.
  g_script.menuState = 2;
  turn({ZPRT_UI_RECENTS_COMMAND_UPDATE_MENU});
  EXPECT_FALSE(state);

  turn({ZPRT_UI_RECENTS_COMMAND_SHOW});
  UIListDialogController* window = recents.dialogController();
  ASSERT_NE(window, nullptr);
  // The title comes from the front-end; the library's texts would have given "label" here.
  EXPECT_EQ(window->windowTitle(), "Recently Visited");
  EXPECT_EQ(window->tableView().count(), 2);
  EXPECT_TRUE(window->openButton().isEnabled());

  g_script.list = {};
  // The window is open while the list is emptied, so the rows and the buttons have to follow at
  // once and not on the next show.
  turn({ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST});
  EXPECT_EQ(window->tableView().count(), 0);
  EXPECT_FALSE(window->openButton().isEnabled());
  EXPECT_FALSE(window->clearButton()->isEnabled());

  turn({ZPRT_UI_FAVORITES_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_FAVORITES_COMMAND_SHOW});
  auto& favorites = object<UIFavorites>(UIFavorites::classId);
  EXPECT_EQ(favorites.dialogController()->windowTitle(), "Favorites");
  // The favorites have no clear button, so the pointer is null there and must be checked by code
  // that handles both lists.
  EXPECT_EQ(favorites.dialogController()->clearButton(), nullptr);
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Dialogs, ListOpenSendsOpenDirectlyBeforeCancel) {
  struct Case {
    const char* name;
    std::vector<int> commands;
    int classId;
    std::string item;
    // `sameTurn` is what has been reported when the double click returns, `afterPass` what has
    // been reported once the event loop has run as well. They differ for the recents, whose cancel
    // comes later.
    std::vector<int> sameTurn, afterPass;
  };
  const Case cases[] = {
      {"recents: cancel one pass later",
       {ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST, ZPRT_UI_RECENTS_COMMAND_SHOW},
       UIRecents::classId,
       "test*demo",
       {ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY},
       {ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, ZPRT_UI_RECENTS_EVENT_CANCEL}},
      {"favourites: both at once",
       {ZPRT_UI_FAVORITES_COMMAND_UPDATE_LIST, ZPRT_UI_FAVORITES_COMMAND_SHOW},
       UIFavorites::classId,
       "test*demo",
       {ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, ZPRT_UI_FAVORITES_EVENT_CANCEL},
       {ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, ZPRT_UI_FAVORITES_EVENT_CANCEL}},
      {"two characters: only the cancel",
       {ZPRT_UI_FAVORITES_COMMAND_UPDATE_LIST, ZPRT_UI_FAVORITES_COMMAND_SHOW},
       UIFavorites::classId,
       "ab",
       {ZPRT_UI_FAVORITES_EVENT_CANCEL},
       {ZPRT_UI_FAVORITES_EVENT_CANCEL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    g_script.list = {c.item};
    turn(c.commands);
    auto& list = object<UIListDialog>(c.classId);
    QListWidget& table = list.dialogController()->tableView();
    // Selects the item before the signal, which is emitted by hand and so does not move the
    // selection as a real double click would.
    table.setCurrentRow(0);
    fake().reports.clear();
    emit table.itemDoubleClicked(table.item(0));
    EXPECT_EQ(reportsBut(), c.sameTurn);
    // The result is ignored because the comparison after it fails with both lists printed, which
    // says more than a timeout. Where nothing is still to come the condition holds at once.
    static_cast<void>(QTest::qWaitFor([&] { return reportsBut().size() >= c.afterPass.size(); }, 10000));
    EXPECT_EQ(reportsBut(), c.afterPass);
    EXPECT_TRUE(list.dialogController()->isVisible());  // only hide closes it
  }
}

// Both lists open with their first row selected; the arrows move the
// selection, Return opens the selected site, and Return on a focused button
// presses that button, in the lists as in the open-address dialog.
TEST_F(Dialogs, ListsAndButtonsByKeyboard) {
  struct Case {
    const char* name;
    std::vector<int> commands;
    int classId, cancel;
  };
  const Case cases[] = {
      {"recents",
       {ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST, ZPRT_UI_RECENTS_COMMAND_SHOW},
       UIRecents::classId,
       ZPRT_UI_RECENTS_EVENT_CANCEL},
      {"favourites",
       {ZPRT_UI_FAVORITES_COMMAND_UPDATE_LIST, ZPRT_UI_FAVORITES_COMMAND_SHOW},
       UIFavorites::classId,
       ZPRT_UI_FAVORITES_EVENT_CANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Two sites, so that the arrow key has somewhere to go and the opened address shows which row
    // was used.
    g_script.list = {"first*site", "second*site"};
    turn(c.commands);
    UIListDialogController& window = *object<UIListDialog>(c.classId).dialogController();
    QListWidget& table = window.tableView();
    table.setFocus();
    ASSERT_EQ(table.selectedItems().size(), 1);
    EXPECT_EQ(table.selectedItems().first()->text(), "first*site");
    press(window, Qt::Key_Down);
    ASSERT_EQ(table.selectedItems().size(), 1);
    EXPECT_EQ(table.selectedItems().first()->text(), "second*site");
    fake().reports.clear();
    press(window, Qt::Key_Return);
    // Waits for two reports because the recents send their cancel after the open, in a later pass
    // of the event loop.
    static_cast<void>(QTest::qWaitFor([&] { return reportsBut().size() >= 2; }, 10000));
    EXPECT_EQ(reportsBut(), (std::vector<int>{ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY, c.cancel}));
    // Exactly one address in all: SetUp emptied the list for this case, and the cancel carries
    // none.
    EXPECT_EQ(fake().addresses, std::vector<std::string>{"second*site"});

    // A dialog's default button would also answer Return. With the focus on Cancel, Return must
    // press Cancel and not open the site that is still selected.
    window.cancelButton().setFocus();
    fake().reports.clear();
    press(window, Qt::Key_Return);
    static_cast<void>(QTest::qWaitFor([&] { return !reportsBut().empty(); }, 10000));
    EXPECT_EQ(reportsBut(), std::vector<int>{c.cancel});
  }
  // The open-address dialog holding an address: Return on Cancel cancels.
  turn({ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS, ZPRT_UI_ACCESS_COMMAND_SHOW});
  auto& access = static_cast<UIAccessDialogController&>(object<UIAccess>(UIAccess::classId).windowController());
  // The address is the script's default text. OK has to be enabled for the test to mean anything:
  // were it disabled, Return would have no other button to choose.
  ASSERT_TRUE(access.ui().okButton->isEnabled());
  access.ui().cancelButton->setFocus();
  fake().reports.clear();
  press(access, Qt::Key_Return);
  EXPECT_EQ(reportsBut(), std::vector<int>{ZPRT_UI_ACCESS_EVENT_CANCEL});
  // Shown again, the field focused: Return is OK's again, not the Cancel's
  // that had the focus when the window went.
  turn({ZPRT_UI_ACCESS_COMMAND_HIDE, ZPRT_UI_ACCESS_COMMAND_SHOW});
  // The hide left the focus on Cancel, so the show has to move both the focus and the button that
  // answers Return.
  ASSERT_EQ(access.focusWidget(), access.ui().inputAddressText);
  fake().reports.clear();
  press(access, Qt::Key_Return);
  EXPECT_EQ(reportsBut(), std::vector<int>{ZPRT_UI_ACCESS_EVENT_OK});
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Dialogs, ListHideAndCloseKeepOrForgetThePlace) {
  g_script.list = {"a*b"};
  turn({ZPRT_UI_RECENTS_COMMAND_UPDATE_LIST, ZPRT_UI_RECENTS_COMMAND_SHOW});
  auto& recents = object<UIRecents>(UIRecents::classId);
  recents.dialogController()->moveFrameTo({50, 60});
  EXPECT_FALSE(recents.dialogController()->close());  // the close box cancels
  EXPECT_EQ(reportsBut(), std::vector<int>{ZPRT_UI_RECENTS_EVENT_CANCEL});
  // Hide and show in one turn: the place survives, as it does for the error dialog. The close
  // below removes the window and forgets the place as well, so the show after it must come up
  // somewhere else.
  turn({ZPRT_UI_RECENTS_COMMAND_HIDE, ZPRT_UI_RECENTS_COMMAND_SHOW});
  EXPECT_EQ(recents.dialogController()->frameOrigin(), QPoint(50, 60));
  turn({ZPRT_UI_RECENTS_COMMAND_CLOSE});
  EXPECT_EQ(recents.dialogController(), nullptr);
  turn({ZPRT_UI_RECENTS_COMMAND_SHOW});
  EXPECT_NE(recents.dialogController()->frameOrigin(), QPoint(50, 60));
  EXPECT_TRUE(alerts_.empty());
}

// A hide with no window ends in the alert with a code of its own, never 200.
TEST_F(Dialogs, HideWithoutWindowAlertsWith1006) {
  // These four have no window before their first show or update. The about and error dialogs are
  // not in the list because their window stays when hidden, and hiding it again is quiet.
  const std::pair<const char*, int> cases[] = {{"recents", ZPRT_UI_RECENTS_COMMAND_HIDE},
                                               {"favorites", ZPRT_UI_FAVORITES_COMMAND_HIDE},
                                               {"entry", ZPRT_UI_ENTRY_COMMAND_HIDE},
                                               {"viewsource", ZPRT_UI_VIEWSOURCE_COMMAND_HIDE}};
  for (const auto& [name, hide] : cases) {
    SCOPED_TRACE(name);
    TearDown();
    SetUp();
    // SetUp emptied `alerts_`, so the comparison also proves that a single hide raises a single
    // alert.
    turn({hide});
    EXPECT_EQ(alerts_, std::vector<int>{1006});
  }
}

// --- entry forms ------------------------------------------------------------

class Entry : public Dialogs {
 protected:
  // Runs the three commands that bring up a form: the texts, the fields, then the show. The
  // reference holds until another update replaces the window, so a test that opens a second form
  // must not go on using the first one.
  UIEntryController& open(std::vector<Script::Field> fields) {
    g_script.fields = std::move(fields);
    turn({ZPRT_UI_ENTRY_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ENTRY_COMMAND_UPDATE_ENTRY, ZPRT_UI_ENTRY_COMMAND_SHOW});
    UIEntryController* window = object<UIEntry>(UIEntry::classId).entryController();
    EXPECT_NE(window, nullptr);
    return *window;
  }
  // Takes any widget, as the plain and the concealed editor are of different types but both paste
  // on this key.
  static void paste(QWidget& editor, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
  }
  // A `maxLength` of 0 means no limit. The key "name" is what the submitted items are checked
  // against.
  static Script::Field field(int maxLength, int concealed = 0, std::string preset = "") {
    Script::Field f;
    f.key = "name";
    f.label = "Name";
    f.maxLength = maxLength;
    f.concealed = concealed;
    f.preset = std::move(preset);
    return f;
  }
};

TEST_F(Entry, PlainFieldLimits) {
  struct Case {
    const char* name;
    int maxLength;
    std::string preset;
    QString pasted;
    QString expected;
  };
  const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two UTF-16 units
  // A plain field takes as much of a paste as fits: five faces into 3 give three faces, which are
  // six UTF-16 units. In the last row "ab" and "c" fill all three places, and the face after them
  // is left out whole rather than halved.
  const Case cases[] = {
      {"30 into 10 keeps the first 10", 10, "", QString(30, 'x'), QString(10, 'x')},
      {"a full field refuses growth", 10, "0123456789", "abc", "0123456789"},
      {"no limit", 0, "", QString(300, 'y'), QString(300, 'y')},
      {"pairs count once and are never split", 3, "", QString(pair).repeated(5), QString(pair).repeated(3)},
      {"a pair at the limit is refused whole", 3, "ab", "c" + pair, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UIEntryController& window = open({field(c.maxLength, 0, c.preset)});
    EntryTextEdit& editor = *window.entryView().ui()._inputEditor;
    // The paste has to land behind the preset text; with the caret at the start the last row would
    // give another result.
    editor.end(false);
    paste(editor, c.pasted);
    EXPECT_EQ(editor.text(), c.expected);
    // The value is also compared in the form's item, since that is what gets submitted; a limit
    // applied to the widget alone would leave the two apart.
    EXPECT_EQ(QString::fromStdString(object<UIEntry>(UIEntry::classId).entries()[0]->input.toStdString()), c.expected);
    turn({ZPRT_UI_ENTRY_COMMAND_HIDE, ZPRT_UI_ENTRY_COMMAND_RESET});
  }
  // Typing into a full field is refused too.
  UIEntryController& window = open({field(2, 0, "ab")});
  EntryTextEdit& editor = *window.entryView().ui()._inputEditor;
  editor.end(false);
  QTest::keyClicks(&editor, "z");
  EXPECT_EQ(editor.text(), "ab");
  EXPECT_TRUE(alerts_.empty());
}

TEST_F(Entry, ConcealedFieldRefusesOverLimitPasteWhole) {
  UIEntryController& window = open({field(10, 1)});
  // Both editors exist in each form and one is shown, depending on the field's concealed flag.
  QLineEdit& secure = *window.entryView().ui()._secureEditor;
  EXPECT_TRUE(secure.isVisible());
  EXPECT_FALSE(window.entryView().ui()._inputEditor->isVisible());
  EXPECT_EQ(secure.echoMode(), QLineEdit::Password);
  QTest::keyClicks(&secure, "secret");
  paste(secure, "12345");  // would reach 11
  EXPECT_EQ(secure.text(), "secret");
  // 6 + 4 = 10 just fits. The five characters before were refused as a whole, whereas a plain
  // field would have taken the first four of them.
  paste(secure, "1234");
  EXPECT_EQ(secure.text(), "secret1234");
  QTest::keyClick(&secure, Qt::Key_Return);
  ASSERT_EQ(g_script.submitted.size(), 1u);
  EXPECT_EQ(g_script.submitted[0].items[0].second, "secret1234");
  // The hidden window and its editor still exist at this point, so the text must have been cleared
  // by the hide itself.
  turn({ZPRT_UI_ENTRY_COMMAND_HIDE});
  EXPECT_TRUE(secure.text().isEmpty()) << "the concealed value outlived its form";
}

// One line: Control-Return breaks nothing, and pasted or dropped line breaks become spaces.
TEST_F(Entry, KeysSubmitAndCancelAndTheValueIsOneLine) {
  UIEntryController& window = open({field(0)});
  EntryTextEdit& editor = *window.entryView().ui()._inputEditor;
  QTest::keyClicks(&editor, "ab");
  QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
  paste(editor, "c\nd\r\ne");
  // The carriage return and line feed together become one space, not two, so "c\nd\r\ne" arrives
  // as "c d e".
  EXPECT_EQ(editor.text(), "abc d e");
  editor.insert("\nf");  // as a drop or a middle-click paste puts it
  EXPECT_EQ(editor.text(), "abc d e f");
  EXPECT_TRUE(g_script.submitted.empty());
  QTest::keyClick(&editor, Qt::Key_Return);
  ASSERT_EQ(g_script.submitted.size(), 1u);
  EXPECT_EQ(g_script.submitted[0].siteId, 5);
  EXPECT_EQ(g_script.submitted[0].items, (std::vector<std::pair<std::string, std::string>>{{"name", "abc d e f"}}));
  // The submit did not close the form, as no hide was sent, so Escape can still cancel it and the
  // cancel follows in the reports.
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_EQ(reportsBut(), (std::vector<int>{UIEntry::submitEvent, UIEntry::cancelEvent}));
  EXPECT_TRUE(window.isVisible());
}

TEST_F(Entry, SeveralFieldsAreSeenBeforeSending) {
  Script::Field empty = field(0);
  // A field without a key must not be dropped: it is sent with an empty key and an empty text, in
  // its place in the order.
  empty.key = "";
  UIEntryController& window = open({field(0, 0, "one"), empty});
  // While another field follows, the button and Return lead on to it. The second Return, on the
  // last field, sends both values.
  EXPECT_FALSE(window.isSubmitButton());
  QTest::keyClick(window.entryView().ui()._inputEditor, Qt::Key_Return);
  EXPECT_EQ(window.currentEntry(), 1);
  EXPECT_TRUE(g_script.submitted.empty());
  QTest::keyClick(window.entryView().ui()._inputEditor, Qt::Key_Return);
  ASSERT_EQ(g_script.submitted.size(), 1u);
  EXPECT_EQ(g_script.submitted[0].items,
            (std::vector<std::pair<std::string, std::string>>{{"name", "one"}, {"", ""}}));
}

// A plain field is one line as high as a concealed one, and stays so
// whatever is typed; empty, it shows its prompt (its label, else its key).
TEST_F(Entry, PlainFieldIsOneLineWithItsPrompt) {
  struct Case {
    const char* name;
    std::string label;
    QString prompt;
  };
  const Case cases[] = {{"a label", "Your name", "Your name"}, {"a blank label, as the library sends", " ", "name"}};
  // Measured on a real concealed form first, because the height depends on the font and cannot be
  // written here as a number.
  int concealedHeight = 0;
  {
    UIEntryController& window = open({field(0, 1)});
    concealedHeight = window.entryView().inputHeight();
    turn({ZPRT_UI_ENTRY_COMMAND_HIDE, ZPRT_UI_ENTRY_COMMAND_RESET});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script::Field f = field(0);
    f.label = c.label;
    UIEntryController& window = open({f});
    const QRect before = window.frameGeometry();
    EntryTextEdit& editor = *window.entryView().ui()._inputEditor;
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.placeholderText(), c.prompt);
    EXPECT_EQ(window.entryView().inputHeight(), concealedHeight);
    EXPECT_EQ(editor.height(), concealedHeight);
    // 400 letters, a space and one more letter make 402, far wider than the field, with a space
    // where a wrapping editor could break the line and grow.
    QTest::keyClicks(&editor, QString(400, 'w') + " w");
    EXPECT_EQ(editor.text().size(), 402);
    EXPECT_EQ(window.entryView().inputHeight(), concealedHeight);
    EXPECT_EQ(window.frameGeometry(), before);
    // In 8 bits 0.95 becomes 242 of 255, about 0.949, so an exact comparison would fail.
    EXPECT_NEAR(window.windowOpacity(), 0.95, 0.01);  // kept in 8 bits
    turn({ZPRT_UI_ENTRY_COMMAND_HIDE, ZPRT_UI_ENTRY_COMMAND_RESET});
  }
}

TEST_F(Entry, ASiteClickCancelsOnlyItsOwnForm) {
  open({field(0)});
  QObject other, own;
  // The open form has the script's default site 5. The click of site 6 is posted first and must be
  // ignored.
  other.setProperty("siteId", 6);
  own.setProperty("siteId", 5);
  NotificationCenter::sharedInstance().post(UIEntry::siteClickNotification, &other);
  EXPECT_TRUE(reportsBut().empty());
  NotificationCenter::sharedInstance().post(UIEntry::siteClickNotification, &own);
  EXPECT_EQ(reportsBut(), std::vector<int>{UIEntry::cancelEvent});
}

TEST_F(Entry, AResetWhileOpenLeavesTheViewNothingToWriteInto) {
  UIEntryController& window = open({field(0)});
  // Deletes the items while the window stays up. Keys typed after it still reach the editor, whose
  // handler must find that its item is gone before it writes.
  turn({ZPRT_UI_ENTRY_COMMAND_RESET});
  EXPECT_TRUE(object<UIEntry>(UIEntry::classId).entries().empty());
  QTest::keyClicks(window.entryView().ui()._inputEditor, "after");  // no item left to write into
  window.onReset();
  // Return still submits, with no items at all, rather than sending values from before the reset.
  QTest::keyClick(window.entryView().ui()._inputEditor, Qt::Key_Return);
  ASSERT_EQ(g_script.submitted.size(), 1u);
  EXPECT_TRUE(g_script.submitted[0].items.empty());
}

// The old window goes once the event that may be running inside it is over.
TEST_F(Entry, AnUpdateWhileOpenMakesANewWindow) {
  // A QPointer turns null when its object is deleted, so the test can ask whether the old window
  // still exists.
  QPointer<UIEntryController> first = &open({field(0)});
  g_script.siteId = 9;
  // No show command is sent. The new window must be visible because the one it replaces was.
  turn({ZPRT_UI_ENTRY_COMMAND_UPDATE_ENTRY});
  UIEntryController* second = object<UIEntry>(UIEntry::classId).entryController();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first.data());
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(object<UIEntry>(UIEntry::classId).siteId(), 9);
  ASSERT_FALSE(first.isNull()) << "deleted while its own handlers may still run";
  EXPECT_FALSE(first->isVisible());
  // Carries out the pending deletion now; the test does not return to an event loop that would do
  // it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
}

TEST_F(Entry, RemoteTextsArePlain) {
  Script::Field f = field(0);
  f.label = "<i>label</i>";
  f.desc = "<img src=x>";
  f.error = "<a href='x'>e</a>";
  f.notice = EntryItem::noticeMandatory;
  // A mandatory field's notice is the seventh label, so markup is put there too: the labels come
  // from the library like the field's own texts and must be shown as typed.
  g_script.labels = {"p", "n", "r", "c", "s", "x", "<b>required</b>", "optional", "none"};
  UIEntryController& window = open({f});
  const Ui::UIEntryView& ui = window.entryView().ui();
  for (const QLabel* label : {ui._labelLabel, ui._descLabel, ui._errorLabel, ui._noticeLabel}) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  EXPECT_EQ(ui._noticeLabel->text(), "<b>required</b>");
  EXPECT_TRUE(ui._noticeLabel->isVisible());
}

TEST(EntryFormatterTest, CountsAndCutsCodePoints) {
  const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
  // Four UTF-16 units but three characters, as the pair counts once.
  EXPECT_EQ(EntryFormatter::codePoints(QString("a") + pair + "b"), 3);
  // Two characters are three units here: the cut lands behind the pair, where a cut after two
  // units would split it.
  EXPECT_EQ(EntryFormatter::leftCodePoints(QString("a") + pair + "b", 2), QString("a") + pair);
  EXPECT_EQ(EntryFormatter::leftCodePoints(pair, 0), QString());
  EXPECT_EQ(EntryFormatter::codePoints(QString(QChar(0xD83D))), 1);  // a lone half counts once
  EntryFormatter f;
  f.setMaxLength(-3);
  EXPECT_EQ(f.maxLength(), EntryFormatter::noLimit);
  f.setMaxLength(2);
  // Four units but two characters, which is just the limit, so it is accepted; with the "x" it is
  // three and refused.
  QString text = pair + pair;
  int pos = 0;
  EXPECT_EQ(f.validate(text, pos), QValidator::Acceptable);
  text += "x";
  EXPECT_EQ(f.validate(text, pos), QValidator::Invalid);
  EXPECT_EQ(text, pair + pair + "x");  // never rewritten
}

// --- source view ------------------------------------------------------------

TEST_F(Dialogs, SourceViewLabelsTakeOneColon) {
  struct Case {
    QString label, shown;
  };
  // A label that already ends in a colon gets no second one, and an empty label stays empty
  // instead of becoming a lone colon.
  const Case cases[] = {{"Address", "Address:"}, {"File:", "File:"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(UIViewSource::withColon(c.label), c.shown);
}

TEST_F(Dialogs, SourceViewShowsTheDocument) {
  // The order is that of the language record: title, address, file name, line, character and
  // close. "File:" brings its own colon to show that the window adds none.
  g_script.labels = {"Source", "Address", "File:", "Line", "Character", "Close"};
  g_script.source = "<zsdl>\n  <slide id=\"1\"/>\n</zsdl>\n";
  turn({ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE,
        ZPRT_UI_VIEWSOURCE_COMMAND_SHOW});
  auto& view = object<UIViewSource>(UIViewSource::classId);
  UIViewSourceController* window = view.viewSourceController();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Source");
  EXPECT_EQ(window->ui()._labelAddress->text(), "Address:");
  EXPECT_EQ(window->ui()._labelFilename->text(), "File:");
  EXPECT_EQ(window->ui()._filename->text(), "home.zsdl");
  EXPECT_EQ(window->ui()._filename->textFormat(), Qt::PlainText);
  EXPECT_GE(window->width(), 640);
  EXPECT_GE(window->height(), 480);
  QsciScintilla& editor = window->editor();
  EXPECT_EQ(editor.text(), QString::fromStdString(g_script.source));
  EXPECT_TRUE(editor.isReadOnly());
  EXPECT_EQ(editor.wrapMode(), QsciScintilla::WrapWord);
  EXPECT_EQ(editor.marginWidth(0), 35);
  EXPECT_EQ(editor.contextMenuPolicy(), Qt::NoContextMenu);

  // Typing changes nothing.
  QTest::keyClicks(&editor, "x");
  EXPECT_EQ(editor.text(), QString::fromStdString(g_script.source));

  // The caret: line 2, after "  <slide" the 9th character.
  editor.setCursorPosition(1, 8);
  EXPECT_EQ(window->infoBarText(), " Line: 2  Character: 9");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->ui()._infoBar->text() == " Line: 2  Character: 9"; }, 10000))
      << window->ui()._infoBar->text().toStdString();

  // A larger window is never made smaller by the next source.
  window->resize(900, 700);
  g_script.source = "<a/>";
  turn({ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE});
  // 640 x 480 is the least size, not the size set for each source: a short document must not
  // shrink what the user has enlarged.
  EXPECT_EQ(window->size(), QSize(900, 700));

  EXPECT_FALSE(window->close());
  EXPECT_EQ(reportsBut(), std::vector<int>{UIViewSource::closeEvent});
  turn({ZPRT_UI_VIEWSOURCE_COMMAND_HIDE});
  // Unlike the error dialog, the source view drops its window on hide, so `window` must not be
  // used after this turn.
  EXPECT_EQ(view.viewSourceController(), nullptr);
  EXPECT_TRUE(alerts_.empty());
}

// Escape in the document closes the view as the close box does: one report.
TEST_F(Dialogs, SourceViewClosesOnEscape) {
  g_script.labels = {"Source", "Address", "File", "Line", "Character", "Close"};
  turn({ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE,
        ZPRT_UI_VIEWSOURCE_COMMAND_SHOW});
  UIViewSourceController* window = object<UIViewSource>(UIViewSource::classId).viewSourceController();
  ASSERT_NE(window, nullptr);
  // Sent to the editor and not to the window, as the editor has the focus while the user reads and
  // handles keys itself.
  QTest::keyClick(&window->editor(), Qt::Key_Escape);
  EXPECT_EQ(reportsBut(), std::vector<int>{UIViewSource::closeEvent});
  QTest::keyClick(&window->editor(), Qt::Key_Escape);  // before the library's answer: not reported again
  EXPECT_EQ(reportsBut(), std::vector<int>{UIViewSource::closeEvent});
}

TEST_F(Dialogs, SourceViewColumnCountsCharacters) {
  g_script.labels = {"Source", "Address", "File", "Line", "Character", "Close"};
  g_script.source = "<t>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80x</t>";
  turn({ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE,
        ZPRT_UI_VIEWSOURCE_COMMAND_SHOW});
  QsciScintilla& editor = object<UIViewSource>(UIViewSource::classId).viewSourceController()->editor();
  // After "<t>" and the three non-ASCII characters: the 7th character.
  const long bytes = 3 + 2 + 3 + 4;
  // Scintilla counts positions in bytes: 3 for "<t>", then 2, 3 and 4 for the next characters, 12
  // in all. Six characters lie before that point, so the caret is at the 7th. Counted in bytes it
  // would be 13, in UTF-16 units 8.
  editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, bytes);
  EXPECT_EQ(object<UIViewSource>(UIViewSource::classId).viewSourceController()->infoBarText(),
            " Line: 1  Character: 7");
}

TEST_F(Dialogs, SourceViewLongAddressWidensTheWindow) {
  g_script.labels = {"Source", "Address", "File", "Line", "Character", "Close"};
  // At 300 characters the address does not fit into the least width of 640, so the window has to
  // be wider than that.
  g_script.address = std::string(300, 'a');
  turn({ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_VIEWSOURCE_COMMAND_UPDATE_VIEWSOURCE,
        ZPRT_UI_VIEWSOURCE_COMMAND_SHOW});
  UIViewSourceController* window = object<UIViewSource>(UIViewSource::classId).viewSourceController();
  EXPECT_GT(window->width(), 640);
}

}  // namespace
