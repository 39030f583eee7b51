// The player program on the real library, each run with its own runtime,
// output and trace files so that parallel runs never meet.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "zprt.h"

namespace {

class PlayerRun {
 public:
  PlayerRun() {
    QDir(dir_.path()).mkdir("run");
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(dir_.path()).mkpath("out/config");
  }
  QString runtime() const { return dir_.filePath("run"); }
  QString out() const { return dir_.filePath("out"); }
  QString trace() const {
    QFile f(dir_.filePath("trace"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // A player process on this run's folders.
  std::unique_ptr<QProcess> start(const QStringList& args, const QString& outdir = QString()) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ZIVARON_OUTDIR", outdir.isEmpty() ? out() : outdir);
    env.insert("ZIVARON_PLAYER_TRACE", dir_.filePath("trace"));
    env.insert("HOME", dir_.path());
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(PLAYER_PATH), args);
    EXPECT_TRUE(p->waitForStarted(5000));
    return p;
  }
  QString socket() const { return QDir(runtime()).filePath(QStringLiteral("zivaron-player-%1").arg(::getuid())); }

 private:
  QTemporaryDir dir_;
};

TEST(PlayerStartup, FirstTurnQuitOnSignalAndOneCopy) {
  PlayerRun run;
  auto player = run.start({"--open", "test*demo"});
  // Up once its first turn is done.
  QTRY_VERIFY_WITH_TIMEOUT(run.trace().contains("first turn done"), 20000);
  EXPECT_EQ(player->state(), QProcess::Running);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(run.socket()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(run.trace().contains("fatal")) << run.trace().toStdString();

  // Later copies hand over what they were asked, silently, and end with 0.
  const std::pair<QStringList, QString> copies[] = {
      {{}, "handed over: show"},
      {{"--open", "test*other"}, "handed over: open test*other"},
      {{"leaptozivaron:test*demo"}, "handed over: link leaptozivaron:test*demo"},
  };
  for (const auto& [args, line] : copies) {
    SCOPED_TRACE(line.toStdString());
    auto later = run.start(args);
    ASSERT_TRUE(later->waitForFinished(2000));
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_FALSE(later->readAllStandardError().contains("Another copy"));
    QTRY_VERIFY_WITH_TIMEOUT(run.trace().contains(line), 5000);
  }
  // The address handed over is opened.
  QTRY_VERIFY_WITH_TIMEOUT(
      run.trace().count(QString("event %1").arg(ZPRT_CONTROLLER_EVENT_OPEN_ZIVARON_ADDRESS_DIRECTLY)) >= 2, 5000);
  ASSERT_EQ(player->state(), QProcess::Running);  // else it has no id to signal

  ::kill(static_cast<pid_t>(player->processId()), SIGTERM);
  ASSERT_TRUE(player->waitForFinished(2000));
  EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player->exitCode(), 0) << player->readAllStandardError().toStdString();
  const QString trace = run.trace();
  EXPECT_TRUE(trace.contains(QString("command %1").arg(ZPRT_CONTROLLER_COMMAND_SHUTDOWN))) << trace.toStdString();
  EXPECT_FALSE(trace.contains("fatal")) << trace.toStdString();
  EXPECT_FALSE(QFile::exists(run.socket()));
}

// A copy that died leaves its lock and socket behind; the next one takes over.
TEST(PlayerStartup, ACopyThatDiedDoesNotBlockTheNext) {
  PlayerRun run;
  auto dead = run.start({});
  QTRY_VERIFY_WITH_TIMEOUT(run.trace().contains("first turn done"), 20000);
  dead->kill();
  ASSERT_TRUE(dead->waitForFinished(5000));
  ASSERT_TRUE(QFile::exists(run.socket()));
  auto next = run.start({});
  QTRY_VERIFY_WITH_TIMEOUT(run.trace().count("first turn done") == 2, 20000);
  ASSERT_EQ(next->state(), QProcess::Running) << next->readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(next->processId()), SIGTERM);
  ASSERT_TRUE(next->waitForFinished(2000));
  EXPECT_EQ(next->exitCode(), 0);
}

TEST(PlayerStartup, AnOutputFolderThatCannotBeMadeEndsWithOne) {
  PlayerRun run;
  QFile blocker(run.out() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto player = run.start({}, run.out() + "/file/out");
  ASSERT_TRUE(player->waitForFinished(20000));
  EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(player->exitCode(), 1);
  EXPECT_TRUE(player->readAllStandardError().contains("/file/out"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
