// The judgement of a lock file from its facts; stale_lock.cpp gathers them.
#include "lock_judgement.h"

#include <sys/types.h>

#include <QList>
#include <limits>

namespace {

constexpr char kStart[] = "start ";

// Whether `info` stops short of Qt's process id, program and host name
// lines, an empty one included. Five lines whole are never cut short: a
// start line being added after them is not Qt's.
bool cutShort(const QByteArray& info) {
  const qsizetype ends = info.count('\n');
  return ends < 3 || (!info.endsWith('\n') && ends < 5);
}

// The lines that end in a line end: what follows the last one is still being written.
QList<QByteArray> wholeLines(const QByteArray& info) {
  QList<QByteArray> lines = info.split('\n');
  lines.removeLast();
  return lines;
}

// Where the holder's own start line stands, after Qt's first three: Qt's
// lines are those before it. The size of `lines` where there is none.
qsizetype startLineAt(const QList<QByteArray>& lines) {
  qsizetype at = 3;
  while (at < lines.size() && !lines[at].startsWith(kStart)) ++at;
  return at;
}

// Whether `theirs` and `ours` are both known and differ.
bool differ(const QByteArray& theirs, const QByteArray& ours) {
  return !theirs.isEmpty() && !ours.isEmpty() && theirs != ours;
}

// A start line's fields: "start", ticks, boot id, then, from this build on,
// the pid and time namespaces; any later field is a later build's.
constexpr qsizetype kEarlierFields = 3, kFields = 5;
QByteArray nsField(const QByteArray& ns) { return ns.isEmpty() ? QByteArray("-") : ns; }

// Whether a process named `comm`, running the program file `exe`, may be
// the holder whose program Qt noted as `program`: by the name it was started
// as (kept when its file is moved aside or replaced), or by its file's name
// (kept when it was started through a link of another name). True where
// neither is known.
bool mayRun(const QByteArray& program, const QByteArray& comm, const QByteArray& exe) {
  if (program.isEmpty() || (comm.isEmpty() && exe.isEmpty())) return true;
  constexpr qsizetype kCommBytes = 15;  // the kernel keeps no more of it
  return (!comm.isEmpty() && comm == program.left(kCommBytes)) ||
         (!exe.isEmpty() && (exe == program || exe.startsWith(program + ' ')));
}

// Text from the outside (a host or program name) fit to be shown: no control characters.
QString shown(const QByteArray& bytes) {
  QString text = QString::fromUtf8(bytes);
  for (QChar& c : text) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
  }
  return text;
}

}  // namespace

bool LockJudgement::settled(qint64 writtenMs, qint64 nowMs) { return qAbs(nowMs - writtenMs) >= LockFacts::settleMs; }

std::optional<qint64> LockJudgement::holderPid(const QByteArray& info) {
  const qsizetype end = info.indexOf('\n');
  bool ok = false;
  const qint64 pid = end < 0 ? 0 : info.left(end).toLongLong(&ok);
  if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return pid;
}

QByteArray LockJudgement::startLine(qint64 ticks, const QByteArray& bootId, const QByteArray& pidNs,
                                    const QByteArray& timeNs) {
  const auto bad = [](const QByteArray& field) { return field.contains(' ') || field.contains('\n'); };
  if (ticks < 0 || bootId.isEmpty() || bad(bootId) || bad(pidNs) || bad(timeNs)) return {};
  return kStart + QByteArray::number(ticks) + ' ' + bootId + ' ' + nsField(pidNs) + ' ' + nsField(timeNs) + '\n';
}

bool LockJudgement::lacksStartLine(const QByteArray& info, qint64 pid) {
  const QList<QByteArray> lines = wholeLines(info);
  return !cutShort(info) && info.endsWith('\n') && holderPid(info) == pid && startLineAt(lines) == lines.size();
}

LockJudgement::Verdict LockJudgement::judge(const LockFacts& facts) {
  switch (facts.file) {
    case LockFacts::File::none: return {true, Why::noFile};
    case LockFacts::File::other: return {false, Why::notAFile};
    case LockFacts::File::regular: break;
  }
  // Where flock works, a file nobody holds is free whatever it holds, once
  // old enough not to be a writer's between its creation and its flock.
  const bool old = settled(facts.writtenMs, facts.nowMs);
  if (old && facts.flock == LockFacts::Flock::free) return {true, Why::unheld};
  if (old && facts.flock == LockFacts::Flock::held) return {false, Why::held};
  // Else by its information. One old and cut short or empty is stale: its
  // holder died before writing it whole, or the disk was full (a holder
  // that cannot write it whole removes it).
  if (!facts.info) return {false, Why::unread};
  if (cutShort(*facts.info)) return old ? Verdict{true, Why::cutShort} : Verdict{false, Why::beingWritten};
  const QList<QByteArray> lines = wholeLines(*facts.info);
  const qsizetype startAt = startLineAt(lines);
  // Another machine's processes are not seen from this one.
  const QByteArray machine = startAt > 3 ? lines[3] : QByteArray();
  if (!machine.isEmpty() && !facts.machineId.isEmpty() ? machine != facts.machineId
                                                      : differ(lines[2], facts.hostName)) {
    return {false, Why::anotherMachine};
  }
  // Written whole, by Qt: without a process id, nobody's.
  if (!holderPid(*facts.info)) return {true, Why::noProcessId};
  const QList<QByteArray> start = startAt < lines.size() ? lines[startAt].split(' ') : QList<QByteArray>();
  const bool recorded = start.size() == kEarlierFields || start.size() >= kFields;
  const QByteArray startBoot = recorded ? start[2] : QByteArray();
  if (differ(startAt > 4 ? lines[4] : QByteArray(), facts.bootId) || differ(startBoot, facts.bootId)) {
    return {true, Why::earlierBoot};
  }
  // Its process id and start are the holder's in its own namespaces: seen
  // from others, they may name another process, or the same one otherwise.
  if (start.size() >= kFields && (start[3] != nsField(facts.pidNs) || start[4] != nsField(facts.timeNs))) {
    return {false, Why::otherNamespaces};
  }
  if (facts.signal == LockFacts::Signal::none) return {true, Why::noProcess};
  if (facts.ended) return {true, Why::ended};
  // This user's lock, in this user's runtime folder: another user's process
  // never holds it, whatever /proc shows or hides of it.
  if (facts.signal == LockFacts::Signal::others) return {true, Why::anotherUser};
  // Told apart from the holder only by the holder's own figure, of the same
  // clock in the same boot. Never by the file's time, which the wall clock
  // gives: set or stepped since, it would make a live holder look younger
  // than its lock. Nor by its program's name: a holder whose program file
  // was moved aside (an update) still runs; its name only decides what the
  // user is told.
  bool ok = false;
  const qint64 ticks = recorded ? start[1].toLongLong(&ok) : 0;
  if (!facts.startTicks || !ok || startBoot.isEmpty() || facts.bootId.isEmpty()) {
    return mayRun(lines[1], facts.comm, facts.exe) ? Verdict{false, Why::unrecorded}
                                                   : Verdict{false, Why::anotherProgram};
  }
  return ticks == *facts.startTicks ? Verdict{false, Why::holderRuns} : Verdict{true, Why::anotherProcess};
}

bool LockJudgement::waitedFor(const Verdict& verdict) { return !verdict.free && verdict.why != Why::anotherProgram; }

QString LockJudgement::doubt(const LockFacts& facts, const Verdict& verdict, const QString& path) {
  if (verdict.free) return {};
  const QList<QByteArray> lines = facts.info ? wholeLines(*facts.info) : QList<QByteArray>();
  const QString pid = QString::number(holderPid(facts.info.value_or(QByteArray())).value_or(0));
  const QString program = shown(!facts.comm.isEmpty() ? facts.comm : facts.exe);
  const QString removeIt =
      QStringLiteral(" If no Zivaron Player runs there, remove %1 and start the player again.").arg(path);
  switch (verdict.why) {
    case Why::anotherProgram:
      return QStringLiteral("The lock file %1, which keeps other copies from starting, names process %2, which runs "
                            "%3, not Zivaron Player: the lock is likely left by a player that ended, its process id "
                            "given to another program since. If process %2 is no Zivaron Player, remove %1 and start "
                            "the player again.")
          .arg(path, pid, program.isEmpty() ? QStringLiteral("another program") : program);
    case Why::unrecorded:
      return QStringLiteral("The lock file %1, which keeps other copies from starting, names process %2 (%3), which "
                            "runs but does not answer. If it is no Zivaron Player, the lock is left by a player that "
                            "ended: remove %1 and start the player again. If it is one, it may be stuck: end it first.")
          .arg(path, pid, program.isEmpty() ? QStringLiteral("its program unknown") : program);
    case Why::anotherMachine:
      return QStringLiteral("The lock file %1 was taken by a player on another machine (%2), whose processes are not "
                            "seen from here.")
                 .arg(path, shown(lines.size() > 2 ? lines[2] : QByteArray())) +
             removeIt;
    case Why::otherNamespaces:
      return QStringLiteral("The lock file %1 was taken by process %2 in another process or time namespace of this "
                            "machine (a container or sandbox), whose processes are not seen from here as it saw them.")
                 .arg(path, pid) +
             removeIt;
    case Why::notAFile:
      return QStringLiteral("Something other than a lock file stands at %1, the name of the player's lock.").arg(path) +
             QStringLiteral(" If no Zivaron Player runs, remove it and start the player again.");
    case Why::unread:
      return QStringLiteral("The lock file %1 cannot be read.").arg(path) +
             QStringLiteral(" If no Zivaron Player runs, remove it and start the player again.");
    default:
      return {};
  }
}

const char* LockJudgement::said(Why why) {
  switch (why) {
    case Why::noFile: return "nothing is there";
    case Why::unheld: return "nobody holds its flock";
    case Why::cutShort: return "its information stops short, written long ago";
    case Why::noProcessId: return "its information names no process";
    case Why::earlierBoot: return "it was written before this boot";
    case Why::noProcess: return "no process has its id";
    case Why::anotherUser: return "its process is another user's";
    case Why::ended: return "its process has ended";
    case Why::anotherProcess: return "its id is another process's now";
    case Why::notAFile: return "it is no file to be read";
    case Why::held: return "its flock is held";
    case Why::unread: return "it cannot be read";
    case Why::beingWritten: return "its information is being written";
    case Why::anotherMachine: return "it is another machine's";
    case Why::holderRuns: return "its holder runs";
    case Why::otherNamespaces: return "its holder's namespaces are not this copy's";
    case Why::unrecorded: return "its process runs, and no start recorded tells it from the holder";
    case Why::anotherProgram: return "its process runs another program, and no start recorded tells it from the holder";
  }
  return "";
}
