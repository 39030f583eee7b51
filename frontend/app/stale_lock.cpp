// Gathers what a lock file, flock, this machine and /proc say of a lock's
// holder for its judgement (lock_judgement.cpp), and removes a lock judged
// free under Qt's guard.
#include "stale_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "lock_judgement.h"
#include "trace.h"

namespace {

qint64 msOf(const timespec& t) { return qint64{t.tv_sec} * 1000 + t.tv_nsec / 1000000; }

// What /proc/<pid>/stat says: when process `pid` started, in ticks since
// boot, and whether it has ended, not yet reaped; nothing where /proc cannot
// tell (as without /proc, or where it hides another user's processes).
struct Started {
  qint64 ticks = 0;
  bool ended = false;
};
std::optional<Started> startOf(qint64 pid) {
  const int fd = ::open(QStringLiteral("/proc/%1/stat").arg(pid).toLatin1().constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char text[1024];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  // The program's name, in parentheses, may hold spaces and parentheses itself.
  const QByteArray stat(text, got);
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
  constexpr int kState = 0, kStart = 19;  // the fields 3 and 22 of proc(5)
  bool ok = false;
  const qint64 ticks = fields.size() > kStart ? fields[kStart].toLongLong(&ok) : 0;
  if (!ok) return std::nullopt;
  return Started{ticks, fields[kState] == "Z" || fields[kState] == "X"};
}

// The number /proc/self/ns gives namespace `kind` of this process; empty where unknown.
QByteArray namespaceOf(const char* kind) {
  struct stat st {};
  const QByteArray path = QByteArray("/proc/self/ns/") + kind;
  return ::stat(path.constData(), &st) == 0 ? QByteArray::number(static_cast<quint64>(st.st_ino)) : QByteArray();
}

// What /proc says of process `pid`: whether it is another user's than this
// process's (by its real user, as the lock's name is this one's: not by the
// owner of its folder, root's for a process that may not be dumped), its
// name, and its program file's name.
void describe(qint64 pid, LockFacts& facts) {
  const QString proc = QStringLiteral("/proc/%1").arg(pid);
  QFile status(proc + QStringLiteral("/status"));
  if (facts.signal == LockFacts::Signal::runs && status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.read(4096).split('\n')) {
      bool ok = false;
      const qint64 uid = line.startsWith("Uid:") ? line.mid(4).simplified().split(' ').first().toLongLong(&ok) : 0;
      if (ok && uid != ::getuid()) facts.signal = LockFacts::Signal::others;
    }
  }
  QFile comm(proc + QStringLiteral("/comm"));
  if (comm.open(QIODevice::ReadOnly)) facts.comm = comm.read(64).trimmed();
  const QString exe = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
  if (!exe.isEmpty()) facts.exe = QFile::encodeName(QFileInfo(exe).fileName());
}

// A lock file judged, with what its removal needs.
struct Judged {
  LockFacts facts;
  LockJudgement::Verdict verdict;
  bool there = false;  // the file was there, as `dev` and `ino`
  dev_t dev = 0;
  ino_t ino = 0;
  qint64 pid = 0;
};

// Judges the lock file at `path` from what stands there now.
Judged judge(const QString& path) {
  Judged out;
  LockFacts& facts = out.facts;
  facts.machineId = QSysInfo::machineUniqueId();
  facts.hostName = QSysInfo::machineHostName().toUtf8();
  facts.bootId = QSysInfo::bootUniqueId();
  facts.pidNs = namespaceOf("pid");
  facts.timeNs = namespaceOf("time");
  // Without blocking: whatever is at the name, a FIFO included.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    facts.file = fd < 0 && errno == ENOENT ? LockFacts::File::none : LockFacts::File::other;
    if (fd >= 0) ::close(fd);
    out.verdict = LockJudgement::judge(facts);
    return out;
  }
  facts.file = LockFacts::File::regular;
  out.there = true;
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  facts.writtenMs = msOf(st.st_mtim);
  facts.nowMs = msOf(now);
  // Tried only once settled: a try that met the holder's own flock, just
  // after its creation, would leave it holding none for its whole run.
  if (LockJudgement::settled(facts.writtenMs, facts.nowMs)) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      facts.flock = LockFacts::Flock::free;
    } else {
      facts.flock = errno == EWOULDBLOCK || errno == EINTR ? LockFacts::Flock::held : LockFacts::Flock::refused;
    }
  }
  char buffer[4096];
  const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
  ::close(fd);
  if (got >= 0) facts.info = QByteArray(buffer, got);
  if (const std::optional<qint64> pid = LockJudgement::holderPid(facts.info.value_or(QByteArray()))) {
    out.pid = *pid;
    const int signalled = ::kill(static_cast<pid_t>(*pid), 0) == 0 ? 0 : errno;
    facts.signal = signalled == ESRCH   ? LockFacts::Signal::none
                   : signalled == EPERM ? LockFacts::Signal::others
                                        : LockFacts::Signal::runs;
    if (const std::optional<Started> started = startOf(*pid)) {
      facts.startTicks = started->ticks;
      facts.ended = started->ended;
    }
    if (facts.signal != LockFacts::Signal::none) describe(*pid, facts);
  }
  out.verdict = LockJudgement::judge(facts);
  return out;
}

// Removes the file at `path` if it is still the one `judged` was.
bool removeJudged(const QString& path, const Judged& judged) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (::lstat(name.constData(), &st) != 0) return errno == ENOENT;
  return st.st_dev == judged.dev && st.st_ino == judged.ino && (::unlink(name.constData()) == 0 || errno == ENOENT);
}

// Adds this process's start to the information of the lock file it took at
// `path`, in one write after Qt's, so that a later copy tells this process
// from another given its id, by the same clock, where locks are refused.
void noteStart(const QString& path) {
  const std::optional<Started> self = startOf(::getpid());
  const QByteArray line = LockJudgement::startLine(self ? self->ticks : -1, QSysInfo::bootUniqueId(),
                                                   namespaceOf("pid"), namespaceOf("time"));
  if (line.isEmpty()) return;  // without /proc or a boot id: judged as a holder that names none
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  struct stat st {};
  char buffer[4096];
  const ssize_t got = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, buffer, sizeof buffer, 0) : -1;
  // Only to its own information, once: the file at the name is the one it took.
  if (got > 0 && LockJudgement::lacksStartLine(QByteArray(buffer, got), ::getpid())) {
    // A line written short has no line end, and counts as none.
    if (::write(fd, line.constData(), line.size()) != line.size()) Trace::line(QStringLiteral("start not noted: ") + path);
  }
  ::close(fd);
}

// Whether the lock `lock` names is free: its holder is gone, or it is.
bool holderGone(const QLockFile& lock) { return judge(lock.fileName()).verdict.free; }

// Whether anything stands at `path`. Qt's own try reads what stands at the
// name it cannot make, blocking on a FIFO, and, where it thinks the holder
// gone, takes a guard of its own, warning on each try where locks are
// refused: it is made only where nothing stood, what stands judged here.
bool standsAt(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

// Removes `lock` when its holder is gone. Qt's lock file does so only where
// flock works, and never for a file without its information, so that after
// a crash no copy would ever start again.
bool removeStale(const QLockFile& lock) {
  if (!holderGone(lock)) return false;
  // One remover at a time, under the guard Qt's own removal takes, and
  // judged again under it: a remover before may have put a fresh lock there.
  QLockFile guard(lock.fileName() + QStringLiteral(".rmlock"));
  guard.setStaleLockTime(0);
  const bool guarded = standsAt(guard.fileName());
  if (guarded || !guard.tryLock(0)) {
    // A guard whose remover died in between stays too where locks are refused.
    const Judged stale =
        guarded || guard.error() == QLockFile::LockFailedError ? judge(guard.fileName()) : Judged{};
    if (stale.verdict.free && stale.there && removeJudged(guard.fileName(), stale)) {
      Trace::line(QStringLiteral("stale guard removed: %1, taken by process %2: %3")
                      .arg(guard.fileName())
                      .arg(stale.pid)
                      .arg(QLatin1String(LockJudgement::said(stale.verdict.why))));
    }
    return false;
  }
  // A remover held here, its process's id given to another since, is told apart as a holder is.
  noteStart(guard.fileName());
  const Judged now = judge(lock.fileName());
  if (!now.verdict.free) return false;
  if (!now.there) return true;
  if (!removeJudged(lock.fileName(), now)) return false;
  Trace::line(QStringLiteral("stale lock removed: %1, taken by process %2: %3")
                  .arg(lock.fileName())
                  .arg(now.pid)
                  .arg(QLatin1String(LockJudgement::said(now.verdict.why))));
  return true;
}

bool holderLives(const QLockFile& lock) { return LockJudgement::waitedFor(judge(lock.fileName()).verdict); }

QString holderDoubt(const QLockFile& lock) {
  const Judged judged = judge(lock.fileName());
  const QString told =
      LockJudgement::doubt(judged.facts, judged.verdict, QDir::toNativeSeparators(lock.fileName()));
  if (!told.isEmpty()) {
    Trace::line(QStringLiteral("lock kept: %1: %2").arg(lock.fileName(),
                                                         QLatin1String(LockJudgement::said(judged.verdict.why))));
  }
  return told;
}

QLockFile::LockError tryTake(QLockFile& lock) {
  if (standsAt(lock.fileName()) && !removeStale(lock)) return QLockFile::LockFailedError;
  if (!lock.tryLock(0)) return lock.error();
  noteStart(lock.fileName());
  return QLockFile::NoError;
}
