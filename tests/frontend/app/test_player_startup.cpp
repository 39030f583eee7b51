// The player program on the real library, started as a user would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <QDateTime>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "player_run.h"
#include "zprt.h"

namespace {

// The program itself, on the offscreen platform.
class ShippedRun : public PlayerRun {
 public:
  explicit ShippedRun(Runtime from = Runtime::temporary) : PlayerRun(QStringLiteral(PLAYER_PATH), QStringLiteral("offscreen"), from) {}
};

// With a session's runtime folder and without one, each over 200 bytes long.
class PlayerStartupIn : public ::testing::TestWithParam<PlayerRun::Runtime> {};

TEST_P(PlayerStartupIn, FirstTurnQuitOnSignalAndOneCopy) {
  ShippedRun run(GetParam());
  auto player = run.start({"--open", "test*demo"});
  // Up once its first turn is done.
  const bool up = QTest::qWaitFor([&] { return run.trace().contains("first turn done"); }, 20000);
  ASSERT_TRUE(up) << player->readAllStandardError().toStdString();
  EXPECT_EQ(player->state(), QProcess::Running);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(run.address()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(run.trace().contains("fatal")) << run.trace().toStdString();

  // Later copies hand over what they were asked, silently, and end with 0.
  const std::pair<QStringList, QString> copies[] = {
      {{}, "handed over: show"},
      {{"--open", "test*other"}, "handed over: open test*other"},
      {{"leaptozivaron:test*demo"}, "handed over: link leaptozivaron:test*demo"},
  };
  for (const auto& [args, handedOver] : copies) {
    const QString expected = handedOver;  // a lambda cannot take a structured binding
    SCOPED_TRACE(expected.toStdString());
    auto later = run.start(args);
    ASSERT_TRUE(later->waitForFinished(20000));
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_FALSE(later->readAllStandardError().contains("Another copy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains(expected); }, 20000));
  }
  // The address handed over is opened.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return run.trace().count(QString("event %1").arg(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY)) >= 2; },
      20000));
  ASSERT_EQ(player->state(), QProcess::Running);  // else it has no id to signal

  ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
  ASSERT_TRUE(player->waitForFinished(20000));
  EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player->exitCode(), 0) << player->readAllStandardError().toStdString();
  const QString trace = run.trace();
  EXPECT_TRUE(trace.contains(QString("command %1").arg(ZPRT_CONTROLLER_COMMAND_SHUTDOWN))) << trace.toStdString();
  EXPECT_FALSE(trace.contains("fatal")) << trace.toStdString();
  EXPECT_FALSE(QFile::exists(run.address()));
}

INSTANTIATE_TEST_SUITE_P(Runtimes, PlayerStartupIn,
                         ::testing::Values(PlayerRun::Runtime::session, PlayerRun::Runtime::temporary),
                         [](const ::testing::TestParamInfo<PlayerRun::Runtime>& run) {
                           return run.param == PlayerRun::Runtime::session ? "SessionFolder" : "TemporaryFolder";
                         });

// Later starts of `run` on a runtime folder whose file system refuses locks.
void refuseLocks(PlayerRun& run) {
  // By name in its folder: LD_PRELOAD splits a path at its spaces.
  const QFileInfo refuser(QStringLiteral(REFUSE_FLOCK_PATH));
  run.setEnv("LD_PRELOAD", refuser.fileName());
  run.setEnv("LD_LIBRARY_PATH", refuser.path());
}

// What the trace holds after `mark`, for a step's own lines.
QString since(const ShippedRun& run, qsizetype mark) { return run.trace().mid(mark); }
QString line(const char* what, int id) { return QStringLiteral("%1 %2\n").arg(QLatin1String(what)).arg(id); }
const QString kNotRead = QStringLiteral("shown: The link could not be read.\n");

// When process `pid` started, in ticks since boot, or -1 where /proc cannot tell.
qint64 startTicks(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray fields = stat.readAll();
  const QList<QByteArray> after = fields.mid(fields.lastIndexOf(')') + 2).split(' ');
  return after.size() < 20 ? -1 : after[19].toLongLong();
}

// The number /proc/self/ns gives this process's namespace `kind`.
QByteArray namespaceOf(const char* kind) {
  struct stat st {};
  const QByteArray path = QByteArray("/proc/self/ns/") + kind;
  return ::stat(path.constData(), &st) == 0 ? QByteArray::number(static_cast<quint64>(st.st_ino)) : "-";
}

// The line a holder adds to its lock's information: its start, by the boot
// clock, and its pid and time namespaces, this process's; an earlier
// build's line names no namespaces.
QByteArray startLine(qint64 ticks, bool earlierBuild = false) {
  return "start " + QByteArray::number(ticks) + ' ' + QSysInfo::bootUniqueId() +
         (earlierBuild ? QByteArray() : ' ' + namespaceOf("pid") + ' ' + namespaceOf("time")) + '\n';
}

// Links from outside never end the player. Handed over to the running one,
// each gets its answer: offered in the address dialog, told too long or
// broken in the error dialog, or, unreadable, the empty dialog saying so.
TEST(PlayerStartup, EveryLinkHandedOverGetsItsAnswer) {
  ShippedRun run;
  auto player = run.start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("first turn done"); }, 20000));
  const QString offered = line("command", ZPRT_UI_ACCESS_COMMAND_RESET_ADDRESS);
  const QString refused = line("command", ZPRT_UI_ERROR_COMMAND_SHOW);
  struct Case {
    const char* name;
    QByteArray link;
    QString answer;
  };
  const QByteArray scheme = "leaptozivaron:";
  const Case cases[] = {
      {"empty", scheme, offered},
      {"one code point", scheme + "a", offered},
      {"the longest offered", scheme + QByteArray(1024, 'a'), offered},
      {"one longer", scheme + QByteArray(1025, 'a'), refused},
      {"4 KiB", scheme + QByteArray(4096, 'a') + "*b", refused},
      {"64 KiB", scheme + QByteArray(65536, 'a') + "*b", refused},
      {"a control character", scheme + "a%08*b", refused},
      {"a bad percent escape", scheme + "bad%zz", kNotRead},
      {"bytes that are not UTF-8", scheme + "%ff%fe", kNotRead},
      {"the same bytes raw", scheme + "test\xff\xfe*demo", kNotRead},
      {"UTF-8 beyond ASCII, raw", scheme + "t\xc3\xa9st*demo", offered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype mark = run.trace().size();
    auto later = run.startWithBytes(c.link);
    ASSERT_TRUE(later->waitForFinished(20000));
    EXPECT_EQ(later->exitCode(), 0);
    static_cast<void>(QTest::qWaitFor(
        [&] { return since(run, mark).contains(c.answer) || run.trace().contains("fatal"); }, 20000));  // read below
    ASSERT_TRUE(since(run, mark).contains(c.answer)) << since(run, mark).right(2000).toStdString();
    ASSERT_EQ(player->state(), QProcess::Running);
  }
  // In an address, bytes that are not UTF-8 are read as U+FFFD, three bytes
  // each: such an address is longer than a hand-over line. The later copy
  // says so and sends nothing, never a cut line; the next link is the first
  // to arrive.
  const qsizetype mark = run.trace().size();
  auto tooLong = run.startProgram(
      "/bin/sh", {"-c", "exec \"$0\" --open \"$(head -c 100000 /dev/zero | tr '\\000' '\\377')\"", PLAYER_PATH});
  ASSERT_TRUE(tooLong->waitForFinished(20000));
  EXPECT_EQ(tooLong->exitCode(), 0);
  EXPECT_TRUE(tooLong->readAllStandardError().contains("too long to hand over"));
  auto next = run.startWithBytes(scheme + "a*b");
  ASSERT_TRUE(next->waitForFinished(20000));
  const QString arrived = QStringLiteral("handed over: link leaptozivaron:a*b\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return since(run, mark).contains(arrived); }, 20000));
  EXPECT_EQ(since(run, mark).count("handed over"), 1) << since(run, mark).left(300).toStdString();
  EXPECT_FALSE(run.trace().contains("fatal")) << run.trace().right(2000).toStdString();
  ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
  ASSERT_TRUE(player->waitForFinished(20000));
  EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player->exitCode(), 0);
}

// The same on the first copy's own command line, where a link waits for the
// pastille's first show: a link or an --open address far too long is told in
// the error dialog, an unreadable link in the empty address dialog, and the
// player goes on.
TEST(PlayerStartup, OnTheCommandLineTooLongOrUnreadableIsToldNotFatal) {
  struct Case {
    const char* name;
    QStringList args;
    QString answer;
    QByteArray link = {};  // instead of args: the one argument, its bytes as given
  };
  const Case cases[] = {
      {"a link", {"leaptozivaron:" + QString(1100, 'a') + "*b"}, line("command", ZPRT_UI_ERROR_COMMAND_SHOW)},
      {"an address beyond what a record carries",
       {"--open", QString(100000, 'a') + "*b"},
       line("command", ZPRT_UI_ERROR_COMMAND_SHOW)},
      {"an unreadable link", {"leaptozivaron:%ff%fe"}, kNotRead},
      {"a link of raw bytes that are not UTF-8", {}, kNotRead, "leaptozivaron:test\xff\xfe*demo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShippedRun run;
    auto player = c.link.isEmpty() ? run.start(c.args) : run.startWithBytes(c.link);
    const QString shown = c.answer;
    static_cast<void>(QTest::qWaitFor(
        [&] { return run.trace().contains(shown) || run.trace().contains("fatal"); }, 20000));  // read below
    ASSERT_TRUE(run.trace().contains(shown)) << run.trace().right(2000).toStdString();
    ASSERT_EQ(player->state(), QProcess::Running);
    ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
    ASSERT_TRUE(player->waitForFinished(20000));
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player->exitCode(), 0);
    EXPECT_FALSE(run.trace().contains("fatal")) << run.trace().right(2000).toStdString();
  }
}

// Two copies started at the same instant, as when a link is clicked while
// the player starts: the later one may find the first's lock before its
// address, and waits for it. Whichever is later hands over; nothing is lost.
// Twenty pairs, one after another on the same folders, each a test of its
// own: the test kit bounds each pair, as the twenty together (a few seconds
// each under the sanitizers) come near its bound on a busy machine.
class TwoCopiesStartedTogether : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { run_ = new ShippedRun; }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
  }
  static ShippedRun* run_;
};
ShippedRun* TwoCopiesStartedTogether::run_ = nullptr;

TEST_P(TwoCopiesStartedTogether, LoseNothing) {
  ShippedRun& run = *run_;
  const int pair = GetParam();
  const qsizetype mark = run.trace().size();
  std::unique_ptr<QProcess> copies[2];
  QString addresses[2];
  for (int i = 0; i < 2; ++i) {
    addresses[i] = QStringLiteral("test*pair%1-%2").arg(pair).arg(i);
    copies[i] = run.start({"--open", addresses[i]});
  }
  const auto ended = [&](int i) { return copies[i]->state() == QProcess::NotRunning; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended(0) || ended(1); }, 20000));
  const int later = ended(0) ? 0 : 1;
  const QByteArray said = copies[later]->readAllStandardError();
  ASSERT_FALSE(said.contains("Another copy")) << said.toStdString();
  EXPECT_EQ(copies[later]->exitCode(), 0);
  QProcess& running = *copies[1 - later];
  const QString handedOver = QStringLiteral("handed over: open %1\n").arg(addresses[later]);
  static_cast<void>(QTest::qWaitFor(
      [&] { return since(run, mark).contains(handedOver) || running.state() != QProcess::Running; }, 20000));
  ASSERT_TRUE(since(run, mark).contains(handedOver)) << since(run, mark).right(2000).toStdString();
  ::kill(static_cast<pid_t>(running.processId()), SIGTERM);
  ASSERT_TRUE(running.waitForFinished(20000));
  EXPECT_EQ(running.exitCode(), 0) << running.readAllStandardError().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pairs, TwoCopiesStartedTogether, ::testing::Range(0, 20));

// A copy that cannot reach the running one says why, on stderr and in the
// trace, once it has waited for it. Here the test holds the lock, as a
// running copy would, with the running copy's address missing or useless.
// A copy starting or quitting has no address, one that names nothing yet, or
// one nobody listens on, for a while: a later copy waits while the lock's
// holder runs, for up to 30 s, and runs itself once the lock is free.
TEST(PlayerStartup, ACopyThatCannotHandOverSaysWhy) {
  enum class Then { told, toldWhileItRuns, runsOnceFree };
  struct Case {
    const char* name;
    QByteArray address;  // the address file's bytes; none when null
    const char* says;
    Then then;
  };
  const Case cases[] = {
      {"no name in it", "zivaron-player-x", "holds no socket name", Then::runsOnceFree},
      {"no address file", QByteArray(), "is not there", Then::toldWhileItRuns},
      {"a name nobody listens on",
       QStringLiteral("zivaron-player-%1-%2").arg(::getuid()).arg(QString(32, '0')).toLatin1(), "no copy answers",
       Then::runsOnceFree},
  };
  ShippedRun run(PlayerRun::Runtime::session);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lock = std::make_unique<QLockFile>(run.lock());
    ASSERT_TRUE(lock->tryLock(0));
    // Its start noted, as a running copy's: a lock that noted none tells what else it may be.
    QFile noted(run.lock());
    ASSERT_TRUE(noted.open(QIODevice::Append));
    ASSERT_TRUE(noted.write(startLine(startTicks(::getpid()))) > 0 && noted.flush());
    noted.close();
    QFile::remove(run.address());
    QFile address(run.address());
    ASSERT_TRUE(c.address.isNull() ||
                (address.open(QIODevice::WriteOnly) && address.write(c.address) == c.address.size()));
    address.close();
    const qsizetype mark = run.trace().size();
    auto later = run.start({"--open", "test*demo"});
    if (c.then != Then::told) {
      // Once it waits, past the 2 s it gives a copy that does not run.
      const QString waits = QStringLiteral("hand-over waits: ");
      static_cast<void>(QTest::qWaitFor(
          [&] { return since(run, mark).contains(waits) || later->state() != QProcess::Running; }, 20000));
      EXPECT_TRUE(since(run, mark).section(waits, 1).section('\n', 0, 0).contains(QLatin1String(c.says)))
          << since(run, mark).toStdString();
      static_cast<void>(later->waitForFinished(2500));
      ASSERT_EQ(later->state(), QProcess::Running) << later->readAllStandardError().toStdString();
    }
    if (c.then == Then::runsOnceFree) {
      lock.reset();
      static_cast<void>(QTest::qWaitFor(
          [&] { return since(run, mark).contains("first turn done") || later->state() != QProcess::Running; }, 20000));
      ASSERT_EQ(later->state(), QProcess::Running) << later->readAllStandardError().toStdString();
      EXPECT_TRUE(since(run, mark).contains("first turn done"));
      ::kill(static_cast<pid_t>(later->processId()), SIGTERM);
      ASSERT_TRUE(later->waitForFinished(20000));
      EXPECT_EQ(later->exitCode(), 0);
      continue;
    }
    ASSERT_TRUE(later->waitForFinished(60000));
    EXPECT_EQ(later->exitCode(), 0);
    const QByteArray said = later->readAllStandardError();
    EXPECT_TRUE(said.contains("Another copy of Zivaron Player is already running; this copy quits.\n"))
        << said.toStdString();
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    EXPECT_EQ(said.contains("in 30 s while it runs"), c.then == Then::toldWhileItRuns) << said.toStdString();
    const QString traced = since(run, mark).section(QStringLiteral("hand-over failed: "), 1).section('\n', 0, 0);
    EXPECT_TRUE(traced.contains(c.says)) << since(run, mark).toStdString();
  }
}

// Whether process `pid` is stopped by a signal.
bool isStopped(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  const qsizetype end = text.lastIndexOf(')');  // the program's name may hold anything
  return end >= 0 && text.mid(end + 2, 1) == "T";
}

// A link given while the player quits (a quit on a busy machine takes
// seconds) is never taken by it: as the quit begins the player stops taking
// requests and removes its address, and a later copy waits for its lock and
// runs itself with what it was given.
TEST(PlayerStartup, ACopyStartedAsThePlayerQuitsRunsItself) {
  const QString quitBegun = line("event", ZPRT_CONTROLLER_EVENT_QUIT);
  const QString opened = line("event", ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY);
  for (const int afterMs : {0, 100, 200, 400}) {
    SCOPED_TRACE(afterMs);
    ShippedRun run;
    auto quitting = run.start({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("first turn done"); }, 20000));
    ::kill(static_cast<pid_t>(quitting->processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains(quitBegun); }, 20000));
    EXPECT_FALSE(QFile::exists(run.address()));
    QTest::qWait(afterMs);
    auto later = run.start({"--open", "test*demo"});
    ASSERT_TRUE(quitting->waitForFinished(20000));
    EXPECT_EQ(quitting->exitCode(), 0);
    static_cast<void>(QTest::qWaitFor(
        [&] { return run.trace().contains(opened) || later->state() != QProcess::Running; }, 60000));
    const QString trace = run.trace();
    EXPECT_FALSE(trace.contains("handed over")) << trace.toStdString();
    ASSERT_EQ(later->state(), QProcess::Running) << later->readAllStandardError().toStdString();
    EXPECT_EQ(trace.count("first turn done"), 2) << trace.toStdString();
    EXPECT_TRUE(trace.contains(opened)) << trace.toStdString();
    ::kill(static_cast<pid_t>(later->processId()), SIGTERM);
    ASSERT_TRUE(later->waitForFinished(20000));
    EXPECT_EQ(later->exitCode(), 0);
  }
}

// The same when the library began the quit (a site's own Quit): from the
// quit's report on, the player takes no request while it waits to end, and
// the later copy, which finds no socket to hand over to, waits for it and
// runs itself once it has ended.
TEST(PlayerStartup, APlayerWhoseLibraryCommandedItsShutdownTakesNothing) {
  const QString shutdown = line("command", ZPRT_CONTROLLER_COMMAND_SHUTDOWN);
  const QString opened = line("event", ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY);
  ShippedRun run;
  auto quitting = run.startProgram(QStringLiteral(QUITTING_PLAYER_PATH), {});
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return run.trace().contains(shutdown) || quitting->state() != QProcess::Running; }, 20000));
  ASSERT_EQ(quitting->state(), QProcess::Running) << quitting->readAllStandardError().toStdString();
  EXPECT_FALSE(QFile::exists(run.address()));
  const qsizetype mark = run.trace().size();
  auto later = run.start({"--open", "test*demo"});
  const QString waits = QStringLiteral("hand-over waits: ");
  static_cast<void>(QTest::qWaitFor(
      [&] { return since(run, mark).contains(waits) || later->state() != QProcess::Running; }, 20000));
  EXPECT_FALSE(run.trace().contains("handed over")) << run.trace().toStdString();
  ASSERT_EQ(later->state(), QProcess::Running) << later->readAllStandardError().toStdString();
  // It tried, and found nothing to hand over to.
  ASSERT_TRUE(since(run, mark).contains(waits)) << since(run, mark).toStdString();
  ::kill(static_cast<pid_t>(quitting->processId()), SIGTERM);
  ASSERT_TRUE(quitting->waitForFinished(20000));
  EXPECT_EQ(quitting->exitCode(), 0) << quitting->readAllStandardError().toStdString();
  static_cast<void>(
      QTest::qWaitFor([&] { return run.trace().contains(opened) || later->state() != QProcess::Running; }, 60000));
  ASSERT_EQ(later->state(), QProcess::Running) << later->readAllStandardError().toStdString();
  EXPECT_TRUE(run.trace().contains(opened)) << run.trace().toStdString();
  ::kill(static_cast<pid_t>(later->processId()), SIGTERM);
  ASSERT_TRUE(later->waitForFinished(20000));
  EXPECT_EQ(later->exitCode(), 0);
}

// A copy of an earlier build whose request was answered as the pastille's
// Exit is chosen, a site open, has it carried out before the library has the
// Exit: never accepted and then dropped by the library's quit. The test is
// that copy, on raw socket calls: it reads `ok` and closes once the quit has
// begun, which waits for it.
TEST(PlayerStartup, ARequestAnsweredAsTheMenusExitIsChosenIsCarriedOutFirst) {
  const QString exitChosen = line("event", ZPRT_UI_PASTILLE_EVENT_SELECT_EXIT);
  const QString opened = line("event", ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY);
  ShippedRun run;
  auto player = run.startProgram(QStringLiteral(EXITING_PLAYER_PATH), {"--open", "test*demo"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains(opened) || player->state() != QProcess::Running; },
                              20000));
  ASSERT_EQ(player->state(), QProcess::Running) << player->readAllStandardError().toStdString();
  QFile address(run.address());
  ASSERT_TRUE(address.open(QIODevice::ReadOnly));
  const QByteArray name = address.readAll();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un to{};
  to.sun_family = AF_UNIX;
  ASSERT_LT(static_cast<size_t>(name.size()), sizeof to.sun_path - 1);
  std::memcpy(to.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));
  ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), size), 0);
  const QByteArray request = "open test*late\n";
  ASSERT_EQ(::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL), request.size());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
      },
      20000));
  ::kill(static_cast<pid_t>(player->processId()), SIGUSR1);
  // The quit has begun: its address gone, or the library told.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !QFile::exists(run.address()) || run.trace().contains(exitChosen); }, 20000));
  char answer[8] = {};
  EXPECT_EQ(::recv(fd, answer, sizeof answer, 0), 3);
  EXPECT_STREQ(answer, "ok\n");
  ::close(fd);
  ASSERT_TRUE(player->waitForFinished(20000));
  EXPECT_EQ(player->exitCode(), 0) << player->readAllStandardError().toStdString();
  const QString trace = run.trace();
  const qsizetype handed = trace.indexOf(QStringLiteral("handed over: open test*late\n"));
  ASSERT_GE(handed, 0) << trace.toStdString();
  const qsizetype reported = trace.indexOf(opened, handed);
  EXPECT_TRUE(reported >= 0 && reported < trace.indexOf(exitChosen)) << trace.mid(handed).toStdString();
}

// A player that is stopped (or hung) takes nothing: the later copy does not
// end as if it had, but says that its request may not have arrived and what
// to do, once it has waited for an answer. What it said stays true: the
// player, once it runs again, drops the request, whose copy has gone, and a
// link the user then gives again opens once.
TEST(PlayerStartup, ACopyGivenToAStoppedPlayerSaysSo) {
  const QString opened = line("event", ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY);
  ShippedRun run;
  auto player = run.start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("first turn done"); }, 20000));
  const auto pid = static_cast<pid_t>(player->processId());
  ::kill(pid, SIGSTOP);
  ASSERT_TRUE(QTest::qWaitFor([&] { return isStopped(pid); }, 10000));
  const qsizetype mark = run.trace().size();
  auto later = run.start({"--open", "test*demo"});
  const bool ended = later->waitForFinished(60000);
  ::kill(pid, SIGCONT);
  ASSERT_TRUE(ended);
  EXPECT_EQ(later->exitCode(), 0);
  const QByteArray said = later->readAllStandardError();
  EXPECT_TRUE(said.contains("does not answer")) << said.toStdString();
  EXPECT_TRUE(said.contains("may not have arrived")) << said.toStdString();
  EXPECT_TRUE(since(run, mark).contains("hand-over unanswered: ")) << since(run, mark).toStdString();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return since(run, mark).contains("hand-over dropped") || player->state() != QProcess::Running; }, 20000));
  EXPECT_TRUE(since(run, mark).contains("hand-over dropped, its copy gone: open test*demo\n"))
      << since(run, mark).toStdString();
  EXPECT_FALSE(since(run, mark).contains("handed over")) << since(run, mark).toStdString();
  EXPECT_FALSE(since(run, mark).contains(opened)) << since(run, mark).toStdString();
  ASSERT_EQ(player->state(), QProcess::Running);
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(player->waitForFinished(20000));
  EXPECT_EQ(player->exitCode(), 0);
}

// A first copy held between its lock and its socket's name longer than the
// 2 s a later copy once waited (three links opened together on a busy
// machine): the later copies wait while it runs, and hand over once it listens.
TEST(PlayerStartup, LaterCopiesWaitForAFirstCopyThatNamesItsSocketLate) {
  ShippedRun run;
  // By name in its folder: LD_PRELOAD splits a path at its spaces.
  const QFileInfo stopper(QStringLiteral(STOP_AT_LISTEN_PATH));
  auto first = run.startProgram(
      "/usr/bin/env",
      {"LD_PRELOAD=" + stopper.fileName(), "LD_LIBRARY_PATH=" + stopper.path(), PLAYER_PATH, "--open", "test*first"});
  const auto pid = static_cast<pid_t>(first->processId());
  ASSERT_TRUE(QTest::qWaitFor([&] { return isStopped(pid) || first->state() != QProcess::Running; }, 20000));
  ASSERT_TRUE(isStopped(pid)) << first->readAllStandardError().toStdString();
  ASSERT_TRUE(QFile::exists(run.lock()));
  ASSERT_FALSE(QFile::exists(run.address()));
  std::unique_ptr<QProcess> later[2];
  for (int i = 0; i < 2; ++i) later[i] = run.start({"--open", QStringLiteral("test*late%1").arg(i)});
  const auto anyEnded = [&] {
    return later[0]->state() != QProcess::Running || later[1]->state() != QProcess::Running;
  };
  // Once both wait, held past the 2 s, unless a later copy gives up first.
  static_cast<void>(
      QTest::qWaitFor([&] { return run.trace().count("hand-over waits: ") >= 2 || anyEnded(); }, 20000));
  static_cast<void>(QTest::qWaitFor(anyEnded, 2500));
  const bool gaveUp = anyEnded();
  ::kill(pid, SIGCONT);
  EXPECT_FALSE(gaveUp);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(later[i]->state() == QProcess::NotRunning || later[i]->waitForFinished(60000));
    EXPECT_EQ(later[i]->exitCode(), 0);
    const QByteArray said = later[i]->readAllStandardError();
    EXPECT_FALSE(said.contains("Another copy")) << said.toStdString();
    EXPECT_TRUE(run.trace().contains(QStringLiteral("handed over: open test*late%1\n").arg(i)))
        << run.trace().toStdString();
  }
  ASSERT_EQ(first->state(), QProcess::Running);
  ::kill(pid, SIGTERM);
  ASSERT_TRUE(first->waitForFinished(20000));
  EXPECT_EQ(first->exitCode(), 0);
}

// A copy that died leaves its lock and its socket's name behind; the next
// one takes over, whether or not the runtime folder's file system takes
// locks: where it refuses them, Qt's lock file never removes a dead copy's
// lock itself. A lock is the dead copy's when no process has its id, or the
// one that has it started at another time than the copy noted in its lock. A
// copy that runs keeps its lock: a later one hands over to it.
TEST(PlayerStartup, ACopyThatDiedDoesNotBlockTheNext) {
  struct Case {
    const char* name;
    bool locksRefused;
    bool killed;  // a copy killed; else a lock naming this test, which is not the player
    bool earlierBuild = false;  // its start line without namespaces
  };
  const Case cases[] = {
      {"a killed copy, locks taken", false, true},
      {"a killed copy, locks refused", true, true},
      {"an id given to another process since, locks refused", true, false},
      {"an earlier build's lock, its id given to another process since, locks refused", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShippedRun run;
    if (c.locksRefused) refuseLocks(run);
    if (c.killed) {
      auto dead = run.start({});
      ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("first turn done"); }, 20000));
      dead->kill();
      ASSERT_TRUE(dead->waitForFinished(5000));
      ASSERT_TRUE(QFile::exists(run.address()));
    } else {
      ASSERT_TRUE(QDir().mkpath(run.runtime()));
      ASSERT_TRUE(QFile::setPermissions(run.runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
      QFile lock(run.lock());
      ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
      // Written before this process started: its id is another's now.
      lock.write(QStringLiteral("%1\nplayer\n%2\n").arg(::getpid()).arg(QSysInfo::machineHostName()).toUtf8() +
                 startLine(startTicks(::getpid()) - 1, c.earlierBuild));
      ASSERT_TRUE(lock.flush());
      ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::exists(run.lock()));
    const qsizetype starts = run.trace().count("first turn done");
    auto next = run.start({});
    static_cast<void>(QTest::qWaitFor(
        [&] { return run.trace().count("first turn done") > starts || next->state() != QProcess::Running; }, 20000));
    ASSERT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
    ASSERT_FALSE(next->readAllStandardError().contains("cannot be preloaded"));
    auto later = run.start({});
    ASSERT_TRUE(later->waitForFinished(20000));
    EXPECT_FALSE(later->readAllStandardError().contains("Another copy"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("handed over: show"); }, 20000));
    ::kill(static_cast<pid_t>(next->processId()), SIGTERM);
    ASSERT_TRUE(next->waitForFinished(20000));
    EXPECT_EQ(next->exitCode(), 0);
  }
}

// A folder the player needs that cannot be made ends it with 1 and says
// which: the output folder, or the runtime folder that holds the lock (where
// no copy runs, none is named), with what is wrong with it.
TEST(PlayerStartup, AFolderThatCannotBeMadeEndsWithOne) {
  struct Case {
    const char* name;
    QString says;  // in the player's message
    QString program;
    QStringList args;
    QString outdir;  // the run's own when empty
  };
  ShippedRun run;
  QFile blocker(run.out() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // With no XDG_RUNTIME_DIR, the folder Qt takes in the temporary folder,
  // made first by another user: run as root, one owned by nobody; else, as
  // only root can give a folder away, one of this user's that others may open.
  const QString made = run.out() + "/made";
  const QString theirs = made + QString(run.runtime()).remove(0, run.temp().size());
  ASSERT_TRUE(QDir().mkpath(theirs));
  QString whose;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0700), 0);
    whose = QStringLiteral("%1 belongs to nobody (uid %2)").arg(theirs).arg(nobody->pw_uid);
  } else {
    ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0755), 0);
    whose = QStringLiteral("%1 may be opened by other users (its mode is 0755").arg(theirs);
  }
  const QString withTemporary = QStringLiteral("TMPDIR=\"$0\" exec \"$1\"");
  const Case cases[] = {
      {"the output folder", "/file/out", PLAYER_PATH, {}, run.out() + "/file/out"},
      // A file for the temporary folder.
      {"the runtime folder",
       "No runtime folder",
       "/bin/sh",
       {"-c", withTemporary, run.out() + "/file", PLAYER_PATH},
       {}},
      {"another's runtime folder", whose, "/bin/sh", {"-c", withTemporary, made, PLAYER_PATH}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto player = run.startProgram(c.program, c.args, c.outdir);
    ASSERT_TRUE(player->waitForFinished(20000));
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player->exitCode(), 1);
    const QString said = QString::fromLocal8Bit(player->readAllStandardError());
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    EXPECT_FALSE(said.contains("Another copy")) << said.toStdString();
  }
}

// `line` cut short halfway through its boot id.
QByteArray cutInsideBootId(const QByteArray& line) {
  const QByteArray boot = QSysInfo::bootUniqueId();
  return line.left(line.indexOf(boot) + boot.size() / 2);
}

// Qt's lock file information: process id, program, host name, machine id, boot id.
// The program is process `pid`'s, as Qt names it, so that Qt takes the process for the holder.
QByteArray lockInfo(qint64 pid, const QByteArray& machine = QSysInfo::machineUniqueId(),
                    const QByteArray& boot = QSysInfo::bootUniqueId()) {
  const QString program = QFileInfo(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget()).fileName();
  return QByteArray::number(pid) + '\n' + QFile::encodeName(program) + '\n' + QSysInfo::machineHostName().toUtf8() +
         '\n' + machine + '\n' + boot + '\n';
}

// That the copy `next` has left the lock and waits to hand over: once it
// has judged the lock, it waits, not runs.
void expectWaiting(const ShippedRun& run, QProcess& next) {
  static_cast<void>(QTest::qWaitFor(
      [&] {
        return run.trace().contains("hand-over waits: ") || run.trace().contains("first turn done") ||
               next.state() != QProcess::Running;
      },
      20000));
  EXPECT_FALSE(run.trace().contains("first turn done")) << run.trace().toStdString();
  EXPECT_TRUE(run.trace().contains("hand-over waits: ")) << next.readAllStandardError().toStdString();
}

// A lock is taken from its holder only when the holder is gone: where flock
// works, when nobody holds the file and it is older than a writer's moment;
// where locks are refused, when it is old and empty, whole but naming no
// process, or its information names a process of this machine that is gone,
// ended, or of an earlier boot. A lock of another machine, one being
// written, or one whose holder runs, is left, and the copy goes on to hand
// over, whatever the file's time says: the holder's start is told by the
// boot clock only. A guard left by a copy that died while removing a lock
// is removed too.
TEST(PlayerStartup, ALockIsTakenOnlyWhenItsHolderIsGone) {
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // Ended but not reaped until the end of the test.
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  siginfo_t exited{};
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ::waitid(P_PID, zombie, &exited, WEXITED | WNOHANG | WNOWAIT) == 0 && exited.si_pid == zombie; },
      20000));
  struct Case {
    const char* name;
    bool locksRefused;
    QByteArray info;
    int age;  // seconds since the lock was written
    bool taken;
    bool held = false;  // flocked by the test
    QByteArray guard = {};  // the removal's guard left beside it; none when null
  };
  const QByteArray anotherMachine(32, 'f');
  const QByteArray deadCopys = lockInfo(ended);
  const Case cases[] = {
      {"empty and old, nobody holding it", false, "", 3600, true},
      {"a running process's, old, nobody holding it", false, lockInfo(::getpid()), 10, true},
      {"empty and young: being written", false, "", 0, false},
      {"empty and old, held", false, "", 3600, false, true},
      {"empty and old, locks refused", true, "", 3600, true},
      {"empty and young, locks refused", true, "", 0, false},
      {"cut short, old, locks refused", true, "12345\nplay", 3600, true},
      {"cut short while written, young, locks refused", true, "12345\nplay", 0, false},
      {"another machine's of the same host name, locks refused", true, lockInfo(ended, anotherMachine), 0, false},
      {"written before this boot, locks refused", true, lockInfo(1, QSysInfo::machineUniqueId(), "earlier"), 0,
       true},
      {"an ended process's not yet reaped, locks refused", true, lockInfo(zombie), 0, true},
      {"a running process's, no start noted, locks refused", true, lockInfo(::getpid()), 3600, false},
      // A holder's line in its first instant, or one that died writing it.
      {"a running process's, its start line cut short inside its boot id, locks refused", true,
       lockInfo(::getpid()) + cutInsideBootId(startLine(startTicks(::getpid()))), 3600, false},
      // As after a clock set forward once the holder started.
      {"a running process's, its start noted, its time an hour back, locks refused", true,
       lockInfo(::getpid()) + startLine(startTicks(::getpid())), 3600, false},
      {"whole but naming no process, locks refused", true, "garbage" + deadCopys.mid(deadCopys.indexOf('\n')), 3600,
       true},
      {"a dead copy's, its remover's guard left, locks refused", true, deadCopys, 0, true, false, deadCopys},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.info.contains(anotherMachine) && QSysInfo::machineUniqueId().isEmpty()) continue;  // cannot be told here
    ShippedRun run(PlayerRun::Runtime::session);
    if (c.locksRefused) refuseLocks(run);
    QFile lock(run.lock());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    ASSERT_EQ(lock.write(c.info), c.info.size());
    ASSERT_TRUE(lock.flush());
    ASSERT_TRUE(!c.held || ::flock(lock.handle(), LOCK_EX | LOCK_NB) == 0);
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-c.age), QFileDevice::FileModificationTime));
    QFile guard(run.lock() + ".rmlock");
    ASSERT_TRUE(c.guard.isNull() || (guard.open(QIODevice::WriteOnly) && guard.write(c.guard) == c.guard.size()));
    guard.close();
    auto next = run.start({});
    if (c.taken) {
      static_cast<void>(QTest::qWaitFor(
          [&] { return run.trace().contains("first turn done") || next->state() != QProcess::Running; }, 20000));
      ASSERT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
      EXPECT_TRUE(run.trace().contains("stale lock removed")) << run.trace().toStdString();
      EXPECT_EQ(run.trace().contains("stale guard removed"), !c.guard.isNull()) << run.trace().toStdString();
      ::kill(static_cast<pid_t>(next->processId()), SIGTERM);
      ASSERT_TRUE(next->waitForFinished(20000));
      EXPECT_EQ(next->exitCode(), 0);
    } else {
      // Left, and handed over to: the copy has judged it once it waits.
      expectWaiting(run, *next);
      QFile left(run.lock());
      ASSERT_TRUE(left.open(QIODevice::ReadOnly));
      EXPECT_EQ(left.readAll(), c.info);
      struct stat was {}, is {};
      EXPECT_TRUE(::fstat(lock.handle(), &was) == 0 && ::fstat(left.handle(), &is) == 0 && was.st_ino == is.st_ino);
      next->kill();
      ASSERT_TRUE(next->waitForFinished(20000));
    }
  }
  ASSERT_EQ(::waitpid(zombie, nullptr, 0), zombie);
}

// A lock file made a moment ago is never tried for its flock: a try that met
// its holder's own, just after the holder made the file, would leave the
// holder with none for its whole run, and its lock free for the next copy.
// Once the file is old enough, it is tried, and free when nobody holds it.
TEST(PlayerStartup, ALockJustMadeIsNeverTriedForItsFlock) {
  ShippedRun run(PlayerRun::Runtime::session);
  const QFileInfo watcher(QStringLiteral(WATCH_FLOCK_PATH));
  run.setEnv("LD_PRELOAD", watcher.fileName());
  run.setEnv("LD_LIBRARY_PATH", watcher.path());
  const QString log = QDir(run.out()).filePath(QStringLiteral("flocks"));
  run.setEnv("ZPRT_FLOCK_LOG", log);
  QFile lock(run.lock());
  const QByteArray info = lockInfo(::getpid());
  ASSERT_TRUE(lock.open(QIODevice::WriteOnly) && lock.write(info) == info.size() && lock.flush());
  const QString path = QFileInfo(run.lock()).canonicalFilePath();
  const auto tried = [&] {
    QFile file(log);
    return file.open(QIODevice::ReadOnly) && file.readAll().split('\n').contains(QFile::encodeName(path));
  };
  auto next = run.start({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("hand-over waits: "); }, 20000))
      << next->readAllStandardError().toStdString();
  EXPECT_FALSE(tried());
  // Old now: the copy, trying again, tries it, and takes it.
  ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
  EXPECT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("stale lock removed"); }, 20000))
      << run.trace().toStdString();
  EXPECT_TRUE(tried());
  next->kill();
  ASSERT_TRUE(next->waitForFinished(20000));
}

// Where locks are refused, a running copy whose program file was moved
// aside while it runs (an update) keeps its lock: a later copy hands over.
TEST(PlayerStartup, ACopyWhoseProgramWasMovedAsideKeepsItsLock) {
  ShippedRun run(PlayerRun::Runtime::session);
  refuseLocks(run);
  // The copy finds the library where the program's own path no longer leads.
  run.setEnv("LD_LIBRARY_PATH",
             QFileInfo(QStringLiteral(REFUSE_FLOCK_PATH)).path() + ':' + QStringLiteral(ZPRT_LIBRARY_DIR));
  const QString program = QDir(run.out()).filePath(QStringLiteral("player"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(PLAYER_PATH), program));
  auto first = run.startProgram(program, {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("first turn done"); }, 20000))
      << first->readAllStandardError().toStdString();
  // Its lock notes its start, which tells it from a process given its id once it ends.
  QFile lock(run.lock());
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  EXPECT_TRUE(lock.readAll().endsWith(startLine(startTicks(static_cast<pid_t>(first->processId())))));
  ASSERT_TRUE(QFile::rename(program, program + ".old"));
  auto later = run.start({});
  ASSERT_TRUE(later->waitForFinished(20000)) << run.trace().toStdString();
  EXPECT_EQ(later->exitCode(), 0);
  EXPECT_FALSE(later->readAllStandardError().contains("Another copy"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("handed over: show"); }, 20000));
  EXPECT_FALSE(run.trace().contains("stale lock removed")) << run.trace().toStdString();
  EXPECT_EQ(run.trace().count("first turn done"), 1);
  ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
  ASSERT_TRUE(first->waitForFinished(20000));
  EXPECT_EQ(first->exitCode(), 0);
}

// Qt's lock file information for process `pid`, as a player (an earlier
// build's, that noted no start) would have written it.
QByteArray playersInfo(qint64 pid) {
  return QByteArray::number(pid) + '\n' + QFile::encodeName(QFileInfo(QStringLiteral(PLAYER_PATH)).fileName()) +
         '\n' + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
         QSysInfo::bootUniqueId() + '\n';
}

// Whose process `pid` is, by /proc.
uid_t ownerOf(qint64 pid) {
  struct stat st {};
  return ::stat(QStringLiteral("/proc/%1").arg(pid).toLatin1().constData(), &st) == 0 ? st.st_uid : ::geteuid();
}

// A lock with no start line, its process id another process's now, where
// locks are refused (an earlier build's lock meets this for real). A process
// of another user never holds this user's lock: it is removed and the copy
// runs. One of this user's cannot be told from a holder that noted no start,
// and the lock is kept; where it runs another program, the copy tells its
// user at once, and nothing else: the lock file, the process and its
// program, and that the file may be removed if that is no player.
TEST(PlayerStartup, ALockWhoseIdAnotherProcessHasIsToldOrTaken) {
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  for (const bool mine : {true, false}) {
    SCOPED_TRACE(mine ? "this user's process of another program" : "another user's process");
    // Another user's: as root, a process made nobody's; else init's, root's.
    QProcess other;
    qint64 pid = 1;
    if (mine || ::geteuid() == 0) {
      const QStringList asNobody = {"--reuid=" + QString::number(nobody->pw_uid),
                                    "--regid=" + QString::number(nobody->pw_gid), "--clear-groups", "sleep", "600"};
      other.start(mine ? QStringLiteral("sleep") : QStringLiteral("setpriv"), mine ? QStringList{"600"} : asNobody);
      ASSERT_TRUE(other.waitForStarted(20000));
      pid = other.processId();
      ASSERT_TRUE(QTest::qWaitFor([&] { return (ownerOf(pid) == ::geteuid()) == mine; }, 20000));
    }
    ASSERT_EQ(ownerOf(pid) == ::geteuid(), mine);
    ShippedRun run(PlayerRun::Runtime::session);
    refuseLocks(run);
    QFile lock(run.lock());
    const QByteArray info = playersInfo(pid);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly) && lock.write(info) == info.size() && lock.flush());
    ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    auto next = run.start({"--open", "test*demo"});
    if (mine) {
      // Well before the 30 s it waits while a holder may be a player that starts.
      ASSERT_TRUE(next->waitForFinished(25000)) << run.trace().toStdString();
      EXPECT_EQ(next->exitCode(), 1);
      const QString said = QString::fromLocal8Bit(next->readAllStandardError());
      EXPECT_TRUE(said.contains("Zivaron Player cannot start.\n")) << said.toStdString();
      EXPECT_TRUE(said.contains(QStringLiteral("The lock file %1, which keeps other copies from starting, names "
                                               "process %2, which runs sleep, not Zivaron Player")
                                    .arg(run.lock())
                                    .arg(pid)))
          << said.toStdString();
      const QString advice = QStringLiteral("If process %1 is no Zivaron Player, remove %2 and start the player again.");
      EXPECT_TRUE(said.contains(advice.arg(pid).arg(run.lock()))) << said.toStdString();
      // No warning a try: nothing before the alert (a sanitizer reports after it, at the end).
      EXPECT_EQ(said.left(said.indexOf("Zivaron Player cannot start.")).count('\n'), 0) << said.toStdString();
      QFile left(run.lock());
      ASSERT_TRUE(left.open(QIODevice::ReadOnly));
      EXPECT_EQ(left.readAll(), info);
      EXPECT_FALSE(run.trace().contains("first turn done"));
    } else {
      static_cast<void>(QTest::qWaitFor(
          [&] { return run.trace().contains("first turn done") || next->state() != QProcess::Running; }, 20000));
      ASSERT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
      EXPECT_TRUE(run.trace().contains(QStringLiteral("stale lock removed: %1, taken by process %2: its process is "
                                                      "another user's")
                                           .arg(run.lock())
                                           .arg(pid)))
          << run.trace().toStdString();
      ::kill(static_cast<pid_t>(next->processId()), SIGTERM);
      ASSERT_TRUE(next->waitForFinished(20000));
      EXPECT_EQ(next->exitCode(), 0);
    }
    if (other.state() != QProcess::NotRunning) {
      other.kill();
      ASSERT_TRUE(other.waitForFinished(20000));
    }
  }
}

// The first child of process `pid`, or 0.
pid_t childOf(qint64 pid) {
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
  return children.open(QIODevice::ReadOnly) ? static_cast<pid_t>(children.readAll().split(' ').first().toInt()) : 0;
}

// A player started in other namespaces than a later copy's (a container or
// sandbox) names its process by its id and start as it sees them: the later
// copy, seeing others, keeps its lock and hands over to it, where locks are
// refused. A user namespace lets an ordinary user make the others.
TEST(PlayerStartup, APlayerInOtherNamespacesKeepsItsLock) {
  const struct {
    const char* name;
    QStringList made;  // unshare's options
  } cases[] = {
      {"a new pid namespace", {"--pid", "--fork", "--mount-proc"}},
      {"a time namespace of another boot time", {"--time", "--boottime", "100000", "--fork"}},
  };
  const QStringList asThisUser = {"--user", QStringLiteral("--map-user=%1").arg(::getuid()),
                                  QStringLiteral("--map-group=%1").arg(::getgid())};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess probe;
    probe.start(QStringLiteral("unshare"), asThisUser + c.made + QStringList{"true"});
    ASSERT_TRUE(probe.waitForFinished(20000));
    ASSERT_EQ(probe.exitCode(), 0) << "unshare: " << probe.readAllStandardError().toStdString();
    ShippedRun run(PlayerRun::Runtime::session);
    // Preloaded into the player only: unshare may be built otherwise (a sanitizer's build).
    const QFileInfo refuser(QStringLiteral(REFUSE_FLOCK_PATH));
    auto holder = run.startProgram(QStringLiteral("unshare"),
                                   asThisUser + c.made +
                                       QStringList{"env", "LD_PRELOAD=" + refuser.fileName(),
                                                   "LD_LIBRARY_PATH=" + refuser.path(), PLAYER_PATH});
    static_cast<void>(QTest::qWaitFor(
        [&] { return run.trace().contains("first turn done") || holder->state() != QProcess::Running; }, 20000));
    ASSERT_TRUE(run.trace().contains("first turn done")) << holder->readAllStandardError().toStdString();
    refuseLocks(run);
    auto later = run.start({"--open", "test*elsewhere"});
    static_cast<void>(QTest::qWaitFor(
        [&] { return later->state() != QProcess::Running || run.trace().count("first turn done") > 1; }, 20000));
    EXPECT_FALSE(run.trace().contains("stale lock removed")) << run.trace().toStdString();
    EXPECT_EQ(run.trace().count("first turn done"), 1);
    if (later->state() != QProcess::NotRunning) {
      later->kill();
      ASSERT_TRUE(later->waitForFinished(20000));
    }
    EXPECT_EQ(later->exitCode(), 0) << later->readAllStandardError().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.trace().contains("handed over: open test*elsewhere\n"); }, 20000));
    const pid_t player = childOf(holder->processId());
    ASSERT_GT(player, 0);
    ::kill(player, SIGTERM);
    ASSERT_TRUE(holder->waitForFinished(20000));
    EXPECT_EQ(holder->exitCode(), 0) << holder->readAllStandardError().toStdString();
  }
}

// Something other than a lock file standing at the lock's name (a FIFO, a
// socket) is no lock a copy may remove, however old and unheld, nor one it
// may block reading: the copy leaves it and waits as for a holder that
// runs, past the 2 s it gives any other failure.
TEST(PlayerStartup, ANameThatIsNoLockFileIsLeftAndWaitedFor) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a socket");
    ShippedRun run(PlayerRun::Runtime::session);
    const QByteArray name = QFile::encodeName(run.lock());
    int socket = -1;
    if (fifo) {
      ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    } else {
      // Bound through the folder's descriptor: its path is longer than a socket address holds.
      const int folder = ::open(QFile::encodeName(run.runtime()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(folder, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder,
                    QFileInfo(run.lock()).fileName().toLatin1().constData());
      socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const int bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      ::close(folder);
      ASSERT_EQ(bound, 0) << std::strerror(errno);
    }
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), anHourAgo, AT_SYMLINK_NOFOLLOW), 0);
    struct stat was {};
    ASSERT_EQ(::lstat(name.constData(), &was), 0);
    auto next = run.start({"--open", "test*demo"});
    expectWaiting(run, *next);
    static_cast<void>(next->waitForFinished(2500));
    EXPECT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
    struct stat is {};
    EXPECT_TRUE(::lstat(name.constData(), &is) == 0 && is.st_ino == was.st_ino &&
                (is.st_mode & S_IFMT) == (was.st_mode & S_IFMT));
    if (next->state() != QProcess::NotRunning) {
      next->kill();
      ASSERT_TRUE(next->waitForFinished(20000));
    }
    if (socket >= 0) ::close(socket);
  }
}

// With XDG_RUNTIME_DIR set to a folder Qt refuses, and no folder of its own
// to fall back on, the refusal names the folder the user gave and why it
// was not used, then the fallback's state, and what to do.
TEST(PlayerStartup, ARuntimeFolderGivenButRefusedIsNamed) {
  ShippedRun run;
  const QString base = run.out();
  QFile file(base + "/file");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  ASSERT_TRUE(QDir().mkdir(base + "/open"));
  ASSERT_EQ(::chmod(QFile::encodeName(base + "/open").constData(), 0755), 0);
  ASSERT_TRUE(QDir().mkdir(base + "/good"));
  ASSERT_EQ(::chmod(QFile::encodeName(base + "/good").constData(), 0700), 0);
  ASSERT_TRUE(QFile::link(base + "/good", base + "/link"));
  // Another user's: as root, one given to nobody; else, root's own.
  QString theirs = QStringLiteral("/"), whose = QStringLiteral("/ belongs to root (uid 0), not to you");
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    theirs = base + "/theirs";
    ASSERT_TRUE(QDir().mkdir(theirs));
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    whose = QStringLiteral("%1 belongs to nobody (uid %2), not to you").arg(theirs).arg(nobody->pw_uid);
  }
  const struct {
    const char* name;
    QString folder;
    QString says;
  } cases[] = {
      {"others may open it", base + "/open", base + "/open may be opened by other users (its mode is 0755, not 0700)"},
      {"another user's", theirs, whose},
      {"a file", base + "/file", base + "/file is not a folder"},
      {"a link", base + "/link", base + "/link is a link, not a folder"},
      {"cannot be made", base + "/missing/run", base + "/missing/run cannot be made: No such file or directory"},
  };
  // Nor any in the temporary folder: a file stands there.
  run.setEnv("TMPDIR", base + "/file");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run.setEnv("XDG_RUNTIME_DIR", c.folder);
    auto player = run.start({});
    ASSERT_TRUE(player->waitForFinished(20000));
    EXPECT_EQ(player->exitCode(), 1);
    const QString said = QString::fromLocal8Bit(player->readAllStandardError());
    EXPECT_TRUE(said.contains("the folder XDG_RUNTIME_DIR names was not used, as " + c.says + "; nor was the "
                              "temporary folder's, as " + base + "/file/runtime-"))
        << said.toStdString();
    EXPECT_TRUE(said.contains("Set XDG_RUNTIME_DIR to a folder of your own with mode 0700. This copy will now quit."))
        << said.toStdString();
  }
}

}  // namespace
