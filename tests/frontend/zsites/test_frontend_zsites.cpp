/*
 * Drives the zsites front end through a controller that runs on a fake library, and checks sites,
 * menus, outgoing links, resource images, tooltips and the pastille. The Zsites fixture gets its
 * UI objects from the controller's factory, opens sites with a small two-button slide and hands
 * made-up mouse events straight to the site controllers. What the front end tells the library
 * gathers in the fake's reports; tests drain them before the step they examine and compare them
 * after it. The fake, the screen manager, the notification center and Qt's URL handlers are shared
 * by the whole process, so state left in them reaches later tests.
 */
#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <memory>

#include "../frontend_test.h"
#include "../base/fake_zprt.h"
#include "address_item_view.h"
#include "external_url.h"
#include "menu_two_columns.h"
#include "notification_center.h"
#include "../slides/slide_fixture.h"
#include "sprite_window.h"
#include "ui_factory.h"
#include "ui_favorite_confirmation_controller.h"
#include "ui_favorites.h"
#include "ui_pastille.h"
#include "ui_pastille_view.h"
#include "ui_pastille_window_controller.h"
#include "ui_recents.h"
#include "ui_UIFavoriteConfirmationDialog.h"
#include "ui_error.h"
#include "ui_zcontainer.h"
#include "ui_zsite_controller.h"
#include "ui_zsite_resource.h"
#include "ui_zsite_tooltip.h"
#include "ui_zsite_view.h"
#include "zp_screen_mgr.h"
#include "zprt_controller.h"

namespace {

// Eight rows of eight marks, the same size as the pieces in openSite, so the mask covers the whole
// of each button.
const std::vector<std::string> kFull8(8, "########");

}  // namespace

// Takes the URLs the player hands to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  // Qt calls the handler by its method name, so open has to stay an invokable slot taking a QUrl.
  // While the handlers stand, no real browser or mail program is started.
  UrlCatcher() {
    for (const char* scheme : {"http", "https", "mailto"}) {
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
  }
  // The handlers belong to the process, and AWayOutNoProgramTakesShowsTheErrorDialog needs mailto
  // to have none.
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "https", "mailto"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

namespace {

// A controller on the fake library with the zsites area made through the factory.
class Zsites : public ::testing::Test {
 protected:
  // The order matters: the fake is emptied and the screens are in place before the controller is
  // built and started, so its start already sees both.
  void SetUp() override {
    FakeZprt::the().reset();
    screens_.table = {frontend_screen("main", QRect(0, 0, 1600, 1000))};
    ZPScreenMgr::sharedInstance().setSource(&screens_);
    ZPScreenMgr::sharedInstance().start();
    controller_ = std::make_unique<ZprtController>(FakeZprt::api());
    // Fatal codes are gathered here, so a test can assert that none came.
    controller_->setFatalHandler([this](int code) { alerts_.push_back(code); });
    ASSERT_TRUE(controller_->start());
    // Drops what the start itself reported; the tests then see just the reports they cause.
    FakeZprt::the().reports.clear();
    // The cast is unchecked, so the class id is compared below before a test relies on the
    // container's type.
    container_ = static_cast<UIZcontainer*>(controller_->uifactory().getObject(ZPRT_UI_ZSITES_COMMAND_SITE_OPEN, true));
    ASSERT_NE(container_, nullptr);
    ASSERT_EQ(container_->classID(), 12);
    // Modifiers come from keys_, which lets a test hold Shift without a real keyboard.
    container_->setModifierSource([this] { return keys_; });
  }
  // The controller goes first, then the loop runs briefly so that pending deletions can finish
  // while the screens still exist. The screen source is cleared last because it points at a member
  // of this fixture.
  void TearDown() override {
    controller_.reset();
    QTest::qWait(1);
    ZPScreenMgr::sharedInstance().setSource(nullptr);
  }
  static FakeZprt& fake() { return FakeZprt::the(); }
  int lastError() const { return controller_->lastError(); }

  // A site opened at the screen's centre with a 64 x 48 slide: button 0 a
  // link to another site on (8..15, 8..15), button 1 a slide link on (32..39, 8..15).
  UIZsiteController* openSite(int id) {
    site_open_record open{};
    open.kind = ZPRT_UI_ZSITES_COMMAND_SITE_OPEN;
    open.site_id = id;
    // A user size of 1000 is the full scale; UserSizeIsClamped shows the scale to be the largest
    // one times this over 1000.
    open.user_size = 1000;
    open.position_mode = 0;
    EXPECT_TRUE(container_->onSiteOpen(open));
    // One fixture is kept at a time: opening a second site replaces the slide of the first, and
    // slide_->record() then means the latest one.
    slide_ = std::make_unique<SlideFixture>(64, 48);
    slide_->add({8, 8, 8, 8, {{8, 8, 8, 8, 2001, kFull8, 0xff0000ff}}, 3002, 4000, "other site"});
    slide_->add({32, 8, 8, 8, {{32, 8, 8, 8, 2001, kFull8, 0x00ff00ff}}, 3001, 4000, ""});
    slide_record& record = slide_->record();
    record.site_id = id;
    EXPECT_TRUE(container_->onSiteUpdateSlide(record));
    return container_->siteWithId(id, false);
  }
  // Qt's global point over slide pixel `px` of the lead.
  static QPointF at(UIZsiteController* site, QPointF px) {
    const SldRepresentation& lead = site->dataSource()->lead();
    const double k = site->view()->scale();
    const QPointF p = site->view()->pos();
    const QPointF rp(lead.resizePoint());
    // The site's position is where the slide's resize point lies, and y is negated because the
    // library's y grows upwards. The half aims at the pixel's centre. With the resize point at
    // (32, 24) and a scale of 2, pixel (9, 9) lies at x - 45, y + 29.
    const QPointF s(p.x() + (px.x() - rp.x() + 0.5) * k, p.y() - (px.y() - rp.y() + 0.5) * k);
    return ZPScreenMgr::sharedInstance().coords().toQt(s);
  }
  // The buttons argument is the state after the event, as Qt has it: left held for a press, none
  // for a release. The button that caused the event is the left one, except in a move, which has
  // none.
  static QMouseEvent event(UIZsiteController* site, QEvent::Type type, QPointF global, Qt::MouseButtons buttons,
                           Qt::KeyboardModifiers keys = Qt::NoModifier) {
    const QPointF local = global - QPointF(site->window()->geometry().topLeft());
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    return QMouseEvent(type, local, global, button, buttons, keys);
  }
  // Calls the handler directly instead of going through Qt's delivery, so no enter, leave or extra
  // move comes in between and the test decides the exact sequence.
  static void move(UIZsiteController* site, QPointF g, Qt::MouseButtons b = Qt::NoButton,
                   Qt::KeyboardModifiers k = Qt::NoModifier) {
    const QMouseEvent e = event(site, QEvent::MouseMove, g, b, k);
    site->onMouseMove(&e);
  }
  static void press(UIZsiteController* site, QPointF g) {
    const QMouseEvent e = event(site, QEvent::MouseButtonPress, g, Qt::LeftButton);
    site->onMousePress(&e);
  }
  static void release(UIZsiteController* site, QPointF g, Qt::KeyboardModifiers k = Qt::NoModifier) {
    const QMouseEvent e = event(site, QEvent::MouseButtonRelease, g, Qt::NoButton, k);
    site->onMouseRelease(&e);
  }
  // onMouseEnter takes a mouse event, so a move with no button stands in for Qt's own enter event.
  static void enter(UIZsiteController* site, QPointF g) {
    const QMouseEvent e = event(site, QEvent::MouseMove, g, Qt::NoButton);
    site->onMouseEnter(&e);
  }
  // The pastille made through the factory, its window controller holding a
  // 40 x 40 opaque image.
  UIPastilleWindowController* pastilleWithImage() {
    auto* pastille = static_cast<UIPastille*>(controller_->uifactory().getObject(ZPRT_UI_PASTILLE_COMMAND_SHOW, true));
    UIPastilleWindowController* ctrl = pastille->controller();
    if (ctrl == nullptr) return nullptr;
    QImage image(40, 40, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::blue);
    // A copy of the 40 x 40 pixels at 4 bytes each, 6400 bytes, which stays alive just for the
    // call below.
    std::vector<uint8_t> px(image.constBits(), image.constBits() + image.sizeInBytes());
    ctrl->onCommandUpdateImage(
        image_record{ZPRT_UI_PASTILLE_COMMAND_UPDATE_IMAGE, {40, 40, {static_cast<uint32_t>(px.size()), px.data()}}});
    return ctrl;
  }
  // Reports made since the last call.
  std::vector<int> takeReports() {
    // Lets the event loop run first, so reports still on their way arrive and are not counted
    // against the next step.
    QTest::qWait(5);
    std::vector<int> r = fake().reports;
    fake().reports.clear();
    return r;
  }

  // Declared before the controller, so it is destroyed after it; the screen manager holds its
  // address until TearDown clears it.
  TableScreenSource screens_;
  std::unique_ptr<ZprtController> controller_;
  // Obtained from the controller's factory and not deleted here; not to be used once TearDown has
  // reset the controller.
  UIZcontainer* container_ = nullptr;
  std::unique_ptr<SlideFixture> slide_;
  std::vector<int> alerts_;
  Qt::KeyboardModifiers keys_ = Qt::NoModifier;
};

// Closing or hiding a site that is not there counts as done and leaves the error alone, while
// show, slide and properties each fail with a code of their own.
TEST_F(Zsites, CommandsForUnknownSites) {
  EXPECT_TRUE(container_->onSiteClose(77));
  EXPECT_TRUE(container_->onSiteHide(77));
  EXPECT_EQ(lastError(), 200);
  struct Case {
    std::function<bool()> run;
    int code;
  };
  slide_record slide{};
  slide.site_id = 77;
  site_properties_record properties{};
  properties.site_id = 77;
  const Case cases[] = {
      {[&] { return container_->onSiteShow(77); }, 1003},
      {[&] { return container_->onSiteUpdateSlide(slide); }, 1002},
      {[&] { return container_->onUpdateProperties(properties); }, 1001},
  };
  for (const Case& c : cases) {
    // 200 is the state without an error. Setting it before each case keeps the code of the
    // previous one from passing for this one's.
    controller_->updateError(200);
    EXPECT_FALSE(c.run());
    EXPECT_EQ(lastError(), c.code);
  }
  controller_->updateError(200);
}

TEST_F(Zsites, PoppedCommandsGiveTheirPoolsBack) {
  // One turn with the commands of a whole site's life in order. The pop must hand back the memory
  // of each, including those for a site that is closed again in the same turn.
  fake().turns = {{ZPRT_UI_ZSITES_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ZSITES_COMMAND_UPDATE_RESOURCE_IMAGES,
                   ZPRT_UI_ZSITES_COMMAND_SITE_OPEN, ZPRT_UI_ZSITES_COMMAND_SITE_SHOW,
                   ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS, ZPRT_UI_ZSITES_COMMAND_SITE_HIDE,
                   ZPRT_UI_ZSITES_COMMAND_SITE_CLOSE}};
  fake().pending.clear();
  controller_->reportEvent(ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT);
  QTest::qWait(5);
  EXPECT_TRUE(alerts_.empty());
  EXPECT_TRUE(fake().livePools.empty());
  EXPECT_TRUE(container_->sites().empty());  // opened, shown, hidden and closed
  // The source entry carries a second column after the tab, the plain label does not.
  EXPECT_EQ(container_->resource().labels().value("viewSource"), QStringLiteral("label\t[dev]"));
  EXPECT_EQ(container_->resource().labels().value("close"), QStringLiteral("label"));
}

TEST_F(Zsites, ProgressTimerAndBars) {
  UIZsiteController* a = openSite(1);
  UIZsiteController* b = openSite(2);
  // Site 99 is not open, and its entry must be passed over without harm to site 1. Site 2 is not
  // in the list, so it has no bar, which reads as -1.
  progress_item_record items[] = {{1, 40}, {99, 10}};
  container_->onUpdateProgress(progress_list_record{ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS, 2, items});
  EXPECT_EQ(a->progressbar(), 40);
  EXPECT_EQ(b->progressbar(), -1);
  EXPECT_TRUE(container_->progressTimerRunning());
  // An empty list takes the bar from site 1 and stops the timer, though both sites stay open.
  container_->onUpdateProgress(progress_list_record{ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS, 0, nullptr});
  EXPECT_EQ(a->progressbar(), -1);
  EXPECT_FALSE(container_->progressTimerRunning());

  // The count is 1, so the entry for site 99 is not read this time.
  container_->onUpdateProgress(progress_list_record{ZPRT_UI_ZSITES_COMMAND_UPDATE_PROGRESS, 1, items});
  EXPECT_TRUE(container_->progressTimerRunning());
  container_->onSiteClose(1);
  // Site 1 had the one bar, yet the timer goes on while another site is open. Closing the last
  // site is what stops it here.
  EXPECT_TRUE(container_->progressTimerRunning());
  container_->onSiteClose(2);  // the last one
  EXPECT_FALSE(container_->progressTimerRunning());
}

TEST_F(Zsites, UserSizeIsClamped) {
  UIZsiteController* site = openSite(1);
  const double max = site->view()->maxScale();
  struct Case {
    int given, kept;
  };
  // The kept size lies between 250 and 1000: 100 is raised to 250, 1200 is cut to 1000, and 500
  // gives half the largest scale.
  for (const Case c : {Case{100, 250}, Case{1200, 1000}, Case{500, 500}, Case{250, 250}}) {
    site->setUserSize(c.given, true);
    EXPECT_NEAR(site->view()->scale(), max * c.kept / 1000.0, 1e-9) << c.given;
    EXPECT_EQ(site->getUserSize(), c.kept) << c.given;
  }
}

TEST_F(Zsites, SmallMoveStillClicksLargerMoveDrags) {
  struct Case {
    double dx;
    bool clicked;
  };
  // Three points along x still count as a click; six turn the press into a drag. The extra point
  // down in the second move adds too little to change either case.
  for (const Case c : {Case{3, true}, Case{6, false}}) {
    UIZsiteController* site = openSite(1);
    // Pixel (9, 9) is inside button 0, which covers 8 to 15 both ways.
    const QPointF g = at(site, QPointF(9, 9));
    enter(site, g);
    ASSERT_EQ(site->focus(), &site->dataSource()->lead().rollovers()[0]);
    // Opening and entering may have reported something; from here on just the press, the moves and
    // the release count.
    takeReports();
    press(site, g);
    EXPECT_EQ(site->status(), UIZsiteController::pressing);
    // The drag starts where the press became one; the next motion moves the window.
    move(site, g + QPointF(c.dx, 0), Qt::LeftButton);
    move(site, g + QPointF(c.dx, 1), Qt::LeftButton);
    release(site, g + QPointF(c.dx, 1));
    const std::vector<int> reports = takeReports();
    // Exactly one activation makes a click. The drag must show the reverse: no activation and a
    // single move report, sent once for the whole drag.
    const bool clicked = std::count(reports.begin(), reports.end(), ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON) == 1;
    EXPECT_EQ(clicked, c.clicked) << c.dx;
    EXPECT_EQ(std::count(reports.begin(), reports.end(), ZPRT_UI_ZSITES_EVENT_MOVED), c.clicked ? 0 : 1) << c.dx;
    // Each case opens site 1 anew, so no state of the press or the window's place carries over.
    container_->onSiteClose(1);
  }
}

// A new slide under a still pointer: the press finds the button there
// without a move first, and clicks it.
TEST_F(Zsites, APressAfterASlideChangeClicksTheButtonUnderAStillPointer) {
  UIZsiteController* site = openSite(1);
  const QPointF g = at(site, QPointF(9, 9));
  enter(site, g);
  slide_record& record = slide_->record();
  record.site_id = 1;
  // Sending the slide again drops the focus even though the buttons are the same, which is the
  // state the press has to cope with.
  ASSERT_TRUE(container_->onSiteUpdateSlide(record));
  ASSERT_EQ(site->focus(), nullptr);
  takeReports();
  press(site, g);
  EXPECT_EQ(site->status(), UIZsiteController::pressing);
  release(site, g);
  const std::vector<int> reports = takeReports();
  EXPECT_EQ(std::count(reports.begin(), reports.end(), ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON), 1);
  EXPECT_EQ(std::count(reports.begin(), reports.end(), ZPRT_UI_ZSITES_EVENT_MOVED), 0);
}

// A press and release with no motion is a click whatever the pointer was
// last seen doing: it presses the button under it, even before any enter or
// move, and moves nothing, so no move is reported.
TEST_F(Zsites, APressAndReleaseWithoutMotionNeverMovesTheWindow) {
  // The activated field is the number of activation reports expected: 1 on a button, 0 beside
  // them.
  struct Case {
    const char* what;
    bool entered;
    QPointF px;
    int activated;
    bool refreshed;  // the hover refreshed during the press, the pointer seen far off
  };
  const Case cases[] = {
      {"on a button, no enter before", false, {9, 9}, 1, false},
      {"beside the buttons, no enter before", false, {50, 40}, 0, false},
      {"beside the buttons, entered", true, {50, 40}, 0, false},
      {"on a button, hover refreshed during the press", true, {9, 9}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UIZsiteController* site = openSite(1);
    const QPointF g = at(site, c.px);
    if (c.entered) enter(site, g);
    takeReports();
    press(site, g);
    if (c.refreshed) {
      // As when the window ends a glide under a still pointer.
      QCursor::setPos((g + QPointF(120, 90)).toPoint());
      // Moving the cursor may take effect later, so the test waits until it is seen away from the
      // press. The shift of 120 and 90 makes 210 by the Manhattan length, well over the 100 asked
      // for.
      ASSERT_TRUE(QTest::qWaitFor([&] { return (QPointF(QCursor::pos()) - g).manhattanLength() > 100; }, 10000));
      site->view()->updateFocus();
    }
    release(site, g);
    const std::vector<int> reports = takeReports();
    EXPECT_EQ(std::count(reports.begin(), reports.end(), ZPRT_UI_ZSITES_EVENT_ACTIVATE_BUTTON), c.activated);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), ZPRT_UI_ZSITES_EVENT_MOVED), 0);
    // The site is back to the hover state in all four cases, also where it had never been entered
    // or the real cursor is elsewhere.
    EXPECT_EQ(site->status(), UIZsiteController::over);
    container_->onSiteClose(1);
  }
}

TEST_F(Zsites, ModifiedClickPostsNoSiteClick) {
  UIZsiteController* site = openSite(1);
  int clicks = 0;
  QObject observer;
  // The click names its site, which the entry form compares with its own.
  NotificationCenter::sharedInstance().addObserver(&observer, UIZsiteController::clickNotification,
                                                   [&](QObject* sender) {
                                                     ++clicks;
                                                     EXPECT_EQ(sender->property("siteId").toInt(), 1);
                                                   });
  const QPointF g = at(site, QPointF(50, 40));  // no button there
  // The press carries no modifiers in any round, so it is the keys held at the release that decide
  // whether the click is posted.
  for (Qt::KeyboardModifiers keys : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                     Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers()}) {
    enter(site, g);
    press(site, g);
    // Beside the buttons a press goes straight to dragging; pressing is the state for a press on a
    // button. The release still counts as a site click, since nothing moved.
    EXPECT_EQ(site->status(), UIZsiteController::dragging);
    release(site, g, keys);
  }
  EXPECT_EQ(clicks, 1);  // only the plain one
}

TEST_F(Zsites, SignFollowsTheButtonAndItsPress) {
  UIZsiteController* site = openSite(1);
  // The sign numbers to follow here: 1000 for none, 1013 while the pointer is over the link to
  // another site, 1014 while that link is pressed.
  enter(site, at(site, QPointF(33, 9)));  // a slide link: no sign
  EXPECT_EQ(site->tooltipType(), 1000);
  move(site, at(site, QPointF(9, 9)));
  EXPECT_EQ(site->tooltipType(), 1013);
  press(site, at(site, QPointF(9, 9)));
  EXPECT_EQ(site->tooltipType(), 1014);
  move(site, at(site, QPointF(12, 12)), Qt::LeftButton);  // 3 points: still pressing
  EXPECT_EQ(site->tooltipType(), 1014);
  release(site, at(site, QPointF(12, 12)));
  // The click leaves the button selected, so its sign returns to the hover form and does not
  // vanish.
  EXPECT_EQ(site->indexButton(), 0);
  EXPECT_EQ(site->tooltipType(), 1013);
}

// Shift held over a site deselects its button and released brings it back,
// told by the site window's key events or, whatever window has the focus, by
// the X keyboard extension's state notifications; other events read nothing.
TEST_F(Zsites, ShiftIsFollowedFromItsEventsWithoutAScan) {
  // The number of the extension's first event as the watch is told it; the raw events below are
  // built on the same value so that the watch recognises them.
  constexpr int kKeyboardBase = 85;
  struct Case {
    const char* name;
    bool notified;  // the keyboard extension's notifications, else key events
  };
  for (const Case& c : {Case{"key events", false}, Case{"keyboard notifications", true}}) {
    SCOPED_TRACE(c.name);
    UIZsiteController* site = openSite(1);
    // With -1 the watch has no notifications to recognise, and the key events sent to the window
    // must be enough.
    container_->modifierWatch().setKeyboardEventBase(c.notified ? kKeyboardBase : -1);
    // The checks handle the mouse where the cursor is: keep it on the button.
    QCursor::setPos(at(site, QPointF(9, 9)).toPoint());
    enter(site, at(site, QPointF(9, 9)));
    container_->eventEnterSite(site);
    QCoreApplication::processEvents();
    ASSERT_NE(site->focus(), nullptr);
    // Tells the front end of one key change by the way under test. With notifications the key and
    // the press flag are unused; with key events the code and kind are.
    const auto tell = [&](int key, unsigned char code, unsigned char kind, bool press) {
      if (c.notified) {
        // A raw X event is 32 bytes long: the first is the event code, the second the extension's
        // own event type. The rest stays zero.
        unsigned char event[32] = {code, kind};
        qintptr result = 0;
        // Passes the bytes to the installed native event filters, just as Qt does with events read
        // from the X server.
        QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", event, &result);
      } else if (press) {
        QTest::keyPress(site->window(), static_cast<Qt::Key>(key));
      } else {
        QTest::keyRelease(site->window(), static_cast<Qt::Key>(key));
      }
      QCoreApplication::processEvents();
    };
    // Shift is already down before the unrelated events are sent. If one of them made the watch
    // read the modifiers, the button would lose its focus and the check after them would fail.
    keys_ = Qt::ShiftModifier;
    tell(Qt::Key_A, kKeyboardBase + 1, 2, true);  // another key, another extension's event
    tell(Qt::Key_A, kKeyboardBase, 1, true);      // the keyboard's map, not its state
    EXPECT_NE(site->focus(), nullptr);
    tell(Qt::Key_Shift, kKeyboardBase, 2, true);
    EXPECT_EQ(site->focus(), nullptr);
    EXPECT_EQ(site->tooltipType(), 1000);
    keys_ = Qt::NoModifier;
    // The top bit of an X event code marks an event sent by another client. Here 85 becomes 213,
    // and the watch has to mask the bit off before comparing.
    tell(Qt::Key_Shift, kKeyboardBase | 0x80, 2, false);  // a sent event counts too
    EXPECT_EQ(site->focus(), &site->dataSource()->lead().rollovers()[0]);
    EXPECT_EQ(site->tooltipType(), 1013);
    container_->onSiteClose(1);
  }
}

// An idle player must not wake for the keyboard: Shift is watched only while
// a site is under the pointer, and scanned (once a second) only where no
// notification tells of changes made while another program has the focus.
TEST_F(Zsites, ShiftIsWatchedOnlyWhileASiteIsUnderThePointerAndScannedOnlyWithoutNotifications) {
  for (const bool notified : {true, false}) {
    SCOPED_TRACE(notified ? "notified" : "not notified");
    UIZsiteController* site = openSite(1);
    ModifierWatch& watch = container_->modifierWatch();
    watch.setKeyboardEventBase(notified ? 85 : -1);
    EXPECT_FALSE(watch.running());
    EXPECT_FALSE(container_->keyboardScanRunning());
    container_->eventEnterSite(site);
    EXPECT_TRUE(watch.running());
    // With notifications the watch runs but the scan does not; without them both run.
    EXPECT_EQ(container_->keyboardScanRunning(), !notified);
    container_->eventLeaveSite(site);
    EXPECT_FALSE(watch.running());
    EXPECT_FALSE(container_->keyboardScanRunning());
    // Entered again and closed with the pointer still on it: no leave comes in this case, so the
    // close itself has to stop the watch and the scan.
    container_->eventEnterSite(site);
    container_->onSiteClose(1);
    EXPECT_FALSE(watch.running());
    EXPECT_FALSE(container_->keyboardScanRunning());
  }
}

TEST_F(Zsites, CloseDuringMenuLeavesNothingBehind) {
  UIZsiteController* site = openSite(1);
  // A QPointer turns null when its object is deleted, so these show the menu and the window going
  // without touching freed memory.
  QPointer<QMenu> menu = site->menu();
  QPointer<SpriteWindow> window = site->window();
  ASSERT_TRUE(menu);
  // The menu is up when the close arrives, so its teardown has to cope with an open pop-up that
  // belongs to the site.
  site->popupMenu(QPoint(100, 100));
  container_->eventEnterSite(site);
  container_->onSiteClose(1);
  EXPECT_EQ(container_->activeSite(), nullptr);
  // The fade ends, the window goes: on the clock, however late the loop runs.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !menu && !window; }, 10000));
  EXPECT_FALSE(menu);
  EXPECT_FALSE(window);
}

TEST_F(Zsites, MenuEventsReportTheActiveSite) {
  UIZsiteController* site = openSite(5);
  takeReports();
  // The numbers are the menu entries' tags: 16 closes, 7 makes a shortcut, and 1 has no action, so
  // two reports come from three calls, in the order of the calls.
  site->onMenu(16);
  site->onMenu(7);
  site->onMenu(1);  // no action
  EXPECT_EQ(takeReports(), (std::vector<int>{ZPRT_UI_ZSITES_EVENT_SELECT_CLOSE, ZPRT_UI_ZSITES_EVENT_SELECT_SHORTCUT}));
  // The site was never entered with the pointer; choosing from its menu is enough to make it the
  // active one.
  EXPECT_EQ(container_->activeSite(), site);
  EXPECT_EQ(site->menuItem("_shortcutMenuItem")->text(), QStringLiteral("Share..."));
  EXPECT_FALSE(site->menuItem("_viewSourceMenuItem")->isVisible());
}

TEST_F(Zsites, FavouriteIsReportedOnlyOnceConfirmed) {
  UIZsiteController* a = openSite(1);
  UIZsiteController* b = openSite(2);
  takeReports();
  // Tag 5 asks first: it shows the pop-up and reports nothing until the user confirms.
  a->onMenu(5);
  UIFavoriteConfirmationController* popup = container_->favoriteConfirmation();
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->site(), a);
  // The lists' one name, as the library's labels spell it.
  EXPECT_EQ(popup->windowTitle(), "Favorites");
  EXPECT_EQ(popup->ui().questionText->text(), "Add this site to your favorites?");
  b->onMenu(5);  // again while shown: the same pop-up, now for b
  EXPECT_EQ(container_->favoriteConfirmation(), popup);
  EXPECT_EQ(popup->site(), b);
  EXPECT_TRUE(takeReports().empty());
  popup->onConfirm();
  EXPECT_EQ(takeReports(), std::vector<int>{ZPRT_UI_ZSITES_EVENT_SELECT_FAVORITE_ADD});
  EXPECT_FALSE(popup->isVisible());
  // The report concerns the active site, so that has to be b, the site the pop-up was last opened
  // for, and not a.
  EXPECT_EQ(container_->activeSite(), b);

  a->onMenu(5);
  // Fetched again because the controller may not be the same object once the first round has been
  // confirmed.
  popup = container_->favoriteConfirmation();
  ASSERT_NE(popup, nullptr);
  popup->close();  // the close box cancels
  EXPECT_TRUE(popup->isClosed());
  EXPECT_TRUE(takeReports().empty());
}

TEST_F(Zsites, ClosingTheSiteClosesItsConfirmation) {
  UIZsiteController* a = openSite(1);
  a->onMenu(5);
  ASSERT_NE(container_->favoriteConfirmation(), nullptr);
  takeReports();
  container_->onSiteClose(1);
  // The pop-up refers to its site, so it may not outlast it. Closing it this way is no answer from
  // the user, hence no report.
  EXPECT_EQ(container_->favoriteConfirmation(), nullptr);
  EXPECT_TRUE(takeReports().empty());
}

TEST_F(Zsites, PastilleDoubleClickHidesTheConfirmation) {
  auto* pastille = static_cast<UIPastille*>(controller_->uifactory().getObject(ZPRT_UI_PASTILLE_COMMAND_SHOW, true));
  UIZsiteController* site = openSite(1);
  // The double click hides everything if a site is shown and shows everything if not, so the site
  // has to be shown first.
  site->onCommandShow();
  site->onMenu(5);
  UIFavoriteConfirmationController* popup = container_->favoriteConfirmation();
  ASSERT_TRUE(popup && popup->isVisible());
  pastille->controller()->handleDoubleClick(QPointF());  // a site is shown: hide all
  EXPECT_FALSE(popup->isVisible());
  // Hidden is not closed: the question is still open and has not been cancelled.
  EXPECT_FALSE(popup->isClosed());
}

TEST(ZsiteResource, ProgressBarFrames) {
  // Frames 1001..1008, each 40 x 4, the empty ones grey, the filled ones red.
  std::vector<std::vector<uint8_t>> px;
  std::vector<resource_image_record> images;
  for (int id = 1001; id <= 1008; ++id) {
    // The images keep pointers into these vectors. When px grows, the inner vectors are moved and
    // their pixel blocks stay where they are, so the earlier pointers hold.
    px.push_back(SlideFixture::solid(40, 4, id <= 1004 ? 0x808080ff : 0xff0000ff));
    images.push_back({id, {40, 4, {static_cast<uint32_t>(px.back().size()), px.back().data()}}});
  }
  UIZsiteResource resource;
  resource.onCommandUpdateResourceImages(
      resource_images_record{ZPRT_UI_ZSITES_COMMAND_UPDATE_RESOURCE_IMAGES, 8, images.data()});
  const auto filledColumns = [](const SldImage* image) {
    // Counts the red pixels of row 1. Grey has a red channel of 128, so a column counts just when
    // it comes from a filled frame.
    int n = 0;
    for (int x = 0; x < image->size().width(); ++x) n += qRed(image->image().pixel(x, 1)) == 255;
    return n;
  };
  const SldImage* half = resource.getProgressbar(50);
  ASSERT_NE(half, nullptr);
  // 50 percent of 40 columns is 20, taken from the filled frame, with the rest from the empty one.
  EXPECT_EQ(filledColumns(half), 20);
  // One percent of 40 is 0.4, hence no column. Each call steps to the next frame, downwards: 1003
  // and 1002 here, then the first pair, then the fourth. A filled frame has the id of its empty
  // one plus 4, so the order of these calls matters.
  EXPECT_EQ(resource.getProgressbar(1), resource.getImage(1003));  // rounds to 0: the empty frame
  EXPECT_EQ(resource.getProgressbar(0), resource.getImage(1002));
  EXPECT_EQ(resource.getProgressbar(100), resource.getImage(1005));
  EXPECT_EQ(resource.getProgressbar(100), resource.getImage(1008));  // the cycle starts again
  EXPECT_EQ(resource.getImage(1000), nullptr);
  // An empty list replaces the whole set, so there is no frame left to draw a bar from.
  resource.onCommandUpdateResourceImages(
      resource_images_record{ZPRT_UI_ZSITES_COMMAND_UPDATE_RESOURCE_IMAGES, 0, nullptr});
  EXPECT_EQ(resource.getProgressbar(50), nullptr);
}

TEST(ZsiteTooltip, ContentSizeKeepsTheTopEdge) {
  UIZsiteTooltip tooltip;
  tooltip.move(100, 200);
  tooltip.setContentSize(QSize(30, 20));
  // The window is 4 larger than its content each way, so 30 x 20 becomes 34 x 24, and its top left
  // corner stays put as the size changes.
  EXPECT_EQ(tooltip.size(), QSize(34, 24));
  EXPECT_EQ(tooltip.pos(), QPoint(100, 200));
  tooltip.setContentSize(QSize(10, 50));
  EXPECT_EQ(tooltip.geometry(), QRect(100, 200, 14, 54));
  // The cursor source is static and so shared by all tooltips; it is put back at the end of the
  // test.
  UIZsiteTooltip::setCursorSource([] { return QPointF(300, 400); });
  QImage sign(30, 20, QImage::Format_RGBA8888_Premultiplied);
  sign.fill(Qt::red);
  tooltip.setTooltipImage(sign, true);
  EXPECT_TRUE(tooltip.isVisible());
  // The picture's lower edge hangs the cursor's height plus its own below the tip.
  EXPECT_EQ(tooltip.geometry().bottom() + 1, 400 + UIZsiteTooltip::cursorHeight() + 20);
  EXPECT_EQ(tooltip.x(), 300);
  // A null picture means no sign, which hides the window even though the call asks for it to be
  // shown.
  tooltip.setTooltipImage(QImage(), true);
  EXPECT_FALSE(tooltip.isVisible());
  UIZsiteTooltip::setCursorSource(nullptr);
}

TEST_F(Zsites, AddressBarPlacesIconsByFlags) {
  UIZsiteController* site = openSite(3);
  site_properties_record p{};
  p.site_id = 3;
  p.secure = 1;
  p.favourite = 1;
  site->onCommandUpdateProperties(p);
  AddressItemView* bar = site->addressView();
  bar->setSite(site);
  // setSite takes in the site's flags and layoutItems sets the positions, so the frames are read
  // after both.
  bar->layoutItems();
  EXPECT_GE(bar->width(), 200);
  ASSERT_NE(bar->secureItem(), nullptr);
  // The adult flag was not set, so this item has not been made at all. An item whose flag is
  // cleared later stays and is hidden, as the checks further down show.
  EXPECT_EQ(bar->adultItem(), nullptr);
  EXPECT_EQ(bar->secureItem()->frame().x(), 2);
  // The address starts at 34 to leave room for the icon at 2; with the icon hidden it moves back
  // to 2.
  EXPECT_EQ(bar->addressItem().frame().x(), 34);
  ASSERT_NE(bar->favoriteItem(), nullptr);
  EXPECT_EQ(bar->favoriteItem()->frame().x(), bar->width() - 24);
  p.favourite = 0;
  p.secure = 0;
  site->onCommandUpdateProperties(p);
  bar->setSite(site);
  EXPECT_TRUE(bar->favoriteItem()->hidden());
  EXPECT_TRUE(bar->secureItem()->hidden());
  bar->layoutItems();
  EXPECT_EQ(bar->addressItem().frame().x(), 2);
}

TEST_F(Zsites, WayOutLinks) {
  UrlCatcher catcher;
  struct Case {
    const char* uri;
    int scheme;
    const char* opened;  // null: refused with 1010
  };
  // The scheme number has to match the address: 4001 for http, 4002 for https, 4003 for mailto,
  // while 4000 and 4004 match none. From the mail link the attach and attachment fields are
  // dropped, in capitals or not, and the subject stays.
  const Case cases[] = {
      {"http://a.example/x", 4001, "http://a.example/x"},
      {"https://a.example/", 4002, "https://a.example/"},
      {"mailto:me@a.example?subject=hi&attach=/etc/passwd&Attachment=x", 4003, "mailto:me@a.example?subject=hi"},
      {"https://a.example/", 4001, nullptr},
      {"javascript:alert(1)", 4001, nullptr},
      {"file:///etc/passwd", 4002, nullptr},
      {"http://a.example/", 4000, nullptr},
      {"http://a.example/", 4004, nullptr},
  };
  for (const Case& c : cases) {
    // The rule is tried on its own first, then through the container's command, which also has to
    // set the error and reach the desktop.
    const QUrl url = ExternalUrl::wayOutUrl(QString::fromLatin1(c.uri), c.scheme);
    EXPECT_EQ(url.isValid(), c.opened != nullptr) << c.uri;
    if (c.opened) {
      EXPECT_EQ(url.toString(), QString::fromLatin1(c.opened)) << c.uri;
    }
    // The record points into this string and carries its length, so the string has to live until
    // the command returns.
    const std::string text = c.uri;
    way_out_record record{ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT,
                          {static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())},
                          c.scheme};
    controller_->updateError(200);
    EXPECT_EQ(container_->onWayOut(record), c.opened != nullptr) << c.uri;
    EXPECT_EQ(lastError(), c.opened ? 200 : 1010) << c.uri;
    if (c.opened) {
      ASSERT_FALSE(catcher.opened.isEmpty()) << c.uri;
      EXPECT_EQ(catcher.opened.takeLast().toString(), QString::fromLatin1(c.opened));
    }
    // An accepted link was opened once and has been taken off the list above; a refused one must
    // not have reached the desktop.
    EXPECT_TRUE(catcher.opened.isEmpty()) << c.uri;
  }
  controller_->updateError(200);
}

// A link the desktop refuses (here no handler at all) shows the error dialog,
// which the user closes without a report to the library, which never showed it.
TEST_F(Zsites, AWayOutNoProgramTakesShowsTheErrorDialog) {
  // The command makes the factory create the error object. findObject below does not create one,
  // so without this turn there would be nothing to find.
  fake().turns.push_back({ZPRT_UI_ERROR_COMMAND_UPDATE_LANGUAGE});
  controller_->timerTurn();
  auto* error = static_cast<UIError*>(controller_->uifactory().findObject(UIError::classId));
  ASSERT_NE(error, nullptr);
  const std::string text = "mailto:me@a.example";
  const way_out_record record{ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT,
                              {static_cast<uint32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data())},
                              4003};
  // The address itself is valid, so the command succeeds; that no program takes it is told to the
  // user and not to the library.
  EXPECT_TRUE(container_->onWayOut(record));
  ASSERT_TRUE(error->windowController().isVisible());
  EXPECT_TRUE(error->information().contains("mailto:me@a.example"));
  fake().reports.clear();
  EXPECT_TRUE(error->windowController().close());
  EXPECT_FALSE(error->windowController().isVisible());
  EXPECT_TRUE(fake().reports.empty());
  EXPECT_TRUE(alerts_.empty());
}

TEST(MenuLayout, ShortTitlesAreNotMeasured) {
  QMenu menu;
  menu.addAction(QStringLiteral("12345"));
  // A title of five letters fits, so the column keeps its least width of 100. Sixty wide letters
  // go beyond it and make the column grow.
  EXPECT_EQ(MenuTwoColumns::format(&menu, QStringLiteral("[web]")), 100);
  menu.addAction(QString(60, QLatin1Char('W')));
  EXPECT_GT(MenuTwoColumns::format(&menu, QStringLiteral("[web]")), 100);
  // A single ampersand in a menu title marks the shortcut letter and is not drawn, so it is
  // doubled to appear as text.
  EXPECT_EQ(MenuTwoColumns::plainTitle(QStringLiteral("Fish & Chips")), QStringLiteral("Fish && Chips"));
}

// --- the pastille -------------------------------------------------------------------------

TEST_F(Zsites, PastilleDoubleClickHidesOrShowsAll) {
  auto* pastille = static_cast<UIPastille*>(controller_->uifactory().getObject(ZPRT_UI_PASTILLE_COMMAND_SHOW, true));
  ASSERT_EQ(pastille->classID(), 14);
  takeReports();
  // No site is shown yet, so the double click asks for all to be shown. Once a site is on screen
  // the same gesture hides them.
  pastille->controller()->handleDoubleClick(QPointF());
  EXPECT_TRUE(pastille->controller()->lastShow());
  UIZsiteController* site = openSite(1);
  site->onCommandShow();
  pastille->controller()->handleDoubleClick(QPointF());
  EXPECT_FALSE(pastille->controller()->lastShow());
  EXPECT_EQ(takeReports(),
            (std::vector<int>{ZPRT_UI_PASTILLE_EVENT_SELECT_SHOW_ALL, ZPRT_UI_PASTILLE_EVENT_SELECT_HIDE_ALL}));
}

TEST_F(Zsites, PastilleListItemsFollowTheListsMenuState) {
  UIPastilleWindowController* ctrl = pastilleWithImage();
  ASSERT_NE(ctrl, nullptr);
  ctrl->onCommandOpen(pastille_open_record{ZPRT_UI_PASTILLE_COMMAND_OPEN, 3007001, 0, 0, 0, 0});
  // The notifications carry no data of their own: the state travels as a property of the sender,
  // named after the list it belongs to.
  QObject recents, favorites;
  struct Case {
    bool recents, favorites;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    recents.setProperty("recents", c.recents);
    favorites.setProperty("favorites", c.favorites);
    NotificationCenter::sharedInstance().post(QString::fromLatin1(UIRecents::updateMenuNotification), &recents);
    NotificationCenter::sharedInstance().post(QString::fromLatin1(UIFavorites::updateMenuNotification), &favorites);
    // The items are brought up to date when the menu is about to open, so this call has to come
    // before their state is read.
    ctrl->menuWillOpen();
    ASSERT_NE(ctrl->menuItem("_recentlyVisitedItem"), nullptr);
    EXPECT_EQ(ctrl->menuItem("_recentlyVisitedItem")->isEnabled(), c.recents);
    EXPECT_EQ(ctrl->menuItem("_favoritesItem")->isEnabled(), c.favorites);
  }
}

// The menu a user sees, top down: About among its entries (no application
// menu holds it here), each entry reporting its own event.
TEST_F(Zsites, PastilleMenuOffersEveryReachableEntryAboutIncluded) {
  auto* pastille = static_cast<UIPastille*>(controller_->uifactory().getObject(ZPRT_UI_PASTILLE_COMMAND_SHOW, true));
  UIPastilleWindowController* ctrl = pastille->controller();
  ASSERT_NE(ctrl, nullptr);
  ctrl->onCommandOpen(pastille_open_record{ZPRT_UI_PASTILLE_COMMAND_OPEN, 3007001, 0, 0, 0, 0});
  ASSERT_NE(ctrl->menu(), nullptr);
  std::vector<std::string> shown;
  for (const QAction* a : ctrl->menu()->actions()) {
    // Hidden entries are left out and separators become dashes, so a separator left alone or
    // doubled by a hidden entry would show in the comparison.
    if (a->isVisible()) shown.push_back(a->isSeparator() ? "-" : a->objectName().toStdString());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"_openZivaronSiteItem", "-", "_recentlyVisitedItem", "_favoritesItem", "-",
                                             "_optionsItem", "_helpItem", "-", "_exitItem"}));
  // The recently visited and favorites entries are not in this table: they may be disabled, as the
  // test before this one shows, and triggering a disabled action does nothing.
  const std::pair<const char*, int> reports[] = {
      {"_openZivaronSiteItem", ZPRT_UI_PASTILLE_EVENT_SELECT_OPEN_ZIVARON_SITE},
      {"_optionsItem", ZPRT_UI_PASTILLE_EVENT_SELECT_OPTIONS},
      {"_helpItem", ZPRT_UI_PASTILLE_EVENT_SELECT_HELP},
      {"_exitItem", ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT}};
  takeReports();
  for (const auto& [outlet, event] : reports) {
    SCOPED_TRACE(outlet);
    ctrl->menuItem(outlet)->trigger();
    EXPECT_EQ(takeReports(), std::vector<int>{event});
  }
}

TEST_F(Zsites, PastilleOpensWithAGlideAndReportsMovesOnlyWhileShown) {
  UIPastilleWindowController* ctrl = pastilleWithImage();
  // The targets are given as offsets from the centre of the work area, in the library's
  // coordinates, where the glide begins on each opening.
  const ZPPlace centre = ZPScreenMgr::sharedInstance().convertPointToZPRT(
      ZPScreenMgr::sharedInstance().getScreenWorkarea(0).center());
  struct Case {
    int dx, dy;
    int ms;
  };
  // The times fit 0.8 ms for each point of distance with a floor of 300: 1000 points take 800 and
  // 500 take 400, while 200 would come to 160 and is raised to 300.
  for (const Case c : {Case{200, 0, 300}, Case{0, -150, 300}, Case{1000, 0, 800}, Case{500, 0, 400}}) {
    const pastille_open_record open{ZPRT_UI_PASTILLE_COMMAND_OPEN, 3007002, 0, 0, centre.x + c.dx, centre.y + c.dy};
    ctrl->onCommandOpen(open);
    const AnimTimer* timer = ctrl->view()->animCtrl().timer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->duration(), c.ms) << c.dx << "," << c.dy;
    // The position is meaningful once the glide is over; the limit of 10 seconds is there for a
    // slow machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !timer->isRunning(); }, 10000));
    const QPointF target = ZPScreenMgr::sharedInstance().convertFromZPRT(ZPPlace{0, 0, open.x, open.y});
    EXPECT_NEAR(ctrl->view()->pos().x(), target.x(), 0.5);
    EXPECT_NEAR(ctrl->view()->pos().y(), target.y(), 0.5);
  }
  takeReports();
  ctrl->pastilleDidMove(QPointF(100, 100));  // never shown
  EXPECT_TRUE(takeReports().empty());
  ctrl->onCommandShow();
  QTest::qWait(5);
  ctrl->pastilleDidMove(QPointF(100, 100));
  EXPECT_EQ(takeReports(), std::vector<int>{ZPRT_UI_PASTILLE_EVENT_MOVED});
  // Hiding ends the reporting again, so a move made while the pastille is out of sight stays
  // unknown to the library.
  ctrl->onCommandHide();
  ctrl->pastilleDidMove(QPointF(100, 100));
  EXPECT_TRUE(takeReports().empty());
}

// Dragged, the pastille reports where it rests; a click that leaves it in
// place reports no move.
TEST_F(Zsites, PastilleReportsAMoveOnlyWhenItMoved) {
  UIPastilleWindowController* ctrl = pastilleWithImage();
  ctrl->onCommandOpen(pastille_open_record{ZPRT_UI_PASTILLE_COMMAND_OPEN, 0, 0, 0, 0, 0});
  ctrl->onCommandShow();
  UIPastilleView* view = ctrl->view();
  // The image is opaque throughout, so its centre is a point where the pastille takes the mouse.
  const QPointF centre(view->width() / 2.0, view->height() / 2.0);
  struct Case {
    double dx;
    std::vector<int> reports;
  };
  for (const Case& c : {Case{0, {}}, Case{30, {ZPRT_UI_PASTILLE_EVENT_MOVED}}}) {
    takeReports();
    const auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
      QMouseEvent e(type, p, view->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                    Qt::NoModifier);
      // Sent through Qt to the view itself, so the view's own handling of press, move and release
      // decides whether a move is reported.
      QApplication::sendEvent(view, &e);
    };
    send(QEvent::MouseButtonPress, centre, Qt::LeftButton);
    if (c.dx != 0) send(QEvent::MouseMove, centre + QPointF(c.dx, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, centre + QPointF(c.dx, 0), Qt::NoButton);
    EXPECT_EQ(takeReports(), c.reports) << c.dx;
  }
}

TEST_F(Zsites, ScreenChangesBringSitesAndThePastilleBackOnScreen) {
  // The second screen stands to the right of the first, starting at x = 1600, so taking it away
  // later leaves positions on it outside the one that remains.
  screens_.table.push_back(frontend_screen("DP-1", QRect(1600, 0, 1280, 1024)));
  ZPScreenMgr& mgr = ZPScreenMgr::sharedInstance();
  mgr.onScreenSettingsDidChange();
  UIZsiteController* site = openSite(5);
  ASSERT_NE(site, nullptr);
  UIPastilleWindowController* ctrl = pastilleWithImage();
  const QPointF onSecond = mgr.getScreenWorkarea(1).center();
  ctrl->onCommandOpen(pastille_open_record{ZPRT_UI_PASTILLE_COMMAND_OPEN, 3007002, 0, 0, 0, 0});
  // A view without a timer has no glide to wait for and counts as finished.
  auto glidesOver = [&] {
    for (const AnimTimer* timer : {site->view()->animCtrl().timer(), ctrl->view()->animCtrl().timer()}) {
      if (timer != nullptr && timer->isRunning()) return false;
    }
    return true;
  };
  // Bounded polls, not fixed waits: the glides run on the clock, whatever the load.
  for (int i = 0; i < 250 && !glidesOver(); ++i) QTest::qWait(20);
  ASSERT_TRUE(glidesOver());
  for (SpriteView* view : std::initializer_list<SpriteView*>{site->view(), ctrl->view()}) {
    view->setPos(onSecond, true);
    // Both views must really be on the second screen, or bringing them back would prove nothing.
    ASSERT_EQ(view->screenId(), 1);
  }
  screens_.table.pop_back();  // the monitor is unplugged: both windows are off every screen
  mgr.onScreenSettingsDidChange();
  // Gives the glides back a moment to start; polled at once, glidesOver could answer true before
  // they had begun.
  QTest::qWait(20);
  for (int i = 0; i < 250 && !glidesOver(); ++i) QTest::qWait(20);
  const QRectF work = mgr.getScreenWorkarea(0);
  for (SpriteView* view : std::initializer_list<SpriteView*>{site->view(), ctrl->view()}) {
    EXPECT_EQ(view->screenId(), 0);
    // It is the used zone that has to lie within the work area in full, not just the position; a
    // view half off the edge fails.
    EXPECT_TRUE(work.contains(view->used_zone())) << view->used_zone().x() << "," << view->used_zone().y();
  }
}

}  // namespace

#include "test_frontend_zsites.moc"
