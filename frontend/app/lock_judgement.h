// Whether a lock file's holder is gone, judged from facts alone: the file's
// information and times, now, flock's answer, this machine's ids and what
// /proc says of the process the information names. stale_lock.cpp gathers
// the facts and removes what is judged free.
//
// Qt writes the information whole, in one write: process id, program, host
// name, machine id, boot id, a line each (the last two from Qt 5.10 on). The
// holder then adds a line of its own with its start in ticks of the boot
// clock, which /proc gives every process: a live process is told from the
// holder by that figure alone, never by comparing the file's time, which the
// wall clock gives, with a start the boot clock gives. The line names the
// holder's pid and time namespaces too, as the holder sees them: a process
// id and a start are the holder's only as read in those, and a copy in
// other namespaces judges the lock as another machine's. A start line of an
// earlier build, without namespaces, is read as written in the reader's
// own namespaces, as that build read it: where a copy runs, there its
// earlier holder ran, but in a container or sandbox.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

struct LockFacts {
  // A file younger than this may still be being written by its holder
  // (between its creation and its flock, or its write); a file's time may be
  // off by as much from the clock of the process that wrote it (a file
  // system that keeps seconds, or a server's clock).
  static constexpr qint64 settleMs = 5000;

  // What stands at the lock's name: nothing, a regular file, or anything else
  // (or a file that could not be opened).
  enum class File { none, regular, other };
  // flock's answer: tried only once the file is settled.
  enum class Flock { untried, free, held, refused };
  // What kill(pid, 0) says: it runs, there is no such process, or it is
  // another user's.
  enum class Signal { runs, none, others };

  File file = File::none;
  // The file's time and now, both by the wall clock, in ms.
  qint64 writtenMs = 0;
  qint64 nowMs = 0;
  Flock flock = Flock::untried;
  // The file's bytes; none where they could not be read.
  std::optional<QByteArray> info;
  // This machine.
  QByteArray machineId;
  QByteArray hostName;
  QByteArray bootId;
  // This copy's pid and time namespaces, as /proc/self/ns numbers them; empty where unknown.
  QByteArray pidNs;
  QByteArray timeNs;
  // The process the information's first line names: `others` too for a
  // process of another user that this copy may signal (as root).
  Signal signal = Signal::none;
  bool ended = false;                // a zombie: ended, not yet reaped
  std::optional<qint64> startTicks;  // /proc's start in ticks since boot; none where hidden
  // Its name (/proc's comm) and its program file's name; empty where unknown.
  QByteArray comm;
  QByteArray exe;
};

class LockJudgement {
 public:
  enum class Why {
    // Free:
    noFile,          // nothing is there
    unheld,          // nobody holds its flock
    cutShort,        // its information stops short and it is old: its writer died
    noProcessId,     // its information is whole but names no process
    earlierBoot,     // written before this boot
    noProcess,       // no process has its id
    anotherUser,     // its process is another user's: never this user's player
    ended,           // its process has ended
    anotherProcess,  // its process started at another time than the holder recorded
    // Kept:
    notAFile,         // not a regular file, or not to be opened
    held,             // its flock is held
    unread,           // its information could not be read
    beingWritten,     // its information stops short and it is young
    anotherMachine,   // another machine's, whose processes are not seen here
    otherNamespaces,  // its holder's pid or time namespace is not this copy's
    holderRuns,       // its process started when the holder recorded
    unrecorded,       // its process runs and no start of the holder's tells it apart
    anotherProgram,   // the same, and its process runs another program than the holder's
  };
  struct Verdict {
    bool free = false;  // nobody holds it: it may be removed (or it is gone)
    Why why = Why::noFile;
    bool operator==(const Verdict&) const = default;
  };

  static Verdict judge(const LockFacts& facts);
  // Whether the file's time is far enough from now for the file to be whole.
  static bool settled(qint64 writtenMs, qint64 nowMs);
  // The process id the information's first line names, when it names one.
  static std::optional<qint64> holderPid(const QByteArray& info);
  // The line a holder adds to its lock's information, and whether `info` is
  // a holder's own (process `pid`), whole and still without it.
  // Namespaces unknown are written as "-".
  static QByteArray startLine(qint64 ticks, const QByteArray& bootId, const QByteArray& pidNs,
                              const QByteArray& timeNs);
  static bool lacksStartLine(const QByteArray& info, qint64 pid);
  // Whether a copy that cannot hand over waits for the holder of a lock so
  // judged, as for a player starting or quitting: not for one whose process
  // runs another program.
  static bool waitedFor(const Verdict& verdict);
  // What a copy that gives up tells its user of the lock file at `path`,
  // kept though its holder may be no player: the file, and the process or
  // place behind it. Empty where a player is known to hold it.
  static QString doubt(const LockFacts& facts, const Verdict& verdict, const QString& path);
  // For the trace.
  static const char* said(Why why);
};
