#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../frontend_test.h"
#include "device.h"
#include "../base/fake_zprt.h"
#include "single_instance.h"
#include "leapto_link.h"
#include "tools.h"
#include "ui_UIAccessDialog.h"
#include "ui_access.h"
#include "ui_access_dialog_controller.h"
#include "ui_factory.h"
#include "ui_object.h"
#include "ui_stub.h"
#include "zp_screen_mgr.h"
#include "zivaron_app.h"
#include "zprt_controller.h"

// A request in a failure's message: its kind and its bytes, escaped.
void PrintTo(const SingleInstance::Request& r, std::ostream* os) {
  *os << "{kind " << r.kind << ", " << ::testing::PrintToString(r.text.toStdString()) << "}";
}

namespace {

// A controller on the fake, with its alerts and terminations counted.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    alerts_.clear();
    terminations_ = 0;
    screens_.table = {frontend_screen("eDP-1", QRect(0, 0, 1280, 800))};
    ZPScreenMgr::sharedInstance().setSource(&screens_);
    ZPScreenMgr::sharedInstance().start();
    controller_ = std::make_unique<ZprtController>(FakeZprt::api());
    controller_->setFatalHandler([this](int code) { alerts_.push_back(code); });
    controller_->setTerminateHandler([this] { ++terminations_; });
  }
  void TearDown() override {
    controller_.reset();
    ZPScreenMgr::sharedInstance().setSource(nullptr);
    EXPECT_TRUE(fake().livePools.empty()) << "a pool was never given back";
  }
  static FakeZprt& fake() { return FakeZprt::the(); }
  ZprtController& controller() { return *controller_; }
  // Lets delayed calls run for `ms`, to see that nothing more happens.
  static void settle(int ms = 30) { QTest::qWait(ms); }
  // Lets delayed calls run until `done` holds; false after 10 s.
  static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }
  int count(const std::string& name) const {
    return static_cast<int>(std::count(fake().calls.begin(), fake().calls.end(), name));
  }

  TableScreenSource screens_;
  std::unique_ptr<ZprtController> controller_;
  std::vector<int> alerts_;
  int terminations_ = 0;
};

TEST_F(Shell, FirstTurnReportsTheGuiAndPopsEveryCommand) {
  fake().turns = {{ZPRT_UI_PASTILLE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_PASTILLE_COMMAND_SHOW,
                   ZPRT_UI_ABOUT_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_SHOW}};
  ASSERT_TRUE(controller().start());
  EXPECT_TRUE(alerts_.empty());
  EXPECT_EQ(fake().reports, std::vector<int>{ZPRT_CONTROLLER_EVENT_RUN});
  EXPECT_EQ(fake().displayCounts, std::vector<int>{1});
  EXPECT_TRUE(fake().pending.empty());
  EXPECT_FALSE(controller().isTurnOpen());
  EXPECT_FALSE(controller().timerArmed());  // the leave asked for no delay
  EXPECT_EQ(fake().freed.size(), 2u);       // each pooled pop's pool, right after its copy

  std::vector<display_record> displays;
  gui_information_record record{};
  ASSERT_TRUE(Device::buildGUIInfo(&record, displays));
  EXPECT_EQ(record.gui_kind, 3001000);
  EXPECT_EQ(record.display_count, 1);
  EXPECT_EQ(record.displays[0].work_width, 1280);
  EXPECT_EQ(record.displays[0].third, 100);
  EXPECT_EQ(record.bitmap_format, 3003007);
  EXPECT_EQ(record.mask_format, 3004002);
  EXPECT_EQ(record.language_count, 3);
  EXPECT_EQ(record.languages[2], 3006002);
  EXPECT_FALSE(Device::buildGUIInfo(nullptr, displays));
}

// Events reported during a turn wait, run one per turn oldest first, and the
// library's delay decides the next timer turn.
TEST_F(Shell, TurnSequence) {
  struct Case {
    const char* name;
    std::vector<int> duringFirstTurn;  // events reported from inside the first turn's pop
    std::deque<int> delays;
    std::vector<int> expectedReports;
    bool timerAfter;
  };
  const Case cases[] = {
      {"queued events oldest first, no delay between",
       {ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE, ZPRT_CONTROLLER_EVENT_QUIT},
       {-1, -1, -1},
       {ZPRT_CONTROLLER_EVENT_RUN, ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE, ZPRT_CONTROLLER_EVENT_QUIT},
       false},
      {"negative delay arms nothing", {}, {-1}, {ZPRT_CONTROLLER_EVENT_RUN}, false},
      {"a delay gives a time-out turn",
       {},
       {5, -1},
       {ZPRT_CONTROLLER_EVENT_RUN, ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT},
       false},
      {"zero delay keeps turning",
       {},
       {0, 0, 10000},
       {ZPRT_CONTROLLER_EVENT_RUN, ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT,
        ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fake().turns = {{ZPRT_UI_ABOUT_COMMAND_SHOW}};
    fake().delays = c.delays;
    const std::vector<int> during = c.duringFirstTurn;
    fake().onPop = [this, during](int) {
      for (int id : during) EXPECT_TRUE(controller().reportEvent(id));
      EXPECT_EQ(controller().queuedEvents(), during.size());
    };
    ASSERT_TRUE(controller().start());
    fake().onPop = nullptr;
    if (!during.empty()) {
      EXPECT_TRUE(controller().timerArmed());
    }
    waitFor([&] { return fake().reports.size() >= c.expectedReports.size(); });
    EXPECT_EQ(fake().reports, c.expectedReports);
    EXPECT_EQ(controller().timerArmed(), c.timerAfter);
    EXPECT_EQ(controller().queuedEvents(), 0u);
    EXPECT_TRUE(alerts_.empty());
  }
}

TEST_F(Shell, TimerTurnWhileATurnIsOpenRetriesLater) {
  fake().turns = {{ZPRT_UI_ABOUT_COMMAND_SHOW}};
  fake().onPop = [this](int) { controller().timerTurn(); };
  ASSERT_TRUE(controller().start());
  fake().onPop = nullptr;
  EXPECT_EQ(fake().turnsEntered, 1);
  EXPECT_TRUE(controller().timerArmed());
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake().turnsEntered == 2; }, 10000)) << fake().turnsEntered;
  EXPECT_EQ(fake().reports,
            (std::vector<int>{ZPRT_CONTROLLER_EVENT_RUN, ZPRT_CONTROLLER_EVENT_INTERACTIVE_STATE_TIMEOUT}));
}

// Every failing library call ends in one alert with that call's code; no
// turn follows. Freeing a pool is not looked at.
TEST_F(Shell, EachFailingCallAlertsOnceWithItsCode) {
  const auto script = [] {
    fake().turns = {{ZPRT_UI_PASTILLE_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_SHOW},
                    {ZPRT_CONTROLLER_COMMAND_SHUTDOWN}};
    fake().delays = {0, -1};
  };
  script();
  ASSERT_TRUE(controller().start());
  ASSERT_TRUE(waitFor([&] { return controller().receiveCommandShutdown(); }));
  ASSERT_TRUE(controller().stop());
  const std::vector<std::string> baseline = fake().calls;
  ASSERT_TRUE(alerts_.empty());

  for (int n = 1; n <= static_cast<int>(baseline.size()); ++n) {
    const std::string& name = baseline[static_cast<size_t>(n) - 1];
    SCOPED_TRACE(std::to_string(n) + " " + name);
    TearDown();
    SetUp();
    script();
    fake().failCall = n;
    // The second turn comes from the loop: its shutdown, or an alert.
    if (controller().start()) waitFor([&] { return controller().receiveCommandShutdown() || !alerts_.empty(); });
    if (alerts_.empty()) controller().stop();
    settle();
    fake().livePools.clear();  // a failed pop's or free's pool is the library's to drop
    if (name == "zprt_library_free_allocated_arguments" || name == "zprt_library_get_unfreed_arguments") {
      EXPECT_TRUE(alerts_.empty());
      continue;
    }
    ASSERT_EQ(alerts_.size(), 1u);
    const int expected = name == "zprt_library_initialize" ? 101000003
                         : name == "zprt_library_finalize" ? 102000003
                                                           : fake().failStatus;
    EXPECT_EQ(alerts_[0], expected);
    const size_t callsAtAlert = fake().calls.size();
    EXPECT_FALSE(controller().reportEvent(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE));
    controller().timerTurn();
    settle();
    EXPECT_EQ(fake().calls.size(), callsAtAlert) << "a turn followed the alert";
    EXPECT_FALSE(controller().timerArmed());
  }
}

TEST_F(Shell, LibraryStateThatCannotBeAskedGivesItsOwnCode) {
  fake().failCall = 1;
  fake().stateWorks = 0;
  EXPECT_FALSE(controller().start());
  EXPECT_EQ(alerts_, std::vector<int>{102000001});
}

// Never an alert that reads as success: nothing handles the id.
TEST_F(Shell, UnhandledIdsAlertWithTheirOwnCode) {
  struct Case {
    const char* name;
    std::vector<int> firstTurn;
    int event;  // reported after the first turn; 0: none
    int code;
  };
  const Case cases[] = {
      {"command of no class", {2201037}, 0, ZprtController::unhandledCommand},
      {"event before its object exists",
       {ZPRT_UI_ABOUT_COMMAND_SHOW},
       ZPRT_UI_PASTILLE_EVENT_SELECT_HELP,
       ZprtController::unhandledEvent},
      {"event its object has no handler for",
       {ZPRT_UI_PASTILLE_COMMAND_SHOW},
       ZPRT_UI_PASTILLE_EVENT_REPOSED,
       ZprtController::unhandledEvent},
      {"event of no class", {}, ZPRT_CONTROLLER_EVENT_ENTER_BACKGROUND, ZprtController::unhandledEvent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    fake().turns = {c.firstTurn};
    const bool started = controller().start();
    if (c.event != 0) {
      ASSERT_TRUE(started);
      EXPECT_FALSE(controller().reportEvent(c.event));
    }
    EXPECT_EQ(alerts_, std::vector<int>{c.code});
    fake().pending.clear();
  }
}

TEST_F(Shell, AfterShutdownEventsAreDroppedAndTerminationFollows) {
  fake().turns = {{ZPRT_CONTROLLER_COMMAND_SHUTDOWN}};
  fake().delays = {0};
  fake().onPop = [this](int) {
    controller().reportEvent(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE);
  };  // queued, then dropped
  ASSERT_TRUE(controller().start());
  EXPECT_TRUE(controller().receiveCommandShutdown());
  EXPECT_FALSE(controller().timerArmed());
  const size_t calls = fake().calls.size();
  EXPECT_TRUE(controller().reportEvent(ZPRT_CONTROLLER_EVENT_QUIT));
  controller().timerTurn();
  EXPECT_EQ(fake().calls.size(), calls);
  EXPECT_EQ(terminations_, 0);  // half a second later
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminations_ == 1; }, 10000)) << terminations_;
  EXPECT_EQ(fake().calls.size(), calls);
  EXPECT_TRUE(alerts_.empty());
  ASSERT_TRUE(controller().stop());
  EXPECT_EQ(count("zprt_controller_stop"), 1);
  EXPECT_EQ(count("zprt_library_finalize"), 1);
  EXPECT_EQ(fake().reports, std::vector<int>{ZPRT_CONTROLLER_EVENT_RUN});
}

TEST_F(Shell, StopWithoutShutdownRunsAQuitTurnFirst) {
  ASSERT_TRUE(controller().start());
  fake().turns = {{ZPRT_CONTROLLER_COMMAND_SHUTDOWN}};
  ASSERT_TRUE(controller().stop());
  EXPECT_EQ(fake().reports, (std::vector<int>{ZPRT_CONTROLLER_EVENT_RUN, ZPRT_CONTROLLER_EVENT_QUIT}));
  EXPECT_EQ(count("zprt_library_finalize"), 1);
}

TEST_F(Shell, FactoryMakesOneObjectPerClassUntilCleared) {
  fake().turns = {{ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE},
                  {ZPRT_UI_ACCESS_COMMAND_UPDATE_LANGUAGE, ZPRT_UI_ABOUT_COMMAND_SHOW}};
  fake().delays = {0, -1};
  ASSERT_TRUE(controller().start());
  UIObject* access = controller().uifactory().findObject(UIStub::accessClass);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->classID(), UIStub::accessClass);
  EXPECT_EQ(access->zprtHandle(), 7);
  EXPECT_EQ(controller().uifactory().findObject(UIStub::aboutClass), nullptr);
  ASSERT_TRUE(waitFor([&] { return fake().turnsEntered == 2; }));
  EXPECT_EQ(controller().uifactory().findObject(UIStub::accessClass), access);
  EXPECT_NE(controller().uifactory().findObject(UIStub::aboutClass), nullptr);
  EXPECT_EQ(fake().freed, (std::vector<int32_t>{1, 2}));
  // Events never make objects.
  EXPECT_EQ(controller().uifactory().getObject(ZPRT_UI_ENTRY_EVENT_SUBMIT, false), nullptr);
  controller().uifactory().clear();
  EXPECT_EQ(controller().uifactory().findObject(UIStub::accessClass), nullptr);
}

// Pops of every command of every area, each handed to its own class.
TEST_F(Shell, EveryCommandOfEveryAreaIsPoppedAndItsPoolFreed) {
  // The site's close comes last, since a site window must exist for its
  // show and slide; a way-out link without a scheme is fatal by design.
  std::vector<int> all;
  for (const UIStub::Row& row : UIStub::commands()) {
    if (row.classId != 0 && row.entry.msgId != ZPRT_UI_ZSITES_COMMAND_SITE_CLOSE &&
        row.entry.msgId != ZPRT_AC_EXTLINK_COMMAND_LAUNCH_WAY_OUT)
      all.push_back(row.entry.msgId);
  }
  all.push_back(ZPRT_UI_ZSITES_COMMAND_SITE_CLOSE);
  fake().turns = {all};
  ASSERT_TRUE(controller().start());
  EXPECT_TRUE(alerts_.empty());
  EXPECT_TRUE(fake().pending.empty());
  for (int classId : {1, 2, 3, 4, 8, 10, 11, 12, 14}) {
    UIObject* object = controller().uifactory().findObject(classId);
    ASSERT_NE(object, nullptr) << classId;
    EXPECT_EQ(object->freeId().id(), 0);
  }
}

TEST_F(Shell, LeapToLinkWaitsForThePastillesFirstShow) {
  fake().turns = {{ZPRT_UI_ABOUT_COMMAND_SHOW}, {ZPRT_UI_PASTILLE_COMMAND_SHOW}};
  fake().delays = {-1, -1};
  ASSERT_TRUE(controller().start());
  controller().openLTZ("first*site");
  controller().openLTZ("test*demo");  // replaces the first
  controller().setOpenOnShow("demo*site");
  EXPECT_EQ(fake().reports, std::vector<int>{ZPRT_CONTROLLER_EVENT_RUN});
  // The show comes in a turn; a user event right after must not lose the
  // hand-over waiting for the next pass of the loop.
  ASSERT_TRUE(controller().reportEvent(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE));
  ASSERT_TRUE(controller().reportEvent(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE));
  waitFor([&] { return fake().reports.size() >= 5; });
  EXPECT_EQ(fake().reports,
            (std::vector<int>{ZPRT_CONTROLLER_EVENT_RUN, ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE,
                              ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE, ZPRT_CONTROLLER_EVENT_OPEN_LTZ,
                              ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY}));
  EXPECT_EQ(fake().addresses, (std::vector<std::string>{"test*demo", "demo*site"}));
  EXPECT_FALSE(controller().requestToOpen().has_value());
  // Once shown, links go at once; short addresses from lists are ignored,
  // counted in characters.
  controller().openLTZ("other*site");
  controller().openSiteDirectly("ab");
  controller().openSiteDirectly(QString::fromUcs4(U"\U0001F600\U0001F600"));
  EXPECT_EQ(fake().addresses.back(), "other*site");
  EXPECT_EQ(fake().addresses.size(), 3u);
}

TEST_F(Shell, AFailedAddressReportKeepsTheAddress) {
  fake().turns = {{ZPRT_UI_PASTILLE_COMMAND_SHOW}};
  ASSERT_TRUE(controller().start());
  fake().failCall = static_cast<int>(fake().calls.size()) + 2;  // the report after the enter
  controller().openLTZ("test*demo");
  EXPECT_EQ(alerts_, std::vector<int>{fake().failStatus});
  EXPECT_EQ(controller().requestToOpen().value_or(""), "test*demo");
}

// A link that could not be read brings up the empty dialog saying so, the
// word in place as the library's commands of that turn show and fill it;
// the field's first change or the library's next word in the error line or
// the field takes it away.
TEST_F(Shell, ALinkThatCouldNotBeReadIsSaidInTheDialog) {
  fake().turns = {{ZPRT_UI_PASTILLE_COMMAND_SHOW}, {ZPRT_UI_ACCESS_COMMAND_SHOW, ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS}};
  ASSERT_TRUE(controller().start());
  controller().openLTZ("", false);
  auto* access = static_cast<UIAccess*>(controller().uifactory().findObject(UIAccess::classId));
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(fake().addresses, std::vector<std::string>{""});
  const QString note = QString::fromUtf8(UIAccess::linkNotRead);
  EXPECT_TRUE(access->noted());
  EXPECT_EQ(access->errorMsg(), note);
  QLineEdit& field = *static_cast<UIAccessDialogController&>(access->windowController()).ui().inputAddressText;

  struct Case {
    const char* name;
    std::vector<int> turn;  // what the library answers the step with
    std::function<void()> step;
    QString errorMsg;  // "text": what the stand-in's pops say
  };
  const Case cases[] = {
      {"the field's first change", {ZPRT_UI_ACCESS_COMMAND_SUGGEST}, [&] { QTest::keyClick(&field, Qt::Key_X); }, ""},
      {"the library's error", {ZPRT_UI_ACCESS_COMMAND_RAISE_ERROR},
       [&] { controller().reportEvent(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE); }, "text"},
      {"the library's reset", {ZPRT_UI_ACCESS_COMMAND_RESET_ERROR},
       [&] { controller().reportEvent(ZPRT_CONTROLLER_EVENT_GUI_INFORMATION_CHANGE); }, "text"},
      {"a link that could be read", {ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS}, [&] { controller().openLTZ("a*b"); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().turns = {{ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS}, c.turn};
    controller().openLTZ("", false);
    ASSERT_TRUE(access->noted());
    c.step();
    EXPECT_FALSE(access->noted());
    EXPECT_EQ(access->errorMsg(), c.errorMsg);
  }
  EXPECT_TRUE(alerts_.empty());
}

// The address record carries at most as many code points as a library list
// holds: a longer address reaches the library cut there, still too long for
// any of its rules; code points, not UTF-16 units, are counted.
TEST_F(Shell, AnAddressLongerThanTheRecordCarriesReachesTheLibraryAsTooLong) {
  fake().turns = {{ZPRT_UI_PASTILLE_COMMAND_SHOW}};
  ASSERT_TRUE(controller().start());
  const QString astral = QString::fromUcs4(U"\U0001F600");
  struct Case {
    const char* name;
    QString address;
    size_t bytes;
  };
  const Case cases[] = {
      {"as much as the record carries", QString(ZprtController::maxAddressCodePoints, 'a'), 65536},
      {"one more", QString(ZprtController::maxAddressCodePoints + 1, 'a'), 65536},
      {"128 KiB", QString(128 * 1024, 'a'), 65536},
      {"astral code points", astral.repeated(ZprtController::maxAddressCodePoints), 4 * 65536},
      {"one astral more", astral.repeated(ZprtController::maxAddressCodePoints + 1), 4 * 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().addresses.clear();
    controller().openSiteDirectly(c.address);
    ASSERT_EQ(fake().addresses.size(), 1u);
    EXPECT_EQ(fake().addresses[0].size(), c.bytes);
  }
  EXPECT_TRUE(alerts_.empty());
}

// Links from the desktop or a later copy, as they reach the controller.
TEST(LeapTo, LinksBecomeAddresses) {
  struct Case {
    QByteArray raw;
    QString address;
  };
  const Case cases[] = {
      {"leaptozivaron:test*demo", "test*demo"},
      {"LeapToZivaron: test *\tdemo ", "test*demo"},
      {"leaptozivaron:test%2Adem%6F", "test*demo"},
      {"leapto", "leapto"},                    // shorter than the scheme: unchanged
      {"leaptozivaron:bad%zzlink", ""},        // not percent-encoding: refused
      {"leaptozivaron:%C3%28", ""},            // not UTF-8
      {"leaptozivaron:" + QByteArray(LeapToLink::maxInput, 'a'), ""},  // longer than a link may be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw.left(40).toStdString());
    EXPECT_EQ(ZivaronApp::addressOfLink(c.raw), c.address);
  }
}

// Once the running copy `first` is done with every connection, and has
// carried out what it took: it does so from the loop.
void settle(const SingleInstance& first) {
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.connections() == 0; }, 10000))
      << first.connections() << " connections left";
  QCoreApplication::sendPostedEvents();
}

// A later copy's claim, made from a thread as from a copy of its own while
// this thread's loop lets the running copy `first` read, answer and carry out.
SingleInstance::Claim claimBeside(const SingleInstance& first, const SingleInstance::Request& request) {
  const QString folder = QFileInfo(first.lockPath()).path();
  std::atomic<int> claimed{-1};
  std::thread sender([&] { claimed = SingleInstance(folder).claim(request); });
  static_cast<void>(QTest::qWaitFor([&] { return claimed >= 0; }, 60000));  // the claim's own bound is shorter
  sender.join();
  settle(first);
  return static_cast<SingleInstance::Claim>(claimed.load());
}

// Bytes that are not UTF-8 reach the library as they were given, on the
// command line and handed over to the running copy, so that it refuses the
// link as it refuses the same bytes percent-escaped; never an address of
// U+FFFD that the link did not hold.
TEST(LeapTo, RawBytesReachTheLibraryOnEveryRoad) {
  struct Case {
    const char* name;
    QByteArray address;
    bool read;  // else refused: no address
  };
  const Case cases[] = {
      {"FF FE", "test\xFF\xFE*demo", false},
      {"a lone continuation byte", "te\x80st*demo", false},
      {"a sequence cut short", "test\xE2\x82*demo", false},
      {"a sequence cut short at the end", "test*demo\xC3", false},
      {"an overlong form", "test\xC0\xAA*demo", false},
      {"an overlong form of three bytes", "test\xE0\x80\xAA*demo", false},
      {"UTF-8 beyond ASCII", "t\xC3\xA9st*d\xE2\x82\xACmo\xF0\x9F\x98\x80", true},
  };
  using Request = SingleInstance::Request;
  QTemporaryDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(first.claim({}), SingleInstance::first);
  std::vector<QByteArray> received;
  first.setRequestHandler([](const Request&) { return true; }, [&](const Request& r) { received.push_back(r.text); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray raw = "leaptozivaron:" + c.address;
    const QString address = c.read ? QString::fromUtf8(c.address) : QString();
    const QByteArrayList commandLines[] = {{"zivaron-player", raw},
                                           {"zivaron-player", "--open", "a*b", "--developer", "--", raw}};
    for (const QByteArrayList& arguments : commandLines) {
      const ZivaronApp::Options options = ZivaronApp::optionsOf(arguments);
      EXPECT_EQ(options.link, raw);
      EXPECT_EQ(ZivaronApp::addressOfLink(options.link), address);
    }
    received.clear();
    ASSERT_EQ(claimBeside(first, {Request::leapLink, raw}), SingleInstance::forwarded);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(), raw);
    EXPECT_EQ(ZivaronApp::addressOfLink(received.front()), address);
  }
}

TEST(Tools, BitmapsAreCopiedOnlyWhenWhole) {
  const std::vector<uint8_t> pixels(4 * 3 * 4, 0x40);
  struct Case {
    const char* name;
    const uint8_t* bytes;
    uint32_t length;
    int w, h;
    bool ok;
  };
  const Case cases[] = {
      {"whole", pixels.data(), 48, 4, 3, true},
      {"one byte short", pixels.data(), 47, 4, 3, false},
      {"no bytes", nullptr, 48, 4, 3, false},
      {"zero width", pixels.data(), 48, 0, 3, false},
      {"negative height", pixels.data(), 48, 4, -3, false},
      {"side above 2048", pixels.data(), 48, 2049, 1, false},
      {"sides whose product overflows 32 bits", pixels.data(), 48, 2048, 2048, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bitmap_record record{c.w, c.h, {c.length, c.bytes}};
    const QImage image = Tools::imageFromBitmapData(&record);
    EXPECT_EQ(!image.isNull(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(image.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(image.size(), QSize(4, 3));
    EXPECT_EQ(image.constBits()[47], 0x40);
    EXPECT_NE(image.constBits(), pixels.data());
  }
  EXPECT_TRUE(Tools::imageFromBitmapData(nullptr).isNull());
}

TEST(Tools, TextsAndLinks) {
  const uint8_t bytes[] = {0xc3, 0xa9, 't', 0xc3, 0xa9};
  const upil_buffer text{5, bytes};
  EXPECT_EQ(Tools::stringFromUpilBuffer(&text), QString::fromUtf8("été"));
  const upil_buffer empty{0, bytes};
  EXPECT_TRUE(Tools::stringFromUpilBuffer(&empty).isEmpty());
  EXPECT_TRUE(Tools::stringFromUpilBuffer(nullptr).isEmpty());

  const QString link = Tools::hyperlinkFromString("a<b", "https://example.org/?a=1&b=2");
  EXPECT_TRUE(link.contains("<a href=\"https://example.org/?a=1&amp;b=2\""));
  EXPECT_TRUE(link.contains("a&lt;b"));
  EXPECT_TRUE(link.contains("13pt"));
  EXPECT_FALSE(Tools::hyperlinkFromString("x", "javascript:alert(1)").contains("<a "));
  EXPECT_FALSE(Tools::hyperlinkFromString("x", "file:///etc/passwd").contains("<a "));

  QTemporaryDir dir;
  EXPECT_TRUE(Tools::createFolder("Taven", dir.path()));
  EXPECT_TRUE(Tools::createFolder("Taven", dir.path()));  // already there
  EXPECT_FALSE(Tools::createFolder("Taven", dir.filePath("missing")));
  EXPECT_EQ(Tools::heightWithFont("", QFont(), 100), 0);
  EXPECT_GT(Tools::heightWithFont("word word word", QFont(), 10), Tools::heightWithFont("word", QFont(), 1000));
}

// A connection to the socket `first` listens on, written to as a later copy's would be.
void connectTo(QLocalSocket& socket, const SingleInstance& first) {
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(first.serverName());
}

// A later copy's part, written raw as any program of the user's may: `line`,
// then, once answered, the confirmation when `confirms`, else the socket
// closed. The answer, once the running copy is done with it all.
QByteArray sendRaw(const SingleInstance& first, const QByteArray& line, bool confirms = true) {
  QLocalSocket raw;
  connectTo(raw, first);
  EXPECT_TRUE(raw.waitForConnected(1000));
  raw.write(line);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return raw.canReadLine() || raw.state() == QLocalSocket::UnconnectedState; }, 10000));
  const QByteArray answer = raw.readLine();
  if (answer == "ok\n" && confirms) {
    raw.write("go\n");
    raw.flush();
  } else {
    raw.abort();
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 10000));
  settle(first);
  return answer;
}

// A folder in `dir` whose path is over 200 bytes, as a user's temporary folder may be.
QString longFolder(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QString(std::max<qsizetype>(8, 210 - dir.path().size()), 'f'));
  return QDir().mkpath(path) ? path : QString();
}

// A later copy hands over what it was asked in one line; the file that names
// the socket is the user's only.
TEST(SingleInstance, OneCopyPerUserAndRequestsHandedOver) {
  using Request = SingleInstance::Request;
  QTemporaryDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(first.claim({}), SingleInstance::first);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(first.addressPath()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<Request> received;
  first.setRequestHandler([](const Request&) { return true; }, [&](const Request& r) { received.push_back(r); });

  // Each claim ends once its request was taken.
  // A line end or a backslash in a text (an argument may hold either) arrives as it was sent.
  const Request sent[] = {{Request::leapLink, "leaptozivaron:test*demo"},
                          {Request::openAddress, "test*demo"},
                          {},
                          {Request::openAddress, "a*b\nx*y"},
                          {Request::leapLink, "leaptozivaron:a\\n*\\\n\\"}};
  for (const Request& r : sent) EXPECT_EQ(claimBeside(first, r), SingleInstance::forwarded);
  ASSERT_EQ(received.size(), std::size(sent));
  EXPECT_TRUE(std::equal(received.begin(), received.end(), std::begin(sent)));

  // Lines written raw, as any program of the user's may: longer than a line
  // may be, or no request, dropped whole while the server keeps serving; a
  // lone backslash at the end, which no later copy writes, kept as itself.
  struct RawLine {
    QByteArray line;
    std::optional<Request> arrives;
  };
  const RawLine rawLines[] = {
      {QByteArray(SingleInstance::maxLine + 10, 'a'), std::nullopt},
      {"leaptozivaron:x*y", std::nullopt},
      {"link leaptozivaron:x*y\\", Request{Request::leapLink, "leaptozivaron:x*y\\"}},
  };
  std::vector<Request> expected(std::begin(sent), std::end(sent));
  for (const RawLine& r : rawLines) {
    EXPECT_EQ(sendRaw(first, r.line + '\n'), r.arrives ? QByteArray("ok\n") : QByteArray());
    if (r.arrives) expected.push_back(*r.arrives);
  }
  const Request marker{Request::leapLink, "leaptozivaron:x*y"};
  expected.push_back(marker);
  EXPECT_EQ(claimBeside(first, marker), SingleInstance::forwarded);
  EXPECT_EQ(received, expected);

  // The longest a command line gives travels whole, even when every byte is escaped.
  const Request longest{Request::leapLink, QByteArray(128 * 1024 - 1, '\\')};
  EXPECT_EQ(claimBeside(first, longest), SingleInstance::forwarded);
  ASSERT_EQ(received.size(), expected.size() + 1);
  EXPECT_EQ(received.back(), longest);
}

// A line travels whole or not at all: a later copy never cuts a request to
// fit (a cut may fall inside an escape or a UTF-8 sequence) but sends nothing
// and says so, and the running copy drops a longer line whoever wrote it.
// A short request after each row shows what arrived before it.
TEST(SingleInstance, ALineTravelsWholeOrNotAtAll) {
  using Request = SingleInstance::Request;
  QTemporaryDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(first.claim({}), SingleInstance::first);
  std::vector<Request> received;
  first.setRequestHandler([](const Request&) { return true; }, [&](const Request& r) { received.push_back(r); });
  const Request atLimit{Request::leapLink, QByteArray(SingleInstance::maxLine - 5, 'a')};  // "link " + text
  const Request pastLimit{Request::leapLink, QByteArray(SingleInstance::maxLine - 4, 'a')};
  ASSERT_EQ(SingleInstance::lineOf(atLimit).size(), SingleInstance::maxLine);
  const Request marker{Request::openAddress, "x*y"};
  struct Row {
    const char* name;
    bool raw;  // written on a socket of its own, not by a later copy
    const Request& request;
    bool arrives;
  };
  const Row rows[] = {
      {"a later copy's, at the limit", false, atLimit, true},
      {"a later copy's, one byte past", false, pastLimit, false},
      {"written raw, at the limit", true, atLimit, true},
      {"written raw, one byte past", true, pastLimit, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    received.clear();
    if (r.raw) {
      EXPECT_EQ(sendRaw(first, SingleInstance::lineOf(r.request) + '\n'), r.arrives ? "ok\n" : QByteArray());
    } else {
      EXPECT_EQ(claimBeside(first, r.request), r.arrives ? SingleInstance::forwarded : SingleInstance::tooLong);
    }
    EXPECT_EQ(claimBeside(first, marker), SingleInstance::forwarded);
    ASSERT_TRUE(!received.empty() && received.back() == marker);
    ASSERT_EQ(received.size(), r.arrives ? 2u : 1u);
    if (r.arrives) {
      EXPECT_TRUE(received.front() == r.request) << received.front().text.size() << " bytes arrived";
    }
  }
}

// The handler may end in the fatal alert, whose own loop runs until the user
// closes it: the sender may give up meanwhile, and its connection, let go in
// that loop, is never touched again, nor its request carried out, whether
// the handler then takes the request or refuses it.
TEST(SingleInstance, AConnectionGoneWhileItsRequestIsHandledIsNotTouched) {
  using Request = SingleInstance::Request;
  for (const bool takes : {true, false}) {
    SCOPED_TRACE(takes ? "taken" : "refused");
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim({}), SingleInstance::first);
    QLocalSocket raw;
    int handled = 0, carried = 0;
    first.setRequestHandler(
        [&](const Request&) {
          raw.abort();
          // As the alert does: a loop of its own, here until the connection
          // is let go, and its object deleted there.
          QEventLoop loop;
          QTimer poll;
          QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (first.connections() > 0) return;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            loop.quit();
          });
          poll.start(10);
          QTimer::singleShot(10000, &loop, &QEventLoop::quit);
          loop.exec();
          EXPECT_EQ(first.connections(), 0);
          ++handled;
          return takes;
        },
        [&](const Request&) { ++carried; });
    connectTo(raw, first);
    ASSERT_TRUE(raw.waitForConnected(1000));
    raw.write("show\n");
    ASSERT_TRUE(raw.waitForBytesWritten(1000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled == 1; }, 10000)) << handled;
    QCoreApplication::sendPostedEvents();  // anything queued on the connection would run now
    EXPECT_EQ(carried, 0);
    EXPECT_EQ(first.connections(), 0);
  }
}

// A connection that sends no whole line is closed once its bound passes,
// whatever holds it open: a program of the user's that connects and waits
// holds nothing of the running copy's for long.
TEST(SingleInstance, AConnectionThatSendsNoLineIsClosed) {
  QTemporaryDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(first.claim({}), SingleInstance::first);
  first.setRequestHandler([](const SingleInstance::Request&) { return true; }, [](const SingleInstance::Request&) {});
  for (const QByteArray& sent : {QByteArray(), QByteArray("link leaptozivaron:x")}) {
    SCOPED_TRACE(sent.toStdString());
    QLocalSocket raw;
    connectTo(raw, first);
    ASSERT_TRUE(raw.waitForConnected(1000));
    raw.write(sent);
    raw.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.connections() == 1; }, 10000));
    // Its bound is a few seconds; the wait, for the event, is longer.
    EXPECT_TRUE(QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 20000));
    EXPECT_EQ(raw.readAll(), QByteArray());
    EXPECT_EQ(first.connections(), 0);
  }
}

// The running copy answers a request once it would take it, and only then:
// a handler that refuses it, or a quit that begins in the handler (the fatal
// alert), leaves it unanswered. Once the quit began the socket is closed,
// its name removed and no later request read; the lock stays held.
TEST(SingleInstance, ARequestIsAnsweredOnlyOnceTaken) {
  using Request = SingleInstance::Request;
  // What the handler does: takes the request, refuses it, or takes it as the
  // quit begins.
  enum class Handler { takes, refuses, quits };
  for (const Handler h : {Handler::takes, Handler::refuses, Handler::quits}) {
    SCOPED_TRACE(static_cast<int>(h));
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim({}), SingleInstance::first);
    int handled = 0, carried = 0;
    first.setRequestHandler(
        [&](const Request&) {
          ++handled;
          if (h == Handler::quits) first.stopTaking();
          return h != Handler::refuses;
        },
        [&](const Request&) { ++carried; });
    EXPECT_EQ(sendRaw(first, "show\n"), h == Handler::takes ? QByteArray("ok\n") : QByteArray());
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(carried, h == Handler::takes ? 1 : 0);
    EXPECT_EQ(QFile::exists(first.addressPath()), h != Handler::quits);
    EXPECT_FALSE(QLockFile(first.lockPath()).tryLock(0));
  }
}

// A socket name as a running copy of `user` gives its own, never the same
// twice: the abstract namespace is the machine's, and other runs may be
// listening.
QString socketName(uid_t user) {
  QString digits;
  for (int i = 0; i < 4; ++i) {
    digits += QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
  }
  return QStringLiteral("zivaron-player-%1-%2").arg(user).arg(digits);
}

// A later copy's end as raw socket calls, so that a test says exactly what
// it has read when it shuts or closes: on the socket of this build's
// exchange, or the earlier one's.
class RawCopy {
 public:
  RawCopy(const QString& name, handover::Exchange exchange) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    QByteArray bytes = name.toLatin1();
    if (exchange == handover::Exchange::current) bytes += handover::exchangeSuffix;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(bytes.size()));
    EXPECT_EQ(::connect(fd_, reinterpret_cast<const sockaddr*>(&address), size), 0) << std::strerror(errno);
  }
  ~RawCopy() { close(); }
  bool write(const QByteArray& bytes) const {
    return ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
  }
  // Once something came (or the close), the loop turning meanwhile.
  bool awaitSomething() const {
    return QTest::qWaitFor(
        [this] {
          pollfd ready{fd_, POLLIN, 0};
          return ::poll(&ready, 1, 0) == 1;
        },
        10000);
  }
  QByteArray read() const {
    char bytes[64];
    const ssize_t got = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
    return got > 0 ? QByteArray(bytes, got) : QByteArray();
  }
  void shutRead() const { ::shutdown(fd_, SHUT_RD); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// This build's exchange: a request is carried out as its copy is answered,
// and only when the answer reaches a copy still reading; a copy that gives
// up shuts its reading side first, then takes an answer that came. The
// earlier exchange: carried out once its copy confirms, or closes having
// read the answer; not when it closes with the answer unread, and never on
// a `go` written before `ok`. A quit that begins while an earlier copy has
// its answer waits for it to close.
TEST(SingleInstance, ARequestIsCarriedOutOnceItsAnswerReachesItsCopy) {
  using Request = SingleInstance::Request;
  using handover::Exchange;
  enum class Copy {
    reads,
    leavesBeforeTheAnswer,
    shutsBeforeTheAnswer,
    shutsOnceAnswered,
    confirms,
    closesHavingRead,
    closesUnread,
    writesGoWithItsLine,
    readsAsTheQuitBegins,
    leavesUnreadAsTheQuitBegins,
  };
  struct Row {
    const char* name;
    Exchange exchange;
    Copy copy;
    bool carried;
  };
  const Row rows[] = {
      {"reads the answer", Exchange::current, Copy::reads, true},
      {"leaves before the answer", Exchange::current, Copy::leavesBeforeTheAnswer, false},
      {"gives up before the answer", Exchange::current, Copy::shutsBeforeTheAnswer, false},
      {"gives up once the answer came", Exchange::current, Copy::shutsOnceAnswered, true},
      {"earlier: confirms", Exchange::earlier, Copy::confirms, true},
      {"earlier: closes having read the answer", Exchange::earlier, Copy::closesHavingRead, true},
      {"earlier: closes with the answer unread", Exchange::earlier, Copy::closesUnread, false},
      {"earlier: leaves before the answer", Exchange::earlier, Copy::leavesBeforeTheAnswer, false},
      {"earlier: writes go with its line", Exchange::earlier, Copy::writesGoWithItsLine, false},
      {"earlier: reads the answer as the quit begins", Exchange::earlier, Copy::readsAsTheQuitBegins, true},
      {"earlier: leaves it unread as the quit begins", Exchange::earlier, Copy::leavesUnreadAsTheQuitBegins, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim({}), SingleInstance::first);
    std::vector<Request> carried;
    first.setRequestHandler([](const Request&) { return true; }, [&](const Request& q) { carried.push_back(q); });
    RawCopy copy(first.serverName(), r.exchange);
    ASSERT_TRUE(copy.write(r.copy == Copy::writesGoWithItsLine ? "open a*b\ngo\n" : "open a*b\n"));
    switch (r.copy) {
      case Copy::leavesBeforeTheAnswer: copy.close(); break;
      case Copy::shutsBeforeTheAnswer:
        copy.shutRead();
        settle(first);
        EXPECT_EQ(copy.read(), QByteArray());
        break;
      case Copy::writesGoWithItsLine:
        ASSERT_TRUE(copy.awaitSomething());
        EXPECT_EQ(copy.read(), QByteArray());  // closed unanswered
        break;
      default: {
        ASSERT_TRUE(copy.awaitSomething());
        if (r.copy == Copy::shutsOnceAnswered) copy.shutRead();
        if (r.copy == Copy::closesUnread) {
          copy.close();
          break;
        }
        if (r.copy == Copy::readsAsTheQuitBegins || r.copy == Copy::leavesUnreadAsTheQuitBegins) {
          // From a thread of its own, as the quit waits for it.
          const bool reads = r.copy == Copy::readsAsTheQuitBegins;
          std::thread leaves([&copy, reads] {
            if (reads) {
              EXPECT_EQ(copy.read(), "ok\n");
            }
            copy.close();
          });
          first.stopTaking();
          leaves.join();
          break;
        }
        EXPECT_EQ(copy.read(), "ok\n");
        if (r.copy == Copy::confirms) {
          ASSERT_TRUE(copy.write("go\n"));
        }
        if (r.copy == Copy::closesHavingRead) copy.close();
      }
    }
    settle(first);
    const std::vector<Request> sent{{Request::openAddress, "a*b"}};
    EXPECT_EQ(carried, r.carried ? sent : std::vector<Request>());
  }
}

// A running copy of an earlier build answers `ok` and closes: the later
// copy reports the request handed over, and never sends it again. One that
// answers anything else has not taken it: the later copy says what it
// answered. Here the test stands for the running copy, on the socket its
// address names.
TEST(SingleInstance, ALaterCopySendsOnceToARunningCopyOfAnEarlierBuild) {
  struct Row {
    const char* name;
    QByteArray answer;
    bool currentExchange;  // listens on the socket of this build's exchange too
    SingleInstance::Claim claimed;
    const char* says;
  };
  const Row rows[] = {
      {"an earlier build, which answers ok and closes", "ok\n", false, SingleInstance::forwarded, ""},
      {"one that answers something else", "no\n", true, SingleInstance::another, "answered \"no\\x0a\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QTemporaryDir dir;
    QLockFile lock(dir.filePath(QStringLiteral("zivaron-player-%1.lock").arg(::getuid())));
    ASSERT_TRUE(lock.tryLock(0));
    const QString name = socketName(::getuid());
    QLocalServer earlier, current;
    int lines = 0;
    for (QLocalServer* server : {&earlier, &current}) {
      if (server == &current && !r.currentExchange) continue;
      server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
      ASSERT_TRUE(server->listen(server == &current ? name + handover::exchangeSuffix : name));
      QObject::connect(server, &QLocalServer::newConnection, server, [server, &lines, &r] {
        QLocalSocket* socket = server->nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, &lines, &r] {
          if (!socket->canReadLine()) return;
          socket->readLine();
          ++lines;
          socket->write(r.answer);
          socket->disconnectFromServer();
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      });
    }
    QFile address(SingleInstance(dir.path()).addressPath());
    ASSERT_TRUE(address.open(QIODevice::WriteOnly) && address.write(name.toLatin1()) == name.size());
    address.close();
    std::atomic<int> claimed{-1};
    QString failure;
    std::thread later([&] {
      SingleInstance instance(dir.path());
      claimed = instance.claim({SingleInstance::Request::openAddress, "a*b"});
      failure = instance.failure();
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return claimed >= 0; }, 60000));
    later.join();
    EXPECT_EQ(claimed, r.claimed) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QLatin1String(r.says))) << failure.toStdString();
    EXPECT_EQ(lines, 1);
  }
}

// A later copy's claim while the lock's holder runs, from a QThread as the
// copy that runs listens from it: held past the 2 s it gives a copy that
// does not run, it still waits; then `freeLock` frees the lock.
SingleInstance::Claim claimOnceFreed(const QString& folder, uid_t user, const SingleInstance::Request& request,
                                     const std::function<void()>& freeLock) {
  std::atomic<int> claimed{-1};
  std::unique_ptr<QThread> later(QThread::create([&] { claimed = SingleInstance(folder, user).claim(request); }));
  later->start();
  static_cast<void>(QTest::qWaitFor([&] { return claimed >= 0; }, 3000));
  EXPECT_EQ(claimed, -1) << "gave up while the lock's holder runs";
  freeLock();
  EXPECT_TRUE(QTest::qWaitFor([&] { return claimed >= 0; }, 10000));
  later->wait();
  return static_cast<SingleInstance::Claim>(claimed.load());
}

// A copy that quits takes nothing more, not even a line already sent, and
// keeps its lock until it ends: a later copy waits for it, past the 2 s it
// gives a copy that does not run, and then runs itself.
TEST(SingleInstance, ALaterCopyWaitsForACopyThatQuitsAndRunsItself) {
  using Request = SingleInstance::Request;
  QTemporaryDir dir;
  auto first = std::make_unique<SingleInstance>(dir.path());
  ASSERT_EQ(first->claim({}), SingleInstance::first);
  int handled = 0;
  first->setRequestHandler([&](const Request&) { return ++handled > 0; }, [](const Request&) {});
  // Sent before the quit, not yet read when it begins.
  QLocalSocket raw;
  connectTo(raw, *first);
  ASSERT_TRUE(raw.waitForConnected(1000));
  raw.write("show\n");
  ASSERT_TRUE(raw.waitForBytesWritten(1000));
  first->stopTaking();
  ASSERT_TRUE(QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 10000));
  EXPECT_EQ(raw.readAll(), QByteArray());
  EXPECT_FALSE(QFile::exists(first->addressPath()));

  EXPECT_EQ(claimOnceFreed(dir.path(), ::getuid(), {Request::openAddress, "a*b"}, [&] { first.reset(); }),
            SingleInstance::first);
  EXPECT_EQ(handled, 0);
}

// Each connection's socket goes once it is done with, whatever its end:
// carried out, refused, a line that is no request, a sender that left
// before its line ended, or one that left once answered. None stays under
// the running copy until it quits.
TEST(SingleInstance, NoSocketStaysAfterItsHandOver) {
  using Request = SingleInstance::Request;
  QTemporaryDir dir;
  SingleInstance first(dir.path());
  ASSERT_EQ(first.claim({}), SingleInstance::first);
  bool takes = true;
  first.setRequestHandler([&](const Request&) { return takes; }, [](const Request&) {});
  struct Case {
    const char* name;
    QByteArray line;  // written raw; a later copy's request when empty
    bool takes;
    bool confirms;
  };
  const Case cases[] = {
      {"taken", {}, true, true},
      {"refused", "show\n", false, true},
      {"no request", "leaptozivaron:x*y\n", true, true},
      {"left before the line ended", "link leaptozivaron:x", true, true},
      {"left once answered", "show\n", true, false},
  };
  for (int round = 0; round < 5; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      takes = c.takes;
      if (c.line.isEmpty()) {
        ASSERT_EQ(claimBeside(first, {Request::openAddress, "a*b"}), SingleInstance::forwarded);
        continue;
      }
      if (c.line.endsWith('\n')) {
        sendRaw(first, c.line, c.confirms);
        continue;
      }
      QLocalSocket raw;
      connectTo(raw, first);
      ASSERT_TRUE(raw.waitForConnected(1000));
      raw.write(c.line);
      ASSERT_TRUE(raw.waitForBytesWritten(1000));
      ASSERT_TRUE(QTest::qWaitFor([&] { return first.connections() > 0; }, 10000));
      raw.disconnectFromServer();
      ASSERT_TRUE(QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 10000));
    }
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return first.connections() == 0; }, 10000))
      << first.connections() << " connections left";
}

// However long the folder's path (a socket file's holds at most 107 bytes),
// the first copy listens and a later one hands over; a copy that quits
// leaves no name behind.
TEST(SingleInstance, HandsOverWhateverTheFoldersLength) {
  using Request = SingleInstance::Request;
  QTemporaryDir dir;
  const QString folders[] = {dir.path(), longFolder(dir)};
  ASSERT_GT(QFile::encodeName(folders[1]).size(), 200);
  for (const QString& folder : folders) {
    SCOPED_TRACE(folder.size());
    const Request sent{Request::openAddress, "test*demo"};
    std::vector<Request> received;
    {
      SingleInstance first(folder);
      ASSERT_EQ(first.claim({}), SingleInstance::first) << first.failure().toStdString();
      first.setRequestHandler([](const Request&) { return true; }, [&](const Request& r) { received.push_back(r); });
      EXPECT_EQ(claimBeside(first, sent), SingleInstance::forwarded);
      EXPECT_EQ(received, std::vector<Request>{sent});
      EXPECT_TRUE(QFile::exists(first.addressPath()));
    }
    EXPECT_FALSE(QFile::exists(SingleInstance(folder).addressPath()));
  }
}

// Anyone may listen or connect on a name in the abstract namespace: a copy
// reads only its own user's copies, and a later copy hands over only to a
// copy of its own user. Another user's socket at the name the address file
// holds (a name a copy that died left, which anyone may read) is one nobody
// of the user's listens on: the later copy waits while the lock's holder
// runs, past the 2 s it gives other failures, and runs itself once the lock
// is free. Here the running copy stands for another user.
TEST(SingleInstance, OnlyTheSameUserIsReadOrHandedTo) {
  using Request = SingleInstance::Request;
  QTemporaryDir dir;
  const uid_t other = ::getuid() + 1;
  auto theirs = std::make_unique<SingleInstance>(dir.path(), other);
  ASSERT_EQ(theirs->claim({}), SingleInstance::first);
  int received = 0;
  theirs->setRequestHandler([&](const Request&) { return ++received > 0; }, [&](const Request&) { ++received; });
  QLocalSocket raw;
  connectTo(raw, *theirs);
  ASSERT_TRUE(raw.waitForConnected(1000));
  raw.write("show\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 10000));
  QCoreApplication::sendPostedEvents();  // a request read would be handled by now
  EXPECT_EQ(received, 0);
  // A copy of the other user finds a copy of ours behind the name: nothing is sent.
  EXPECT_EQ(claimOnceFreed(dir.path(), other, {}, [&] { theirs.reset(); }), SingleInstance::first);
  EXPECT_EQ(received, 0);
}

// Whatever stands at the name the address file gives, a socket of another
// user's or one that never accepts (its queue full), the later copy waits
// while the lock's holder lives: it may yet name its own. Once the lock is
// free it runs itself; while the holder lives on, it says after 30 s that it
// could not reach it. The rows run side by side, each a copy of a user of
// its own, whose lock the test holds.
TEST(SingleInstance, ALaterCopyWaitsOutASocketItCannotHandOverTo) {
  struct Row {
    const char* name;
    bool accepts;   // else its queue is full
    bool freed;     // the lock freed once the copy waited past 2 s
    SingleInstance::Claim claimed;
    const char* says;
  };
  const Row rows[] = {
      {"a socket that never accepts", false, true, SingleInstance::first, ""},
      {"another user's socket, its holder living on", true, false, SingleInstance::another,
       "could not be reached in 30 s while it runs: the socket its address file names is another user's"},
  };
  struct Run {
    QTemporaryDir dir;
    uid_t user = 0;
    std::unique_ptr<QLockFile> lock;
    int listener = -1;
    std::vector<int> queued;
    std::unique_ptr<QSocketNotifier> accepting;
    std::atomic<int> claimed{-1};
    QString failure;
    std::unique_ptr<QThread> later;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Row& r : rows) {
    auto run = std::make_unique<Run>();
    run->user = ::getuid() + 1 + static_cast<uid_t>(runs.size());
    run->lock = std::make_unique<QLockFile>(
        run->dir.filePath(QStringLiteral("zivaron-player-%1.lock").arg(run->user)));
    ASSERT_TRUE(run->lock->tryLock(0));
    const QByteArray name = socketName(run->user).toLatin1();
    // A socket of this process's user, which is not the copy's.
    run->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));
    ASSERT_EQ(::bind(run->listener, reinterpret_cast<const sockaddr*>(&address), size), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(run->listener, r.accepts ? 16 : 0), 0);
    if (r.accepts) {
      // Each taken and closed at once, as a copy of that user's does.
      run->accepting = std::make_unique<QSocketNotifier>(run->listener, QSocketNotifier::Read);
      const int listener = run->listener;
      QObject::connect(run->accepting.get(), &QSocketNotifier::activated, [listener] {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) ::close(fd);
      });
    }
    // Never accepted: with no room in its queue, a connection is neither made nor refused.
    while (!r.accepts) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
        ::close(fd);
        break;
      }
      run->queued.push_back(fd);
    }
    QFile file(SingleInstance(run->dir.path(), run->user).addressPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(name) == name.size());
    file.close();
    Run* at = run.get();
    // A QThread, as the socket's own timers need.
    run->later.reset(QThread::create([at] {
      SingleInstance instance(at->dir.path(), at->user);
      const SingleInstance::Claim claimed = instance.claim({SingleInstance::Request::openAddress, "a*b"});
      at->failure = instance.failure();
      at->claimed = claimed;
    }));
    run->later->start();
    runs.push_back(std::move(run));
  }
  // Well past the 2 s a copy gives a socket of this user's that took its
  // line: a try that meets a socket that never accepts takes a second.
  static_cast<void>(QTest::qWaitFor([&] { return runs[0]->claimed >= 0 || runs[1]->claimed >= 0; }, 5000));
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(runs[i]->claimed, -1) << "gave up while the lock's holder runs: " << runs[i]->failure.toStdString();
    if (rows[i].freed) runs[i]->lock.reset();
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    Run& run = *runs[i];
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.claimed >= 0; }, 60000));
    run.later->wait();
    EXPECT_EQ(run.claimed, rows[i].claimed) << run.failure.toStdString();
    EXPECT_TRUE(run.failure.contains(QLatin1String(rows[i].says))) << run.failure.toStdString();
    for (const int fd : run.queued) ::close(fd);
    run.accepting.reset();
    ::close(run.listener);
  }
}

// A running copy that takes no line leaves a later copy's request unwritten:
// the later copy sends it again, from the start, until it has waited, then
// says so. The test holds the lock and listens, never reading; the longest
// line is more than the socket holds unread.
TEST(SingleInstance, ARequestNeverWrittenWholeIsTold) {
  QTemporaryDir dir;
  SingleInstance later(dir.path());
  QLockFile lock(dir.filePath(QStringLiteral("zivaron-player-%1.lock").arg(::getuid())));
  ASSERT_TRUE(lock.tryLock(0));
  const QString name = socketName(::getuid());
  QLocalServer server;
  server.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  ASSERT_TRUE(server.listen(name)) << server.errorString().toStdString();
  QFile address(later.addressPath());
  ASSERT_TRUE(address.open(QIODevice::WriteOnly) && address.write(name.toLatin1()) == name.size());
  address.close();
  EXPECT_EQ(later.claim({SingleInstance::Request::leapLink, QByteArray(SingleInstance::maxLine - 5, 'a')}),
            SingleInstance::another);
  EXPECT_TRUE(later.failure().contains("could not be written whole")) << later.failure().toStdString();
}

// Where no lock can be had the claim fails and says why; a missing runtime
// folder is never taken for the working folder, where a lock keeps no other
// copy out.
TEST(SingleInstance, AClaimThatFailsSaysWhy) {
  QTemporaryDir dir;
  QFile file(dir.filePath("file"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  struct Case {
    const char* name;
    QString folder;
    const char* says;
  };
  const Case cases[] = {
      {"no runtime folder", QString(), "No runtime folder"},
      {"a folder that is not there", dir.filePath("missing"), "The lock file"},
      {"a file where the folder should be", dir.filePath("file"), "The lock file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SingleInstance instance(c.folder);
    EXPECT_EQ(instance.claim({}), SingleInstance::failed);
    EXPECT_TRUE(instance.failure().contains(QLatin1String(c.says))) << instance.failure().toStdString();
  }
}

}  // namespace
