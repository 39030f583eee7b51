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

}  // namespace

bool LockJudgement::settled(qint64 writtenMs, qint64 nowMs) { return qAbs(nowMs - writtenMs) >= LockFacts::settleMs; }

std::optional<qint64> LockJudgement::holderPid(const QByteArray& info) {
  const qsizetype end = info.indexOf('\n');
  bool ok = false;
  const qint64 pid = end < 0 ? 0 : info.left(end).toLongLong(&ok);
  if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return pid;
}

QByteArray LockJudgement::startLine(qint64 ticks, const QByteArray& bootId) {
  if (ticks < 0 || bootId.isEmpty() || bootId.contains(' ') || bootId.contains('\n')) return {};
  return kStart + QByteArray::number(ticks) + ' ' + bootId + '\n';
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
  const QByteArray startBoot = start.size() == 3 ? start[2] : QByteArray();
  if (differ(startAt > 4 ? lines[4] : QByteArray(), facts.bootId) || differ(startBoot, facts.bootId)) {
    return {true, Why::earlierBoot};
  }
  if (facts.signal == LockFacts::Signal::none) return {true, Why::noProcess};
  if (facts.ended) return {true, Why::ended};
  // Its start hidden: another user's process, never this user's holder.
  if (!facts.startTicks) return facts.signal == LockFacts::Signal::others ? Verdict{true, Why::hidden}
                                                                          : Verdict{false, Why::unrecorded};
  // Told apart from the holder only by the holder's own figure, of the same
  // clock in the same boot. Never by the file's time, which the wall clock
  // gives: set or stepped since, it would make a live holder look younger
  // than its lock. Nor by its program's name: a holder whose program file
  // was moved aside (an update) still runs.
  bool ok = false;
  const qint64 ticks = start.size() == 3 ? start[1].toLongLong(&ok) : 0;
  if (!ok || startBoot.isEmpty() || facts.bootId.isEmpty()) return {false, Why::unrecorded};
  return ticks == *facts.startTicks ? Verdict{false, Why::holderRuns} : Verdict{true, Why::anotherProcess};
}

const char* LockJudgement::said(Why why) {
  switch (why) {
    case Why::noFile: return "nothing is there";
    case Why::unheld: return "nobody holds its flock";
    case Why::cutShort: return "its information stops short, written long ago";
    case Why::noProcessId: return "its information names no process";
    case Why::earlierBoot: return "it was written before this boot";
    case Why::noProcess: return "no process has its id";
    case Why::hidden: return "its process is another user's";
    case Why::ended: return "its process has ended";
    case Why::anotherProcess: return "its id is another process's now";
    case Why::notAFile: return "it is no file to be read";
    case Why::held: return "its flock is held";
    case Why::unread: return "it cannot be read";
    case Why::beingWritten: return "its information is being written";
    case Why::anotherMachine: return "it is another machine's";
    case Why::holderRuns: return "its holder runs";
    case Why::unrecorded: return "its process runs, and no start recorded tells it from the holder";
  }
  return "";
}
