// Tells whether a lock file's holder is gone, from the file, flock, Qt's
// information in it and /proc, and removes one that is under Qt's guard.
#include "stale_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <csignal>
#include <limits>

#include "trace.h"

namespace {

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

}  // namespace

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
