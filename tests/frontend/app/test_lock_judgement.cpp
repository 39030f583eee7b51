// The judgement of a lock file from its facts alone: no file, no process.
#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <optional>

#include "lock_judgement.h"

// Reasons printed as said, where a row fails.
void PrintTo(LockJudgement::Why why, std::ostream* os) { *os << LockJudgement::said(why); }

namespace {

using Why = LockJudgement::Why;

const QByteArray kBoot = "8f3a1c52-0d6e-4b7a-9c21-5e4d3b2a1f00";
const QByteArray kMachine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
const QByteArray kPidNs = "4026531836";
const QByteArray kTimeNs = "4026531834";
constexpr qint64 kNow = 1'800'000'000'000;
constexpr qint64 kHourMs = 3'600'000;

// Qt's information for process 4242 of this machine and boot.
QByteArray qtInfo(const QByteArray& pid = "4242", const QByteArray& machine = kMachine,
                  const QByteArray& boot = kBoot) {
  return pid + "\nplayer\nhost\n" + machine + '\n' + boot + '\n';
}

// A start line at tick 1000, of this boot, in the namespaces given.
QByteArray startAt1000(const QByteArray& pidNs = kPidNs, const QByteArray& timeNs = kTimeNs) {
  return "start 1000 " + kBoot + ' ' + pidNs + ' ' + timeNs + '\n';
}

// A holder that runs, started at tick 1000 as its start line says, in this
// copy's namespaces, on a file system that refuses locks, its lock written
// an hour ago.
LockFacts holderOfOld() {
  LockFacts f;
  f.file = LockFacts::File::regular;
  f.writtenMs = kNow - kHourMs;
  f.nowMs = kNow;
  f.flock = LockFacts::Flock::refused;
  f.info = qtInfo() + startAt1000();
  f.machineId = kMachine;
  f.hostName = "host";
  f.bootId = kBoot;
  f.pidNs = kPidNs;
  f.timeNs = kTimeNs;
  f.signal = LockFacts::Signal::runs;
  f.startTicks = 1000;
  f.comm = "player";
  f.exe = "player";
  return f;
}

// No start recorded, by a holder whose program Qt noted as `program`; the
// process that has its id now named `comm`, its program file `exe`.
std::function<void(LockFacts&)> noStartAnd(const QByteArray& comm, const QByteArray& exe,
                                           const QByteArray& program = "player") {
  return [=](LockFacts& f) {
    f.info = "4242\n" + program + "\nhost\n" + kMachine + '\n' + kBoot + '\n';
    f.comm = comm;
    f.exe = exe;
  };
}

// Its holder in another pid namespace, its id as `signal` says here.
std::function<void(LockFacts&)> inAnotherPidNs(LockFacts::Signal signal,
                                               LockFacts::Flock flock = LockFacts::Flock::refused) {
  return [=](LockFacts& f) {
    f.info = qtInfo() + startAt1000("4026532175");
    f.signal = signal;
    f.flock = flock;
  };
}

struct Row {
  const char* name;
  std::function<void(LockFacts&)> change;  // from holderOfOld()
  bool free;
  Why why;
};

const Row kRows[] = {
    {"its holder runs, its start as recorded", [](LockFacts&) {}, false, Why::holderRuns},
    // Times from the wall clock never tell a live holder's lock stale: a
    // clock stepped forward after the holder started, or a file's time set
    // back, changes nothing while its start is as recorded.
    {"written ten days before now by the file's time", [](LockFacts& f) { f.writtenMs = kNow - 240 * kHourMs; },
     false, Why::holderRuns},
    {"written in the future by the file's time", [](LockFacts& f) { f.writtenMs = kNow + kHourMs; }, false,
     Why::holderRuns},
    {"its process runs and its holder recorded no start, written long ago",
     [](LockFacts& f) { f.info = qtInfo(); }, false, Why::unrecorded},
    {"its process started at another time: its id was given again",
     [](LockFacts& f) { f.startTicks = 999; }, true, Why::anotherProcess},
    // A process of another user never holds this user's lock, whatever /proc shows.
    {"another user's process, /proc showing its start, no start recorded",
     [](LockFacts& f) {
       f.info = qtInfo();
       f.signal = LockFacts::Signal::others;
     },
     true, Why::anotherUser},
    {"another user's process whose start /proc hides",
     [](LockFacts& f) {
       f.signal = LockFacts::Signal::others;
       f.startTicks.reset();
     },
     true, Why::anotherUser},
    {"another user's process, its start as recorded", [](LockFacts& f) { f.signal = LockFacts::Signal::others; },
     true, Why::anotherUser},
    // No start recorded: the process that has the id may be the holder,
    // unless it runs another program; kept either way, as nothing proves it.
    {"no start recorded, its process another program", noStartAnd("sleep", "sleep"), false, Why::anotherProgram},
    {"no start recorded, another program whose file's name is unknown", noStartAnd("sleep", ""), false,
     Why::anotherProgram},
    {"no start recorded, the holder's program file moved aside", noStartAnd("player", "player.old"), false,
     Why::unrecorded},
    {"no start recorded, the holder's program file replaced by an update", noStartAnd("player", "player (deleted)"),
     false, Why::unrecorded},
    {"no start recorded, the holder started through a link of another name", noStartAnd("zivaron", "player"), false,
     Why::unrecorded},
    {"no start recorded, a program name longer than the kernel keeps",
     noStartAnd("zivaron-player-", "zivaron-player-nightly.old", "zivaron-player-nightly"), false, Why::unrecorded},
    {"no start recorded, its process's program unknown", noStartAnd("", ""), false, Why::unrecorded},
    {"its start hidden by /proc, its process another program",
     [](LockFacts& f) {
       f.startTicks.reset();
       f.comm = "sleep";
       f.exe = "sleep";
     },
     false, Why::anotherProgram},
    // The holder's process id and start are its own namespaces': read from
    // others they may name any process, or the holder at another start.
    {"its holder in another pid namespace, its id nobody's here", inAnotherPidNs(LockFacts::Signal::none), false,
     Why::otherNamespaces},
    {"its holder in another pid namespace, its id another user's here", inAnotherPidNs(LockFacts::Signal::others),
     false, Why::otherNamespaces},
    {"its holder in a time namespace of another boot time",
     [](LockFacts& f) {
       f.info = qtInfo() + startAt1000(kPidNs, "4026532174");
       f.startTicks = 10'001'000;
     },
     false, Why::otherNamespaces},
    {"this copy's namespaces unknown, the holder's known",
     [](LockFacts& f) {
       f.pidNs.clear();
       f.timeNs.clear();
     },
     false, Why::otherNamespaces},
    {"namespaces unknown to both", [](LockFacts& f) {
       f.info = qtInfo() + startAt1000("-", "-");
       f.pidNs.clear();
       f.timeNs.clear();
     },
     false, Why::holderRuns},
    {"another pid namespace's, written before this boot",
     [](LockFacts& f) { f.info = qtInfo("4242", kMachine, "earlier") + "start 1000 earlier 1 2\n"; }, true,
     Why::earlierBoot},
    {"another pid namespace's, nobody holding its flock",
     inAnotherPidNs(LockFacts::Signal::runs, LockFacts::Flock::free), true, Why::unheld},
    // An earlier build's start line names no namespaces: read in this copy's.
    {"an earlier build's start line, its holder running",
     [](LockFacts& f) { f.info = qtInfo() + "start 1000 " + kBoot + '\n'; }, false, Why::holderRuns},
    {"an earlier build's start line, its id another process's now",
     [](LockFacts& f) {
       f.info = qtInfo() + "start 1000 " + kBoot + '\n';
       f.startTicks = 999;
     },
     true, Why::anotherProcess},
    {"a later build's start line, with more fields",
     [](LockFacts& f) { f.info = qtInfo() + startAt1000().chopped(1) + " more\n"; }, false, Why::holderRuns},
    {"a start line of four fields", [](LockFacts& f) {
       f.info = qtInfo() + "start 1000 " + kBoot + " 4026531836\n";
       f.startTicks = 999;
     },
     false, Why::unrecorded},
    // A start line cut short is none, whatever it would say were it whole.
    {"a start line cut short inside its boot id",
     [](LockFacts& f) { f.info = qtInfo() + "start 1000 " + kBoot.left(13); }, false, Why::unrecorded},
    {"a start line cut short after its boot id",
     [](LockFacts& f) {
       f.info = qtInfo() + "start 1000 " + kBoot;
       f.startTicks = 999;
     },
     false, Why::unrecorded},
    {"a start line cut short inside its namespaces",
     [](LockFacts& f) { f.info = qtInfo() + startAt1000().chopped(4); }, false, Why::unrecorded},
    {"its process runs, /proc hiding its start", [](LockFacts& f) { f.startTicks.reset(); }, false,
     Why::unrecorded},
    {"no process has its id", [](LockFacts& f) { f.signal = LockFacts::Signal::none; }, true, Why::noProcess},
    {"its process ended, not yet reaped", [](LockFacts& f) { f.ended = true; }, true, Why::ended},
    // The start line is told by the same boot only.
    {"written before this boot, by Qt's boot line",
     [](LockFacts& f) { f.info = qtInfo("4242", kMachine, "earlier") + "start 1000 earlier 1 2\n"; }, true,
     Why::earlierBoot},
    {"a start line of an earlier boot, Qt's boot line empty",
     [](LockFacts& f) { f.info = qtInfo("4242", kMachine, "") + "start 1000 earlier 1 2\n"; }, true,
     Why::earlierBoot},
    {"this boot's id unknown: the start line ties to none",
     [](LockFacts& f) {
       f.bootId.clear();
       f.startTicks = 999;
     },
     false, Why::unrecorded},
    {"a start line that is no figure",
     [](LockFacts& f) { f.info = qtInfo() + "start soon " + kBoot + ' ' + kPidNs + ' ' + kTimeNs + '\n'; }, false,
     Why::unrecorded},
    {"a start line still being written",
     [](LockFacts& f) {
       f.info = qtInfo() + "start 99";
       f.startTicks = 999;
     },
     false, Why::unrecorded},
    // Another machine's processes are not seen from here.
    {"another machine's", [](LockFacts& f) { f.info = qtInfo("4242", "another") + startAt1000(); }, false,
     Why::anotherMachine},
    {"another machine's, no process id in it", [](LockFacts& f) { f.info = qtInfo("garbage", "another"); }, false,
     Why::anotherMachine},
    {"another host's, written before machine ids",
     [](LockFacts& f) {
       f.info = QByteArray("4242\nplayer\nelsewhere\n");
       f.signal = LockFacts::Signal::none;
     },
     false, Why::anotherMachine},
    {"this host's, written before machine ids, its process gone",
     [](LockFacts& f) {
       f.info = QByteArray("4242\nplayer\nhost\n");
       f.signal = LockFacts::Signal::none;
     },
     true, Why::noProcess},
    {"written before machine ids, its start recorded as another's",
     [](LockFacts& f) {
       f.info = "4242\nplayer\nhost\n" + startAt1000();
       f.startTicks = 999;
     },
     true, Why::anotherProcess},
    {"this machine's id unknown here: told by the host name",
     [](LockFacts& f) {
       f.machineId.clear();
       f.signal = LockFacts::Signal::none;
     },
     true, Why::noProcess},
    // Qt writes its information whole: whole, with no process id, it is nobody's.
    {"whole, its first line no process id", [](LockFacts& f) { f.info = qtInfo("garbage"); }, true,
     Why::noProcessId},
    {"whole, its first line no process id, written a moment ago",
     [](LockFacts& f) {
       f.info = qtInfo("\x01\xff");
       f.writtenMs = kNow - 10;
     },
     true, Why::noProcessId},
    {"whole, process id 0", [](LockFacts& f) { f.info = qtInfo("0"); }, true, Why::noProcessId},
    {"whole, a process id beyond any", [](LockFacts& f) { f.info = qtInfo("99999999999"); }, true,
     Why::noProcessId},
    // Cut short: its writer died before writing it whole, once old.
    {"empty and old", [](LockFacts& f) { f.info = QByteArray(""); }, true, Why::cutShort},
    {"empty and young: being written",
     [](LockFacts& f) {
       f.info = QByteArray("");
       f.writtenMs = kNow - 10;
     },
     false, Why::beingWritten},
    {"empty, its time an hour ahead", [](LockFacts& f) {
       f.info = QByteArray("");
       f.writtenMs = kNow + kHourMs;
     },
     true, Why::cutShort},
    {"cut short in Qt's lines, old", [](LockFacts& f) { f.info = QByteArray("4242\nplay"); }, true, Why::cutShort},
    {"Qt's lines without their last line end, old", [](LockFacts& f) { f.info = qtInfo().chopped(1); }, true,
     Why::cutShort},
    {"not to be read", [](LockFacts& f) { f.info.reset(); }, false, Why::unread},
    // Where flock works it decides, once the file is old enough.
    {"nobody holds its flock", [](LockFacts& f) { f.flock = LockFacts::Flock::free; }, true, Why::unheld},
    {"its flock held", [](LockFacts& f) { f.flock = LockFacts::Flock::held; }, false, Why::held},
    {"nobody holds its flock, but it is young",
     [](LockFacts& f) {
       f.flock = LockFacts::Flock::free;
       f.writtenMs = kNow - 10;
     },
     false, Why::holderRuns},
    {"its flock held, empty and old",
     [](LockFacts& f) {
       f.flock = LockFacts::Flock::held;
       f.info = QByteArray("");
     },
     false, Why::held},
    {"nothing there", [](LockFacts& f) { f.file = LockFacts::File::none; }, true, Why::noFile},
    {"no regular file there", [](LockFacts& f) { f.file = LockFacts::File::other; }, false, Why::notAFile},
};

TEST(LockJudgement, EachLockIsJudgedByItsFacts) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    LockFacts facts = holderOfOld();
    row.change(facts);
    const LockJudgement::Verdict verdict = LockJudgement::judge(facts);
    EXPECT_EQ(verdict.why, row.why);
    EXPECT_EQ(verdict.free, row.free);
  }
}

// A copy that cannot hand over waits while a holder may be a player that
// starts or quits, up to its bound, and tells its user then what it found;
// a process that runs another program than the holder's is told at once.
// Where a player is known to hold the lock, nothing more is told.
TEST(LockJudgement, ACopyThatGivesUpIsToldWhatKeepsTheLock) {
  const QString path = QStringLiteral("/run/user/1000/zivaron-player-1000.lock");
  const struct {
    const char* name;
    std::function<void(LockFacts&)> change;  // from holderOfOld()
    bool waited;
    QStringList says;  // all of them; none where nothing is told
  } cases[] = {
      {"its holder runs", [](LockFacts&) {}, true, {}},
      {"its flock held", [](LockFacts& f) { f.flock = LockFacts::Flock::held; }, true, {}},
      {"being written",
       [](LockFacts& f) {
         f.info = QByteArray("42");
         f.writtenMs = kNow;
       },
       true,
       {}},
      {"another program has its id",
       [](LockFacts& f) {
         f.info = qtInfo();
         f.comm = "sleep\x1b[2J";
         f.exe = "sleep";
       },
       false,
       {path, "process 4242, which runs sleep?[2J, not Zivaron Player", "remove " + path}},
      {"a process that may be the holder, no start recorded",
       [](LockFacts& f) { f.info = qtInfo(); },
       true,
       {path, "process 4242 (player), which runs but does not answer", "If it is no Zivaron Player",
        "remove " + path, "may be stuck"}},
      {"no file", [](LockFacts& f) { f.file = LockFacts::File::other; }, true,
       {"Something other than a lock file stands at " + path, "remove it"}},
      {"another machine's", [](LockFacts& f) { f.info = qtInfo("4242", "another").replace("host", "elsewhere"); },
       true, {path, "another machine (elsewhere)", "remove " + path}},
      {"another namespace's", [](LockFacts& f) { f.info = qtInfo() + startAt1000("4026532175"); }, true,
       {path, "process 4242 in another process or time namespace", "remove " + path}},
      {"not to be read", [](LockFacts& f) { f.info.reset(); }, true, {path + " cannot be read"}},
      {"free", [](LockFacts& f) { f.signal = LockFacts::Signal::none; }, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LockFacts facts = holderOfOld();
    c.change(facts);
    const LockJudgement::Verdict verdict = LockJudgement::judge(facts);
    EXPECT_EQ(LockJudgement::waitedFor(verdict), c.waited) << LockJudgement::said(verdict.why);
    const QString told = LockJudgement::doubt(facts, verdict, path);
    EXPECT_EQ(told.isEmpty(), c.says.isEmpty()) << told.toStdString();
    for (const QString& said : c.says) EXPECT_TRUE(told.contains(said)) << told.toStdString();
  }
}

// The line a holder adds is the one its judgement reads, and is added only
// to the holder's own information, whole, once.
TEST(LockJudgement, AHolderAddsItsStartOnceToItsOwnInformation) {
  LockFacts facts = holderOfOld();
  facts.info = qtInfo() + LockJudgement::startLine(1000, kBoot, kPidNs, kTimeNs);
  EXPECT_EQ(LockJudgement::judge(facts).why, Why::holderRuns);
  facts.startTicks = 1001;
  EXPECT_EQ(LockJudgement::judge(facts).why, Why::anotherProcess);

  facts.info = qtInfo() + LockJudgement::startLine(1000, kBoot, kPidNs, "4026532174");
  EXPECT_EQ(LockJudgement::judge(facts).why, Why::otherNamespaces);

  EXPECT_EQ(LockJudgement::startLine(1000, kBoot, kPidNs, kTimeNs), startAt1000());
  EXPECT_EQ(LockJudgement::startLine(1000, kBoot, "", ""), startAt1000("-", "-"));
  EXPECT_TRUE(LockJudgement::startLine(-1, kBoot, kPidNs, kTimeNs).isEmpty());
  EXPECT_TRUE(LockJudgement::startLine(1000, "", kPidNs, kTimeNs).isEmpty());
  EXPECT_TRUE(LockJudgement::startLine(1000, "a b", kPidNs, kTimeNs).isEmpty());
  EXPECT_TRUE(LockJudgement::startLine(1000, kBoot, "1 2", kTimeNs).isEmpty());
  EXPECT_TRUE(LockJudgement::startLine(1000, kBoot, kPidNs, "1\n").isEmpty());

  const struct {
    const char* name;
    QByteArray info;
    bool lacks;
  } cases[] = {
      {"its own, whole", qtInfo(), true},
      {"its own, with its start", qtInfo() + startAt1000(), false},
      {"another process's", qtInfo("4243"), false},
      {"cut short", QByteArray("4242\nplayer\n"), false},
      {"empty", QByteArray(""), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LockJudgement::lacksStartLine(c.info, 4242), c.lacks);
  }
}

TEST(LockJudgement, TheProcessIdIsTheFirstLineWhole) {
  const struct {
    QByteArray info;
    std::optional<qint64> pid;
  } cases[] = {
      {"4242\n", 4242}, {"4242\nplayer\n", 4242}, {"4242", std::nullopt}, {"0\n", std::nullopt},
      {"-5\n", std::nullopt}, {"2147483648\n", std::nullopt}, {"12a\n", std::nullopt}, {"\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info.toStdString());
    EXPECT_EQ(LockJudgement::holderPid(c.info), c.pid);
  }
}

}  // namespace
