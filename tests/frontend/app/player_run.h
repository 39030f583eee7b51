// A player program started as a user would, each run with its own runtime,
// temporary, output and trace files so that parallel runs never meet.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

// The application whose events a run's waits turn (QProcess, QTest::qWaitFor),
// made for the whole program: the program's main is the test kit's.
class PlayerRunEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "player_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QCoreApplication> app_;
};

inline ::testing::Environment* const player_run_environment =
    ::testing::AddGlobalTestEnvironment(new PlayerRunEnvironment);

class PlayerRun {
 public:
  // Where the player's runtime folder comes from: XDG_RUNTIME_DIR, as a
  // session sets it, or, with none set, the temporary folder. The path of
  // either is over 200 bytes long, as a user's may be.
  enum class Runtime { session, temporary };

  // `program` on the Qt platform `platform`.
  explicit PlayerRun(QString program, QString platform = QStringLiteral("offscreen"),
                     Runtime from = Runtime::temporary)
      : program_(std::move(program)), platform_(std::move(platform)), runtime_(from) {
    QDir().mkpath(temp());
    if (runtime_ == Runtime::session) {
      QDir().mkdir(runtime());
      QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QDir(dir_.path()).mkpath("out/config");
  }
  // The temporary folder the player is given.
  QString temp() const { return dir_.filePath(QString(std::max<qsizetype>(8, 210 - dir_.path().size()), 't')); }
  // The runtime folder: the session's, else the one Qt makes in the temporary folder.
  QString runtime() const {
    if (runtime_ == Runtime::session) return temp() + "/run";
    const passwd* user = ::getpwuid(::geteuid());
    return temp() + "/runtime-" + (user != nullptr ? QFile::decodeName(user->pw_name) : QString());
  }
  QString out() const { return dir_.filePath("out"); }
  QString trace() const {
    QFile f(dir_.filePath("trace"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  // A player process on this run's folders.
  std::unique_ptr<QProcess> start(const QStringList& args, const QString& outdir = QString()) {
    return startProgram(program_, args, outdir);
  }
  // `program` on this run's folders: a shell that starts the player with an
  // argument a QString cannot give.
  std::unique_ptr<QProcess> startProgram(const QString& program, const QStringList& args,
                                         const QString& outdir = QString()) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", temp());
    if (runtime_ == Runtime::session) {
      env.insert("XDG_RUNTIME_DIR", runtime());
    } else {
      env.remove("XDG_RUNTIME_DIR");
    }
    env.insert("QT_QPA_PLATFORM", platform_);
    env.insert("ZIVARON_OUTDIR", outdir.isEmpty() ? out() : outdir);
    env.insert("ZIVARON_PLAYER_TRACE", dir_.filePath("trace"));
    env.insert("HOME", dir_.path());
    env.insert(extra_);
    p->setProcessEnvironment(env);
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(20000));
    return p;
  }
  // A player process given the one argument `bytes`, UTF-8 or not: a shell
  // makes each byte beyond ASCII from an octal escape, as a QString argument
  // cannot carry bytes that are not UTF-8.
  std::unique_ptr<QProcess> startWithBytes(const QByteArray& bytes) {
    QString escaped;
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      escaped += b < 0x80 && c != '\\' ? QString(QLatin1Char(c))
                                       : QStringLiteral("\\0%1").arg(static_cast<uint>(b), 3, 8, QLatin1Char('0'));
    }
    return startProgram("/bin/sh", {"-c", "exec \"$0\" \"$(printf '%b' \"$1\")\"", program_, escaped});
  }
  // Sets `name` to `value` in every later start's environment.
  void setEnv(const QString& name, const QString& value) { extra_.insert(name, value); }
  // The running copy's lock file, and the file naming its socket.
  QString lock() const {
    return QDir(runtime()).filePath(QStringLiteral("zivaron-player-%1.lock").arg(::getuid()));
  }
  QString address() const {
    return QDir(runtime()).filePath(QStringLiteral("zivaron-player-%1.address").arg(::getuid()));
  }

 private:
  QString program_, platform_;
  Runtime runtime_;
  QProcessEnvironment extra_;
  QTemporaryDir dir_;
};
