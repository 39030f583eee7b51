// The player program on the real library, started as a user would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>
#include <csignal>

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

// What the trace holds after `mark`, for a step's own lines.
QString since(const ShippedRun& run, qsizetype mark) { return run.trace().mid(mark); }
QString line(const char* what, int id) { return QStringLiteral("%1 %2\n").arg(QLatin1String(what)).arg(id); }
const QString kNotRead = QStringLiteral("shown: The link could not be read.\n");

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
TEST(PlayerStartup, ACopyThatCannotHandOverSaysWhy) {
  struct Case {
    const char* name;
    QByteArray address;  // the address file's bytes; none when null
    const char* says;
  };
  const Case cases[] = {
      {"no address file", QByteArray(), "is not there"},
      {"no name in it", "zivaron-player-x", "holds no socket name"},
      {"a name nobody listens on",
       QStringLiteral("zivaron-player-%1-%2").arg(::getuid()).arg(QString(32, '0')).toLatin1(), "no copy answers"},
  };
  ShippedRun run(PlayerRun::Runtime::session);
  QLockFile lock(run.lock());
  ASSERT_TRUE(lock.tryLock(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(run.address());
    QFile address(run.address());
    ASSERT_TRUE(c.address.isNull() ||
                (address.open(QIODevice::WriteOnly) && address.write(c.address) == c.address.size()));
    address.close();
    const qsizetype mark = run.trace().size();
    auto later = run.start({"--open", "test*demo"});
    ASSERT_TRUE(later->waitForFinished(20000));
    EXPECT_EQ(later->exitCode(), 0);
    const QByteArray said = later->readAllStandardError();
    EXPECT_TRUE(said.contains("Another copy of Zivaron Player is already running; this copy quits.\n"))
        << said.toStdString();
    EXPECT_TRUE(said.contains(c.says)) << said.toStdString();
    const QString traced = since(run, mark).section(QStringLiteral("hand-over failed: "), 1).section('\n', 0, 0);
    EXPECT_TRUE(traced.contains(c.says)) << since(run, mark).toStdString();
  }
}

// A copy that died leaves its lock and its socket's name behind; the next
// one takes over, whether or not the runtime folder's file system takes
// locks: where it refuses them, Qt's lock file never removes a dead copy's
// lock itself. A lock is the dead copy's when no process has its id, or the
// one that has it is another program. A copy that runs keeps its lock: a
// later one hands over to it.
TEST(PlayerStartup, ACopyThatDiedDoesNotBlockTheNext) {
  struct Case {
    const char* name;
    bool locksRefused;
    bool killed;  // a copy killed; else a lock naming this test, which is not the player
  };
  const Case cases[] = {
      {"a killed copy, locks taken", false, true},
      {"a killed copy, locks refused", true, true},
      {"the id of another program, locks refused", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShippedRun run;
    if (c.locksRefused) {
      // By name in its folder: LD_PRELOAD splits a path at its spaces.
      const QFileInfo refuser(QStringLiteral(REFUSE_FLOCK_PATH));
      run.setEnv("LD_PRELOAD", refuser.fileName());
      run.setEnv("LD_LIBRARY_PATH", refuser.path());
    }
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
      lock.write(QStringLiteral("%1\nplayer\n%2\n").arg(::getpid()).arg(QSysInfo::machineHostName()).toUtf8());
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

}  // namespace
