// Keeps one copy of the player per user and hands a later copy's request to
// the first; the application calls it at start.
#include "single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <cstring>
#include <limits>

#include "trace.h"

namespace {

constexpr int kConnectMs = 1000;
constexpr int kNameDigits = 32;
// A later copy tries again every kPollMs, for up to kWaitMs or kHolderWaitMs
// as givesUp() says.
constexpr int kWaitMs = 2000;
constexpr int kHolderWaitMs = 30000;
constexpr int kPollMs = 20;

QString baseName(uid_t user) { return QStringLiteral("zivaron-player-%1").arg(user); }

// A socket name nobody else can guess, so that no other user takes it first.
QString freshName(uid_t user) {
  QString name = baseName(user) + '-';
  for (int i = 0; i < kNameDigits / 8; ++i) {
    name += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  }
  return name;
}

// The name the file at `path` holds, when it is one freshName() gives; else
// empty, with `why` saying what the file is short of, and `absent` set when
// no file was there.
QString nameIn(const QString& path, uid_t user, QString& why, bool& absent) {
  QFile file(path);
  absent = false;
  if (!file.open(QIODevice::ReadOnly)) {
    absent = !file.exists();
    why = absent ? QStringLiteral("the running copy's address file %1 is not there.").arg(QDir::toNativeSeparators(path))
                 : QStringLiteral("the running copy's address file %1 cannot be read: %2.")
                       .arg(QDir::toNativeSeparators(path), file.errorString());
    return {};
  }
  const QString name = QString::fromLatin1(file.read(256));
  const QString prefix = baseName(user) + '-';
  const auto digit = [](QChar c) { return c.isDigit() || (c >= 'a' && c <= 'f'); };
  const QString digits = name.mid(prefix.size());
  if (!name.startsWith(prefix) || digits.size() != kNameDigits || !std::all_of(digits.begin(), digits.end(), digit)) {
    why =
        QStringLiteral("the running copy's address file %1 holds no socket name.").arg(QDir::toNativeSeparators(path));
    return {};
  }
  return name;
}

// Why Qt refuses `folder` as a runtime folder, or empty when it would take
// it: it makes a missing one, and takes only a folder, not a link, of the
// user's own that only the user may open.
QString refusal(const QString& folder, uid_t me) {
  const QString shown = QDir::toNativeSeparators(folder);
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0) {
    return QStringLiteral("%1 cannot be made: %2").arg(shown, QString::fromLocal8Bit(std::strerror(errno)));
  }
  if (S_ISLNK(st.st_mode)) return QStringLiteral("%1 is a link, not a folder").arg(shown);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("%1 is not a folder").arg(shown);
  if (st.st_uid != me) {
    const passwd* owner = ::getpwuid(st.st_uid);
    return QStringLiteral("%1 belongs to %2 (uid %3), not to you")
        .arg(shown, owner != nullptr ? QFile::decodeName(owner->pw_name) : QStringLiteral("another user"))
        .arg(st.st_uid);
  }
  if ((st.st_mode & 07777) != 0700) {
    return QStringLiteral("%1 may be opened by other users (its mode is %2, not 0700)")
        .arg(shown, QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
  }
  return {};
}

// Why Qt gave no runtime folder: it refused the one XDG_RUNTIME_DIR names,
// or none was set, and then refused runtime-<user> in the temporary folder.
// The folder the user gave is named first: it is the one to put right.
QString noRuntimeFolder() {
  const uid_t me = ::geteuid();
  const passwd* user = ::getpwuid(me);
  const QString fallback = QDir::tempPath() + QStringLiteral("/runtime-") +
                           (user != nullptr ? QFile::decodeName(user->pw_name) : QString());
  const QString given = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
  const QString theirs = given.isEmpty() ? QString() : refusal(given, me);
  const QString ours = refusal(fallback, me);
  QString why;
  if (!theirs.isEmpty()) {
    why = QStringLiteral("the folder XDG_RUNTIME_DIR names was not used, as %1").arg(theirs);
    if (!ours.isEmpty()) why += QStringLiteral("; nor was the temporary folder's, as %1").arg(ours);
  } else {
    why = ours;
  }
  if (why.isEmpty()) return QStringLiteral("No runtime folder could be made for the player's lock.");
  return QStringLiteral("No runtime folder could be made for the player's lock: %1. "
                        "Set XDG_RUNTIME_DIR to a folder of your own with mode 0700.")
      .arg(why);
}

// A lock file younger than this may still be being written by its holder
// (between its creation and its flock, or its write); a file's time may be
// off by as much from the clock of the process that wrote it (a file system
// that keeps seconds, or a server's clock).
constexpr qint64 kSettleMs = 5000;

qint64 msOf(const timespec& t) { return qint64{t.tv_sec} * 1000 + t.tv_nsec / 1000000; }

// When process `pid` started, in ms since the epoch, or -1 where it cannot
// be told (as without /proc); `ended` is set for one that ended and was not
// reaped yet.
qint64 startOf(qint64 pid, bool& ended) {
  ended = false;
  const int fd = ::open(QStringLiteral("/proc/%1/stat").arg(pid).toLatin1().constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[1024];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  // The program's name, in parentheses, may hold spaces and parentheses itself.
  const QByteArray stat(text, got);
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
  constexpr int kState = 0, kStart = 19;  // the fields 3 and 22 of proc(5)
  bool ok = false;
  const qint64 ticks = fields.size() > kStart ? fields[kStart].toLongLong(&ok) : 0;
  const long hz = ::sysconf(_SC_CLK_TCK);
  timespec boot{}, now{};
  if (!ok || hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return -1;
  }
  ended = fields[kState] == "Z" || fields[kState] == "X";
  // Ticks since boot, as CLOCK_BOOTTIME counts.
  return msOf(now) - (msOf(boot) - ticks * 1000 / hz);
}

// Whether `info` stops short of the process id, program and host name lines
// (from Qt 5.10 on, machine and boot ids follow), an empty one included.
bool cutShort(const QByteArray& info) { return !info.endsWith('\n') || info.count('\n') < 3; }

// What a lock file tells of its holder.
struct Judged {
  bool gone = false;   // nobody holds it: it may be removed (or it is gone already)
  bool there = false;  // the file was there, as `dev` and `ino`
  dev_t dev = 0;
  ino_t ino = 0;
  qint64 pid = 0;
};

// Whether the process that took the lock `info` describes is gone: a lock
// of another machine is never judged from this one's processes; one of an
// earlier boot is gone; else its process is, or has another's id when it
// started after the lock was written at `written`. Information cut short
// is never judged here.
bool holderGone(const QByteArray& info, qint64 written, qint64& pid) {
  const QList<QByteArray> lines = info.split('\n');
  bool ok = false;
  pid = lines[0].toLongLong(&ok);
  if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  const QByteArray machine = lines.size() > 4 ? lines[3] : QByteArray();
  const QByteArray ourMachine = QSysInfo::machineUniqueId();
  if (!machine.isEmpty() && !ourMachine.isEmpty()) {
    if (machine != ourMachine) return false;
  } else if (!lines[2].isEmpty() && QString::fromUtf8(lines[2]) != QSysInfo::machineHostName()) {
    return false;
  }
  const QByteArray boot = lines.size() > 5 ? lines[4] : QByteArray();
  const QByteArray ourBoot = QSysInfo::bootUniqueId();
  if (!boot.isEmpty() && !ourBoot.isEmpty() && boot != ourBoot) return true;
  const int signalled = ::kill(static_cast<pid_t>(pid), 0) == 0 ? 0 : errno;
  if (signalled == ESRCH) return true;
  bool ended = false;
  const qint64 started = startOf(pid, ended);
  // Its start hidden: another user's process, never this user's holder.
  if (started < 0) return signalled == EPERM;
  // The holder started before it wrote its lock: a later start is another
  // process given the same id. Never its program's name: a holder whose
  // program file was moved aside (an update) still runs.
  return ended || started > written + kSettleMs;
}

// Judges the lock file at `path`. Where flock works, one nobody holds is
// free whatever it holds, once old enough not to be a writer's between its
// creation and its flock; where locks are refused, one old whose information
// is cut short or missing is stale (its holder died before writing it whole,
// or the disk was full: a holder that cannot write it whole removes it), and
// any other is judged by its information.
Judged judge(const QString& path) {
  Judged out;
  // Without blocking: whatever is at the name, a FIFO included.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    out.gone = fd < 0 && errno == ENOENT;
    if (fd >= 0) ::close(fd);
    return out;
  }
  out.there = true;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const qint64 written = msOf(st.st_mtim);
  const bool settled = std::abs(msOf(now) - written) >= kSettleMs;
  // Tried only once settled: a try that met the holder's own flock, just
  // after its creation, would leave it holding none for its whole run.
  if (settled && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    out.gone = true;
  } else if (settled && (errno == EWOULDBLOCK || errno == EINTR)) {
    ::close(fd);
    return out;  // held
  }
  if (!out.gone) {
    char buffer[4096];
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
    const QByteArray info(buffer, got > 0 ? got : 0);
    out.gone = got >= 0 && (cutShort(info) ? settled : holderGone(info, written, out.pid));
  }
  ::close(fd);
  return out;
}

// Removes the file at `path` if it is still the one `judged` was.
bool removeJudged(const QString& path, const Judged& judged) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (::lstat(name.constData(), &st) != 0) return errno == ENOENT;
  return st.st_dev == judged.dev && st.st_ino == judged.ino && (::unlink(name.constData()) == 0 || errno == ENOENT);
}

// Whether the lock `lock` names is free: its holder is gone, or it is.
bool holderGone(const QLockFile& lock, qint64& pid) {
  const Judged judged = judge(lock.fileName());
  pid = judged.pid;
  return judged.gone;
}

// Removes `lock` when its holder is gone. Qt's lock file does so only where
// flock works, and never for a file without its information, so that after
// a crash no copy would ever start again.
bool removeStale(const QLockFile& lock) {
  qint64 pid = 0;
  if (!holderGone(lock, pid)) return false;
  // One remover at a time, under the guard Qt's own removal takes, and
  // judged again under it: a remover before may have put a fresh lock there.
  QLockFile guard(lock.fileName() + QStringLiteral(".rmlock"));
  guard.setStaleLockTime(0);
  if (!guard.tryLock(0)) {
    // A guard whose remover died in between stays too where locks are refused.
    const Judged stale = guard.error() == QLockFile::LockFailedError ? judge(guard.fileName()) : Judged{};
    if (stale.gone && stale.there) removeJudged(guard.fileName(), stale);
    return false;
  }
  const Judged now = judge(lock.fileName());
  if (!now.gone) return false;
  if (!now.there) return true;
  if (!removeJudged(lock.fileName(), now)) return false;
  Trace::line(QStringLiteral("stale lock removed: %1, taken by process %2").arg(lock.fileName()).arg(now.pid));
  return true;
}

// Whether `lock` still has a holder, by the same rules as its removal.
bool holderLives(const QLockFile& lock) {
  qint64 pid = 0;
  return !holderGone(lock, pid);
}

}  // namespace

SingleInstance::SingleInstance(const QString& folder, uid_t user)
    : folder_(folder),
      user_(user),
      addressPath_(QDir(folder).filePath(baseName(user) + ".address")),
      lock_(QDir(folder).filePath(baseName(user) + ".lock")) {
  lock_.setStaleLockTime(0);  // only a lock whose owner is gone is stale
}

SingleInstance::~SingleInstance() { stopTaking(); }

void SingleInstance::stopTaking() {
  if (server_ == nullptr || server_->stopped()) return;
  // The name first, so that no later copy reads it anew; still under the lock.
  QFile::remove(addressPath_);
  server_->stop();
}

SingleInstance::Claim SingleInstance::fail(const QString& what) {
  delete server_;
  server_ = nullptr;
  serverName_.clear();
  if (lock_.isLocked()) lock_.unlock();
  failure_ = what;
  return failed;
}

bool SingleInstance::takeLock() {
  if (lock_.tryLock(0)) return true;
  return lock_.error() == QLockFile::LockFailedError && removeStale(lock_) && lock_.tryLock(0);
}

SingleInstance::Sent SingleInstance::handOver(const QByteArray& line, QString& why) const {
  bool absent = false;
  const QString name = nameIn(addressPath_, user_, why, absent);
  // Not there yet, or no more: the running copy is starting or quitting.
  // Judged by the look the read took: a second look may find the file the
  // running copy wrote just after, and give up on a copy that is starting.
  if (name.isEmpty()) return absent ? Sent::starting : Sent::again;
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMs)) {
    why = QStringLiteral("no copy answers at the socket its address file names: %1.").arg(socket.errorString());
    // Nobody listens there: a name the running copy is about to replace or remove.
    return socket.error() == QLocalSocket::ServerNotFoundError || socket.error() == QLocalSocket::ConnectionRefusedError
               ? Sent::starting
               : Sent::again;
  }
  if (!handover::peerIs(socket, user_)) {
    // As if nobody listened: anyone may take a name a copy that died left
    // behind, while the lock's holder has yet to name its own.
    why = QStringLiteral("the socket its address file names is another user's; nothing was sent to it.");
    return Sent::starting;
  }
  // Written whole, or not at all: the running copy drops a line without
  // its end, and one aborted here is never sent on. Nothing is carried out
  // unconfirmed, so that a request not confirmed may be sent again.
  bool closed = false;  // by the running copy, which then took nothing
  const auto sendWhole = [&socket, &closed](const QByteArray& bytes) {
    socket.write(bytes);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kConnectMs)) {
    }
    // A failed write drops what was left to write, and the connection.
    closed = socket.state() != QLocalSocket::ConnectedState;
    if (!closed && socket.bytesToWrite() == 0) return true;
    socket.abort();
    return false;
  };
  if (!sendWhole(line + '\n') && !closed) {
    why = QStringLiteral("the request could not be written whole: %1.").arg(socket.errorString());
    return Sent::again;
  }
  // Its answer may come just before it closes: read whatever came first.
  const QDeadlineTimer answerBy(handover::answerMs);
  while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState &&
         socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, answerBy.remainingTime())))) {
  }
  if (socket.canReadLine() && socket.readLine() == handover::taken) {
    // Carried out once confirmed: a running copy that answered after this
    // copy gave up never carries out what it told its user may be lost.
    if (sendWhole(handover::confirmed)) {
      // Taken now, whatever comes; its end awaited, so that this copy ends
      // once the running one has said it took the request.
      socket.waitForDisconnected(handover::answerMs);
      return Sent::taken;
    }
  } else if (socket.state() == QLocalSocket::ConnectedState) {
    // Written whole: it may yet be read, and is never sent again; closed
    // unconfirmed, it is dropped once read.
    socket.abort();
    why = QStringLiteral("the running copy did not answer within %1 s.").arg(handover::answerMs / 1000);
    return Sent::unanswered;
  }
  why = QStringLiteral("the running copy did not take the request; it may be quitting.");
  return Sent::starting;
}

bool SingleInstance::givesUp(qint64 waitedMs, Sent sent) const {
  // Any failure for kWaitMs: a running copy mends it, or it lasts.
  if (waitedMs < kWaitMs) return false;
  if (waitedMs >= kHolderWaitMs) return true;
  // No socket of this user's that takes requests, as the lock's holder is
  // starting (slowly on a busy machine) or quitting: for as long as it runs,
  // up to kHolderWaitMs.
  return sent != Sent::starting || !holderLives(lock_);
}

SingleInstance::Claim SingleInstance::claim(const Request& request) {
  // Never the working folder: a lock there keeps no other copy out.
  if (folder_.isEmpty()) return fail(noRuntimeFolder());
  const QByteArray line = lineOf(request);
  QElapsedTimer waited;
  waited.start();
  QString why;
  // The lock is tried again too: the running copy may quit meanwhile.
  while (!takeLock()) {
    if (lock_.error() != QLockFile::LockFailedError) {
      return fail(QStringLiteral("The lock file %1 cannot be made%2.")
                      .arg(QDir::toNativeSeparators(lock_.fileName()),
                           lock_.error() == QLockFile::PermissionError ? QStringLiteral(": permission denied")
                                                                        : QString()));
    }
    // Never cut: a cut may fall inside an escape or a UTF-8 sequence, and
    // the rest would still read as a request.
    if (line.size() > maxLine) return tooLong;
    QString now;
    const Sent sent = handOver(line, now);
    if (sent == Sent::taken) return forwarded;
    if (sent == Sent::unanswered) {
      failure_ = QStringLiteral("The request was sent, but %1").arg(now);
      Trace::line(QStringLiteral("hand-over unanswered: ") + now);
      return unanswered;
    }
    if (now != why) Trace::line(QStringLiteral("hand-over waits: ") + now);
    why = now;
    const qint64 waitedMs = waited.elapsed();
    if (givesUp(waitedMs, sent)) {
      // A holder that ended since the lock was tried has freed it.
      if (takeLock()) break;
      failure_ = waitedMs >= kHolderWaitMs
                     ? QStringLiteral("It could not be reached in %1 s while it runs: %2 It may be stuck.")
                           .arg(kHolderWaitMs / 1000)
                           .arg(why)
                     : QStringLiteral("It could not be reached: ") + why;
      Trace::line(QStringLiteral("hand-over failed: ") + why);
      return another;
    }
    QThread::msleep(kPollMs);
  }
  serverName_ = freshName(user_);
  server_ = new HandoverServer(user_, this);
  QString error;
  if (!server_->listen(serverName_, error)) {
    return fail(QStringLiteral("No socket could be opened for later copies to hand over to: %1.").arg(error));
  }
  server_->setHandler([this](const Request& r) { return takes_ && takes_(r); },
                      [this](const Request& r) {
                        if (carryOut_) carryOut_(r);
                      });
  // Named once it listens, so that a copy that reads the name finds it; a
  // name left by a copy that died is replaced, whole, under the lock.
  QSaveFile file(addressPath_);
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
      file.write(serverName_.toLatin1()) != serverName_.size() || !file.commit()) {
    return fail(QStringLiteral("The file %1 cannot be written: %2.")
                    .arg(QDir::toNativeSeparators(addressPath_), file.errorString()));
  }
  return first;
}
